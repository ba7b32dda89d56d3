// The write marker's file: one line of fixed length at its start, rewritten in
// place (one write inside one page, which a kill cannot cut).
#include "runtime/dbf/write_marker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>


namespace rt::dbf {

namespace {

constexpr std::size_t line_length = 64;
constexpr const char* idle_line = "QUORVAN WRITE MARKER: nothing under way";
constexpr const char* block_form = "QUORVAN WRITE MARKER: writing %" SCNu64 " %" SCNu64;

}  // namespace

WriteMarker::~WriteMarker() { close(); }

WriteMarker::WriteMarker(WriteMarker&& other) noexcept { *this = std::move(other); }

WriteMarker& WriteMarker::operator=(WriteMarker&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    naming_ = std::exchange(other.naming_, false);
  }
  return *this;
}

void WriteMarker::arm(const std::string& path) {
  close();
  path_ = path;
}

bool WriteMarker::put(const char* line) {
  char text[line_length];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, line, std::min(std::strlen(line), line_length - 1));
  text[line_length - 1] = '\n';
  for (;;) {
    const ssize_t n = ::pwrite(fd_, text, sizeof text, 0);
    if (n == static_cast<ssize_t>(sizeof text)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0) errno = EIO;
    return false;
  }
}

bool WriteMarker::mark(std::uint64_t offset, std::uint64_t length) {
  char line[line_length];
  std::snprintf(line, sizeof line, "QUORVAN WRITE MARKER: writing %" PRIu64 " %" PRIu64, offset, length);
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd_ < 0) return false;
  }
  // Once it names a block it goes on naming one (the last) until clear()
  // finds the write done: a mark that fails leaves the older one in place.
  naming_ = true;
  return put(line);
}

void WriteMarker::clear() {
  if (naming_ && put(idle_line)) naming_ = false;
}

void WriteMarker::close() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
    if (!naming_) ::unlink(path_.c_str());
  }
  naming_ = false;
  path_.clear();
}

std::string write_marker_name(const std::string& table) {
  const std::size_t slash = table.rfind('/');
  const std::size_t dot = table.rfind('.');
  const std::size_t end = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? table.size() : dot;
  return table.substr(0, end) + ".$$W";
}

MarkerSays read_write_marker(const std::string& path, std::uint64_t records_offset, std::uint64_t records_end) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {};
  char text[line_length + 1] = {};
  ssize_t got;
  while ((got = ::pread(fd, text, line_length, 0)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (got == 0) return {};  // made, and killed before its first line
  if (got > 0 && std::strncmp(text, idle_line, std::strlen(idle_line)) == 0) return {};
  MarkerSays says{.kind = MarkerSays::Kind::foreign};
  MarkedBlock& block = says.block;
  if (got > 0 && std::sscanf(text, block_form, &block.offset, &block.length) == 2 && records_end >= records_offset &&
      block.offset >= records_offset && block.length <= records_end - records_offset &&
      block.offset - records_offset <= records_end - records_offset - block.length)
    says.kind = MarkerSays::Kind::block;
  return says;
}

}  // namespace rt::dbf
