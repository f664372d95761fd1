// Fuzzes the readers of saved programs: the best-trees reader and the prefix
// and infix forms that kelvra eval reads. Any text is either refused with a
// message that names a line (or a column) inside the text, or read into trees
// that write back exactly as the text: the best-trees format has one spelling
// for each content, so a file that reads writes back byte for byte, a prefix
// program reads back from its own prefix form to the same tree, and a
// formula's own infix form reads back to the same formula.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "kernel/gene.h"
#include "tests/fuzz/builtin_problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/formats.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_best_trees: %s\n", what);
  std::abort();
}

std::string Serialise(const kelvra::BestTrees& trees) {
  std::ostringstream out;
  for (const kelvra::TreeRecord& record : trees.Generations) {
    record.Tree->Save(out) << "\n"
                           << record.Length << " " << record.Fitness << "\n\n";
  }
  out << "# ";
  trees.Best.Tree->Save(out)
      << "\n"
      << trees.Best.Length << " " << trees.Best.Fitness << "\n";
  return out.str();
}

void CheckBestTrees(const std::string& text,
                    const kelvra::Primitives& primitives) {
  int lines = 1;
  for (const char c : text) lines += c == '\n';
  try {
    const kelvra::BestTrees trees =
        kelvra::ReadBestTrees(text, "f", primitives);
    if (trees.Generations.empty()) Fail("read without a generation record");
    if (Serialise(trees) != text) Fail("a file read writes back different");
    for (const kelvra::TreeRecord& record : trees.Generations) {
      kelvra::InfixForm(*record.Tree);
      kelvra::FitnessOf(*record.Tree, 400);
    }
  } catch (const kelvra::ReadError& e) {
    const std::string prefix = "f:" + std::to_string(e.line()) + ": expected ";
    if (std::string(e.what()).rfind(prefix, 0) != 0) {
      Fail("a refusal without its line and what was expected");
    }
    if (e.line() < 1 || e.line() > lines) Fail("a refusal outside the file");
  }
}

void CheckPrefix(const std::string& text,
                 const kelvra::Primitives& primitives) {
  try {
    const OwnedTree tree = kelvra::ParsePrefix(text, primitives);
    const OwnedTree again =
        kelvra::ParsePrefix(kelvra::PrefixForm(*tree), primitives);
    if (Gene::Equal(*tree, *again, 1) == 0) {
      Fail("a program reads back different from its prefix form");
    }
  } catch (const kelvra::ProgramError& e) {
    if (e.column() < 1 || e.column() > text.size() + 1) {
      Fail("a refusal outside the text");
    }
    if (std::string(e.what()).rfind("expected ", 0) != 0) {
      Fail("a refusal without what was expected");
    }
  }
}

// The infix form eval reads too: refused at a column inside the text, or
// read into a program whose formula reads back to the same formula.
void CheckInfix(const std::string& text, const kelvra::Primitives& primitives) {
  try {
    const std::string formula =
        kelvra::InfixForm(*kelvra::ParseInfix(text, primitives));
    if (kelvra::InfixForm(*kelvra::ParseInfix(formula, primitives)) !=
        formula) {
      Fail("a formula reads back different from itself");
    }
  } catch (const kelvra::ProgramError& e) {
    if (e.column() < 1 || e.column() > text.size() + 1) {
      Fail("a refusal of a formula outside the text");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const kelvra::Primitives primitives = kelvra::Primitives::OfProblem();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckBestTrees(text, primitives);
  CheckPrefix(text, primitives);
  CheckInfix(text, primitives);
  return 0;
}
