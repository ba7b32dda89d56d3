// Reading saved-variables files. The whole file is checked before any variable
// is touched, so a damaged or cut-off file changes nothing. Where the variables
// go is memvar.cpp's business.
#include "runtime/lang/memfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"

namespace rt {

namespace {

constexpr std::size_t header_size = 32;
// The field includes the terminating NUL, so a name has at most 10 characters.
constexpr std::size_t name_field = 11;
constexpr unsigned char end_of_file = 0x1A;
// 64 KiB texts are the format's own limit; a file this large is no saved-variables file.
constexpr off_t largest_file = off_t{16} << 20;
// 0001-01-01 and 9999-12-31 as Julian day numbers.
constexpr double first_day = 1721426;
constexpr double last_day = 5373484;

bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Nothing is returned unless the name ends in a NUL within its field, starts with a letter or
// underscore, and goes on with letters, digits or underscores.
std::optional<std::string> entry_name(std::string_view header) {
  std::size_t end = header.substr(0, name_field).find('\0');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  std::string_view name = header.substr(0, end);
  auto first = static_cast<unsigned char>(name[0]);
  if (!ascii_letter(first) && first != '_') return std::nullopt;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return std::nullopt;
  }
  return std::string(name);
}

// Needs 8 bytes, which the callers check. Building the bits from the last byte down gives the same
// result whatever the machine's own byte order.
double little_endian_double(std::string_view bytes) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return std::bit_cast<double>(bits);
}

}  // namespace

// Walks the entries, each a 32-byte header followed by a value whose size depends on its type. One
// bad entry makes the whole result nullopt. Reading stops at the end mark, ignoring what follows,
// or at the end of the bytes on an entry boundary; empty input gives an empty list.
std::optional<std::vector<std::pair<std::string, Value>>> parse_mem(std::string_view bytes) {
  std::vector<std::pair<std::string, Value>> entries;
  std::size_t pos = 0;
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) != end_of_file) {
    if (bytes.size() - pos < header_size) return std::nullopt;
    std::string_view header = bytes.substr(pos, header_size);
    pos += header_size;
    auto name = entry_name(header);
    if (!name) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(header[i]); };
    // Counted after the header is passed, so each case below compares its value's size with what
    // really remains.
    std::size_t left = bytes.size() - pos;
    Value value;
    // The top bit of the type byte is ignored: 0xC3 and 0x43 both mean 'C'.
    switch (byte(11) & 0x7F) {
      case 'C': {
        // Low byte first: bytes 5 and 1 make 5 + 256 = 261, of which 260 are text and the last is
        // the NUL.
        std::size_t length = byte(16) | (std::size_t{byte(17)} << 8);
        // Zero is ruled out first because length - 1 is used as an offset, and the size test comes
        // before the last byte is read.
        if (length == 0 || length > left || bytes[pos + length - 1] != '\0') return std::nullopt;
        value = Value(std::string(bytes.substr(pos, length - 1)));
        pos += length;
        break;
      }
      case 'N': {
        if (left < 8) return std::nullopt;
        double n = little_endian_double(bytes.substr(pos, 8));
        if (!std::isfinite(n)) return std::nullopt;
        value = Value::number(n, byte(16), byte(17));
        pos += 8;
        break;
      }
      case 'D': {
        if (left < 8) return std::nullopt;
        double day = little_endian_double(bytes.substr(pos, 8));
        // Zero is the empty date. Other values must be whole days in range, which also makes the
        // cast to 32 bits exact; NaN fails every comparison and is refused.
        bool sane = day == 0 || (day >= first_day && day <= last_day && day == std::floor(day));
        if (!sane) return std::nullopt;
        value = Value(Date{static_cast<std::int32_t>(day)});
        pos += 8;
        break;
      }
      case 'L': {
        if (left < 1) return std::nullopt;
        auto flag = static_cast<unsigned char>(bytes[pos]);
        if (flag > 1) return std::nullopt;
        value = Value(flag == 1);
        pos += 1;
        break;
      }
      default:
        return std::nullopt;
    }
    // Repeated names are kept in file order, so restore_mem_file stores them one after another.
    entries.emplace_back(std::move(*name), std::move(value));
  }
  return entries;
}

bool restore_mem_file(const std::string& path, bool additive) {
  // c_str() would end at an embedded NUL, and a different file from the one named would be opened.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // O_NONBLOCK so that a FIFO of that name cannot hang the open; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // Closes the descriptor on every return below, whether the load succeeds or not.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read, even if
  // the path is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largest_file) return false;

  std::string bytes;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A read interrupted by a signal is tried again; other errors give up before any variable is
      // touched.
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // The file may grow while it is read; the size limit holds regardless.
    if (bytes.size() > static_cast<std::size_t>(largest_file)) return false;
  }

  // Parsing finishes before memvars() is asked for, which is what makes the restore all or nothing
  // as far as the file's contents go.
  auto entries = parse_mem(bytes);
  if (!entries) return false;
  Memvars& vars = memvars();
  for (auto& [name, value] : *entries) {
    if (additive)
      vars.assign(name, std::move(value));
    else
      vars.declare_private(name, std::move(value));
  }
  return true;
}

// Only a first argument that is not text raises an error. The second counts as true only if it is
// a logical holding true; its type is tested before its value is read.
Value __MRESTORE(const Args& args) {
  const Value& file = args[0];
  if (!file.is_text()) argument_error("__MRESTORE", 1, "a file name", file);
  const Value& additive = args[1];
  restore_mem_file(file.text(), additive.is_logical() && additive.logical());
  return Value();
}

}  // namespace rt
