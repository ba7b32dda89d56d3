// Creating tables: the checks of the fields, the header and descriptors, the
// records gathered into blocks, and the rename that puts the table in place.
//
// The file as written here (format.hpp has every version the engine reads):
//   OFFSET         SIZE  CONTENTS
//        0            1  0x03 (dBASE III), 0x83 (dBASE III with memo) when a
//                        field is of type M
//        1            3  today: year - 1900, month, day
//        4            4  record count, 32-bit little-endian, written last
//        8            2  header length: 32 + 32 x fields + 1
//       10            2  record length: 1 + the sum of the widths
//       12           20  zeros (no transaction, encryption or index; language
//                        driver 0)
//       32         32xN  field descriptors:
//                          OFFSET  SIZE  CONTENTS
//                               0    11  name, upper case, NUL-padded
//                              11     1  type: C N D L M
//                              12     4  zeros
//                              16     1  width
//                              17     1  decimals
//                              18    14  zeros
//   32 + 32N          1  0x0D, the end of the descriptors
//   header length   ...  the records, record length bytes each:
//                          ' ' (or '*' deleted), then the fields, packed:
//                          C text blank-filled; N right-aligned, blanks for
//                          none; D YYYYMMDD or blanks; L T, F or a blank;
//                          M ten blanks (no memo is stored)
//   end               1  0x1A
//
// The memo file of a table with a memo field (dBASE III, blocks of 512 bytes)
// holds only its header block: the number of the next free block, 1, 32-bit
// little-endian, then zeros.
#include "tools/table_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "runtime/dbf/convert.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/lang/error.hpp"

namespace rt::dbf {

namespace {

// The lengths in the header are 16-bit: these bound the fields and the record.
constexpr std::size_t max_fields = (0xFFFF - header_size - 1) / descriptor_size;  // 2046
constexpr std::uint32_t max_record_length = 0xFFFF;
// The reader refuses 0xFFFFFFFF records (see format.cpp).
constexpr std::uint32_t max_records = 0xFFFFFFFEu;
// Records are written in blocks of about this size.
constexpr std::size_t block_bytes = std::size_t{1} << 20;
constexpr unsigned char end_of_file = 0x1A;
constexpr std::size_t memo_block_size = 512;

[[noreturn]] void refuse(const std::string& path, const std::string& fault) {
  throw Error(Error::Kind::argument, "Cannot create " + path + ": " + fault,
              {.operation = "create", .filename = path});
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "" when the name is good, else what is wrong with it.
std::string name_fault(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > name_significant)
    return "the name has " + std::to_string(name.size()) + " characters, more than " +
           std::to_string(name_significant);
  if (!is_letter(name[0])) return "the name must start with a letter";
  for (char c : name)
    if (!is_letter(c) && !is_digit(c) && c != '_') return "the name may hold only letters, digits and underscores";
  return {};
}

// "" when the type, width and decimals go together, else what is wrong.
std::string shape_fault(const FieldSpec& field_spec) {
  std::string width = std::to_string(field_spec.width);
  auto only = [&](unsigned wanted, const char* kind) -> std::string {
    if (field_spec.width != wanted)
      return std::string("width ") + width + ": a " + kind + " field is " + std::to_string(wanted) + " wide";
    if (field_spec.decimals != 0) return std::string("a ") + kind + " field has no decimals";
    return {};
  };
  switch (field_spec.type) {
    case 'C':
      if (field_spec.width < 1 || field_spec.width > 254) return "width " + width + ": a character field is 1 to 254 wide";
      if (field_spec.decimals != 0) return "a character field has no decimals";
      return {};
    case 'N':
      if (field_spec.width < 1 || field_spec.width > 20) return "width " + width + ": a numeric field is 1 to 20 wide";
      if (field_spec.decimals != 0 && field_spec.decimals + 2 > field_spec.width)
        return std::to_string(field_spec.decimals) + " decimals do not fit width " + width +
               " with the point and a digit before it";
      return {};
    case 'D':
      return only(8, "date");
    case 'L':
      return only(1, "logical");
    case 'M':
      return only(10, "memo");
    default:
      return std::string("type '") + field_spec.type + "' is not one of C N D L M";
  }
}

// The fields checked and laid out, or an rt::Error naming the first bad one.
std::vector<Field> lay_out(const std::vector<FieldSpec>& specs, const std::string& path) {
  if (specs.empty()) refuse(path, "a table needs at least one field");
  if (specs.size() > max_fields)
    refuse(path, std::to_string(specs.size()) + " fields are more than the " + std::to_string(max_fields) +
                     " a header holds");
  std::vector<Field> fields;
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const FieldSpec& field_spec = specs[i];
    std::string which = "field \"" + field_spec.name + "\" (number " + std::to_string(i + 1) + ")";
    if (std::string fault = name_fault(field_spec.name); !fault.empty()) refuse(path, which + ": " + fault);
    if (std::string fault = shape_fault(field_spec); !fault.empty()) refuse(path, which + ": " + fault);
    std::string key = field_key(field_spec.name);
    for (const Field& earlier : fields)
      if (earlier.name == key) refuse(path, which + ": the name is taken by an earlier field");
    if (offset + field_spec.width > max_record_length)
      refuse(path, which + ": the record would pass " + std::to_string(max_record_length) + " bytes");
    Field f;
    f.name = key;
    f.type = field_spec.type;
    f.offset = offset;
    f.width = field_spec.width;
    f.decimals = static_cast<std::uint8_t>(field_spec.decimals);
    fields.push_back(f);
    offset += field_spec.width;
  }
  return fields;
}

void put_u16(std::string& bytes, std::size_t at, std::uint32_t v) {
  bytes.at(at) = static_cast<char>(v & 0xFF);
  bytes.at(at + 1) = static_cast<char>(v >> 8 & 0xFF);
}

std::string header_bytes(std::uint8_t version, const std::vector<Field>& fields, std::uint32_t header_length,
                         std::uint32_t record_length) {
  std::string bytes(header_length, '\0');
  bytes[0] = static_cast<char>(version);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  bytes[date_offset] = static_cast<char>(local.tm_year & 0xFF);
  bytes[date_offset + 1] = static_cast<char>(local.tm_mon + 1);
  bytes[date_offset + 2] = static_cast<char>(local.tm_mday);
  // Bytes 4-7, the record count, stay 0 until finish().
  put_u16(bytes, 8, header_length);
  put_u16(bytes, 10, record_length);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t at = header_size + i * descriptor_size;
    const Field& f = fields[i];
    bytes.replace(at, f.name.size(), f.name);  // at most 10 of the 11 bytes: NUL-ended
    bytes[at + 11] = f.type;
    bytes[at + 16] = static_cast<char>(f.width);
    bytes[at + 17] = static_cast<char>(f.decimals);
  }
  bytes[header_size + fields.size() * descriptor_size] = static_cast<char>(descriptor_end);
  return bytes;
}

