// The characters of table text as the matchers see them: each one's code
// point (a control byte as itself, not as the glyph the screen shows for it)
// and whether it belongs to a word: a letter, a digit or "_" of the page.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/codepage/codepage.hpp"

namespace app {

class PageChars {
 public:
  explicit PageChars(const rt::CodePage& page);

  // The character starting at `pos` (< text.size()): its code point and
  // bytes; a byte the page does not define is U+FFFD, one byte.
  rt::Decoded at(std::string_view text, std::size_t pos) const;
  // Whether the character starting at `pos` is part of a word (false at the end).
  bool word_at(std::string_view text, std::size_t pos) const;
  // Whether the character that ends at `pos` is part of a word (false at 0).
  bool word_before(std::string_view text, std::size_t pos) const;
  // The text as UTF-8, and for each of its byte offsets (and its end) the
  // offset in `text` of the character it belongs to.
  void to_utf8(std::string_view text, std::string& utf8, std::vector<std::size_t>& offsets) const;

  static bool is_word(char32_t ch);

 private:
  rt::CodePage page_;
  std::array<char32_t, 256> one_byte_{};  // one-byte pages
  std::array<bool, 256> word_byte_{};     // one-byte pages
  std::array<std::string, 256> utf8_byte_;  // one-byte pages
  mutable std::vector<rt::Decoded> decoded_;
};

}  // namespace app
