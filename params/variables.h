#ifndef GP_PARAMS_VARIABLES_H_
#define GP_PARAMS_VARIABLES_H_

#include <cstdint>
#include <iosfwd>
#include <string>

// The largest count a run takes: its population, its number of generations
// (gp's command line reads both as 32-bit signed numbers), and the elitism
// and the checkpoint interval that go with them.
constexpr std::int32_t LargestRunCount = 2147483647;

// Trees per individual, ADFs + 1; set when the run parameters are read,
// before any individual exists. 0 at program start.
extern std::uint32_t TreesPerGP;

// The parameters of one run: two from the command line, seven from gp.ini in
// the working directory, one derived.
class GPVariables {
 public:
  // Stores the command-line values bit for bit, then reads gp.ini and derives
  // MaxSumFitness and TreesPerGP. When no gp.ini exists, writes the default
  // file and ends the run through FatalError(" "). A gp.ini that exists but
  // cannot be read, does not hold seven values, or asks for a run this kernel
  // cannot carry out ends the run through FatalError with a message naming
  // gp.ini and what to fix; such a file is never changed.
  GPVariables(std::int32_t populationSize, std::int32_t generations);

  // The command-line values with the gp.ini defaults, derived fields and
  // TreesPerGP set; reads no file.
  static GPVariables WithDefaults(std::int32_t populationSize,
                                  std::int32_t generations);

  // Reads the seven gp.ini values by position: each is the unsigned decimal
  // number that follows the next colon, past blanks and line ends. Ends the
  // run through FatalError("gp.ini: ...") on a missing or malformed value.
  void Read(std::istream& in);

  // Writes the seven key lines of gp.ini (not the comment line).
  void Write(std::ostream& out) const;

  // Sets the seven gp.ini fields to their defaults.
  void SetDefaults();

  // Sets MaxSumFitness = PopulationSize * MaxFitness (wrapping) and
  // TreesPerGP = ADFs + 1.
  void Derive();

  std::uint32_t PopulationSize = 0;
  std::uint32_t Generations = 0;
  std::uint32_t ADFs = 0;
  std::uint32_t CreationType = 0;
  std::uint32_t Evaluations = 0;
  std::uint32_t MaxFitness = 0;
  std::uint32_t MaxCreation = 0;
  std::uint32_t MaxCrossover = 0;
  std::uint32_t Mutation = 0;
  std::uint32_t MaxSumFitness = 0;

 private:
  GPVariables() = default;
};

// Reads and checks the parameter file `path` into `parameters`, whose
// command-line values are kept, and derives MaxSumFitness and TreesPerGP.
// Returns false, changing nothing, when no file of that name exists. Ends the
// run through FatalError, changing no file, when it exists but is not a
// regular file (a directory, a named pipe, a device: refused without being
// read, so that nothing blocks or reads forever), cannot be read, does not
// hold seven values, or asks for a run this kernel cannot carry out.
bool ReadParameterFile(const std::string& path, GPVariables& parameters);

// Writes the default gp.ini, says on the console that gp.ini was missing and
// ends the run through FatalError(" "). When the file cannot be written (a
// folder without write permission, a full disk), it leaves no gp.ini and
// ends through FatalError with a message saying so and why.
[[noreturn]] void WriteDefaultParameterFile();

// The seven gp.ini values in the order of their colons: the key name, the
// key line a written gp.ini gives it, the field, and the default.
struct ParameterField {
  const char* Name;
  const char* Line;
  std::uint32_t GPVariables::*Field;
  std::uint32_t Default;
};
constexpr std::size_t ParameterCount = 7;
extern const ParameterField ParameterFields[ParameterCount];

// The name of the parameter file in the working directory.
extern const char* const ParameterFileName;

// Reads and checks gp.ini as the GPVariables constructor does, ending the
// run through FatalError on the same problems, but changes nothing and does
// nothing when no gp.ini exists. Lets a run refuse a bad gp.ini before it
// touches any other file.
void VerifyParameterFile(std::int32_t populationSize, std::int32_t generations);

// The comment line that opens a default gp.ini.
extern const char* const DefaultIniComment;

// The default gp.ini, byte for byte: the comment line and the seven key
// lines with their defaults, as a run writes it when there is none.
std::string DefaultParameterText();

// Writes the ten-line parameter listing and an empty line.
std::ostream& operator<<(std::ostream& out, const GPVariables& parameters);

// The listing's name of a creation type; "Error..." above 4.
const char* CreationTypeName(std::uint32_t creationType);

// Reads the seven gp.ini values from `in` into `parameters`. Returns an empty
// string on success, else a message naming gp.ini, the value (in colon order)
// and what was found; on failure `parameters` is left as it was.
std::string ParseParameters(std::istream& in, GPVariables& parameters);

// The largest MaxCreation and MaxCrossover accepted. Trees are created,
// copied, compared, evaluated, printed and destroyed by recursion, one or
// two calls per level; at this depth that takes a small part of a thread's
// stack, so no accepted gp.ini can overflow it.
constexpr std::uint32_t MaxTreeDepth = 1000;

// Returns an empty string when the values describe a run this kernel can
// carry out, else a message saying what to change in gp.ini: ADFs above
// `maxADFs` (what the problem in use allows; 0 for one with primitives for
// one tree only), MaxCreation below 2 or above MaxTreeDepth, MaxCrossover
// above MaxTreeDepth or below MaxCreation.
std::string CheckParameters(const GPVariables& parameters,
                            std::uint32_t maxADFs = 0);

#endif  // GP_PARAMS_VARIABLES_H_
