#include "tools/kelvra/gnuplot.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/kelvra/errors.h"

namespace kelvra {

namespace {

// A gnuplot string literal: single quotes, a quote inside written twice.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string Terminal(const std::string& output, int width, int height) {
  std::string extension = std::filesystem::path(output).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(c));
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  if (extension == ".svg")
    return "set terminal svg size " + size +
           " dynamic enhanced font 'sans,11' background rgb 'white'";
  if (extension == ".png")
    return "set terminal pngcairo size " + size +
           " enhanced font 'sans,10' background rgb 'white'";
  if (extension == ".pdf")
    return "set terminal pdfcairo size " + std::to_string(width / 96.0) +
           "in," + std::to_string(height / 96.0) + "in enhanced font 'sans,10'";
  throw UsageError(output +
                   ": the picture's name must end in .svg, .png or .pdf");
}

// A temporary file holding `text`; removed by the destructor.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& text) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvra-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw CommandError("cannot create a temporary file");
    close(fd);
    path_ = pattern;
    std::ofstream out(path_, std::ios::binary);
    out << text;
    if (!out.flush()) throw CommandError(path_ + ": cannot be written");
  }
  ~TemporaryFile() { std::remove(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string GnuplotPreamble(const std::string& output, int width, int height) {
  return Terminal(output, width, height) + "\nset output " + Quoted(output) +
         "\n";
}

void RenderWithGnuplot(const std::string& script, const std::string& output,
                       int width, int height) {
  const std::string whole =
      GnuplotPreamble(output, width, height) + script + "\nset output\n";
  TemporaryFile input(whole);
  TemporaryFile messages("");
  const pid_t child = fork();
  if (child < 0) throw CommandError("cannot start gnuplot: fork failed");
  if (child == 0) {
    const int err = open(messages.path().c_str(), O_WRONLY | O_TRUNC);
    const int null = open("/dev/null", O_RDWR);
    if (err >= 0) dup2(err, 2);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    execlp("gnuplot", "gnuplot", input.path().c_str(),
           static_cast<char*>(nullptr));
    _exit(errno == ENOENT ? 127 : 126);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw CommandError(
        "gnuplot is not installed; install it to draw pictures (Debian: "
        "apt-get install gnuplot-nox)");
  std::ifstream in(messages.path());
  std::ostringstream text;
  text << in.rdbuf();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::remove(output.c_str());
    throw CommandError("gnuplot could not draw " + output + ":\n" + text.str());
  }
}

}  // namespace kelvra
