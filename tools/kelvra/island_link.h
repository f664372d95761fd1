#ifndef GP_TOOLS_KELVRA_ISLAND_LINK_H_
#define GP_TOOLS_KELVRA_ISLAND_LINK_H_

// How the processes of an island run reach one another. An island run on
// one process has the single link (rank 0 of 1); one started by an MPI
// launcher has a link over MPI, with a process per rank. Every call is
// collective: each process of the run makes the same calls in the same
// order.

#include <memory>
#include <string>
#include <vector>

namespace kelvra {

class IslandLink {
 public:
  virtual ~IslandLink() = default;
  // This process's rank, from 0, and the number of processes.
  virtual int Rank() const = 0;
  virtual int Size() const = 0;
  // Every process's `mine`, in rank order, on every process.
  virtual std::vector<std::string> AllGather(const std::string& mine) = 0;
  // Every process's `mine`, in rank order, on rank 0; nothing elsewhere.
  virtual std::vector<std::string> Gather(const std::string& mine) = 0;
  // Rank 0's `text`, on every process.
  virtual std::string Broadcast(const std::string& text) = 0;
  // Ends every process of the run with `status`, after a failure that one
  // process met alone (the others would wait for it for ever).
  [[noreturn]] virtual void Abort(int status) = 0;
};

// The link of a run on one process.
class SingleLink final : public IslandLink {
 public:
  int Rank() const override { return 0; }
  int Size() const override { return 1; }
  std::vector<std::string> AllGather(const std::string& mine) override {
    return {mine};
  }
  std::vector<std::string> Gather(const std::string& mine) override {
    return {mine};
  }
  std::string Broadcast(const std::string& text) override { return text; }
  [[noreturn]] void Abort(int status) override;
};

// The link of this process: the one the program's maker gives (see
// SetProcessLinkMaker), else the single link.
IslandLink& ProcessLink();

// Makes `maker` give ProcessLink's link. The kelvra program built with MPI
// gives MpiProcessLink, so that only the program links MPI, not the
// libraries.
using LinkMaker = IslandLink& (*)();
void SetProcessLinkMaker(LinkMaker maker);

// Over MPI when the process was started by an MPI launcher (mpirun, or srun
// with the PMIx plugin), which the environment tells; else the single link.
// MPI is set up on the first call and ended when the process exits. Defined
// in island_link_mpi.cc, which only a program built with MPI holds.
IslandLink& MpiProcessLink();

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_ISLAND_LINK_H_
