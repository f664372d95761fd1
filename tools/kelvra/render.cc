#include "tools/kelvra/render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string_view>

#include "kernel/fitness.h"
#include "kernel/registry.h"
#include "tools/kelvra/record.h"

extern char** environ;

namespace kelvra {
namespace {

std::string Quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text.substr(0, 40)) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7f ? std::string(1, c) : std::string("?");
  }
  if (text.size() > 40) out += "...";
  return out + "'";
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

bool ParseReal(std::string_view text, double& value) {
  if (text.empty() || text.size() > 64) return false;
  const std::string copy(text);
  if (!(copy[0] == '-' || copy[0] == '.' || (copy[0] >= '0' && copy[0] <= '9')))
    return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && errno == 0 &&
         std::isfinite(value);
}

// A string in gnuplot's double quotes, where backslash escapes hold.
std::string GnuplotString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// A temporary file that is removed when it goes.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvra_XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw ToolError("cannot make a temporary file");
    path_ = pattern;
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t n =
          write(fd, content.data() + written, content.size() - written);
      if (n <= 0) {
        close(fd);
        throw ToolError("cannot write a temporary file");
      }
      written += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<HistoryRow> ReadHistory(const std::string& text,
                                    const std::string& name) {
  std::vector<HistoryRow> rows;
  std::size_t position = 0;
  int number = 0;
  std::size_t columns = 8;
  auto fail = [&](const std::string& problem) {
    throw InputError(name + ":" + std::to_string(number) + ": " + problem);
  };
  while (position < text.size()) {
    ++number;
    std::size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    std::string_view line =
        std::string_view(text).substr(position, end - position);
    position = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      // A run whose problem succeeds by hits adds their column, loop=nsga2
      // the front's, a regression run its best's fit: the charts read none.
      columns = LayoutOfHistory(line).Columns;
      if (columns == 0) {
        fail(std::string("expected the header '") + HistoryHeader +
             "', found " + Quote(line));
      }
      continue;
    }
    const std::vector<std::string_view> fields = Split(line, ',');
    if (fields.size() != columns) {
      fail("expected " + std::to_string(columns) +
           " comma-separated values, found " + std::to_string(fields.size()) +
           " in " + Quote(line));
    }
    HistoryRow row{};
    std::uint64_t whole[4] = {};
    const int wholeColumns[4] = {0, 1, 3, 7};
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t limit = i == 1 ? 0xFFFFFFFFFFFFFFFFu : 0xFFFFFFFFu;
      // A history's whole numbers are at most 20 characters long.
      const std::string_view field =
          fields[static_cast<std::size_t>(wholeColumns[i])];
      const std::optional<std::uint64_t> value =
          field.size() > 20 ? std::nullopt : ParseWhole(field, 0, limit);
      whole[i] = value.value_or(0);
      if (!value) {
        fail("expected an unsigned whole number in column " +
             std::to_string(wholeColumns[i] + 1) + ", found " +
             Quote(fields[static_cast<std::size_t>(wholeColumns[i])]));
      }
    }
    for (int column : {4, 5}) {
      double& value = column == 4 ? row.AverageFitness : row.AverageLength;
      if (!ParseReal(fields[static_cast<std::size_t>(column)], value)) {
        fail("expected a decimal number in column " +
             std::to_string(column + 1) + ", found " +
             Quote(fields[static_cast<std::size_t>(column)]));
      }
    }
    // A fitness is any number as the run writes it, "inf" included.
    for (int column : {2, 6}) {
      double& value = column == 2 ? row.BestFitness : row.BestOfRunFitness;
      const std::string_view text = fields[static_cast<std::size_t>(column)];
      if (!ParseNumber(text, value) || NumberText(value) != text) {
        fail("expected a fitness in column " + std::to_string(column + 1) +
             ", found " + Quote(text));
      }
    }
    row.Generation = static_cast<std::uint32_t>(whole[0]);
    row.Evaluations = whole[1];
    row.BestLength = static_cast<std::uint32_t>(whole[2]);
    row.BestOfRunLength = static_cast<std::uint32_t>(whole[3]);
    if (row.Generation != rows.size()) {
      fail("expected generation " + std::to_string(rows.size()) +
           ", found generation " + std::to_string(row.Generation));
    }
    rows.push_back(row);
  }
  if (number == 0) {
    number = 1;
    fail("expected the header row, found an empty file");
  }
  if (rows.empty()) {
    ++number;
    fail("expected the row of generation 0, found end of file");
  }
  return rows;
}

