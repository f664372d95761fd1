#include "app/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/files.h"
#include "app/run.h"
#include "kernel/constants.h"
#include "kernel/fitness.h"
#include "kernel/version.h"

const char* const CheckpointTag = "kelvra-checkpoint";
const char* const ReportRole = "report";
const char* const BestTreesRole = "best-trees";

namespace {

// The generator's moduli (kernel/gplrand.cc): a state word at or above its
// modulus is one no run reaches, and the draw would misbehave on it.
constexpr std::uint32_t Modulus1 = 259200;
constexpr std::uint32_t Modulus2 = 134456;
constexpr std::uint32_t Modulus3 = 243000;
constexpr std::size_t TableSlots = 97;
constexpr std::int64_t MaxGeneration = LargestRunCount;

std::string Hex(std::uint64_t value, int digits) {
  static const char Digits[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = Digits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::uint64_t DoubleBits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool IsWord(const std::string& text) {
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

// One line of free text: anything but a line end or a NUL.
bool IsLineText(const std::string& text) {
  return text.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

// ---- Writing ----

void WriteTree(std::string& out, const TreeImage& tree) {
  out += "tree";
  // The tokens of Gene::Save: the value, then "c" or "o" for the child;
  // the sibling's "n" or "o" follows the child's whole subtree.
  std::vector<bool> pendingNext;
  for (const NodeImage& node : tree) {
    out += ' ';
    // A pooled constant as its value: a label means nothing elsewhere.
    out += IsPooled(node.Value) ? "=" + NumberText(PooledValue(node.Value))
                                : std::to_string(node.Value);
    out += node.HasChild ? " c" : " o";
    pendingNext.push_back(node.HasNext);
    if (node.HasChild) continue;
    while (!pendingNext.empty()) {
      const bool next = pendingNext.back();
      pendingNext.pop_back();
      out += next ? " n" : " o";
      if (next) break;
    }
  }
  out += '\n';
}

void WriteIndividual(std::string& out, const IndividualImage& individual) {
  out += "individual " + NumberText(individual.Fitness) + " " +
         std::to_string(individual.Length) + " " +
         std::to_string(individual.Trees.size()) + "\n";
  for (const TreeImage& tree : individual.Trees) WriteTree(out, tree);
}

// ---- Reading ----

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return position_ == text_.size(); }
  std::size_t LineNumber() const { return line_; }

  // The next line without its line end, split at single blanks. False at
  // the end of the text.
  bool Next(std::vector<std::string_view>& words, std::string_view& whole) {
    if (AtEnd()) return false;
    const std::size_t end = text_.find('\n', position_);
    whole = text_.substr(position_, end - position_);
    position_ = end + 1;
    ++line_;
    words.clear();
    std::size_t start = 0;
    for (;;) {
      const std::size_t blank = whole.find(' ', start);
      words.push_back(whole.substr(start, blank - start));
      if (blank == std::string_view::npos) break;
      start = blank + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_ = 0;
};

// A failure to read, carrying the message.
struct Refusal {
  std::string Message;
};

bool ParseUnsigned(std::string_view word, std::uint64_t limit,
                   std::uint64_t& value) {
  if (word.empty() || word.size() > 20) return false;
  if (word.size() > 1 && word[0] == '0') return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseHex(std::string_view word, std::size_t digits, std::uint64_t& value) {
  if (word.size() != digits) return false;
  value = 0;
  for (char c : word) {
    std::uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  return true;
}

// Reads the lines of a checkpoint body, refusing with the line number.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : reader_(body) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw Refusal{"line " + std::to_string(reader_.LineNumber()) + ": " + what};
  }

  // Reads the next line, which must begin with `key` and hold `count`
  // further words (any number when count is -1).
  void Line(const char* key, int count = -1) {
    if (!reader_.Next(words_, whole_)) {
      throw Refusal{"line " + std::to_string(reader_.LineNumber() + 1) +
                    ": expected '" + key + "', found the end"};
    }
    if (words_[0] != key) {
      Fail("expected '" + std::string(key) + "', found '" +
           std::string(words_[0].substr(0, 40)) + "'");
    }
    if (count >= 0 && words_.size() != static_cast<std::size_t>(count) + 1) {
      Fail("'" + std::string(key) + "' takes " + std::to_string(count) +
           " value" + (count == 1 ? "" : "s"));
    }
  }

  // The next line's key, without consuming the line.
  std::string_view PeekKey() const {
    Reader copy = reader_;
    std::vector<std::string_view> words;
    std::string_view whole;
    if (!copy.Next(words, whole)) return {};
    return words[0];
  }

  std::size_t Count() const { return words_.size() - 1; }
  std::string_view Word(std::size_t i) const { return words_[i]; }

  // The text of the line after its key and one blank.
  std::string Rest(std::size_t words) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i < words; ++i) start += words_[i].size() + 1;
    if (start > whole_.size()) Fail("a value is missing");
    return std::string(whole_.substr(start));
  }

  std::uint64_t Number(std::size_t i, std::uint64_t limit, const char* what) {
    std::uint64_t value;
    if (!ParseUnsigned(words_[i], limit, value)) {
      Fail(std::string(what) + " must be a whole number from 0 to " +
           std::to_string(limit) + " without leading zeros, found '" +
           std::string(words_[i].substr(0, 40)) + "'");
    }
    return value;
  }
  // A fitness as NumberText writes it, and only so.
  double Fitness(std::size_t i, const char* what) {
    double value = 0;
    if (!ParseNumber(words_[i], value) || NumberText(value) != words_[i]) {
      Fail(std::string(what) +
           " must be a number as the run writes it, found '" +
           std::string(words_[i].substr(0, 40)) + "'");
    }
    return value;
  }
  // A constant that holds its value: '=' and a finite number as the run
  // writes it; its pooled label (kernel/constants.h).
  std::uint32_t Constant(std::size_t i, const char* what) {
    double value = 0;
    const std::string_view text = words_[i].substr(1);
    if (!ParseNumber(text, value) || !std::isfinite(value) ||
        NumberText(value) != text) {
      Fail(std::string(what) +
           " must be '=' and a finite number as the run writes it, found '" +
           std::string(words_[i].substr(0, 40)) + "'");
    }
    return PooledLabel(value);
  }
  std::uint32_t Number32(std::size_t i, const char* what) {
    return static_cast<std::uint32_t>(Number(i, 0xFFFFFFFFu, what));
  }
  std::uint64_t HexNumber(std::size_t i, std::size_t digits, const char* what) {
    std::uint64_t value;
    if (!ParseHex(words_[i], digits, value)) {
      Fail(std::string(what) + " must be " + std::to_string(digits) +
           " lowercase hexadecimal digits, found '" +
           std::string(words_[i].substr(0, 40)) + "'");
    }
    return value;
  }

  bool AtEnd() const { return reader_.AtEnd(); }

 private:
  Reader reader_;
  std::vector<std::string_view> words_;
  std::string_view whole_;
};

TreeImage ReadTree(BodyReader& in) {
  in.Line("tree");
  TreeImage tree;
  std::vector<std::size_t> awaitingNext;
  std::size_t word = 1;
  const auto token = [&]() -> std::string_view {
    if (word > in.Count()) in.Fail("the tree ends early");
    return in.Word(word++);
  };
  bool wantNode = true;
  for (;;) {
    if (wantNode) {
      if (word > in.Count()) in.Fail("the tree ends early");
      NodeImage node;
      node.Value = in.Word(word).substr(0, 1) == "="
                       ? in.Constant(word, "a constant")
                       : in.Number32(word, "a node value");
      ++word;
      const std::string_view child = token();
      if (child != "c" && child != "o") {
        in.Fail("expected 'c' or 'o' after a node value, found '" +
                std::string(child.substr(0, 40)) + "'");
      }
      node.HasChild = child == "c";
      awaitingNext.push_back(tree.size());
      tree.push_back(node);
      wantNode = node.HasChild;
      continue;
    }
    if (awaitingNext.empty()) break;
    const std::size_t index = awaitingNext.back();
    awaitingNext.pop_back();
    const std::string_view next = token();
    if (next != "n" && next != "o") {
      in.Fail("expected 'n' or 'o' after a subtree, found '" +
              std::string(next.substr(0, 40)) + "'");
    }
    tree[index].HasNext = next == "n";
    if (tree[index].HasNext && index == 0) in.Fail("a root has a sibling");
    wantNode = tree[index].HasNext;
  }
  if (word <= in.Count()) in.Fail("words follow the end of the tree");
  return tree;
}

IndividualImage ReadIndividual(BodyReader& in, std::uint32_t trees) {
  in.Line("individual", 3);
  IndividualImage individual;
  individual.Fitness = in.Fitness(1, "fitness");
  individual.Length = in.Number32(2, "length");
  if (in.Number32(3, "tree count") != trees) {
    in.Fail("an individual has ADFs + 1 = " + std::to_string(trees) + " trees");
  }
  std::uint64_t nodes = 0;
  for (std::uint32_t t = 0; t < trees; ++t) {
    individual.Trees.push_back(ReadTree(in));
    nodes += individual.Trees.back().size();
  }
  if (nodes != individual.Length) {
    in.Fail("the length is " + std::to_string(individual.Length) +
            " but the trees hold " + std::to_string(nodes) + " nodes");
  }
  return individual;
}

void ReadBody(std::string_view body, Checkpoint& c) {
  BodyReader in(body);
  RunState& run = c.Run;
  in.Line("program", 1);
  c.ProgramVersion = std::string(in.Word(1));
  in.Line("seed", 1);
  run.Seed = in.Number32(1, "the seed");
  GPVariables& p = run.Parameters;
  in.Line("population", 1);
  p.PopulationSize = in.Number32(1, "the population");
  if (p.PopulationSize == 0) in.Fail("the population is empty");
  in.Line("generations", 1);
  p.Generations = in.Number32(1, "the generations");
  for (const ParameterField& key : ParameterFields) {
    in.Line(key.Name, 1);
    p.*key.Field = in.Number32(1, key.Name);
  }
  p.MaxSumFitness = p.PopulationSize * p.MaxFitness;
  if (p.ADFs == 0xFFFFFFFFu) in.Fail("ADFs is out of range");
  const std::uint32_t trees = p.ADFs + 1;

  c.Settings.clear();
  while (in.PeekKey() == "setting") {
    in.Line("setting");
    if (in.Count() < 2 || !IsWord(std::string(in.Word(1)))) {
      in.Fail("a setting is a key word and a value");
    }
    // A key may repeat (a problem's parameters, one line each); Setting
    // gives the first.
    c.Settings.emplace_back(std::string(in.Word(1)), in.Rest(2));
    if (!IsLineText(c.Settings.back().second)) in.Fail("a bad setting value");
  }

  in.Line("generator", 3);
  GeneratorState& g = run.Generator;
  g.State1 = in.Number32(1, "a generator word");
  g.State2 = in.Number32(2, "a generator word");
  g.State3 = in.Number32(3, "a generator word");
  if (g.State1 >= Modulus1 || g.State2 >= Modulus2 || g.State3 >= Modulus3) {
    in.Fail("a generator word is beyond its generator's modulus");
  }
  in.Line("table", static_cast<int>(TableSlots));
  for (std::size_t j = 0; j < TableSlots; ++j) {
    const std::uint64_t bits = in.HexNumber(j + 1, 16, "a table value");
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!(value >= 0.0 && value < 1.0)) {
      in.Fail("table value " + std::to_string(j + 1) + " is not in [0, 1)");
    }
    g.Table[j] = value;
  }

  in.Line("generation", 1);
  run.Generation =
      static_cast<std::int64_t>(in.Number(1, MaxGeneration, "the generation"));
  const std::int64_t asked =
      std::max<std::int64_t>(0, static_cast<std::int32_t>(p.Generations));
  if (run.Generation > asked) in.Fail("the generation is beyond the run's");
  in.Line("evaluations", 1);
  run.IndividualsEvaluated = in.Number(1, ~0ull, "the evaluations");
  in.Line("node-evaluations", 1);
  run.NodesEvaluated = in.Number(1, ~0ull, "the node evaluations");
  in.Line("sums", 2);
  run.SumFitness = in.Fitness(1, "the fitness sum");
  run.SumLength = in.Number(2, ~0ull, "the length sum");

  in.Line("best-of-run", 1);
  run.BestOfRunGeneration = static_cast<std::int64_t>(
      in.Number(1, static_cast<std::uint64_t>(run.Generation),
                "the generation of the best of run"));
  run.BestOfRun = ReadIndividual(in, trees);

  in.Line("members", 1);
  if (in.Number32(1, "the member count") != p.PopulationSize) {
    in.Fail("the member count is not the population");
  }
  run.Members.clear();
  for (std::uint32_t i = 0; i < p.PopulationSize; ++i) {
    run.Members.push_back(ReadIndividual(in, trees));
  }

  in.Line("history", 1);
  if (in.Number(1, MaxGeneration + 1, "the history count") !=
      static_cast<std::uint64_t>(run.Generation) + 1) {
    in.Fail("the history holds one entry per generation from 0");
  }
  run.History.clear();
  for (std::int64_t i = 0; i <= run.Generation; ++i) {
    in.Line("stats", 9);
    GenerationStats s;
    s.Generation = i;
    if (in.Number(1, MaxGeneration, "a generation") !=
        static_cast<std::uint64_t>(i)) {
      in.Fail("history entries go in generation order from 0");
    }
    s.BestFitness = in.Fitness(2, "a best fitness");
    s.BestLength = in.Number32(3, "a best length");
    const std::uint32_t averageFitness =
        static_cast<std::uint32_t>(in.HexNumber(4, 8, "an average"));
    const std::uint32_t averageLength =
        static_cast<std::uint32_t>(in.HexNumber(5, 8, "an average"));
    std::memcpy(&s.AverageFitness, &averageFitness, sizeof(float));
    std::memcpy(&s.AverageLength, &averageLength, sizeof(float));
    s.Evaluations = in.Number(6, ~0ull, "an evaluation count");
    s.NodeCaseEvaluations = in.Number(7, ~0ull, "an evaluation count");
    s.BestOfRunFitness = in.Fitness(8, "a best-of-run fitness");
    s.BestOfRunLength = in.Number32(9, "a best-of-run length");
    run.History.push_back(s);
  }

  c.Files.clear();
  while (in.PeekKey() == "file") {
    in.Line("file");
    if (in.Count() < 4 || !IsWord(std::string(in.Word(1)))) {
      in.Fail("a file is a role, a size, a checksum and a name");
    }
    ResultFileMark mark;
    mark.Role = std::string(in.Word(1));
    mark.Size = in.Number(2, ~0ull, "a file size");
    mark.PrefixCrc =
        static_cast<std::uint32_t>(in.HexNumber(3, 8, "a file checksum"));
    mark.Name = in.Rest(4);
    if (mark.Name.empty() || !IsLineText(mark.Name)) in.Fail("a bad file name");
    if (c.File(mark.Role) != nullptr) {
      in.Fail("file role '" + mark.Role + "' appears twice");
    }
    c.Files.push_back(mark);
  }
  in.Line("end", 0);
  if (!in.AtEnd()) in.Fail("lines follow 'end'");

  // The trees must be trees; what their nodes mean is the problem's, which
  // Run::Restore checks.
  std::vector<const IndividualImage*> all{&run.BestOfRun};
  for (const IndividualImage& member : run.Members) all.push_back(&member);
  for (const IndividualImage* individual : all) {
    for (const TreeImage& tree : individual->Trees) {
      if (!ShapeOfImage(tree).WellFormed) {
        throw Refusal{"a tree is not well formed"};
      }
    }
  }
}

}  // namespace

const std::string* Checkpoint::Setting(const std::string& key) const {
  for (const auto& setting : Settings) {
    if (setting.first == key) return &setting.second;
  }
  return nullptr;
}

ResultFileMark* Checkpoint::File(const std::string& role) {
  for (ResultFileMark& mark : Files) {
    if (mark.Role == role) return &mark;
  }
  return nullptr;
}

std::string EncodeCheckpoint(const Checkpoint& c) {
  const RunState& run = c.Run;
  const GPVariables& p = run.Parameters;
  std::string out;
  out += std::string(CheckpointTag) + " " + std::to_string(CheckpointFormat) +
         "\n";
  out += "program " + c.ProgramVersion + "\n";
  out += "seed " + std::to_string(run.Seed) + "\n";
  out += "population " + std::to_string(p.PopulationSize) + "\n";
  out += "generations " + std::to_string(p.Generations) + "\n";
  for (const ParameterField& key : ParameterFields) {
    out += std::string(key.Name) + " " + std::to_string(p.*key.Field) + "\n";
  }
  for (const auto& setting : c.Settings) {
    out += "setting " + setting.first + " " + setting.second + "\n";
  }
  const GeneratorState& g = run.Generator;
  out += "generator " + std::to_string(g.State1) + " " +
         std::to_string(g.State2) + " " + std::to_string(g.State3) + "\n";
  out += "table";
  for (double value : g.Table) out += " " + Hex(DoubleBits(value), 16);
  out += "\n";
  out += "generation " + std::to_string(run.Generation) + "\n";
  out += "evaluations " + std::to_string(run.IndividualsEvaluated) + "\n";
  out += "node-evaluations " + std::to_string(run.NodesEvaluated) + "\n";
  out += "sums " + NumberText(run.SumFitness) + " " +
         std::to_string(run.SumLength) + "\n";
  out += "best-of-run " + std::to_string(run.BestOfRunGeneration) + "\n";
  WriteIndividual(out, run.BestOfRun);
  out += "members " + std::to_string(run.Members.size()) + "\n";
  for (const IndividualImage& member : run.Members)
    WriteIndividual(out, member);
  out += "history " + std::to_string(run.History.size()) + "\n";
  for (const GenerationStats& s : run.History) {
    out += "stats " + std::to_string(s.Generation) + " " +
           NumberText(s.BestFitness) + " " + std::to_string(s.BestLength) +
           " " + Hex(FloatBits(s.AverageFitness), 8) + " " +
           Hex(FloatBits(s.AverageLength), 8) + " " +
           std::to_string(s.Evaluations) + " " +
           std::to_string(s.NodeCaseEvaluations) + " " +
           NumberText(s.BestOfRunFitness) + " " +
           std::to_string(s.BestOfRunLength) + "\n";
  }
  for (const ResultFileMark& mark : c.Files) {
    out += "file " + mark.Role + " " + std::to_string(mark.Size) + " " +
           Hex(mark.PrefixCrc, 8) + " " + mark.Name + "\n";
  }
  out += "end\n";
  out += "crc32c " + Hex(Crc32c(out.data(), out.size()), 8) + "\n";
  return out;
}

CheckpointProblem DecodeCheckpoint(std::string_view text, Checkpoint& c,
                                   std::string& message) {
  const std::string tag = std::string(CheckpointTag) + " ";
  const std::size_t firstEnd = text.find('\n');
  std::uint64_t format = 0;
  if (text.substr(0, tag.size()) != tag || firstEnd == std::string_view::npos ||
      !ParseUnsigned(text.substr(tag.size(), firstEnd - tag.size()),
                     0xFFFFFFFFu, format)) {
    message = "not a checkpoint (it does not begin with '" + tag +
              "' and a format number)";
    return CheckpointProblem::NotACheckpoint;
  }
  // The closing line: "crc32c " and eight hex digits over all before it.
  constexpr std::size_t CrcLine = 16;
  std::uint64_t stored = 0;
  const bool closed = text.size() >= firstEnd + 1 + CrcLine &&
                      text.back() == '\n' &&
                      text.substr(text.size() - CrcLine, 7) == "crc32c " &&
                      text[text.size() - CrcLine - 1] == '\n' &&
                      ParseHex(text.substr(text.size() - 9, 8), 8, stored);
  if (closed) {
    const std::size_t covered = text.size() - CrcLine;
    if (Crc32c(text.data(), covered) != stored) {
      message =
          "the checksum does not match: the checkpoint was changed or damaged";
      return CheckpointProblem::ChecksumMismatch;
    }
  }
  if (format != CheckpointFormat) {
    message =
        "checkpoint format " + std::to_string(format) +
        (format > CheckpointFormat ? " is newer than" : " is unknown to") +
        " this program, which reads format " + std::to_string(CheckpointFormat);
    return CheckpointProblem::UnknownFormat;
  }
  if (!closed) {
    message =
        "the checkpoint is cut short (its closing checksum line is "
        "missing)";
    return CheckpointProblem::CutShort;
  }
  try {
    ReadBody(text.substr(firstEnd + 1, text.size() - CrcLine - firstEnd - 1),
             c);
  } catch (const Refusal& refusal) {
    message = "the checkpoint is malformed: " + refusal.Message;
    return CheckpointProblem::Malformed;
  }
  message.clear();
  return CheckpointProblem::None;
}

// ---- Files ----

namespace {

std::string Failure(const std::string& what, const std::string& path) {
  return what + " '" + path + "' (" + std::strerror(errno) + ")";
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string WriteFileAtomically(const std::string& path,
                                const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Failure("cannot create", temporary);
  if (!WriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    const std::string failure = Failure("cannot write", temporary);
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure;
  }
  if (::close(fd) != 0) {
    const std::string failure = Failure("cannot write", temporary);
    ::unlink(temporary.c_str());
    return failure;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string failure = Failure("cannot rename onto", path);
    ::unlink(temporary.c_str());
    return failure;
  }
  // The rename itself lasts only once the folder's entry is on disk.
  const std::string folder = FolderOf(path).empty() ? "." : FolderOf(path);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return Failure("cannot open the folder", folder);
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  if (!synced) return Failure("cannot sync the folder", folder);
  return "";
}

namespace {

// Hands everything left to read from `fd` to `consume`, in pieces, then
// closes `fd`. Returns "" or the failure, naming `path`.
template <typename Consume>
std::string ReadToEnd(int fd, const std::string& path, Consume consume) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::string failure = Failure("cannot read", path);
      ::close(fd);
      return failure;
    }
    if (got == 0) break;
    consume(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return "";
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string ResultFilePath(const std::string& checkpointPath,
                           const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string plain =
      slash == std::string::npos ? name : name.substr(slash + 1);
  return FolderOf(checkpointPath) + plain;
}

std::string ExtendMark(const std::string& path, ResultFileMark& mark) {
  int fd = -1;
  if (std::string failure = OpenForReading(path, fd); !failure.empty())
    return failure;
  if (::lseek(fd, static_cast<off_t>(mark.Size), SEEK_SET) < 0) {
    const std::string failure = Failure("cannot read", path);
    ::close(fd);
    return failure;
  }
  return ReadToEnd(fd, path, [&](const char* data, std::size_t size) {
    mark.PrefixCrc = Crc32c(data, size, mark.PrefixCrc);
    mark.Size += size;
  });
}

std::string ReportListing(const GPVariables& parameters) {
  std::ostringstream listing;
  listing << parameters;
  return listing.str();
}

namespace {

// The number of generations that the listing at the start of `report`
// shows, when the listing is that of `parameters` but for that number; else
// -1.
std::int64_t ListedGenerations(const std::string& report,
                               GPVariables parameters) {
  const std::string label = "Number Of Generations     : ";
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  std::uint64_t listed = 0;
  const std::size_t end = report.find('\n', at);
  if (end == std::string::npos ||
      !ParseUnsigned(std::string_view(report).substr(at + label.size(),
                                                     end - at - label.size()),
                     0xFFFFFFFFu, listed)) {
    return -1;
  }
  parameters.Generations = static_cast<std::uint32_t>(listed);
  const std::string listing = ReportListing(parameters);
  if (report.compare(ReportListingOffset, listing.size(), listing) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>(listed);
}

// `report` with its listing (that of `from` generations) replaced by the
// listing for `to` generations.
std::string Relisted(const std::string& report, GPVariables parameters,
                     std::uint32_t from, std::uint32_t to) {
  parameters.Generations = from;
  const std::size_t old = ReportListing(parameters).size();
  parameters.Generations = to;
  return report.substr(0, ReportListingOffset) + ReportListing(parameters) +
         report.substr(ReportListingOffset + old);
}

}  // namespace

std::string CheckResultFiles(const Checkpoint& c,
                             const std::string& checkpointPath) {
  for (const ResultFileMark& mark : c.Files) {
    const std::string path = ResultFilePath(checkpointPath, mark.Name);
    std::string bytes;
    const std::string failure = ReadRegularFile(path, bytes);
    if (!failure.empty()) return "a result file is missing: " + failure;
    if (mark.Role == ReportRole) {
      // A listing for another count is put back before comparing.
      const std::int64_t listed = ListedGenerations(bytes, c.Run.Parameters);
      if (listed >= 0 && listed != c.Run.Parameters.Generations) {
        bytes = Relisted(bytes, c.Run.Parameters,
                         static_cast<std::uint32_t>(listed),
                         c.Run.Parameters.Generations);
      }
    }
    if (bytes.size() < mark.Size) {
      return "result file '" + path + "' is shorter (" +
             std::to_string(bytes.size()) +
             " bytes) than the checkpoint "
             "recorded (" +
             std::to_string(mark.Size) + " bytes)";
    }
    if (Crc32c(bytes.data(), mark.Size) != mark.PrefixCrc) {
      return "result file '" + path + "' was changed within the " +
             std::to_string(mark.Size) +
             " bytes the checkpoint recorded (their checksum differs)";
    }
  }
  return "";
}

std::string PrepareResultFiles(Checkpoint& c, const std::string& checkpointPath,
                               std::uint32_t generations) {
  for (ResultFileMark& mark : c.Files) {
    const std::string path = ResultFilePath(checkpointPath, mark.Name);
    if (mark.Role != ReportRole) {
      if (::truncate(path.c_str(), static_cast<off_t>(mark.Size)) != 0) {
        return Failure("cannot cut back", path);
      }
      continue;
    }
    std::string bytes;
    std::string failure = ReadRegularFile(path, bytes);
    if (!failure.empty()) return failure;
    const std::int64_t listed = ListedGenerations(bytes, c.Run.Parameters);
    const std::uint32_t recorded = c.Run.Parameters.Generations;
    if (listed >= 0 && listed != recorded) {
      bytes = Relisted(bytes, c.Run.Parameters,
                       static_cast<std::uint32_t>(listed), recorded);
    }
    bytes.resize(mark.Size);
    if (generations != recorded) {
      bytes = Relisted(bytes, c.Run.Parameters, recorded, generations);
    }
    if (generations != recorded || (listed >= 0 && listed != recorded)) {
      // Rewritten whole, so that a crash leaves one listing or the other.
      failure = WriteFileAtomically(path, bytes);
      if (!failure.empty()) return failure;
    } else if (::truncate(path.c_str(), static_cast<off_t>(mark.Size)) != 0) {
      return Failure("cannot cut back", path);
    }
    mark.Size = bytes.size();
    mark.PrefixCrc = Crc32c(bytes.data(), bytes.size());
  }
  c.Run.Parameters.Generations = generations;
  return "";
}

CheckpointWriter::CheckpointWriter(std::string path, std::int64_t every,
                                   std::vector<ResultFileMark> files)
    : path_(std::move(path)), every_(every), files_(std::move(files)) {}

bool CheckpointWriter::AfterGeneration(
    const Run& run, bool last,
    const std::vector<std::pair<std::string, std::string>>& settings,
    std::string& failure) {
  failure.clear();
  if (!last && (every_ <= 0 || run.Generation() % every_ != 0)) return false;
  failure = Write(run, settings);
  return failure.empty();
}

std::string CheckpointWriter::Write(
    const Run& run,
    const std::vector<std::pair<std::string, std::string>>& settings) {
  Checkpoint c;
  c.ProgramVersion = KelvraVersion;
  c.Run = run.Capture();
  c.Settings = settings;
  for (ResultFileMark& mark : files_) {
    const std::string failure =
        ExtendMark(ResultFilePath(path_, mark.Name), mark);
    if (!failure.empty()) return "measuring a result file: " + failure;
  }
  c.Files = files_;
  const std::string failure = WriteFileAtomically(path_, EncodeCheckpoint(c));
  if (failure.empty()) lastWritten_ = run.Generation();
  return failure;
}
