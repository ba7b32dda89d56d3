// UTF-8 reading and writing, the PC glyphs for control bytes, and upper case
// of single characters. Code-page tables are built on these in codepage.cpp.
#include "runtime/codepage/codepage_unicode.hpp"

#include <locale.h>
#include <wctype.h>

#include <array>

#include "runtime/codepage/codepage.hpp"

namespace rt::codepage_detail {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range the byte after a lead byte must fall in; narrower than 80-BF
// after E0, ED, F0 and F4, which is what rules out overlong forms,
// surrogates and code points past U+10FFFF.
struct SecondByte {
  // Both ends are inclusive.
  unsigned char low, high;
};
SecondByte second_byte_range(unsigned char lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// Returns 0 for bytes that cannot start a sequence: 80-BF are continuation bytes, C0 and C1 could
// only begin overlong forms of ASCII, and F5-FF would pass U+10FFFF. utf8_char_at turns that 0
// into a bad byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The PC's pictures for bytes 0x00-0x1F; DEL's is the house ⌂.
constexpr std::array<char32_t, 32> pc_control_glyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t pc_delete_glyph = U'\u2302';

// Latin Extended-A and parts of Cyrillic pair each capital with the small
// letter right after it; which of the two comes first differs by stretch.
char32_t pair_upper(char32_t ch, bool capital_on_even) {
  // A letter whose parity matches the capital's is already upper case; otherwise its capital is
  // one below. With capital_on_even true, U+0101 is odd and gives U+0100; with false, U+013A is
  // even and gives U+0139. Callers must pass only ranges made up of such pairs, since an unpaired
  // character would be moved to its neighbour.
  const bool is_even = ch % 2 == 0;
  return is_even == capital_on_even ? ch : ch - 1;
}

char32_t latin_upper(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return ch - 0x20;
  if (ch == 0xB5) return 0x39C;  // micro sign → Greek capital mu
  // The capital of ÿ lies outside Latin-1. Subtracting 0x20 as for its neighbours would give
  // U+00DF, which is ß.
  if (ch == 0xFF) return 0x178;
  // U+00F7 is the division sign, sitting among the small letters; without the exception it would
  // become U+00D7, the multiplication sign.
  if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;
  if (ch == 0x131) return U'I';  // dotless i
  if (ch == 0x17F) return U'S';  // long s
  if (ch >= 0x100 && ch <= 0x137) return pair_upper(ch, true);
  // The order of the pairs flips at U+0139 and back again at U+014A. U+0138 and U+0149 fall
  // between the ranges on purpose: neither has a capital next to it, so both come back unchanged.
  if (ch >= 0x139 && ch <= 0x148) return pair_upper(ch, false);
  if (ch >= 0x14A && ch <= 0x177) return pair_upper(ch, true);
  if (ch >= 0x179 && ch <= 0x17E) return pair_upper(ch, false);
  return ch;
}

char32_t greek_upper(char32_t ch) {
  if (ch == 0x3AC) return 0x386;
  // The three accented letters keep their order, so one distance serves: U+03AD gives U+0388 and
  // U+03AF gives U+038A.
  if (ch >= 0x3AD && ch <= 0x3AF) return ch - 0x25;
  // Tested before the range below, where subtracting 0x20 would give U+03A2, a code point with no
  // character assigned.
  if (ch == 0x3C2) return 0x3A3;  // final sigma
  if (ch >= 0x3B1 && ch <= 0x3CB) return ch - 0x20;
  if (ch == 0x3CC) return 0x38C;
  if (ch == 0x3CD || ch == 0x3CE) return ch - 0x3F;
  return ch;
}

char32_t cyrillic_upper(char32_t ch) {
  if (ch >= 0x430 && ch <= 0x44F) return ch - 0x20;
  // These small letters lie 0x50 above their capitals, not 0x20: U+0451 gives U+0401.
  if (ch >= 0x450 && ch <= 0x45F) return ch - 0x50;
  if (ch >= 0x460 && ch <= 0x481) return pair_upper(ch, true);
  if (ch >= 0x48A && ch <= 0x4BF) return pair_upper(ch, true);
  // Capitals are on odd code points here because U+04C0 is a capital whose small letter is not
  // next to it but at U+04CF, handled on its own below.
  if (ch >= 0x4C1 && ch <= 0x4CE) return pair_upper(ch, false);
  if (ch == 0x4CF) return 0x4C0;
  if (ch >= 0x4D0 && ch <= 0x4FF) return pair_upper(ch, true);
  return ch;
}

// Made once and kept for the life of the process; null when the system
// lacks the locale.
locale_t unicode_ctype() {
  // The static is initialised once even when several threads arrive together. newlocale builds a
  // separate locale object, so the process's own locale setting is neither changed nor consulted.
  static const locale_t ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return ctype;
}

}  // namespace

// Checks the length first, then the narrowed range of the second byte, then the remaining bytes,
// and builds the code point as it goes. The caller must keep pos below text.size(), since the lead
// byte is read unchecked.
Utf8Char utf8_char_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = sequence_length(lead);
  // The length of 1 lets a caller step past a bad byte and guarantees that a decoding loop moves
  // forward.
  const Utf8Char bad{replacement_character, 1};
  // Subtracting pos from the size cannot wrap because pos is inside the text. This check also
  // makes the reads of the following bytes stay within it.
  if (length == 0 || length > text.size() - pos) return bad;
  if (length == 1) return {lead, 1};
  const SecondByte second = second_byte_range(lead);
  const auto next = static_cast<unsigned char>(text[pos + 1]);
  if (next < second.low || next > second.high) return bad;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. E2 82 AC starts as 0x2, becomes 0x82 after the second byte and 0x20AC after the
  // third.
  char32_t ch = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!continuation(byte)) return bad;
    ch = ch << 6 | (byte & 0x3F);
  }
  return {ch, length};
}

