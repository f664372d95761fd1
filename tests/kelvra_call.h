#ifndef GP_TESTS_KELVRA_CALL_H_
#define GP_TESTS_KELVRA_CALL_H_

#include <string>
#include <vector>

// What one kelvra command line gave: its exit status and what it wrote on
// standard output and standard error.
struct KelvraOutcome {
  int status;
  std::string out;
  std::string err;
};

// Runs `kelvra ARGUMENTS...` in this process through KelvraMain, with
// std::cout and std::cerr captured, set up as the kelvra program is (the
// problems of problems/builtin.h registered).
KelvraOutcome CallKelvra(const std::vector<std::string>& arguments);

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string previous_;
};

#endif  // GP_TESTS_KELVRA_CALL_H_
