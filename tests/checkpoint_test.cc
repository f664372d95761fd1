// Checkpoints: the text format and its strict reader, the run's state taken
// and taken up again, and the result files checked and cut back, so that a
// run resumed from any generation ends with the files of an uninterrupted
// run.

#include "app/checkpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/alloc.h"
#include "kernel/version.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

struct RunCase {
  const char* name;
  std::int32_t population;
  std::int32_t generations;
  std::uint32_t seed;
  std::uint32_t creationType;
  std::uint32_t maxCreation;
  std::uint32_t maxCrossover;
  std::uint32_t mutation;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

GPVariables ParametersOf(const RunCase& c, std::int32_t generations) {
  GPVariables p = GPVariables::WithDefaults(c.population, generations);
  p.CreationType = c.creationType;
  p.MaxCreation = c.maxCreation;
  p.MaxCrossover = c.maxCrossover;
  p.Mutation = c.mutation;
  p.Derive();
  return p;
}

// A whole run into strings, with the checkpoint text after every
// generation (the result files recorded as they stood).
struct RecordedRun {
  std::vector<std::string> checkpoints;  // after generation 0, 1, ...
  std::string report;
  std::string bestTrees;
};

ResultFileMark MarkOf(const char* role, const std::string& name,
                      const std::string& bytes) {
  return {role, name, bytes.size(), Crc32c(bytes.data(), bytes.size())};
}

std::string CheckpointText(const Run& run, const std::string& report,
                           const std::string& bestTrees) {
  Checkpoint c;
  c.ProgramVersion = KelvraVersion;
  c.Run = run.Capture();
  c.Settings = {{"checkpoint-every", "1"}, {"note", "two words"}};
  c.Files = {MarkOf(ReportRole, "run.dat", report),
             MarkOf(BestTreesRole, "runb.dat", bestTrees)};
  return EncodeCheckpoint(c);
}

RecordedRun RunWhole(const GPVariables& parameters, std::uint32_t seed) {
  RecordedRun out;
  std::ostringstream console, report, bestTrees;
  Run run(parameters, seed,
          RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
  run.Begin();
  out.checkpoints.push_back(CheckpointText(run, report.str(), bestTrees.str()));
  while (!run.Finished()) {
    run.Breed();
    out.checkpoints.push_back(
        CheckpointText(run, report.str(), bestTrees.str()));
  }
  run.End();
  out.report = report.str();
  out.bestTrees = bestTrees.str();
  return out;
}

Checkpoint Decoded(const std::string& text) {
  Checkpoint c;
  std::string message;
  EXPECT_EQ(DecodeCheckpoint(text, c, message), CheckpointProblem::None)
      << message;
  return c;
}

// Resumes from `text` with the result files cut back to the recorded sizes
// and runs to the end, into `out`; a checkpoint that does not decode fails
// the test here.
void Resume(const std::string& text, const RecordedRun& whole,
            const GPVariables& parameters, RecordedRun& out) {
  Checkpoint c;
  std::string message;
  ASSERT_EQ(DecodeCheckpoint(text, c, message), CheckpointProblem::None)
      << message;
  ASSERT_GE(c.Files.size(), 2u);
  std::ostringstream console, report, bestTrees;
  report << whole.report.substr(0, c.Files[0].Size);
  bestTrees << whole.bestTrees.substr(0, c.Files[1].Size);
  Run run(parameters, 0,
          RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
  ASSERT_EQ(run.Restore(c.Run), "");
  EXPECT_TRUE(run.Capture() == c.Run);  // taken up whole
  while (!run.Finished()) run.Breed();
  run.End();
  out.report = report.str();
  out.bestTrees = bestTrees.str();
}

class ResumeTest : public KernelTest,
                   public ::testing::WithParamInterface<RunCase> {};

// Stopped after every generation in turn and resumed, a run ends with the
// files of the uninterrupted run; every checkpoint reads back to its own
// text.
TEST_P(ResumeTest, FromEveryGenerationGivesTheUninterruptedFiles) {
  const RunCase& c = GetParam();
  const GPVariables parameters = ParametersOf(c, c.generations);
  const RecordedRun whole = RunWhole(parameters, c.seed);
  ASSERT_EQ(whole.checkpoints.size(),
            static_cast<std::size_t>(c.generations) + 1);
  for (std::size_t g = 0; g < whole.checkpoints.size(); ++g) {
    SCOPED_TRACE("resumed after generation " + std::to_string(g));
    const std::string& text = whole.checkpoints[g];
    EXPECT_EQ(EncodeCheckpoint(Decoded(text)), text);
    RecordedRun resumed;
    ASSERT_NO_FATAL_FAILURE(Resume(text, whole, parameters, resumed));
    EXPECT_EQ(resumed.report, whole.report);
    EXPECT_EQ(resumed.bestTrees, whole.bestTrees);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ResumeTest,
    ::testing::Values(RunCase{"variable_pop1", 1, 4, 7, 0, 6, 17, 0},
                      RunCase{"variable_pop1_mut1", 1, 3, 8, 0, 6, 17, 1},
                      RunCase{"grow_pop2_mut1", 2, 5, 11, 1, 4, 10, 1},
                      RunCase{"rhh_pop30_mut3", 30, 8, 1234, 2, 4, 10, 3},
                      RunCase{"rvar_pop60", 60, 6, 99, 3, 5, 12, 0},
                      RunCase{"rgrow_pop100_mut5", 100, 5, 424242, 4, 6, 17, 5},
                      RunCase{"variable_pop500", 500, 4, 1, 0, 6, 17, 0},
                      RunCase{"rhh_pop500_mut2", 500, 3, 259201, 2, 6, 17, 2}),
    [](const ::testing::TestParamInfo<RunCase>& info) {
      return std::string(info.param.name);
    });

TEST(Crc32cTest, MatchesTheCastagnoliCheckValueAndContinues) {
  EXPECT_EQ(Crc32c("123456789", 9), 0xe3069283u);
  EXPECT_EQ(Crc32c("", 0), 0u);
  // Continued in two pieces, the same as in one.
  EXPECT_EQ(Crc32c("6789", 4, Crc32c("12345", 5)), 0xe3069283u);
  // Against the definition bit by bit, for every length up to a few words
  // (whole words of eight and the bytes after them) and from every offset,
  // and split anywhere.
  const auto bitwise = [](const unsigned char* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= bytes[i];
      for (int k = 0; k < 8; ++k) {
        crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
      }
    }
    return ~crc;
  };
  unsigned char bytes[80];
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    bytes[i] = static_cast<unsigned char>(i * 167 + 13);
  }
  for (std::size_t from = 0; from < 8; ++from) {
    for (std::size_t size = 0; from + size <= sizeof bytes; ++size) {
      const unsigned char* start = bytes + from;
      const std::uint32_t expected = bitwise(start, size);
      EXPECT_EQ(Crc32c(start, size), expected) << from << " " << size;
      const std::size_t split = size / 3;
      EXPECT_EQ(Crc32c(start + split, size - split, Crc32c(start, split)),
                expected)
          << from << " " << size;
    }
  }
}

class CheckpointFileTest : public TempDirTest {
 protected:
  // A two-generation run of 3 members, its files written to the folder.
  void SetUp() override {
    TempDirTest::SetUp();
    run_ = RunWhole(ParametersOf(Small, 2), 5);
    text_ = run_.checkpoints[1];
    WriteFile("run.dat", run_.report);
    WriteFile("runb.dat", run_.bestTrees);
    WriteFile("run.ckpt", text_);
  }

  static constexpr RunCase Small{"small", 3, 2, 5, 2, 3, 6, 1};
  RecordedRun run_;
  std::string text_;
};

CheckpointProblem ProblemOf(const std::string& text, std::string* message) {
  Checkpoint c;
  std::string ignored;
  return DecodeCheckpoint(text, c, message ? *message : ignored);
}

// `text` with its closing checksum made right again.
std::string Resealed(std::string text) {
  text.resize(text.rfind("crc32c "));
  return text + "crc32c " + [&] {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", Crc32c(text.data(), text.size()));
    return std::string(hex);
  }() + "\n";
}

TEST_F(CheckpointFileTest, RefusesWhatIsNotAWholeCheckpoint) {
  std::string message;
  EXPECT_EQ(ProblemOf("", &message), CheckpointProblem::NotACheckpoint);
  EXPECT_NE(message.find("not a checkpoint"), std::string::npos);
  EXPECT_EQ(ProblemOf(DefaultIniText, nullptr),
            CheckpointProblem::NotACheckpoint);
  EXPECT_EQ(ProblemOf(run_.report, nullptr), CheckpointProblem::NotACheckpoint);

  // Cut short at every length: never accepted.
  for (std::size_t n = 0; n < text_.size(); ++n) {
    const CheckpointProblem p = ProblemOf(text_.substr(0, n), nullptr);
    ASSERT_NE(p, CheckpointProblem::None) << n;
    if (n > text_.find('\n')) {
      EXPECT_TRUE(p == CheckpointProblem::CutShort ||
                  p == CheckpointProblem::ChecksumMismatch)
          << n;
    }
  }
  EXPECT_EQ(ProblemOf(text_.substr(0, text_.size() - 17), &message),
            CheckpointProblem::CutShort);
  EXPECT_NE(message.find("cut short"), std::string::npos) << message;

  // One flipped bit anywhere: never accepted.
  for (std::size_t i = 0; i < text_.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = text_;
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      ASSERT_NE(ProblemOf(damaged, nullptr), CheckpointProblem::None)
          << "byte " << i << " bit " << bit;
    }
  }
  std::string damaged = text_;
  damaged[text_.size() / 2] ^= 1;
  EXPECT_EQ(ProblemOf(damaged, &message), CheckpointProblem::ChecksumMismatch);
  EXPECT_NE(message.find("checksum does not match"), std::string::npos);
}

TEST_F(CheckpointFileTest, RefusesOtherFormatsAndSealedNonsense) {
  std::string message;
  const std::string body = text_.substr(text_.find('\n'));
  EXPECT_EQ(ProblemOf(Resealed("kelvra-checkpoint 2" + body), &message),
            CheckpointProblem::UnknownFormat);
  EXPECT_NE(message.find("format 2 is newer"), std::string::npos) << message;
  EXPECT_EQ(ProblemOf("kelvra-checkpoint 7\nwhatever a later format holds\n",
                      &message),
            CheckpointProblem::UnknownFormat);
  EXPECT_EQ(ProblemOf(Resealed("kelvra-checkpoint 0" + body), nullptr),
            CheckpointProblem::UnknownFormat);

  // A right checksum over wrong contents names the line.
  struct Edit {
    const char* from;
    const char* to;
    const char* says;
  };
  const Edit edits[] = {
      {"\nmembers 3\n", "\nmembers 2\n", "member count"},
      {"\npopulation 3\n", "\npopulation 03\n", "leading zeros"},
      {"\ngenerator ", "\ngenerator 259200 ", "takes 3 values"},
      {"\nhistory 2\n", "\nhistory 3\n", "one entry per generation"},
      {"\ngeneration 1\n", "\ngeneration 3\n", "beyond the run's"},
      {"\nend\n", "\nend\nend\n", "lines follow 'end'"},
      {" o o o\n", " o o\n", "ends early"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.to);
    std::string edited = text_;
    const std::size_t at = edited.find(e.from);
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, std::strlen(e.from), e.to);
    EXPECT_EQ(ProblemOf(Resealed(edited), &message),
              CheckpointProblem::Malformed);
    EXPECT_NE(message.find(e.says), std::string::npos) << message;
    EXPECT_NE(message.find("line "), std::string::npos) << message;
  }
}

