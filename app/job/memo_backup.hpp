// The memo file's backup, beside the table's: the table's name up to its last
// "." then ".$$T" (CUSTOMER.DBF with CUSTOMER.DBT or CUSTOMER.FPT gives
// CUSTOMER.$$T), made the same way as the table's (complete and on the disk,
// or not at all), from the memo file while the table holds it.
#pragma once

#include <string>

namespace app {

// "CUSTOMER.$$T" for "CUSTOMER.DBF".
std::string memo_backup_name(const std::string& table);

// Whether the open table has a memo field, and so a memo file to back up.
bool has_memo_field();

// Copies the open table's memo file (which it opens, raising when it cannot be
// used) to `backup`; an existing backup is replaced only when `replace` is
// set (else the copy fails with EEXIST). Raises the fault of the copy.
void back_up_memo_file(const std::string& backup, bool replace);

// The backups of the open table `table` before a pass: NAME.$$$ from the
// table, then, `with_memo`, NAME.$$T from its memo file; an existing one is
// replaced only when `replace` is set (else the copy fails with EEXIST). A
// table with memo fields (`memo_fields`) loses an older NAME.$$T when
// `replace` is set, before anything is copied, so that the two backups
// beside it are always of one pass; when the memo file's backup cannot be
// made, the table's made by this call is removed. Raises the fault.
void make_backups(const std::string& table, const std::string& backup, bool memo_fields, bool with_memo,
                  bool replace);

}  // namespace app
