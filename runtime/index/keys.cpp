// Computing, ordering and writing out the keys of an index.
#include "runtime/index/keys.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/index/direct_key.hpp"
#include "runtime/index/key_sort.hpp"
#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/numbers.hpp"

namespace rt::index {

namespace {

// Evaluates an index's key expression over a table, encodes each value as fixed-length bytes that
// compare as the values do, and writes index pages to a new file. collect_keys settles the
// encoding at the first key made, packs the keys one after the other and has key_order sort their
// positions. PageFile leaves room for the header page at the start while other pages are appended;
// write_header fills it, and finish must be called to flush and sync, since the destructor only
// closes. The sync call sits in a variable so that it can be swapped.
SyncCall index_sync_call = ::fsync;

[[noreturn]] void wrong_type(const KeyHeader& header, std::uint32_t record, const Value& value, const char* wanted) {
  throw Error(Error::Kind::type_mismatch, "The key " + header.key + " gives a value of type " + value.type() +
                                              " for record " + std::to_string(record) + ", not " + wanted);
}

// The form of the keys: by the header for an NDX, by the first value for an NTX.
KeyForm form_for(const KeyHeader& header, Format format, const Value& first, std::uint32_t record) {
  // An NDX of any type but character, unknown included, gets the 8-byte form; append_key then
  // refuses values that are neither numbers nor dates.
  if (format == Format::ndx) {
    if (header.type == KeyType::character) return KeyForm::text;
    return KeyForm::ordered_double;
  }
  if (first.is_text()) return KeyForm::text;
  if (first.is_number()) return KeyForm::ntx_number;
  if (first.is_date()) return KeyForm::ntx_date;
  if (first.is_logical()) return KeyForm::ntx_logical;
  wrong_type(header, record, first, "C, N, D or L");
}

// The key's bytes for `value` in `form`, appended to `out`.
void append_key(std::string& out, KeyForm form, std::size_t length, const KeyHeader& header, std::uint32_t record,
                const Value& value) {
  const std::size_t at = out.size();
  switch (form) {
    case KeyForm::text: {
      if (!value.is_text()) wrong_type(header, record, value, "C");
      const std::string& text = value.text();
      // Longer text is cut here and shorter text padded by the resize: with length 5, "AB" becomes
      // "AB" and three blanks.
      out.append(text, 0, std::min(text.size(), length));
      out.resize(at + length, ' ');
      return;
    }
    case KeyForm::ordered_double: {
      double number = 0;
      if (value.is_number()) number = value.num();
      else if (value.is_date()) number = value.date().julian;
      else wrong_type(header, record, value, "N or D");
      // The room is made before data() is taken, since growing the string may move its bytes.
      out.resize(at + 8);
      put_ordered_double(number, out.data() + at);
      return;
    }
    case KeyForm::ntx_number:
      if (!value.is_number()) wrong_type(header, record, value, "N");
      out += ntx_number_key(value.num(), length, header.decimals);
      return;
    case KeyForm::ntx_date:
      if (!value.is_date()) wrong_type(header, record, value, "D");
      // Blanks sort below digits, so empty dates come before all others.
      out += value.date().empty() ? std::string(8, ' ') : format_date_key(value.date());
      out.resize(at + length, ' ');
      return;
    case KeyForm::ntx_logical:
      if (!value.is_logical()) wrong_type(header, record, value, "L");
      // 'F' is below 'T', so false sorts before true.
      out += value.logical() ? 'T' : 'F';
      out.resize(at + length, ' ');
      return;
  }
}

}  // namespace

void put_ordered_double(double value, char* out) {
  if (value == 0) value = 0;  // -0 sorts with 0
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // A positive number gets its sign bit set, which puts it above the negatives; a negative one has
  // all its bits inverted, so that a larger magnitude sorts lower. 1.0 goes from 3FF0... to
  // BFF0..., and -1.0 from BFF0... to 400F..., below it.
  bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
}

double ordered_double_value(std::string_view bytes) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
  // Undoes the encoding: a set top bit marks a number that was not negative.
  bits = (bits >> 63) ? bits & ~(std::uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

std::string ntx_number_key(double value, std::size_t length, std::size_t decimals) {
  const bool negative = value < 0;
  std::string text = format_number(negative ? -value : value, static_cast<int>(length), static_cast<int>(decimals));
  for (char& c : text) {
    // Blanks must become zeros before the inversion, so that a negative number's filling is
    // inverted too.
    if (c == ' ') c = '0';
    // Maps '0'..'9' to 0x2C down to 0x23, all below '0', so negatives sort before positives and
    // larger magnitudes first. For -12.5, the text "0012.5" becomes ",,+*.'".
    if (negative && c >= '0' && c <= '9') c = static_cast<char>(0x5C - c);
  }
  text.resize(length, ' ');
  return text;
}

SortedKeys collect_keys(WorkArea& area, const KeyHeader& header, Format format, KeyReading reading) {
  const Expression key(header.key);
  key.refuse_unknown_functions();
  std::optional<Expression> condition;
  if (!header.for_condition.empty()) {
    condition.emplace(header.for_condition);
    condition->refuse_unknown_functions();
  }
  dbf::Table& table = area.table();
  const std::uint32_t count = table.record_count();
  SortedKeys keys;
  // A numeric or date NDX key takes 8 bytes whatever length the header gives.
  keys.key_length = format == Format::ndx && header.type != KeyType::character ? 8 : header.key_length;
  const std::size_t length = keys.key_length;
  // Sized for a key from every record; a FOR condition may leave the end unused, so only the first
  // made * length bytes count.
  LargeBuffer bytes(std::size_t{count} * length);
  std::vector<std::uint32_t> records;  // with a FOR condition; without one, key k is record k + 1
  if (condition) records.reserve(count);
  std::size_t made = 0;
  const std::optional<DirectKey> direct =
      reading == KeyReading::direct ? DirectKey::find(header, format, keys.key_length, area) : std::nullopt;
  area.go_to(1);
  // The table moves on in the loop's own step, so a record skipped by continue still advances it
  // together with the number.
  for (std::uint32_t record = 1; record <= count; ++record, table.next()) {
    if (condition) {
      const Value verdict = condition->evaluate();
      if (!verdict.is_logical())
        throw Error(Error::Kind::type_mismatch, "The FOR condition " + header.for_condition + " gives no logical value");
      if (!verdict.logical()) continue;
    }
    char* const at = bytes.data() + made * length;
    if (direct) {
      if (made == 0) keys.form = direct->form();
      direct->put(table.record(), at);
    } else {
      const Value value = key.evaluate();
      // The first key made, not the first record, sets the form; a later value of another type is
      // refused in append_key. With no key made, the form stays text.
      if (made == 0) keys.form = form_for(header, format, value, record);
      std::string one;
      append_key(one, keys.form, length, header, record, value);
      std::memcpy(at, one.data(), std::min(one.size(), length));  // append_key makes `length` bytes
    }
    // Pushed only once the key is in place, so records and keys stay in step.
    if (condition) records.push_back(record);
    ++made;
  }

  // The positions returned count the keys made, not the records: if only records 3 and 7 meet the
  // condition, they are positions 0 and 1.
  keys.order = key_order(std::string_view(bytes.data(), made * length), length, header.descending,
                         header.unique);
  keys.bytes = std::move(bytes);
  keys.records = std::move(records);
  return keys;
}

SyncCall replace_sync_call(SyncCall call) { return std::exchange(index_sync_call, call); }
int sync_file(int fd) { return index_sync_call(fd); }

PageFile::PageFile(const std::string& path, std::size_t page_size)
    : path_(path), page_size_(page_size), buffer_at_(page_size) {
  // O_EXCL makes the open fail when the path exists, so no file is overwritten.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) dbf::os_failure("create", path, errno);
  buffer_.reserve(std::size_t{1} << 20);
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
}

void PageFile::append(std::string_view page) {
  buffer_.append(page);
  ++pages_;
  // Pages gather until the buffer holds a megabyte, which saves a system call for each.
  if (buffer_.size() >= (std::size_t{1} << 20)) flush();
}

void PageFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(buffer_at_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) dbf::os_failure("write", path_, errno);
    done += static_cast<std::size_t>(n);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  // The pages on their way to the disk while the next ones are made: only a
  // hint, the fsync in finish() is what makes them last.
  ::sync_file_range(fd_, static_cast<off_t>(buffer_at_), static_cast<off_t>(buffer_.size()), SYNC_FILE_RANGE_WRITE);
#endif
  // Moved on only after the whole buffer is written, so the next batch follows directly.
  buffer_at_ += buffer_.size();
  buffer_.clear();
}

void PageFile::write_header(std::string_view page) {
  // Sends out the buffered pages ahead of the header; the header itself goes to offset 0 and
  // leaves buffer_at_ alone.
  flush();
  std::size_t done = 0;
  while (done < page.size()) {
    const ssize_t n = ::pwrite(fd_, page.data() + done, page.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) dbf::os_failure("write", path_, errno);
    done += static_cast<std::size_t>(n);
  }
}

void PageFile::finish() {
  flush();
  if (sync_file(fd_) != 0) dbf::os_failure("write", path_, errno);
  const int fd = fd_;
  // Cleared before the close, so that the destructor does not close the descriptor again, even
  // when close fails and raises.
  fd_ = -1;
  if (::close(fd) != 0) dbf::os_failure("write", path_, errno);
}

}  // namespace rt::index
