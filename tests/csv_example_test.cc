// The CSV regression example (examples/csv_regression), a problem built as a
// user builds one: its reader of fitness cases, its fitness measure, whole
// runs on gp's own ten cases that must give gp's recorded golden files, a
// run that finds another target, and its two programs run as processes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/report.h"
#include "app/run.h"
#include "cases.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/problem.h"
#include "kernel/version.h"
#include "params/variables.h"
#include "problem.h"
#include "tests/test_util.h"

namespace csv_regression {
bool operator==(const FitnessCase& a, const FitnessCase& b) {
  return a.X == b.X && a.Y == b.Y;
}
}  // namespace csv_regression

namespace {

using csv_regression::FitnessCase;
using csv_regression::MaxCaseFileBytes;
using csv_regression::MaxFitnessCases;
using csv_regression::ParseFitnessCases;
using csv_regression::ReadFitnessCases;

// The example's problem on `cases`, chosen for the runs to come.
void SetFitnessCases(const std::vector<FitnessCase>& cases) {
  static csv_regression::CsvProblem problem;
  problem.UseCases(cases);
  UseProblem(&problem);
}

const std::string DataDir = GP_CSV_DATA_DIR;
const std::string GoldenDir = GP_GOLDEN_DIR;

std::vector<FitnessCase> MustRead(const std::string& path) {
  std::vector<FitnessCase> cases;
  const std::string error = ReadFitnessCases(path, &cases);
  EXPECT_EQ(error, "");
  return cases;
}

// --- The reader ---------------------------------------------------------

struct GoodFile {
  const char* what;
  std::string text;
  std::vector<FitnessCase> cases;
};

TEST(CsvReaderTest, AcceptsWellFormedFiles) {
  const GoodFile files[] = {
      {"plain", "x,y\n0,3\n1,5\n", {{0, 3}, {1, 5}}},
      {"no final line end", "x,y\n7,8", {{7, 8}}},
      {"columns swapped", "y,x\n3,0\n5,1\n", {{0, 3}, {1, 5}}},
      {"capital names", "X,Y\n1,2\n", {{1, 2}}},
      {"CRLF, blanks and tabs", "x , y\r\n\r\n 1,\t2 \r\n\n", {{1, 2}}},
      {"byte order mark", "\xEF\xBB\xBFx,y\n1,2\n", {{1, 2}}},
      {"leading zeros and the largest value",
       "x,y\n007,4294967295\n",
       {{7, 4294967295u}}},
      {"repeated x", "x,y\n1,2\n1,2\n", {{1, 2}, {1, 2}}},
  };
  for (const GoodFile& file : files) {
    std::vector<FitnessCase> cases;
    EXPECT_EQ(ParseFitnessCases(file.text, "f.csv", &cases), "") << file.what;
    EXPECT_TRUE(cases == file.cases) << file.what;
  }
}

TEST(CsvReaderTest, AcceptsExactlyTheMaximumNumberOfCases) {
  std::string text = "x,y\n";
  for (std::size_t i = 0; i < MaxFitnessCases; ++i) {
    text += std::to_string(i) + "," + std::to_string(2 * i) + "\n";
  }
  std::vector<FitnessCase> cases;
  EXPECT_EQ(ParseFitnessCases(text, "f.csv", &cases), "");
  ASSERT_EQ(cases.size(), MaxFitnessCases);
  EXPECT_EQ(cases.back().Y, 2 * (MaxFitnessCases - 1));
  text += "1,1\n";
  EXPECT_EQ(ParseFitnessCases(text, "f.csv", &cases),
            "f.csv:1002: expected at most 1000 fitness cases, found more");
  EXPECT_TRUE(cases.empty());
}

struct BadFile {
  std::string text;
  const char* message;
};

TEST(CsvReaderTest, RefusesBadFilesNamingLineAndFault) {
  const BadFile files[] = {
      {"", "f.csv: expected the header x,y, found an empty file"},
      {"\n \r\n\t\n", "f.csv: expected the header x,y, found an empty file"},
      {"x,y\n", "f.csv: expected fitness cases after the header"},
      {"0,3\n", "f.csv:1: expected the header x,y, found '0,3'"},
      {"x,y,z\n1,2,3\n", "f.csv:1: expected the header x,y, found 'x,y,z'"},
      {"x,x\n1,2\n", "f.csv:1: expected the header x,y, found 'x,x'"},
      {"x;y\n1;2\n", "f.csv:1: expected the header x,y, found 'x;y'"},
      {"x,y\n1\n",
       "f.csv:2: expected two values separated by a comma, found 1 in '1'"},
      {"x,y\n\n1,2,3\n",
       "f.csv:3: expected two values separated by a comma, found 3 in "
       "'1,2,3'"},
      {"x,y\n-1,2\n",
       "f.csv:2: expected a whole number from 0 to 4294967295 for x, found "
       "'-1'"},
      {"y,x\n1,2.5\n",
       "f.csv:2: expected a whole number from 0 to 4294967295 for x, found "
       "'2.5'"},
      {"x,y\n1,4294967296\n",
       "f.csv:2: expected a whole number from 0 to 4294967295 for y, found "
       "'4294967296'"},
      {"x,y\n1,\n",
       "f.csv:2: expected a whole number from 0 to 4294967295 for y, found "
       "''"},
      {"x,y\n1 2,3\n",
       "f.csv:2: expected a whole number from 0 to 4294967295 for x, found "
       "'1 2'"},
      {std::string("x,y\n1,2\x00\x1b\n", 10),
       "f.csv:2: expected a whole number from 0 to 4294967295 for y, found "
       "'2\\x00\\x1B'"},
      {"x,y\n1," + std::string(100, '9') + "\n",
       "f.csv:2: expected a whole number from 0 to 4294967295 for y, found "
       "'9999999999999999999999999999999999999999...'"},
  };
  for (const BadFile& file : files) {
    std::vector<FitnessCase> cases = {{1, 1}};
    EXPECT_EQ(ParseFitnessCases(file.text, "f.csv", &cases), file.message);
    EXPECT_TRUE(cases.empty()) << file.message;
  }
}

TEST_F(TempDirTest, CsvReaderRefusesWhatIsNotASmallRegularFile) {
  std::vector<FitnessCase> cases;
  EXPECT_EQ(ReadFitnessCases("missing.csv", &cases),
            "missing.csv: cannot read: No such file or directory");
  ASSERT_EQ(mkdir("folder.csv", 0755), 0);
  EXPECT_EQ(ReadFitnessCases("folder.csv", &cases),
            "folder.csv: expected a regular file, found a directory");
  ASSERT_EQ(mkfifo("fifo.csv", 0644), 0);  // would block an open for reading
  EXPECT_EQ(ReadFitnessCases("fifo.csv", &cases),
            "fifo.csv: expected a regular file, found a FIFO");
  EXPECT_EQ(ReadFitnessCases("/dev/zero", &cases),
            "/dev/zero: expected a regular file, found a device");

  // The size limit counts bytes, blanks included.
  std::string text = "x,y\n1,2\n";
  text += std::string(MaxCaseFileBytes - text.size(), ' ');
  WriteFile("full.csv", text);
  EXPECT_EQ(ReadFitnessCases("full.csv", &cases), "");
  EXPECT_EQ(cases.size(), 1u);
  WriteFile("over.csv", text + " ");
  EXPECT_EQ(ReadFitnessCases("over.csv", &cases),
            "over.csv: expected at most 1048576 bytes, found a larger file");
  EXPECT_TRUE(cases.empty());
}

TEST_F(TempDirTest, CsvReaderRefusesAnUnreadableFile) {
  GP_SKIP_UNLESS_FILE_MODES_BIND();
  std::vector<FitnessCase> cases;
  WriteFile("locked.csv", "x,y\n1,2\n");
  ASSERT_EQ(chmod("locked.csv", 0), 0);
  EXPECT_EQ(ReadFitnessCases("locked.csv", &cases),
            "locked.csv: cannot read: Permission denied");
}

TEST(CsvReaderTest, ShippedDataHoldTheirTargets) {
  const std::vector<FitnessCase> quartic = MustRead(DataDir + "/quartic.csv");
  ASSERT_EQ(quartic.size(), 10u);
  const std::vector<FitnessCase> quadratic =
      MustRead(DataDir + "/two_x_squared_plus_3.csv");
  ASSERT_EQ(quadratic.size(), 20u);
  for (std::uint32_t x = 0; x < 10; ++x) {
    EXPECT_TRUE(quartic[x] ==
                (FitnessCase{x, x * x * x * x + x * x * x + x * x + x}));
  }
  for (std::uint32_t x = 1; x <= 20; ++x) {
    EXPECT_TRUE(quadratic[x - 1] == (FitnessCase{x, 2 * x * x + 3}));
  }
}

// --- The fitness measure ------------------------------------------------

class CsvProblemTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    SetFitnessCases({{0, 3}, {1, 5}, {2, 11}});
    Initialise();
  }
};

