// An index file open for reading: pieces of it read at their offsets, each
// checked against the file's size first, so that a pointer taken from a
// damaged file reads nothing past its end.
#pragma once

#include <cstdint>
#include <string>

namespace rt::index {

class Reader {
 public:
  explicit Reader(const std::string& path);  // raises (kind file) when it cannot be opened
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // `length` bytes at `offset`; raises (kind damaged) when they pass the end.
  std::string read(std::uint64_t offset, std::size_t length, const char* what) const;

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace rt::index
