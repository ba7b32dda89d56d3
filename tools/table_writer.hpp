// Creating a new dBASE III table: the fields it may have, a writer that takes
// the records one at a time and puts the table in place only when it is whole,
// and create_table for a table whose records are all at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dbf/format.hpp"
#include "runtime/lang/value.hpp"

namespace rt::dbf {

// A field of a table to be created.
//   name      1 to 10 letters, digits and underscores, a letter first; stored
//             upper case, and no two alike
//   type  width      decimals
//   C     1 to 254   0
//   N     1 to 20    0, or at most width - 2 (room for the point and a digit)
//   D     8          0
//   L     1          0
//   M     10         0  (a memo field: the table's version byte says so, and
//                       an empty memo file is written beside the table; every
//                       memo field is blank)
struct FieldSpec {
  std::string name;
  char type = 'C';
  unsigned width = 0;
  unsigned decimals = 0;
};

// The values of one record, one per field, in field order. NIL leaves the
// field blank; otherwise C takes a text (cut or blank-filled), N a number
// (right-aligned with the field's decimals), D a date (YYYYMMDD, the empty
// date blank), L a logical (T or F). M takes only NIL or an empty text.
struct Record {
  std::vector<Value> values;
  bool deleted = false;  // stored with the deletion mark
};

// Writes a table record by record, holding no more than a block of records in
// memory. The table grows in a temporary file beside `path`; finish() completes
// it, flushes it to the disk and renames it over `path`. Until then `path` is
// untouched: a writer destroyed unfinished (an exception, a refused value left
// unhandled) removes its temporary file, and a process killed on the way
// leaves at most that hidden file (".NAME.DBF.xxxxxx"), never a partial table.
class TableWriter {
 public:
  // Checks the fields, then creates the temporary file. A field that breaks
  // the rules above is an rt::Error (kind argument) naming it; a file that
  // cannot be made is one of kind file. Nothing is created on either.
  TableWriter(std::string path, const std::vector<FieldSpec>& fields);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Adds a record. A value of the wrong type, a number too wide for its field,
  // a memo with contents, or a count of values other than the fields' raises
  // an rt::Error naming the field; the record is then not added and the writer
  // goes on. A failed write raises and ends the writer: finish() then refuses.
  void append(const std::vector<Value>& values, bool deleted = false);
  void append(const Record& record) { append(record.values, record.deleted); }

  // Writes the record count and the end byte, syncs, and renames the table
  // over `path` (replacing a file of that name). A table with a memo field
  // gets its memo file first, the same way (memo_path() names it). Raises on
  // any failure, and the temporary files are then removed.
  void finish();

  const std::string& path() const { return path_; }
  const std::vector<Field>& fields() const { return fields_; }
  std::uint32_t record_count() const { return count_; }
  std::uint32_t header_length() const { return header_length_; }
  std::uint32_t record_length() const { return record_length_; }

 private:
  void write_out();       // the buffered bytes to the temporary file
  void discard() noexcept;  // closes and removes the temporary file

  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  std::vector<Field> fields_;
  std::uint8_t version_ = 0x03;
  std::uint32_t header_length_ = 0;
  std::uint32_t record_length_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t written_ = 0;  // bytes in the temporary file
  std::string buffer_;         // bytes still to be written, after `written_`
  bool done_ = false;          // finished, or failed: no more records
};

// The memo file of the table at `table_path`: its name up to the last dot,
// then DBT in the case of the table's extension ("ORDERS.DBF" gives
// "ORDERS.DBT", "orders.dbf" "orders.dbt"; no extension: ".DBT").
std::string memo_path(const std::string& table_path);

// The whole table at once: a TableWriter given every record, then finished.
void create_table(const std::string& path, const std::vector<FieldSpec>& fields,
                  const std::vector<Record>& records = {});

}  // namespace rt::dbf
