// The options that choose a command's problem.

#include "kernel/fatal.h"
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
  // KEY= with nothing after it is refused as an empty option is: target=
  // or trail= with an unset variable must not fall back to the default
  // unsaid.
  const CLI::Validator valueGiven(
      [](std::string& setting) {
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos || equals + 1 < setting.size())
          return std::string();
        return "'" + Printable(setting) +
               "': an empty value is not allowed; leave the setting out for "
               "the parameter's default";
      },
      "");
  command->add_option("--problem-set", sets, help)
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all()
      ->allow_extra_args(false)
      ->check(valueGiven);
}

}  // namespace kelvra
