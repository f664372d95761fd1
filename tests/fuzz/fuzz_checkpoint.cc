// Fuzzes the checkpoint reader: any text is either refused with a message,
// or read into a checkpoint that writes back as the same text byte for byte;
// a run restored from it is either refused or breeds its next generation.
// Each input is also tried with its closing checksum made right, so that
// the fuzzer reaches past the checksum into the body.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/checkpoint.h"
#include "app/run.h"
#include "tests/fuzz/builtin_problem.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_checkpoint: %s\n", what);
  std::abort();
}

// `text` up to its last "crc32c " line (or all of it), closed by the right
// checksum line.
std::string Resealed(const std::string& text) {
  const std::size_t at = text.rfind("\ncrc32c ");
  std::string body = at == std::string::npos ? text : text.substr(0, at + 1);
  char line[32];
  std::snprintf(line, sizeof line, "crc32c %08x\n",
                Crc32c(body.data(), body.size()));
  return body + line;
}

void Try(const std::string& text) {
  Checkpoint checkpoint;
  std::string message;
  const CheckpointProblem problem = DecodeCheckpoint(text, checkpoint, message);
  if (problem != CheckpointProblem::None) {
    if (message.empty()) Fail("a refusal without a message");
    return;
  }
  if (EncodeCheckpoint(checkpoint) != text) {
    Fail("a checkpoint read back does not write back the same");
  }
  std::ostringstream console, report, bestTrees;
  Run run(checkpoint.Run.Parameters, 0,
          RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
  if (!run.Restore(checkpoint.Run).empty()) return;
  if (!(run.Capture() == checkpoint.Run)) Fail("a state not taken up whole");
  if (!run.Finished()) run.Breed();
  run.Abandon();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Try(text);
  Try(Resealed(text));
  return 0;
}
