// The options that choose a command's problem.

#include "kernel/registry.h"
#include "tools/kelvra/commands.h"

namespace kelvra {

// CLI11 keeps references to the members of `choice` and fills them during the parse, so `choice`
// must outlive it.
void AddProblemOptions(CLI::App* command, ProblemChoice& choice) {
  command
      ->add_option("--problem", choice.Name,
                   "The problem (default: " + DefaultProblemName() +
                       "); 'kelvra problems' lists them")
      ->type_name("NAME");
  AddProblemSetOption(command, choice.Sets,
                      "Set one of the problem's parameters; repeatable");
}

void AddProblemSetOption(CLI::App* command, std::vector<std::string>& sets,
                         const std::string& help) {
  // Each --problem-set takes exactly one value, so it does not swallow the word after it; take_all
  // keeps the repeats.
  command->add_option("--problem-set", sets, help)
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false);
}

}  // namespace kelvra
