// MAKEBOX and UNBOX: the box handle's layout, the box and its shadow at the
// edges of the screen, exploding and plain drawing, nested boxes, and texts
// that are no box handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console.hpp"
#include "toolkit/box.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace {

using rt::Value;
using testing_support::row_text;
using toolkit::Rect;

// The two empty slots read back as N/N: after a box is made with this text the setting is
// "N/BG,N/W,N/N,N/N,BG+/N".
constexpr const char* popcol = "N/BG,N/W,,,BG+/N";
// Differs from the box's 0x30 and from the shadow's 7 or 8, so a cell's attribute alone tells
// which of the three it belongs to.
constexpr std::uint8_t pattern_attr = 0x1E;
constexpr std::uint8_t box_attr = 0x30;  // N/BG

class BoxTest : public ::testing::Test {
 protected:
  // Declared before `screen`, because members are built in order and the reference is bound to the
  // screen of the runtime this scope sets up.
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;

  void SetUp() override {
    toolkit::INITSUP({});
    rt::SETCOLOR({"W/B,GR+/R,,,W/N"});
    fill_pattern();
  }
  Value& setting(const char* name) { return rt::memvars().declare_public(name); }
  // Writes only lowercase letters, which neither a frame nor a blank interior uses. Each row is
  // shifted by 7 letters, so cells put back one row or column off show up: row 2, column 15 gives
  // 29 % 26 = 3, a 'd'.
  void fill_pattern() {
    for (int r = 0; r < rt::kScreenRows; ++r)
      for (int c = 0; c < rt::kScreenCols; ++c)
        screen.put(r, c, static_cast<std::uint8_t>('a' + (r * 7 + c) % 26), pattern_attr);
  }
  std::string colour() { return rt::SETCOLOR({}).text(); }
};

// All four edges count as inside, so {9, 0, 9, 9} is one row of ten cells.
bool inside(const Rect& r, int row, int col) {
  return row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
}

// Every cell against the expectation: the box in the box colour, the shadow
// cells in the shadow attribute with their characters, the rest as before.
void expect_box_and_shadow(const rt::ScreenCells& before, const Rect& box, const std::vector<Rect>& shadow,
                           std::uint8_t shadow_attr, const std::string& what) {
  const rt::Screen& screen = rt::ui().screen;
  // Counting stops at five wrong cells, so a box in the wrong place does not report hundreds of
  // them.
  int wrong = 0;
  for (int r = 0; r < rt::kScreenRows && wrong < 5; ++r) {
    for (int c = 0; c < rt::kScreenCols && wrong < 5; ++c) {
      // The saved cells run row by row: row 1, column 2 is element 82.
      const rt::ScreenCell was = before[static_cast<std::size_t>(r * rt::kScreenCols + c)];
      const rt::ScreenCell now = screen.cell(r, c);
      bool in_shadow = false;
      for (const Rect& s : shadow) in_shadow = in_shadow || inside(s, r, c);
      bool right = true;
      // The box is tested before the shadow. Its characters are only required to differ from the
      // pattern, which holds while the screen was filled by fill_pattern and nothing has been
      // written inside the box.
      if (inside(box, r, c))
        right = now.attr == box_attr && now.ch != was.ch;
      else if (in_shadow)
        right = now == rt::ScreenCell{was.ch, shadow_attr};
      else
        right = now == was;
      if (!right) {
        ++wrong;
        ADD_FAILURE() << what << ": cell " << r << "," << c << " is '" << row_text(r, c, c) << "' in "
                      << int(now.attr);
      }
    }
  }
}

// ---------------------------------------------------------------- MAKEBOX

class MakeboxTest : public BoxTest {};

