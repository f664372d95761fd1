#include "tests/test_util.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "kernel/alloc.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"
#include "problems/builtin.h"

namespace {

const char* const Symbols = "?*+-%X";

class TreeParser {
 public:
  explicit TreeParser(const std::string& text) : text_(text) {}

  std::vector<Gene> Parse() {
    ParseNode();
    SkipBlanks();
    if (pos_ != text_.size()) Fail("trailing text");
    return std::move(nodes_);
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() &&
           std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
  }

  std::uint32_t ParseLabel() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("label expected");
    const char c = text_[pos_];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::uint64_t value = 0;
      while (pos_ < text_.size() &&
             std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
        value = value * 10 + static_cast<std::uint64_t>(text_[pos_++] - '0');
      }
      return static_cast<std::uint32_t>(value);
    }
    for (std::uint32_t v = 1; v <= 5; ++v) {
      if (Symbols[v] == c) {
        ++pos_;
        return v;
      }
    }
    Fail("unknown symbol");
  }

  // Appends a node and its subtree in prefix order, its Size counted here.
  void ParseNode() {
    SkipBlanks();
    const bool function = pos_ < text_.size() && text_[pos_] == '(';
    if (function) ++pos_;
    const std::size_t node = nodes_.size();
    nodes_.push_back({ParseLabel(), 1});
    if (!function) return;
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size()) Fail("missing )");
      if (text_[pos_] == ')') {
        ++pos_;
        break;
      }
      ParseNode();
    }
    if (nodes_.size() == node + 1) Fail("function node without arguments");
    nodes_[node].Size = static_cast<std::uint32_t>(nodes_.size() - node);
  }

  [[noreturn]] void Fail(const char* what) {
    throw std::invalid_argument(std::string("Tree: ") + what + " in '" + text_ +
                                "'");
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  std::vector<Gene> nodes_;
};

void PrintLabel(std::ostream& out, std::uint32_t value) {
  if (value >= 1 && value <= 5) {
    out << Symbols[value];
  } else {
    out << value;
  }
}

// Prints the subtree at `node`; returns one past its last node.
const Gene* PrintInto(std::ostream& out, const Gene* node) {
  if (node->Size == 1) {
    PrintLabel(out, node->Value);
    return node + 1;
  }
  out << '(';
  PrintLabel(out, node->Value);
  const Gene* const end = node + node->Size;
  for (const Gene* a = node + 1; a < end;) {
    out << ' ';
    a = PrintInto(out, a);
  }
  out << ')';
  return end;
}

}  // namespace

OwnedTree Tree(const std::string& prefix) {
  return OwnedTree(TreeParser(prefix).Parse());
}

std::string PrintTree(const Gene& root) {
  std::ostringstream out;
  PrintInto(out, &root);
  return out.str();
}

void SetTrees(GP& gp, const std::vector<std::string>& prefixes) {
  std::vector<Gene> nodes;
  for (const std::string& prefix : prefixes) {
    const std::vector<Gene> tree = TreeParser(prefix).Parse();
    nodes.insert(nodes.end(), tree.begin(), tree.end());
  }
  gp.Release();
  std::copy(nodes.begin(), nodes.end(),
            gp.Reserve(static_cast<std::uint32_t>(nodes.size()), "SetTrees"));
  gp.TreeCount = static_cast<std::uint32_t>(prefixes.size());
  gp.DepthBound = GP::UnknownDepth;
}

std::unique_ptr<GP> Individual(const std::string& prefix) {
  auto gp = std::make_unique<GP>();
  SetTrees(*gp, {prefix});
  return gp;
}

namespace {

// Walks the subtree at `node` (at `depth`); returns one past its last node.
const Gene* Measure(const Gene* node, std::uint32_t depth, Shape& shape) {
  ++shape.nodes;
  if (depth > shape.depth) shape.depth = depth;
  const Gene* const end = node + node->Size;
  int arguments = 0;
  for (const Gene* a = node + 1; a < end; ++arguments) {
    a = Measure(a, depth + 1, shape);
  }
  if (node->Size > 1 && arguments != 2) shape.binary = false;
  return end;
}

}  // namespace

Shape ShapeOf(const Gene& root) {
  Shape shape;
  Measure(&root, 0, shape);
  return shape;
}

std::uint32_t CountFrom(const Gene& root) { return ShapeOf(root).nodes; }

std::uint32_t DepthOf(const Gene& root) { return ShapeOf(root).depth; }

ConsoleCapture::ConsoleCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}

ConsoleCapture::~ConsoleCapture() { std::cout.rdbuf(previous_); }

std::string ConsoleCapture::Text() const { return text_.str(); }

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

void RunOnStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body,
                           const_cast<std::function<void()>*>(&work)),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

bool FileModesBind() {
  std::string path =
      std::filesystem::temp_directory_path().string() + "/gp_modes_XXXXXX";
  const int made = mkstemp(path.data());
  if (made < 0) return false;
  close(made);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const bool bind = !std::ifstream(path);
  std::filesystem::remove(path);
  return bind;
}

bool GoldenRecording() {
  if (std::getenv("GP_GOLDEN_RECORD") == nullptr) return false;
  if (std::getenv("GP_GOLDEN_UNDER_CTEST") != nullptr) {
    ADD_FAILURE() << "GP_GOLDEN_RECORD is set under ctest, which never "
                     "records: run the golden test program itself to record "
                     "(HACKING.md), or unset the variable";
    return false;
  }
  return true;
}

