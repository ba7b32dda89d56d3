// The keys of an index, computed from the table: the key expression evaluated
// by the evaluator on every record (deleted ones too, with no filter), turned
// into bytes of the key's length that sort as the index orders them, then
// sorted. The writers store them as their format wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/index/header.hpp"
#include "runtime/index/large_buffer.hpp"

namespace rt {
class WorkArea;
}

namespace rt::index {

// How a key value becomes bytes that compare as the index orders them.
enum class KeyForm : std::uint8_t {
  text,         // a character key, cut or blank-padded to the key length
  ordered_double,  // an NDX numeric or date key: 8 bytes, the double's order as unsigned bytes
  ntx_number,   // an NTX numeric key: digits, zero-filled; a negative number's digits inverted
  ntx_date,     // an NTX date key: YYYYMMDD, blanks for an empty date
  ntx_logical,  // an NTX logical key: T or F
};

// Keys in index order: key(i) and record(i) are the i-th of the index. The
// keys are kept as they were made, each `key_length` bytes, one after the
// other, with the record of each; `order` tells which of them comes i-th.
struct SortedKeys {
  std::size_t key_length = 0;
  KeyForm form = KeyForm::text;
  LargeBuffer bytes;                   // room for a key of every record, and the keys made
  std::vector<std::uint32_t> records;  // the record of each key made; empty when every record has one, in order
  std::vector<std::uint32_t> order;    // index order: positions of the keys made

  std::size_t size() const { return order.size(); }
  std::string_view key(std::size_t i) const {
    return std::string_view(bytes.data() + std::size_t{order[i]} * key_length, key_length);
  }
  std::uint32_t record(std::size_t i) const { return records.empty() ? order[i] + 1 : records[order[i]]; }
  // Asks for the i-th key and record to be brought near: the writers take
  // them in index order, which is no order in memory.
  void prefetch(std::size_t i) const {
    if (i >= order.size()) return;
    __builtin_prefetch(bytes.data() + std::size_t{order[i]} * key_length);
    if (!records.empty()) __builtin_prefetch(records.data() + order[i]);
  }
};

// The order-preserving bytes of a double, and back.
void put_ordered_double(double value, char* out);
double ordered_double_value(std::string_view bytes);

// NTX's text of a number in a key of `length` with `decimals`.
std::string ntx_number_key(double value, std::size_t length, std::size_t decimals);

// Evaluates `header.key` on every record of the work area's table, in the form
// the format and the values ask for, and sorts the keys: ascending (or
// descending) by their bytes, equal keys by record number; a unique index
// keeps the first record of each key. The record pointer is left at the end.
// Raises an rt::Error when the expression fails on a record, or gives a value
// of another type than the header's or than the first record's.
// A key of a common shape is read straight from the record's bytes
// (direct_key.hpp), any other by the evaluator; `evaluator` takes every key
// through the evaluator, for checking that the two agree.
enum class KeyReading : std::uint8_t { direct, evaluator };
SortedKeys collect_keys(rt::WorkArea& area, const KeyHeader& header, Format format,
                        KeyReading reading = KeyReading::direct);

// The fsync that makes an index's writes last: the finished file's, and its
// folder's after the rename. A test puts in one of its own that also notes
// when each is made; the one replaced is returned.
using SyncCall = int (*)(int fd);
SyncCall replace_sync_call(SyncCall call);
int sync_file(int fd);

// A file written page after page through a buffer, with the header page
// written last, at its start.
class PageFile {
 public:
  PageFile(const std::string& path, std::size_t page_size);  // creates it; raises on failure
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // The pages appended so far, the header's included (page 0, kept free).
  std::uint32_t pages() const { return pages_; }
  void append(std::string_view page);
  void write_header(std::string_view page);
  // Writes what is buffered, fsyncs and closes; raises on failure.
  void finish();

 private:
  void flush();
  std::string path_;
  int fd_ = -1;
  std::size_t page_size_ = 0;
  std::uint32_t pages_ = 1;
  std::string buffer_;
  std::uint64_t buffer_at_ = 0;  // the offset of the buffer's first byte
};

}  // namespace rt::index
