/*
 * Reads evolved programs from text into trees of Gene nodes, and writes trees back out as prefix
 * text or a Graphviz graph. Primitives::OfProblem first collects the symbols, argument counts and
 * constants of the current problem; both parsers check each node against that table, tree by tree.
 * Reader takes the marker-based best-trees format and PrefixParser the parenthesised form, and
 * both stop at the first mismatch by throwing an error that names the place. While a tree is being
 * read, a node's Size holds its argument count, and Gene::SizesFromArities converts the counts
 * once the tree is complete. The functions at the end measure, print and compare finished trees,
 * and go through ProgramTrees so that programs with several branches are covered as well.
 */
#include "tools/kelvra/besttrees.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

#include "app/report.h"
#include "kernel/constants.h"
#include "kernel/fitness.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "params/variables.h"

namespace kelvra {
namespace {

// `text` as the message shows it: quoted, bytes outside printable ASCII as
// \xNN, and cut after 24 characters.
std::string Quote(std::string_view text) {
  static const char* const Hex = "0123456789abcdef";
  std::string out = "'";
  const std::size_t shown = text.size() > 24 ? 24 : text.size();
  // The cut counts input bytes, not output characters, so 24 unprintable bytes still give 96
  // characters. A line feed, 0x0a, comes out as \x0a: the high four bits pick '0' and the low four
  // pick 'a'.
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  if (shown < text.size()) out += "...";
  return out + "'";
}

// An unsigned 32-bit decimal as the files write it: digits only, no sign, no
// leading zero.
bool ParseUnsigned(std::string_view text, std::uint32_t& value) {
  // Ten digits are enough for 4294967295 and keep the 64-bit total at 9999999999 or less, so the
  // sum can't overflow before the 32-bit range check below. On every refusal value is left as it
  // was.
  if (text.empty() || text.size() > 10) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::uint64_t total = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    total = total * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (total > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(total);
  return true;
}

// A fitness as the files write it (NumberText), and only so.
bool ParseFitness(std::string_view text, double& value) {
  double read = 0;
  // Printing the number again and comparing refuses other spellings of the same value, so an
  // accepted fitness has exactly the text that NumberText gives for it.
  if (!ParseNumber(text, read) || NumberText(read) != text) return false;
  value = read;
  return true;
}

// Reads one file line by line and one line token by token; every refusal
// names the line.
class Reader {
 public:
  // Text, name and primitives are kept as references, and line_ is a view into the text, so all
  // three must outlive the Reader.
  Reader(const std::string& text, const std::string& name,
         const Primitives& primitives)
      : text_(text), name_(name), primitives_(primitives) {}

  // Accepts one or more generation records, each followed by an empty line, then one record marked
  // '# ' and nothing after it. The final record is the only way out of the loop without an
  // exception, so reaching the end of the text at the top of the loop is an error.
  BestTrees Read() {
    BestTrees trees;
    while (true) {
      if (AtEnd()) {
        FailAtEnd(trees.Generations.empty()
                      ? "expected a generation record, found end of file"
                      : "expected another generation record or the final '# ' "
                        "record, found end of file");
      }
      NextLine();
      if (line_.substr(0, 2) == "# ") {
        if (trees.Generations.empty()) {
          Fail(
              "expected a generation record before the final '# ' record, "
              "found '# '");
        }
        // Column 2 skips the '# ' marker, so the tree that follows is read like that of a
        // generation record.
        trees.Best = ReadRecord(2);
        if (!AtEnd()) {
          NextLine();
          Fail("expected the end of the file after the final record, found " +
               Describe(line_));
        }
        return trees;
      }
      trees.Generations.push_back(ReadRecord(0));
      if (AtEnd()) {
        FailAtEnd("expected an empty line after the record, found end of file");
      }
      NextLine();
      if (!line_.empty()) {
        Fail("expected an empty line after the record, found " +
             Describe(line_));
      }
    }
  }

 private:
  bool AtEnd() const { return position_ == text_.size(); }

  // Moves to the next line, which must end with a line end.
  void NextLine() {
    // Counted before the line is examined, so a failure about a missing line end already names
    // this line.
    ++number_;
    const std::size_t end = text_.find('\n', position_);
    if (end == std::string::npos) {
      // The unterminated rest becomes the current line so that the message can quote it.
      line_ = std::string_view(text_).substr(position_);
      position_ = text_.size();
      Fail("expected a line end after " + Quote(line_) + ", found end of file");
    }
    line_ = std::string_view(text_).substr(position_, end - position_);
    position_ = end + 1;
    column_ = 0;
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw ReadError(name_, number_, problem);
  }

  // A refusal at the end of the file names the line that is missing.
  [[noreturn]] void FailAtEnd(const std::string& problem) const {
    throw ReadError(name_, number_ + 1, problem);
  }

  static std::string Describe(std::string_view line) {
    return line.empty() ? "an empty line" : Quote(line);
  }

  // A record from the current line, its tree starting at `column`, and the
  // length-and-fitness line after it.
  TreeRecord ReadRecord(std::size_t column) {
    TreeRecord record;
    // Taken now because NextLine below moves number_ on to the length and fitness line.
    record.Line = number_;
    column_ = column;
    std::vector<Gene> nodes;
    // The loop variable is the member tree_, since Node and Choices use it to decide which values
    // the current branch may hold. All branches of a program stand on one line, one after another.
    for (tree_ = 0; tree_ < primitives_.Trees.size(); ++tree_) {
      const OwnedTree tree = ReadTree();
      // Each branch arrives with its sizes already computed, so the branches can simply be laid
      // end to end in one node array.
      nodes.insert(nodes.end(), tree.Nodes().begin(), tree.Nodes().end());
    }
    tree_ = 0;
    record.Tree = OwnedTree(std::move(nodes));
    // Token steps over the blank after each token, so a correct line ends with a blank and leaves
    // column_ exactly at its end. Anything left over is text after the last branch.
    if (column_ != line_.size()) {
      Fail("expected the end of the line after the tree, found " +
           Quote(line_.substr(column_)));
    }
    if (AtEnd()) {
      FailAtEnd("expected the length and fitness line, found end of file");
    }
    NextLine();
    const std::size_t blank = line_.find(' ');
    // The checks run left to right, so the substrings are only taken once a blank was found.
    // Everything after the first blank has to be the fitness.
    if (blank == std::string_view::npos ||
        !ParseUnsigned(line_.substr(0, blank), record.Length) ||
        !ParseFitness(line_.substr(blank + 1), record.Fitness)) {
      Fail(
          "expected the length and fitness ('LENGTH FITNESS', an unsigned "
          "decimal and a number), found " +
          Describe(line_));
    }
    return record;
  }

  // The next token of the line and the blank after it.
  std::string_view Token(const char* expected) {
    // A token counts only when a blank follows it, the last one of the line included. Two blanks
    // in a row give an empty token, which is refused rather than skipped.
    const std::size_t blank = line_.find(' ', column_);
    if (blank == std::string_view::npos) {
      if (column_ == line_.size()) {
        Fail(std::string("expected ") + expected + ", found end of line");
      }
      Fail("expected a blank after " + Quote(line_.substr(column_)) +
           ", found end of line");
    }
    const std::string_view token = line_.substr(column_, blank - column_);
    column_ = blank + 1;
    if (token.empty()) {
      Fail(std::string("expected ") + expected + ", found a second blank");
    }
    return token;
  }

  // One of the markers "c", "n" and "o": `wanted`, explained by `why`.
  void Marker(char wanted, const std::string& why) {
    const std::string expected = std::string("'") + wanted + "' (" + why + ")";
    const std::string_view token = Token(expected.c_str());
    if (token.size() != 1 || token[0] != wanted) {
      Fail("expected " + expected + ", found " + Quote(token));
    }
  }

  // Reads a node value onto `nodes`, its Size holding its argument count.
  void Node(std::vector<Gene>& nodes) {
    // The list of choices is built before reading, because Token needs it too when the line ends
    // too early.
    const std::string expected = "a node value (" + Choices() + ")";
    const std::string_view token = Token(expected.c_str());
    std::uint32_t value = 0;
    // Asking about ERCBase stands for asking whether this branch takes constants at all. Without
    // real constants a token starting with '=' falls through to ParseUnsigned, which refuses it as
    // a non-digit.
    if (!token.empty() && token[0] == '=' && primitives_.RealConstants &&
        primitives_.Allows(tree_, ERCBase)) {
      // A constant that holds its value, as Gene::Save writes it.
      double number = 0;
      // The text must be the one NumberText gives for the number, as with a fitness, and
      // ConstantOf then supplies the node value that stands for the constant.
      if (!ParseNumber(token.substr(1), number) ||
          NumberText(number) != token.substr(1) ||
          !primitives_.ConstantOf(std::string(token.substr(1)), value)) {
        Fail("expected " + expected + ", found " + Quote(token));
      }
      nodes.push_back({value, 0});
      return;
    }
    // ParseUnsigned comes first because the later tests use the value it sets. A value known to
    // the problem is still refused when the current branch does not allow it.
    if (!ParseUnsigned(token, value) ||
        (!primitives_.IsFunction(value) && !primitives_.IsTerminal(value)) ||
        !primitives_.Allows(tree_, value)) {
      Fail("expected " + expected + ", found " + Quote(token));
    }
    // IsFunction is true only for values found in Arguments, so at() can't throw here.
    nodes.push_back({value, primitives_.IsFunction(value)
                                ? primitives_.Arguments.at(value)
                                : 0});
  }

  // Lists what the current branch accepts, for error messages; with several branches the list
  // starts with the branch name.
  std::string Choices() const {
    std::string out;
    if (primitives_.Trees.size() > 1) out = "in " + Problem::TreeName(tree_);
    for (const auto& [value, symbol] : primitives_.Symbols) {
      if (!primitives_.Allows(tree_, value)) continue;
      if (!out.empty()) out += ", ";
      out += std::to_string(value) + " " + symbol;
    }
    if (primitives_.Constants > 0 && primitives_.Allows(tree_, ERCBase)) {
      out += primitives_.RealConstants
                 ? std::string(", constants as '=' and their value")
                 : ", constants " + std::to_string(ERCBase) + " to " +
                       std::to_string(ERCBase + primitives_.Constants - 1);
    }
    return out;
  }

  std::string Arity(std::uint32_t function) const {
    const std::uint32_t count = primitives_.Arguments.at(function);
    return "'" + primitives_.SymbolOf(function) + "', which takes " +
           std::to_string(count);
  }

  // The tree at column_, read without recursion: `open` holds the function
  // nodes whose arguments are being read (their values), with the number of
  // the argument being read.
  OwnedTree ReadTree() {
    // The markers are 'c' before the first argument, 'n' before each further one, and 'o' where a
    // list ends or is absent. A function F of two arguments X and Y reads as F c X o n Y o o o:
    // one 'o' each after X and Y for no arguments, one ending F's list, and one for the root
    // having no sibling.
    std::vector<Gene> nodes;
    Node(nodes);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
    while (true) {
      const std::uint32_t value = nodes.back().Value;
      if (primitives_.IsFunction(value)) {
        Marker('c', "the arguments of " + Arity(value));
        // Checked before the push, so at most MaxReadDepth functions can be nested.
        // PrefixParser::Tree applies the same limit.
        if (open.size() >= MaxReadDepth) {
          Fail("expected a tree at most " + std::to_string(MaxReadDepth) +
               " deep, found a deeper one");
        }
        open.emplace_back(value, 1);
        Node(nodes);
        continue;
      }
      Marker('o', "'" + primitives_.SymbolOf(value) + "' takes no arguments");
      // The last node is complete: close every argument list that it ends.
      while (true) {
        if (open.empty()) {
          Marker('o', "the root has no sibling");
          // Until this point Size holds argument counts, and the conversion needs the whole tree
          // to be present.
          Gene::SizesFromArities(nodes.data(), nodes.size());
          return OwnedTree(std::move(nodes));
        }
        // Bound by reference so that the increment below changes the entry on the stack. The
        // references end with pop_back, and the next pass binds them to the enclosing function.
        auto& [parent, argument] = open.back();
        const std::uint32_t count = primitives_.Arguments.at(parent);
        if (argument < count) {
          ++argument;
          Marker('n', "argument " + std::to_string(argument) + " of " +
                          Arity(parent));
          Node(nodes);
          break;
        }
        Marker('o', "the end of the arguments of " + Arity(parent));
        open.pop_back();
      }
    }
  }

  const std::string& text_;
  const std::string& name_;
  const Primitives& primitives_;
  std::size_t tree_ = 0;      // the tree being read
  std::size_t position_ = 0;  // start of the next line in text_
  int number_ = 0;            // the current line's number, from 1
  std::string_view line_;     // the current line, without its line end
  std::size_t column_ = 0;    // the next character of line_ to read
};

// The prefix form, token by token; every refusal names the column.
class PrefixParser {
 public:
  // Splits the whole text before any parsing, noting each token's column from 1. For "(+ X 3)" the
  // tokens are '(' at 1, '+' at 2, 'X' at 4, '3' at 6 and ')' at 7.
  PrefixParser(const std::string& text, const Primitives& primitives)
      : text_(text), primitives_(primitives) {
    // White space and parentheses end a token; every other byte, NUL
    // included, belongs to one.
    auto blank = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (blank(c)) {
        ++i;
      } else if (c == '(' || c == ')') {
        tokens_.push_back({text.substr(i, 1), i + 1});
        ++i;
      } else {
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i]) && text[i] != '(' &&
               text[i] != ')') {
          ++i;
        }
        tokens_.push_back({text.substr(start, i - start), start + 1});
      }
    }
  }

  // Works once per parser, since next_ is not rewound and the nodes are moved out. Sizes are
  // computed for one branch at a time, which is why nodes_ is cleared before each and its result
  // appended to a separate array.
  OwnedTree Parse() {
    if (primitives_.Trees.size() > 1) {
      // The branches in order, each after its name.
      std::vector<Gene> nodes;
      for (tree_ = 0; tree_ < primitives_.Trees.size(); ++tree_) {
        const std::string name =
            Problem::TreeName(static_cast<std::uint32_t>(tree_)) + ":";
        if (next_ >= tokens_.size() || tokens_[next_].text != name) {
          Fail("expected the branch '" + name + "', found " + Found());
        }
        // Advanced only after the token was accepted, because Fail takes its column from next_.
        ++next_;
        nodes_.clear();
        Branch();
        Gene::SizesFromArities(nodes_.data(), nodes_.size());
        nodes.insert(nodes.end(), nodes_.begin(), nodes_.end());
      }
      if (next_ < tokens_.size()) {
        Fail("expected the end of the program, found " +
             Quote(tokens_[next_].text));
      }
      return OwnedTree(std::move(nodes));
    }
    Branch();
    if (next_ < tokens_.size()) {
      Fail("expected the end of the program, found " +
           Quote(tokens_[next_].text));
    }
    Gene::SizesFromArities(nodes_.data(), nodes_.size());
    return OwnedTree(std::move(nodes_));
  }

 private:
  struct Token {
    std::string text;
    std::size_t column;
  };

  // One tree from next_, with or without the report's outer parentheses.
  void Branch() {
    // "( X )" and "( ( ..." can only be the report's outer parentheses.
    const std::size_t first = next_;
    // A function call has a function symbol after its '(', so these two openings can't be one.
    // "(X)" and "((+ X X))" have an outer pair, "(+ X X)" has none. Only one such pair is taken
    // off: in "((X))" the second '(' is read as a call and X is refused as a function.
    const bool outer =
        tokens_.size() > first + 1 && tokens_[first].text == "(" &&
        (tokens_[first + 1].text == "(" || IsTerminal(tokens_[first + 1].text));
    if (outer) ++next_;
    Tree();
    if (outer) Close(tokens_[first].column, "the outer '('");
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    // When the tokens have run out, the column is the one just past the last character of the
    // text.
    const std::size_t column =
        next_ < tokens_.size() ? tokens_[next_].column : text_.size() + 1;
    throw ProgramError(column, problem);
  }

  std::string Found() const {
    return next_ < tokens_.size() ? Quote(tokens_[next_].text)
                                  : std::string("the end of the text");
  }

  // Searches functions or terminals only, as `function` says, and only those of the current
  // branch. Named symbols are tried before constants, so a terminal whose name looks like a number
  // keeps its meaning.
  bool Lookup(const std::string& symbol, bool function,
              std::uint32_t& value) const {
    for (const auto& [v, s] : primitives_.Symbols) {
      if (s == symbol && primitives_.IsFunction(v) == function &&
          primitives_.Allows(tree_, v)) {
        value = v;
        return true;
      }
    }
    return !function && primitives_.Allows(tree_, ERCBase) &&
           primitives_.ConstantOf(symbol, value);
  }

  bool IsTerminal(const std::string& symbol) const {
    std::uint32_t value = 0;
    return Lookup(symbol, false, value);
  }

  std::string Symbols(bool function) const {
    std::string out;
    for (const auto& [v, s] : primitives_.Symbols) {
      if (primitives_.IsFunction(v) != function) continue;
      if (!primitives_.Allows(tree_, v)) continue;
      if (!out.empty()) out += ' ';
      out += s;
    }
    if (!function && primitives_.Constants > 0 &&
        primitives_.Allows(tree_, ERCBase)) {
      out += " or a constant";
    }
    return out;
  }

  // The tree at next_ onto nodes_, each node's Size holding its argument
  // count, read without recursion: `open` holds the function nodes whose
  // arguments are still being read, innermost last.
  void Tree() {
    // One function whose ')' has not been read yet. The column serves the message for a missing
    // ')'.
    struct Open {
      std::uint32_t value;
      std::size_t column;   // of its '('
      std::uint32_t count;  // the arguments it takes
      std::uint32_t given;  // the arguments read so far
    };
    std::vector<Open> open;
    for (;;) {
      // Tested at the top of the loop, after the previous pass may have pushed a function, so a
      // stack of exactly MaxReadDepth entries is still accepted.
      if (open.size() > MaxReadDepth) {
        Fail("expected a tree at most " + std::to_string(MaxReadDepth) +
             " deep, found a deeper one");
      }
      std::uint32_t value = 0;
      const bool terminal =
          next_ < tokens_.size() && Lookup(tokens_[next_].text, false, value);
      std::size_t column = 0;
      if (!terminal) {
        if (next_ >= tokens_.size() || tokens_[next_].text != "(") {
          Fail("expected a terminal (" + Symbols(false) + ") or '(', found " +
               Found());
        }
        column = tokens_[next_].column;
        ++next_;
        if (next_ >= tokens_.size() ||
            !Lookup(tokens_[next_].text, true, value)) {
          Fail("expected a function (" + Symbols(true) + ") after '(', found " +
               Found());
        }
      }
      ++next_;
      const std::uint32_t count =
          terminal ? 0 : primitives_.Arguments.at(value);
      nodes_.push_back({value, count});
      // The node is counted for its parent before it is pushed itself; the other way round a
      // function would count as its own argument. The parent still can't close early, because the
      // new entry lies above it on the stack.
      if (!open.empty()) ++open.back().given;
      if (!terminal) open.push_back({value, column, count, 0});
      // One node can complete several calls. In "(+ X (* X X))" the last X fills '*', whose ')' is
      // read and whose entry is popped; '+' then has its two arguments and takes the next ')'.
      while (!open.empty() && open.back().given == open.back().count) {
        const Open& done = open.back();
        Close(done.column, "'" + primitives_.SymbolOf(done.value) +
                               "', which takes " + std::to_string(done.count) +
                               " arguments,");
        open.pop_back();
      }
      if (open.empty()) return;
      // The next pass would refuse this ')' anyway, but could only say that a terminal or '(' was
      // expected. For "(+ X)" with a '+' of two arguments, this names argument 2 as the missing
      // one.
      if (next_ < tokens_.size() && tokens_[next_].text == ")") {
        const Open& parent = open.back();
        Fail("expected argument " + std::to_string(parent.given + 1) + " of '" +
             primitives_.SymbolOf(parent.value) + "', which takes " +
             std::to_string(parent.count) + ", found ')'");
      }
    }
  }

  void Close(std::size_t open, const std::string& what) {
    if (next_ >= tokens_.size() || tokens_[next_].text != ")") {
      Fail("expected ')' closing " + what + " opened at column " +
           std::to_string(open) + ", found " + Found());
    }
    ++next_;
  }

  // Held by reference, so the text must outlive the parser; after the split only its length is
  // still used, for errors at the end.
  const std::string& text_;
  const Primitives& primitives_;
  std::size_t tree_ = 0;  // the branch being read
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  std::vector<Gene> nodes_;
};