TEST_F(CheckpointFileTest, ChecksTheResultFilesAndChangesNothing) {
  const Checkpoint c = Decoded(text_);
  EXPECT_EQ(CheckResultFiles(c, "run.ckpt"), "");
  // Bytes after the recorded size may be anything.
  WriteFile("runb.dat", run_.bestTrees + "half a line");
  EXPECT_EQ(CheckResultFiles(c, "run.ckpt"), "");

  struct Damage {
    const char* file;
    std::string contents;  // empty: removed
    const char* says;
  };
  const std::size_t size = c.Files[0].Size;
  std::string changed = run_.report;
  changed[size - 3] ^= 0x20;
  const Damage damages[] = {
      {"run.dat", "", "cannot read"},
      {"run.dat", run_.report.substr(0, size - 1), "shorter"},
      {"run.dat", changed, "was changed"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.says);
    if (d.contents.empty()) {
      std::remove(d.file);
    } else {
      WriteFile(d.file, d.contents);
    }
    const std::string refusal = CheckResultFiles(c, "run.ckpt");
    EXPECT_NE(refusal.find(d.says), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("run.dat"), std::string::npos) << refusal;
    if (!d.contents.empty()) {
      EXPECT_EQ(ReadFile(d.file), d.contents);
    }
    WriteFile("run.dat", run_.report);
  }
}

