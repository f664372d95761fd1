/*
 * Turns the files of finished or stopped runs into statistics on how often and how cheaply they
 * succeed. ReadRunRecord loads a JSON record with the CSV history beside it, and ParseRunRecord
 * checks both against each other, so that the code after it can index a history by generation.
 * CheckOneConfiguration must pass before ComputeStatistics, which takes the configuration from the
 * first record alone and pools the runs into one BatchStatistics. The four writers at the end
 * (table, CSV, JSON, plot script) only read that result. Input that cannot be used ends in a
 * CommandError naming the file.
 */
#include "tools/kelvra/stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "app/files.h"
#include "kernel/registry.h"
#include "params/variables.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/text_table.h"

namespace kelvra {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Since it never returns, callers can go on to use an iterator or value right after their check,
// with no else branch.
[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
  throw CommandError(where + ": " + what);
}

// The 1-based line of byte `offset` in `text`.
std::size_t LineOf(const std::string& text, std::size_t offset) {
  // An offset past the end would take the iterator below out of the text, so it is clamped.
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + offset, '\n'));
}

// The parser keeps a number as unsigned only when it is written as a whole number without a sign
// and fits 64 bits, so -1, 3.0 and 1e3 are refused rather than converted.
std::uint64_t UnsignedField(const std::string& name, const json& object,
                            const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) Refuse(name, std::string("no \"") + key + "\"");
  if (!it->is_number_unsigned())
    Refuse(name, std::string("\"") + key +
                     "\" must be a whole number from 0, found " + it->dump());
  return it->get<std::uint64_t>();
}

// Unlike UnsignedField, this takes whole, negative and fractional numbers alike and gives them as
// a double.
double NumberField(const std::string& name, const json& object,
                   const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) Refuse(name, std::string("no \"") + key + "\"");
  if (!it->is_number())
    Refuse(name, std::string("\"") + key + "\" must be a number, found " +
                     it->dump());
  return it->get<double>();
}

// A finite decimal number filling the whole of `text`.
bool ReadNumber(const std::string& text, double& value) {
  // from_chars skips no blanks and takes no leading plus, so " 1" and "+1" fail.
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Comparing ptr with end refuses trailing text such as "1.5x". The isfinite test is needed
  // because from_chars also reads "inf" and "nan". It comes last, as value is set only when the
  // reading succeeded.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// For an unsigned type from_chars accepts no minus sign, and a number beyond 64 bits comes back as
// an error instead of wrapping. "-1", "1.0" and the empty text are all refused.
bool ReadCount(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Plain splitting without quotes. There is one field more than there are commas: "1,,2" gives
// three fields, a trailing comma gives an empty last one, and an empty line gives one empty field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto comma = line.find(',', start);
    // For the last field comma is npos, and npos - start is at least as long as what is left, so
    // substr takes the rest of the line.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Checks the header, then each row for its width, its numbers and its generation. On return
// rows[g] is the row of generation g, which ComputeStatistics relies on when it indexes by
// generation. A text with only a header gives an empty list, which the caller has to refuse.
std::vector<HistoryEntry> ParseHistory(const std::string& name,
                                       const std::string& csv) {
  std::vector<HistoryEntry> rows;
  std::istringstream in(csv);
  std::string line;
  std::size_t number = 0;
  HistoryLayout layout;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF line end in place; it would spoil the header
    // comparison and the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = name + ":" + std::to_string(number);
    if (number == 1) {
      // A run whose problem succeeds by hits adds their column, loop=nsga2
      // the front's, a regression run its best's fit: statistics read the
      // hits alone.
      layout = LayoutOfHistory(line);
      // A layout of no columns stands for a header that was not recognized.
      if (layout.Columns == 0)
        Refuse(where, std::string("expected the header '") + HistoryHeader +
                          "', found '" + line + "'");
      continue;
    }
    const std::vector<std::string> fields = SplitFields(line);
    // The width is checked before the fields are read by index. An empty line fails here too, as
    // it splits into one field.
    if (fields.size() != layout.Columns)
      Refuse(where, "expected " + std::to_string(layout.Columns) +
                        " comma-separated values, found " +
                        std::to_string(fields.size()));
    // The hits are only checked to be a count; they are not kept in the row.
    std::uint64_t hits = 0;
    if (layout.Hits && !ReadCount(fields.back(), hits))
      Refuse(where, "expected numbers, found '" + line + "'");
    HistoryEntry row;
    std::uint64_t generation = 0;
    double values[6];
    bool ok = ReadCount(fields[0], generation) &&
              ReadCount(fields[1], row.Evaluations);
    // Fields 2 to 7 go to values 0 to 5. The loop stops at the first bad number, and the refusal
    // below then keeps the unset rest from being used.
    for (int i = 0; ok && i < 6; ++i) ok = ReadNumber(fields[2 + i], values[i]);
    if (!ok) Refuse(where, "expected numbers, found '" + line + "'");
    // The number of rows kept so far is the generation due next: after rows 0 and 1 this one must
    // say 2. Gaps, repeats and rows out of order are refused here.
    if (generation != rows.size())
      Refuse(where, "expected generation " + std::to_string(rows.size()) +
                        ", found " + fields[0]);
    row.Generation = static_cast<std::int64_t>(generation);
    row.BestFitness = values[0];
    row.BestLength = values[1];
    row.AverageFitness = values[2];
    row.AverageLength = values[3];
    row.BestOfRunFitness = values[4];
    row.BestOfRunLength = values[5];
    rows.push_back(row);
  }
  // No line at all was read, not even a header.
  if (number == 0) Refuse(name, "empty, expected the header row");
  return rows;
}

// The name of the history beside a record: NAME.csv for NAME.json.
std::string HistoryPath(const std::string& jsonPath) {
  // Only the last extension is replaced: "out/a.1.json" gives "out/a.1.csv".
  std::filesystem::path path(jsonPath);
  path.replace_extension(".csv");
  return path.string();
}

// Puts commas between groups of three digits. Working from the right keeps the positions further
// left valid: 1234567 becomes 1234,567 and then 1,234,567.
std::string FormatCount(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // The index is signed because it drops to 0 or below at the end. Stopping above 0 keeps 123 from
  // becoming ",123".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// Uses a stream of its own, so that the fixed format and precision do not stick to the stream the
// caller prints on.
std::string Fixed(double value, int decimals) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(decimals) << value;
  return out.str();
}

// a * b, or the largest count when that does not fit or b does not exist
// (a probability bound that rounded to 0).
std::uint64_t Product(std::uint64_t a, std::optional<std::uint64_t> b) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // The division tests for overflow before the product could wrap around; a != 0 keeps it from
  // dividing by zero. A missing b gives the largest count even when a is 0.
  if (!b || (a != 0 && *b > most / a)) return most;
  return a * *b;
}

