#ifndef GP_TOOLS_KELVRA_THREADS_OPTION_H_
#define GP_TOOLS_KELVRA_THREADS_OPTION_H_

// The --threads option of kelvra run, resume and batch: how many threads a
// run evaluates on (kernel/parallel.h). The files of a run are the same for
// every count.

#include <optional>
#include <string>

namespace kelvra {

// The processors this process may run on (its CPU affinity), at least 1.
unsigned AvailableCores();

// The count `text` asks for: a whole number from 1 to MaxThreads, or "auto"
// for AvailableCores(); nothing for anything else.
std::optional<unsigned> ParseThreads(const std::string& text);

// The same for the option `what`; throws UsageError for a value it does not
// take.
unsigned ThreadsOrUsage(const std::string& what, const std::string& text);

// The help text of --threads.
std::string ThreadsHelp();

// The processors of a batch run on this machine, shared among its runs:
// when no run is left to start, the processors of each run that ends go
// into a pipe the runs still working borrow them from, a round of
// evaluation at a time (kernel/parallel.h), so the last runs of a batch
// use the whole batch's processors. The files of a run are the same
// whatever it borrows. The runs find the pipe through the environment
// variable KELVRA_BATCH_PROCESSORS ("READ,WRITE,MOST": the pipe's two file
// descriptors and the batch's processors), set while the object lives.
class SharedProcessors {
 public:
  explicit SharedProcessors(unsigned most);
  ~SharedProcessors();
  SharedProcessors(const SharedProcessors&) = delete;
  SharedProcessors& operator=(const SharedProcessors&) = delete;

  // Lends `count` processors to the runs still working.
  void Give(unsigned count);

 private:
  int fds_[2] = {-1, -1};
};

// In a run started by a batch (KELVRA_BATCH_PROCESSORS set to a pipe),
// lets evaluation borrow the processors the batch shares; does nothing
// otherwise, or when the variable does not name a pipe.
void BorrowBatchProcessors();

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_THREADS_OPTION_H_
