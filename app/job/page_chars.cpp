// Code points and word characters of a code page's text.
#include "app/job/page_chars.hpp"

#include <locale.h>
#include <wctype.h>

namespace app {

namespace {

// The character classes of Unicode, from the C.UTF-8 locale's tables, the
// same whatever the user's locale; without that locale, a smaller rule.
locale_t unicode_classes() {
  static const locale_t classes = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return classes;
}

bool ascii_word(char32_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}

}  // namespace

bool PageChars::is_word(char32_t ch) {
  if (ch < 0x80) return ascii_word(ch);
  if (ch == rt::replacement_character) return false;
  if (const locale_t classes = unicode_classes()) return ::iswalnum_l(static_cast<wint_t>(ch), classes) != 0;
  // Latin-1's letters and everything past the general punctuation, CJK
  // punctuation excepted.
  return (ch >= 0xC0 && ch != 0xD7 && ch != 0xF7 && ch < 0x2000) || ch >= 0x3040;
}

PageChars::PageChars(const rt::CodePage& page) : page_(page) {
  if (page_.multibyte()) return;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const std::u32string shown = page_.decode(std::string_view(&byte, 1));
    one_byte_[b] = b < 0x80 ? static_cast<char32_t>(b) : shown.empty() ? rt::replacement_character : shown[0];
    word_byte_[b] = is_word(one_byte_[b]);
    utf8_byte_[b] = rt::utf8_of(one_byte_[b]);
  }
}

rt::Decoded PageChars::at(std::string_view text, std::size_t pos) const {
  const auto first = static_cast<unsigned char>(text[pos]);
  if (!page_.multibyte()) return {one_byte_[first], 1};
  const std::size_t length = page_.char_length(text, pos);
  if (first < 0x80) return {first, 1};
  page_.decode(text.substr(pos, length), decoded_);
  if (decoded_.empty()) return {rt::replacement_character, 1};
  return {decoded_[0].ch, static_cast<std::uint8_t>(length)};
}

bool PageChars::word_at(std::string_view text, std::size_t pos) const {
  if (pos >= text.size()) return false;
  if (!page_.multibyte()) return word_byte_[static_cast<unsigned char>(text[pos])];
  return is_word(at(text, pos).ch);
}

bool PageChars::word_before(std::string_view text, std::size_t pos) const {
  if (pos == 0) return false;
  if (!page_.multibyte()) return word_byte_[static_cast<unsigned char>(text[pos - 1])];
  // The characters are walked from the start: a trail byte of a double-byte
  // page may look like a lead byte or a character of its own.
  std::size_t at_char = 0, previous = 0;
  while (at_char < pos) {
    previous = at_char;
    at_char += page_.char_length(text, at_char);
  }
  return is_word(at(text, previous).ch);
}

void PageChars::to_utf8(std::string_view text, std::string& utf8, std::vector<std::size_t>& offsets) const {
  utf8.clear();
  offsets.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    const rt::Decoded d = at(text, pos);
    const std::string piece = page_.multibyte() ? rt::utf8_of(d.ch) : utf8_byte_[static_cast<unsigned char>(text[pos])];
    utf8 += piece;
    offsets.insert(offsets.end(), piece.size(), pos);
    pos += d.bytes;
  }
  offsets.push_back(text.size());
}

}  // namespace app
