// A file the program writes for the user (the --changes list, the
// QUORVAN_TIMES figures): written to a temporary beside it and renamed over
// it once whole, so that an older one stays as it was until then and is never
// cut short in place. A name that leads (through a symbolic link) to a file
// is written there; a FIFO, a terminal or a device is written as it is.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace app {

class OutputFile {
 public:
  // Makes the temporary (or opens the FIFO or device); throws rt::Error
  // ("the changes file NAME cannot be made: ...", `what` first) when it
  // cannot: a folder, a symbolic link to nothing, a folder that takes no file.
  explicit OutputFile(const std::string& what, const std::string& name);
  // Not finished: the temporary is removed, and the older file is as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return stream_; }
  // Whether the name is written as it is (a FIFO, a terminal, a device).
  bool in_place() const { return temporary_.empty(); }

  // Writes what is left to the disk and gives the file its name: the fault
  // (the errno's words), if any; the older file then stays.
  std::optional<std::string> finish();

 private:
  std::string target_;     // where the file goes: the name, or where its link leads
  std::string temporary_;  // "" when written in place
  std::FILE* stream_ = nullptr;
};

}  // namespace app