// The handle is 30 characters of colour, four numbers of two characters each, then two bytes per
// cell. The shadow widens the box 2,15,6,65 to the region 2,15,7,66: 6 rows of 52 columns are 624
// bytes, and with the 38 in front that makes 662.
TEST_F(MakeboxTest, HandleHoldsTheColourBeforeTheRegionAndItsCells) {
  for (bool xplode : {true, false}) {
    fill_pattern();
    rt::SETCOLOR({"W/B,GR+/R,,,W/N"});
    setting("C_XPLODE") = Value(xplode);
    setting("C_SHADPOS") = Value(3);
    const std::string colour_before = colour();
    const rt::ScreenCells before = screen.cells();
    // Taken before the box is drawn, since the handle has to carry the cells that the box and its
    // shadow are about to cover.
    const std::string saved = screen.save(2, 15, 7, 66);

    const std::string handle = toolkit::MAKEBOX({2, 15, 6, 65, setting("C_POPCOL")}).text();
    ASSERT_EQ(handle.size(), 662u) << xplode;
    EXPECT_EQ(handle.substr(0, 30), toolkit::addspace(colour_before, 30)) << xplode;
    EXPECT_EQ(handle.substr(30, 2), " 2");
    EXPECT_EQ(handle.substr(32, 2), "15");
    EXPECT_EQ(handle.substr(34, 2), " 7");
    EXPECT_EQ(handle.substr(36, 2), "66");
    // Compared inside EXPECT_TRUE so that a failure does not print 624 raw bytes.
    EXPECT_TRUE(handle.substr(38) == saved) << xplode;
    // The box's colour stays the current setting until UNBOX puts back the one stored in the
    // handle.
    EXPECT_EQ(colour(), "N/BG,N/W,N/N,N/N,BG+/N") << xplode;

    // The box in the standard colour of C_POPCOL, its shadow below and right.
    expect_box_and_shadow(before, {2, 15, 6, 65}, {{3, 66, 7, 66}, {7, 16, 7, 66}}, 7,
                          xplode ? "exploding" : "at once");
    EXPECT_EQ(row_text(2, 15, 17), "┌──");
    EXPECT_EQ(row_text(4, 64, 65), " │");
    EXPECT_EQ(row_text(6, 63, 65), "──┘");

    EXPECT_EQ(toolkit::UNBOX({handle}).text(), "");
    EXPECT_TRUE(screen.cells() == before) << xplode;
    EXPECT_EQ(colour(), colour_before) << xplode;
  }
}

TEST_F(MakeboxTest, ShadowAtTheEdgesOfTheScreenIsCutAndSoIsTheSavedRegion) {
  struct Case {
    const char* name;
    Rect box;
    Value position;
    Rect region;
    std::vector<Rect> shadow;
  };
  // Positions follow the numeric keypad: 1 is below left, 3 below right, 7 above left, 9 above
  // right, and the others tried give no shadow. Position 1 beside column 0 would need column -1,
  // so that part is dropped and only row 9, columns 0 to 9, remains.
  const Case cases[] = {
      {"column 0, position 1", {5, 0, 8, 10}, 1, {5, 0, 9, 10}, {{9, 0, 9, 9}}},
      {"ending on row 24, position 3", {20, 30, 24, 50}, 3, {20, 30, 24, 51}, {{21, 51, 24, 51}}},
      {"top row 0, position 7", {0, 10, 4, 20}, 7, {0, 9, 4, 20}, {{0, 9, 3, 9}}},
      {"top row 0, position 9", {0, 10, 4, 20}, 9, {0, 10, 4, 21}, {{0, 21, 3, 21}}},
      {"column 79, position 3", {5, 70, 8, 79}, 3, {5, 70, 9, 79}, {{9, 71, 9, 79}}},
      {"bottom left corner, position 1", {20, 0, 24, 10}, 1, {20, 0, 24, 10}, {}},
      {"top right corner, position 9", {0, 70, 4, 79}, 9, {0, 70, 4, 79}, {}},
      {"middle, position 1", {5, 5, 8, 8}, 1, {5, 4, 9, 8}, {{6, 4, 9, 4}, {9, 5, 9, 7}}},
      {"middle, position 7", {5, 5, 8, 8}, 7, {4, 4, 8, 8}, {{4, 4, 4, 7}, {5, 4, 7, 4}}},
      {"middle, position 9", {5, 5, 8, 8}, 9, {4, 5, 8, 9}, {{4, 6, 4, 9}, {5, 9, 7, 9}}},
      {"position 0", {5, 5, 8, 8}, 0, {5, 5, 8, 8}, {}},
      {"position 5", {5, 5, 8, 8}, 5, {5, 5, 8, 8}, {}},
      {"position 2", {5, 5, 8, 8}, 2, {5, 5, 8, 8}, {}},
      {"no position: C_SHADPOS", {5, 5, 8, 8}, Value(), {5, 4, 9, 8}, {{6, 4, 9, 4}, {9, 5, 9, 7}}},
      {"position not a number: C_SHADPOS", {5, 5, 8, 8}, "3", {5, 4, 9, 8}, {{6, 4, 9, 4}, {9, 5, 9, 7}}},
  };
  // The two cases without a usable position expect the shadow of 1. The text "3" would give the
  // region 5,5,9,9 if it were read as a number.
  setting("C_SHADPOS") = Value(1);
  // The first test expects 7 without setting anything, so 8 shows that the setting is what counts.
  setting("C_SHADATT") = Value(8);
  for (bool xplode : {true, false}) {
    setting("C_XPLODE") = Value(xplode);
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (xplode ? ", exploding" : ", at once");
      fill_pattern();
      const rt::ScreenCells before = screen.cells();
      const std::string handle =
          toolkit::MAKEBOX({c.box.top, c.box.left, c.box.bottom, c.box.right, popcol, c.position}).text();
      const Rect& r = c.region;
      std::string numbers;
      // Each number is padded to two characters: the region 5,0,9,10 reads " 5 0 910".
      for (int n : {r.top, r.left, r.bottom, r.right}) numbers += (n < 10 ? " " : "") + std::to_string(n);
      EXPECT_EQ(handle.substr(30, 8), numbers) << what;
      // For the region 5,0,9,10 that is 5 rows of 11 columns, 110 bytes, and 148 with the header.
      EXPECT_EQ(handle.size(), 38u + 2u * (r.bottom - r.top + 1) * (r.right - r.left + 1)) << what;
      expect_box_and_shadow(before, c.box, c.shadow, 8, what);
      toolkit::UNBOX({handle});
      EXPECT_TRUE(screen.cells() == before) << what;
    }
  }
}