TEST_F(CheckpointFileTest, ResultFilesAreFoundBesideTheCheckpoint) {
  EXPECT_EQ(ResultFilePath("out/run.ckpt", "run.dat"), "out/run.dat");
  EXPECT_EQ(ResultFilePath("/a/b/run.ckpt", "x/run.dat"), "/a/b/run.dat");
  EXPECT_EQ(ResultFilePath("run.ckpt", "out/runb.dat"), "runb.dat");
}

TEST_F(CheckpointFileTest, WritesAtomicallyOverTheOldFile) {
  EXPECT_EQ(WriteFileAtomically("run.ckpt", "new\n"), "");
  EXPECT_EQ(ReadFile("run.ckpt"), "new\n");
  EXPECT_FALSE(FileExists("run.ckpt.tmp"));
  const std::string failure = WriteFileAtomically("no/such/run.ckpt", "x");
  EXPECT_NE(failure.find("cannot create 'no/such/run.ckpt.tmp'"),
            std::string::npos)
      << failure;
}

TEST_F(CheckpointFileTest, ExtendsAMarkByTheBytesAddedSince) {
  ResultFileMark mark = MarkOf(ReportRole, "run.dat", "");
  WriteFile("run.dat", "first line\n");
  ASSERT_EQ(ExtendMark("run.dat", mark), "");
  WriteFile("run.dat", "first line\nsecond\n");
  ASSERT_EQ(ExtendMark("run.dat", mark), "");
  EXPECT_EQ(mark.Size, 18u);
  EXPECT_EQ(mark.PrefixCrc, Crc32c("first line\nsecond\n", 18));
}

