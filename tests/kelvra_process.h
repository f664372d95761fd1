#ifndef GP_TESTS_KELVRA_PROCESS_H_
#define GP_TESTS_KELVRA_PROCESS_H_

// The built kelvra program run as a separate process.

#include <string>
#include <vector>

#ifndef KELVRA_BINARY
#error "KELVRA_BINARY must name the kelvra program under test"
#endif

// How one run of the program ended.
struct KelvraFinished {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string out, err;
};

// Runs `kelvra ARGUMENTS...` in the current folder with standard input
// /dev/null; standard output and error pass through the files out.txt and
// err.txt of the folder, which are left there. Standard output goes to
// `output` instead when given (such as /dev/full), and standard error to
// `errors`; either is then not read back.
KelvraFinished RunKelvra(const std::vector<std::string>& arguments,
                         const std::string& output = "",
                         const std::string& errors = "");

#endif  // GP_TESTS_KELVRA_PROCESS_H_