// With no fifth argument the box is drawn in the standard pair already set, and the setting does
// not change.
TEST_F(MakeboxTest, ColourThatIsNoTextKeepsTheCurrentOne) {
  rt::SETCOLOR({"GR+/R,W/N"});
  const std::string before = colour();
  const std::string handle = toolkit::MAKEBOX({3, 3, 6, 20}).text();
  EXPECT_EQ(colour(), before);
  EXPECT_EQ(handle.substr(0, 30), toolkit::addspace(before, 30));
  EXPECT_EQ(screen.cell(3, 3).attr, 0x4E);  // GR+/R
}

// INITSUP has not been called in the inner runtime, so the shadow position can only come from
// MAKEBOX having made the settings.
TEST_F(MakeboxTest, MakesTheToolkitSettingsItselfInAFreshRuntime) {
  rt::RuntimeScope fresh;
  const std::string handle = toolkit::MAKEBOX({2, 2, 4, 6, popcol}).text();
  // INITSUP's shadow position 1: the region takes in column 1 and row 5.
  EXPECT_EQ(handle.substr(30, 8), " 2 1 5 6");
  EXPECT_EQ(row_text(2, 2, 6), "┌───┐");
}

TEST_F(MakeboxTest, BoxOffTheScreenIsTakenAsXbxxClampsItAndAllOfItIsSaved) {
  // Drawn the way XBXX takes a box, in both modes, so that UNBOX takes away
  // every cell that was drawn.
  struct Case {
    const char* name;
    Rect given;
    Rect drawn;
  };
  // A bottom above the top becomes row 24 and a right edge left of the left one becomes column 79.
  // A box with no corner on the screen turns into the whole screen.
  const Case cases[] = {
      {"bottom above top", {12, 10, 5, 20}, {12, 10, 24, 20}},
      {"right left of left", {3, 40, 6, 10}, {3, 40, 6, 79}},
      {"wholly off the screen", {30, 90, 40, 100}, {0, 0, 24, 79}},
      {"past the bottom right", {20, 70, 30, 100}, {20, 70, 24, 79}},
  };
  setting("C_SHADPOS") = Value(3);
  for (bool xplode : {true, false}) {
    setting("C_XPLODE") = Value(xplode);
    for (const Case& c : cases) {
      fill_pattern();
      const rt::ScreenCells before = screen.cells();
      const std::string handle =
          toolkit::MAKEBOX({c.given.top, c.given.left, c.given.bottom, c.given.right, popcol}).text();
      const std::string what = std::string(c.name) + (xplode ? ", exploding" : ", at once");
      // 0xDA and 0xD9 are the top left and bottom right corners in code page 437. Finding both
      // shows where the box was really drawn, not where it was asked for.
      EXPECT_EQ(screen.cell(c.drawn.top, c.drawn.left), (rt::ScreenCell{0xDA, box_attr})) << what;
      EXPECT_EQ(screen.cell(c.drawn.bottom, c.drawn.right), (rt::ScreenCell{0xD9, box_attr})) << what;
      toolkit::UNBOX({handle});
      EXPECT_TRUE(screen.cells() == before) << what;
    }
  }
}

