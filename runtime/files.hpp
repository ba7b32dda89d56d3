// Files by handle (FCREATE/FCLOSE/FERROR), file tests and deletion, and the
// environment. Handles are those this runtime opened: FCLOSE of any other number
// is refused, so a stray number can never close the terminal or a table.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "runtime/value.hpp"

namespace rt {

// The runtime's file state: the handles FCREATE opened and the last error code.
class FileTable {
 public:
  FileTable() = default;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();  // closes what the program left open

  // Creates (or truncates) a file; the handle, or -1 with error() set.
  int create(const std::string& path);
  // Creates a file that must not exist yet (O_EXCL); the handle, or -1.
  int create_new(const std::string& path);
  bool close(int handle);
  // The last operation's code in the DOS numbering: 0 success, 2 not found,
  // 3 path not found, 4 too many files, 5 access denied, 6 bad handle, 80 exists.
  int error() const { return error_; }
  void set_error_from_errno(int errnum);
  void clear_error() { error_ = 0; }

 private:
  std::set<int> open_;
  int error_ = 0;
};

// The DOS error code for an errno value.
int dos_error_code(int errnum);

Value FILE(const Args& args);     // FILE(name): true when it exists; "*" and "?" match
Value FCREATE(const Args& args);  // FCREATE(name[, attribute]): handle or -1
Value FERROR(const Args& args);   // FERROR(): the last file operation's code
Value FCLOSE(const Args& args);   // FCLOSE(handle): true when closed
Value FERASE(const Args& args);   // FERASE(name): 0 deleted, -1 not
Value GETE(const Args& args);     // GETE(name): the environment variable, "" when unset

}  // namespace rt
