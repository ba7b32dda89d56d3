// Unicode facts the code pages share: reading one UTF-8 sequence, the glyphs a
// PC screen shows for control bytes, and upper case of a single character.
// Nothing here knows about any particular code page.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace rt::codepage_detail {

struct Utf8Char {
  char32_t ch;         // U+FFFD when the sequence is not well formed
  std::size_t length;  // 1 for a byte that does not start a well-formed sequence
};

// The character starting at `pos` (< text.size()). Overlong forms, surrogates,
// code points past U+10FFFF and sequences cut short all count as bad bytes, so
// one bad byte costs one U+FFFD and decoding picks up again at the next byte.
Utf8Char utf8_char_at(std::string_view text, std::size_t pos);

// How a decoded character may reach the terminal: C0 controls and DEL become
// the PC glyph for their byte (NUL a blank), C1 controls become U+FFFD. No
// data byte may reach the terminal as a control.
char32_t shown(char32_t ch);

// Whether `ch` is a format control a terminal would act on or hide: the
// marks and embeddings that reorder text (bidi controls) and the characters
// of no width (U+200B to U+200D, U+2060 to U+2064, U+FEFF). Written as they
// are, they could make a value read as something it is not.
bool is_format_control(char32_t ch);

// The control byte whose PC glyph is `glyph`, so text copied off the screen
// finds the byte it was shown for. U+0020 is not a glyph here: it is a space.
std::optional<unsigned char> control_of_glyph(char32_t glyph);

// Upper case of one character, from the C.UTF-8 locale's tables; the built-in
// table below stands in if the locale is missing. Characters with no
// single-character upper case (ß, ŉ) are returned unchanged.
char32_t unicode_upper(char32_t ch);

// Lower case of one character, and whether a character is a letter, an upper
// case letter or a lower case one, from the same locale's tables (ASCII
// alone when the locale is missing).
char32_t unicode_lower(char32_t ch);
bool unicode_is_alpha(char32_t ch);
bool unicode_is_upper(char32_t ch);
bool unicode_is_lower(char32_t ch);

// Upper case for Basic Latin, Latin-1, Latin Extended-A, modern Greek
// (U+0386-U+03CE) and Cyrillic (U+0400-U+04FF); anything else unchanged.
char32_t builtin_upper(char32_t ch);

}  // namespace rt::codepage_detail
