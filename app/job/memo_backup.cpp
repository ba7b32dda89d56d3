// The memo file's backup, and putting both backups back.
#include "app/job/memo_backup.hpp"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include "app/job/names.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"

namespace app {

std::string memo_backup_name(const std::string& table) {
  std::string name = backup_name(table);
  name.back() = 'T';
  return name;
}

bool has_memo_field() {
  rt::WorkArea& area = rt::workarea();
  for (std::size_t i = 0; i < area.field_count(); ++i)
    if (rt::dbf::is_memo_field(area.field_info(i))) return true;
  return false;
}

void back_up_memo_file(const std::string& backup, bool replace) {
  rt::dbf::MemoFile& memo = rt::workarea().table().memo();
  // Through the descriptor that holds the memo file's lock.
  rt::copy_file(memo.descriptor(), memo.path(), backup, replace ? rt::Existing::replace : rt::Existing::keep);
}

void make_backups(const std::string& table, const std::string& backup, bool memo_fields, bool with_memo,
                  bool replace) {
  const std::string memo_backup = memo_backup_name(table);
  // An older memo backup goes first: beside the new table backup it would
  // be put back with records it was not made with.
  if (replace && memo_fields && ::unlink(memo_backup.c_str()) != 0 && errno != ENOENT)
    rt::dbf::os_failure("remove", memo_backup, errno);
  rt::__COPYFILE({rt::Value(table), rt::Value(backup), rt::Value(replace)});
  if (!with_memo) return;
  try {
    back_up_memo_file(memo_backup, replace);
  } catch (...) {
    // Without its memo file's, the table's backup of this attempt cannot be
    // put back: it goes too.
    ::unlink(backup.c_str());
    throw;
  }
}

}  // namespace app
