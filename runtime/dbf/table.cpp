// The open table: window of records, record pointer, writing back.
//
// A pass over the table reads a window of records with one pread, lets the
// program change fields in memory, and writes the changed span of the window
// back with one pwrite, which the writer process makes while the next window
// is read into the other window and changed there; the write is waited for
// before the one after it starts, so one block at a time is under way and the
// write marker names it. Records are written
// whole and in place: the record count, the header (but for its date) and the
// file's size never change, so a program stopped mid-pass leaves a valid table
// in which each record holds its old or its new value.
#include "runtime/dbf/table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/dbf/errors.hpp"
#include "runtime/lang/error.hpp"

namespace rt::dbf {

namespace {

[[noreturn]] void cannot_change(const std::string& path, std::string_view why) {
  throw Error(Error::Kind::file, "Cannot change " + path + ": " + std::string(why),
              {.operation = "write", .filename = path});
}

}  // namespace

std::unique_ptr<Table> Table::open(const std::string& path, OpenMode mode, std::size_t window_bytes) {
  TableFile file;
  if (file.open(path, mode.read_only, mode.shared ? TableFile::Lock::shared : TableFile::Lock::exclusive) ==
      TableFile::Opened::locked)
    return nullptr;
  std::uint64_t size = file.size();
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, max_header_read)), '\0');
  head.resize(file.read_some(0, head.data(), head.size()));
  Layout layout = read_layout(ByteView(head, path), size, path);
  return std::unique_ptr<Table>(new Table(std::move(file), std::move(layout), mode, window_bytes));
}

Table::Table(TableFile file, Layout layout, OpenMode mode, std::size_t window_bytes)
    : path_(file.path()), file_(std::move(file)), layout_(std::move(layout)), mode_(mode) {
  capacity_ = std::max<std::size_t>(1, window_bytes / layout_.record_length);
  const std::size_t window_length =
      std::min<std::uint64_t>(capacity_, layout_.record_count) * layout_.record_length;
  const bool two = layout_.record_count > capacity_;
  window_ = windows_[0] = file_.window(two ? 2 * window_length : window_length);
  if (two && window_ != nullptr) windows_[1] = window_ + window_length;
  blank_.assign(layout_.record_length, ' ');
  current_ = blank_.data();
  recno_ = layout_.record_count + 1;
}

Table::~Table() {
  try {
    close();
  } catch (...) {
    // Nobody is left to tell; TableFile's destructor releases the descriptor.
  }
}

namespace {

constexpr std::size_t records_ahead = 8;

}  // namespace

void Table::go(std::uint32_t recno) {
  if (recno == 0 || recno > layout_.record_count + std::uint64_t{1})
    misuse("GOTO", "record " + std::to_string(recno) + " is not in " + path());
  if (recno > layout_.record_count) {
    // Reaching the end is where a pass stops: what it changed goes out now
    // rather than waiting for the close.
    flush();
    recno_ = recno;
    current_ = blank_.data();
    return;
  }
  if (loaded_ == 0 || recno < first_ || recno - first_ >= loaded_) load(recno);
  recno_ = recno;
  current_ = window_ + std::size_t{recno - first_} * layout_.record_length;
  // A record a few ahead is asked of the memory now, so that a pass finds it
  // in the cache: between two records it may stream a memo in and out, and
  // the processor's own prefetching then loses sight of the records.
  const std::size_t ahead = std::size_t{recno - first_} + records_ahead;
  if (ahead < loaded_) {
    const char* at = window_ + ahead * layout_.record_length;
    // Its first lines: a wide record's others come in as it is read.
    const std::size_t lines = std::min<std::size_t>(layout_.record_length, 256);
    for (std::size_t line = 0; line < lines; line += 64) __builtin_prefetch(at + line);
  }
}

