#ifndef GP_TESTS_TEST_UTIL_H_
#define GP_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/gene.h"
#include "kernel/state.h"

struct GP;

// A tree built from prefix text: "X", "(+ X X)", "(* (+ X X) X)". The
// symbols are * + - % (values 1 to 4) and X (5); a plain number gives a node
// of that Value, "(7 X X)" a function node labelled 7. Throws
// std::invalid_argument for text that is not a tree.
OwnedTree Tree(const std::string& prefix);

// The prefix text of the tree rooted at `root`, in Tree's notation.
std::string PrintTree(const Gene& root);

// Gives `gp` one tree per prefix text, in order (TreeCount is their number,
// the depth bound unknown), and its Length.
void SetTrees(GP& gp, const std::vector<std::string>& prefixes);

// An individual with one tree built from `prefix`.
std::unique_ptr<GP> Individual(const std::string& prefix);

// Measures of the tree rooted at `root`, walked here independently of the
// kernel's own walks.
struct Shape {
  std::uint32_t nodes = 0;
  std::uint32_t depth = 0;
  bool binary = true;  // every function node has exactly two arguments
};
Shape ShapeOf(const Gene& root);

// Its node count and depth.
std::uint32_t CountFrom(const Gene& root);
std::uint32_t DepthOf(const Gene& root);

// Collects everything written to std::cout while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string Text() const;

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

// A golden run of tests/golden/cases.tsv: its name, the command line, the
// seed and the seven gp.ini values in gp.ini's order.
struct GoldenCase {
  std::string name;
  std::int32_t population = 0;
  std::int32_t generations = 0;
  std::uint32_t seed = 0;
  std::uint32_t ini[7] = {};
};
void PrintTo(const GoldenCase& c, std::ostream* out);

// The default stack of a thread (and of the main thread, by `ulimit -s`) is
// 8 MiB; the deepest trees must fit in an eighth of it. The sanitizers'
// frames are several times larger, so they get a quarter.
#if defined(__SANITIZE_ADDRESS__)
#define GP_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GP_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef GP_TEST_ADDRESS_SANITIZER
constexpr std::size_t SmallStack = std::size_t{2} << 20;
#else
constexpr std::size_t SmallStack = std::size_t{1} << 20;
#endif

// Runs `work` on a thread of its own with a stack of `bytes`; a stack
// overflow there ends the whole test program, which fails the test.
void RunOnStack(std::size_t bytes, const std::function<void()>& work);

// Whether file modes bind this process: false for root, which reads and
// writes a file of mode 000 anyway.
bool FileModesBind();

// Skips a test that needs a file this process cannot read or write where
// file modes do not bind it. .ci/run runs those tests a second time without
// the capabilities that override file modes, with GP_TEST_FILE_MODES set:
// there the skip is a failure.
#define GP_SKIP_UNLESS_FILE_MODES_BIND()                                   \
  do {                                                                     \
    if (!FileModesBind()) {                                                \
      if (std::getenv("GP_TEST_FILE_MODES") != nullptr)                    \
        FAIL() << "GP_TEST_FILE_MODES is set, yet file modes do not bind"; \
      GTEST_SKIP() << "file modes do not bind this process";               \
    }                                                                      \
  } while (false)

// Whether the golden tests write their files afresh instead of comparing:
// GP_GOLDEN_RECORD is set, and the test program runs by itself (HACKING.md).
// Under ctest, which sets GP_GOLDEN_UNDER_CTEST for them, the variable
// fails the test, which then compares and writes nothing, so that an
// exported GP_GOLDEN_RECORD never turns the suite green by recording.
bool GoldenRecording();

// The cases of `dir`/cases.tsv; throws on a malformed line.
std::vector<GoldenCase> LoadGoldenCases(const std::string& dir);

// The gp.ini of a golden run.
std::string GoldenIni(const GoldenCase& c);

// The first `n` draws of a stream freshly seeded with `seed`; leaves the
// generator freshly seeded with `seed` again, so a test can compare what an
// operation draws with what the stream holds.
std::vector<std::uint32_t> FreshDraws(std::uint32_t seed, int n);

// The gp.ini that a run writes when there is none, byte for byte.
inline const char* const DefaultIniText =
    "// default gp.ini for kelvra -- rmq '94\n"
    "CreationType  : 0\n"
    "Evaluations   : 400\n"
    "MaxFitness    : 100\n"
    "MaxCreation   : 6\n"
    "MaxCrossover  : 17\n"
    "ADFs          : 0\n"
    "Mutation      : 0\n";

// A gp.ini of the seven key lines with the given values, in file order
// (CreationType, Evaluations, MaxFitness, MaxCreation, MaxCrossover, ADFs,
// Mutation), without a comment line.
std::string IniWith(std::uint32_t creationType, std::uint32_t evaluations,
                    std::uint32_t maxFitness, std::uint32_t maxCreation,
                    std::uint32_t maxCrossover, std::uint32_t adfs,
                    std::uint32_t mutation);

// The same with each value given as the text that follows its colon, for
// files that hold something other than plain numbers.
std::string IniWithText(const std::string& creationType,
                        const std::string& evaluations,
                        const std::string& maxFitness,
                        const std::string& maxCreation,
                        const std::string& maxCrossover,
                        const std::string& adfs, const std::string& mutation);

// What FatalError(message) leaves on the console: the message line, the
// banner line and the key prompt.
std::string FatalTranscript(const std::string& message);

// For the body of a death test: points standard input at /dev/null so the
// key wait never blocks, and routes standard output to standard error, which
// is what GoogleTest matches.
void PrepareDeathTest();

// Whole files as text, and text as lines (without their line ends).
std::string ReadFile(const std::string& path);

// Every entry under `dir`, by its name there: a regular file by its bytes, a
// link by its target, anything else by its kind. Special files are never
// opened. Two states are equal when no entry was made, removed or changed.
std::map<std::string, std::string> FolderState(const std::string& dir);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);

// A cell of a line of kelvra stats' per-generation table and the column
// just past its last character (its columns are right-aligned).
struct TableCell {
  std::string text;
  std::size_t end = 0;
};

// The cells of a line of that table, read as a reader of the text would:
// words apart by blanks, where "95% interval", "best q1" and an interval
// "[0.0000, 0.3903]" are one cell each. Two cells run together are one word.
std::vector<TableCell> StatsTableCells(const std::string& line);

// Checks the per-generation table that starts at the line beginning with
// "  gen" in `text` and runs to the first line that is not a row of it: the
// header and every row have the same ten cells, each ending in the column
// its header ends in. Returns the rows' cells (the header's first), or an
// empty list (with a failure) when `text` holds no such table.
std::vector<std::vector<TableCell>> CheckStatsTable(const std::string& text);

class BuiltInQuartic;

// The built-in problem, chosen (UseProblem) from the start of every test
// program.
BuiltInQuartic& BuiltInProblem();

// Chooses the built-in problem, resets the process state, sets TreesPerGP to 1,
// seeds the generator with Seed and installs the built-in problem; resets
// everything again afterwards.
class KernelTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t Seed = 12345;
  void SetUp() override;
  void TearDown() override;
};

// A KernelTest that also runs in a fresh empty directory of its own, the
// working directory of the test, and changes back afterwards.
class TempDirTest : public KernelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;

 private:
  std::string previous_;
};

#endif  // GP_TESTS_TEST_UTIL_H_
