#ifndef GP_PROBLEMS_BENCHMARKS_TEXT_H_
#define GP_PROBLEMS_BENCHMARKS_TEXT_H_

#include <string>
#include <string_view>

// Small pieces of the problems' readers of text files.

namespace benchmarks {

// Takes the first line off `text` and returns it without its line end
// ("\n" or "\r\n"); the last line may lack one.
std::string_view TakeLine(std::string_view& text);

// `text` as a message may show it: in quotes, at most 40 bytes, each byte
// outside printable ASCII as \xHH.
std::string Quote(std::string_view text);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_TEXT_H_