// Reads the record first and then the history, whose row count can only be judged against the
// record. Optional parts (islands, breeding, best) leave the defaults of RecordedRun when absent,
// while the other fields are required. Wrongly typed values not tested here throw a json
// exception, which ParseRunRecord turns into a refusal.
RecordedRun ParseRecordFields(const std::string& name, const json& record,
                              const std::string& csv) {
  if (!record.is_object()) Refuse(name, "expected a JSON object");
  RecordedRun run;
  run.Path = name;
  run.Seed = UnsignedField(name, record, "seed");
  run.Population = UnsignedField(name, record, "population");
  run.Generations = UnsignedField(name, record, "generations");
  run.GenerationsRun = UnsignedField(name, record, "generations_run");
  const std::string largest = std::to_string(LargestRunCount);
  if (run.Population == 0 || run.Population > LargestRunCount)
    Refuse(name, "\"population\" must be from 1 to " + largest);
  if (run.Generations > LargestRunCount)
    Refuse(name, "\"generations\" must be from 0 to " + largest);
  // ComputeStatistics makes rows only up to the generations asked for, so a run cannot claim to
  // have gone beyond them.
  if (run.GenerationsRun > run.Generations)
    Refuse(name, "\"generations_run\" is above \"generations\"");
  const auto parameters = record.find("parameters");
  if (parameters == record.end() || !parameters->is_object())
    Refuse(name, "expected \"parameters\", an object of the gp.ini values");
  // Each record's parameters are stored in the order of ParameterFields, whatever their order in
  // the JSON. CheckOneConfiguration can therefore compare them by position.
  for (const ParameterField& field : ParameterFields) {
    const char* key = field.Name;
    run.Parameters.emplace_back(key, UnsignedField(name, *parameters, key));
  }
  const auto islands = record.find("islands");
  if (islands != record.end()) {
    if (!islands->is_object()) Refuse(name, "\"islands\" must be an object");
    run.Islands = UnsignedField(name, *islands, "count");
    // 1u << 20 is the 1048576 of the message. A count of 0 would make the individuals processed,
    // and with them the effort, 0.
    if (run.Islands == 0 || run.Islands > (1u << 20))
      Refuse(name, "\"islands\".\"count\" must be from 1 to 1048576");
    const auto migrate = islands->find("migrate");
    if (migrate == islands->end() || !migrate->is_string())
      Refuse(name, "expected \"islands\".\"migrate\", a text");
    run.Migration = migrate->get<std::string>();
  }
  const auto breeding = record.find("breeding");
  if (breeding != record.end()) {
    // The returned text says what is wrong and is empty when the settings were read. The
    // population has passed its range check above before it is narrowed to 32 bits.
    const std::string problem = BreedingFromJson(
        *breeding, static_cast<std::uint32_t>(run.Population), run.Breeding);
    if (!problem.empty()) Refuse(name, problem);
  }
  const ProblemChoice problem = ChoiceFromJson(record, name);
  run.Problem = DescribeChoice(problem);
  const auto described = record.find("problem");
  // Higher fitness counts as better unless the problem's "order" is exactly "lower"; a missing
  // problem or order means higher.
  run.LowerIsBetter = described != record.end() && described->is_object() &&
                      described->value("order", "") == "lower";
  run.Target = NumberField(name, record, "target");
  // The key must be there even for a run that missed its target: null says so, and
  // TargetGeneration then stays empty.
  const auto reached = record.find("target_generation");
  if (reached == record.end()) Refuse(name, "no \"target_generation\"");
  if (!reached->is_null()) {
    // The type is tested before the value is read. Comparing with GenerationsRun refuses a
    // generation the run did not get to.
    if (!reached->is_number_unsigned() ||
        reached->get<std::uint64_t>() > run.GenerationsRun)
      Refuse(name,
             "\"target_generation\" must be null or a generation run, found " +
                 reached->dump());
    run.TargetGeneration = reached->get<std::int64_t>();
  }
  // The presence of the key alone marks success by hits; its value is not looked at.
  run.ByHits = record.contains("best_hits");
  const auto finished = record.find("finished");
  if (finished == record.end() || !finished->is_boolean())
    Refuse(name, "expected \"finished\", true or false");
  run.Finished = finished->get<bool>();
  // A test R^2 is optional, so a missing or non-numeric one leaves TestR2 empty instead of
  // refusing the record.
  const auto best = record.find("best");
  if (best != record.end() && best->is_object()) {
    const auto r2 = best->find("test_r2");
    if (r2 != best->end() && r2->is_number()) run.TestR2 = r2->get<double>();
  }

  // From here on refusals name the CSV file, since the record itself has been accepted.
  const std::string csvName = HistoryPath(name);
  run.History = ParseHistory(csvName, csv);
  if (run.History.empty())
    Refuse(csvName, "holds no generation, expected at least generation 0");
  // Generation 0 has a row too, so 50 generations run need 51 rows. A run that is not finished may
  // hold another number.
  if (run.Finished && run.History.size() != run.GenerationsRun + 1)
    Refuse(csvName, "expected " + std::to_string(run.GenerationsRun + 1) +
                        " generations as the record says, found " +
                        std::to_string(run.History.size()));
  // ComputeStatistics looks up the evaluations in this very row. For a finished run the checks
  // above already ensure it exists; an unfinished one may have a shorter history.
  if (run.TargetGeneration &&
      static_cast<std::size_t>(*run.TargetGeneration) >= run.History.size())
    Refuse(csvName, "has no row for the target generation " +
                        std::to_string(*run.TargetGeneration));
  return run;
}

}  // namespace