void Table::load(std::uint32_t recno) {
  hand_over();
  // Moving backwards just before the window: read the window that ends at the
  // record, so that walking back is as cheap as walking forward.
  std::uint32_t first = recno;
  if (loaded_ > 0 && recno < first_ && first_ - recno < capacity_)
    first = recno + 1 > capacity_ ? static_cast<std::uint32_t>(recno + 1 - capacity_) : 1;
  std::size_t count = std::min<std::uint64_t>(capacity_, std::uint64_t{layout_.record_count} - first + 1);
  std::size_t length = count * layout_.record_length;
  loaded_ = 0;  // until the read succeeds, the window holds nothing
  current_ = blank_.data();
  // The records are read into the window that is not being written; with one
  // window, or when the read would see the records being written, the write
  // is waited for first.
  const std::uint64_t offset = offset_of(first);
  if (handed_.active) {
    char* other = handed_.window == windows_[0] ? windows_[1] : windows_[0];
    if (other == nullptr || (offset < handed_.offset + handed_.length && handed_.offset < offset + length)) {
      settle();
      other = window_;
    }
    window_ = other;
  }
  file_.read(offset, window_, length);
  first_ = first;
  loaded_ = count;
}

void Table::check_changeable() const {
  if (mode_.read_only) cannot_change(path(), "it is opened read-only");
  if (mode_.shared) cannot_change(path(), "it is opened shared; changing it needs exclusive use");
  if (at_end()) cannot_change(path(), "there is no current record (end of file)");
}

void Table::put(const Field& field, std::string_view bytes) {
  check_changeable();
  char* at = window_ + std::size_t{recno_ - first_} * layout_.record_length + field.offset;
  std::size_t keep = std::min<std::size_t>(bytes.size(), field.width);
  // An assignment that leaves the bytes as they are changes nothing, not even
  // the header's date.
  if (std::memcmp(at, bytes.data(), keep) == 0 &&
      std::all_of(at + keep, at + field.width, [](char c) { return c == ' '; }))
    return;
  std::memmove(at, bytes.data(), keep);  // `bytes` may be a view of this very record
  std::memset(at + keep, ' ', field.width - keep);
  mark_changed();
}

char* Table::change(const Field& field) {
  check_changeable();
  mark_changed();
  return window_ + std::size_t{recno_ - first_} * layout_.record_length + field.offset;
}

void Table::mark_changed() {
  const std::size_t index = recno_ - first_;
  if (!dirty_) {
    dirty_ = true;
    dirty_lo_ = dirty_hi_ = index;
  } else {
    dirty_lo_ = std::min(dirty_lo_, index);
    dirty_hi_ = std::max(dirty_hi_, index);
  }
}

void Table::flush() {
  hand_over();
  settle();
}

void Table::hand_over() {
  settle();  // one span is written at a time
  if (!dirty_) return;
  // The memos the changed records point to reach the disk first; when they
  // cannot, no record is written and the changes stay in memory.
  if (memo_) memo_->commit();
  modified_ = true;
  // One write for the whole changed span. The unchanged records inside it are
  // byte for byte what was read, and with the table held exclusively nobody
  // else can have changed them since.
  const std::size_t count = dirty_hi_ - dirty_lo_ + 1;
  const std::uint32_t from = first_ + static_cast<std::uint32_t>(dirty_lo_);
  handed_ = HandedOver{.active = true,
                       .failed = false,
                       .window = window_,
                       .bytes = window_ + dirty_lo_ * layout_.record_length,
                       .from = from,
                       .last = from + static_cast<std::uint32_t>(count - 1),
                       .offset = offset_of(from),
                       .length = count * layout_.record_length};
  dirty_ = false;
  file_.start_write(handed_.offset, handed_.bytes, handed_.length);
}

void Table::settle() {
  if (!handed_.active) return;
  // A span whose write failed is written again, as the changes are still in its window.
  if (handed_.failed) file_.start_write(handed_.offset, handed_.bytes, handed_.length);
  const TableFile::Written w = file_.finish_write();
  if (w.error != 0) {
    handed_.failed = true;
    std::string where = where_writing_stopped(handed_.from, w);
    if (!w.bytes_known)
      note_reached(handed_.from, handed_.last);
    else if (w.bytes > 0)
      note_reached(handed_.from, handed_.from + static_cast<std::uint32_t>((w.bytes - 1) / layout_.record_length));
    os_failure("write", path(), w.error, w.error != EBADF, where);
  }
  // The disk writes this span (its write-back started when it was written)
  // while the pass works on the next window, so the fdatasync at close waits
  // for little more than the last one.
  handed_.active = false;
  note_reached(handed_.from, handed_.last);
}

