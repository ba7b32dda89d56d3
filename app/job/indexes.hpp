// The index files in a table's folder and what a change of one field does to
// them: each file's header read (every tag of a compound file), the fields its
// key and FOR condition name, whether it is about this table and uses the
// field; the words and JSON that tell it; and the rebuild of the .NDX and
// .NTX indexes that use the field. The index formats are runtime/index's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/format.hpp"
#include "runtime/index/header.hpp"

namespace app {

struct FoundIndex {
  std::string file;  // as the folder spells it
  std::string path;
  rt::index::Format format = rt::index::Format::ndx;
  bool read = true;
  std::string fault;             // not read: why
  bool production = false;       // the production index the table's header names
  bool missing = false;          // production, and no such file is beside the table (`file` names the
                                 // one expected, or "T.MDX or T.CDX" when the table's version does not tell)
  rt::index::KeyHeader header;   // read: the index, or one tag of a compound file
  bool uses_field = false;       // its key or FOR condition names the field (one of the fields)
  std::string fields_used;       // the pass's fields it names, "NAME" or "NAME and CITY"
  enum class Rebuild { none, rebuilt, failed } rebuild = Rebuild::none;
  std::string backup;            // rebuilt: where the old index is
  std::uint64_t keys = 0;        // rebuilt: the keys written
  std::string rebuild_fault;     // failed: why

  bool rebuildable() const;      // read, uses the field, and of a format this program writes
};

struct IndexReport {
  std::string field;  // the field the pass changes (its fields, "NAME, CITY")
  std::vector<FoundIndex> indexes;
  std::string backup_suffix;  // after each index backup's name: ".3" for numbered set 3, "" for the plain set

  // Whether any index read uses the field (and so goes stale when it changes).
  bool any_uses_field() const;
  bool any_rebuildable() const;
  bool any_not_read() const;
};

// Reads every index file in the folder of `table` (any case of .NDX, .NTX,
// .IDX, .MDX, .CDX) and keeps those about this table: a single index whose
// key and FOR condition name only fields of the table; a compound file of the
// table's name, or the production one its header names, or one whose every
// tag names only its fields. A file that cannot be read or whose expressions
// do not compile is kept as not read. `field` is the field the pass changes.
// A production index the header names but no file is is kept as missing, not
// read: a dBASE IV table's is its .MDX, a FoxPro one's its .CDX; a table of
// another version (0x03 is written by dBASE III and by FoxPro alike) may have
// either.
IndexReport find_indexes(const std::string& table, const rt::dbf::Layout& layout, std::string_view field);
// The same for a pass over several fields: an index uses the fields when it
// names one of them.
IndexReport find_indexes(const std::string& table, const rt::dbf::Layout& layout,
                         const std::vector<std::string>& fields);

// Where the old index goes when it is rebuilt: its name up to its last dot,
// then "$" and its extension's first two letters, in their case (CITY.NDX
// gives CITY.$ND, notes.ntx gives notes.$nt). No table backup (.$$$), memo
// backup (.$$T) or write marker (.$$W) ends so, and a table's .NDX and .NTX
// of one name keep theirs apart (CITY.$ND and CITY.$NT).
std::string index_backup_name(const FoundIndex& index);

// What holds an index's backup name (with the report's backup_suffix after
// it): nothing; an older backup of the index
// (a regular file that reads as an index of its format), which a rebuild may
// replace; or anything else, never replaced: another kind of file, or a name
// that another index of the report would keep its old one under too
// (CITY.NDX beside CITY.NDx, on a disk that tells their case apart).
struct BackupPlace {
  enum class Holds { nothing, older_backup, other } holds = Holds::nothing;
  std::string path;
  std::string why;  // other: what it is, as "it is not a .NDX index"
};
BackupPlace index_backup_place(const FoundIndex& index, const IndexReport& report);

// The message for a backup name that holds another file.
std::string taken_backup_text(const FoundIndex& index, const BackupPlace& place);

// Removes the new files that rebuilds of the report's .NDX and .NTX indexes
// left when they were cut off (INDEX.PID.new, the process gone), and returns
// their names. Called with the table held, so no rebuild of its indexes is
// under way in another program of this kind.
std::vector<std::string> remove_cut_rebuilds(const IndexReport& report);

// What --if-indexed=refuse says when an index file was not read (or a
// production index is missing): whether the pass makes it stale cannot be
// told, so the command ends before anything is written.
std::string not_read_refusal(const FoundIndex& index, const IndexReport& report);

// Before the pass: one line for each index that uses the field and each file
// not read.
std::vector<std::string> lines_before_pass(const IndexReport& report);

// After a pass that changed `changed` records: what became of each index that
// uses the field (rebuilt, stale) and of each file not read.
std::vector<std::string> lines_after_pass(const IndexReport& report, std::uint64_t changed);

// Rebuilds every rebuildable index of the report from the table open in the
// current work area, after the table's changes are written to the disk. An
// older backup of an index is replaced only when `replace_older`; a name that
// holds another file is never replaced (that index is not rebuilt). A fault
// is kept in the index's entry: the others are still tried.
void rebuild_indexes(IndexReport& report, bool replace_older);

}  // namespace app