// Works in two steps, so that text that is not JSON and JSON with unusable values get different
// messages. It takes the contents of both files as text and reads nothing from disk; name serves
// the messages and gives the name of the history.
RecordedRun ParseRunRecord(const std::string& name, const std::string& text,
                           const std::string& csv) {
  json record;
  try {
    record = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser counts bytes from 1 and LineOf takes an offset from 0, hence the minus 1; a
    // position of 0 is kept from wrapping around.
    Refuse(
        name + ":" + std::to_string(LineOf(text, e.byte > 0 ? e.byte - 1 : 0)),
        "not valid JSON");
  } catch (const json::out_of_range&) {
    // A number beyond a double (1e400): the parser names no position.
    Refuse(name, "not valid JSON: a number is too large");
  } catch (const json::exception&) {
    Refuse(name, "not valid JSON");
  }
  try {
    return ParseRecordFields(name, record, csv);
  } catch (const json::exception&) {
    // Every value is checked for its type before it is read; this is the
    // last guard, so that no reader of outside text ends the program.
    Refuse(name, "holds a value that cannot be read");
  }
}

// Reads the record before its history, so when both are missing the message names the record.
// ReadRegularFile returns what went wrong, or an empty text when the file was read.
RecordedRun ReadRunRecord(const std::string& jsonPath) {
  std::string text, csv;
  for (const auto& [path, bytes] :
       {std::pair{jsonPath, &text}, std::pair{HistoryPath(jsonPath), &csv}}) {
    if (const std::string failure = ReadRegularFile(path, *bytes);
        !failure.empty())
      throw CommandError(path + ": " + failure);
  }
  return ParseRunRecord(jsonPath, text, csv);
}

// Searches the folder and its subfolders for JSON files with a CSV of the same name beside them.
// The paths come back sorted, and the list may be empty.
std::vector<std::string> FindRunRecords(const std::string& dir) {
  namespace fs = std::filesystem;
  // With an error code the filesystem calls report a failure here instead of throwing an exception
  // of their own.
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    throw CommandError(
        dir + (fs::exists(dir, error) ? ": not a folder" : ": no such folder"));
  }
  std::vector<std::string> found;
  fs::recursive_directory_iterator it(dir, error), end;
  if (error) throw CommandError(dir + ": " + error.message());
  for (; it != end; it.increment(error)) {
    if (error) throw CommandError(dir + ": " + error.message());
    if (!it->is_regular_file(error) || it->path().extension() != ".json")
      continue;
    const std::string path = it->path().string();
    // A JSON file without its history cannot be used for statistics and is passed over silently.
    if (!fs::exists(HistoryPath(path), error)) continue;
    // Only an object that speaks of generations run is a run record; a
    // batch manifest or a statistics summary is not. A record that cannot
    // be parsed is left to the caller, which says why.
    std::string text;
    if (ReadRegularFile(path, text).empty()) {
      // The last argument turns exceptions off: text that is not JSON gives a discarded value.
      // Such a file is kept, as is one that could not be read, so that ReadRunRecord can report
      // it.
      const json value = json::parse(text, nullptr, false);
      if (!value.is_discarded() &&
          (!value.is_object() || !value.contains("generations_run")))
        continue;
    }
    found.push_back(path);
  }
  // Directories are walked in no particular order. Sorting makes the first record, which supplies
  // the configuration and is named in the messages, the same on each call.
  std::sort(found.begin(), found.end());
  return found;
}

