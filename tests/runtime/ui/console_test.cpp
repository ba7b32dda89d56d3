// The screen, the keyboard and the clock on the headless console: cells and
// the output position, screen saves, the type-ahead, INKEY's waits, key
// bindings, and the timer views the sound cues count in.
#include <gtest/gtest.h>

#include "runtime/lang/error.hpp"
#include "support/console.hpp"

namespace {

using rt::Value;
using testing_support::headless;
using testing_support::row_text;
using testing_support::virtual_clock;

class ConsoleTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;
};

TEST_F(ConsoleTest, DevoutWritesAtThePositionInTheStandardColourAndMovesOn) {
  rt::SETCOLOR({"W/B,GR+/R"});
  rt::DEVPOS({3, 78});
  rt::DEVOUT({"abc"});
  EXPECT_EQ(row_text(3, 78, 79), "ab");
  EXPECT_EQ(row_text(4, 0, 0), "c");
  EXPECT_EQ(testing_support::attr_at(3, 78), 0x17);
  EXPECT_EQ(rt::ROW({}).num(), 4);
  EXPECT_EQ(rt::COL({}).num(), 1);
  rt::DEVOUT({Value(12)});
  EXPECT_EQ(row_text(4, 1, 10), "        12");
  rt::DEVPOS({0, 0});
  rt::DEVOUT({std::string("\x0c\x0d", 2)});  // control bytes go to the cells as they are
  EXPECT_EQ(screen.cell(0, 0).ch, 0x0C);
  EXPECT_EQ(row_text(0, 0, 1), "♀♪");
}

TEST_F(ConsoleTest, PutTextWritesOneRowAndLeavesOutWhatFallsOffTheScreen) {
  struct {
    int row, col;
    const char* text;
    const char* row_after;  // columns 0 to 5 of the row
  } cases[] = {{2, 1, "abc", " abc  "}, {2, -2, "abcd", "cd    "}, {2, 78, "abc", "      "}, {25, 0, "x", "      "}};
  for (auto& c : cases) {
    rt::RuntimeScope fresh;
    rt::Screen& s = rt::ui().screen;
    s.put_text(c.row, c.col, c.text, 0x1F);
    EXPECT_EQ(row_text(2, 0, 5), c.row_after) << c.text << " at " << c.col;
    if (c.col == 78) {
      EXPECT_EQ(row_text(2, 78, 79), "ab");
    }
    EXPECT_EQ(row_text(3, 0, 5), "      ") << "nothing spills onto the next row";
  }
}

TEST_F(ConsoleTest, ScrollClearsInTheStandardColour) {
  screen.put(5, 5, 'x', 0x1F);
  rt::SETCOLOR({"N/BG"});
  rt::SCROLL({});
  for (int row : {0, 5, 24}) EXPECT_EQ(screen.cell(row, 5), (rt::ScreenCell{' ', 0x30}));
}

TEST_F(ConsoleTest, SaveGivesCharacterAndAttributeRowByRowAndRestorePutsThemBack) {
  screen.put(1, 1, 'A', 0x17);
  screen.put(1, 2, 'B', 0x4E);
  screen.put(2, 1, 'C', 0x70);
  const std::string saved = rt::SAVESCREEN({1, 1, 2, 2}).text();
  EXPECT_EQ(saved, std::string("A\x17" "B\x4E" "C\x70" " \x07"));
  screen.clear(0);
  rt::RESTSCREEN({1, 1, 2, 2, saved});
  EXPECT_EQ(screen.save(1, 1, 2, 2), saved);
  EXPECT_EQ(screen.cell(0, 0), (rt::ScreenCell{' ', 0}));  // outside the region untouched
  EXPECT_EQ(screen.save(23, 78, 30, 90).size(), 8u);        // cut to the screen
  EXPECT_EQ(screen.save(5, 5, 4, 4), "");
  screen.restore(0, 0, 0, 79, "Z");  // too few bytes: only whole cells are written
  EXPECT_EQ(screen.cell(0, 0).ch, ' ');
}

TEST_F(ConsoleTest, SetcursorShowsHidesAndReportsTheShape) {
  EXPECT_EQ(rt::SETCURSOR({0}).num(), 0);
  EXPECT_EQ(rt::SETCURSOR({1}).num(), 0);
  EXPECT_TRUE(screen.cursor().visible);
  EXPECT_EQ(rt::SETCURSOR({2}).num(), 1);
  EXPECT_TRUE(screen.cursor().block);
  EXPECT_EQ(rt::SETCURSOR({}).num(), 2);
}

