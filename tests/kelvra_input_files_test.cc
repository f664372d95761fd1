// Every file a run reads against every file it writes: for each file-valued
// input (the parameter file, the data problem's file= and test=, the ant's
// trail=, an own problem's cases=) and each output of kelvra run, resume
// and batch, under the same name, through a hard link and through a
// symbolic link, the command ends with exit status 1 and not one byte of
// any file changes. Where the check of outputs against inputs is what
// refuses, the message names both files and the input's role.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/test_util.h"

#ifndef KELVRA_BINARY
#error "KELVRA_BINARY must name the kelvra program under test"
#endif
#ifndef GP_TRAIL_FILE
#error "GP_TRAIL_FILE must name the Santa Fe trail file"
#endif

namespace {

namespace fs = std::filesystem;

struct Finished {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string err;
};

// `program ARGS...` in the folder `dir`, standard input /dev/null, standard
// output and error into files of `logs` (not in `dir`, whose files the
// tests compare).
Finished RunIn(const std::string& program, const std::string& dir,
               const std::vector<std::string>& args, const std::string& logs) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out = logs + "/out.txt";
  const std::string err = logs + "/err.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 ||
        dup2(e, 2) < 0 || chdir(dir.c_str()) != 0)
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Finished finished;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return finished;
  if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  finished.err = ReadFile(err);
  return finished;
}

enum class Input { ParameterFile, File, Test, Trail, Cases };
enum class Link { SameName, HardLink, SymbolicLink };
enum class Command { Run, Resume, Batch };

const char* const InputNames[] = {"ParameterFile", "File", "Test", "Trail",
                                  "Cases"};
const char* const LinkNames[] = {"SameName", "HardLink", "SymbolicLink"};
const char* const CommandNames[] = {"Run", "Resume", "Batch"};

const char* const DataText = "x,y\n1,3\n2,5\n3,7\n4,9\n5,11\n";

// The program that knows the problem of `input`: the own problem "csv"
// comes with the example's kelvra.
std::string ProgramOf(Input input) {
#ifdef GP_CSVKELVRA_BINARY
  if (input == Input::Cases) return GP_CSVKELVRA_BINARY;
#endif
  return KELVRA_BINARY;
}

// What the input holds, and its name where it is not an output.
std::string ContentOf(Input input) {
  switch (input) {
    case Input::ParameterFile:
      return DefaultIniText;
    case Input::Trail:
      return ReadFile(GP_TRAIL_FILE);
    default:
      return DataText;
  }
}

// The options that read the input from `path`; d.csv holds the training
// cases of the test= rows.
std::vector<std::string> OptionsOf(Input input, const std::string& path) {
  switch (input) {
    case Input::ParameterFile:
      return {"--ini", path};
    case Input::File:
      return {"--problem", "data", "--problem-set", "file=" + path};
    case Input::Test:
      return {"--problem",  "data",          "--problem-set",
              "file=d.csv", "--problem-set", "test=" + path};
    case Input::Trail:
      return {"--problem", "santa-fe-ant", "--problem-set", "trail=" + path};
    case Input::Cases:
      return {"--problem", "csv", "--problem-set", "cases=" + path};
  }
  return {};
}

std::string RoleOf(Input input) {
  switch (input) {
    case Input::ParameterFile:
      return "given as --ini";
    case Input::File:
      return "given as file=";
    case Input::Test:
      return "given as test=";
    case Input::Trail:
      return "given as trail=";
    case Input::Cases:
      return "given as cases=";
  }
  return "";
}

struct InputCase {
  Command command;
  Input input;
  std::string output;  // the file's name within the run's folder
  Link link;
  // The check of outputs against inputs refuses; otherwise an earlier one
  // does (resume's own check of the files it recorded, say).
  bool named;
};

std::string CaseName(const InputCase& c) {
  std::string output;
  for (const char ch : c.output) {
    if (std::isalnum(static_cast<unsigned char>(ch))) output += ch;
  }
  return std::string(CommandNames[static_cast<int>(c.command)]) +
         InputNames[static_cast<int>(c.input)] + "_" + output + "_" +
         LinkNames[static_cast<int>(c.link)];
}

void PrintTo(const InputCase& c, std::ostream* out) { *out << CaseName(c); }