// Compares each run with the first, which is enough because equality with it makes the others
// equal among themselves. The first difference found throws and names both files; an empty list
// passes.
void CheckOneConfiguration(const std::vector<RecordedRun>& records,
                           bool sameTarget) {
  if (records.empty()) return;
  const RecordedRun& first = records.front();
  for (const RecordedRun& run : records) {
    const auto differ = [&](const std::string& what, const std::string& a,
                            const std::string& b) {
      throw CommandError("mixed configurations: " + what + " is " + a + " in " +
                         first.Path + " but " + b + " in " + run.Path);
    };
    if (run.Problem != first.Problem) {
      throw CommandError("mixed problems: " + first.Problem + " in " +
                         first.Path + " but " + run.Problem + " in " +
                         run.Path);
    }
    if (run.Population != first.Population)
      differ("the population", std::to_string(first.Population),
             std::to_string(run.Population));
    if (run.Islands != first.Islands)
      differ("the number of islands", std::to_string(first.Islands),
             std::to_string(run.Islands));
    if (run.Migration != first.Migration)
      differ("the migration", "'" + first.Migration + "'",
             "'" + run.Migration + "'");
    if (run.Generations != first.Generations)
      differ("the number of generations", std::to_string(first.Generations),
             std::to_string(run.Generations));
    // Position i is the same parameter in both runs, as ParseRecordFields fills the list in a
    // fixed order.
    for (std::size_t i = 0; i < first.Parameters.size(); ++i) {
      if (run.Parameters[i].second != first.Parameters[i].second)
        differ(first.Parameters[i].first,
               std::to_string(first.Parameters[i].second),
               std::to_string(run.Parameters[i].second));
    }
    if (const auto differs = BreedingDifference(first.Breeding, run.Breeding))
      differ("breeding " + differs->Key, differs->First, differs->Second);
    // Without sameTarget, runs with different targets may be mixed. ComputeStatistics should then
    // be given a target, as it otherwise reports the first record's.
    if (sameTarget && run.Target != first.Target)
      differ("the target", ShortestNumber(first.Target),
             ShortestNumber(run.Target));
  }
}

// The Wilson score interval, which stays within 0 to 1 and keeps a useful width even when no run
// or each run succeeds. For 5 successes in 10 trials and a quantile of 1.96 the centre is 0.5 and
// the half width about 0.263, giving 0.237 to 0.763. Successes must not exceed trials, or the root
// could be taken of a negative number.
Interval WilsonInterval(std::uint64_t successes, std::uint64_t trials,
                        double quantile) {
  // Without trials nothing is known, so the interval is the whole range; it also avoids dividing
  // by zero.
  if (trials == 0) return {0, 1};
  const double n = static_cast<double>(trials);
  const double p = static_cast<double>(successes) / n;
  const double z2 = quantile * quantile;
  const double denominator = 1 + z2 / n;
  const double centre = (p + z2 / (2 * n)) / denominator;
  const double half =
      quantile * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / denominator;
  // At p = 0 and p = 1 the bound on that side is exactly 0 or 1.
  return {successes == 0 ? 0.0 : std::max(0.0, centre - half),
          successes == trials ? 1.0 : std::min(1.0, centre + half)};
}

// The number of independent runs that together succeed at least once with probability z: the
// smallest R with 1 - (1 - P)^R >= z, found as ln(1 - z) / ln(1 - P) rounded up. For P = 0.5 and z
// = 0.99 the ratio is 6.64, so 7 runs.
std::optional<std::uint64_t> RunsNeeded(double probability, double z) {
  // With no chance of success no number of runs is enough, so there is no result. Written as a
  // negation, the test also catches a NaN.
  if (!(probability > 0)) return std::nullopt;
  if (probability >= 1) return 1;
  // log1p keeps its precision for a small probability, where 1 - P would round towards 1 and lose
  // it.
  const double ratio = std::log(1 - z) / std::log1p(-probability);
  // A single run already reaches z when P is at least z, as with P = 0.995 and z = 0.99. At least
  // one run is needed in any case.
  if (!(ratio > 1)) return 1;
  // 2^64 is about 1.845e19, and converting a double beyond the range of the integer is undefined,
  // so large ratios stop at the largest count.
  if (ratio >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  // Logarithms carry rounding errors of a few units in the last place; a
  // ratio that close to a whole number is that number.
  const double whole = std::nearbyint(ratio);
  // For P = 0.9 and z = 0.99 the exact ratio is 2; a rounding error just above it would make ceil
  // give 3.
  if (std::fabs(ratio - whole) <= 1e-9 * whole)
    return static_cast<std::uint64_t>(whole);
  return static_cast<std::uint64_t>(std::ceil(ratio));
}

// Interpolates linearly between the two nearest sorted values. For 1, 2, 3, 4 and q = 0.25 the
// position is 0.75, which gives 1.75. The values must not be empty, since size() - 1 would wrap
// around, and q must lie from 0 to 1. The list is taken by value because it is sorted here.
double QuantileOf(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(position));
  // At q = 1 the position is the last value, which has no neighbour above it.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return values[below] + fraction * (values[above] - values[below]);
}