// Numbers nodes in the order they are visited, with `last` as the highest number given so far. The
// recursion goes as deep as the tree.
void WriteDot(const Gene& node, const Primitives& primitives, int& last,
              std::string& out) {
  const int id = ++last;
  std::string label;
  for (const char c : primitives.SymbolOf(node.Value)) {
    // Quotes and backslashes would end or alter the quoted label, so each gets a backslash in
    // front.
    if (c == '"' || c == '\\') label += '\\';
    label += c;
  }
  out += "  n" + std::to_string(id) + " [label=\"" + label + "\"];\n";
  for (const Gene& argument : node.Arguments()) {
    // The edge can be written before its target, because the call below gives the argument the
    // number last + 1. If the root's first argument has one argument of its own, they are n2 and
    // n3, and the root's second argument becomes n4.
    out +=
        "  n" + std::to_string(id) + " -> n" + std::to_string(last + 1) + ";\n";
    WriteDot(argument, primitives, last, out);
  }
}

}  // namespace

// Constants are allowed or not for a branch as a whole, while functions and terminals are looked
// up one by one. A branch index that is out of range allows nothing.
bool Primitives::Allows(std::size_t tree, std::uint32_t value) const {
  if (tree >= Trees.size()) return false;
  const TreeValues& values = Trees[tree];
  if (IsConstant(value)) return values.Constants;
  return values.Functions.count(value) == 1 ||
         values.Terminals.count(value) == 1;
}

