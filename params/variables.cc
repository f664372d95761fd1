#include "params/variables.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>

#include "kernel/fatal.h"

std::uint32_t TreesPerGP = 0;

const char* const ParameterFileName = "gp.ini";

const char* const DefaultIniComment = "// default gp.ini for kelvra -- rmq '94";

namespace {

// The gp.ini values in the order of their colons, with their key lines.
struct IniField {
  const char* Name;
  const char* Key;
  std::uint32_t GPVariables::*Field;
  std::uint32_t Default;
};

const IniField IniFields[] = {
    {"CreationType", "CreationType  : ", &GPVariables::CreationType, 0},
    {"Evaluations", "Evaluations   : ", &GPVariables::Evaluations, 400},
    {"MaxFitness", "MaxFitness    : ", &GPVariables::MaxFitness, 100},
    {"MaxCreation", "MaxCreation   : ", &GPVariables::MaxCreation, 6},
    {"MaxCrossover", "MaxCrossover  : ", &GPVariables::MaxCrossover, 17},
    {"ADFs", "ADFs          : ", &GPVariables::ADFs, 0},
    {"Mutation", "Mutation      : ", &GPVariables::Mutation, 0},
};

// Skips everything up to and including the next colon. False at end of
// input.
bool SkipPastColon(std::istream& in) {
  std::istream::int_type c;
  while ((c = in.get()) != std::istream::traits_type::eof()) {
    if (c == ':') return true;
  }
  return false;
}

// Reads an unsigned 32-bit decimal number after blanks and line ends. On
// failure, `found` describes what stood there instead.
bool ReadUnsigned(std::istream& in, std::uint32_t& value, std::string& found) {
  using Traits = std::istream::traits_type;
  while (in.peek() != Traits::eof() && std::isspace(in.peek())) in.get();
  std::string digits;
  while (in.peek() != Traits::eof() && std::isdigit(in.peek())) {
    digits.push_back(static_cast<char>(in.get()));
  }
  if (digits.empty()) {
    std::string text;
    while (text.size() < 20 && in.peek() != Traits::eof() &&
           in.peek() != '\n' && in.peek() != '\r') {
      text.push_back(static_cast<char>(in.get()));
    }
    found = text.empty() ? "nothing" : "'" + text + "'";
    return false;
  }
  std::uint64_t sum = 0;
  for (char digit : digits) {
    sum = sum * 10 + static_cast<std::uint64_t>(digit - '0');
    if (sum > 0xFFFFFFFFull) {
      found = "'" + digits.substr(0, 30) + "', which is too large";
      return false;
    }
  }
  value = static_cast<std::uint32_t>(sum);
  return true;
}

[[noreturn]] void Unreadable(const char* reason) {
  FatalError(std::string("gp.ini exists but cannot be read (") + reason +
             "); fix it, or remove it to have a default one written");
}

}  // namespace

void WriteDefaultParameterFile() {
  std::cout << "Cannot find 'gp.ini'. Creating a default version and exiting"
            << std::endl;
  GPVariables parameters = GPVariables::WithDefaults(0, 0);
  std::ofstream out(ParameterFileName);
  out << DefaultIniComment << std::endl;
  parameters.Write(out);
  out.close();
  FatalError(" ");
}

bool ReadParameterFile(const std::string& path, GPVariables& parameters) {
  struct stat status;
  const bool found = stat(path.c_str(), &status) == 0;
  if (!found && errno == ENOENT) return false;
  if (found && S_ISDIR(status.st_mode)) Unreadable("it is a directory");
  std::ifstream in(path);
  if (!in.is_open()) Unreadable(std::strerror(errno));
  parameters.Read(in);
  if (in.bad()) Unreadable(std::strerror(errno));
  parameters.Derive();
  const std::string problem = CheckParameters(parameters);
  if (!problem.empty()) FatalError(problem);
  return true;
}

GPVariables::GPVariables(std::int32_t populationSize, std::int32_t generations)
    : PopulationSize(static_cast<std::uint32_t>(populationSize)),
      Generations(static_cast<std::uint32_t>(generations)) {
  if (!ReadParameterFile(ParameterFileName, *this)) {
    WriteDefaultParameterFile();
  }
}

