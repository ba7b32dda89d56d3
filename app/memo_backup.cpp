// The memo file's backup, and putting both backups back.
#include "app/memo_backup.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/names.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/memo.hpp"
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

void restore_backups(const std::string& table) {
  rt::copy_file(backup_name(table), table);
  const std::string memo_backup = memo_backup_name(table);
  struct stat st {};
  if (::stat(memo_backup.c_str(), &st) != 0) return;
  std::unique_ptr<rt::dbf::Table> restored = rt::dbf::Table::open(table, {.shared = true, .read_only = true});
  if (!restored) rt::dbf::os_failure("open", table, EAGAIN);  // another program holds it
  std::string memo = rt::dbf::find_memo_file(table, restored->layout());
  // A memo file that is gone comes back under the name its format gives.
  if (memo.empty()) memo = rt::dbf::memo_file_name(table, restored->layout());
  restored->close();
  rt::copy_file(memo_backup, memo);
}

}  // namespace app
