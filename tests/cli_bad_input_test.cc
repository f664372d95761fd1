// Runs the built gp program on a table of bad command lines, bad gp.ini
// files and result files it must not write, each in a fresh folder of its
// own. Every case checks the exit status, a piece of the message and the
// folder afterwards: a refused run leaves every file that was there before
// byte for byte as it was.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kernel/fatal.h"
#include "tests/cli_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The test body prepares gp.ini by itself for File, Unreadable and Directory, and leaves it alone
// for None and Custom. None also means that a gp.ini found after the run was made by the program,
// so its text is compared with DefaultIni. A case whose `setup` makes gp.ini must therefore use
// Custom.
enum class Ini {
  None,        // no gp.ini in the folder
  File,        // gp.ini holds `text`
  Unreadable,  // gp.ini holds `text` and has mode 000
  Directory,   // gp.ini is an empty directory
  Custom,      // `setup` makes gp.ini, if any
};

// One row of the table. Rows are initialised by position, so a new field belongs at the end with a
// default value, or the existing rows shift. The folder is prepared in the order gp.ini, earlier
// results, `setup`; then it is recorded and the program starts.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  Ini ini;
  std::string text;  // the gp.ini written for Ini::File and Ini::Unreadable
  // Status 0 also exempts out.dat and outb.dat from the check that existing files stay unchanged,
  // because a completed run replaces them.
  int exit;
  const char* says;                // a fragment of the console output
  // Compared for exact equality, so a stray leftover file fails the case just as a missing one
  // does. A gp.ini that the program creates must be listed too.
  std::vector<std::string> after;  // the folder's entries afterwards, sorted
  // A non-empty fragment is looked for in out.dat only; outb.dat then has to hold a line starting
  // with "# " after its first line.
  const char* report;  // nullptr: not checked; "": empty; else a fragment
  // out.dat and outb.dat hold the results of an earlier run beforehand.
  bool earlier = false;
  // Further preparation of the folder, after gp.ini and the earlier results.
  std::function<void(const ScratchDir&)> setup = nullptr;
  // Runs in the child before the program starts (limits, signals).
  std::function<void()> inChild = nullptr;
  const char* neverSays = nullptr;  // a fragment the console must not hold
};

// Population 10, one generation and the base name "out", from which the program forms out.dat and
// outb.dat.
const std::vector<std::string> Ok = {"10", "1", "out"};
const std::vector<std::string> IniOnly = {"gp.ini"};
// Sorted by byte value: '.' comes before 'b', so out.dat precedes outb.dat.
const std::vector<std::string> AllFiles = {"gp.ini", "out.dat", "outb.dat"};
const char* const Completed = "Genetic Programming System Completed";
const char* const Usage = UsageText;
const char* const EarlierReport = "the report of an earlier run\n";
const char* const EarlierBestTrees = "the best trees of an earlier run\n";

// The arguments follow the order of the values in gp.ini: CreationType, Evaluations, MaxFitness,
// MaxCreation, MaxCrossover, ADFs, Mutation. They are C strings, so a value with an embedded NUL
// would be cut there; such texts call IniWithText directly with a std::string.
std::string Ini7(const char* a, const char* b, const char* c, const char* d,
                 const char* e, const char* f, const char* g) {
  return IniWithText(a, b, c, d, e, f, g);
}

const std::string DefaultIni = DefaultIniText;
// 4294967296 is 2^32, one more than the largest accepted value, 4294967295.
const std::string TooLarge =
    Ini7("0", "4294967296", "100", "6", "17", "0", "0");