// A fresh temporary file beside `path`, made with O_EXCL and mode 0666 so that
// the umask gives the table the permissions any new file would have.
int make_temporary(const std::string& path, std::string& temp_path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  static std::atomic<unsigned> counter{0};
  auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<std::uint64_t>(::getpid()) << 32;
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull + ++counter;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (std::uint64_t s = seed >> 16; suffix.size() < 6; s /= 36) suffix += digits[s % 36];
    temp_path = folder + "." + base.substr(0, 64) + "." + suffix;
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      int err = errno;  // before the message is built
      temp_path.clear();
      os_failure("create", path, err);
    }
  }
  temp_path.clear();
  os_failure("create", path, EEXIST);
}

void write_all(int fd, const char* bytes, std::size_t length, std::uint64_t offset, const std::string& path) {
  for (std::size_t done = 0; done < length;) {
    ssize_t put = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      os_failure("write", path, errno);
    }
    done += static_cast<std::size_t>(put);
  }
}

// Closes `fd` whatever happens; raises when the sync or the close failed.
void sync_and_close(int fd, const std::string& path) {
  int fault = 0;
  while (::fsync(fd) != 0)
    if (errno != EINTR) {
      fault = errno;
      break;
    }
  if (::close(fd) != 0 && errno != EINTR && fault == 0) fault = errno;
  if (fault != 0) os_failure("write", path, fault);
}

// An empty memo file at `path`, put there whole (made beside it, then renamed).
void write_empty_memo(const std::string& path) {
  std::string temp_path;
  int fd = make_temporary(path, temp_path);
  try {
    std::string block(memo_block_size, '\0');
    block[0] = 1;  // the next free block: the first after the header
    write_all(fd, block.data(), block.size(), 0, path);
    int closing = fd;
    fd = -1;
    sync_and_close(closing, path);
    if (::rename(temp_path.c_str(), path.c_str()) != 0) os_failure("create", path, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_path.c_str());
    throw;
  }
}

}  // namespace