char32_t shown(char32_t ch) {
  if (ch < pc_control_glyphs.size()) return pc_control_glyphs[ch];
  if (ch == 0x7F) return pc_delete_glyph;
  if (ch >= 0x80 && ch <= 0x9F) return replacement_character;
  return ch;
}

bool is_format_control(char32_t ch) {
  return ch == 0x061C || ch == 0x180E || (ch >= 0x200B && ch <= 0x200F) || (ch >= 0x202A && ch <= 0x202E) ||
         (ch >= 0x2060 && ch <= 0x2064) || (ch >= 0x2066 && ch <= 0x2069) || ch == 0xFEFF;
}

std::optional<unsigned char> control_of_glyph(char32_t glyph) {
  if (glyph == pc_delete_glyph) return 0x7F;
  // Starts at 1 because entry 0 is a plain blank; including it would turn an ordinary space into a
  // NUL byte.
  for (unsigned char byte = 1; byte < pc_control_glyphs.size(); ++byte)
    if (pc_control_glyphs[byte] == glyph) return byte;
  return std::nullopt;
}

// Characters between or beyond these blocks pass through untouched.
char32_t builtin_upper(char32_t ch) {
  if (ch < 0x180) return latin_upper(ch);
  if (ch >= 0x386 && ch <= 0x3CE) return greek_upper(ch);
  if (ch >= 0x400 && ch <= 0x4FF) return cyrillic_upper(ch);
  return ch;
}

char32_t unicode_upper(char32_t ch) {
  const locale_t ctype = unicode_ctype();
  if (ctype == locale_t{}) return builtin_upper(ch);
  // The _l form takes the locale as an argument, and returns the character itself when it has no
  // upper case there.
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(ch), ctype));
}

char32_t unicode_lower(char32_t ch) {
  const locale_t ctype = unicode_ctype();
  if (ctype == locale_t{}) return ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(ch), ctype));
}

bool unicode_is_alpha(char32_t ch) {
  const locale_t ctype = unicode_ctype();
  if (ctype == locale_t{}) return (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z');
  return iswalpha_l(static_cast<wint_t>(ch), ctype) != 0;
}

bool unicode_is_upper(char32_t ch) {
  const locale_t ctype = unicode_ctype();
  if (ctype == locale_t{}) return ch >= U'A' && ch <= U'Z';
  return iswupper_l(static_cast<wint_t>(ch), ctype) != 0;
}

bool unicode_is_lower(char32_t ch) {
  const locale_t ctype = unicode_ctype();
  if (ctype == locale_t{}) return ch >= U'a' && ch <= U'z';
  return iswlower_l(static_cast<wint_t>(ch), ctype) != 0;
}

}  // namespace rt::codepage_detail

namespace rt {

std::string utf8_of(char32_t ch) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form, so they are written as U+FFFD
  // and the output stays well formed.
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = replacement_character;
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    // U+00E9 gives C3 A9: the top bits 0x3 go into the lead byte and the low six, 0x29, into the
    // next.
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ch >> 18);
    out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

std::u32string utf32_of_utf8(std::string_view text) {
  std::u32string out;
  // A character takes at least one byte, so the byte count is an upper bound and the string need
  // not grow in the loop.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const codepage_detail::Utf8Char next = codepage_detail::utf8_char_at(text, pos);
    out += next.ch;
    // The length is at least 1, so the loop ends. Text cut off after E2 82 yields two U+FFFD, one
    // for each byte.
    pos += next.length;
  }
  return out;
}

}  // namespace rt