// Needs at least one record, all of one configuration and each with at least generation 0. It
// finds each run's first success, builds one row per generation from those, and then works out the
// effort twice: in individuals by generation, and in evaluations.
BatchStatistics ComputeStatistics(const std::vector<RecordedRun>& records,
                                  std::optional<double> target, double z) {
  BatchStatistics stats;
  const RecordedRun& first = records.front();
  stats.Problem = first.Problem;
  stats.LowerIsBetter = first.LowerIsBetter;
  stats.Population = first.Population;
  stats.Islands = first.Islands;
  stats.Migration = first.Migration;
  stats.Generations = first.Generations;
  stats.Parameters = first.Parameters;
  stats.Breeding = first.Breeding;
  // A target given by the caller replaces the recorded one, and success is then judged by fitness
  // even where the runs counted hits.
  stats.Target = target ? *target : first.Target;
  stats.ByHits = !target && first.ByHits;
  stats.Z = z;
  stats.Runs = records.size();
  std::vector<double> r2;
  for (const RecordedRun& run : records) {
    if (run.TestR2) r2.push_back(*run.TestR2);
  }
  // The spread is given only when each record has a test R^2; quartiles over part of the runs
  // would not describe the batch.
  if (!r2.empty() && r2.size() == records.size()) {
    stats.TestR2 = BatchStatistics::Spread{
        QuantileOf(r2, 0.25), QuantileOf(r2, 0.5), QuantileOf(r2, 0.75)};
  }

  // The generation of each run's first success, if any, and the evaluations
  // it had performed by then.
  std::vector<std::optional<std::int64_t>> firstSuccess;
  std::vector<std::uint64_t> successEvaluations;
  for (const RecordedRun& run : records) {
    // Without a target of the caller's, the generation recorded by the run itself counts, whether
    // it came from hits or from fitness.
    std::optional<std::int64_t> at = run.TargetGeneration;
    if (target) {
      at.reset();
      for (const HistoryEntry& row : run.History) {
        const bool reached = first.LowerIsBetter ? row.BestFitness <= *target
                                                 : row.BestFitness >= *target;
        // The first row that reaches the target is the success; later rows do not matter.
        if (reached) {
          at = row.Generation;
          break;
        }
      }
    }
    firstSuccess.push_back(at);
    if (at)
      successEvaluations.push_back(
          run.History[static_cast<std::size_t>(*at)].Evaluations);
  }

  const double runs = static_cast<double>(stats.Runs);
  // Generation 0 counts as well, so 50 generations give 51 rows, even if each run stopped earlier.
  for (std::uint64_t i = 0; i <= stats.Generations; ++i) {
    GenerationStatistics row;
    row.Generation = static_cast<std::int64_t>(i);
    std::vector<double> best, length;
    for (std::size_t r = 0; r < records.size(); ++r) {
      // A success counts in its own generation and in those after it, so Successes never falls
      // from row to row.
      if (firstSuccess[r] && *firstSuccess[r] <= row.Generation)
        ++row.Successes;
      const std::vector<HistoryEntry>& history = records[r].History;
      // A run that stopped early stands at its last row for the remaining generations, so each
      // quartile is taken over the same number of runs.
      const HistoryEntry& at = history[std::min<std::size_t>(
          static_cast<std::size_t>(i), history.size() - 1)];
      best.push_back(at.BestFitness);
      length.push_back(at.AverageLength);
    }
    row.Probability = static_cast<double>(row.Successes) / runs;
    row.Bounds = WilsonInterval(row.Successes, stats.Runs);
    row.RunsNeeded = RunsNeeded(row.Probability, z);
    // An island run processes every island's members each generation.
    row.Individuals = stats.Population * stats.Islands * (i + 1);
    // With 500 members on one island, generation 7 has processed 500 * 1 * 8 = 4000 individuals;
    // at P = 0.5 and z = 0.99 seven runs are needed, an effort of 28000. Before the first success
    // there is no effort.
    if (row.RunsNeeded) row.Effort = Product(row.Individuals, row.RunsNeeded);
    row.BestFitnessQ1 = QuantileOf(best, 0.25);
    row.BestFitnessMedian = QuantileOf(best, 0.5);
    row.BestFitnessQ3 = QuantileOf(best, 0.75);
    row.AverageLengthQ1 = QuantileOf(length, 0.25);
    row.AverageLengthMedian = QuantileOf(length, 0.5);
    row.AverageLengthQ3 = QuantileOf(length, 0.75);
    // The comparison is strict, so of equal efforts the earliest generation is kept.
    if (row.Effort && (!stats.MinimumEffort ||
                       *row.Effort < stats.MinimumEffort->Individuals)) {
      Effort effort;
      effort.Individuals = *row.Effort;
      effort.Generation = row.Generation;
      effort.RunsNeeded = *row.RunsNeeded;
      // The bounds cross over: the higher success probability needs fewer runs and so gives the
      // lower effort. Where the lower probability has rounded to 0, Product gives the largest
      // count.
      effort.Low = Product(row.Individuals, RunsNeeded(row.Bounds.High, z));
      effort.High = Product(row.Individuals, RunsNeeded(row.Bounds.Low, z));
      stats.MinimumEffort = effort;
    }
    stats.PerGeneration.push_back(row);
  }
  // Successes add up over the generations, so the last row holds the total.
  stats.Successes =
      stats.PerGeneration.empty() ? 0 : stats.PerGeneration.back().Successes;
  stats.SuccessRate = static_cast<double>(stats.Successes) / runs;
  stats.SuccessBounds = WilsonInterval(stats.Successes, stats.Runs);

  // Once sorted, the entry at k has k successes at or before it, which gives the probability
  // below. For successes at 100, 300 and 300 evaluations in 4 runs with z = 0.99, stopping at 100
  // needs 17 runs (1700 evaluations), and stopping at 300 has P = 0.75 and needs 4 (1200), so 1200
  // is the result.
  std::sort(successEvaluations.begin(), successEvaluations.end());
  for (std::size_t k = 0; k < successEvaluations.size(); ++k) {
    // Runs stopped after e evaluations succeed with P(e) = (k + 1) / runs,
    // counting the runs that succeeded at e exactly.
    if (k + 1 < successEvaluations.size() &&
        successEvaluations[k + 1] == successEvaluations[k])
      continue;
    const std::uint64_t e = successEvaluations[k];
    // k + 1 is at least 1, so the probability is above 0 and there is a value to take.
    const std::uint64_t needed =
        RunsNeeded(static_cast<double>(k + 1) / runs, z).value();
    const std::uint64_t effort = Product(e, needed);
    // On a tie the smaller number of evaluations per run stays, as the list is walked upwards.
    if (!stats.EvaluationsEffort ||
        effort < stats.EvaluationsEffort->Evaluations)
      stats.EvaluationsEffort = EvaluationEffort{effort, e, needed};
  }
  return stats;
}

