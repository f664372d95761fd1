#ifndef GP_KERNEL_DRAW_AHEAD_H_
#define GP_KERNEL_DRAW_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/gplrand.h"

// The one generator's draws, computed ahead in batches on the threads of
// kernel/parallel.h, for a loop on one thread that takes many draws and
// does little else with each: Next gives exactly what gplrand would, in
// its order, and Finish leaves the generator exactly where those calls of
// gplrand would have, so that the draws computed ahead and not taken are as
// if never made.
//
// A batch is computed in blocks, one thread each: a block's generator
// words come from the batch's first ones in one jump (each generator being
// affine), and a draw reads the table slot its third word picks, which
// holds what the last earlier draw that picked it wrote there: within the
// block that draw is at hand, and before it the slot is the table as the
// blocks before left it, known once every block has run.
//
// Nothing else may draw from the generator between the first Next and
// Finish.
class DrawAhead {
 public:
  // Batches of `batch` draws (at least one).
  explicit DrawAhead(std::size_t batch);
  ~DrawAhead();
  DrawAhead(const DrawAhead&) = delete;
  DrawAhead& operator=(const DrawAhead&) = delete;

  std::uint32_t Next() {
    if (at_ == count_) Fill();
    return draws_[at_++];
  }

  std::size_t Batch() const { return batch_; }

  // Computes the next batch now when none is at hand, so that the Next
  // calls it serves compute nothing.
  void Ready() {
    if (at_ == count_) {
      Fill();
    }
  }

  // Sets the generator to where the draws taken leave it. Next may be
  // called again afterwards, and draws on from there.
  void Finish();

 private:
  struct Block;

  // Computes the next batch from the generator as it stands (the batch
  // before, taken whole).
  void Fill();
  // The generator after the first `taken` draws of the batch.
  void Settle(std::size_t taken);

  std::size_t batch_;
  GeneratorState start_;  // before the batch's first draw
  bool filled_ = false;   // a batch was computed since the last Finish
  std::vector<std::uint32_t> draws_;
  std::vector<Block> blocks_;
  std::size_t at_ = 0;
  std::size_t count_ = 0;
  // The generator's words were outside their ranges: Next calls gplrand.
  bool direct_ = false;
};

#endif  // GP_KERNEL_DRAW_AHEAD_H_
