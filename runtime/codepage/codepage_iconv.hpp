// The code-page module's one contact with iconv: an owned conversion handle
// and the probe that reads a one-byte-per-character page byte by byte. Which
// pages to open, and what their characters mean on screen, is codepage.cpp's.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rt::codepage_detail {

// UTF-32 in the machine's own byte order, so iconv's output can be read
// straight into char32_t.
const char* native_utf32();

class Iconv {
 public:
  enum class Outcome { converted, invalid, incomplete };
  struct Result {
    Outcome outcome;
    std::size_t produced;  // output bytes, meaningful when converted
  };

  Iconv(const std::string& to, const std::string& from);
  ~Iconv();
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool is_open() const { return handle_ != nullptr; }

  // Converts all of `in` and flushes any shift state into `out`. Whatever the
  // outcome, the handle is left ready for the next, unrelated input.
  Result convert(std::string_view in, char* out, std::size_t capacity);

 private:
  void* handle_ = nullptr;
};

// True when iconv can convert between `name` and UTF-32 both ways.
bool iconv_knows(const std::string& name);

inline constexpr char32_t undefined_char = U'\uFFFD';

// What each byte means when the page holds one character per byte, with
// undefined_char for bytes the page leaves undefined. Nullopt when the page
// is not like that (a byte starts a longer sequence or switches state) or
// when bytes 0x20-0x7E are not ASCII: table text and headers assume them.
std::optional<std::array<char32_t, 256>> single_byte_chars(const std::string& name);

}  // namespace rt::codepage_detail