// Prints a summary for reading, then a table with one line per generation. Its probabilities are
// rounded to four decimals; the CSV and JSON outputs are the ones that keep the precision.
void PrintStatistics(std::ostream& out, const BatchStatistics& stats) {
  // The built-in problem, of records that name none, goes without saying.
  out << stats.Runs << " runs of "
      << (stats.Problem == DefaultProblemName() ? "" : stats.Problem + ", ")
      << "population " << stats.Population;
  // A single island is still mentioned when a migration was recorded, as that marks a run made
  // with islands.
  if (stats.Islands > 1 || !stats.Migration.empty()) {
    out << " on each of " << stats.Islands << " islands (migrate "
        << stats.Migration << ")";
  }
  out << ", " << stats.Generations << " generations (";
  for (std::size_t i = 0; i < stats.Parameters.size(); ++i) {
    out << (i ? " " : "") << stats.Parameters[i].first << "="
        << stats.Parameters[i].second;
  }
  for (const std::string& word : BreedingWords(stats.Breeding)) {
    out << " " << word;
  }
  if (stats.ByHits) {
    out << "), success: every case a hit";
  } else {
    out << "), target " << ShortestNumber(stats.Target);
  }
  out << ", z = " << ShortestNumber(stats.Z) << "\n";
  out << "Successes: " << stats.Successes << " of " << stats.Runs << ", rate "
      << Fixed(stats.SuccessRate, 4) << " (95% Wilson interval "
      << Fixed(stats.SuccessBounds.Low, 4) << " to "
      << Fixed(stats.SuccessBounds.High, 4) << ")\n";
  // There is a minimum effort only if at least one run succeeded within the generations asked for.
  if (const auto& e = stats.MinimumEffort) {
    out << "Effort: E = " << FormatCount(e->Individuals)
        << " individuals at generation " << e->Generation
        << " (R = " << e->RunsNeeded << "; interval " << FormatCount(e->Low)
        << " to " << FormatCount(e->High) << ")\n";
  } else {
    out << "Effort: no success\n";
  }
  if (const auto& e = stats.EvaluationsEffort) {
    out << "Effort in evaluations: " << FormatCount(e->Evaluations)
        << " (R = " << e->RunsNeeded << " runs, each stopped after "
        << FormatCount(e->PerRun) << " evaluations)\n";
  } else {
    out << "Effort in evaluations: no success\n";
  }
  if (const auto& r2 = stats.TestR2) {
    out << "Test R^2 of the best: median " << ShortestText(r2->Median)
        << " (quartiles " << ShortestText(r2->Q1) << " to "
        << ShortestText(r2->Q3) << ")\n";
  }
  out << "\n";
  // A dash keeps the cell filled when no run has succeeded yet.
  const auto cell = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
  };
  // Each column at least as wide as it is for the built-in problem, and
  // wider where a cell needs it (a real-valued measure in its shortest
  // form), so that a blank always stands between two cells.
  std::vector<std::vector<std::string>> rows = {
      {"gen", "succ", "P(M,i)", "95% interval", "R(z)", "I(M,i,z)", "best q1",
       "median", "q3", "length"}};
  for (const GenerationStatistics& row : stats.PerGeneration) {
    rows.push_back({std::to_string(row.Generation),
                    std::to_string(row.Successes), Fixed(row.Probability, 4),
                    "[" + Fixed(row.Bounds.Low, 4) + ", " +
                        Fixed(row.Bounds.High, 4) + "]",
                    cell(row.RunsNeeded), cell(row.Effort),
                    ShortestNumber(row.BestFitnessQ1),
                    ShortestNumber(row.BestFitnessMedian),
                    ShortestNumber(row.BestFitnessQ3),
                    Fixed(row.AverageLengthMedian, 2)});
  }
  // The ten widths belong to the ten headings in order, so a new column needs an entry in both and
  // in each row.
  for (const std::string& line :
       TableLines(rows, {5, 6, 9, 18, 8, 12, 10, 10, 10, 10}, Alignment::Right))
    out << line << "\n";
}

