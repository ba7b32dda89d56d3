// The screen's character set: glyphs of known bytes, the way back from typed
// characters, and that no glyph can act as a terminal control.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/terminal/cp437.hpp"

namespace {

// Puts the byte's number into failure messages, since many of these bytes would print as nothing
// or as controls. The four characters and their terminator fit the buffer for values up to 0xFF.
std::string hex(int byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", byte);
  return buf;
}

TEST(Cp437Test, KnownGlyphs) {
  struct {
    std::uint8_t byte;
    std::string_view utf8;
  } cases[] = {
      {0x00, " "},        {0x01, "\u263A"}, {0x02, "\u263B"}, {0x03, "\u2665"}, {0x07, "\u2022"},
      {0x08, "\u25D8"},   {0x09, "\u25CB"}, {0x0A, "\u25D9"}, {0x0C, "\u2640"}, {0x0D, "\u266A"},
      {0x10, "\u25BA"},   {0x13, "\u203C"}, {0x14, "\u00B6"}, {0x15, "\u00A7"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"},   {0x20, " "},      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"},
      {0x80, "\u00C7"},   {0x81, "\u00FC"}, {0x82, "\u00E9"}, {0x9E, "\u20A7"}, {0x9F, "\u0192"},
      {0xA9, "\u2310"},   {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xBA, "\u2551"}, {0xC4, "\u2500"},
      {0xC9, "\u2554"},   {0xCD, "\u2550"}, {0xDA, "\u250C"}, {0xDB, "\u2588"}, {0xDF, "\u2580"},
      {0xE1, "\u00DF"},   {0xE6, "\u00B5"}, {0xEA, "\u03A9"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"},
      {0xFC, "\u207F"},   {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (auto& c : cases) EXPECT_EQ(rt::glyph_utf8(c.byte), c.utf8) << "byte " << hex(c.byte);
}

// Takes each byte to its code point and back. Two bytes sharing a glyph in this range would fail
// here, because one code point can lead back to one byte.
TEST(Cp437Test, EveryPrintableByteComesBackFromItsGlyph) {
  // 0x00 shows the same blank as 0x20, so only 0x20-0xFF have a way back.
  for (int b = 0x20; b <= 0xFF; ++b) {
    // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would
    // not end; hence the cast.
    auto back = rt::cp437_from_unicode(rt::cp437_to_unicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << "byte " << hex(b);
    EXPECT_EQ(*back, b) << "byte " << hex(b);
  }
}

TEST(Cp437Test, GlyphsOfControlBytesComeBackToThem) {
  // Starts at 0x01 because the blank shown for 0x00 comes back as 0x20.
  for (int b = 0x01; b < 0x20; ++b) {
    auto back = rt::cp437_from_unicode(rt::cp437_to_unicode(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(back, std::optional<std::uint8_t>(b)) << "byte " << hex(b);
  }
  EXPECT_EQ(rt::cp437_from_unicode(U'\u2302'), std::optional<std::uint8_t>(0x7F));
}

// A control's code point is not the glyph of the byte with the same number: U+001B has no byte,
// while U+2190, the arrow shown for 0x1B, does.
TEST(Cp437Test, CharactersWithoutAByte) {
  struct {
    char32_t c;
    const char* what;
  } cases[] = {
      {U'\0', "NUL"},       {U'\x1b', "ESC as a code point"}, {U'\x7f', "DEL as a code point"},
      {U'\x80', "C1 control"}, {U'\u20AC', "euro sign"},      {U'\u00F8', "o with stroke"},
      {U'\u0153', "oe ligature"}, {U'\u4E2D', "CJK"},           {U'\U0001F600', "emoji"},
      {U'\uFFFD', "replacement character"},
  };
  for (auto& c : cases) EXPECT_FALSE(rt::cp437_from_unicode(c.c).has_value()) << c.what;
}

// Several code points may lead to one byte though the byte has one glyph. Greek beta U+03B2 gives
// 0xE1, whose own glyph is U+00DF, so the round trip from such a character does not return it. The
// two blanks stay apart: 0x20 and 0xFF.
TEST(Cp437Test, LookAlikesTypedForTheirGlyph) {
  struct {
    char32_t c;
    std::uint8_t byte;
  } cases[] = {{U'\u03B2', 0xE1}, {U'\u03BC', 0xE6}, {U'\u2126', 0xEA}, {U' ', 0x20}, {U'\u00A0', 0xFF}};
  for (auto& c : cases)
    EXPECT_EQ(rt::cp437_from_unicode(c.c), std::optional<std::uint8_t>(c.byte)) << "U+" << std::hex << +c.c;
}

TEST(Cp437Test, NoGlyphCarriesAControlByte) {
  for (int b = 0; b <= 0xFF; ++b) {
    std::string_view g = rt::glyph_utf8(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(g.empty()) << "byte " << hex(b);
    for (char ch : g) {
      // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would fail the comparison
      // below.
      auto u = static_cast<unsigned char>(ch);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << hex(b) << " has " << hex(u);
    }
  }
}

TEST(Cp437Test, GlyphsAreWellFormedUtf8OfTheirCodePoint) {
  for (int b = 0; b <= 0xFF; ++b) {
    std::string_view g = rt::glyph_utf8(static_cast<std::uint8_t>(b));
    auto lead = static_cast<unsigned char>(g[0]);
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ASSERT_EQ(g.size(), len) << "byte " << hex(b);
    // Keeps the payload bits of the lead byte. For 0xE2 the length is 3, the mask 0xFF >> 4 =
    // 0x0F, and 2 remains.
    char32_t c = len == 1 ? lead : lead & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
      auto u = static_cast<unsigned char>(g[i]);
      ASSERT_EQ(u & 0xC0, 0x80) << "byte " << hex(b);
      // Appends six bits per continuation byte: E2 94 80 goes from 2 to 0x94 to 0x2500.
      c = (c << 6) | (u & 0x3F);
    }
    EXPECT_EQ(c, rt::cp437_to_unicode(static_cast<std::uint8_t>(b))) << "byte " << hex(b);
  }
}

}  // namespace