std::vector<GoldenCase> LoadGoldenCases(const std::string& dir) {
  std::vector<GoldenCase> cases;
  std::ifstream in(dir + "/cases.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    GoldenCase c;
    fields >> c.name >> c.population >> c.generations >> c.seed;
    for (std::uint32_t& value : c.ini) fields >> value;
    if (!fields) throw std::runtime_error("bad golden case: " + line);
    cases.push_back(c);
  }
  return cases;
}

std::string GoldenIni(const GoldenCase& c) {
  std::string text = "// golden run " + c.name + "\n";
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    text += ParameterFields[i].Line + std::to_string(c.ini[i]) + "\n";
  }
  return text;
}

std::vector<std::uint32_t> FreshDraws(std::uint32_t seed, int n) {
  gplseed(seed);
  std::vector<std::uint32_t> draws;
  for (int i = 0; i < n; ++i) draws.push_back(gplrand());
  gplseed(seed);
  return draws;
}

std::string IniWithText(const std::string& creationType,
                        const std::string& evaluations,
                        const std::string& maxFitness,
                        const std::string& maxCreation,
                        const std::string& maxCrossover,
                        const std::string& adfs, const std::string& mutation) {
  return "CreationType  : " + creationType +
         "\nEvaluations   : " + evaluations +
         "\nMaxFitness    : " + maxFitness +
         "\nMaxCreation   : " + maxCreation +
         "\nMaxCrossover  : " + maxCrossover + "\nADFs          : " + adfs +
         "\nMutation      : " + mutation + "\n";
}

std::string IniWith(std::uint32_t creationType, std::uint32_t evaluations,
                    std::uint32_t maxFitness, std::uint32_t maxCreation,
                    std::uint32_t maxCrossover, std::uint32_t adfs,
                    std::uint32_t mutation) {
  return IniWithText(std::to_string(creationType), std::to_string(evaluations),
                     std::to_string(maxFitness), std::to_string(maxCreation),
                     std::to_string(maxCrossover), std::to_string(adfs),
                     std::to_string(mutation));
}

std::string FatalTranscript(const std::string& message) {
  return message + "\n" + KernelBanner + "\n" + KeyPrompt + "\n";
}

void PrepareDeathTest() {
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  std::cout.flush();
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> FolderState(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    const fs::file_status status = fs::symlink_status(entry.path());
    if (fs::is_symlink(status))
      state[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (fs::is_regular_file(status))
      state[name] = "file " + ReadFile(entry.path().string());
    else
      state[name] = "kind " + std::to_string(static_cast<int>(status.type()));
  }
  return state;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

std::vector<TableCell> StatsTableCells(const std::string& line) {
  std::vector<TableCell> cells;
  bool joining = false;  // the word before asks for the next one
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    const std::string word = line.substr(start, i - start);
    if (joining) {
      cells.back().text += " " + word;
      cells.back().end = i;
    } else {
      cells.push_back({word, i});
    }
    joining = !joining && (word == "95%" || word == "best" ||
                           (word.front() == '[' && word.back() == ','));
  }
  return cells;
}

std::vector<std::vector<TableCell>> CheckStatsTable(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  std::size_t first = 0;
  while (first < lines.size() && lines[first].rfind("  gen", 0) != 0) ++first;
  if (first == lines.size()) {
    ADD_FAILURE() << "no table in:\n" << text;
    return {};
  }
  std::vector<std::vector<TableCell>> table;
  table.push_back(StatsTableCells(lines[first]));
  const std::vector<TableCell> header = table.front();
  const std::vector<std::string> names = {
      "gen",      "succ",    "P(M,i)", "95% interval", "R(z)",
      "I(M,i,z)", "best q1", "median", "q3",           "length"};
  std::vector<std::string> found;
  for (const TableCell& cell : header) found.push_back(cell.text);
  EXPECT_EQ(found, names) << lines[first];
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    // A row starts with its generation, right-aligned.
    const std::string& line = lines[i];
    const std::size_t digit = line.find_first_not_of(' ');
    if (digit == std::string::npos || !std::isdigit(line[digit])) break;
    std::vector<TableCell> cells = StatsTableCells(line);
    EXPECT_EQ(cells.size(), header.size()) << line;
    for (std::size_t c = 0; c < std::min(cells.size(), header.size()); ++c) {
      EXPECT_EQ(cells[c].end, header[c].end)
          << "cell " << c << " '" << cells[c].text << "' of\n"
          << line << "\nunder\n"
          << lines[first];
    }
    table.push_back(std::move(cells));
  }
  EXPECT_GT(table.size(), 1u) << "a table without rows:\n" << text;
  return table;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

BuiltInQuartic& BuiltInProblem() {
  static BuiltInQuartic problem;
  return problem;
}

namespace {

// Every test runs on the built-in problem unless it chooses another.
const bool BuiltInChosen = [] {
  UseProblem(&BuiltInProblem());
  return true;
}();

}  // namespace

void KernelTest::SetUp() {
  UseProblem(&BuiltInProblem());
  ResetProcessState();
  FailAllocationAt = 0;
  TreesPerGP = 1;
  gplseed(Seed);
  Initialise();
}

void KernelTest::TearDown() {
  ResetProcessState();
  FailAllocationAt = 0;
}

void TempDirTest::SetUp() {
  KernelTest::SetUp();
  previous_ = std::filesystem::current_path().string();
  std::string pattern =
      std::filesystem::temp_directory_path().string() + "/gp_test_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) FAIL() << "mkdtemp failed";
  dir_ = pattern;
  std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  KernelTest::TearDown();
}
