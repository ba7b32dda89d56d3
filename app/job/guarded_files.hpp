// The files a run guards, known in one place: the table, its memo file, their
// backups (NAME.$$$, NAME.$$T), the write marker (NAME.$$W), every index the
// table has and each one's backup and rebuild temporary; and in the table's
// folder every file a table keeps there, by its extension (.DBF, .DBT, .FPT,
// the index files', the .$?? of backups and markers, and the .$??.N of
// numbered backup sets, app/job/backup_sets.hpp). A file the program
// writes for the user (the --changes list, the QUORVAN_TIMES figures) is
// looked up here first, by device and inode when it is there and by name, in
// any case as the program finds files, when it is not; a guarded one is
// never written.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/dbf/format.hpp"

namespace app {

struct GuardedFile {
  std::string path;  // as the program names it
  std::string what;  // "the table itself", "the table's memo file", ...
};

class GuardedFiles {
 public:
  // The files of the table at `table` (whose header is `layout`) and of its folder.
  static GuardedFiles of_table(const std::string& table, const rt::dbf::Layout& layout);
  // The files of `folder` that some table there keeps.
  static GuardedFiles of_folder(const std::string& folder);

  // The guarded file a write to `name` would reach, if any: the same file
  // (through any name, a symbolic or a hard link), or a name the program
  // would take for a guarded one.
  std::optional<GuardedFile> reached_by(const std::string& name) const;
  // The same for a descriptor open already (standard output).
  std::optional<GuardedFile> reached_by_descriptor(int fd) const;

  // A file the run writes (a backup, the write marker, an index's backup)
  // that is one it keeps (the table, its memo file, an index): a table named
  // M.$$T is its own memo file's backup. The words that say it, or "".
  std::string own_clash() const;

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  // What the run does with a file: keeps it as it is (the table, its memo
  // file, an index), writes it (a backup, the marker), or neither (the
  // folder's other files, a memo backup a table without memos never makes).
  enum class Role { kept, written, other };
  struct Entry {
    GuardedFile file;
    Role role = Role::kept;
    bool prefix = false;  // a name that begins with this one and a dot is guarded too
    Identity id;
  };

  static Identity identity_of(const std::string& path);
  void add(const std::string& path, std::string what, Role role = Role::kept, bool prefix = false);
  void add_folder(const std::string& folder);
  std::optional<GuardedFile> by_name(const std::string& path) const;
  std::optional<GuardedFile> by_identity(const Identity& id) const;

  Identity folder_;   // where the files are
  std::string clash_;  // a memo file that is the table itself
  std::vector<Entry> entries_;
};

// The refusal of a file named for `whom` ("--changes", "QUORVAN_TIMES"):
// "--changes names CUSTOMER.DBF, the table itself", or, when the name given
// is another one, "--changes names ./link, which is CUSTOMER.DBF, the table itself".
std::string names_guarded(const std::string& whom, const std::string& name, const GuardedFile& hit);

}  // namespace app