TEST_F(CsvProblemTest, FitnessIsOneHundredPerCaseLessTheCappedErrors) {
  EXPECT_EQ(FitnessCaseCount(), 3u);
  EXPECT_EQ(SuccessFitness(), 300u);
  struct Case {
    const char* tree;
    std::uint32_t fitness;  // 300 minus the distances, each at most 100
  };
  const Case cases[] = {
      {"X", 300 - (3 + 4 + 9)},
      {"(+ X X)", 300 - (3 + 3 + 7)},
      // 2x^2 + 3 but for x = 0, where X % X is 0
      {"(+ (* (+ X X) X) (+ (% X X) (+ (% X X) (% X X))))", 300 - 3},
      {"(- X (* X X))", 300 - (3 + 5 + 100)},  // 2 - 4 wraps far off
      {"(% X (- X X))", 300 - (3 + 5 + 11)},   // division by 0 gives 0
      {"6", 300 - (3 + 5 + 11)},               // an unknown primitive is 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeasureFitness(*Individual(c.tree), 400), c.fitness) << c.tree;
  }
  std::ostringstream printed;
  printed << *Individual("(- (* X 9) (% X X))");
  EXPECT_EQ(printed.str(), "( ( - ( * X Error ) ( % X X ) ) )\n");
}

// --- Whole runs ---------------------------------------------------------