// Writes one row per generation with the same statistics as the table, plus the individuals
// processed. The order of the values must follow the twelve names of the header.
void WriteStatisticsCsv(std::ostream& out, const BatchStatistics& stats) {
  out << "generation,successes,success_probability,success_low,success_high,"
         "runs_needed,individuals,effort,best_fitness_q1,best_fitness_median,"
         "best_fitness_q3,average_length_median\n";
  // A missing value is an empty field here, where the table has a dash and the plot data NaN.
  const auto cell = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string();
  };
  for (const GenerationStatistics& row : stats.PerGeneration) {
    out << row.Generation << ',' << row.Successes << ','
        << ShortestNumber(row.Probability) << ','
        << ShortestNumber(row.Bounds.Low) << ','
        << ShortestNumber(row.Bounds.High) << ',' << cell(row.RunsNeeded) << ','
        << row.Individuals << ',' << cell(row.Effort) << ','
        << ShortestNumber(row.BestFitnessQ1) << ','
        << ShortestNumber(row.BestFitnessMedian) << ','
        << ShortestNumber(row.BestFitnessQ3) << ','
        << ShortestNumber(row.AverageLengthMedian) << '\n';
  }
}

// Uses ordered_json so that the keys come out in the order they are set here instead of
// alphabetically.
std::string StatisticsJson(const BatchStatistics& stats) {
  ordered_json summary;
  summary["runs"] = stats.Runs;
  summary["successes"] = stats.Successes;
  summary["success_rate"] = stats.SuccessRate;
  summary["success_low"] = stats.SuccessBounds.Low;
  summary["success_high"] = stats.SuccessBounds.High;
  const auto& e = stats.MinimumEffort;
  // Without a success the effort keys stay present with null, so a reader finds the same keys
  // either way. Both branches are wrapped because the conditional needs one common type.
  summary["effort"] = e ? ordered_json(e->Individuals) : ordered_json(nullptr);
  summary["effort_generation"] =
      e ? ordered_json(e->Generation) : ordered_json(nullptr);
  summary["effort_runs_needed"] =
      e ? ordered_json(e->RunsNeeded) : ordered_json(nullptr);
  summary["effort_low"] = e ? ordered_json(e->Low) : ordered_json(nullptr);
  summary["effort_high"] = e ? ordered_json(e->High) : ordered_json(nullptr);
  const auto& ev = stats.EvaluationsEffort;
  summary["effort_evaluations"] =
      ev ? ordered_json(ev->Evaluations) : ordered_json(nullptr);
  summary["z"] = stats.Z;
  // Unlike the effort, the test R^2 keys are left out altogether when there is no spread.
  if (const auto& r2 = stats.TestR2) {
    summary["test_r2_q1"] = r2->Q1;
    summary["test_r2_median"] = r2->Median;
    summary["test_r2_q3"] = r2->Q3;
  }
  ordered_json configuration;
  configuration["problem"] = stats.Problem;
  configuration["population"] = stats.Population;
  // An empty migration marks runs made without islands, whose configuration then names neither
  // key.
  if (!stats.Migration.empty()) {
    configuration["islands"] = stats.Islands;
    configuration["migrate"] = stats.Migration;
  }
  configuration["generations"] = stats.Generations;
  // Starting from an explicit object makes an empty parameter list come out as {} and not as null.
  ordered_json parameters = ordered_json::object();
  for (const auto& [key, value] : stats.Parameters) parameters[key] = value;
  configuration["parameters"] = parameters;
  // Breeding settings equal to the defaults are left out, so their absence means the defaults.
  if (stats.Breeding != BreedingSettings{})
    configuration["breeding"] = BreedingJson(stats.Breeding);
  configuration["target"] = stats.Target;
  if (stats.ByHits) configuration["success"] = "hits";
  summary["configuration"] = configuration;
  return summary.dump(2) + "\n";
}

