// What a CodePage shares between its copies: how its bytes group into
// characters and the tables built once when the page is first asked for.
// The operations reading them are in codepage.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/codepage/codepage_iconv.hpp"

namespace rt::codepage_detail {

enum class Layout { single_byte, utf8, shift_jis, gbk, uhc, big5 };

// Bytes in the character at pos (< bytes.size()): a lead byte followed by a
// byte that may follow it makes two, anything else one; UTF-8 by its own rules.
std::size_t char_length_in(Layout layout, std::string_view bytes, std::size_t pos);

// The characters that take one byte: all of them on one-byte pages, ASCII and
// the like on double-byte ones.
class OneByteChars {
 public:
  explicit OneByteChars(const std::array<char32_t, 256>& natural);

  char32_t shown(unsigned char byte) const { return shown_[byte]; }
  unsigned char upper(unsigned char byte) const { return upper_[byte]; }
  // The byte holding ch, counting the control glyphs shown for a byte.
  std::optional<unsigned char> byte_of(char32_t ch) const;

 private:
  std::optional<unsigned char> natural_byte_of(char32_t ch) const;

  std::array<char32_t, 256> shown_;
  std::array<std::int16_t, 256> byte_of_latin1_;                  // code points below 256; -1 if none
  std::vector<std::pair<char32_t, unsigned char>> byte_of_rest_;  // sorted by code point
  std::array<unsigned char, 256> upper_;
};

// Double-byte characters go through iconv as they come; one handle each way,
// used under the lock, since iconv handles keep state between calls.
class DoubleByteConverter {
 public:
  DoubleByteConverter(const std::string& name, Layout layout);

  // What each byte that is not a lead byte means on its own.
  std::array<char32_t, 256> one_byte_naturals();
  // One character's bytes; undefined_char when the page does not define them.
  char32_t decode(std::string_view bytes);
  // Nothing when the page cannot hold ch.
  std::string encode(char32_t ch);

  std::mutex lock;

 private:
  Layout layout_;
  Iconv to_unicode_;
  Iconv from_unicode_;
};

using DoubleByteCode = std::uint16_t;  // lead byte * 256 + trail byte

struct Tables {
  explicit Tables(const std::string& canonical_name);

  std::string name;
  Layout layout;
  // Double-byte pages only. Reached through const tables shared by every
  // copy of the page, it is the one mutable part; its lock guards it.
  std::unique_ptr<DoubleByteConverter> converter;
  OneByteChars one_byte;
  std::vector<std::pair<DoubleByteCode, DoubleByteCode>> upper_pairs;  // sorted; double-byte pages only
};

// The shared tables of a page, built on first use; throws
// std::invalid_argument for a name codepage_of_name does not accept.
std::shared_ptr<const Tables> tables_for(std::string_view name);

}  // namespace rt::codepage_detail
