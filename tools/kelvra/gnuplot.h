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

// The lines RenderWithGnuplot puts before a script, terminal and output, so
// that a script written out for the user draws the same picture when gnuplot
// runs it alone. Throws UsageError for an extension but .svg, .png and .pdf.
std::string GnuplotPreamble(const std::string& output, int width, int height);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_GNUPLOT_H_
