#include "tools/kelvra/record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/checkpoint.h"
#include "app/report.h"
#include "kernel/fitness.h"
#include "kernel/individual.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/formats.h"

namespace kelvra {
namespace {

// The shortest text that reads back as exactly `value`, of its own type.
template <typename Real>
std::string Shortest(Real value) {
  char text[64];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::array<std::uint32_t, 7> ParameterValues(const GPVariables& parameters) {
  std::array<std::uint32_t, 7> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = parameters.*ParameterFields[i].Field;
  }
  return values;
}

const ParameterField* FindParameterKey(const std::string& name) {
  for (const ParameterField& key : ParameterFields) {
    if (name == key.Name) return &key;
  }
  return nullptr;
}

std::string FullPrecision(float value) { return Shortest(value); }

std::optional<std::uint64_t> ParseWhole(std::string_view text,
                                        std::uint64_t low, std::uint64_t high) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (high - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < low) return std::nullopt;
  return value;
}

std::string ShortestNumber(double value) { return ShortestText(value); }

nlohmann::ordered_json NumberJson(double value) {
  if (!std::isfinite(value)) return NumberText(value);
  if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

std::string HistoryLine(const GenerationStats& s) {
  std::ostringstream row;
  row << s.Generation << ',' << s.Evaluations << ','
      << NumberText(s.BestFitness) << ',' << s.BestLength << ','
      << FullPrecision(s.AverageFitness) << ','
      << FullPrecision(s.AverageLength) << ',' << NumberText(s.BestOfRunFitness)
      << ',' << s.BestOfRunLength;
  return row.str();
}

BestProgram DescribeProgram(const GP& gp, std::int64_t generation) {
  BestProgram best;
  best.Fitness = gp.Fitness;
  best.Length = gp.Length;
  best.Depth = TreeDepth(*gp.Tree(0));
  best.Generation = generation;
  if (gp.TreeCount > 1) {
    // Every branch, named.
    best.Prefix = PrefixForm(*gp.Tree(0));
  } else {
    std::ostringstream prefix;
    prefix << gp;
    best.Prefix = prefix.str();
    if (!best.Prefix.empty() && best.Prefix.back() == '\n') {
      best.Prefix.pop_back();
    }
  }
  best.Infix = InfixForm(*gp.Tree(0));
  return best;
}

void DescribeFit(const Gene& root, BestProgram& program) {
  program.Scale = ScaleOfProgram(root);
  program.Training = ProgramQuality(root, false);
  if (TheProblem().TestCaseCount() > 0) {
    program.Test = ProgramQuality(root, true);
  }
}

bool ReplacesShortest(const std::optional<BestProgram>& shortest,
                      FitnessOrder order, double fitness,
                      std::uint32_t length) {
  return !shortest || IsBetterOrShorter(order, fitness, length,
                                        shortest->Fitness, shortest->Length);
}

namespace {

nlohmann::ordered_json ProgramJson(const std::optional<BestProgram>& program) {
  if (!program) return nullptr;
  nlohmann::ordered_json json = {{"fitness", NumberJson(program->Fitness)},
                                 {"length", program->Length},
                                 {"depth", program->Depth},
                                 {"generation", program->Generation},
                                 {"prefix", program->Prefix},
                                 {"infix", program->Infix}};
  if (program->TestFitness) {
    json["test_fitness"] = NumberJson(*program->TestFitness);
  }
  if (program->Scale) {
    json["scale"] = {{"a", NumberJson(program->Scale->A)},
                     {"b", NumberJson(program->Scale->B)}};
  }
  for (const auto& [quality, prefix] : {std::pair(&program->Training, ""),
                                        std::pair(&program->Test, "test_")}) {
    if (!*quality) continue;
    json[std::string(prefix) + "r2"] = NumberJson((*quality)->R2);
    json[std::string(prefix) + "rmse"] = NumberJson((*quality)->Rmse);
    json[std::string(prefix) + "nmse"] = NumberJson((*quality)->Nmse);
  }
  return json;
}

}  // namespace

nlohmann::ordered_json RecordJson(const RecordOfRun& r) {
  nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < r.Parameters.size(); ++i) {
    parameters[ParameterFields[i].Name] = r.Parameters[i];
  }
  nlohmann::ordered_json json;
  json["program"] = "kelvra";
  json["version"] = r.Version;
  if (!r.Problem.is_null()) json["problem"] = r.Problem;
  json["seed"] = r.Seed;
  json["population"] = r.Population;
  json["generations"] = r.Generations;
  json["generations_run"] = r.GenerationsRun;
  json["parameters"] = parameters;
  if (r.Breeding != BreedingSettings{})
    json["breeding"] = BreedingJson(r.Breeding);
  if (r.Islands) {
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const IslandOfRun& island : r.Islands->Members) {
      members.push_back({{"seed", island.Seed},
                         {"best", ProgramJson(island.Best)},
                         {"files",
                          {{"report", island.ReportFile},
                           {"best_trees", island.BestTreesFile},
                           {"history", island.HistoryFile}}}});
    }
    json["islands"] = {{"count", r.Islands->Count},
                       {"migrate", r.Islands->Migration},
                       {"members", members}};
  }
  if (std::floor(r.Target) == r.Target && std::fabs(r.Target) < 9.0e15) {
    json["target"] = static_cast<std::int64_t>(r.Target);
  } else {
    json["target"] = r.Target;
  }
  if (r.StopAfterTarget != 0) json["stop_after_target"] = r.StopAfterTarget;
  json["target_generation"] = nullptr;
  if (r.TargetGeneration) json["target_generation"] = *r.TargetGeneration;
  if (r.BestHits) json["best_hits"] = *r.BestHits;
  json["best"] = ProgramJson(r.Best);
  json["shortest"] = ProgramJson(r.Shortest);
  if (r.Front) {
    json["front"] = nlohmann::ordered_json::array();
    for (const RecordOfRun::FrontMember& member : *r.Front) {
      nlohmann::ordered_json program = ProgramJson(member.Program);
      if (!member.Formula.empty()) {
        // After "infix".
        nlohmann::ordered_json ordered;
        for (const auto& [key, value] : program.items()) {
          ordered[key] = value;
          if (key == "infix") ordered["formula"] = member.Formula;
        }
        program = ordered;
      }
      json["front"].push_back(program);
    }
  }
  json["evaluations"] = r.Evaluations;
  json["node_case_evaluations"] = r.NodeCaseEvaluations;
  json["wall_seconds"] = r.WallSeconds;
  json["finished"] = r.Finished;
  json["files"] = {{"report", r.ReportFile},
                   {"best_trees", r.BestTreesFile},
                   {"history", r.HistoryFile}};
  return json;
}

void WriteRunRecord(const std::string& path, const RecordOfRun& record) {
  // Written beside, synced and renamed: the record is the old one or the
  // new one, whole.
  if (const std::string failure =
          WriteFileAtomically(path, RecordJson(record).dump(2) + "\n");
      !failure.empty())
    throw CommandError("cannot write the run record '" + path +
                       "': " + failure);
}

}  // namespace kelvra
