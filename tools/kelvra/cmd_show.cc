#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "app/files.h"
#include "kernel/fitness.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/formula.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/render.h"
#include "tools/kelvra/text_table.h"

namespace kelvra {
namespace {

struct ShowOptions {
  std::string file;
  std::string format = "prefix";
  bool formatGiven = false;
  long long record = -1;  // -1: the final record
  bool all = false;
  bool shortest = false;  // the shortest record of the best fitness
  bool check = false;
  std::string picture;
  ProblemChoice problem;
  bool problemGiven = false;
  std::string evaluations;  // empty: the run's, else 400
  bool front = false;       // FILE is a run record; show its front
};

std::string ReadText(const std::string& path) { return ReadInput(path); }

nlohmann::ordered_json TreeJson(const Gene& node,
                                const Primitives& primitives) {
  nlohmann::ordered_json tree = {{"symbol", primitives.SymbolOf(node.Value)}};
  // A real constant has no node value of its own to show: its value is
  // all there is.
  if (!IsRealConstant(node.Value)) tree["value"] = node.Value;
  if (double constant = 0; ConstantValue(node.Value, constant)) {
    tree["constant"] = NumberJson(constant);
  }
  if (node.IsFunction()) {
    nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
    for (const Gene& a : node.Arguments()) {
      arguments.push_back(TreeJson(a, primitives));
    }
    tree["arguments"] = std::move(arguments);
  }
  return tree;
}

// The generation whose record the final record repeats: the last one with
// the same tree, length and fitness; -1 when there is none.
long long GenerationOfBest(const BestTrees& trees) {
  for (std::size_t g = trees.Generations.size(); g-- > 0;) {
    const TreeRecord& record = trees.Generations[g];
    if (record.Length == trees.Best.Length &&
        record.Fitness == trees.Best.Fitness &&
        Gene::Equal(*record.Tree, *trees.Best.Tree, 1) != 0) {
      return static_cast<long long>(g);
    }
  }
  return -1;
}

nlohmann::ordered_json RecordJson(const BestTrees& trees, long long index,
                                  const Primitives& primitives) {
  const TreeRecord& record =
      index < 0 ? trees.Best
                : trees.Generations[static_cast<std::size_t>(index)];
  const long long generation = index < 0 ? GenerationOfBest(trees) : index;
  nlohmann::ordered_json out;
  out["record"] = index < 0 ? nlohmann::ordered_json("best")
                            : nlohmann::ordered_json(index);
  out["generation"] = generation < 0 ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(generation);
  out["line"] = record.Line;
  out["fitness"] = NumberJson(record.Fitness);
  out["length"] = record.Length;
  out["depth"] = TreeDepth(*record.Tree);
  out["prefix"] = PrefixForm(*record.Tree);
  out["infix"] = InfixForm(*record.Tree);
  if (const std::optional<LinearScale> scale = ScaleOfProgram(*record.Tree)) {
    out["scale"] = {{"a", NumberJson(scale->A)}, {"b", NumberJson(scale->B)}};
  }
  out["tree"] = TreeJson(*record.Tree, primitives);
  const std::vector<const Gene*> branches = ProgramTrees(*record.Tree);
  if (branches.size() > 1) {
    // With ADFs, "tree" is the result-producing branch, and every branch
    // follows by name.
    nlohmann::ordered_json named = nlohmann::ordered_json::array();
    for (std::uint32_t t = 0; t < branches.size(); ++t) {
      named.push_back({{"name", Problem::TreeName(t)},
                       {"tree", TreeJson(*branches[t], primitives)}});
    }
    out["branches"] = std::move(named);
  }
  return out;
}

std::string Label(long long index) {
  return index < 0 ? std::string("best") : std::to_string(index);
}

// Writes the records `indices` (-1 for the final one) in `format`.
void Print(const BestTrees& trees, const std::vector<long long>& indices,
           bool labelled, const std::string& format,
           const Primitives& primitives) {
  if (format == "json") {
    if (!labelled) {
      std::cout << RecordJson(trees, indices[0], primitives).dump(2) << "\n";
      return;
    }
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (long long index : indices) {
      all.push_back(RecordJson(trees, index, primitives));
    }
    std::cout << all.dump(2) << "\n";
    return;
  }
  for (long long index : indices) {
    const Gene& tree =
        *(index < 0 ? trees.Best
                    : trees.Generations[static_cast<std::size_t>(index)])
             .Tree;
    if (format == "dot") {
      std::cout << DotForm(tree, primitives, "record " + Label(index));
      continue;
    }
    if (labelled) std::cout << Label(index) << ": ";
    if (format == "formula" || format == "sympy" || format == "latex") {
      std::cout << FormulaForm(tree, format == "formula"
                                         ? FormulaStyle::Readable
                                     : format == "sympy" ? FormulaStyle::Sympy
                                                         : FormulaStyle::Latex)
                << "\n";
      continue;
    }
    std::cout << (format == "infix" ? InfixForm(tree) : PrefixForm(tree))
              << "\n";
  }
}

// Re-evaluates every record; names each one whose stored values differ, and
// a final record that is not the best of the run.
void Check(const BestTrees& trees, const std::string& file,
           std::uint32_t evaluations) {
  int differing = 0;
  auto compare = [&](const TreeRecord& record, const std::string& name) {
    const double fitness = FitnessOf(*record.Tree, evaluations);
    const std::uint32_t length = TreeLength(*record.Tree);
    if (NumberText(fitness) != NumberText(record.Fitness) ||
        length != record.Length) {
      ++differing;
      std::cerr << file << ":" << record.Line << ": " << name << ": stored "
                << "fitness " << NumberText(record.Fitness) << " and length "
                << record.Length << ", the program has fitness "
                << NumberText(fitness) << " and length " << length << "\n";
    }
  };
  for (std::size_t g = 0; g < trees.Generations.size(); ++g) {
    compare(trees.Generations[g], "record " + std::to_string(g));
  }
  compare(trees.Best, "the final record");
  // The best of the run is the last generation record of the best
  // fitness: a later best of equal fitness replaces an earlier one.
  const FitnessOrder order = TheProblem().Order;
  std::size_t best = 0;
  for (std::size_t g = 0; g < trees.Generations.size(); ++g) {
    if (!IsBetter(order, trees.Generations[best].Fitness,
                  trees.Generations[g].Fitness)) {
      best = g;
    }
  }
  const TreeRecord& expected = trees.Generations[best];
  if (expected.Fitness != trees.Best.Fitness ||
      expected.Length != trees.Best.Length ||
      Gene::Equal(*expected.Tree, *trees.Best.Tree, 1) == 0) {
    ++differing;
    std::cerr << file << ":" << trees.Best.Line
              << ": the final record is not the best of the run, record "
              << best << " (line " << expected.Line << ")\n";
  }
  const std::size_t count = trees.Generations.size() + 1;
  if (differing > 0) {
    throw CommandError(file + ": " + std::to_string(differing) +
                       (differing == 1 ? " difference" : " differences") +
                       " in " + std::to_string(count) + " records");
  }
  std::cout << file << ": " << count << " records agree with their programs\n";
}

// NAME.json, for the best-trees file NAMEb.dat; empty for a file of
// another name.
std::string RecordPathBeside(const std::string& file) {
  const std::string suffix = "b.dat";
  if (file.size() <= suffix.size() ||
      file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  return file.substr(0, file.size() - suffix.size()) + ".json";
}

// The record NAME.json of the run whose best-trees file is `file`
// (NAMEb.dat), when there is one that reads.
nlohmann::json RecordBeside(const std::string& file) {
  const std::string path = RecordPathBeside(file);
  std::string text;
  if (path.empty() || !ReadRegularFile(path, text).empty()) return nullptr;
  nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  return record.is_object() ? record : nlohmann::json(nullptr);
}

// The front of the run record `options.file` (loop=nsga2): a table of each
// member's measure, length, test measure (where there is one) and program,
// or the members as JSON.
void ShowFront(const ShowOptions& options) {
  std::string text;
  if (const std::string failure = ReadRegularFile(options.file, text);
      !failure.empty()) {
    throw CommandError(failure);
  }
  const nlohmann::ordered_json record =
      nlohmann::ordered_json::parse(text, nullptr, false);
  if (!record.is_object()) {
    throw CommandError(options.file + ": not a run record (JSON object)");
  }
  if (options.format == "dot" || options.format == "sympy" ||
      options.format == "latex") {
    throw UsageError(
        "show --front: --format must be infix, formula, prefix or json");
  }
  if (!record.contains("front") || !record["front"].is_array()) {
    throw CommandError(options.file +
                       " holds no front: only a run bred with --breed "
                       "loop=nsga2 records one");
  }
  const nlohmann::ordered_json& front = record["front"];
  if (options.format == "json") {
    std::cout << front.dump(2) << "\n";
    return;
  }
  const auto cell = [&](const nlohmann::ordered_json& member, const char* key) {
    if (!member.is_object() || !member.contains(key)) {
      throw CommandError(options.file + ": a member of \"front\" has no \"" +
                         key + "\"");
    }
    const nlohmann::ordered_json& value = member[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return ShortestNumber(value.get<double>());
    return value.dump();
  };
  bool tested = false;
  for (const nlohmann::ordered_json& member : front) {
    tested = tested || (member.is_object() && member.contains("test_fitness"));
  }
  const char* program = !options.formatGiven          ? "infix"
                        : options.format == "prefix"  ? "prefix"
                        : options.format == "formula" ? "formula"
                                                      : "infix";
  // A front of a problem whose values are not real has no formulas.
  if (std::string(program) == "formula" && !front.empty() &&
      front[0].is_object() && !front[0].contains("formula")) {
    program = "infix";
  }
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"FITNESS", "LENGTH"});
  if (tested) rows.back().push_back("TEST");
  rows.back().push_back("PROGRAM");
  for (const nlohmann::ordered_json& member : front) {
    rows.push_back({cell(member, "fitness"), cell(member, "length")});
    if (tested) rows.back().push_back(cell(member, "test_fitness"));
    rows.back().push_back(cell(member, program));
  }
  for (const std::string& line : TableLines(rows, {}, Alignment::Left)) {
    std::cout << line << "\n";
  }
}

void Show(const ShowOptions& options) {
  if (options.front) {
    ShowFront(options);
    return;
  }
  // The problem and the Evaluations of the run, from its record, unless
  // they are given.
  const nlohmann::json record = RecordBeside(options.file);
  const ProblemChoice choice = options.problemGiven || record.is_null()
                                   ? options.problem
                                   : ChoiceFromJson(record, options.file);
  const ChosenProblem& chosen = UseChosenProblem(choice);
  // A problem whose cases are drawn per run measures on the run's.
  if (record.is_object() && record.contains("seed") &&
      record["seed"].is_number_unsigned()) {
    chosen.Instance->UseRunSeed(record["seed"].get<std::uint32_t>());
  }
  if (!options.picture.empty()) {
    FileSet files;
    files.Input(options.file);
    if (!record.is_null()) files.Input(RecordPathBeside(options.file));
    for (const InputFile& input : ProblemInputs(chosen)) files.Input(input);
    files.Output(options.picture);
    if (const std::string failure = files.Check(); !failure.empty())
      throw CommandError(failure);
  }
  std::uint32_t evaluations = 400;
  if (!options.evaluations.empty()) {
    evaluations = static_cast<std::uint32_t>(std::stoul(options.evaluations));
  } else if (!record.is_null() && record.contains("parameters") &&
             record["parameters"].is_object() &&
             record["parameters"].contains("Evaluations") &&
             record["parameters"]["Evaluations"].is_number_unsigned()) {
    evaluations = record["parameters"]["Evaluations"].get<std::uint32_t>();
  }
  // The trees of a program: the run's ADFs, from its record.
  std::uint32_t adfs = 0;
  if (!record.is_null() && record.contains("parameters") &&
      record["parameters"].is_object() &&
      record["parameters"].contains("ADFs") &&
      record["parameters"]["ADFs"].is_number_unsigned()) {
    adfs = record["parameters"]["ADFs"].get<std::uint32_t>();
  }
  if (const std::string refused = TheProblem().UseADFs(adfs);
      !refused.empty()) {
    throw CommandError(options.file + ": " + refused);
  }
  const Primitives primitives = Primitives::OfProblem(static_cast<int>(adfs));
  BestTrees trees;
  try {
    trees = ReadBestTrees(ReadText(options.file), options.file, primitives);
  } catch (const ReadError& e) {
    throw CommandError(e.what());
  }
  std::vector<long long> indices;
  if (options.all) {
    for (std::size_t g = 0; g < trees.Generations.size(); ++g) {
      indices.push_back(static_cast<long long>(g));
    }
    indices.push_back(-1);
  } else if (options.shortest) {
    indices.push_back(
        static_cast<long long>(ShortestOfBest(trees, TheProblem().Order)));
  } else {
    if (options.record >= static_cast<long long>(trees.Generations.size())) {
      throw CommandError(options.file + " holds records 0 to " +
                         std::to_string(trees.Generations.size() - 1) +
                         ", and the final record (--best)");
    }
    indices.push_back(options.record);
  }
  if ((options.format == "sympy" || options.format == "latex") &&
      !FormulasAreReal()) {
    throw UsageError("show --format " + options.format + ": the problem " +
                     chosen.Name +
                     " does not have real values; sympy and latex are for "
                     "real-valued problems");
  }
  const bool quiet =
      (options.check || !options.picture.empty()) && !options.formatGiven;
  if (options.check) Check(trees, options.file, evaluations);
  if (!options.picture.empty()) {
    const long long index = indices[0];
    const Gene& tree =
        *(index < 0 ? trees.Best
                    : trees.Generations[static_cast<std::size_t>(index)])
             .Tree;
    try {
      RenderDot(DotForm(tree, primitives, "record " + Label(index)),
                options.picture, FormatOfPath(options.picture));
    } catch (const ToolError& e) {
      throw CommandError(std::string("show: ") + e.what());
    }
  }
  if (!quiet) Print(trees, indices, options.all, options.format, primitives);
}

}  // namespace

CLI::App* AddShowCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "show", "Show the programs of a best-trees file (NAMEb.dat)");
  command->footer(
      "Records are numbered as the report numbers generations, 0 for the "
      "initial population; the final record is the best of the run. The "
      "problem is the one NAME.json beside NAMEb.dat names, unless "
      "--problem or --problem-set is given.\n"
      "Formats: prefix (as the report prints a program), infix (a formula "
      "in the problem's symbols, with pdiv(a, b) for the built-in "
      "problem's protected division), formula (the infix form with "
      "variable-free subtrees folded to their value and a negative constant "
      "in a sum as a subtraction), sympy and latex (that formula for SymPy "
      "and LaTeX; real-valued problems), dot (a Graphviz digraph), json (the "
      "tree as nested objects, with fitness, length and depth). A program "
      "with ADFs (the run's, from NAME.json) shows every branch, named.");
  auto options = std::make_shared<ShowOptions>();
  command->add_option("FILE", options->file, "The best-trees file")->required();
  CLI::Option* format =
      command
          ->add_option("--format", options->format,
                       "prefix (default), infix, formula, sympy, latex, dot "
                       "or json")
          ->check(CLI::IsMember(
              {"prefix", "infix", "formula", "sympy", "latex", "dot", "json"}));
  CLI::Option* record = command->add_option("--record", options->record,
                                            "Show the record of generation N");
  record
      ->check(CLI::Validator(
          [](std::string& text) {
            const bool digits =
                !text.empty() && text.size() <= 18 &&
                text.find_first_not_of("0123456789") == std::string::npos;
            return digits ? std::string()
                          : "expected a generation number (0, 1, ...), "
                            "found '" +
                                text + "'";
          },
          "", "generation"))
      ->type_name("N");
  CLI::Option* best = command->add_flag(
      "--best", "Show the final record, the best of the run (the default)");
  CLI::Option* all =
      command->add_flag("--all", options->all, "Show every record");
  CLI::Option* shortest = command->add_flag(
      "--shortest", options->shortest,
      "Show the shortest record of the best fitness (the earliest of equal "
      "length): the final record follows the report's rule that a later "
      "best of equal fitness takes over, however long");
  CLI::Option* front = command->add_flag(
      "--front", options->front,
      "FILE is a run record NAME.json of a run bred with --breed loop=nsga2: "
      "show its front, a table of each member's fitness, length, test "
      "fitness and program (--format infix, the default, formula or prefix), "
      "or the members as JSON (--format json)");
  front->excludes(record)->excludes(best)->excludes(all)->excludes(shortest);
  record->excludes(best)->excludes(all)->excludes(shortest);
  best->excludes(all)->excludes(shortest);
  all->excludes(shortest);
  AddProblemOptions(command, options->problem);
  command
      ->add_option("--evaluations", options->evaluations,
                   "The run parameter Evaluations that --check measures "
                   "with (default: the run's, from NAME.json beside "
                   "NAMEb.dat, else 400)")
      ->type_name("N")
      ->check(CLI::Range(0u, 4294967295u));
  command->add_flag("--check", options->check,
                    "Re-evaluate every record and compare its stored fitness "
                    "and length; exit status 1 on any difference");
  CLI::Option* picture = command->add_option(
      "--picture", options->picture,
      "Draw the program with Graphviz dot into FILE (.svg, .png or .pdf)");
  picture->type_name("FILE")->excludes(all)->excludes(front);
  command->get_option("--check")->excludes(front);
  command->get_option("--problem")->excludes(front);
  command->callback([options, format, command]() {
    options->formatGiven = format->count() > 0;
    options->problemGiven =
        command->count("--problem") > 0 || command->count("--problem-set") > 0;
    try {
      if (!options->picture.empty()) FormatOfPath(options->picture);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("show --picture: ") + e.what());
    }
    Show(*options);
  });
  return command;
}

}  // namespace kelvra