TEST_F(ConsoleTest, InkeyWithoutArgumentTakesAWaitingKeyOrGivesZeroAtOnce) {
  EXPECT_EQ(rt::INKEY({}).num(), 0);
  headless().type({'a', 27});
  EXPECT_EQ(rt::INKEY({}).num(), 'a');
  EXPECT_EQ(rt::INKEY({}).num(), 27);
  EXPECT_EQ(rt::LASTKEY({}).num(), 27);
  EXPECT_EQ(rt::INKEY({}).num(), 0);
  EXPECT_EQ(rt::LASTKEY({}).num(), 27);  // no key read: the last key stays
  EXPECT_EQ(virtual_clock().now(), 0);
}

TEST_F(ConsoleTest, InkeyWaitsAtMostItsSecondsAndZeroMeansWithoutLimit) {
  EXPECT_EQ(rt::INKEY({2}).num(), 0);
  EXPECT_DOUBLE_EQ(virtual_clock().now(), 2);
  headless().pause(0.25);
  headless().type({13});
  EXPECT_EQ(rt::INKEY({0.1}).num(), 0);  // the key comes later than that
  EXPECT_EQ(rt::INKEY({0.5}).num(), 13);
  EXPECT_DOUBLE_EQ(virtual_clock().now(), 2.25);
  headless().pause(100);
  headless().type({'x'});
  EXPECT_EQ(rt::INKEY({0}).num(), 'x');
  EXPECT_DOUBLE_EQ(virtual_clock().now(), 102.25);
  EXPECT_THROW(rt::INKEY({0}), rt::ScriptRanDry);
  EXPECT_THROW(rt::INKEY({"x"}), rt::Error);
}

TEST_F(ConsoleTest, TheDryHookAnswersOnlyWhenTheProgramWaits) {
  int calls = 0;
  headless().on_dry = [&] {
    ++calls;
    headless().type({'y'});
  };
  EXPECT_EQ(rt::INKEY({}).num(), 0);  // a poll does not ask
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(rt::INKEY({0}).num(), 'y');
  EXPECT_EQ(calls, 1);
}

TEST_F(ConsoleTest, KeyboardReplacesTheTypeAheadWithTheTextsBytes) {
  headless().type({'q'});
  rt::NEXTKEY({});  // 'q' is now in the type-ahead
  rt::__KEYBOARD({"NAME\r"});
  std::string got;
  for (int key; (key = static_cast<int>(rt::INKEY({}).num())) != 0;) got += static_cast<char>(key);
  EXPECT_EQ(got, "NAME\r");
  EXPECT_EQ(rt::NEXTKEY({}).num(), 0);
}

TEST_F(ConsoleTest, SetkeyBindsAndTheKeyAloneUnbinds) {
  rt::Block handler = rt::Block::native([](const rt::Args&) { return Value("ran"); });
  EXPECT_TRUE(rt::SETKEY({289, Value(handler)}).is_nil());
  ASSERT_TRUE(rt::ui().keyboard.handler(289).has_value());
  EXPECT_EQ((*rt::ui().keyboard.handler(289))().text(), "ran");
  EXPECT_TRUE(rt::SETKEY({289}).is_block());  // gives the earlier binding back
  EXPECT_FALSE(rt::ui().keyboard.handler(289).has_value());
  rt::SETKEY({289, Value(handler)});
  rt::SETKEY({289, Value()});
  EXPECT_FALSE(rt::ui().keyboard.handler(289).has_value());
}

TEST_F(ConsoleTest, AWaitForAKeyShowsTheScreenFirst) {
  headless().type({'a'});
  rt::INKEY({0});
  EXPECT_EQ(headless().frames(), 1);
  rt::INKEY({});
  EXPECT_EQ(headless().frames(), 1);  // a poll may skip the frame
}

TEST(ClockTest, TickCountAndCounterByteFollowTheTime) {
  rt::VirtualClock clock;
  EXPECT_EQ(clock.ticks(), 0);
  clock.advance(rt::Clock::kTickSeconds * 3.5);
  EXPECT_EQ(clock.ticks(), 3);
  clock.wait_tick_changes(1);  // the first change comes at the next tick
  EXPECT_EQ(clock.ticks(), 4);
  EXPECT_NEAR(clock.now(), rt::Clock::kTickSeconds * 4, 1e-9);
  clock.wait_tick_changes(2);
  EXPECT_EQ(clock.ticks(), 6);
  clock.advance(rt::Clock::kTickSeconds * 65536);
  EXPECT_EQ(clock.ticks(), 6);  // a 16-bit word
  const std::uint8_t before = clock.counter_byte();
  clock.wait_counter_changes(1);
  EXPECT_NE(clock.counter_byte(), before);
  clock.wait_tick_changes(0);
}

TEST(ClockTest, SteadyClockSleepsAtLeastAsLongAsAsked) {
  rt::SteadyClock clock;
  const double start = clock.now();
  clock.sleep_for(0.01);
  EXPECT_GE(clock.now() - start, 0.01);
}