// The trees of a restored member take one block each; when one cannot be
// had, the run ends with the step's message. Restore resets the allocation
// count; before the first member's block come the problem's two sets (four
// allocations), the population record, its copies of the members' fitness
// and blocks, its members and the best of run.
TEST_F(CheckpointFileTest, RestoreEndsTheRunWhenATreeBlockCannotBeAllocated) {
  const Checkpoint c = Decoded(text_);
  const auto restore = [&c] {
    std::ostringstream console, report, bestTrees;
    ::Run run(ParametersOf(Small, 2), 0,
              RunOutputs{console, report, bestTrees, "a", "b"});
    FailAllocationAt = 10;
    run.Restore(c.Run);
  };
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        restore();
      },
      testing::ExitedWithCode(1), "^TreeFromImage: out of memory\n");
}

// Restore refuses a state this problem could not have made, and a run of
// other parameters; the run is released, and can be begun afresh.
TEST_F(CheckpointFileTest, RestoreRefusesForeignStates) {
  const Checkpoint good = Decoded(text_);
  struct Change {
    const char* says;
    void (*apply)(RunState&);
  };
  const Change changes[] = {
      {"not one of this problem's primitives",
       [](RunState& s) { s.Members[1].Trees[0][0].Value = 9; }},
      {"fitness is wrong", [](RunState& s) { s.Members[2].Fitness += 1; }},
      {"best of run's fitness is wrong",
       [](RunState& s) { s.BestOfRun.Fitness += 1; }},
      {"deeper than MaxCrossover",
       [](RunState& s) {
         // (+ (+ ... (+ X X) ... X) X) of depth 7, one more than allowed.
         TreeImage deep{{2, true, false}};
         for (int i = 0; i < 6; ++i) deep.push_back({2, true, true});
         deep.push_back({5, false, true});
         for (int i = 0; i < 7; ++i) deep.push_back({5, false, false});
         ASSERT_TRUE(ShapeOfImage(deep).WellFormed);
         ASSERT_EQ(ShapeOfImage(deep).Depth, 7u);
         s.Members[1].Trees[0] = deep;
       }},
      {"parameters are not those",
       [](RunState& s) { s.Parameters.Mutation++; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.says);
    RunState state = good.Run;
    change.apply(state);
    std::ostringstream console, report, bestTrees;
    ::Run run(ParametersOf(Small, 2), 0,
              RunOutputs{console, report, bestTrees, "a", "b"});
    const std::string refusal = run.Restore(state);
    EXPECT_NE(refusal.find(change.says), std::string::npos) << refusal;
    EXPECT_EQ(report.str(), "");
  }
}

}  // namespace

