// Telling an index file's format by its name, and reading its header by the
// format's reader.
#include "runtime/index/header.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "runtime/dbf/bytes.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/index/cdx.hpp"
#include "runtime/index/idx.hpp"
#include "runtime/index/mdx.hpp"
#include "runtime/index/ndx.hpp"
#include "runtime/index/ntx.hpp"
#include "runtime/index/reader.hpp"
#include "runtime/lang/error.hpp"

namespace rt::index {

namespace {

// Tells an index format from a file's extension, reads the header through that format's own
// reader, and holds the checks those readers share. read_header opens a Reader, which takes the
// file's size once and bounds each read by it, then hands the bytes or the Reader itself to the
// format's code. Faults in the contents go through damaged, so they raise one kind of error, while
// failing system calls go to os_failure with errno. The table below serves both directions, name
// to format and format to name.
constexpr struct {
  Format format;
  const char* name;
} formats[] = {{Format::ndx, "NDX"}, {Format::ntx, "NTX"}, {Format::idx, "IDX"}, {Format::mdx, "MDX"}, {Format::cdx, "CDX"}};

}  // namespace

const char* format_name(Format format) {
  for (const auto& f : formats)
    if (f.format == format) return f.name;
  return "";
}

std::optional<Format> format_of_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // The dot and exactly three characters must end the name: "CUST.NDX" has size 8 and its dot at
  // 4, which leaves 4.
  if (dot == std::string_view::npos || file_name.size() - dot != 4) return std::nullopt;
  std::string extension;
  // toupper is undefined for negative values, so a char above 0x7F must become unsigned first.
  for (char c : file_name.substr(dot + 1)) extension += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& f : formats)
    if (extension == f.name) return f.format;
  return std::nullopt;
}

void damaged(const std::string& path, std::string_view fault) {
  throw Error(Error::Kind::damaged, "Damaged index " + path + ": " + std::string(fault),
              {.operation = "read", .filename = path});
}

void check_page_offset(const std::string& path, std::string_view what, std::uint64_t offset, std::size_t page_size,
                       std::uint64_t header_size, std::uint64_t file_size, std::string_view unit) {
  const std::string named = std::string(what) + " offset " + std::to_string(offset);
  const std::string file = "the file of " + std::to_string(file_size) + " bytes";
  // This comes first because the later tests rely on an offset inside the file. With 1024-byte
  // pages in a file of 2500 bytes, offset 2048 passes the first three tests, but 2048 + 1024 =
  // 3072 passes the end.
  if (offset >= file_size) damaged(path, named + " does not lie in " + file);
  if (offset % page_size != 0)
    damaged(path, named + " is not on a " + std::to_string(page_size) + "-byte " + std::string(unit) + " boundary");
  // Offset 0 is a multiple of any page size, so it is caught only here.
  if (offset < header_size) damaged(path, named + " lies in the file's header");
  if (offset + page_size > file_size)
    damaged(path, named + ": the " + std::string(unit) + " there passes the end of " + file);
}

bool is_compound(Format format) { return format == Format::mdx || format == Format::cdx; }

std::string stored_text(std::string_view bytes, const std::string& path, std::string_view what) {
  // Without a NUL, find gives npos and the whole field is taken.
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  // The cast lets bytes above 0x7F through: as a signed char they would be negative and count as
  // below 0x20.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      damaged(path, "the " + std::string(what) + " holds the control byte " +
                             std::to_string(static_cast<unsigned char>(c)));
  return std::string(bytes);
}

IndexHeader read_header(const std::string& path, Format format) {
  const Reader file(path);
  IndexHeader header;
  header.format = format;
  switch (format) {
    case Format::ndx: {
      const std::string page = file.read(0, ndx::page_size, "header");
      header.keys.push_back(ndx::read(dbf::ByteView(page, path), file.size()));
      break;
    }
    case Format::ntx: {
      const std::string page = file.read(0, ntx::page_size, "header");
      header.keys.push_back(ntx::read(dbf::ByteView(page, path), file.size()));
      break;
    }
    case Format::idx: header.keys.push_back(idx::read(file)); break;
    case Format::mdx: header.keys = mdx::read(file); break;
    case Format::cdx: header.keys = cdx::read(file); break;
  }
  return header;
}

Reader::Reader(const std::string& path) : path_(path) {
  // O_NONBLOCK: a FIFO named like an index must not hang the open; it is
  // refused below, as anything but a regular file is.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) dbf::os_failure("open", path, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // close may overwrite errno, so it is saved first. The descriptor is closed by hand because no
    // destructor runs for an object whose constructor throws.
    const int e = errno;
    ::close(fd_);
    dbf::os_failure("read", path, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    damaged(path, "it is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

Reader::~Reader() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Reader::read(std::uint64_t offset, std::size_t length, const char* what) const {
  // Testing the offset first keeps the subtraction from wrapping, and offset + length, which could
  // wrap, is never formed. In a file of 1000 bytes, 200 bytes at 900 fail since 200 > 100.
  if (offset > size_ || length > size_ - offset)
    damaged(path_, std::string("the ") + what + " at offset " + std::to_string(offset) + " (" +
                            std::to_string(length) + " bytes) passes the end of the file of " + std::to_string(size_) +
                            " bytes");
  std::string bytes(length, '\0');
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so the loop goes on from what is done.
  while (done < length) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) dbf::os_failure("read", path_, errno);
    // Zero means the file shrank after its size was taken; without this the loop would never end.
    if (n == 0) damaged(path_, "the file ended while it was read");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace rt::index
