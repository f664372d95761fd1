// The link of the kelvra program built with MPI: over MPI_COMM_WORLD when
// an MPI launcher started the process, else the single link.

#include <mpi.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "tools/kelvra/island_link.h"

namespace kelvra {

namespace {

// True when an MPI launcher started this process: Open MPI's mpirun sets
// OMPI_COMM_WORLD_SIZE, a PMIx launcher (srun --mpi=pmix) PMIX_RANK, a PMI-2
// one PMI_SIZE.
bool LaunchedByMpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

// MPI takes counts and offsets as int, so a size above the largest int is refused here instead of
// wrapping to a wrong or negative count.
int CountOf(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("a message of the island run is over 2 GB");
  }
  return static_cast<int>(size);
}

class MpiLink final : public IslandLink {
 public:
  MpiLink() {
    MPI_Init(nullptr, nullptr);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
  }
  ~MpiLink() override { MPI_Finalize(); }
  // A copy would call MPI_Finalize a second time when it is destroyed, so copying is ruled out.
  MpiLink(const MpiLink&) = delete;
  MpiLink& operator=(const MpiLink&) = delete;

  int Rank() const override { return rank_; }
  int Size() const override { return size_; }

  std::vector<std::string> AllGather(const std::string& mine) override {
    return Collect(mine, true);
  }
  std::vector<std::string> Gather(const std::string& mine) override {
    return Collect(mine, false);
  }

  std::string Broadcast(const std::string& text) override {
    // The length goes out first, because the other ranks must size their buffers before they
    // receive the text. Every rank has to make this call, and the argument counts on rank 0 alone.
    int count = rank_ == 0 ? CountOf(text.size()) : 0;
    MPI_Bcast(&count, 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::string out = rank_ == 0 ? text : std::string(count, '\0');
    MPI_Bcast(out.data(), count, MPI_CHAR, 0, MPI_COMM_WORLD);
    return out;
  }

  [[noreturn]] void Abort(int status) override {
    MPI_Abort(MPI_COMM_WORLD, status);
    // Reached only if MPI_Abort returns; it keeps the promise of noreturn.
    std::exit(status);
  }

 private:
  // Gathers in two rounds: first each rank's byte count, then the bytes end to end in one string,
  // which is cut up again by rank. With everywhere false only rank 0 receives; the counts of the
  // others stay 0 and they return an empty vector.
  std::vector<std::string> Collect(const std::string& mine, bool everywhere) {
    const int count = CountOf(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(size_));
    if (everywhere) {
      MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT,
                    MPI_COMM_WORLD);
    } else {
      MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0,
                 MPI_COMM_WORLD);
    }
    std::vector<int> offsets(counts.size(), 0);
    std::size_t total = 0;
    for (std::size_t r = 0; r < counts.size(); ++r) {
      // Each offset is the sum of the counts before it: counts 3, 5, 2 give offsets 0, 3, 8 and a
      // total of 10.
      offsets[r] = CountOf(total);
      total += static_cast<std::size_t>(counts[r]);
    }
    const bool receives = everywhere || rank_ == 0;
    std::string all(receives ? total : 0, '\0');
    // The cast serves MPI bindings whose send buffer is not const; a send buffer is only read.
    char* sent = const_cast<char*>(mine.data());
    if (everywhere) {
      MPI_Allgatherv(sent, count, MPI_CHAR, all.data(), counts.data(),
                     offsets.data(), MPI_CHAR, MPI_COMM_WORLD);
    } else {
      MPI_Gatherv(sent, count, MPI_CHAR, all.data(), counts.data(),
                  offsets.data(), MPI_CHAR, 0, MPI_COMM_WORLD);
    }
    std::vector<std::string> out;
    if (!receives) return out;
    for (std::size_t r = 0; r < counts.size(); ++r) {
      out.push_back(all.substr(static_cast<std::size_t>(offsets[r]),
                               static_cast<std::size_t>(counts[r])));
    }
    return out;
  }

  int rank_ = 0;
  int size_ = 1;
};

}  // namespace

// Both links are function-local statics, so MPI_Init runs at the first call that takes the MPI
// branch and MPI_Finalize at normal process exit.
IslandLink& MpiProcessLink() {
  if (!LaunchedByMpi()) {
    static SingleLink single;
    return single;
  }
  static MpiLink link;
  return link;
}

}  // namespace kelvra