namespace {

// A run written to NAME.dat and NAMEb.dat; returns the checkpoint text taken
// after generation `at`. A run stopped early breeds one generation more
// before it is abandoned, as a run killed between two checkpoints leaves
// its files; a finished one is ended after the checkpoint.
std::string RunToFiles(const GPVariables& parameters, std::uint32_t seed,
                       std::int64_t at, const std::string& name) {
  std::ofstream report(name + ".dat");
  std::ofstream bestTrees(name + "b.dat");
  std::ostringstream console;
  Run run(
      parameters, seed,
      RunOutputs{console, report, bestTrees, name + ".dat", name + "b.dat"});
  run.Begin();
  std::string text;
  for (;;) {
    if (run.Generation() == at) {
      Checkpoint c;
      c.ProgramVersion = KelvraVersion;
      c.Run = run.Capture();
      c.Files = {{ReportRole, name + ".dat", 0, 0},
                 {BestTreesRole, name + "b.dat", 0, 0}};
      for (ResultFileMark& mark : c.Files) {
        EXPECT_EQ(ExtendMark(mark.Name, mark), "");
      }
      text = EncodeCheckpoint(c);
      if (!run.Finished()) {
        run.Breed();
        run.Abandon();
        return text;
      }
    }
    if (run.Finished()) break;
    run.Breed();
  }
  run.End();
  return text;
}

// Resumes from the checkpoint text `text` of files NAME.*, to `generations`.
void ResumeFiles(const std::string& text, std::uint32_t generations,
                 const std::string& name) {
  Checkpoint c = Decoded(text);
  ASSERT_EQ(CheckResultFiles(c, name + ".ckpt"), "");
  GPVariables parameters = c.Run.Parameters;
  parameters.Generations = generations;
  std::ostringstream console;
  std::ofstream report;
  std::ofstream bestTrees;
  Run run(
      parameters, 0,
      RunOutputs{console, report, bestTrees, name + ".dat", name + "b.dat"});
  ASSERT_EQ(run.Restore(c.Run), "");
  ASSERT_EQ(PrepareResultFiles(c, name + ".ckpt", generations), "");
  EXPECT_EQ(c.Run.Parameters.Generations, generations);
  EXPECT_EQ(CheckResultFiles(c, name + ".ckpt"), "");
  report.open(name + ".dat", std::ios::app);
  bestTrees.open(name + "b.dat", std::ios::app);
  while (!run.Finished()) run.Breed();
  run.End();
}

class ContinueTest : public TempDirTest {};

// Continued to another number of generations, a run stopped or finished
// ends with the files of an uninterrupted run of that many, the listing's
// generations line included (also when its number gains or loses a digit).
TEST_F(ContinueTest, ToMoreOrFewerGenerationsEqualsARunOfThatMany) {
  struct Case {
    std::int32_t generations;  // of the first run
    std::int64_t at;           // checkpoint taken after this generation
    std::uint32_t to;          // resumed to
  };
  const Case cases[] = {
      {20, 20, 40},  // finished, continued
      {9, 9, 10},    // the listing's line grows by one digit
      {10, 4, 6},    // stopped, and cut to fewer generations
      {10, 10, 10},  // finished, resumed as it was: closing lines again
      {12, 0, 12},   // from the initial population
  };
  const RunCase shape{"continue", 40, 0, 77, 2, 4, 10, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.generations) + " at " + std::to_string(c.at) +
                 " to " + std::to_string(c.to));
    RunToFiles(ParametersOf(shape, static_cast<std::int32_t>(c.to)), shape.seed,
               -1, "whole");
    const std::string text =
        RunToFiles(ParametersOf(shape, c.generations), shape.seed, c.at, "run");
    ResumeFiles(text, c.to, "run");
    EXPECT_EQ(ReadFile("run.dat"), ReadFile("whole.dat"));
    EXPECT_EQ(ReadFile("runb.dat"), ReadFile("wholeb.dat"));
  }
}

// A continuation cut off after it rewrote the listing but before its next
// checkpoint resumes from the checkpoint still on disk.
TEST_F(ContinueTest, ResumesAfterTheListingWasRewrittenAlone) {
  const RunCase shape{"continue", 20, 0, 5, 1, 4, 8, 0};
  RunToFiles(ParametersOf(shape, 12), shape.seed, -1, "whole");
  const std::string text =
      RunToFiles(ParametersOf(shape, 9), shape.seed, 9, "run");
  Checkpoint c = Decoded(text);
  ASSERT_EQ(PrepareResultFiles(c, "run.ckpt", 12), "");
  EXPECT_NE(ReadFile("run.dat").find("Number Of Generations     : 12\n"),
            std::string::npos);
  ResumeFiles(text, 12, "run");
  EXPECT_EQ(ReadFile("run.dat"), ReadFile("whole.dat"));
  EXPECT_EQ(ReadFile("runb.dat"), ReadFile("wholeb.dat"));
}

}  // namespace