std::string memo_path(const std::string& table_path) {
  const std::size_t slash = table_path.rfind('/');
  const std::size_t dot = table_path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return table_path + ".DBT";
  std::string memo = table_path.substr(0, dot + 1);
  const std::string extension = table_path.substr(dot + 1);
  const char letters[] = "DBT";
  for (std::size_t i = 0; i < 3; ++i) {
    const bool lower = i < extension.size() && extension[i] >= 'a' && extension[i] <= 'z';
    memo += lower ? static_cast<char>(letters[i] - 'A' + 'a') : letters[i];
  }
  return memo;
}

TableWriter::TableWriter(std::string path, const std::vector<FieldSpec>& fields) : path_(std::move(path)) {
  if (path_.empty()) refuse("a table", "no file name given");
  fields_ = lay_out(fields, path_);
  for (const Field& f : fields_)
    if (f.type == 'M') version_ = 0x83;
  header_length_ = static_cast<std::uint32_t>(header_size + fields_.size() * descriptor_size + 1);
  record_length_ = fields_.back().offset + fields_.back().width;
  buffer_ = header_bytes(version_, fields_, header_length_, record_length_);
  buffer_.reserve(block_bytes + record_length_);
  fd_ = make_temporary(path_, temp_path_);
}

TableWriter::~TableWriter() { discard(); }

void TableWriter::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  buffer_.clear();
  done_ = true;
}

void TableWriter::append(const std::vector<Value>& values, bool deleted) {
  if (done_) misuse("create " + path_, "the table is finished, or a write to it failed");
  if (values.size() != fields_.size())
    refuse(path_, "record " + std::to_string(std::uint64_t{count_} + 1) + " has " +
                      std::to_string(values.size()) + " values for " + std::to_string(fields_.size()) +
                      " fields");
  if (count_ == max_records) refuse(path_, "a table holds at most " + std::to_string(max_records) + " records");

  std::size_t start = buffer_.size();
  try {
    buffer_ += deleted ? '*' : ' ';
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      const Value& v = values[i];
      if (v.is_nil()) {
        buffer_.append(f.width, ' ');
      } else if (f.type == 'M') {
        if (!v.is_string() || !v.text().empty())
          refuse(path_, "field " + f.name + " is a memo, which is created blank: it takes no " +
                            std::string(type_name(v.type())) + " value");
        buffer_.append(f.width, ' ');
      } else {
        std::string bytes = encode_value(f, v, path_);
        if (bytes.size() != f.width) refuse(path_, "field " + f.name + " was given the wrong number of bytes");
        buffer_ += bytes;
      }
    }
  } catch (...) {
    buffer_.resize(start);  // the record is not added
    throw;
  }
  ++count_;
  if (buffer_.size() >= block_bytes) write_out();
}

void TableWriter::write_out() {
  try {
    write_all(fd_, buffer_.data(), buffer_.size(), written_, path_);
  } catch (...) {
    discard();
    throw;
  }
  written_ += buffer_.size();
  buffer_.clear();
}

void TableWriter::finish() {
  if (done_) misuse("create " + path_, "the table is finished, or a write to it failed");
  buffer_ += static_cast<char>(end_of_file);
  write_out();
  try {
    const unsigned char count[4] = {static_cast<unsigned char>(count_ & 0xFF),
                                    static_cast<unsigned char>(count_ >> 8 & 0xFF),
                                    static_cast<unsigned char>(count_ >> 16 & 0xFF),
                                    static_cast<unsigned char>(count_ >> 24 & 0xFF)};
    write_all(fd_, reinterpret_cast<const char*>(count), sizeof count, 4, path_);
    int fd = fd_;
    fd_ = -1;
    sync_and_close(fd, path_);
    // The memo file first: the table never stands without the one it names.
    if (version_ == 0x83) write_empty_memo(memo_path(path_));
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) os_failure("create", path_, errno);
  } catch (...) {
    discard();
    throw;
  }
  temp_path_.clear();
  done_ = true;

  // Make the rename itself lasting. Should this fail, a crash can only lose
  // the new table whole, never leave part of it; so it is not reported.
  std::size_t slash = path_.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void create_table(const std::string& path, const std::vector<FieldSpec>& fields,
                  const std::vector<Record>& records) {
  TableWriter writer(path, fields);
  for (const Record& r : records) writer.append(r);
  writer.finish();
}

}  // namespace rt::dbf
