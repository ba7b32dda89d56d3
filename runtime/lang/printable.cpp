// Escaping text for the terminal: a small UTF-8 check, byte by byte.
#include "runtime/lang/printable.hpp"

#include "runtime/codepage/codepage_unicode.hpp"

namespace rt {

namespace {

// The length of the valid UTF-8 character starting at text[at], or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  // U+0080 to U+009F are the C1 controls (CSI, OSC, ...).
  if (lead == 0xC2 && byte(at + 1) < 0xA0) return 0;
  // Bidi controls and characters of no width: shown as their bytes too.
  if (codepage_detail::is_format_control(codepage_detail::utf8_char_at(text, at).ch)) return 0;
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++at;
    } else if (const std::size_t n = b >= 0x80 ? utf8_length(text, at) : 0; n > 0) {
      out.append(text.substr(at, n));
      at += n;
    } else {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0x0F];
      ++at;
    }
  }
  return out;
}

}  // namespace rt