// An entry with no arguments is not a function; if it has a symbol, IsTerminal accepts it instead.
bool Primitives::IsFunction(std::uint32_t value) const {
  const auto found = Arguments.find(value);
  return found != Arguments.end() && found->second > 0;
}

bool Primitives::IsTerminal(std::uint32_t value) const {
  if (IsConstant(value)) return true;
  return Symbols.count(value) == 1 && !IsFunction(value);
}

bool Primitives::IsConstant(std::uint32_t value) const {
  // The lower bound is tested first because the unsigned subtraction would wrap for smaller
  // values. Comparing the difference also avoids computing ERCBase + Constants, which could
  // overflow.
  return (value >= ERCBase && value - ERCBase < Constants) ||
         (RealConstants && Constants > 0 && IsPooled(value));
}

// A value that is neither named nor a constant is given as its decimal number, so messages have
// something to show for it.
std::string Primitives::SymbolOf(std::uint32_t value) const {
  const auto found = Symbols.find(value);
  if (found != Symbols.end()) return found->second;
  if (IsConstant(value)) return TokenOf(value);
  return std::to_string(value);
}

bool Primitives::ConstantOf(const std::string& token,
                            std::uint32_t& value) const {
  double number = 0;
  if (Constants == 0 || !ParseNumber(token, number)) return false;
  // With real constants each finite number is accepted and given a label; infinities and NaN are
  // refused.
  if (RealConstants) {
    if (!std::isfinite(number)) return false;
    value = PooledLabel(number);
    return true;
  }
  // Filled by the first lookup and kept for the later ones, so the constants are computed once and
  // not for each token.
  if (ConstantIndex.empty()) {
    // A constant is drawn as one generator value modulo the range, so no
    // index at or above the generator's range is ever drawn.
    const std::uint32_t drawable = Constants < 243000 ? Constants : 243000;
    const Problem& problem = TheProblem();
    // Runs downwards so that the lowest index wins when constants repeat: if indices 3 and 7 hold
    // the same value, 7 is stored first and then replaced by 3. The decrement inside the test lets
    // the unsigned counter stop after 0.
    for (std::uint32_t i = drawable; i-- > 0;) {
      ConstantIndex[Bits(problem.Constant(i))] = i;
    }
  }
  // The match is exact, bit for bit, so a token that is merely close to a constant is not found.
  const auto found = ConstantIndex.find(Bits(number));
  if (found == ConstantIndex.end()) return false;
  value = ERCBase + found->second;
  return true;
}

