// Files by handle (FCREATE/FCLOSE/FERROR), file tests and deletion, and the
// environment. Handles are those this runtime opened: FCLOSE of any other number
// is refused, so a stray number can never close the terminal or a table.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt {

// The runtime's file state: the handles FCREATE opened and the last error code.
class FileTable {
 public:
  FileTable() = default;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();  // closes what the program left open

  // Creates (or truncates) a file for reading and writing, with `permissions`
  // less the umask for a new one; the handle, or -1 with error() set.
  int create(const std::string& path, unsigned permissions = 0666);
  // Creates a file that must not exist yet (O_EXCL, a symbolic link in its place
  // counts as existing); the handle, or -1 (80 when the name is taken).
  int create_new(const std::string& path, unsigned permissions = 0666);
  // Closes a handle create or create_new gave; any other number: false, error 6.
  bool close(int handle);
  bool is_open(int handle) const { return open_.count(handle) != 0; }
  // The last operation's code in the DOS numbering (see dos_error_code).
  int error() const { return error_; }
  void set_error_from_errno(int errnum);
  void clear_error() { error_ = 0; }

 private:
  std::set<int> open_;
  int error_ = 0;
};

// The DOS error code for an errno value, as FERROR() reports it:
//    0 success                       8 out of memory (ENOMEM)
//    2 file not found (ENOENT)      31 general failure (EIO and anything else)
//    3 path not found (ENOTDIR,     32 sharing violation (EBUSY, ETXTBSY)
//      ENAMETOOLONG, ELOOP)         33 lock violation (EAGAIN)
//    4 too many open files          39 disk full (ENOSPC, EDQUOT)
//      (EMFILE, ENFILE)             80 file exists (EEXIST)
//    5 access denied (EACCES,       87 invalid parameter (EINVAL)
//      EPERM, EROFS, EISDIR)
//    6 invalid handle (EBADF)
int dos_error_code(int errnum);

// FILE's test, for C++ callers: `name` exists and is not a directory. With "*"
// or "?" in its last component, true when some entry of that directory that is
// not a directory matches, letters compared without regard to case; "*" matches
// any run of characters, "?" any one, and a pattern ending in ".*" also matches
// names without an extension ("README.*" finds "README"). A name without wildcards
// is taken as it is, so the file FILE finds is the one an open of that name gets.
bool file_exists(std::string_view name);

Value FILE(const Args& args);     // FILE(name): file_exists; false for a name that is not text
// FCREATE(name[, attribute]): handle or -1. Attribute 1 (read-only) creates the
// file without write permission (the handle still writes); hidden (2) and system
// (4) mean nothing here.
Value FCREATE(const Args& args);
Value FERROR(const Args& args);   // FERROR(): the last file operation's code
Value FCLOSE(const Args& args);   // FCLOSE(handle): true when closed; a handle not ours: false, FERROR 6
Value FERASE(const Args& args);   // FERASE(name): 0 deleted, -1 not (a directory is refused, FERROR 5)
Value GETE(const Args& args);     // GETE(name): the environment variable, "" when unset

// The file handles of the current run.
FileTable& files();

}  // namespace rt