void VerifyParameterFile(std::int32_t populationSize,
                         std::int32_t generations) {
  GPVariables scratch = GPVariables::WithDefaults(populationSize, generations);
  ReadParameterFile(ParameterFileName, scratch);
}

GPVariables GPVariables::WithDefaults(std::int32_t populationSize,
                                      std::int32_t generations) {
  GPVariables parameters;
  parameters.PopulationSize = static_cast<std::uint32_t>(populationSize);
  parameters.Generations = static_cast<std::uint32_t>(generations);
  parameters.SetDefaults();
  parameters.Derive();
  return parameters;
}

void GPVariables::Read(std::istream& in) {
  const std::string problem = ParseParameters(in, *this);
  if (!problem.empty()) FatalError(problem);
}

void GPVariables::Write(std::ostream& out) const {
  for (const IniField& field : IniFields) {
    out << field.Key << this->*field.Field << std::endl;
  }
}

void GPVariables::SetDefaults() {
  for (const IniField& field : IniFields) this->*field.Field = field.Default;
}

void GPVariables::Derive() {
  MaxSumFitness = PopulationSize * MaxFitness;
  TreesPerGP = ADFs + 1;
}

std::string ParseParameters(std::istream& in, GPVariables& parameters) {
  std::uint32_t values[sizeof IniFields / sizeof IniFields[0]];
  std::size_t i = 0;
  for (const IniField& field : IniFields) {
    const std::string which =
        "value " + std::to_string(i + 1) + " (" + field.Name + ")";
    if (!SkipPastColon(in)) {
      return "gp.ini: " + which + " is missing: the file holds " +
             std::to_string(i) + " of its 7 'Key : value' lines";
    }
    std::string found;
    if (!ReadUnsigned(in, values[i], found)) {
      return "gp.ini: " + which + " must be a whole number from 0 to " +
             "4294967295, found " + found;
    }
    ++i;
  }
  i = 0;
  for (const IniField& field : IniFields) parameters.*field.Field = values[i++];
  return std::string();
}

std::string CheckParameters(const GPVariables& p) {
  if (p.ADFs != 0) {
    return "gp.ini: ADFs is " + std::to_string(p.ADFs) +
           ", but the built-in problem has primitives for one tree only; "
           "set ADFs to 0";
  }
  if (p.MaxCreation < 2) {
    return "gp.ini: MaxCreation is " + std::to_string(p.MaxCreation) +
           ", but trees are created from depth 2 up; set MaxCreation to 2 "
           "or more";
  }
  if (p.MaxCrossover < p.MaxCreation) {
    return "gp.ini: MaxCrossover (" + std::to_string(p.MaxCrossover) +
           ") is below MaxCreation (" + std::to_string(p.MaxCreation) +
           "), so crossover could not place created trees; set MaxCrossover "
           "to at least MaxCreation";
  }
  return std::string();
}

const char* CreationTypeName(std::uint32_t creationType) {
  static const char* const Names[] = {"Variable", "Grow",
                                      "Ramped Half and Half", "Ramped Variable",
                                      "Ramped Grow"};
  return creationType < 5 ? Names[creationType] : "Error...";
}

std::ostream& operator<<(std::ostream& out, const GPVariables& p) {
  out << "Population Size           : " << p.PopulationSize << std::endl;
  out << "Number Of Generations     : " << p.Generations << std::endl;
  out << "Number Of ADFs            : " << p.ADFs << std::endl;
  out << "Creation Type             : " << CreationTypeName(p.CreationType)
      << std::endl;
  out << "Number Of Evaluations     : " << p.Evaluations << std::endl;
  out << "Maximum Depth at creation : " << p.MaxCreation << std::endl;
  out << "Maximum Depth at Crossover: " << p.MaxCrossover << std::endl;
  out << "Maximum Fitness           : " << p.MaxFitness << std::endl;
  out << "Maximum Sum Fitness       : " << p.MaxSumFitness << std::endl;
  out << "Number To Mutate          : " << p.Mutation << std::endl;
  return out << std::endl;
}
