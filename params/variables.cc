#include "params/variables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "kernel/fatal.h"

std::uint32_t TreesPerGP = 0;

const char* const ParameterFileName = "gp.ini";

const ParameterField ParameterFields[ParameterCount] = {
    {"CreationType", "CreationType  : ", &GPVariables::CreationType, 0},
    {"Evaluations", "Evaluations   : ", &GPVariables::Evaluations, 400},
    {"MaxFitness", "MaxFitness    : ", &GPVariables::MaxFitness, 100},
    {"MaxCreation", "MaxCreation   : ", &GPVariables::MaxCreation, 6},
    {"MaxCrossover", "MaxCrossover  : ", &GPVariables::MaxCrossover, 17},
    {"ADFs", "ADFs          : ", &GPVariables::ADFs, 0},
    {"Mutation", "Mutation      : ", &GPVariables::Mutation, 0},
};

const char* const DefaultIniComment = "// default gp.ini for kelvra -- rmq '94";

namespace {

// Skips everything up to and including the next colon. False at end of
// input. The readers below work on the stream's buffer directly: a value
// may be millions of characters long.
bool SkipPastColon(std::streambuf& in) {
  using Traits = std::streambuf::traits_type;
  for (auto c = in.sbumpc(); c != Traits::eof(); c = in.sbumpc()) {
    if (c == ':') return true;
  }
  return false;
}

bool IsDigit(std::streambuf::int_type c) { return c >= '0' && c <= '9'; }

bool IsBlank(std::streambuf::int_type c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// Reads an unsigned 32-bit decimal number after blanks and line ends. On
// failure, `found` describes what stood there instead. However long the
// digits run, only the first few are kept for the message and the rest are
// counted, so a value of any length needs no more memory than a short one.
bool ReadUnsigned(std::streambuf& in, std::uint32_t& value,
                  std::string& found) {
  using Traits = std::streambuf::traits_type;
  constexpr std::size_t Shown = 30;
  while (IsBlank(in.sgetc())) in.sbumpc();
  std::string head;  // the first digits, for the message
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  bool tooLarge = false;
  for (auto c = in.sgetc(); IsDigit(c); c = in.snextc()) {
    const auto digit = static_cast<char>(c);
    if (head.size() < Shown) head.push_back(digit);
    ++count;
    if (!tooLarge) {
      sum = sum * 10 + static_cast<std::uint64_t>(digit - '0');
      tooLarge = sum > 0xFFFFFFFFull;
    }
  }
  if (count == 0) {
    std::string text;
    for (auto c = in.sgetc();
         text.size() < 20 && c != Traits::eof() && c != '\n' && c != '\r';
         c = in.snextc()) {
      text.push_back(Traits::to_char_type(c));
    }
    found = text.empty() ? "nothing" : "'" + Printable(text) + "'";
    return false;
  }
  if (tooLarge) {
    found =
        "'" + head +
        (count > Shown ? "...' (" + std::to_string(count) + " digits)" : "'") +
        ", which is too large";
    return false;
  }
  value = static_cast<std::uint32_t>(sum);
  return true;
}

// Reads a file through its descriptor, which it closes at the end.
class DescriptorReader : public std::streambuf {
 public:
  explicit DescriptorReader(int fd) : fd_(fd) {}
  ~DescriptorReader() override { close(fd_); }
  DescriptorReader(const DescriptorReader&) = delete;
  DescriptorReader& operator=(const DescriptorReader&) = delete;

  // The errno of a failed read, or 0.
  int Error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    while ((n = read(fd_, buffer_, sizeof buffer_)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
      if (n < 0) error_ = errno;
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  int error_ = 0;
  char buffer_[4096];
};

// What a file is when it is not a regular file, for the refusal.
const char* NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

[[noreturn]] void Unreadable(const char* reason) {
  FatalError(std::string("gp.ini exists but cannot be read (") + reason +
             "); fix it, or remove it to have a default one written");
}

}  // namespace

std::string DefaultParameterText() {
  std::ostringstream text;
  text << DefaultIniComment << '\n';
  GPVariables::WithDefaults(0, 0).Write(text);
  return text.str();
}

void WriteDefaultParameterFile() {
  // Written first and announced after, so that the console tells the truth
  // when the folder does not take the file. O_EXCL: a gp.ini that appeared
  // meanwhile is not overwritten.
  const int fd =
      open(ParameterFileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::string bytes = DefaultParameterText();
    std::size_t done = 0;
    while (error == 0 && done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        error = errno;
      }
    }
    if (close(fd) != 0 && error == 0) error = errno;
    // A cut default file would be refused by the next run: leave none.
    if (error != 0) std::remove(ParameterFileName);
  }
  if (error != 0) {
    FatalError(std::string("Cannot find 'gp.ini', and a default version "
                           "could not be written in this folder (") +
               std::strerror(error) + ")");
  }
  std::cout << "Cannot find 'gp.ini'. Creating a default version and exiting"
            << std::endl;
  FatalError(" ");
}

bool ReadParameterFile(const std::string& path, GPVariables& parameters) {
  // Only a regular file is opened: opening a named pipe would block, and a
  // device such as /dev/zero would be read forever. The kind is checked
  // again on the open descriptor, in case the name changed in between.
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    Unreadable(std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) Unreadable(NotRegularReason(status.st_mode));
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Unreadable(std::strerror(errno));
  DescriptorReader reader(fd);
  if (fstat(fd, &status) != 0) Unreadable(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) Unreadable(NotRegularReason(status.st_mode));
  std::istream in(&reader);
  parameters.Read(in);
  if (reader.Error() != 0) Unreadable(std::strerror(reader.Error()));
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
  for (const ParameterField& field : ParameterFields) {
    out << field.Line << this->*field.Field << std::endl;
  }
}

void GPVariables::SetDefaults() {
  for (const ParameterField& field : ParameterFields)
    this->*field.Field = field.Default;
}

void GPVariables::Derive() {
  MaxSumFitness = PopulationSize * MaxFitness;
  TreesPerGP = ADFs + 1;
}

std::string ParseParameters(std::istream& in, GPVariables& parameters) {
  std::uint32_t values[ParameterCount];
  std::size_t i = 0;
  for (const ParameterField& field : ParameterFields) {
    const std::string which =
        "value " + std::to_string(i + 1) + " (" + field.Name + ")";
    if (in.rdbuf() == nullptr || !SkipPastColon(*in.rdbuf())) {
      return "gp.ini: " + which + " is missing: the file holds " +
             std::to_string(i) + " of its 7 'Key : value' lines";
    }
    std::string found;
    if (!ReadUnsigned(*in.rdbuf(), values[i], found)) {
      return "gp.ini: " + which + " must be a whole number from 0 to " +
             "4294967295, found " + found;
    }
    ++i;
  }
  i = 0;
  for (const ParameterField& field : ParameterFields)
    parameters.*field.Field = values[i++];
  return std::string();
}

std::string CheckParameters(const GPVariables& p, std::uint32_t maxADFs) {
  if (p.ADFs > maxADFs && maxADFs > 0) {
    return "gp.ini: ADFs is " + std::to_string(p.ADFs) +
           ", above what the problem allows; set ADFs from 0 to " +
           std::to_string(maxADFs);
  }
  if (p.ADFs > maxADFs) {
    return "gp.ini: ADFs is " + std::to_string(p.ADFs) +
           ", but the built-in problem has primitives for one tree only; "
           "set ADFs to 0";
  }
  if (p.MaxCreation < 2) {
    return "gp.ini: MaxCreation is " + std::to_string(p.MaxCreation) +
           ", but trees are created from depth 2 up; set MaxCreation to 2 "
           "or more";
  }
  if (p.MaxCreation > MaxTreeDepth) {
    return "gp.ini: MaxCreation is " + std::to_string(p.MaxCreation) +
           ", above the largest allowed depth; set MaxCreation to " +
           std::to_string(MaxTreeDepth) + " or less";
  }
  if (p.MaxCrossover > MaxTreeDepth) {
    return "gp.ini: MaxCrossover is " + std::to_string(p.MaxCrossover) +
           ", above the largest allowed depth; set MaxCrossover to " +
           std::to_string(MaxTreeDepth) + " or less";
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