// ---------------------------------------------------------------- UNBOX

class UnboxTest : public BoxTest {};

// A handle holds what was on the screen when its box was made, including parts of the boxes below.
// Removal therefore has to run from the newest to the oldest: the middle box lies over both
// others, and the inner one over the outer.
TEST_F(UnboxTest, NestedBoxesRemovedInReverseOrderPutEverythingBack) {
  setting("C_SHADPOS") = Value(3);
  const rt::ScreenCells original = screen.cells();
  const std::string colour_before = colour();

  const std::string outer = toolkit::MAKEBOX({2, 2, 15, 60, popcol}).text();
  toolkit::PRNT({3, 4, "outer text", toolkit::STANDARD({}).num()});
  // This text goes through the ordinary screen output instead of PRNT; both must be among the
  // cells that the inner box saves.
  rt::DEVPOS({4, 4});
  rt::DEVOUT({"by the screen output"});
  const rt::ScreenCells with_outer = screen.cells();
  const std::string outer_colour = colour();

  const std::string inner = toolkit::MAKEBOX({5, 30, 20, 75, "W+/R,GR+/B"}).text();
  toolkit::PRNT({6, 32, "inner text", toolkit::STANDARD({}).num()});
  const std::string middle = toolkit::MAKEBOX({10, 10, 12, 40, "N/W"}).text();
  EXPECT_EQ(screen.cell(10, 10).attr, 0x70);

  toolkit::UNBOX({middle});
  EXPECT_EQ(row_text(6, 32, 41), "inner text");
  toolkit::UNBOX({inner});
  EXPECT_TRUE(screen.cells() == with_outer);
  // The inner handle stored the outer box's colour, so the setting steps back one box at a time.
  EXPECT_EQ(colour(), outer_colour);
  toolkit::UNBOX({outer});
  EXPECT_TRUE(screen.cells() == original);
  EXPECT_EQ(colour(), colour_before);
}

// Here the text is plain saved cells with no header: 4000 bytes for the whole screen, 18 for the 3
// by 3 region. It carries no colour setting, so the current one has to stay.
TEST_F(UnboxTest, RawSavedCellsGoBackOverTheScreenOrARegionAndLeaveTheColour) {
  const rt::ScreenCells original = screen.cells();
  const std::string whole = screen.save(0, 0, 24, 79);
  const std::string part = screen.save(2, 3, 4, 5);
  const std::string colour_before = colour();

  screen.clear(0x47);
  // A second argument is passed even though it holds no value; a handle is passed alone.
  EXPECT_EQ(toolkit::UNBOX({whole, Value()}).text(), "");
  EXPECT_TRUE(screen.cells() == original);

  screen.clear(0x47);
  toolkit::UNBOX({part, 2, 3, 4, 5});
  // Goes over every cell, so that anything written outside the region shows too.
  for (int r = 0; r < rt::kScreenRows; ++r)
    for (int c = 0; c < rt::kScreenCols; ++c)
      EXPECT_EQ(screen.cell(r, c), inside({2, 3, 4, 5}, r, c) ? original[static_cast<std::size_t>(r * 80 + c)]
                                                             : (rt::ScreenCell{' ', 0x47}))
          << r << "," << c;
  EXPECT_EQ(colour(), colour_before);
}

