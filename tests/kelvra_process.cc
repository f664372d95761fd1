#include "tests/kelvra_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/test_util.h"

extern char** environ;

KelvraFinished RunKelvra(const std::vector<std::string>& arguments,
                         const std::string& output, const std::string& errors) {
  std::vector<std::string> words = {KELVRA_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   output.empty() ? "out.txt" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2,
                                   errors.empty() ? "err.txt" : errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  KelvraFinished finished;
  const int started = posix_spawn(&child, KELVRA_BINARY, &actions, nullptr,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return finished;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return finished;
  if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  if (output.empty()) finished.out = ReadFile("out.txt");
  if (errors.empty()) finished.err = ReadFile("err.txt");
  return finished;
}