std::uint64_t Primitives::Bits(double value) {
  if (value == 0) value = 0;  // -0 reads as 0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

Primitives Primitives::OfProblem(int adfs) {
  // Two ADFs mean three trees per program, counting the main one. A negative argument leaves
  // TreesPerGP as it stands. This changes global state, as the problem is set up by Initialise
  // right after.
  if (adfs >= 0) TreesPerGP = static_cast<std::uint32_t>(adfs) + 1;
  Initialise();
  Primitives primitives;
  auto symbol = [](std::uint32_t value) {
    std::ostringstream out;
    PrintHook(out, Gene{value, 1});
    std::string text = out.str();
    // The symbol is whatever PrintHook prints, less its leading punctuation. The longer prefix
    // must be tried first: " ( +" would otherwise lose only its blank and become "( +" instead of
    // "+".
    for (const char* prefix : {" ( ", " "}) {
      if (text.rfind(prefix, 0) == 0) return text.substr(std::strlen(prefix));
    }
    return text;
  };
  const std::uint32_t trees = TheProblem().ADFs + 1;
  for (std::uint32_t t = 0; t < trees; ++t) {
    TreeValues values;
    const FS& functions = *FunctionSets[t];
    for (std::uint32_t i = 0; i < functions.Count; ++i) {
      const FSEntry& entry = functions.Entries[i];
      const std::uint32_t count =
          entry.Arguments > 0 ? static_cast<std::uint32_t>(entry.Arguments) : 0;
      // Argument counts and symbols are shared by all branches, while `values` records what this
      // branch alone may use.
      primitives.Arguments[entry.Function] = count;
      primitives.Symbols[entry.Function] = symbol(entry.Function);
      values.Functions[entry.Function] = count;
    }
    const TS& terminals = *TerminalSets[t];
    for (std::uint32_t i = 0; i < terminals.Count; ++i) {
      const std::uint32_t value = terminals.Terminals[i];
      // The marker is not a node value of its own but says that the branch draws constants, so it
      // gets no symbol and switches on the branch's flag.
      if (value == ERCMarker) {
        primitives.Constants = ERCRange;
        primitives.RealConstants = TheProblem().RealConstants;
        values.Constants = true;
      } else {
        primitives.Symbols[value] = symbol(value);
        values.Terminals.insert(value);
      }
    }
    primitives.Trees.push_back(std::move(values));
  }
  return primitives;
}

// The message has the form name:line: problem, as in "runb.dat:3: expected ...".
ReadError::ReadError(const std::string& name, int line,
                     const std::string& problem)
    : std::runtime_error(name + ":" + std::to_string(line) + ": " + problem),
      line_(line) {}

BestTrees ReadBestTrees(const std::string& text, const std::string& name,
                        const Primitives& primitives) {
  // A run's report, NAME.dat, is the file most often given in place of its
  // best trees, NAMEb.dat: it begins with the parameter listing.
  const std::string listing = "\nPopulation Size ";
  if (text.compare(0, listing.size(), listing) == 0) {
    const std::string dat = ".dat";
    const bool report =
        name.size() > dat.size() &&
        name.compare(name.size() - dat.size(), dat.size(), dat) == 0;
    throw ReadError(
        name, 2,
        "expected a best-trees file (NAMEb.dat), not a run's report "
        "(NAME.dat): give " +
            (report ? "'" + name.substr(0, name.size() - dat.size()) + "b.dat'"
                    : std::string("the NAMEb.dat beside it")));
  }
  return Reader(text, name, primitives).Read();
}

OwnedTree ParsePrefix(const std::string& text, const Primitives& primitives) {
  return PrefixParser(text, primitives).Parse();
}

// Gives one more than the highest branch index named, not the number of names: a text that names
// only the branch with index 2 gives 3, and one that names none gives 0.
std::uint32_t BranchesNamed(const std::string& text) {
  std::uint32_t named = 0;
  for (std::uint32_t t = 0; t <= Problem::MaxADFsAllowed; ++t) {
    const std::string name = Problem::TreeName(t) + ":";
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + 1)) {
      // A name stands alone: at the start or after white space or ')'.
      if (at == 0 || std::strchr(" \t\r\n)", text[at - 1]) != nullptr) {
        named = t + 1;
        break;
      }
    }
  }
  return named;
}