TEST_F(UnboxTest, TextThatIsNoBoxHandleChangesNothing) {
  // Enough for a full screen of cells, so these texts are turned down for their header and not for
  // a lack of cells.
  const std::string cells(4000, 'x');
  struct Case {
    const char* name;
    rt::Args args;
  };
  // The header needs 38 characters, and the third case stops one short. A bottom above the top is
  // refused here, although MAKEBOX accepts such corners.
  const Case cases[] = {
      {"empty", {""}},
      {"short", {"N/W"}},
      {"37 characters", {std::string(30, ' ') + " 2 2 5"}},
      {"numbers that do not read", {toolkit::addspace("N/W", 30) + " 2ab 5 5" + cells}},
      {"blank numbers", {toolkit::addspace("N/W", 30) + "       5" + cells}},
      {"a lone minus", {toolkit::addspace("N/W", 30) + " - 2 5 5" + cells}},
      {"region wholly off the screen", {std::string(30, ' ') + "99999999" + cells}},
      {"region above the screen", {std::string(30, ' ') + "-9-9-1-1" + cells}},
      {"region bottom above top", {std::string(30, ' ') + " 9 0 1 5" + cells}},
      {"a number", {Value(12)}},
      {"nothing", {}},
      {"three arguments", {screen.save(0, 0, 24, 79), 1, 2}},
  };
  screen.clear(0x47);
  const rt::ScreenCells before = screen.cells();
  const std::string colour_before = colour();
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::UNBOX(c.args).text(), "") << c.name;
    EXPECT_TRUE(screen.cells() == before) << c.name;
    // Some of the refused texts begin with N/W, so this also shows that the colour is not set
    // before the numbers have been accepted.
    EXPECT_EQ(colour(), colour_before) << c.name;
  }
}

TEST_F(UnboxTest, HandleWithTooFewCellsRestoresWhatTheyCover) {
  screen.clear(0x47);
  // The region has 6 cells but only 4 whole ones follow; the last E has no attribute and is
  // dropped. The literals are split because "\x01B" would be read as the single character 0x1B.
  const std::string handle = toolkit::addspace("N/W", 30) + " 2 3 3 5" + "A\x01" "B\x02" "C\x03" "D\x04" "E";
  toolkit::UNBOX({handle});
  EXPECT_EQ(row_text(2, 2, 6), " ABC ");
  EXPECT_EQ(row_text(3, 2, 6), " D   ");
  EXPECT_EQ(screen.cell(3, 4).attr, 0x47);
  EXPECT_EQ(colour().substr(0, 3), "N/W");
}

// Two bytes per cell do not say that 0xE0 was а in CP1251, yet the glyph has to come back with
// them.
TEST_F(MakeboxTest, UnboxGivesBackTableTextCellsWithTheirGlyphs) {
  setting("C_SHADPOS") = Value(3);
  setting("C_SHADATT") = Value(8);
  for (bool xplode : {true, false}) {
    setting("C_XPLODE") = Value(xplode);
    fill_pattern();
    screen.put_text(4, 10, "\xE0\xE1\xE2 ok", 0x1E, rt::CodePage("CP1251"));  // абв ok
    // Row 8 lies just below the box, in its shadow, so this text is recoloured while the one in
    // row 4 is overwritten.
    screen.put_text(8, 20, "\xE9t\xE9", 0x1E, rt::CodePage("CP1252"));       // été
    const rt::ScreenCells before = screen.cells();
    const std::string handle = toolkit::MAKEBOX({3, 8, 7, 30, popcol}).text();
    // Makes sure the text was really covered, or finding it later would prove nothing.
    EXPECT_NE(row_text(4, 10, 12), "абв");
    toolkit::UNBOX({handle});
    EXPECT_TRUE(screen.cells() == before) << xplode;
    EXPECT_EQ(row_text(4, 10, 15), "абв ok") << xplode;
    EXPECT_EQ(row_text(8, 20, 22), "été") << xplode;
  }
}

}  // namespace