// Builds a gnuplot script that carries its own data: $stats holds one line per generation, and two
// plots are stacked, success with effort above and best fitness below.
std::string StatisticsPlotScript(const BatchStatistics& stats) {
  std::ostringstream s;
  s << "# kelvra stats: the success curve with the effort, and the best "
       "fitness\n"
       "# columns: generation, P(M,i), its Wilson bounds, I(M,i,z), best "
       "fitness q1, median, q3\n"
       "$stats << EOD\n";
  // The plot commands pick columns by number: 1 generation, 2 probability, 3 and 4 its bounds, 5
  // effort, 6 to 8 the fitness quartiles. Changing the order here means changing each "using"
  // below.
  for (const GenerationStatistics& row : stats.PerGeneration) {
    s << row.Generation << ' ' << ShortestNumber(row.Probability) << ' '
      << ShortestNumber(row.Bounds.Low) << ' '
      << ShortestNumber(row.Bounds.High) << ' '
      << (row.Effort ? std::to_string(*row.Effort) : "NaN") << ' '
      << ShortestNumber(row.BestFitnessQ1) << ' '
      << ShortestNumber(row.BestFitnessMedian) << ' '
      << ShortestNumber(row.BestFitnessQ3) << '\n';
  }
  // NaN, written above where there is no effort yet, is declared as missing data. The x range
  // reaches at least 1, because runs of 0 generations would otherwise give a range of no width.
  s << "EOD\n"
       "set datafile missing NaN\n"
       "set multiplot layout 2,1 title \""
    << stats.Runs << " runs, population " << stats.Population << ", "
    << stats.Successes << " successes\"\n"
    << "set xrange [0:" << std::max<std::uint64_t>(stats.Generations, 1)
    << "]\n"
       "set xlabel 'generation'\n"
       "set grid\n"
       "set lmargin 10\n"
       "set rmargin 12\n"
       "set key right bottom\n"
       "set ytics nomirror\n"
       "set ylabel 'P(M,i)'\n"
       "set yrange [0:1]\n";
  // With a success, the effort gets an axis of its own on the right, and the minimum is marked by
  // a label and a single point from $effort. The label and the right axis are unset at the end, or
  // they would show up in the lower plot as well.
  if (const auto& e = stats.MinimumEffort) {
    s << "set title 'Success probability P(M,i) and individuals to be "
         "processed I(M,i,z), z = "
      << ShortestNumber(stats.Z) << "'\n"
      << "set y2label 'I(M,i,z)'\n"
         "set y2tics\n"
         "set y2range [0:*]\n"
         "set label 1 'E = "
      << FormatCount(e->Individuals) << " at generation " << e->Generation
      << "' at first " << e->Generation << ", second " << e->Individuals
      << " offset 1.5,-1\n"
      << "$effort << EOD\n"
      << e->Generation << ' ' << e->Individuals << "\nEOD\n"
      << "plot $stats using 1:3:4 with filledcurves fillcolor "
         "rgb '#c6dbef' title '95% interval', \\\n"
         "     $stats using 1:2 with lines linewidth 2 linecolor rgb "
         "'#08519c' title 'P(M,i)', \\\n"
         "     $stats using 1:5 axes x1y2 with lines linewidth 2 linecolor "
         "rgb '#cb181d' title 'I(M,i,z)', \\\n"
         "     $effort using 1:2 axes x1y2 with points pointtype 7 "
         "pointsize 1.5 linecolor rgb '#cb181d' notitle\n"
         "unset label 1\n"
         "unset y2tics\n"
         "unset y2label\n";
  } else {
    // Without a success there is no effort to draw, so the right axis is never set up and nothing
    // has to be unset.
    s << "set title 'Success probability P(M,i): no success'\n"
         "plot $stats using 1:3:4 with filledcurves fillcolor rgb '#c6dbef' "
         "title '95% interval', \\\n"
         "     $stats using 1:2 with lines linewidth 2 linecolor rgb "
         "'#08519c' title 'P(M,i)'\n";
  }
  // Settings last from one plot to the next, so the y range of 0 to 1 must go back to automatic
  // for the fitness. The x range and the margins are kept, which lines the two plots up.
  s << "set title 'Best fitness over the runs: median and quartiles'\n"
       "set ylabel 'best fitness'\n"
       "set yrange [*:*]\n"
       "set key right bottom\n"
       "plot $stats using 1:6:8 with filledcurves fillcolor rgb '#c7e9c0' "
       "title 'quartiles', \\\n"
       "     $stats using 1:7 with lines linewidth 2 linecolor rgb '#006d2c' "
       "title 'median'\n"
       "unset multiplot\n";
  return s.str();
}

}  // namespace kelvra