GPVariables ParametersOf(const GoldenCase& c) {
  GPVariables parameters =
      GPVariables::WithDefaults(c.population, c.generations);
  std::istringstream ini(GoldenIni(c));
  EXPECT_EQ(ParseParameters(ini, parameters), "");
  return parameters;
}

class CsvGoldenTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void TearDown() override { ResetProcessState(); }
};

// gp's own cases read from a CSV file give, seed for seed, the files gp
// recorded: the console, the report and the best-trees file.
TEST_P(CsvGoldenTest, QuarticCasesGiveTheBuiltInProblemsFiles) {
  const GoldenCase& c = GetParam();
  SetFitnessCases(MustRead(DataDir + "/quartic.csv"));
  std::ostringstream console, report, bestTrees;
  ::Run run(ParametersOf(c), c.seed,
            RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
  run.Begin();
  while (!run.Finished()) run.Breed();
  run.End();
  EXPECT_TRUE(ReadFile(GoldenDir + "/" + c.name + ".out") == console.str())
      << c.name << ": console differs";
  EXPECT_TRUE(ReadFile(GoldenDir + "/" + c.name + ".dat") == report.str())
      << c.name << ": report differs";
  EXPECT_TRUE(ReadFile(GoldenDir + "/" + c.name + "b.dat") == bestTrees.str())
      << c.name << ": best-trees file differs";
}

INSTANTIATE_TEST_SUITE_P(Recorded, CsvGoldenTest,
                         ::testing::ValuesIn(LoadGoldenCases(GoldenDir)),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

// From x = 1 on, since at x = 0 every primitive gives 0 and no program of
// them can output 3.
TEST(CsvRunTest, FindsTwoXSquaredPlusThree) {
  SetFitnessCases(MustRead(DataDir + "/two_x_squared_plus_3.csv"));
  std::ostringstream console, report, bestTrees;
  ::Run run(GPVariables::WithDefaults(500, 51), 1,
            RunOutputs{console, report, bestTrees, "q.dat", "qb.dat"});
  run.Begin();
  while (!run.Finished()) run.Breed();
  run.End();
  EXPECT_EQ(run.Stats().BestOfRunFitness, 2000u);  // all 20 cases exact
  EXPECT_NE(report.str().find("The Best GP of all was: \n"), std::string::npos);
  ResetProcessState();
}

// --- The programs, run as processes -------------------------------------

struct Outcome {
  int status = -1;     // the exit status, or -1 when it did not exit
  std::string output;  // standard output and standard error together
};

// Runs `argv` in the current folder with standard input at /dev/null; a run
// that takes more than 20 seconds is killed.
Outcome RunProgram(const std::vector<std::string>& argv) {
  Outcome outcome;
  int out[2];
  if (pipe(out) != 0) return outcome;
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  while (true) {
    pollfd wait = {out[0], POLLIN, 0};
    if (poll(&wait, 1, 100) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    } else if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CsvProgramTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile("gp.ini", DefaultIniText);
    WriteFile("bad.csv", "x,y\n1,2,3\n");
  }
};

TEST_F(CsvProgramTest, CsvgpRefusesLikeGpBeforeWritingAnything) {
  const std::string csvgp = GP_CSVGP_BINARY;
  const std::string format =
      "Format is:  csvgp <Cases.csv> <PopulationSize> <Number of "
      "Generations> <Output File>";
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const Case cases[] = {
      {{csvgp}, format},
      {{csvgp, DataDir + "/quartic.csv", "10", "1"}, format},
      {{csvgp, DataDir + "/quartic.csv", "0", "1", "r"},
       "PopulationSize '0' is not a whole number from 1 to 2147483647"},
      {{csvgp, "bad.csv", "10", "1", "r"},
       "bad.csv:2: expected two values separated by a comma, found 3 in "
       "'1,2,3'"},
      {{csvgp, "missing.csv", "10", "1", "r"},
       "missing.csv: cannot read: No such file or directory"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunProgram(c.argv);
    EXPECT_EQ(outcome.status, 1) << c.message;
    EXPECT_TRUE(Contains(outcome.output, c.message)) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, KernelBanner)) << outcome.output;
    EXPECT_FALSE(FileExists("r.dat") || FileExists("rb.dat")) << c.message;
  }
}

// gp and csvgp on gp's own cases, started in the same clock second, write
// the same files. A pair that straddles a second is tried again.
TEST_F(CsvProgramTest, CsvgpOnTheQuarticCasesWritesWhatGpWrites) {
  bool compared = false;
  for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const Outcome gp = RunProgram({GP_BINARY, "100", "5", "gp"});
    const Outcome csv = RunProgram(
        {GP_CSVGP_BINARY, DataDir + "/quartic.csv", "100", "5", "csv"});
    if (std::time(nullptr) != before) continue;
    compared = true;
    EXPECT_EQ(gp.status, 0) << gp.output;
    EXPECT_EQ(csv.status, 0) << csv.output;
    EXPECT_TRUE(ReadFile("gp.dat") == ReadFile("csv.dat"));
    EXPECT_TRUE(ReadFile("gpb.dat") == ReadFile("csvb.dat"));
    EXPECT_TRUE(Contains(ReadFile("csv.dat"), "The Best GP of all was: \n"));
  }
  EXPECT_TRUE(compared) << "no pair of runs fell into one clock second";
}