std::string RunTitle(const std::string& text, const std::string& name) {
  // The seven gp.ini keys, in the order of gp.ini.
  static const char* const Keys[] = {
      "CreationType", "Evaluations", "MaxFitness", "MaxCreation",
      "MaxCrossover", "ADFs",        "Mutation"};
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) {
    throw InputError(name + ": expected a run record (a JSON object), found " +
                     (record.is_discarded() ? "text that is not JSON"
                                            : "another JSON value"));
  }
  auto whole = [&](const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) {
      throw InputError(name + ": expected '" + key +
                       "', an unsigned whole number, found " +
                       (found == object.end() ? std::string("none")
                                              : found->dump().substr(0, 40)));
    }
    return std::to_string(found->get<std::uint64_t>());
  };
  // The problem, unless it is the default one (or the record names none).
  std::string problem;
  if (const auto named = record.find("problem");
      named != record.end() && named->is_object() && named->contains("name") &&
      (*named)["name"].is_string() &&
      (*named)["name"].get<std::string>() != DefaultProblemName()) {
    problem = (*named)["name"].get<std::string>() + ", ";
  }
  std::string title = problem + "seed " + whole(record, "seed") +
                      ", population " + whole(record, "population") +
                      ", generations " + whole(record, "generations");
  const auto parameters = record.find("parameters");
  if (parameters == record.end() || !parameters->is_object()) {
    throw InputError(name + ": expected 'parameters', an object of the " +
                     "seven gp.ini values, found none");
  }
  std::string line;
  for (const char* key : Keys) {
    line += (line.empty() ? "" : ", ") + std::string(key) + " " +
            whole(*parameters, key);
  }
  return title + "\n" + line;
}

ImageFormat FormatOfPath(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".svg") return ImageFormat::Svg;
  if (extension == ".png") return ImageFormat::Png;
  if (extension == ".pdf") return ImageFormat::Pdf;
  throw std::invalid_argument("'" + path +
                              "': the picture's name must end in .svg, .png "
                              "or .pdf");
}

bool WantsLogAxis(const std::vector<HistoryRow>& history, bool lowerIsBetter,
                  bool bestOnly) {
  if (!lowerIsBetter) return false;
  double least = 0, most = 0;
  for (const HistoryRow& row : history) {
    for (const double value : {row.BestFitness, row.AverageFitness}) {
      if (!std::isfinite(value)) continue;
      if (value < 0) return false;
      if (value > 0) {
        least = least == 0 ? value : std::min(least, value);
        most = std::max(most, value);
      }
      if (bestOnly) break;
    }
  }
  return least > 0 && most / least >= 100;
}

std::string PlotScript(const std::vector<HistoryRow>& history,
                       const std::string& title, const PlotStyle& style) {
  std::ostringstream script;
  script.precision(17);
  script << (style.BestOnly
                 ? "# The history of a kelvra run: the best fitness. Restyle "
                   "at will and run\n# 'gnuplot THIS_FILE'.\n"
                 : "# The history of a kelvra run: best and average fitness, "
                   "and average length\n# on the second axis. Restyle at "
                   "will and run 'gnuplot THIS_FILE'.\n");
  script << "set title " << GnuplotString(title) << " noenhanced\n";
  const std::uint32_t last = history.back().Generation;
  script << "set xlabel 'generation'\n"
         << (style.LogAxis ? "set ylabel 'fitness (log scale)'\n"
                           : "set ylabel 'fitness'\n");
  if (!style.BestOnly) {
    script << "set y2label 'average length'\n"
              "set ytics nomirror\n"
              "set y2tics\n"
              "set y2range [0:*]\n";
  }
  script << "set grid\n"
            "set bmargin 6\n"
            "set key below horizontal\n";
  // Whole fitnesses from 0, with room above the best so that its line stays
  // clear of the frame; any others (errors of real values) as they come; on
  // a log axis, a fitness of 0 is left out.
  double top = 1;
  bool whole = true;
  for (const HistoryRow& row : history) {
    whole = whole && row.BestFitness >= 0 && row.BestFitness < 4294967296.0 &&
            std::floor(row.BestFitness) == row.BestFitness;
    if (row.BestFitness > top) top = row.BestFitness;
  }
  if (style.LogAxis) {
    script << "set logscale y\n"
              "set yrange [*:*]\n";
  } else if (whole) {
    const auto most = static_cast<std::uint64_t>(top);
    script << "set yrange [0:" << most + (most + 19) / 20 << "]\n";
  } else {
    script << "set yrange [*:*]\n";
  }
  if (last == 0) {
    script << "set xrange [-1:1]\n";
  } else {
    script << "set xrange [0:" << last << "]\n";
  }
  script << "$history << EOD\n# " << HistoryHeader << "\n";
  for (const HistoryRow& row : history) {
    // gnuplot leaves out a point that is not a number, infinity too.
    const auto fitness = [&style](double value) {
      if (style.LogAxis && value <= 0) return std::string("NaN");
      return std::isfinite(value) ? NumberText(value) : std::string("NaN");
    };
    script << row.Generation << ',' << row.Evaluations << ','
           << fitness(row.BestFitness) << ',' << row.BestLength << ',';
    if (style.LogAxis && !(row.AverageFitness > 0)) {
      script << "NaN";
    } else {
      script << row.AverageFitness;
    }
    script << ',' << row.AverageLength << ',' << fitness(row.BestOfRunFitness)
           << ',' << row.BestOfRunLength << "\n";
  }
  script << "EOD\n";
  for (std::size_t i = 0; i < style.Islands.size(); ++i) {
    script << "$island" << i << " << EOD\n";
    for (const HistoryRow& row : style.Islands[i]) {
      script << row.Generation << ','
             << (style.LogAxis && row.BestFitness <= 0 ? std::string("NaN")
                 : std::isfinite(row.BestFitness) ? NumberText(row.BestFitness)
                                                  : std::string("NaN"))
             << "\n";
    }
    script << "EOD\n";
  }
  const char* lines = history.size() == 1 ? "points pt 7" : "lines";
  // Titles are taken as written: no sub- or superscripts from _ and ^.
  script << "set datafile separator ','\n"
         << "plot $history using 1:3 with " << lines
         << " lw 2 lc rgb '#c0392b' title 'best fitness' noenhanced";
  for (std::size_t i = 0; i < style.Islands.size(); ++i) {
    script << ", \\\n     $island" << i << " using 1:2 with " << lines
           << " lw 1 title 'island " << i << " best' noenhanced";
  }
  if (!style.BestOnly) {
    script << ", \\\n"
           << "     $history using 1:5 with " << lines
           << " lw 2 lc rgb '#2471a3' title 'average fitness' noenhanced, \\\n"
           << "     $history using 1:6 axes x1y2 with " << lines
           << " lw 2 dt 2 lc rgb '#229954' title 'average length' noenhanced";
  }
  script << "\n";
  return script.str();
}

