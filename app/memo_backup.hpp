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

// Puts a table and its memo file back as their backups hold them: NAME.$$$
// over the table, then, when there is one, NAME.$$T over its memo file (found
// beside the table as a pass finds it). For `quorvan restore`. Raises the
// fault of a copy; the table must not be open.
void restore_backups(const std::string& table);

}  // namespace app
