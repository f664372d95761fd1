#ifndef GP_TOOLS_KELVRA_RENDER_H_
#define GP_TOOLS_KELVRA_RENDER_H_

// Pictures: the run history (NAME.csv) as a gnuplot chart, and programs
// drawn by Graphviz dot, run as a child process found on PATH; when it is
// missing, the message names the Debian package.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/kelvra/record.h"

namespace kelvra {

// One row of NAME.csv.
struct HistoryRow {
  std::uint32_t Generation;
  std::uint64_t Evaluations;
  double BestFitness;
  std::uint32_t BestLength;
  double AverageFitness;
  double AverageLength;
  double BestOfRunFitness;
  std::uint32_t BestOfRunLength;
};

// A history or run record that cannot be read: "NAME:LINE: expected ...,
// found ..." (line 0 for a problem of the whole file).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the text of NAME.csv: the header row, then a row per generation,
// numbered from 0 without a gap. A line may end with "\r\n" and the last
// line end may be missing. Throws InputError.
std::vector<HistoryRow> ReadHistory(const std::string& text,
                                    const std::string& name);

// The chart title from the text of a run record NAME.json: the problem
// (unless it is the default one), seed, population, generations and the
// parameters by key name, on two lines.
// Throws InputError when the text is not such a record.
std::string RunTitle(const std::string& text, const std::string& name);

// The image formats the renderers write, chosen by the file's extension.
enum class ImageFormat { Svg, Png, Pdf };

// The format for `path`; throws std::invalid_argument for any extension but
// .svg, .png and .pdf (in any case).
ImageFormat FormatOfPath(const std::string& path);

// How PlotScript draws: the fitness axis linear or logarithmic, and the
// lines drawn.
struct PlotStyle {
  bool LogAxis = false;   // fitness on a logarithmic axis, from its least
  bool BestOnly = false;  // the best fitness alone: no average, no length
  // An island run's: each island's history, whose best fitness is drawn
  // too, a thin line each.
  std::vector<std::vector<HistoryRow>> Islands;
};

// Whether the fitness of `history` is best drawn on a logarithmic axis: an
// error (`lowerIsBetter`) whose positive values drawn (the best, and the
// average unless `bestOnly`) span two decades or more, none of them
// negative. An error capped on some programs puts the average far above
// the best, which a linear axis flattens onto 0.
bool WantsLogAxis(const std::vector<HistoryRow>& history, bool lowerIsBetter,
                  bool bestOnly);

// The gnuplot commands that chart `history` (the terminal and the output
// set before them): best and average fitness over the generations, and
// average length on a second axis, the data inline, so that the script
// runs on its own; as `style` says. `title` may hold line ends.
std::string PlotScript(const std::vector<HistoryRow>& history,
                       const std::string& title, const PlotStyle& style = {});

// A member of a run's front (the record's "front"): its fitness and length.
struct FrontPoint {
  double Fitness = 0;
  std::uint32_t Length = 0;
};

// The members of the "front" of the run record `text`. Throws InputError
// when it is not a record, or holds no front (a run not bred with
// loop=nsga2).
std::vector<FrontPoint> ReadFront(const std::string& text,
                                  const std::string& name);

// The gnuplot commands that chart a front: fitness against length, points
// joined as a staircase, on a logarithmic fitness axis when every fitness
// is above 0 and the largest is at least 100 times the smallest.
std::string FrontPlotScript(const std::vector<FrontPoint>& front,
                            const std::string& title);

// The size of the chart, in pixels.
constexpr int PlotWidth = 960;
constexpr int PlotHeight = 600;

// Runs `program` (found on PATH) with `arguments` and `input` on its
// standard input. Throws ToolError when it cannot be started (naming
// `package`, which provides it) or ends without success (with what it wrote
// on standard error).
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
void RunTool(const std::string& program,
             const std::vector<std::string>& arguments,
             const std::string& input, const std::string& package);

// Graphviz dot draws the digraph `dot` into `output`.
void RenderDot(const std::string& dot, const std::string& output,
               ImageFormat format);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_RENDER_H_