// Without an active problem, or with one that has no ADFs, the root is the whole program. The
// pointers own nothing, so the program must outlive them.
std::vector<const Gene*> ProgramTrees(const Gene& root) {
  const Problem* problem = ActiveProblem();
  if (problem == nullptr || problem->ADFs == 0) return {&root};
  return problem->TreesOf(root);
}

// Each tree's Size counts its nodes, so this is the node count over all branches; TreeDepth takes
// the deepest branch instead of a sum.
std::uint32_t TreeLength(const Gene& root) {
  std::uint32_t length = 0;
  for (const Gene* tree : ProgramTrees(root)) length += tree->Size;
  return length;
}

std::uint32_t TreeDepth(const Gene& root) {
  std::uint32_t depth = 0;
  for (const Gene* tree : ProgramTrees(root)) {
    depth = std::max(depth, tree->Height());
  }
  return depth;
}

double FitnessOf(const Gene& root, std::uint32_t evaluations) {
  // A borrowed individual: the fitness measure reads its trees.
  GP program;
  // The cast is needed because Nodes is not a pointer to const; no node is copied.
  program.Nodes = const_cast<Gene*>(&root);
  program.Length = TreeLength(root);
  program.TreeCount = static_cast<std::uint32_t>(ProgramTrees(root).size());
  const double fitness = MeasureFitness(program, evaluations);
  // Detaches the caller's nodes before the individual is destroyed, so that it does not end its
  // life still holding memory it does not own.
  program.Nodes = nullptr;
  program.Length = 0;
  program.TreeCount = 0;
  return fitness;
}

