#ifndef GP_TOOLS_KELVRA_GNUPLOT_H_
#define GP_TOOLS_KELVRA_GNUPLOT_H_

#include <string>

namespace kelvra {

// Renders a gnuplot script into `output`, choosing the terminal by the
// file's extension (.svg, .png or .pdf) at `width` by `height` pixels (PDF:
// at 96 pixels to the inch). The script must not set a terminal or an
// output itself. Throws UsageError for another extension, and CommandError
// when gnuplot is missing (naming the package to install) or fails (with
// its messages); a failed render leaves no `output` behind.
void RenderWithGnuplot(const std::string& script, const std::string& output,
                       int width, int height);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_GNUPLOT_H_
