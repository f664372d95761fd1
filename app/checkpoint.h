#ifndef GP_APP_CHECKPOINT_H_
#define GP_APP_CHECKPOINT_H_

// Checkpoints: a run's whole state between two generations, together with
// the sizes and prefix checksums of its result files, in a text file that
// does not depend on the machine's byte order or word size (see
// docs/checkpoint.md). With it a stopped run goes on and ends with the files
// an uninterrupted run writes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run_state.h"
#include "kernel/files.h"  // Crc32c, ReadRegularFile
#include "params/variables.h"

// The first word of every checkpoint and the format this program writes.
extern const char* const CheckpointTag;
constexpr std::uint32_t CheckpointFormat = 1;

// A result file as it stood when the checkpoint was taken.
struct ResultFileMark {
  std::string Role;  // a word: "report", "best-trees", or a command's own
  std::string Name;  // the name the run gave it, as written in its records
  std::uint64_t Size = 0;       // its length in bytes
  std::uint32_t PrefixCrc = 0;  // Crc32c of those bytes
};

// The role of the report file; its parameter listing is rewritten when a
// run is continued to another number of generations.
extern const char* const ReportRole;
extern const char* const BestTreesRole;

struct Checkpoint {
  std::string ProgramVersion;  // of the program that wrote it
  RunState Run;
  // Settings of the command that drives the run (a key word and one line of
  // text each, in order; a key may appear more than once), kept so that a
  // resumed run is driven the same way.
  std::vector<std::pair<std::string, std::string>> Settings;
  std::vector<ResultFileMark> Files;

  // The value of the first setting `key`, or null.
  const std::string* Setting(const std::string& key) const;
  // The file of role `role`, or null.
  ResultFileMark* File(const std::string& role);
};

// The text of a checkpoint. Every value read back by DecodeCheckpoint gives
// the same text again, byte for byte.
// REQUIRES: setting keys and file roles are words of a-z, 0-9 and '-'
// starting with a letter, and values and names hold no line end; the state
// is one a run reached (see DecodeCheckpoint).
std::string EncodeCheckpoint(const Checkpoint& checkpoint);

// Why a text is not read as a checkpoint.
enum class CheckpointProblem {
  None,
  NotACheckpoint,    // the first line is not the tag and a format number
  UnknownFormat,     // a format this program does not read (newer, or 0)
  CutShort,          // the closing checksum line is missing
  ChecksumMismatch,  // the checksum does not match the text
  Malformed,         // checksum right, contents wrong
};

// Reads a checkpoint strictly: every line, number and word as
// EncodeCheckpoint writes them, the checksum over the whole, and a state a
// run can reach (generator words and table values in their ranges, one
// member per member of the population with ADFs + 1 well-formed trees each,
// one history entry per generation reached). Returns the problem, with a
// message in `message` (naming the line for Malformed); `checkpoint` is
// complete only for None. Never allocates much more than the text's size.
CheckpointProblem DecodeCheckpoint(std::string_view text,
                                   Checkpoint& checkpoint,
                                   std::string& message);

// Writes `bytes` to `path` so that a crash at any moment leaves either the
// old file or the new one, whole: a temporary file beside it, written,
// flushed and synced, renamed over `path`, and the folder synced. Returns an
// empty string, or what failed.
std::string WriteFileAtomically(const std::string& path,
                                const std::string& bytes);

// The folder part of `path` with its final '/' ("" for a plain name), and
// the result file `name` of a checkpoint found at `checkpointPath`: result
// files lie in the checkpoint's folder.
std::string FolderOf(const std::string& path);
std::string ResultFilePath(const std::string& checkpointPath,
                           const std::string& name);

// Measures the file at `path` into `mark` (Size and PrefixCrc), reading only
// the bytes after the `mark.Size` bytes it already covers. Returns an empty
// string, or what failed. REQUIRES: the file's first mark.Size bytes are
// those the mark was taken of.
std::string ExtendMark(const std::string& path, ResultFileMark& mark);

// The parameter listing of the report for `parameters`, as the run writes it
// after the report's first line end.
std::string ReportListing(const GPVariables& parameters);
constexpr std::uint64_t ReportListingOffset = 1;

// Checks that every result file of `checkpoint`, found beside
// `checkpointPath`, exists and begins with the bytes the checkpoint
// recorded. The report may instead carry a listing for another number of
// generations (a continuation that was cut off between rewriting it and
// its next checkpoint). Returns an empty string, or the refusal naming the
// file; changes nothing.
std::string CheckResultFiles(const Checkpoint& checkpoint,
                             const std::string& checkpointPath);

// Cuts every result file back to its recorded size and gives the report the
// listing for `generations`, updating the checkpoint's marks and its
// Generations to match. Returns an empty string, or what failed.
// REQUIRES: CheckResultFiles accepted the files.
std::string PrepareResultFiles(Checkpoint& checkpoint,
                               const std::string& checkpointPath,
                               std::uint32_t generations);

class Run;

// Keeps the checkpoint of a run under way up to date: after the generations
// that are multiples of `every` and after the last, it measures the bytes
// the result files gained since the last checkpoint and writes the whole
// checkpoint atomically.
class CheckpointWriter {
 public:
  // `files` as they stand (a new run: sizes 0), found beside `path`.
  CheckpointWriter(std::string path, std::int64_t every,
                   std::vector<ResultFileMark> files);

  // Writes a checkpoint when `generation` is a multiple of the interval or
  // `last` is true; returns whether it did. `settings` go into it as they
  // are. Throws nothing; returns false with `failure` set when the
  // checkpoint cannot be written. REQUIRES: every result stream flushed.
  bool AfterGeneration(
      const Run& run, bool last,
      const std::vector<std::pair<std::string, std::string>>& settings,
      std::string& failure);

  // Writes a checkpoint now. Returns an empty string, or what failed.
  std::string Write(
      const Run& run,
      const std::vector<std::pair<std::string, std::string>>& settings);

  const std::string& Path() const { return path_; }
  // The generation of the last checkpoint written by this writer, or -1.
  std::int64_t LastWritten() const { return lastWritten_; }

 private:
  std::string path_;
  std::int64_t every_;
  std::vector<ResultFileMark> files_;
  std::int64_t lastWritten_ = -1;
};

#endif  // GP_APP_CHECKPOINT_H_
