// An open table: its layout, the record pointer, and a window of records read
// in one block, changed in memory and written back in one block. Positioning
// here is physical; the work area adds the filter and the BOF/EOF rules.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/memo.hpp"

namespace rt::dbf {

struct OpenMode {
  bool shared = false;  // false: exclusive use
  bool read_only = false;
};

class Table {
 public:
  // The size of each of the two record windows (one is searched while the
  // other is written): large enough that a pass is a few big reads and
  // writes; small enough that memory stays the same whatever the table's size.
  static constexpr std::size_t default_window_bytes = std::size_t{4} << 20;

  // Opens and checks the table; nullptr when another holder's lock refuses
  // ours. A missing, unreadable or damaged file raises an rt::Error, and the
  // file is left as it was: nothing is written before the layout is known good.
  static std::unique_ptr<Table> open(const std::string& path, OpenMode mode,
                                     std::size_t window_bytes = default_window_bytes);
  ~Table();  // closes; a fault at this point is lost, so close() first
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& path() const { return path_; }
  const Layout& layout() const { return layout_; }
  std::uint32_t record_count() const { return layout_.record_count; }
  const OpenMode& mode() const { return mode_; }
  bool is_file(dev_t dev, ino_t ino) const { return file_.is(dev, ino); }
  bool is_open() const { return file_.is_open(); }
  int descriptor() const { return file_.descriptor(); }

  // The record pointer: 1 to record_count(), or record_count() + 1 past the
  // last record, where the record reads as blanks.
  std::uint32_t recno() const { return recno_; }
  bool at_end() const { return recno_ > layout_.record_count; }
  void go(std::uint32_t recno);
  // go(recno() + 1), for a pass that walks the table: inside the record
  // window only the pointer moves, with no call.
  void next() {
    if (loaded_ != 0 && recno_ >= first_ && recno_ + 1 - first_ < loaded_) {
      ++recno_;
      current_ += layout_.record_length;
      return;
    }
    go(recno_ + 1);
  }

  std::string_view record() const { return {current_, layout_.record_length}; }
  // The layout was checked when the table was opened: every field lies inside the record.
  std::string_view bytes(const Field& field) const { return {current_ + field.offset, field.width}; }
  bool deleted() const { return current_[0] == '*'; }

  // Stores `bytes` in the field of the current record, cut or blank-filled to
  // its width. Raises an rt::Error past the last record, and when the table is
  // read-only or shared (changing a shared table needs record locks, which this
  // engine does not take).
  void put(const Field& field, std::string_view bytes);
  // The field's bytes in the current record, for the caller to write all of
  // them at once; the record counts as changed. Raises as put() does.
  char* change(const Field& field);

  void flush();   // the changed records of the window to the file, written
  void commit();  // flush, then fdatasync
  // Flushes, writes the last-update date when anything changed, fdatasyncs,
  // closes. When writing fails the table stays open with its changes, and the
  // rt::Error says so; closing again tries again.
  void close();
  // The table's memo file, opened and locked as the table is at the first
  // call (raises, as MemoFile::open does, when it cannot be used). Every
  // write-back of records first commits the memos appended to it, so that no
  // record written points to a memo that is not whole on the disk.
  MemoFile& memo();

  // Names each write a kill could cut in the write marker at `path` (see
  // write_marker.hpp) until the close.
  void mark_writes(const std::string& path, const std::string& backup) { file_.mark_writes(path, backup); }
  // Puts the `length` bytes at `offset` back from the same place of the file
  // at `source` (the table's backup) and syncs them; the record window is
  // read again. Raises the fault of a read or a write.
  void put_back(const std::string& source, std::uint64_t offset, std::uint64_t length);

  // Closes without writing what is still only in memory: for when writing has
  // failed and the file should stay as the fault left it.
  void abandon() { drop_file(); }

 private:
  Table(TableFile file, Layout layout, OpenMode mode, std::size_t window_bytes);
  void load(std::uint32_t recno);
  void check_changeable() const;  // raises as put() does
  void mark_changed();            // the current record's
  void hand_over();  // starts writing the window's changed span; settle() finishes it
  void settle();     // the span handed over is written, or its fault raised (it stays to be written again)
  std::uint64_t offset_of(std::uint32_t recno) const {
    return layout_.header_length + std::uint64_t{recno - 1} * layout_.record_length;
  }
  std::string where_writing_stopped(std::uint32_t from, const TableFile::Written& w) const;
  void note_reached(std::uint32_t from, std::uint32_t last);
  void write_date();
  void drop_file();  // releases the descriptor without writing anything

  std::string path_;
  TableFile file_;
  std::unique_ptr<MemoFile> memo_;  // opened by memo()
  Layout layout_;
  OpenMode mode_;
  std::size_t capacity_;      // records in a full window
  // Two windows in memory file_ keeps (one when the table fits in one): the
  // records are read into one and changed there while the other's changed
  // span may still be being written.
  char* windows_[2] = {nullptr, nullptr};
  char* window_ = nullptr;  // the current one: records first_ .. first_ + loaded_ - 1
  // The changed span handed over to be written (from the other window) and
  // not yet settled; `failed` when its write failed and is to be made again.
  struct HandedOver {
    bool active = false;
    bool failed = false;
    const char* window = nullptr;  // the window it is in
    const char* bytes = nullptr;   // its first byte there
    std::uint32_t from = 0, last = 0;
    std::uint64_t offset = 0;
    std::size_t length = 0;
  } handed_;
  std::uint32_t first_ = 0;
  std::size_t loaded_ = 0;
  bool dirty_ = false;  // window records dirty_lo_ .. dirty_hi_ changed
  std::size_t dirty_lo_ = 0;
  std::size_t dirty_hi_ = 0;
  bool modified_ = false;  // some record was written since the open
  // The records that write-backs since the open have reached, in part or
  // whole, failed ones included; 0 and 0 when none has reached any.
  std::uint32_t reached_lo_ = 0;
  std::uint32_t reached_hi_ = 0;
  int sync_error_ = 0;     // a failed fdatasync, reported again at close
  std::string blank_;      // the record past the last one
  std::uint32_t recno_ = 1;
  const char* current_ = nullptr;
};

}  // namespace rt::dbf
