// Putting back the block a killed pass was writing.
#include "app/cut_write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/pass.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

// Each refusal in this file leaves through here, before any byte of the table is written and
// before the marker is removed, so the next open meets the same marker again.
[[noreturn]] void cannot_put_back(const std::string& table, const std::string& why) {
  throw rt::Error(rt::Error::Kind::file, why, {.operation = "put back", .filename = table});
}

}  // namespace

std::optional<CutWrite> find_cut_write(const std::string& table) {
  const rt::dbf::Layout& layout = rt::workarea().table().layout();
  const std::string marker = rt::dbf::write_marker_name(table);
  // The header length and the end of the records go in as bounds, so a marker naming bytes outside
  // this table's records comes back as foreign rather than as a block.
  const rt::dbf::MarkerSays says = rt::dbf::read_write_marker(marker, layout.header_length, layout.records_end());
  switch (says.kind) {
    case rt::dbf::MarkerSays::Kind::nothing:
      return std::nullopt;
    case rt::dbf::MarkerSays::Kind::foreign:
      cannot_put_back(table, marker + " is there, but it is not a write marker of this program's, or it names "
                                      "records " + table + " does not have; look at it, and remove it to go on");
    case rt::dbf::MarkerSays::Kind::block:
      break;
  }
  // Turns a byte offset in the table into a record number counted from 1: with a 97-byte header
  // and 20-byte records, offset 137 gives 40 / 20 + 1 = 3.
  const auto record_of = [&](std::uint64_t offset) {
    return static_cast<std::uint32_t>((offset - layout.header_length) / layout.record_length + 1);
  };
  // An empty block has no last byte, and the subtraction below would land before its start, so it
  // counts as the one record at its offset.
  if (says.block.length == 0) return CutWrite{record_of(says.block.offset), record_of(says.block.offset)};
  // The last record is found from the block's last byte, not the byte after it: offset 97 and
  // length 40 end at byte 136, record 2, where 137 would already be record 3.
  return CutWrite{record_of(says.block.offset), record_of(says.block.offset + says.block.length - 1)};
}

std::optional<CutWrite> put_back_cut_write(const std::string& table, const std::string& backup) {
  const std::string marker = rt::dbf::write_marker_name(table);
  // A foreign marker throws here, so the unlink below never removes one.
  std::optional<CutWrite> cut = find_cut_write(table);
  if (!cut) {
    ::unlink(marker.c_str());  // one that names nothing is left by a kill between two writes
    return std::nullopt;
  }
  rt::dbf::Table& held = rt::workarea().table();
  const rt::dbf::Layout& layout = held.layout();
  const std::string records = "records " + grouped(cut->first_record) + " to " + grouped(cut->last_record);
  struct stat st {}, held_st {};
  if (::stat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    cannot_put_back(table, "The last pass over " + table + " was cut short while it wrote " + records +
                               ", and its backup " + backup + " is not there to put them back from. One of them "
                               "may be written only in part; " + marker + " names them.");
  // The backup must reach the end of the records and match the size of the held table, which is
  // measured through its open descriptor rather than by name.
  if (static_cast<std::uint64_t>(st.st_size) < layout.records_end() ||
      ::fstat(held.descriptor(), &held_st) != 0 || st.st_size != held_st.st_size)
    cannot_put_back(table, "The last pass over " + table + " was cut short while it wrote " + records +
                               ", and " + backup + " is not the backup of this table (its size differs). One of "
                               "them may be written only in part; " + marker + " names them.");
  // The inverse of record_of above, widened to 64 bits before multiplying. Offset and length cover
  // whole records, even if the marked block began or ended inside one.
  const std::uint64_t offset = layout.header_length + std::uint64_t{cut->first_record - 1} * layout.record_length;
  const std::uint64_t length = std::uint64_t{cut->last_record - cut->first_record + 1} * layout.record_length;
  // The marker goes only after this returns. If it throws, the marker still names the block and
  // the next call can try again.
  held.put_back(backup, offset, length);
  ::unlink(marker.c_str());
  return cut;
}

std::string cut_write_said(const CutWrite& cut, const std::string& table, const std::string& backup) {
  return "The last pass over " + table + " was cut short while it wrote records " + grouped(cut.first_record) +
         " to " + grouped(cut.last_record) + ": they were put back from " + backup + " as they were before that pass.";
}

std::string cut_write_waiting_said(const CutWrite& cut, const std::string& table) {
  return "The last pass over " + table + " was cut short while it wrote records " + grouped(cut.first_record) +
         " to " + grouped(cut.last_record) + "; one of them may be written only in part until a pass (not a dry "
         "run) puts them back from the backup.";
}

}  // namespace app