void Table::note_reached(std::uint32_t from, std::uint32_t last) {
  reached_lo_ = reached_hi_ == 0 ? from : std::min(reached_lo_, from);
  reached_hi_ = std::max(reached_hi_, last);
}

// Where the file stands after a write-back of the changed span from record
// `from` stopped: every change before the record at which it stopped is in the
// file (no change to a record outside the span waits in memory), that record
// may hold the first part of its change, and the records after it are as the
// write found them: as they were, unless an earlier write-back reached them
// (walking backwards, or changing records again after a commit or a failed
// write).
std::string Table::where_writing_stopped(std::uint32_t from, const TableFile::Written& w) const {
  if (w.bytes_known && w.bytes == 0 && reached_hi_ == 0)
    return "; none of the changes are written: every record is as it was";
  const std::string earlier = " (the changes to records " + std::to_string(reached_lo_) + " to " +
                              std::to_string(reached_hi_) + " were written before it)";
  if (!w.bytes_known) {
    std::string where = "; the changes to the records before record " + std::to_string(from) +
                        " are written, and those from it on may be written in part";
    return reached_hi_ >= from ? where + earlier : where;
  }
  const std::uint32_t stopped = from + static_cast<std::uint32_t>(w.bytes / layout_.record_length);
  const bool partly = w.bytes % layout_.record_length != 0;
  const std::uint32_t untouched = partly ? stopped + 1 : stopped;  // the first record the write did not reach
  if (stopped == 1 && !partly) return "; this write changed no record" + earlier;  // earlier ones did
  return "; the changes to the records before record " + std::to_string(stopped) + " are written" +
         (partly ? ", record " + std::to_string(stopped) + " is only partly written" : "") + ", and the records " +
         (partly ? "after it" : "from it on") +
         (reached_hi_ < untouched ? " are as they were" : " are as this write found them" + earlier);
}

void Table::put_back(const std::string& source, std::uint64_t offset, std::uint64_t length) {
  flush();
  TableFile from;
  if (from.open(source, true, TableFile::Lock::shared) == TableFile::Opened::locked)
    os_failure("read", source, EAGAIN);
  std::vector<char> piece(std::size_t{1} << 20);
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - done));
    from.read(offset + done, piece.data(), n);
    file_.write(offset + done, piece.data(), n);
    done += n;
  }
  from.let_go();
  file_.sync();
  // What the window held was read before: read it again.
  loaded_ = 0;
  current_ = blank_.data();
  if (!at_end()) go(recno_);
}

void Table::write_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const unsigned char date[date_size] = {static_cast<unsigned char>(local.tm_year & 0xFF),
                                         static_cast<unsigned char>(local.tm_mon + 1),
                                         static_cast<unsigned char>(local.tm_mday)};
  file_.write(date_offset, date, date_size);
}

MemoFile& Table::memo() {
  if (!memo_) memo_ = MemoFile::open(path_, layout_, mode_.read_only, mode_.shared);
  return *memo_;
}

void Table::drop_file() {
  memo_.reset();
  file_.let_go();
  handed_ = HandedOver{};
  loaded_ = 0;
  dirty_ = false;
  current_ = blank_.data();
}

void Table::commit() {
  flush();
  if (!modified_) return;
  try {
    file_.sync();
  } catch (const Error& e) {
    sync_error_ = e.os_code();
    throw;
  }
}

void Table::close() {
  if (!file_.is_open()) return;
  if (sync_error_ != 0) {
    int err = sync_error_;
    drop_file();  // there is nothing left to retry
    os_failure("write to disk", path(), err);
  }
  flush();
  if (modified_) {
    write_date();
    try {
      file_.sync();
    } catch (...) {
      drop_file();  // see TableFile::sync: a second try could not be trusted
      throw;
    }
  }
  memo_.reset();
  file_.close();
  loaded_ = 0;
  current_ = blank_.data();
}

}  // namespace rt::dbf