const std::string Letter = Ini7("0", "400", "abc", "6", "17", "0", "0");
const std::string Minus = Ini7("0", "400", "100", "6", "17", "0", "-3");
const std::string OneAdf = Ini7("0", "400", "100", "6", "17", "1", "0");
// Depths 0 and 1 are both refused, while Creation2 below gets past this check and fails only when
// the population is created. Together they pin the lower bound at 2.
const std::string Creation0 = Ini7("0", "400", "100", "0", "17", "0", "0");
const std::string Creation1 = Ini7("0", "400", "100", "1", "17", "0", "0");
// Each depth is acceptable alone; only their relation is wrong, 5 being less than 6.
const std::string CrossBelow = Ini7("0", "400", "100", "6", "5", "0", "0");
// An unknown creation type does not stop the run: the case expects status 0, with "Error..."
// printed in place of the type's name.
const std::string Type7 = Ini7("7", "400", "100", "6", "17", "0", "0");
const std::string Extra = DefaultIni + "Comment: 99\nfree text\n";
// Ends cleanly after the third value, so the first one reported missing is value 4, MaxCreation.
const std::string Truncated =
    "CreationType  : 0\nEvaluations   : 400\nMaxFitness    : 100\n";
const std::string Crlf =
    "// edited elsewhere\r\nCreationType  : 0\r\nEvaluations   : 400\r\n"
    "MaxFitness    : 100\r\nMaxCreation   : 6\r\nMaxCrossover  : 17\r\n"
    "ADFs          : 0\r\nMutation      : 0\r\n";
// Depths: the bound, beyond it, far beyond it.
const std::string AtTheBound =
    Ini7("0", "400", "100", "1000", "1000", "0", "0");
// Both depths are 1001, so MaxCrossover is not below MaxCreation and the upper bound is the only
// rule broken. The expected message names MaxCreation, the first of the two.
const std::string CreationAbove =
    Ini7("0", "400", "100", "1001", "1001", "0", "0");
const std::string CrossoverAbove =
    Ini7("0", "400", "100", "6", "1001", "0", "0");
// 2147483648 is 2^31, which would turn negative in a signed 32-bit integer, and 4294967295 is the
// largest unsigned one. Both pass the whole-number range check, so it is the depth bound that has
// to refuse them.
const std::string Creation2To31 =
    Ini7("0", "400", "100", "2147483648", "4294967295", "0", "0");
const std::string DeepGrow =
    Ini7("1", "400", "100", "314000", "314000", "0", "0");
const std::string Creation2 = Ini7("0", "400", "100", "2", "17", "0", "0");
// Bytes that must not reach the console raw.
const std::string NulByte =
    IniWithText("0", "400", std::string("\0abc", 4), "6", "17", "0", "0");
// Replaces the first "100" of the default text with four bytes, NUL, a, b, c; the + 3 skips the
// digits replaced. The explicit length 4 is needed because a string built from the bare literal
// would end at the NUL and be empty. DefaultIni must contain "100", and its first occurrence must
// belong to MaxFitness for the case to mean what it says.
const std::string NulInside = DefaultIni.substr(0, DefaultIni.find("100")) +
                              std::string("\0abc", 4) +
                              DefaultIni.substr(DefaultIni.find("100") + 3);
// Byte 0x1B starts a terminal colour sequence. The message must show it as the four visible
// characters \x1B instead.
const std::string Escape = Ini7("0", "400", "\x1b[31mred", "6", "17", "0", "0");