// With several branches each is preceded by its name and a colon, in branch order, which is the
// layout PrefixParser::Parse expects.
std::string PrefixForm(const Gene& root) {
  const std::vector<const Gene*> trees = ProgramTrees(root);
  std::ostringstream out;
  if (trees.size() == 1) {
    out << "(" << root;
    return out.str();
  }
  for (std::uint32_t t = 0; t < trees.size(); ++t) {
    if (t > 0) out << ' ';
    out << Problem::TreeName(t) << ": (" << *trees[t];
  }
  return out.str();
}

std::string DotForm(const Gene& root, const Primitives& primitives,
                    const std::string& name) {
  // The ordering attribute makes Graphviz draw the arguments left to right as written; otherwise X
  // - Y could look like Y - X.
  std::string out = "digraph \"" + name + "\" {\n  ordering=out;\n";
  out += "  node [shape=circle, fontname=\"Helvetica\"];\n";
  // One counter serves all branches, so node names stay distinct across the whole graph.
  int last = 0;
  const std::vector<const Gene*> trees = ProgramTrees(root);
  if (trees.size() == 1) {
    WriteDot(root, primitives, last, out);
    return out + "}\n";
  }
  for (std::uint32_t t = 0; t < trees.size(); ++t) {
    const std::string branch = Problem::TreeName(t);
    // Graphviz draws a labelled box around a subgraph only when its name begins with "cluster".
    out += "  subgraph \"cluster_" + branch + "\" {\n    label=\"" + branch +
           "\";\n";
    WriteDot(*trees[t], primitives, last, out);
    out += "  }\n";
  }
  return out + "}\n";
}

// Returns an index into Generations and does not look at trees.Best. With no generations the
// result is still 0, so a caller must make sure there is one before using it.
std::size_t ShortestOfBest(const BestTrees& trees, FitnessOrder order) {
  std::size_t shortest = 0;
  for (std::size_t g = 1; g < trees.Generations.size(); ++g) {
    const TreeRecord& record = trees.Generations[g];
    const TreeRecord& held = trees.Generations[shortest];
    if (IsBetterOrShorter(order, record.Fitness, record.Length, held.Fitness,
                          held.Length)) {
      shortest = g;
    }
  }
  return shortest;
}

}  // namespace kelvra