std::vector<FrontPoint> ReadFront(const std::string& text,
                                  const std::string& name) {
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) throw InputError(name + ": not a run record");
  if (!record.contains("front") || !record["front"].is_array()) {
    throw InputError(name +
                     " holds no front: only a run bred with --breed "
                     "loop=nsga2 records one");
  }
  std::vector<FrontPoint> front;
  for (const nlohmann::json& member : record["front"]) {
    FrontPoint point;
    const bool fitness = member.is_object() && member.contains("fitness") &&
                         member["fitness"].is_number();
    const bool length = member.is_object() && member.contains("length") &&
                        member["length"].is_number_unsigned();
    if (!fitness || !length) {
      throw InputError(name +
                       ": a member of \"front\" without a numeric "
                       "fitness and length");
    }
    point.Fitness = member["fitness"].get<double>();
    point.Length = member["length"].get<std::uint32_t>();
    front.push_back(point);
  }
  if (front.empty()) throw InputError(name + ": the front is empty");
  return front;
}

std::string FrontPlotScript(const std::vector<FrontPoint>& front,
                            const std::string& title) {
  std::ostringstream script;
  script.precision(17);
  script << "# The front of a kelvra run bred with loop=nsga2: fitness "
            "against length.\n# Restyle at will and run 'gnuplot "
            "THIS_FILE'.\n";
  script << "set title " << GnuplotString(title) << " noenhanced\n";
  script << "set xlabel 'length (nodes)'\n"
            "set ylabel 'fitness'\n"
            "set grid\n"
            "set bmargin 6\n"
            "set key below horizontal\n";
  double low = front.front().Fitness;
  double high = low;
  for (const FrontPoint& point : front) {
    low = std::min(low, point.Fitness);
    high = std::max(high, point.Fitness);
  }
  if (low > 0 && std::isfinite(high) && high >= 100 * low) {
    script << "set logscale y\n";
  }
  script << "set xrange [0:*]\n";
  script << "$front << EOD\n# length,fitness\n";
  for (const FrontPoint& point : front) {
    if (!std::isfinite(point.Fitness)) continue;
    script << point.Length << ',' << NumberText(point.Fitness) << "\n";
  }
  script << "EOD\nset datafile separator ','\n"
         << "plot $front using 1:2 with steps lw 2 lc rgb '#2471a3' "
            "notitle, \\\n"
         << "     $front using 1:2 with points pt 7 ps 1.2 lc rgb '#c0392b' "
            "title 'front' noenhanced\n";
  return script.str();
}

void RunTool(const std::string& program,
             const std::vector<std::string>& arguments,
             const std::string& input, const std::string& package) {
  const TempFile in(input);
  const TempFile errors("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.path().c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawnp(&child, program.c_str(), &actions, nullptr,
                                   argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started == ENOENT) {
    throw ToolError(program +
                    " is not installed; install it to draw "
                    "pictures (Debian: apt-get install " +
                    package + ")");
  }
  if (started != 0) {
    throw ToolError("cannot run " + program + ": " + std::strerror(started));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw ToolError("lost " + program);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string said = ReadAll(errors.path());
    while (!said.empty() && said.back() == '\n') said.pop_back();
    throw ToolError(program + " could not draw the picture" +
                    (said.empty() ? std::string() : ":\n" + said));
  }
}

void RenderDot(const std::string& dot, const std::string& output,
               ImageFormat format) {
  const char* type = format == ImageFormat::Svg   ? "-Tsvg"
                     : format == ImageFormat::Png ? "-Tpng"
                                                  : "-Tpdf";
  try {
    RunTool("dot", {type, "-o", output}, dot, "graphviz");
  } catch (const ToolError&) {
    std::remove(output.c_str());  // no half-drawn picture
    throw;
  }
}

}  // namespace kelvra
