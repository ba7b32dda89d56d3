// The memo file beside a table, where its memo fields keep their text: a
// record holds only the number of the block its memo starts at.
//
// dBASE III .DBT
//   header block (512 bytes): 0  4  next free block, little-endian
//   a memo: its text from the start of its block, ended by 0x1A 0x1A, in
//   blocks of 512 bytes (the text cannot hold 0x1A)
// dBASE IV .DBT
//   header: 0  4  next free block, little-endian; 20  2  block size,
//   little-endian (512 when 0)
//   a memo: FF FF 08 00, its length with these 8 bytes (32-bit little-endian),
//   the text; the new ones written here then 0x1F, as other programs leave
//   it
// FoxPro and Visual FoxPro .FPT
//   header (512 bytes): 0  4  next free block, big-endian; 6  2  block size,
//   big-endian
//   a memo: its type (32-bit big-endian: 0 picture, 1 text, 2 object), the
//   length of its data (32-bit big-endian), the data
// The record's pointer: ten ASCII digits, right-aligned, blank for none
// (dBASE, FoxPro 2), or four bytes little-endian, 0 for none (Visual FoxPro,
// a memo field of width 4).
//
// A changed memo is never written over its old blocks: it goes to new blocks
// at the end of the file (append), and commit() writes them, moves the
// header's next free block past them and syncs the file. Only after that may
// a record point to them; the table's write-back calls commit() before it
// writes any record (table.hpp). The old blocks stay as dead space, as the
// formats' own programs leave them until their pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/memo_append.hpp"

namespace rt::dbf {

enum class MemoFormat { dbase3, dbase4, foxpro };

// The longest memo's text, in bytes, in every format: a memo that says it is
// longer (or a dBASE III memo without its end mark in as many bytes) reads as
// damage, so that a huge or sparse file cannot fill memory, and no memo that
// long is ever written.
constexpr std::uint64_t max_memo_bytes = std::uint64_t{16} << 20;

// A field whose bytes point into the memo file, with text to search ('M').
inline bool is_memo_field(const Field& field) { return field.type == 'M'; }

// The memo file of the table at `table_path` whose layout is `layout`: the
// table's name with .DBT or .FPT (FoxPro and Visual FoxPro tables), the
// extension in any case, as it is in the folder; "" when there is none.
std::string find_memo_file(const std::string& table_path, const Layout& layout);
// The name the memo file has by its format: the table's up to its last "."
// then ".DBT" or ".FPT".
std::string memo_file_name(const std::string& table_path, const Layout& layout);

class MemoFile {
 public:
  // Opens the memo file of the table and takes its lock as the table's is
  // taken. A missing, empty or unreadable file, a header that names no
  // block size, or a lock another holder keeps raise an rt::Error naming the
  // file and the reason; a header whose next free block lies past the file's
  // end by more than a block is damage (a damaged rt::Error with both block
  // numbers): new memos would go there, and the file would grow by as much.
  static std::unique_ptr<MemoFile> open(const std::string& table_path, const Layout& layout, bool read_only,
                                        bool shared);
  // The same for the memo file at `path` (a backup of one, say), of the
  // format a table of `layout` has.
  static std::unique_ptr<MemoFile> open_file(const std::string& path, const Layout& layout, bool read_only,
                                             bool shared);
  ~MemoFile();  // lets the file go; commit() first to hear of faults
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  const std::string& path() const { return file_.path(); }
  MemoFormat format() const { return format_; }
  std::uint32_t block_size() const { return block_size_; }
  std::uint32_t next_free() const { return next_free_; }  // as the header says
  int descriptor() const { return file_.descriptor(); }

  // The block the pointer bytes of `field` name, 0 for none. Bytes that are
  // no block number are a damaged table.
  std::uint32_t block_of(std::string_view pointer, const Field& field) const;
  // The pointer bytes naming `block`, of the field's width. A block number
  // with more digits than the field is wide raises a limit rt::Error: cut, it
  // would name another memo.
  static std::string pointer_to(std::uint32_t block, const Field& field);
  // The same written into `out`, which has room for the field's width; a view
  // of them there.
  static std::string_view write_pointer(std::uint32_t block, const Field& field, char* out);

  struct Memo {
    bool text = true;        // false: a picture or object memo, left alone
    std::string_view bytes;  // valid until the next read or append
  };
  // The memo at `block`. One that starts in the header, reads past the end of
  // the file or has a damaged block header raises a damaged rt::Error that
  // names the block: nothing is guessed.
  Memo read(std::uint32_t block);

  // Raises an argument rt::Error with the reason when `text` cannot be a
  // memo of this format, or is longer than max_memo_bytes.
  void check_holds(std::string_view text) const;
  // Raises the error check_holds raises for a text longer than
  // max_memo_bytes, for one cut short there before it was whole.
  [[noreturn]] void refuse_too_long() const;
  // Adds a text memo in new blocks after every block of the file; returns its
  // first block. It reaches the file, and the header, at commit(). A text
  // the format cannot hold raises as check_holds does, and nothing is added.
  std::uint32_t append(std::string_view text);
  // Whether memos were appended since the last commit.
  bool pending() const { return appended_; }
  // The appended memos to the file, then the header's next free block moved
  // past them, then fdatasync. A failure stays: every later commit raises it
  // again (after a failed sync nothing said about the file can be trusted).
  void commit();

 private:
  MemoFile(TableFile file, MemoFormat format, std::uint32_t block_size, std::uint32_t next_free,
           std::uint64_t size);
  std::string_view bytes_at(std::uint64_t offset, std::size_t length, std::uint32_t block);
  std::string_view dbase3_text(std::uint64_t offset, std::uint32_t block);
  [[noreturn]] void damaged_memo(std::uint32_t block, std::string_view fault) const;
  void settle();

  TableFile file_;
  MemoFormat format_;
  std::uint32_t block_size_;
  std::uint32_t next_free_;     // the header's
  std::uint64_t size_;          // the file's, with the appended memos written so far
  std::uint32_t next_block_ = 0;  // the next memo's; at the open after every block of the file
  bool appended_ = false;         // memos appended since the last commit
  MemoAppend append_{file_};      // the appended memos, waiting or on their way
  int failed_ = 0;              // errno of a commit that failed
  // Memos are read through a window of the file: they lie mostly in record
  // order, so a pass reads the file in a few large reads.
  std::string window_;
  std::uint64_t window_at_ = 0;
  std::string long_;  // a memo longer than the window
};

}  // namespace rt::dbf
