// The memo file: finding it, its header, the record's pointer, reading a memo
// through a window of the file, and appending new ones.
#include "runtime/dbf/memo.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "runtime/dbf/errors.hpp"
#include "runtime/lang/error.hpp"

namespace rt::dbf {

namespace {

constexpr std::size_t memo_header_size = 512;
constexpr std::size_t window_bytes = std::size_t{1} << 20;
constexpr char dbase3_end = 0x1A;
constexpr char dbase4_fill = 0x1F;
constexpr std::uint32_t foxpro_text = 1;

std::uint32_t u32be(const char* p) {
  const auto b = [p](int i) { return std::uint32_t{static_cast<unsigned char>(p[i])}; };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
std::uint32_t u32le(const char* p) {
  const auto b = [p](int i) { return std::uint32_t{static_cast<unsigned char>(p[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
void put_u32be(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (24 - 8 * i));
}
void put_u32le(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

MemoFormat format_of(const Layout& layout) {
  if (layout.version->visual_foxpro || layout.version->byte == 0xF5) return MemoFormat::foxpro;
  switch (layout.version->byte) {
    case 0x7B:
    case 0x8B:
    case 0x8E:
    case 0xCB:
      return MemoFormat::dbase4;
    default:
      return MemoFormat::dbase3;
  }
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string memo_file_name(const std::string& table_path, const Layout& layout) {
  const std::size_t slash = table_path.rfind('/');
  const std::size_t dot = table_path.rfind('.');
  const std::string stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? table_path : table_path.substr(0, dot);
  return stem + (format_of(layout) == MemoFormat::foxpro ? ".FPT" : ".DBT");
}

namespace {

[[noreturn]] void cannot_use(const std::string& path, const std::string& why, int os_code = 0) {
  throw Error(Error::Kind::file, "The memo file " + path + " cannot be used: " + why,
              {.operation = "open", .filename = path, .os_code = os_code});
}

[[noreturn]] void looks_damaged(const std::string& path, const std::string& why) {
  throw Error(Error::Kind::damaged, "The memo file " + path + " looks damaged: " + why,
              {.operation = "open", .filename = path});
}

// "2,147,483,647": a block number as a person reads it.
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// The header's next free block may lag behind the file's end (new memos then
// go after the end), or lie one block past it (a last block never filled
// out); further past, the header is damaged: the next memo would be written
// there, and the file, and each backup of it, would grow by the gap.
void check_next_free(const std::string& path, std::uint32_t next_free, std::uint32_t block_size,
                     std::uint64_t size) {
  const std::uint64_t end_block = (size + block_size - 1) / block_size;
  if (next_free > end_block + 1)
    looks_damaged(path, "its header's next free block is " + grouped(next_free) + ", past the file's end at block " +
                            grouped(end_block));
}

}  // namespace

std::string find_memo_file(const std::string& table_path, const Layout& layout) {
  const std::string wanted = memo_file_name(table_path, layout);
  struct stat st {};
  if (::stat(wanted.c_str(), &st) == 0) return wanted;
  const std::size_t slash = wanted.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : wanted.substr(0, slash);
  const std::string name = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (!same_letters(entry->d_name, name)) continue;
    found = slash == std::string::npos ? std::string(entry->d_name) : folder + "/" + entry->d_name;
    break;
  }
  ::closedir(dir);
  return found;
}

std::unique_ptr<MemoFile> MemoFile::open(const std::string& table_path, const Layout& layout, bool read_only,
                                         bool shared) {
  const std::string path = find_memo_file(table_path, layout);
  if (path.empty()) cannot_use(memo_file_name(table_path, layout), "it is missing", ENOENT);
  return open_file(path, layout, read_only, shared);
}

std::unique_ptr<MemoFile> MemoFile::open_file(const std::string& path, const Layout& layout, bool read_only,
                                              bool shared) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    cannot_use(path, "it is not a regular file (a folder, a device or a pipe)", EINVAL);
  TableFile file;
  TableFile::Opened opened = TableFile::Opened::ok;
  try {
    opened = file.open(path, read_only, shared ? TableFile::Lock::shared : TableFile::Lock::exclusive);
  } catch (const Error& e) {
    cannot_use(path, e.description(), e.os_code());
  }
  if (opened == TableFile::Opened::locked) cannot_use(path, "another program holds it", EAGAIN);
  const std::uint64_t size = file.size();
  if (size == 0) cannot_use(path, "it is empty");
  char head[memo_header_size] = {};
  if (file.read_some(0, head, sizeof head) < 8)
    cannot_use(path, "it is too short to hold a memo file's header (" + std::to_string(size) + " bytes)");
  const MemoFormat format = format_of(layout);
  std::uint32_t block_size = 512;
  std::uint32_t next_free = 0;
  switch (format) {
    case MemoFormat::dbase3:
      next_free = u32le(head);
      break;
    case MemoFormat::dbase4:
      next_free = u32le(head);
      block_size = static_cast<unsigned char>(head[20]) | static_cast<unsigned char>(head[21]) << 8;
      if (block_size == 0) block_size = 512;
      break;
    case MemoFormat::foxpro:
      next_free = u32be(head);
      block_size = static_cast<unsigned char>(head[6]) << 8 | static_cast<unsigned char>(head[7]);
      if (block_size == 0) cannot_use(path, "its header gives no block size");
      break;
  }
  check_next_free(path, next_free, block_size, size);
  return std::unique_ptr<MemoFile>(new MemoFile(std::move(file), format, block_size, next_free, size));
}

MemoFile::MemoFile(TableFile file, MemoFormat format, std::uint32_t block_size, std::uint32_t next_free,
                   std::uint64_t size)
    : file_(std::move(file)), format_(format), block_size_(block_size), next_free_(next_free), size_(size) {
  // New memos go after every block of the file, and after the one the header
  // names as free: never over anything a record or another program may use.
  const std::uint64_t header_blocks = (memo_header_size + block_size_ - 1) / block_size_;
  const std::uint64_t end_blocks = (size_ + block_size_ - 1) / block_size_;
  next_block_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::max({header_blocks, end_blocks, std::uint64_t{next_free_}}),
                              std::numeric_limits<std::uint32_t>::max()));
  append_.start_at(std::uint64_t{next_block_} * block_size_);
}

MemoFile::~MemoFile() = default;

std::uint32_t MemoFile::block_of(std::string_view pointer, const Field& field) const {
  if (field.width == 4) return u32le(pointer.data());
  // Blanks (and NULs, which some programs leave) before the digits, then
  // digits to the end: the form every program writes, read in one loop.
  const char* at = pointer.data();
  const char* const end = at + pointer.size();
  while (at != end && (*at == ' ' || *at == '\0')) ++at;
  const char* const digits = at;
  std::uint64_t block = 0;
  for (unsigned digit; at != end && (digit = static_cast<unsigned char>(*at) - unsigned{'0'}) <= 9; ++at)
    block = block * 10 + digit;
  if (at == end && end - digits <= 19 && block <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(block);
  if (at != end)
    throw Error(Error::Kind::damaged,
                "Damaged table: the memo field " + field.name + " holds \"" + std::string(pointer) +
                    "\", which is not the number of a block of " + path(),
                {.operation = "read", .filename = path()});
  // Only digits, but too many of them (leading zeros alone still name a block).
  const char* first = digits;
  while (first != end && *first == '0') ++first;
  if (end - first <= 10) {
    block = 0;
    for (const char* d = first; d != end; ++d) block = block * 10 + static_cast<unsigned>(*d - '0');
    if (block <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(block);
  }
  damaged(path(), "a memo pointer past 2^32 blocks");
}

namespace {

// "00" to "99", for writing two digits at a time.
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

std::size_t digits_in(std::uint32_t n) {
  std::size_t count = 1;
  for (std::uint64_t limit = 10; n >= limit && count < 10; limit *= 10) ++count;
  return count;
}

}  // namespace

std::string_view MemoFile::write_pointer(std::uint32_t block, const Field& field, char* out) {
  if (field.width == 4) {
    put_u32le(out, block);
    return {out, 4};
  }
  const std::size_t count = digits_in(block);
  if (count > field.width)
    throw Error(Error::Kind::limit,
                "The memo field " + field.name + " is " + std::to_string(field.width) +
                    " characters wide, too narrow for the number of block " + std::to_string(block),
                {.operation = "replace"});
  // The digits from the right, two at a time, then blanks before them: this
  // runs for every changed memo.
  char* at = out + field.width;
  for (; block >= 100; block /= 100) {
    at -= 2;
    std::memcpy(at, two_digits + 2 * (block % 100), 2);
  }
  if (block >= 10) {
    at -= 2;
    std::memcpy(at, two_digits + 2 * block, 2);
  } else {
    *--at = static_cast<char>('0' + block);
  }
  while (at != out) *--at = ' ';
  return {out, field.width};
}

std::string MemoFile::pointer_to(std::uint32_t block, const Field& field) {
  std::string bytes(field.width == 4 ? 4 : field.width, ' ');
  write_pointer(block, field, bytes.data());
  return bytes;
}

void MemoFile::damaged_memo(std::uint32_t block, std::string_view fault) const {
  throw Error(Error::Kind::damaged,
              "Damaged memo file " + path() + ": the memo at block " + std::to_string(block) + " " +
                  std::string(fault) + "; it was not changed",
              {.operation = "read", .filename = path()});
}

std::string_view MemoFile::bytes_at(std::uint64_t offset, std::size_t length, std::uint32_t block) {
  if (offset > size_ || length > size_ - offset)
    damaged_memo(block, "reads past the end of the file (byte " + std::to_string(offset + length) + " of " +
                            std::to_string(size_) + ")");
  if (offset >= window_at_ && offset + length <= window_at_ + window_.size())
    return std::string_view(window_).substr(offset - window_at_, length);
  if (length > window_bytes) {
    long_.resize(length);
    file_.read(offset, long_.data(), length);
    return long_;
  }
  window_.resize(window_bytes);
  window_.resize(file_.read_some(offset, window_.data(), window_bytes));
  window_at_ = offset;
  if (window_.size() < length) damaged_memo(block, "reads past the end of the file");
  return std::string_view(window_).substr(0, length);
}

// A dBASE III memo: its bytes up to the first 0x1A (the first of its two end
// marks), across as many blocks as it takes.
std::string_view MemoFile::dbase3_text(std::uint64_t offset, std::uint32_t block) {
  bool spilled = false;
  long_.clear();
  for (std::uint64_t at = offset;;) {
    // A text of max_memo_bytes has its end mark just past them.
    if (at - offset > max_memo_bytes)
      damaged_memo(block, "has no end mark 0x1A in its first " + std::to_string(max_memo_bytes >> 20) + " MiB");
    if (at >= size_) damaged_memo(block, "reads past the end of the file (it has no end mark 0x1A)");
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(window_bytes, size_ - at));
    const std::string_view some = at >= window_at_ && at < window_at_ + window_.size()
                                      ? std::string_view(window_).substr(at - window_at_)
                                      : bytes_at(at, length, block);
    const void* end = std::memchr(some.data(), dbase3_end, some.size());
    if (end != nullptr) {
      const std::string_view text = some.substr(0, static_cast<std::size_t>(static_cast<const char*>(end) - some.data()));
      if (!spilled) return text;
      long_.append(text);
      return long_;
    }
    long_.append(some);
    spilled = true;
    at += some.size();
  }
}

MemoFile::Memo MemoFile::read(std::uint32_t block) {
  const std::uint64_t header_blocks = (memo_header_size + block_size_ - 1) / block_size_;
  if (block < header_blocks) damaged_memo(block, "would start in the memo file's header");
  // A memo appended in this pass (an expression may read a record changed
  // already) is read from the file like any other.
  const std::uint64_t offset = std::uint64_t{block} * block_size_;
  if (appended_ && offset >= append_.settled_to()) settle();
  switch (format_) {
    case MemoFormat::dbase3:
      return {true, dbase3_text(offset, block)};
    case MemoFormat::dbase4: {
      const std::string_view head = bytes_at(offset, 8, block);
      if (head.substr(0, 4) != std::string_view("\xFF\xFF\x08\x00", 4))
        damaged_memo(block, "does not begin with the mark FF FF 08 00");
      const std::uint32_t length = u32le(head.data() + 4);
      if (length < 8) damaged_memo(block, "gives a length (" + std::to_string(length) + ") shorter than its header");
      if (length - 8 > max_memo_bytes) damaged_memo(block, "gives a length (" + std::to_string(length) + ") past 16 MiB");
      return {true, bytes_at(offset + 8, length - 8, block)};
    }
    case MemoFormat::foxpro: {
      const std::string_view head = bytes_at(offset, 8, block);
      const std::uint32_t type = u32be(head.data());
      if (type > 2) damaged_memo(block, "is of no memo type (" + std::to_string(type) + ")");
      const std::uint32_t length = u32be(head.data() + 4);
      if (length > max_memo_bytes) damaged_memo(block, "gives a length (" + std::to_string(length) + ") past 16 MiB");
      return {type == foxpro_text, bytes_at(offset + 8, length, block)};
    }
  }
  return {};
}

void MemoFile::check_holds(std::string_view text) const {
  if (text.size() > max_memo_bytes) refuse_too_long();
  if (format_ == MemoFormat::dbase3 && std::memchr(text.data(), dbase3_end, text.size()) != nullptr)
    throw Error(Error::Kind::argument,
                "The new memo cannot be stored in " + path() +
                    ": a dBASE III memo cannot hold the byte 0x1A (CHR(26)): it ends the memo",
                {.operation = "replace", .filename = path()});
}

void MemoFile::refuse_too_long() const {
  throw Error(Error::Kind::argument,
              "The new memo cannot be stored in " + path() + ": a memo can be at most " +
                  std::to_string(max_memo_bytes >> 20) + " MiB (" + grouped(max_memo_bytes) +
                  " bytes) long, and this one would be longer",
              {.operation = "replace", .filename = path()});
}

std::uint32_t MemoFile::append(std::string_view text) {
  check_holds(text);
  const std::uint32_t block = next_block_;
  AlignedBytes& pending = append_.bytes();
  const std::size_t start = pending.size();
  switch (format_) {
    case MemoFormat::dbase3:
      pending.append(text);
      pending.append(2, dbase3_end);
      break;
    case MemoFormat::dbase4:
      pending.append("\xFF\xFF\x08\x00", 4);
      pending.append(4, '\0');
      put_u32le(pending.data() + start + 4, static_cast<std::uint32_t>(text.size() + 8));
      pending.append(text);
      // After the text the byte 0x1F, as the memo files of other programs
      // have it: a reader that takes the length for the text's alone
      // (python3-dbfread does) reads 8 bytes on and cuts the text there.
      pending.push_back(dbase4_fill);
      break;
    case MemoFormat::foxpro:
      pending.append(8, '\0');
      put_u32be(pending.data() + start, foxpro_text);
      put_u32be(pending.data() + start + 4, static_cast<std::uint32_t>(text.size()));
      pending.append(text);
      break;
  }
  const std::size_t used = pending.size() - start;
  const std::size_t blocks = (used + block_size_ - 1) / block_size_;
  if (std::uint64_t{block} + blocks > std::numeric_limits<std::uint32_t>::max()) {
    pending.resize(start);
    throw Error(Error::Kind::limit, "The memo file " + path() + " is full: it has no block numbers left",
                {.operation = "write", .filename = path()});
  }
  pending.resize(start + blocks * block_size_, '\0');
  next_block_ += static_cast<std::uint32_t>(blocks);
  appended_ = true;
  if (append_.full()) append_.send_some();
  return block;
}

// Every appended memo in the file, past the header's next free block: no
// record points there yet, and nothing is synced.
void MemoFile::settle() {
  append_.finish();
  size_ = std::max(size_, append_.written_to());
  // The window may have been read while a write was on its way past the
  // file's old end: read again, what it holds there may be only part written.
  window_.clear();
  window_at_ = 0;
}

void MemoFile::commit() {
  if (failed_ != 0) os_failure("write", path(), failed_, false, " (an earlier write to it failed)");
  if (!appended_) return;
  const std::uint32_t end = next_block_;
  try {
    settle();
    // The header moves only once the memos it passes are written: a kill
    // before this leaves them as dead space after the free block, a kill
    // after it dead space before it; in neither case does a record point to
    // them until the sync below is done.
    char head[4];
    if (format_ == MemoFormat::foxpro)
      put_u32be(head, end);
    else
      put_u32le(head, end);
    file_.write(0, head, sizeof head);
    file_.sync();
    next_free_ = end;
    appended_ = false;
  } catch (const Error& e) {
    failed_ = e.os_code() != 0 ? e.os_code() : EIO;
    throw;
  }
}

}  // namespace rt::dbf