std::vector<InputCase> Cases() {
  // A checkpoint and a manifest are written under a temporary name first.
  const std::vector<std::string> runOutputs = {
      "r.dat", "rb.dat", "r.csv", "r.json", "r.ckpt", "r.ckpt.tmp"};
  const std::vector<std::string> batchOutputs = {
      "run-5/run.dat",  "run-5/runb.dat", "run-5/run.csv",
      "run-5/run.json", "run-5/run.ckpt", "run-5/run.ckpt.tmp",
      "logs/run-5.log", "batch.json.tmp"};
  std::vector<InputCase> cases;
  for (const Input input : {Input::ParameterFile, Input::File, Input::Test,
                            Input::Trail, Input::Cases}) {
#ifndef GP_CSVKELVRA_BINARY
    if (input == Input::Cases) continue;
#endif
    for (const Link link :
         {Link::SameName, Link::HardLink, Link::SymbolicLink}) {
      for (const std::string& output : runOutputs) {
        cases.push_back({Command::Run, input, output, link, true});
        // kelvra resume reads no parameter file; of its outputs, the record
        // and the checkpoint's temporary are not among the files its
        // checkpoint vouches for.
        if (input != Input::ParameterFile) {
          cases.push_back({Command::Resume, input, output, link,
                           output == "r.json" || output == "r.ckpt.tmp"});
        }
      }
      // A batch hands its runs the files it was given, as its manifest
      // names them: only the parameter file, which it reads itself, can
      // bear the name of one of its outputs.
      if (link == Link::SameName && input != Input::ParameterFile) continue;
      for (const std::string& output : batchOutputs) {
        cases.push_back({Command::Batch, input, output, link, true});
      }
    }
  }
  return cases;
}

class InputFileTest : public TempDirTest,
                      public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputFileTest, IsRefusedAndNoFileChanges) {
  const InputCase& c = GetParam();
  const std::string work = dir_ + "/work";
  fs::create_directory(work);
  const std::string program = ProgramOf(c.input);
  const std::string content = ContentOf(c.input);
  WriteFile(work + "/d.csv", DataText);
  WriteFile(work + "/in.txt", content);
  const std::string folder = c.command == Command::Batch ? "B/" : "";
  const std::string output = folder + c.output;
  std::vector<std::string> earlier;
  if (c.command == Command::Resume) {
    earlier = {"run", "-q", "--seed", "1", "--checkpoint-every", "1"};
  } else if (c.command == Command::Batch) {
    earlier = {"batch", "-q", "--runs", "1", "--first-seed", "5"};
  }
  if (!earlier.empty()) {
    for (const std::string& option : OptionsOf(c.input, "in.txt"))
      earlier.push_back(option);
    for (const char* word : {"10", "2"}) earlier.push_back(word);
    earlier.push_back(c.command == Command::Batch ? "B" : "r");
    const Finished made = RunIn(program, work, earlier, dir_);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // The input under the output's name, or the output a link to the input.
  std::string path = "in.txt";
  const std::string at = work + "/" + output;
  if (c.link == Link::SameName) {
    WriteFile(at, content);
    path = output;
  } else {
    fs::remove(at);
    if (c.link == Link::HardLink)
      fs::create_hard_link(work + "/in.txt", at);
    else
      fs::create_symlink(work + "/in.txt", at);
  }

  std::vector<std::string> args;
  if (c.command == Command::Run) {
    args = {"run", "-q", "--seed", "1", "--checkpoint-every", "1"};
  } else if (c.command == Command::Resume) {
    args = {"resume", "-q", "--generations", "3"};
  } else {
    args = {"batch", "-q", "--runs", "1", "--first-seed", "5"};
  }
  // A resumed run reads the files its checkpoint names unless told others.
  if (c.command != Command::Resume || c.link == Link::SameName) {
    for (const std::string& option : OptionsOf(c.input, path))
      args.push_back(option);
  }
  if (c.command == Command::Resume) {
    args.push_back("r.ckpt");
  } else {
    for (const char* word : {"10", "2"}) args.push_back(word);
    args.push_back(c.command == Command::Batch ? "B" : "r");
  }

  const auto before = FolderState(work);
  const Finished refused = RunIn(program, work, args, dir_);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_TRUE(FolderState(work) == before) << "a file changed";
  if (c.named) {
    const std::string says = "' is the input '" + path + "' " + RoleOf(c.input);
    EXPECT_NE(refused.err.find(says), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.output + "' is the input"), std::string::npos)
        << refused.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, InputFileTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           return CaseName(info.param);
                         });

}  // namespace
