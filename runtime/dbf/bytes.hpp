// A bounds-checked view of bytes read from a table file. Every read of a header
// goes through one, so an offset or length taken from a damaged file can never
// reach past the bytes that were actually read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf/errors.hpp"

namespace rt::dbf {

class ByteView {
 public:
  ByteView(std::string_view bytes, const std::string& path) : bytes_(bytes), path_(path) {}

  std::size_t size() const { return bytes_.size(); }
  const std::string& path() const { return path_; }
  // Written so that offset + length cannot overflow.
  bool holds(std::size_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  std::uint8_t u8(std::size_t offset) const {
    need(offset, 1);
    return static_cast<std::uint8_t>(bytes_[offset]);
  }
  std::uint16_t u16le(std::size_t offset) const {
    need(offset, 2);
    return static_cast<std::uint16_t>(byte(offset) | byte(offset + 1) << 8);
  }
  std::uint32_t u32le(std::size_t offset) const {
    need(offset, 4);
    return byte(offset) | byte(offset + 1) << 8 | byte(offset + 2) << 16 |
           std::uint32_t{byte(offset + 3)} << 24;
  }
  std::string_view bytes(std::size_t offset, std::size_t length) const {
    need(offset, length);
    return bytes_.substr(offset, length);
  }

 private:
  std::uint32_t byte(std::size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }
  void need(std::size_t offset, std::size_t length) const {
    // The format checks come first and name the fault; this is the safety net
    // under them, so it only says where the read would have gone.
    if (!holds(offset, length))
      damaged(path_, "reading " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                         " would pass the end of the " + std::to_string(bytes_.size()) + " bytes read");
  }

  std::string_view bytes_;
  const std::string& path_;
};

}  // namespace rt::dbf
