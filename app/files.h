#ifndef GP_APP_FILES_H_
#define GP_APP_FILES_H_

// The guarantees every program here gives about the files it reads and
// writes:
//  - a file read is a regular file (a FIFO, a device or a folder is refused
//    at once, by what it is, and never waited on) and is read only up to a
//    stated bound (kernel/files.h, which problems reading their data use
//    too);
//  - the outputs of one command are checked against its inputs (every file
//    any part of it reads: a parameter file, a problem's data files, a
//    checkpoint) and against each other (one file by device and inode,
//    whatever the links; a name not yet made by where its links lead)
//    before any of them is created or emptied;
//  - an output is locked (an exclusive advisory flock, as gp takes on its
//    result files) before it is emptied or cut, so that two runs never write
//    one file.
// Every function returns an empty string, or the refusal naming the file.

#include <string>
#include <vector>

#include "kernel/files.h"

// Writes `bytes` as the whole of `path` (created, or emptied first), every
// write checked, the closing one included.
std::string WriteWholeFile(const std::string& path, const std::string& bytes);

// A file a command reads, and how it came to be read, as the refusals say
// it: "given as file=", "given as --ini", "read as the parameter file".
struct InputFile {
  std::string Path;
  std::string Role;  // may be empty
};

// The files of one command: what it reads and what it writes.
class FileSet {
 public:
  void Input(const std::string& path, const std::string& role = "") {
    inputs_.push_back({path, role});
  }
  void Input(const InputFile& input) { inputs_.push_back(input); }
  void Output(const std::string& path) { outputs_.push_back(path); }

  // Checks, changing nothing, that every output that exists is a regular
  // file and is none of the inputs and no other output, and that no two
  // outputs not yet made lead to one name (a symbolic link to a file not
  // yet written, say). A refusal names both files and the input's role:
  // "the output 'houses.csv' is the input 'houses.csv' given as file=".
  std::string Check() const;

 private:
  std::vector<InputFile> inputs_;
  std::vector<std::string> outputs_;
};

// Exclusive locks on output files, held while this lives. A file that did
// not exist is created empty; Abandon removes the files it created.
class OutputLocks {
 public:
  OutputLocks() = default;
  ~OutputLocks();
  OutputLocks(const OutputLocks&) = delete;
  OutputLocks& operator=(const OutputLocks&) = delete;

  // Opens `path` for writing without emptying it and locks it; refuses a
  // file that is not a regular file, one this set already holds under
  // another name, and one another process holds locked.
  std::string Lock(const std::string& path);

  // Removes the files Lock created and releases every lock.
  void Abandon();

 private:
  struct Held {
    std::string Path;
    int Fd;
    bool Created;
    struct stat Status;
  };
  std::vector<Held> held_;
};

// Locks the folder `path` itself (its own descriptor), so that one command
// at a time works in it; `fd` holds the lock until closed.
std::string LockFolder(const std::string& path, int& fd);

#endif  // GP_APP_FILES_H_