#ifdef GP_CSVKELVRA_BINARY
TEST_F(CsvProgramTest, CsvkelvraHasTheCsvProblemBesideKelvrasOwn) {
  const std::string csvkelvra = GP_CSVKELVRA_BINARY;
  Outcome outcome = RunProgram({csvkelvra, "--version"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, std::string("kelvra ") + KelvraVersion + "\n");

  WriteFile("bad.csv", "x,y\n1,2,3\n");
  outcome = RunProgram({csvkelvra, "run", "--problem", "csv", "--problem-set",
                        "cases=bad.csv", "10", "1", "r"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.output,
            "csvkelvra: csv: bad.csv:2: expected two values separated by a "
            "comma, found 3 in '1,2,3'\n");
  EXPECT_FALSE(FileExists("r.dat"));

  // kelvra eval lists the cases of the file.
  WriteFile("two.csv", "x,y\n1,5\n2,11\n");
  outcome = RunProgram({csvkelvra, "eval", "--problem", "csv", "--problem-set",
                        "cases=two.csv", "( + X X )"});
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "fitness  190\n")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "fitness: 200 less the sum"))
      << outcome.output;
  std::vector<std::string> rows;  // x, output, target, error
  for (const std::string& line : SplitLines(outcome.output)) {
    std::istringstream fields(line);
    std::uint32_t a, b, c, d;
    std::string rest;
    if (fields >> a >> b >> c >> d && !(fields >> rest)) {
      rows.push_back(std::to_string(a) + " " + std::to_string(b) + " " +
                     std::to_string(c) + " " + std::to_string(d));
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1 2 5 3", "2 4 11 7"}));

  // Seed 1, population 500, 51 generations and the default gp.ini: the
  // recorded golden run default_500x51.
  outcome = RunProgram({csvkelvra, "run", "--problem", "csv", "--problem-set",
                        "cases=" + DataDir + "/quartic.csv", "--seed", "1",
                        "500", "51", "q"});
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(ReadFile(GoldenDir + "/default_500x51.dat") == ReadFile("q.dat"));
  EXPECT_TRUE(ReadFile(GoldenDir + "/default_500x51b.dat") ==
              ReadFile("qb.dat"));
}
#endif

}  // namespace
