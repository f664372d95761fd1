#ifndef GP_TOOLS_KELVRA_ERRORS_H_
#define GP_TOOLS_KELVRA_ERRORS_H_

#include <stdexcept>
#include <string>

namespace kelvra {

// The name every message of the program begins with, "kelvra: ...": kelvra,
// or the name of a program of one's own built on kelvra's commands.
inline std::string& ProgramName() {
  static std::string name = "kelvra";
  return name;
}

// A failure of a command: its message goes to standard error after
// "kelvra: " (ProgramName()), and the process ends with `status`.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A command line that cannot be carried out as written: exit status 2, with a
// hint to --help.
class UsageError : public CommandError {
 public:
  explicit UsageError(const std::string& message) : CommandError(message, 2) {}
};

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_ERRORS_H_
