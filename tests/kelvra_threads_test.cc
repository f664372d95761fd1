// kelvra run and resume with --threads, as separate processes: the same
// seeded runs on 1, 2, 3, 4 and 8 threads write the same files, on a problem
// of each kind and on each breeding loop, and a value --threads does not
// take is refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

using KelvraThreadsTest = TempDirTest;

const char* const Counts[] = {"1", "2", "3", "4", "8"};

// A file as the runs must agree on it: the record without its timings.
std::string Comparable(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string kept, line;
  while (std::getline(in, line)) {
    if (line.find("_seconds\"") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// Runs `kelvra arguments...` with NAME r and --threads N in folder
// LABEL-N for each count, and
// expects every file the one-thread run wrote to be the same in the others.
void ExpectTheSameFiles(const std::string& label,
                        std::vector<std::string> arguments,
                        const std::vector<std::string>& files) {
  const std::string base = label + "-";
  for (const char* threads : Counts) {
    const std::string folder = base + threads;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // run POPULATION GENERATIONS r, the options after them.
    std::vector<std::string> words = arguments;
    words.insert(words.begin() + 3, "r");
    words.insert(words.end(), {"--threads", threads});
    const KelvraFinished run = RunKelvra(words);
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(run.status, 0) << label << ", " << threads << ": " << run.err;
  }
  for (const std::string& file : files) {
    const std::string one = Comparable(base + "1/" + file);
    ASSERT_FALSE(one.empty()) << label << ": " << file;
    for (const char* threads : Counts) {
      EXPECT_EQ(Comparable(base + threads + "/" + file), one)
          << label << ": " << file << " on " << threads << " threads";
    }
  }
}

const std::vector<std::string> RunFiles = {"out.txt", "r.dat", "rb.dat",
                                           "r.csv", "r.json"};

TEST_F(KelvraThreadsTest, EveryThreadCountWritesTheSameFiles) {
  // Regression on data of a few thousand rows.
  std::string csv = "x1,x2,x3,y\n";
  for (int i = 0; i < 3000; ++i) {
    const double x1 = std::sin(i * 0.37), x2 = std::cos(i * 0.11),
                 x3 = (i % 200) / 100.0 - 1;
    csv += std::to_string(x1) + "," + std::to_string(x2) + "," +
           std::to_string(x3) + "," + std::to_string(x1 * x2 + std::sin(x3)) +
           "\n";
  }
  WriteFile("cases.csv", csv);
  const std::string data = "file=" + dir_ + "/cases.csv";
  const std::string generational = "loop=generational";
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      // The kernel's own loop, with mutation, and the generational loop.
      {"quartic", {"run", "300", "6", "--seed", "11", "--set", "Mutation=7"}},
      {"quartic-gen",
       {"run", "300", "6", "--seed", "11", "--breed", generational}},
      {"koza",
       {"run", "200", "5", "--seed", "4", "--problem", "koza-1", "--breed",
        generational, "--breed", "elitism=2"}},
      // Boolean: the generational loop, and the steady-state loop of
      // another selection.
      {"multiplexer",
       {"run", "200", "4", "--seed", "5", "--problem", "multiplexer-11",
        "--breed", generational}},
      {"parity",
       {"run", "200", "4", "--seed", "5", "--problem", "even-5-parity",
        "--breed", "selection=proportionate"}},
      {"ant",
       {"run", "200", "4", "--seed", "6", "--problem", "santa-fe-ant",
        "--breed", generational}},
      // The generational loop's breeding takes its draws ahead and reads a
      // profile of the members where every choice can (tournaments,
      // crossover of one offspring, reproduction; here with the operator
      // drawn, lengths breaking ties, a length limit and a penalty), and
      // the members themselves otherwise (mutation, two offspring, tries,
      // function points, over-selection, several trees).
      {"quartic-gen-profiled",
       {"run", "300", "6", "--seed", "12", "--breed", generational, "--breed",
        "selection=tournament-lexicographic", "--breed", "crossover=0.8",
        "--breed", "reproduction=0.2", "--breed", "max-length=40", "--breed",
        "parsimony=0.01", "--breed", "elitism=3"}},
      // Full trees of 511 nodes, past the 128 whose kinds the profile
      // holds as bits.
      {"quartic-gen-large",
       {"run", "100", "4", "--seed", "13", "--set", "CreationType=1", "--set",
        "MaxCreation=8", "--breed", generational}},
      // Tournaments of 5,000: a generation takes its draws in several
      // batches.
      {"quartic-gen-batches",
       {"run", "300", "3", "--seed", "14", "--breed", generational, "--breed",
        "tournament=5000"}},
      {"quartic-gen-members",
       {"run", "300", "6", "--seed", "12", "--breed", generational, "--breed",
        "crossover=0.8", "--breed", "mutation=0.2", "--breed", "offspring=2",
        "--breed", "crossover-tries=3", "--breed", "function-points=0.9"}},
      // One try against a tight length limit: most crossovers fail, and
      // each of the two offspring is kept or copied on its own.
      {"quartic-gen-copy-failed",
       {"run", "300", "6", "--seed", "15", "--breed", generational, "--breed",
        "offspring=2", "--breed", "crossover-tries=1", "--breed",
        "copy-on-failure=failed", "--breed", "max-length=25"}},
      // Programs with ADFs: the evaluations' node count is the same on
      // threads, where it is added up before the work, as on one.
      {"koza-gen-overselection-adf",
       {"run", "200", "4", "--seed", "9", "--problem", "koza-1", "--set",
        "ADFs=2", "--set", "MaxCreation=4", "--set", "MaxCrossover=7",
        "--breed", generational, "--breed", "selection=overselection"}},
      {"data",
       {"run", "60", "3", "--seed", "8", "--problem", "data", "--problem-set",
        data}},
      {"data-gen",
       {"run", "60", "3", "--seed", "8", "--problem", "data", "--problem-set",
        data, "--breed", generational}},
      // Constants tuned and written back, and perturbed, on the threads.
      {"data-tuned",
       {"run", "60", "3", "--seed", "8", "--problem", "data", "--problem-set",
        data, "--problem-set", "constants=real", "--problem-set", "tune=3",
        "--breed", generational, "--breed", "crossover=0.8", "--breed",
        "constant-mutation=0.2"}},
      // A share of them, chosen by their hash, tuned on the first rows.
      {"data-tuned-share",
       {"run",
        "60",
        "3",
        "--seed",
        "8",
        "--problem",
        "data",
        "--problem-set",
        data,
        "--problem-set",
        "constants=real",
        "--problem-set",
        "tune=3",
        "--problem-set",
        "tune-share=0.4",
        "--problem-set",
        "tune-rows=6",
        "--breed",
        generational,
        "--breed",
        "crossover=0.8",
        "--breed",
        "constant-mutation=0.2"}},
      // The NSGA-II loop breeds every offspring first and measures them
      // on the threads after; an offspring bred again (reproduction, and
      // crossover's copies) takes its twin's fitness, counted as one
      // evaluation without nodes. Boolean, and data with constants tuned.
      {"multiplexer-nsga2",
       {"run", "200", "4", "--seed", "3", "--problem", "multiplexer-11",
        "--breed", "loop=nsga2"}},
      {"data-nsga2",
       {"run", "100", "4", "--seed", "2", "--problem", "data", "--problem-set",
        data, "--breed", "loop=nsga2", "--breed", "crossover=0.8", "--breed",
        "reproduction=0.1", "--breed", "mutation=0.1"}},
      {"data-nsga2-tuned",
       {"run", "100", "4", "--seed", "2", "--problem", "data", "--problem-set",
        data, "--problem-set", "constants=real", "--problem-set", "tune=3",
        "--breed", "loop=nsga2", "--breed", "crossover=0.8", "--breed",
        "constant-mutation=0.2"}},
  };
  for (const Case& c : cases)
    ExpectTheSameFiles(c.label, c.arguments, RunFiles);
}

TEST_F(KelvraThreadsTest, ResumedOnOtherThreadsEndsAsTheWholeRun) {
  ASSERT_EQ(
      RunKelvra({"run", "--seed", "3", "--problem", "koza-1",
                 "--checkpoint-every", "1", "--threads", "1", "150", "6", "r"})
          .status,
      0);
  const std::string whole = Comparable("r.dat") + Comparable("r.csv") +
                            Comparable("rb.dat") + Comparable("r.json");
  ASSERT_EQ(
      RunKelvra({"run", "--seed", "3", "--problem", "koza-1",
                 "--checkpoint-every", "1", "--threads", "2", "150", "3", "r"})
          .status,
      0);
  const KelvraFinished resumed = RunKelvra(
      {"resume", "--generations", "6", "--threads", "auto", "r.ckpt"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Comparable("r.dat") + Comparable("r.csv") + Comparable("rb.dat") +
                Comparable("r.json"),
            whole);
}

// A batch lends the processors of its finished runs to those still working
// through a pipe named in KELVRA_BATCH_PROCESSORS. A run that borrows them
// writes the files it writes alone and gives every one back; a variable
// that does not name a pipe is left alone.
TEST_F(KelvraThreadsTest, ARunBorrowsABatchsProcessorsAndGivesThemBack) {
  std::string csv = "x1,x2,y\n";
  for (int i = 0; i < 4000; ++i) {
    const double x1 = std::sin(i * 0.21), x2 = std::cos(i * 0.13);
    csv += std::to_string(x1) + "," + std::to_string(x2) + "," +
           std::to_string(x1 * x2 + x1) + "\n";
  }
  WriteFile("cases.csv", csv);
  const std::vector<std::string> words = {"run",
                                          "--seed",
                                          "8",
                                          "--problem",
                                          "data",
                                          "--problem-set",
                                          "file=" + dir_ + "/cases.csv",
                                          "--breed",
                                          "loop=generational",
                                          "80",
                                          "4",
                                          "r"};
  auto runIn = [&](const std::string& folder) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    const KelvraFinished run = RunKelvra(words);
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(run.status, 0) << folder << ": " << run.err;
  };
  runIn("alone");

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ASSERT_EQ(write(fds[1], "+++++", 5), 5);
  const std::string pipe =
      std::to_string(fds[0]) + "," + std::to_string(fds[1]);
  const std::string notPipes = "0,2,6";  // /dev/null and a file
  const struct {
    const char* folder;
    std::string value;
  } cases[] = {{"lent", pipe + ",6"},
               {"not-pipes", notPipes},
               {"short", pipe},
               {"words", "two,three,four"},
               {"too-many", pipe + ",999"}};
  for (const auto& c : cases) {
    ASSERT_EQ(setenv("KELVRA_BATCH_PROCESSORS", c.value.c_str(), 1), 0);
    runIn(c.folder);
    unsetenv("KELVRA_BATCH_PROCESSORS");
    for (const std::string& file : RunFiles) {
      EXPECT_EQ(Comparable(std::string(c.folder) + "/" + file),
                Comparable("alone/" + file))
          << c.folder << ": " << file;
    }
  }
  char tokens[16];
  EXPECT_EQ(read(fds[0], tokens, sizeof tokens), 5);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(KelvraThreadsTest, ValuesOtherThanACountOrAutoAreRefused) {
  for (const char* value : {"0", "257", "-1", "two", "1.5"}) {
    for (const char* command : {"run", "resume"}) {
      const std::vector<std::string> words =
          std::string(command) == "run"
              ? std::vector<std::string>{"run", "--threads", value,
                                         "10",  "1",         "r"}
              : std::vector<std::string>{"resume", "--threads", value,
                                         "missing.ckpt"};
      const KelvraFinished run = RunKelvra(words);
      EXPECT_EQ(run.status, 2) << command << " " << value;
      EXPECT_NE(run.err.find("--threads '" + std::string(value) +
                             "' is neither 'auto' nor a whole number from 1 "
                             "to 256"),
                std::string::npos)
          << run.err;
    }
  }
}

}  // namespace
