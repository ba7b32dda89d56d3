// Text in the screen's cells: the columns of wide, narrow and combining
// characters, text laid out and cut at odd widths, the screen's edges, and
// saved screens that hold wide characters and marks coming back exactly.
#include <gtest/gtest.h>

#include "runtime/ui/layout.hpp"
#include "support/console.hpp"

namespace {

using rt::ScreenCell;
using testing_support::row_text;

constexpr char32_t kTone = U'\u0E49';  // Thai tone mark mai tho: no column of its own
const ScreenCell kNext{' ', 0x07, rt::kContinuation};

TEST(LayoutTest, EachCharacterTakesTheColumnsATerminalGivesIt) {
  const struct {
    char32_t c;
    int columns;
  } cases[] = {
      {U'a', 1},       {U'é', 1},      {U'ж', 1},      {U'ร', 1},       {U'░', 1},  {U'…', 1},
      {U'编', 2},      {U'明', 2},     {U'あ', 2},     {U'한', 2},      {U'Ａ', 2},  {U'\u3000', 2},
      {U'\U00020000', 2},  // an ideograph of the supplementary plane
      {kTone, 0},      {U'\u0E35', 0}, {U'\u0301', 0},
      // bidi controls and characters of no width show as a mark of their own
      {U'\u200B', 1},  {U'\uFEFF', 1}, {U'\u202E', 1}, {U'\u2066', 1},
      {U'\u1161', 0},  // a Hangul vowel that joins its syllable
  };
  for (const auto& c : cases) EXPECT_EQ(rt::char_columns(c.c), c.columns) << "U+" << std::hex << +c.c;
  EXPECT_EQ(rt::text_columns(U"编制说明"), 8);
  EXPECT_EQ(rt::text_columns(U"รองเท\u0E49าEVA"), 9);
}

// One row of cells as text: each wide character with a '+' for its
// continuation, each mark as '^' after its letter.
std::string picture(const std::vector<ScreenCell>& cells) {
  std::string out;
  for (const ScreenCell& cell : cells) {
    if (cell.continuation()) out += '+';
    else if (cell.glyph == U'编' || cell.glyph == U'制' || cell.glyph == U'明') out += 'W';
    else out += static_cast<char>(cell.ch == '?' ? '*' : cell.ch);
    for (char32_t m : cell.marks)
      if (m != 0) out += '^';
  }
  return out;
}

TEST(LayoutTest, TextIsLaidOutInItsColumnsAndAWideCharacterThatDoesNotFitIsABlank) {
  const struct {
    const char* what;
    std::u32string text;
    int limit;
    const char* cells;
  } cases[] = {
      {"narrow text", U"abc", 5, "abc"},
      {"a wide character takes two cells", U"a编b", 5, "aW+b"},
      {"cut at an even width", U"编制明", 4, "W+W+"},
      {"cut at an odd width: the last column blank", U"编制明", 5, "W+W+ "},
      {"a width of one", U"编", 1, " "},
      {"no width", U"编", 0, ""},
      {"a mark joins its letter", U"a\u0301b", 3, "a^b"},
      {"a Thai tone mark takes no column", U"\u0E17\u0E49\u0E32", 2, "*^*"},
      {"a mark first gets a blank of its own", U"\u0301a", 2, " ^a"},
      {"marks after the last letter that fits stay with it", U"ab\u0301c", 2, "ab^"},
      {"mixed, cut in the middle of a wide character", U"a编\u0301制b", 4, "aW+^ "},
      {"a bidi control shows as the stand-in", U"a\u202Eb", 3, "a\xA8" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture(rt::text_cells(c.text, 0x07, c.limit)), c.cells) << c.what;
  EXPECT_EQ(rt::fitting_prefix(U"a编制", 2), 1u);
  EXPECT_EQ(rt::fitting_prefix(U"a编制", 3), 2u);
  EXPECT_EQ(rt::fitting_prefix(U"a\u0301b", 1), 2u) << "the mark goes with its letter";
}

class ScreenLayoutTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;
  const rt::CodePage utf8{"UTF-8"};
};

TEST_F(ScreenLayoutTest, TableTextIsWrittenInItsColumnsAndNeverCutInHalfAtAnEdge) {
  EXPECT_EQ(screen.put_text(1, 0, "\xE7\xBC\x96\xE5\x88\xB6" "x", 0x07, utf8), 5);  // 编制x
  EXPECT_EQ(row_text(1, 0, 5), "编制x ");
  EXPECT_TRUE(screen.cell(1, 1).continuation());
  EXPECT_EQ(screen.put_text(2, 0, "\xE7\xBC\x96\xE5\x88\xB6", 0x07, utf8, 3), 3) << "a limit of three columns";
  EXPECT_EQ(row_text(2, 0, 3), "编  ");
  EXPECT_EQ(screen.put_text(3, 79, "\xE7\xBC\x96", 0x07, utf8), 1) << "at the screen's last column";
  EXPECT_EQ(row_text(3, 79, 79), " ");
  screen.put_cells(4, -1, {{'?', 0x07, U'编'}, kNext, {'z', 0x07}});
  EXPECT_EQ(row_text(4, 0, 1), " z") << "the second half at column 0 alone: a blank";
  // Writing over either half leaves the other one a blank.
  screen.put_text(5, 0, "\xE7\xBC\x96\xE5\x88\xB6", 0x07, utf8);
  screen.put(5, 0, 'a', 0x07);
  screen.put(5, 3, 'b', 0x07);
  EXPECT_EQ(row_text(5, 0, 3), "a  b");
}

TEST_F(ScreenLayoutTest, ASavedScreenHoldingWideCharactersAndMarksComesBackExactly) {
  screen.put_text(3, 10, "\xE7\xBC\x96\xE5\x88\xB6\xE8\xAF\xB4\xE6\x98\x8E", 0x1E, utf8);  // 编制说明
  screen.put_text(4, 10, "\xE0\xB8\xA3\xE0\xB8\xAD\xE0\xB8\x87\xE0\xB9\x80\xE0\xB8\x97\xE0\xB9\x89\xE0\xB8\xB2" "EVA",
                  0x1E, utf8);  // รองเท้าEVA
  const rt::ScreenCells before = screen.cells();
  EXPECT_EQ(row_text(4, 10, 18), "รองเท้าEVA") << "the tone mark adds no blank";
  // A region whose edges cut 编 (10-11) and 明 (16-17) in half.
  const std::string saved = rt::SAVESCREEN({2, 11, 5, 16}).text();
  screen.clear(0x07);
  rt::RESTSCREEN({2, 11, 5, 16, saved});
  for (int r = 2; r <= 5; ++r)
    for (int c = 11; c <= 16; ++c)
      EXPECT_EQ(screen.cell(r, c), before[static_cast<std::size_t>(r * rt::kScreenCols + c)]) << r << ',' << c;
  EXPECT_EQ(row_text(3, 10, 17), "  制说  ") << "the halves without their other half show as blanks";
  EXPECT_EQ(screen.save(2, 11, 5, 16), saved);
  // The whole screen, saved and written back.
  screen.clear(0x07);
  screen.put_text(3, 10, "\xE7\xBC\x96\xE5\x88\xB6\xE8\xAF\xB4\xE6\x98\x8E", 0x1E, utf8);
  screen.put_text(4, 10, "\xE0\xB8\xA3\xE0\xB8\xAD\xE0\xB8\x87\xE0\xB9\x80\xE0\xB8\x97\xE0\xB9\x89\xE0\xB8\xB2" "EVA",
                  0x1E, utf8);
  const std::string whole = screen.save(0, 0, 24, 79);
  screen.clear(0x07);
  screen.restore(0, 0, 24, 79, whole);
  EXPECT_TRUE(screen.cells() == before) << "every cell, glyphs, continuations and marks, as before";

  // A box drawn over the second half of 制 and taken away again.
  const std::string under = screen.save(2, 13, 6, 30);
  for (int r = 2; r <= 6; ++r)
    for (int c = 13; c <= 30; ++c) screen.put(r, c, '#', 0x70);
  EXPECT_EQ(row_text(3, 10, 14), "编 ##") << "制, cut by the box, shows as a blank";
  screen.restore(2, 13, 6, 30, under);
  EXPECT_TRUE(screen.cells() == before);
  EXPECT_EQ(row_text(3, 10, 17), "编制说明");
  EXPECT_EQ(row_text(4, 10, 18), "รองเท้าEVA");
}

}  // namespace