// A file of `zeros` zeros between "MaxCreation   : " and the digits
// `last`, written in pieces.
std::function<void(const ScratchDir&)> LongValue(std::size_t zeros,
                                                 const std::string& last) {
  // Captures by value, because the function object sits in the table and runs long after LongValue
  // has returned.
  return [zeros, last](const ScratchDir& dir) {
    std::ofstream out(dir.Path("gp.ini"), std::ios::binary);
    out << "CreationType  : 0\nEvaluations   : 400\nMaxFitness    : 100\n"
           "MaxCreation   : ";
    // One block of 1 MiB is reused, so the test itself never holds the whole value. 64 << 20 zeros
    // take 64 writes; with 0 zeros the loop is skipped and only `last` is written.
    const std::string piece(1 << 20, '0');
    for (std::size_t left = zeros; left > 0;) {
      const std::size_t n = std::min(left, piece.size());
      out.write(piece.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    out << last << "\nMaxCrossover  : 17\nADFs          : 0\n"
        << "Mutation      : 0\n";
  };
}

// `from` is the new name and `to` the file that must already exist. The library call takes the
// existing file first, hence the swapped order.
void Link(const ScratchDir& dir, const char* from, const char* to) {
  fs::create_hard_link(dir.Path(to), dir.Path(from));
}

// The address space a plain gp needs is well below this; a value buffered
// whole would not fit. Sanitizers reserve far more, so there it is not set.
void LimitAddressSpace() {
#ifndef GP_TEST_ADDRESS_SANITIZER
  // 64 << 20 is 67108864 bytes, as many as the zeros in Ini64MiBOfZerosInAValue, so a buffer for
  // that value alone would use up the whole limit. It is set in the child, which leaves the test
  // process unrestricted.
  const rlimit limit = {64 << 20, 64 << 20};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

// With ".dat" the name has 255 bytes, the usual Linux limit for one name, so the report file is
// possible and only the best trees file fails.
const std::string LongName(251, 'x');  // LongName + "b.dat" is 256 bytes

// The rows copy the strings and vectors defined above. Those are initialised at run time in the
// order they appear in the file, so they have to stay ahead of this table.
const CliCase CliCases[] = {
    // Command lines.
    {"NoArgumentsInEmptyFolder", {}, Ini::None, "", 1, Usage, {}, nullptr},
    {"NoArguments", {}, Ini::File, DefaultIni, 1, Usage, IniOnly, nullptr},
    {"OneArgument", {"10"}, Ini::File, DefaultIni, 1, Usage, IniOnly, nullptr},
    {"TwoArguments",
     {"10", "1"},
     Ini::File,
     DefaultIni,
     1,
     Usage,
     IniOnly,
     nullptr},
    {"ThreeArguments", Ok, Ini::File, DefaultIni, 0, Completed, AllFiles,
     Completed},
    {"FourArguments",
     {"10", "1", "out", "x"},
     Ini::File,
     DefaultIni,
     1,
     Usage,
     IniOnly,
     nullptr},
    {"PopulationZero",
     {"0", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '0'",
     AllFiles,
     nullptr,
     true},
    {"PopulationNegative",
     {"-5", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '-5'",
     IniOnly,
     nullptr},
    {"PopulationTrailingLetter",
     {"5x", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '5x'",
     IniOnly,
     nullptr},
    {"PopulationLeadingBlank",
     {" 5", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize ' 5'",
     IniOnly,
     nullptr},
    {"PopulationControlBytes",
     {"5\x1b[2J", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '5\\x1B[2J'",
     IniOnly,
     nullptr},
    {"PopulationAboveInt32",
     {"2147483648", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '2147483648'",
     IniOnly,
     nullptr},
    {"PopulationElevenDigits",
     {"99999999999", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '99999999999'",
     IniOnly,
     nullptr},
    {"GenerationsNegative",
     {"10", "-1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "Number of Generations '-1'",
     IniOnly,
     nullptr},
    {"GenerationsLetters",
     {"10", "abc", "out"},
     Ini::File,
     DefaultIni,
     1,
     "Number of Generations 'abc'",
     IniOnly,
     nullptr},
    {"GenerationsAboveInt32",
     {"10", "2147483648", "out"},
     Ini::File,
     DefaultIni,
     1,
     "Number of Generations '2147483648'",
     IniOnly,
     nullptr},
    {"OutputNameEmpty",
     {"10", "1", ""},
     Ini::File,
     DefaultIni,
     1,
     "\nOutput File '' names no file",
     IniOnly,
     nullptr},
    {"OutputNameEndsInSlash",
     {"10", "1", "sub/"},
     Ini::File,
     DefaultIni,
     1,
     "\nOutput File 'sub/' names no file",
     {"gp.ini", "sub"},
     nullptr,
     false,
     [](const ScratchDir& dir) { fs::create_directory(dir.Path("sub")); }},
    {"OutputInMissingFolder",
     {"10", "1", "nowhere/out"},
     Ini::File,
     DefaultIni,
     1,
     "'nowhere/out.dat' for writing (No such file or directory)",
     IniOnly,
     nullptr},
    {"OutputNameControlBytes",
     {"10", "1", "nowhere/\x1b]0;x\aout"},
     Ini::File,
     DefaultIni,
     1,
     "'nowhere/\\x1B]0;x\\x07out.dat'",
     IniOnly,
     nullptr},
    // gp.ini.
    {"IniMissing", Ok, Ini::None, "", 1,
     "Cannot find 'gp.ini'. Creating a default version and exiting\n \n",
     IniOnly, nullptr},
    {"IniMissingKeepsEarlierResults", Ok, Ini::None, "", 1,
     "Cannot find 'gp.ini'. Creating a default version and exiting\n \n",
     AllFiles, nullptr, true},
    {"IniMissingAndCannotBeWritten",
     Ok,
     Ini::None,
     "",
     1,
     "Cannot find 'gp.ini', and a default version could not be written in "
     "this folder (File too large)",
     {},
     nullptr,
     false,
     nullptr,
     [] {
       // With a limit of 0 the first byte written to a file fails with EFBIG, "File too large".
       // That error is seen only while SIGXFSZ is ignored or handled; by default the signal ends
       // the process, and the test would report that instead of an exit status. The empty folder
       // expected afterwards means no zero-length gp.ini may remain.
       const rlimit limit = {0, 0};
       setrlimit(RLIMIT_FSIZE, &limit);
     },
     "Creating a default version"},
    {"IniEmpty", Ok, Ini::File, "", 1, "value 1 (CreationType) is missing",
     IniOnly, nullptr},
    {"IniUnreadable", Ok, Ini::Unreadable, DefaultIni, 1, "cannot be read",
     IniOnly, nullptr},
    {"IniIsDirectory", Ok, Ini::Directory, "", 1, "it is a directory", IniOnly,
     nullptr},
    {"IniIsANamedPipe", Ok, Ini::Custom, "", 1,
     "gp.ini exists but cannot be read (it is a named pipe (FIFO), not a "
     "regular file)",
     AllFiles, nullptr, true,
     [](const ScratchDir& dir) {
       // Opening a FIFO for reading normally blocks until a writer appears. A program that did so
       // here would hang until the run limit, and the Wait check would fail.
       ASSERT_EQ(mkfifo(dir.Path("gp.ini").c_str(), 0644), 0);
     }},
    {"IniIsTheZeroDevice", Ok, Ini::Custom, "", 1,
     "(it is a character device, not a regular file)", AllFiles, nullptr, true,
     [](const ScratchDir& dir) {
       // The device never reaches end of file, so reading it to the end would not finish. The
       // message names the type of the link's target, not the link.
       fs::create_symlink("/dev/zero", dir.Path("gp.ini"));
     }},
    {"IniTruncatedAfterThreeValues", Ok, Ini::File, Truncated, 1,
     "value 4 (MaxCreation) is missing", IniOnly, nullptr},
    {"IniLetter", Ok, Ini::File, Letter, 1,
     "value 3 (MaxFitness) must be a whole number", IniOnly, nullptr},
    {"IniNulByte", Ok, Ini::File, NulByte, 1,
     "value 3 (MaxFitness) must be a whole number from 0 to 4294967295, "
     "found '\\x00abc'\n",
     IniOnly, nullptr},
    {"IniNulByteInsideTheDefaultFile", Ok, Ini::File, NulInside, 1,
     "found '\\x00abc'\n", AllFiles, nullptr, true},
    {"IniEscapeSequence", Ok, Ini::File, Escape, 1, "found '\\x1B[31mred'\n",
     IniOnly, nullptr},
    {"IniMinusSign", Ok, Ini::File, Minus, 1,
     "value 7 (Mutation) must be a whole number", IniOnly, nullptr},
    {"IniAboveUint32", Ok, Ini::File, TooLarge, 1,
     "value 2 (Evaluations) must be a whole number", IniOnly, nullptr},
    {"IniMillionDigits", Ok, Ini::Custom, "", 1,
     "found '100000000000000000000000000000...' (1000001 digits), which is too "
     "large",
     AllFiles, nullptr, true, LongValue(0, "1" + std::string(1000000, '0'))},
    {"Ini64MiBOfZerosInAValue", Ok, Ini::Custom, "", 0,
     "Maximum Depth at creation : 6\n", AllFiles, Completed, false,
     LongValue(std::size_t{64} << 20, "6"), LimitAddressSpace},
    {"IniOneAdf", Ok, Ini::File, OneAdf, 1, "ADFs is 1", IniOnly, nullptr},
    {"IniMaxCreationZero", Ok, Ini::File, Creation0, 1, "MaxCreation is 0",
     IniOnly, nullptr},
    {"IniMaxCreationOne", Ok, Ini::File, Creation1, 1, "MaxCreation is 1",
     IniOnly, nullptr},
    {"IniMaxCrossoverBelowMaxCreation", Ok, Ini::File, CrossBelow, 1,
     "MaxCrossover (5) is below MaxCreation (6)", IniOnly, nullptr},
    {"IniDepthsAtTheBound", Ok, Ini::File, AtTheBound, 0,
     "Maximum Depth at Crossover: 1000\n", AllFiles, Completed, true},
    {"IniMaxCreationAboveTheBound", Ok, Ini::File, CreationAbove, 1,
     "gp.ini: MaxCreation is 1001, above the largest allowed depth; set "
     "MaxCreation to 1000 or less\n",
     AllFiles, nullptr, true},
    {"IniMaxCrossoverAboveTheBound", Ok, Ini::File, CrossoverAbove, 1,
     "gp.ini: MaxCrossover is 1001, above the largest allowed depth; set "
     "MaxCrossover to 1000 or less\n",
     AllFiles, nullptr, true},
    {"IniMaxCreation2147483648", Ok, Ini::File, Creation2To31, 1,
     "gp.ini: MaxCreation is 2147483648, above the largest allowed depth",
     AllFiles, nullptr, true},
    {"IniDeepGrowThatOverflowedTheStack", Ok, Ini::File, DeepGrow, 1,
     "gp.ini: MaxCreation is 314000, above the largest allowed depth", AllFiles,
     nullptr, true},
    {"IniCreationTypeSeven", Ok, Ini::File, Type7, 0,
     "\nCreation Type             : Error...\n", AllFiles,
     "\nCreation Type             : Error...\n"},
    {"IniExtraLines", Ok, Ini::File, Extra, 0, Completed, AllFiles, Completed},
    {"IniWindowsLineEnds", Ok, Ini::File, Crlf, 0, Completed, AllFiles,
     Completed},
    // Creation that cannot succeed: the result files are never touched.
    {"MoreMembersThanDistinctPrograms",
     {"101", "1", "out"},
     Ini::File,
     Creation2,
     1,
     "Population::Population: the population asks for more distinct programs "
     "than creation depth 2 allows",
     AllFiles,
     nullptr,
     true},
    {"MoreMembersThanDistinctProgramsCreatesNoFile",
     {"101", "1", "out"},
     Ini::File,
     Creation2,
     1,
     "more distinct programs",
     IniOnly,
     nullptr},
    // Result files that cannot be written: refused before either is emptied.
    {"BestTreesFileIsADirectory", Ok, Ini::File, DefaultIni, 1,
     "RunGPS: cannot open the result file 'outb.dat' for writing (Is a "
     "directory)",
     AllFiles, nullptr, false,
     [](const ScratchDir& dir) {
       // The report could be opened without trouble here, so its unchanged text shows that the
       // failure on the second file came before the first was emptied.
       WriteFile(dir.Path("out.dat"), EarlierReport);
       fs::create_directory(dir.Path("outb.dat"));
     }},
    {"BestTreesFileIsADirectoryCreatesNoReport",
     Ok,
     Ini::File,
     DefaultIni,
     1,
     "'outb.dat' for writing (Is a directory)",
     {"gp.ini", "outb.dat"},
     nullptr,
     false,
     [](const ScratchDir& dir) { fs::create_directory(dir.Path("outb.dat")); }},
    {"BestTreesFileIsReadOnly", Ok, Ini::File, DefaultIni, 1,
     "'outb.dat' for writing (Permission denied)", AllFiles, nullptr, true,
     [](const ScratchDir& dir) {
       // File modes do not bind for root, for whom opening a 0444 file for writing succeeds and
       // the expected refusal would not come.
       GP_SKIP_UNLESS_FILE_MODES_BIND();
       ASSERT_EQ(chmod(dir.Path("outb.dat").c_str(), 0444), 0);
     }},
    {"BestTreesNameTooLong",
     {"10", "1", LongName},
     Ini::File,
     DefaultIni,
     1,
     "b.dat' for writing (File name too long)",
     {"gp.ini", LongName + ".dat"},
     nullptr,
     false,
     [](const ScratchDir& dir) {
       WriteFile(dir.Path(LongName + ".dat"), EarlierReport);
     }},
    // Files that are the same file.
    {"BestTreesHardLinkedToReport", Ok, Ini::File, DefaultIni, 1,
     "RunGPS: the result files 'out.dat' and 'outb.dat' are one and the same "
     "file",
     AllFiles, nullptr, false,
     [](const ScratchDir& dir) {
       // Must be written before Link, which needs an existing file to link to.
       WriteFile(dir.Path("out.dat"), EarlierReport);
       Link(dir, "outb.dat", "out.dat");
     }},
    {"BestTreesSymlinkToReport", Ok, Ini::File, DefaultIni, 1,
     "are one and the same file", AllFiles, nullptr, false,
     [](const ScratchDir& dir) {
       WriteFile(dir.Path("out.dat"), EarlierReport);
       // The relative target is resolved in the link's own folder, so it means the report inside
       // the scratch folder.
       fs::create_symlink("out.dat", dir.Path("outb.dat"));
     }},
    {"ReportHardLinkedToGpIni",
     Ok,
     Ini::File,
     DefaultIni,
     1,
     "RunGPS: the result file 'out.dat' is the parameter file gp.ini itself",
     {"gp.ini", "out.dat"},
     nullptr,
     false,
     [](const ScratchDir& dir) { Link(dir, "out.dat", "gp.ini"); }},
    {"BestTreesSymlinkToGpIni", Ok, Ini::File, DefaultIni, 1,
     "the result file 'outb.dat' is the parameter file gp.ini itself", AllFiles,
     nullptr, false,
     [](const ScratchDir& dir) {
       WriteFile(dir.Path("out.dat"), EarlierReport);
       // Writing the best trees through this link would overwrite the parameters; the later
       // comparison of gp.ini with its record would show it.
       fs::create_symlink("gp.ini", dir.Path("outb.dat"));
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CliCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

class CliTest : public ::testing::TestWithParam<CliCase> {};

// Prepares the folder, records it, runs the program and then compares console, status and files.
// Failures that make later checks meaningless use ASSERT and end the test; the others use EXPECT,
// so one run shows them together.
TEST_P(CliTest, ExitsWithItsStatusMessageAndFiles) {
  const CliCase& c = GetParam();
  if (c.ini == Ini::Unreadable) GP_SKIP_UNLESS_FILE_MODES_BIND();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string ini = dir.Path("gp.ini");
  if (c.ini == Ini::File || c.ini == Ini::Unreadable) WriteFile(ini, c.text);
  if (c.ini == Ini::Unreadable) {
    // The mode is removed only after the text is written, since a file with mode 000 could not be
    // opened for writing.
    ASSERT_EQ(chmod(ini.c_str(), 0), 0);
  }
  if (c.ini == Ini::Directory) {
    ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);
  }
  if (c.earlier) {
    WriteFile(dir.Path("out.dat"), EarlierReport);
    WriteFile(dir.Path("outb.dat"), EarlierBestTrees);
  }
  // Runs last, so it can change what the steps above made, such as taking write permission from an
  // earlier outb.dat.
  if (c.setup) c.setup(dir);
  // A failed ASSERT or a skip inside `setup` returns only from that function, so the test has to
  // stop here itself.
  if (IsSkipped() || HasFatalFailure()) return;
  // Taken after all preparation and before the program starts, so any later difference comes from
  // the run or from this test's own chmod below.
  const FolderRecord before = RecordFolder(dir.path());

  GpProcess gp(dir.path(), c.args, c.inChild);
  ASSERT_TRUE(gp.started());
  ASSERT_TRUE(gp.Wait()) << "killed after " << RunLimit.count()
                         << " s; console so far:\n"
                         << gp.output();
  const std::string& out = gp.output();
  // The exit status is defined only for a process that exited by itself; a crash ends here with
  // the signal described.
  ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status()) << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(gp.status()), c.exit) << out;
  EXPECT_NE(out.find(c.says), std::string::npos)
      << "expected \"" << c.says << "\" in:\n"
      << out;
  if (c.neverSays != nullptr) {
    EXPECT_EQ(out.find(c.neverSays), std::string::npos) << out;
  }
  // Success or failure, the last lines are the banner and the key prompt.
  const std::string ending =
      std::string(KernelBanner) + "\n" + KeyPrompt + "\n";
  // The size is tested first because the subtraction is unsigned and would wrap for output shorter
  // than the ending.
  EXPECT_TRUE(out.size() >= ending.size() &&
              out.compare(out.size() - ending.size(), ending.size(), ending) ==
                  0)
      << out;
  // No byte of the input reaches the console raw.
  for (char ch : out) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and count as
    // below 0x20. A tab, 0x09, fails this check; a newline is the one control byte below 0x20 let
    // through.
    ASSERT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20)
        << "control byte " << static_cast<int>(ch) << " on the console";
  }

  EXPECT_EQ(dir.Entries(), c.after);
  if (c.ini == Ini::Unreadable) {
    // Makes gp.ini readable again, as its text is read back below.
    ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  }
  if (c.ini == Ini::Directory) {
    EXPECT_TRUE(fs::is_empty(ini));
  }
  // Every file that was there before is as it was, but for the results of
  // a run that completed.
  const FolderRecord now = RecordFolder(dir.path());
  // Walks the earlier record only, so it finds removed and changed files; added ones are caught by
  // the comparison of the entries above.
  for (const auto& [name, was] : before) {
    if (c.exit == 0 && (name == "out.dat" || name == "outb.dat")) continue;
    const auto found = now.find(name);
    if (found == now.end()) {
      ADD_FAILURE() << name << " was removed";
    } else if (c.ini == Ini::Unreadable && name == "gp.ini") {
      // The mode was changed just above and the text was unreadable when the record was taken, so
      // the bytes are compared with the text written at the start.
      EXPECT_EQ(ReadFile(ini), c.text) << "gp.ini was changed";
    } else {
      EXPECT_TRUE(found->second == was) << name << " was changed";
    }
  }
  // FileExists passes over the cases where no default file is created, such as a usage error in an
  // empty folder.
  if (c.ini == Ini::None && FileExists(ini)) {
    EXPECT_EQ(ReadFile(ini), DefaultIni);
  }
  if (c.report != nullptr) {
    const std::string report = ReadFile(dir.Path("out.dat"));
    const std::string bestTrees = ReadFile(dir.Path("outb.dat"));
    if (*c.report == '\0') {
      EXPECT_EQ(report, "");
      EXPECT_EQ(bestTrees, "");
    } else {
      EXPECT_NE(report.find(c.report), std::string::npos) << report;
      EXPECT_NE(bestTrees.find("\n# "), std::string::npos) << bestTrees;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BadInputs, CliTest, ::testing::ValuesIn(CliCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
