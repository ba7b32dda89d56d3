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
  rt::index::KeyHeader header;   // read: the index, or one tag of a compound file
  bool uses_field = false;       // its key or FOR condition names the field
  enum class Rebuild { none, rebuilt, failed } rebuild = Rebuild::none;
  std::string backup;            // rebuilt: where the old index is
  std::uint64_t keys = 0;        // rebuilt: the keys written
  std::string rebuild_fault;     // failed: why

  bool rebuildable() const;      // read, uses the field, and of a format this program writes
};

struct IndexReport {
  std::string field;  // the field the pass changes
  std::vector<FoundIndex> indexes;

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
IndexReport find_indexes(const std::string& table, const rt::dbf::Layout& layout, std::string_view field);

// Where the old index goes when it is rebuilt: its name up to its last dot,
// then ".$$$", as for a table; when that is the table's backup or another
// index's in the report, ".$" and its extension's first two letters instead
// (CUSTOMER.NDX beside CUSTOMER.DBF gives CUSTOMER.$ND).
std::string index_backup_name(const FoundIndex& index, const IndexReport& report, const std::string& table_backup);

// Before the pass: one line for each index that uses the field and each file
// not read.
std::vector<std::string> lines_before_pass(const IndexReport& report);

// After a pass that changed `changed` records: what became of each index that
// uses the field (rebuilt, stale) and of each file not read.
std::vector<std::string> lines_after_pass(const IndexReport& report, std::uint64_t changed);

// The "indexes" array of the command's JSON.
std::string indexes_json(const IndexReport& report, std::uint64_t changed, bool dry_run);

// Rebuilds every rebuildable index of the report from the table open in the
// current work area, after the table's changes are written to the disk. A
// fault is kept in the index's entry: the others are still tried.
void rebuild_indexes(IndexReport& report, const std::string& table_backup);

}  // namespace app
