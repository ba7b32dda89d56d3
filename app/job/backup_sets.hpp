// Numbered backup sets (replace --backup=numbered): every pass that changes
// something keeps its backups under a number of its own, and the older sets
// stay. Set N of CUSTOMER.DBF is the plain set's names followed by ".N":
// CUSTOMER.$$$.N (the table), CUSTOMER.$$T.N (its memo file), INDEX.$ND.N or
// INDEX.$NT.N (an index rebuilt with --reindex), and CUSTOMER.$$L.N, a few
// lines of text that say what the pass did. A name that ends in a dot and
// digits after a ".$" and two characters is none that a table, memo file,
// index, plain backup, write marker or rebuild temporary has, so a set never
// takes another file's name, and the folder's files are told apart by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The files of set `number` of `table`.
struct BackupSet {
  unsigned number = 0;
  std::string table_backup;  // CUSTOMER.$$$.N
  std::string memo_backup;   // CUSTOMER.$$T.N
  std::string record;        // CUSTOMER.$$L.N: what the pass did
};
BackupSet backup_set(const std::string& table, unsigned number);

// A plain backup name with the set's number after it (CUSTNAME.$ND, 3:
// CUSTNAME.$ND.3).
std::string numbered(const std::string& plain, unsigned number);

// The memo file's backup that goes with the table backup `backup`: NAME.$$T
// beside NAME.$$$, NAME.$$T.N beside a set's NAME.$$$.N.
std::string memo_backup_of(const std::string& backup);

// Whether a file's own name is one of a numbered set's: ".$", two
// characters, ".", and digits, at its end.
bool is_numbered_backup(std::string_view name);

// The numbers of the sets of `table` in its folder (any of the set's files
// there), newest (the highest) first.
std::vector<unsigned> backup_set_numbers(const std::string& table);

// The number the next set of `table` takes: one past the highest that any
// file of a set of the table has, or that any of `also` (plain names, such
// as the backups of its indexes) has with a number after it.
unsigned next_backup_set(const std::string& table, const std::vector<std::string>& also = {});

// What a set's pass did, as its record says.
struct SetRecord {
  std::string made;  // the local time, "2026-01-02 10:11:12"
  std::string field, search, replacement;  // as they were given
  std::optional<std::uint64_t> changed;    // none while the pass is under way, or when it was cut off
};

// The local time now, as a record gives it.
std::string time_now();

// Writes the record beside `path` and renames it into place (never a file
// there emptied in place); raises an rt::Error when it cannot.
void write_set_record(const std::string& path, const SetRecord& record);
// The record at `path`, or none when there is none or it does not read as one.
std::optional<SetRecord> read_set_record(const std::string& path);

// Set `set`'s backups of the open table `table`: its table backup, then,
// `with_memo`, its memo file's; never replacing a file there (the copy fails
// with EEXIST). When the memo file's cannot be made, the table's made here is
// removed. Raises the fault.
void make_set_backups(const std::string& table, const BackupSet& set, bool with_memo);

}  // namespace app