TEST_F(ConsoleTest, TableTextShowsOneCellPerCharacterOfItsCodePage) {
  struct {
    const char* page;
    std::string bytes;
    const char* shown;       // columns 0 to 5
    std::uint8_t first_ch;   // the CP437 byte of column 0
    char32_t first_glyph;    // and its glyph
    int written;
  } cases[] = {
      {"CP437", "\x82" "bc", "ébc   ", 0x82, 0, 3},
      {"CP1252", "\xE9\x80", "é€    ", 0x82, 0, 2},  // é is CP437's too; € is not
      {"CP1251", "\xE0\xE1", "аб    ", '?', U'а', 2},
      {"UTF-8", "\xE4\xB8\xAD" "a\xC3\xA9", "中aé  ", '?', U'中', 4},  // 中 takes two cells
      {"UTF-8", "\xFF" "a", "¿a    ", 0xA8, 0, 2},  // a byte of no character
      {"CP1252", std::string("\x01\x0D", 2), "☺♪    ", 0x01, 0, 2},
  };
  for (const auto& c : cases) {
    rt::RuntimeScope fresh;
    rt::Screen& s = rt::ui().screen;
    EXPECT_EQ(s.put_text(2, 0, c.bytes, 0x1F, rt::CodePage(c.page)), c.written) << c.page;
    EXPECT_EQ(row_text(2, 0, 5), c.shown) << c.page;
    EXPECT_EQ(s.cell(2, 0).ch, c.first_ch) << c.page;
    EXPECT_EQ(s.cell(2, 0).glyph, c.first_glyph) << c.page;
    EXPECT_EQ(s.cell(2, 0).attr, 0x1F) << c.page;
  }
  rt::RuntimeScope fresh;
  rt::Screen& s = rt::ui().screen;
  const rt::CodePage utf8("UTF-8");
  EXPECT_EQ(s.put_text(0, 78, "\xD0\xB0\xD0\xB1\xD0\xB2", 0x07, utf8), 2) << "cut at the edge";
  EXPECT_EQ(row_text(0, 78, 79), "аб");
  EXPECT_EQ(row_text(1, 0, 0), " ");
  EXPECT_EQ(s.put_text(3, -1, "\xD0\xB0\xD0\xB1", 0x07, utf8), 1);
  EXPECT_EQ(row_text(3, 0, 0), "б");
  s.put(3, 0, 'x', 0x07);
  EXPECT_EQ(s.cell(3, 0), (rt::ScreenCell{'x', 0x07})) << "a byte written over a glyph cell clears it";
}

TEST_F(ConsoleTest, SavedGlyphCellsComeBackThroughRestscreenWithTheCellsLaidOutAsBefore) {
  const rt::CodePage cyrillic("CP1251");
  screen.clear(0);
  screen.put_text(1, 1, "\xE0" "b", 0x17, cyrillic);  // а b
  screen.put_text(2, 1, "c\xFF", 0x4E, cyrillic);     // c я
  const rt::ScreenCells before = screen.cells();
  const std::string saved = rt::SAVESCREEN({1, 1, 2, 2}).text();
  // The pairs come first, as ever; the glyphs follow them.
  EXPECT_EQ(saved.substr(0, 8), std::string("?\x17" "b\x17" "c\x4E" "?\x4E"));
  EXPECT_GT(saved.size(), 8u);
  screen.clear(0);
  rt::RESTSCREEN({1, 1, 2, 2, saved});
  EXPECT_TRUE(screen.cells() == before);
  EXPECT_EQ(row_text(1, 1, 2), "аb");
  EXPECT_EQ(row_text(2, 1, 2), "cя");
  EXPECT_EQ(screen.save(1, 1, 2, 2), saved);

  // Over a region of another shape the pairs run on row by row, glyphs with them.
  screen.clear(0);
  screen.restore(5, 0, 5, 3, saved);
  EXPECT_EQ(row_text(5, 0, 3), "аbcя");
  EXPECT_EQ(screen.cell(5, 4), (rt::ScreenCell{' ', 0})) << "the trailer is never written as cells";

  // A text of pairs alone, even one ending in a trailer's last bytes.
  const std::string plain("AB\0\0QG\xFF\0", 8);
  screen.restore(6, 0, 6, 3, plain);
  EXPECT_EQ(screen.cell(6, 0), (rt::ScreenCell{'A', 'B'}));
  EXPECT_EQ(screen.cell(6, 1), (rt::ScreenCell{0, 0}));
  EXPECT_EQ(screen.cell(6, 2), (rt::ScreenCell{'Q', 'G'}));
  EXPECT_EQ(screen.cell(6, 3), (rt::ScreenCell{0xFF, 0}));
}

}  // namespace
