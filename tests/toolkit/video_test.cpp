// The direct video routines: PRNT, BXX, XBXX, IMBOX and fill_rect against
// golden screens, their safety for coordinates off the screen, the order of
// the animations as seen at each pause, and the pacing of the pauses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/console.hpp"
#include "toolkit/video.hpp"

namespace {

using rt::Value;
using testing_support::cp437;
using testing_support::row_text;
using toolkit::Rect;

// A backend that keeps the screen as it was at each pause of an animation
// (the pauses show the screen with now = false).
class PauseRecorder final : public rt::Backend {
 public:
  // The whole cell array is copied, because the routine goes on drawing into the same screen after
  // the pause. A call with now = true leaves no frame, so frames.size() counts pauses alone.
  void present(const rt::Screen& screen, bool now) override {
    if (!now) frames.push_back(screen.cells());
  }
  // Adds nothing to the queue and returns at once, so a case with this backend gets no key from
  // it.
  void read_keys(std::deque<int>&, double) override {}
  std::vector<rt::ScreenCells> frames;
};

// Cells lie row after row, so row 3, column 78 is index 3 * 80 + 78 = 318. Nothing checks the
// range: callers must pass coordinates that lie on the screen.
rt::ScreenCell at(const rt::ScreenCells& cells, int row, int col) {
  return cells[static_cast<std::size_t>(row * rt::kScreenCols + col)];
}

class VideoFixture : public ::testing::Test {
 protected:
  // Must stay the first member: members are built in this order and destroyed in reverse, so the
  // animation step and the screen reference below are set up inside the scope and gone before it
  // ends.
  rt::RuntimeScope scope;
  // With step 0 the routines draw without pausing, which is what a case gets unless it sets a step
  // itself or calls record_pauses().
  toolkit::AnimationStep no_animation_{0};  // what a case sets ends with the case
  // Bound once for the whole case; record_pauses() exchanges only the backend, so the reference
  // keeps naming the screen the routines draw on.
  rt::Screen& screen = rt::ui().screen;

  // Every cell a letter of its own position, in `attr`, so that a cell written
  // shows and a cell that keeps its character can be told.
  void fill_pattern(std::uint8_t attr = 0x07) {
    // A step down moves 7 letters on and a step right one letter, so text taken from a
    // neighbouring cell differs. Row 3, column 2 gives (21 + 2) % 26 = 23, an 'x'. The letters are
    // lower case, so they cannot be mistaken for the 'X' or the upper-case frames that cases draw.
    for (int r = 0; r < rt::kScreenRows; ++r)
      for (int c = 0; c < rt::kScreenCols; ++c)
        screen.put(r, c, static_cast<std::uint8_t>('a' + (r * 7 + c) % 26), attr);
  }
  // Attributes of one row as a picture: '.' 0x07, '#' 0x1F, 's' 0x08, '?' any other.
  std::string attr_row(int row, int left, int right) const {
    // Both end columns are included, so the result has right - left + 1 characters and can be
    // compared directly with a picture of that width.
    std::string out;
    for (int c = left; c <= right; ++c) {
      int a = screen.cell(row, c).attr;
      out += a == 0x07 ? '.' : a == 0x1F ? '#' : a == 0x08 ? 's' : '?';
    }
    return out;
  }
  // Installs a recorder and turns pauses on with a step of one millisecond. The step is not put
  // back here; no_animation_ does that when the case ends.
  PauseRecorder& record_pauses() {
    auto recorder = std::make_unique<PauseRecorder>();
    // Taken before the move: the pointer changes owner but the object stays where it is. A later
    // call installs another recorder in its place, so loops must use the reference from their
    // latest call.
    PauseRecorder& r = *recorder;
    rt::ui().backend = std::move(recorder);
    toolkit::animation().step = 1e-3;
    return r;
  }
};

// Rows `top` onwards, columns left-right, against the picture.
void expect_rows(int top, int left, int right, const std::vector<std::string>& picture, const std::string& what) {
  // EXPECT rather than ASSERT, so one run reports each row that differs. The pictures are UTF-8
  // text, and each must be exactly as wide as the columns left to right.
  for (std::size_t i = 0; i < picture.size(); ++i)
    EXPECT_EQ(row_text(top + static_cast<int>(i), left, right), picture[i]) << what << ", row " << top + i;
}

// The bounding rectangle of the cells in `attr`, and whether they fill it.
struct Painted {
  // Starts inside out, so the first matching cell sets all four sides through min and max. If no
  // cell matches, bottom stays -1, which callers use as the sign of an untouched screen.
  Rect bounds{99, 99, -1, -1};
  bool solid = false;
};
// Scans the whole screen, so a stray cell far from the expected place stretches the bounds and
// makes the comparison fail.
Painted painted(const rt::ScreenCells& cells, std::uint8_t attr) {
  Painted p;
  int count = 0;
  for (int r = 0; r < rt::kScreenRows; ++r)
    for (int c = 0; c < rt::kScreenCols; ++c)
      if (at(cells, r, c).attr == attr) {
        ++count;
        p.bounds = {std::min(p.bounds.top, r), std::min(p.bounds.left, c), std::max(p.bounds.bottom, r),
                    std::max(p.bounds.right, c)};
      }
  // The rectangle is full when the count equals its area: three cells in an L have 2 x 2 bounds,
  // and 3 is not 4. With no match the product is -99 * -99 = 9801 against a count of 0, so solid
  // is false.
  p.solid = count == (p.bounds.bottom - p.bounds.top + 1) * (p.bounds.right - p.bounds.left + 1);
  return p;
}

// Order top, left, bottom, right, as in the Rect initialisers of the case tables, so a failure
// message can be compared with its table line.
std::string describe(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// n counts characters, not bytes. The line-drawing characters take three bytes each in UTF-8, so
// the std::string(n, char) constructor cannot build these rows.
std::string repeat(const char* utf8, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += utf8;
  return out;
}

// ---------------------------------------------------------------- fill_rect

class FillRectTest : public VideoFixture {};

// The first call passes character 0 and must recolour without touching the text; the second passes
// 'X' over the same rectangle and must replace the text too.
TEST_F(FillRectTest, CharacterZeroChangesOnlyAttributes) {
  fill_pattern();
  const rt::ScreenCells before = screen.cells();
  toolkit::fill_rect(2, 3, 4, 6, 0x1F, 0);
  for (int r = 0; r < rt::kScreenRows; ++r)
    for (int c = 0; c < rt::kScreenCols; ++c) {
      // All four sides belong to the rectangle: rows 2-4 and columns 3-6 make 12 cells.
      const bool inside = r >= 2 && r <= 4 && c >= 3 && c <= 6;
      EXPECT_EQ(screen.cell(r, c).ch, at(before, r, c).ch) << r << "," << c;
      EXPECT_EQ(screen.cell(r, c).attr, inside ? 0x1F : 0x07) << r << "," << c;
    }
  toolkit::fill_rect(2, 3, 4, 6, 0x1F, 'X');
  // Columns 2 and 7 lie just outside and keep their pattern letters: (21 + 2) % 26 = 23 is 'x' and
  // (21 + 7) % 26 = 2 is 'c'.
  EXPECT_EQ(row_text(3, 2, 7), "xXXXXc");
}

TEST_F(FillRectTest, EmptyAndOffScreenRectanglesWriteOnlyTheirCellsOnTheScreen) {
  struct Case {
    const char* name;
    Rect rect;
    Rect expected;  // the cells written, cut to the screen; empty when bottom < top
  };
  // Rectangles are cut to the screen, not moved onto it: 23,78 to 40,200 leaves the four cells of
  // rows 23-24, columns 78-79. The huge one still has to end up as the plain 25 x 80 screen.
  const Case cases[] = {
      {"top below bottom", {5, 5, 4, 9}, {0, 0, -1, -1}},
      {"left right of right", {5, 9, 7, 5}, {0, 0, -1, -1}},
      {"past the bottom right corner", {23, 78, 40, 200}, {23, 78, 24, 79}},
      {"before the top left corner", {-5, -5, 1, 0}, {0, 0, 1, 0}},
      {"wholly below", {25, 0, 30, 79}, {0, 0, -1, -1}},
      {"huge", {-1000000, -1000000, 1000000, 1000000}, {0, 0, 24, 79}},
  };
  for (const Case& c : cases) {
    // Clearing to 0x07 removes the previous case's 0x1F, so painted() sees just what this call
    // wrote.
    screen.clear(0x07);
    toolkit::fill_rect(c.rect.top, c.rect.left, c.rect.bottom, c.rect.right, 0x1F, 'X');
    const Painted p = painted(screen.cells(), 0x1F);
    if (c.expected.bottom < c.expected.top) {
      EXPECT_EQ(p.bounds.bottom, -1) << c.name;
    } else {
      EXPECT_EQ(p.bounds, c.expected) << c.name << ": " << describe(p.bounds);
      EXPECT_TRUE(p.solid) << c.name;
    }
  }
}

// ---------------------------------------------------------------- PRNT

class PrntTest : public VideoFixture {};

TEST_F(PrntTest, WritesTheTextInTheAttributeWithoutMovingTheCursor) {
  // A place away from the text, so that a cursor moved to the start or the end of "Hello" would be
  // noticed.
  screen.set_position(7, 7);
  toolkit::PRNT({3, 10, "Hello", 0x1F});
  EXPECT_EQ(row_text(3, 9, 15), " Hello ");
  EXPECT_EQ(attr_row(3, 9, 15), ".#####.");
  EXPECT_EQ(screen.cursor().row, 7);
  EXPECT_EQ(screen.cursor().col, 7);
  toolkit::PRNT({4, 0, cp437("┌─┐"), 0x11F});  // the attribute's low 8 bits
  EXPECT_EQ(row_text(4, 0, 2), "┌─┐");
  EXPECT_EQ(attr_row(4, 0, 2), "###");
}

// Each character has its own target cell and is skipped when that lies off the screen, while the
// count goes on. From row -1, column 78, 'a' and 'b' fall above the screen and 'c' lands on 0,0.
TEST_F(PrntTest, TextRunsOnAtTheNextRowAndStopsAtTheEndOfTheScreen) {
  struct Written {
    int row, col;
    char ch;
  };
  struct Case {
    const char* name;
    Value row, col;
    const char* text;
    std::vector<Written> written;
  };
  // Running past column 79 continues on the next row, but a start outside columns 0-79 does not
  // wrap: column 80 writes nothing, and column -2 loses 'a' and 'b' instead of putting them at the
  // end of row 4. A NaN row counts as row 0, whereas huge values write nothing.
  const Case cases[] = {
      {"past column 79", 3, 78, "abcd", {{3, 78, 'a'}, {3, 79, 'b'}, {4, 0, 'c'}, {4, 1, 'd'}}},
      {"past the last cell", 24, 78, "abcd", {{24, 78, 'a'}, {24, 79, 'b'}}},
      {"starting above the screen", -1, 78, "abcd", {{0, 0, 'c'}, {0, 1, 'd'}}},
      {"starting left of the screen", 5, -2, "abcd", {{5, 0, 'c'}, {5, 1, 'd'}}},
      {"starting right of the screen", 5, 80, "abcd", {}},
      {"starting below the screen", 25, 0, "abcd", {}},
      {"NaN row", nan, 2, "ab", {{0, 2, 'a'}, {0, 3, 'b'}}},
      {"huge row", 1e300, 0, "ab", {}},
      {"huge negative column", 0, -1e300, "ab", {}},
      {"no text", 2, 2, nullptr, {}},
  };
  for (const Case& c : cases) {
    fill_pattern();
    // The expected screen is the pattern with just the listed cells replaced; comparing it whole
    // also catches a write anywhere else.
    rt::ScreenCells expected = screen.cells();
    for (const Written& w : c.written)
      expected[static_cast<std::size_t>(w.row * rt::kScreenCols + w.col)] = {static_cast<std::uint8_t>(w.ch), 0x1F};
    // The case without text leaves out both the text and the attribute, so it tests a call with
    // only a position.
    if (c.text)
      toolkit::PRNT({c.row, c.col, c.text, 0x1F});
    else
      toolkit::PRNT({c.row, c.col});
    EXPECT_TRUE(screen.cells() == expected) << c.name;
  }
}

// The 'x' is written with attribute 0 when none is given. A number in place of the text, or no
// arguments at all, must leave each cell as it was.
TEST_F(PrntTest, MissingAttributeIsZeroAndNonTextIsNothing) {
  toolkit::PRNT({1, 1, "x"});
  EXPECT_EQ(screen.cell(1, 1), (rt::ScreenCell{'x', 0}));
  const rt::ScreenCells before = screen.cells();
  toolkit::PRNT({1, 1, 12, 0x1F});
  toolkit::PRNT({});
  EXPECT_TRUE(screen.cells() == before);
}

// ---------------------------------------------------------------- BXX

class BxxTest : public VideoFixture {};

// The arguments are the box's four sides, its attribute, the shadow's position and attribute, and
// the frame characters. The shadow is the box moved by one row and one column: box columns 2-8
// give shadow columns 3-9 in row 5. It recolours cells but keeps their letters, while the inside
// of the box is blanked.
TEST_F(BxxTest, SmallBoxWithItsShadowBelowRight) {
  fill_pattern();
  toolkit::BXX({1, 2, 4, 8, 0x1F, 3, 0x08, ""});
  expect_rows(0, 0, 10,
              {
                  "abcdefghijk",
                  "hi┌─────┐qr",
                  "op│     │xy",
                  "vw│     │ef",
                  "cd└─────┘lm",
                  "jklmnopqrst",
              },
              "characters");
  EXPECT_EQ(attr_row(0, 0, 10), "...........");
  EXPECT_EQ(attr_row(1, 0, 10), "..#######..");
  EXPECT_EQ(attr_row(2, 0, 10), "..#######s.");
  EXPECT_EQ(attr_row(3, 0, 10), "..#######s.");
  EXPECT_EQ(attr_row(4, 0, 10), "..#######s.");
  EXPECT_EQ(attr_row(5, 0, 10), "...sssssss.");
}

// As on a numeric keypad, 1, 3, 7 and 9 are the lower left, lower right, upper left and upper
// right corners. The middle key 5, as well as 0 and -1, gives no shadow.
TEST_F(BxxTest, ShadowFallsTowardTheKeypadCorner) {
  struct Case {
    int position;
    std::vector<std::string> attrs;  // rows 1-4, columns 1-5, around the box rows 2-3, columns 2-4
  };
  const Case cases[] = {
      {1, {".....", ".###.", "s###.", "sss.."}},
      {3, {".....", ".###.", ".###s", "..sss"}},
      {7, {"sss..", "s###.", ".###.", "....."}},
      {9, {"..sss", ".###s", ".###.", "....."}},
      {0, {".....", ".###.", ".###.", "....."}},
      {5, {".....", ".###.", ".###.", "....."}},
      {-1, {".....", ".###.", ".###.", "....."}},
  };
  for (const Case& c : cases) {
    fill_pattern();
    toolkit::BXX({2, 2, 3, 4, 0x1F, c.position, 0x08, ""});
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(attr_row(1 + i, 1, 5), c.attrs[i]) << "position " << c.position << ", row " << 1 + i;
    // Nothing beyond the picture changed.
    EXPECT_EQ(attr_row(0, 0, 79), std::string(80, '.')) << c.position;
    EXPECT_EQ(attr_row(5, 0, 79), std::string(80, '.')) << c.position;
  }
}

TEST_F(BxxTest, OneRowShowsTheBottomAndOneColumnTheRightHandCharacters) {
  struct Case {
    const char* name;
    Rect box;
    std::vector<std::string> picture;  // rows from box.top, columns box.left to box.left + 5
  };
  const Case cases[] = {
      {"one row", {5, 10, 5, 15}, {"GFFFFE"}},
      {"one column", {5, 10, 9, 10}, {"C.....", "D.....", "D.....", "D.....", "E....."}},
      {"one cell", {5, 10, 5, 10}, {"E....."}},
      {"two columns", {5, 10, 7, 11}, {"AC....", "HD....", "GE...."}},
      {"two rows", {5, 10, 6, 13}, {"ABBC..", "GFFE.."}},
      {"three by three", {5, 10, 7, 12}, {"ABC...", "HID...", "GFE..."}},
  };
  for (const Case& c : cases) {
    screen.clear(0x07);
    // Dots mark the columns the box leaves alone, so a picture six columns wide also shows that a
    // narrow box does not spill to its right.
    for (int r = 0; r < rt::kScreenRows; ++r) toolkit::PRNT({r, 0, std::string(80, '.'), 7});
    toolkit::BXX({c.box.top, c.box.left, c.box.bottom, c.box.right, 0x1F, 0, 0, "ABCDEFGHI"});
    expect_rows(c.box.top, c.box.left, c.box.left + 5, c.picture, c.name);
  }
}

// Characters are taken one by one: "ABC" replaces the top left, top and top right, the other six
// keep their defaults, and whatever follows the ninth is ignored.
TEST_F(BxxTest, EmptyOrShortFrameTakesTheDefaultCharactersAndNegativeShadowIsSeven) {
  // The background is 0x1F here because a shadow in 0x07 would not show on the usual 0x07.
  fill_pattern(0x1F);
  toolkit::BXX({1, 1, 3, 4, 0x1F, 3, -1});
  expect_rows(1, 1, 4, {"┌──┐", "│  │", "└──┘"}, "no frame");
  EXPECT_EQ(attr_row(4, 2, 5), "....");  // shadow in 7
  toolkit::BXX({1, 10, 3, 13, 0x1F, 0, 0, "ABC"});
  expect_rows(1, 10, 13, {"ABBC", "│  │", "└──┘"}, "three characters");
  toolkit::BXX({1, 20, 3, 23, 0x1F, 0, 0, "ABCDEFGHIJKL"});
  expect_rows(1, 20, 23, {"ABBC", "HIID", "GFFE"}, "twelve characters");
}

// In contrast to XBXX, which moves its box onto the screen, BXX keeps the coordinates and drops
// the cells that fall outside.
TEST_F(BxxTest, BoxesOffTheScreenWriteOnlyOnIt) {
  struct Case {
    const char* name;
    rt::Args args;
    bool changes;  // whether any cell of the screen changes
  };
  const Case cases[] = {
      {"wholly below and right", {30, 90, 40, 100, 0x1F, 3, 8}, false},
      {"wholly above and left", {-10, -10, -5, -5, 0x1F, 3, 8}, false},
      {"shadow just off the right", {5, 80, 8, 90, 0x1F, 1, 8}, true},  // only the shadow column 79
      {"huge", {-1e9, -1e9, 1e9, 1e9, 0x1F, 3, 8}, true},
      {"NaN everywhere", {nan, nan, nan, nan, nan, nan, nan, nan}, true},
      {"no arguments", {}, true},
  };
  for (const Case& c : cases) {
    fill_pattern();
    const rt::ScreenCells before = screen.cells();
    toolkit::BXX(c.args);
    EXPECT_EQ(screen.cells() != before, c.changes) << c.name;
  }
  fill_pattern();
  // The box covers rows 5-8 from column 80 on, out of view. Its lower left shadow is one row down
  // and one column left, so rows 6-9 of column 79 are all that can be seen of it.
  toolkit::BXX({5, 80, 8, 90, 0x1F, 1, 8});
  for (int r = 0; r < rt::kScreenRows; ++r)
    EXPECT_EQ(attr_row(r, 0, 79), std::string(79, '.') + (r >= 6 && r <= 9 ? "s" : ".")) << "row " << r;
  fill_pattern();
  // The frame and shadow lie far outside, so the screen shows nothing but the blank inside of the
  // box.
  toolkit::BXX({-1e9, -1e9, 1e9, 1e9, 0x1F, 3, 8});
  for (int r = 0; r < rt::kScreenRows; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << "row " << r;
}

// ---------------------------------------------------------------- XBXX

class XbxxTest : public VideoFixture {};

TEST_F(XbxxTest, FullScreenOpensInThirteenRingsFromTheWidenedCentreRow) {
  PauseRecorder& recorder = record_pauses();
  toolkit::XBXX({0, 0, 24, 79, 0x1F, 0, 7, "", 5});
  // ASSERT, because the loop below indexes the frames up to 12 and would read past the end if
  // fewer had been recorded.
  ASSERT_EQ(recorder.frames.size(), 13u);
  // At the first pause the line phase has widened row 12 to columns 12-66 and
  // the first ring has filled it; each ring after grows it by one on every side,
  // never past the screen, so column 79 comes only with the last outline.
  for (int k = 0; k < 13; ++k) {
    const Painted p = painted(recorder.frames[static_cast<std::size_t>(k)], 0x1F);
    // k = 0 gives row 12, columns 12-66; k = 12 gives rows 0-24, columns 0-78. Column 79 is then
    // still missing, and is checked in the final picture below.
    const Rect expected{12 - k, 12 - k, 12 + k, std::min(66 + k, 78)};
    EXPECT_EQ(p.bounds, expected) << "pause " << k + 1 << ": " << describe(p.bounds);
    EXPECT_TRUE(p.solid) << "pause " << k + 1;
  }
  EXPECT_EQ(row_text(0), "┌" + repeat("─", 78) + "┐");
  EXPECT_EQ(row_text(12), "│" + std::string(78, ' ') + "│");
  EXPECT_EQ(row_text(24), "└" + repeat("─", 78) + "┘");
  const Painted final_picture = painted(screen.cells(), 0x1F);
  EXPECT_EQ(final_picture.bounds, (Rect{0, 0, 24, 79}));
  EXPECT_TRUE(final_picture.solid);
}

// BXX serves as the reference: whatever way the box opens, frame, inside and shadow must end up
// the same. The boxes include a single cell, single rows and columns, and ones that touch each
// edge of the screen.
TEST_F(XbxxTest, EndsWithTheSamePictureAsBxx) {
  const Rect boxes[] = {{2, 15, 6, 65}, {0, 0, 24, 79}, {3, 3, 3, 3},   {5, 5, 6, 6},   {3, 10, 4, 29},
                        {2, 5, 21, 6},  {10, 0, 12, 79}, {0, 40, 24, 42}, {20, 70, 24, 79}, {1, 1, 2, 40},
                        {10, 5, 10, 30}, {3, 50, 20, 50}};
  for (const Rect& b : boxes) {
    for (int position : {0, 1, 3, 7, 9}) {
      fill_pattern();
      toolkit::BXX({b.top, b.left, b.bottom, b.right, 0x1F, position, 0x08, "ABCDEFGHI"});
      const rt::ScreenCells drawn_at_once = screen.cells();
      // The pattern is laid down again so that a cell XBXX failed to draw shows a letter instead
      // of what BXX left there.
      fill_pattern();
      toolkit::XBXX({b.top, b.left, b.bottom, b.right, 0x1F, position, 0x08, "ABCDEFGHI", 50});
      EXPECT_TRUE(screen.cells() == drawn_at_once) << describe(b) << " position " << position;
    }
  }
}

// Boxes two cells high or wide have no inside: each cell belongs to the outline. Both directions
// are tried, with 20 cells along the other side.
TEST_F(XbxxTest, FlatAndNarrowBoxesOpenCompletely) {
  fill_pattern();
  toolkit::XBXX({3, 10, 4, 29, 0x1F, 0, 0, "", 200});
  expect_rows(3, 10, 29, {"┌" + repeat("─", 18) + "┐", "└" + repeat("─", 18) + "┘"}, "2 x 20");
  fill_pattern();
  toolkit::XBXX({2, 5, 21, 6, 0x1F, 0, 0, "", 200});
  std::vector<std::string> column = {"┌┐"};
  for (int i = 0; i < 18; ++i) column.push_back("││");
  column.push_back("└┘");
  expect_rows(2, 5, 6, column, "20 x 2");
}

// A top or left off the screen becomes 0. A bottom or right becomes 24 or 79 when it is negative,
// too large or before its top or left. The order matters: top 30 turns into 0 first, so bottom 10
// is then valid and stays.
TEST_F(XbxxTest, ClampsTheBoxToTheScreen) {
  struct Case {
    const char* name;
    Rect given;
    Rect drawn;
  };
  const Case cases[] = {
      {"top 30, left 90, bottom 10, right 5", {30, 90, 10, 5}, {0, 0, 10, 5}},
      {"bottom above top", {12, 10, 5, 20}, {12, 10, 24, 20}},
      {"right left of left", {3, 40, 6, 10}, {3, 40, 6, 79}},
      {"negatives count as too large", {-1, -5, -3, -2}, {0, 0, 24, 79}},
      {"bottom and right past the screen", {20, 70, 30, 100}, {20, 70, 24, 79}},
      {"on the screen", {2, 3, 4, 5}, {2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    screen.clear(0x07);
    toolkit::XBXX({c.given.top, c.given.left, c.given.bottom, c.given.right, 0x1F, 0, 0, "", 50});
    const Painted p = painted(screen.cells(), 0x1F);
    EXPECT_EQ(p.bounds, c.drawn) << c.name << ": " << describe(p.bounds);
    EXPECT_TRUE(p.solid) << c.name;
    // 0xDA and 0xD9 are the code page 437 corners ┌ and ┘. Finding them at the ends of the clamped
    // box shows that the frame was drawn for that box, not cut off at the screen's edge.
    EXPECT_EQ(screen.cell(c.drawn.top, c.drawn.left).ch, 0xDA) << c.name;
    EXPECT_EQ(screen.cell(c.drawn.bottom, c.drawn.right).ch, 0xD9) << c.name;
    EXPECT_EQ(toolkit::clamp_box(c.given), c.drawn) << c.name;
  }
}

// The recorder is installed by hand because record_pauses() would also set a step. The delays of
// 200 and 20 must therefore come to nothing, with no frame shown and the clock still at 0.
TEST_F(XbxxTest, WithoutAnimationNothingWaitsOrShows) {
  auto recorder = std::make_unique<PauseRecorder>();
  PauseRecorder& r = *recorder;
  rt::ui().backend = std::move(recorder);
  toolkit::XBXX({0, 0, 24, 79, 0x1F, 3, 7, "", 200});
  toolkit::IMBOX({0, 0, 24, 79, screen.save(0, 0, 24, 79), 20});
  EXPECT_TRUE(r.frames.empty());
  EXPECT_EQ(testing_support::virtual_clock().now(), 0);
}

// ---------------------------------------------------------------- IMBOX

class ImboxTest : public VideoFixture {};

// A saved cell is two bytes, the character and then its attribute, so count cells make 2 * count
// bytes.
std::string cells_of(char ch, std::uint8_t attr, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string{ch, static_cast<char>(attr)};
  return out;
}

// Twelve rows by three columns, higher than wide, so the columns closing in from both sides meet
// and cross before the rows are done. Each pause is examined, since a stray write could be covered
// up again by the end.
TEST_F(ImboxTest, NarrowTallRegionWritesNoCellOutsideIt) {
  fill_pattern();
  const rt::ScreenCells before = screen.cells();
  PauseRecorder& recorder = record_pauses();
  toolkit::IMBOX({5, 30, 16, 32, cells_of('X', 0x1F, 36), 1});
  for (const rt::ScreenCells& frame : recorder.frames)
    for (int r = 0; r < rt::kScreenRows; ++r)
      for (int c = 0; c < rt::kScreenCols; ++c)
        if (r < 5 || r > 16 || c < 30 || c > 32) {
          // ASSERT stops at the first wrong cell; otherwise one misplaced column would be reported
          // for each row of each frame.
          ASSERT_EQ(at(frame, r, c), at(before, r, c)) << r << "," << c;
        }
  for (int r = 5; r <= 16; ++r) EXPECT_EQ(row_text(r, 30, 32), "XXX") << "row " << r;
  EXPECT_EQ(painted(screen.cells(), 0x1F).bounds, (Rect{5, 30, 16, 32}));
}

TEST_F(ImboxTest, WipesRowsFromTopAndBottomWhileColumnsCloseInFromTheSides) {
  // Region rows 0-3, columns 0-4; 'o' marks a cell written back.
  PauseRecorder& recorder = record_pauses();
  toolkit::IMBOX({0, 0, 3, 4, cells_of('o', 0x07, 20), 1});
  // n counts pauses from 1. With delay 1 there is one pause after each cell, so picture(5) is the
  // screen once five cells have been written back.
  auto picture = [&](std::size_t n) {
    std::vector<std::string> rows;
    for (int r = 0; r < 4; ++r) {
      std::string row;
      for (int c = 0; c < 5; ++c) row += at(recorder.frames[n - 1], r, c).ch == 'o' ? 'o' : '#';
      rows.push_back(row);
    }
    return rows;
  };
  // Rows 20 cells; the columns of passes 0 and 1, two each of 4 cells.
  ASSERT_EQ(recorder.frames.size(), 36u);
  using Picture = std::vector<std::string>;
  // Pass 0 writes row 0 (5 pauses), row 3 (10), column 0 (14) and column 4 (18). The columns write
  // their top and bottom cells again, so they take four pauses each and not two.
  EXPECT_EQ(picture(5), (Picture{"ooooo", "#####", "#####", "#####"})) << "row 0";
  EXPECT_EQ(picture(10), (Picture{"ooooo", "#####", "#####", "ooooo"})) << "row 3";
  EXPECT_EQ(picture(14), (Picture{"ooooo", "o####", "o####", "ooooo"})) << "column 0";
  EXPECT_EQ(picture(18), (Picture{"ooooo", "o###o", "o###o", "ooooo"})) << "column 4";
  // Pass 1 continues with row 1 at 18 + 5 = 23 and row 2 at 28. The region is then complete, and
  // the last eight pauses rewrite columns 1 and 3.
  EXPECT_EQ(picture(23), (Picture{"ooooo", "ooooo", "o###o", "ooooo"})) << "row 1";
  EXPECT_EQ(picture(28), (Picture{"ooooo", "ooooo", "ooooo", "ooooo"})) << "row 2";
}

TEST_F(ImboxTest, WritesOnlyTheCellsItsBytesCoverAndThatLieOnTheScreen) {
  // Saved cells numbered in region order: character 'A' + n, attribute n.
  auto numbered = [](int count) {
    std::string out;
    // The braced pair keeps the zero attribute of cell 0, where a C string would end.
    for (int n = 0; n < count; ++n) out += std::string{static_cast<char>('A' + n), static_cast<char>(n)};
    return out;
  };
  struct Case {
    const char* name;
    Rect region;
    std::string bytes;
    std::vector<std::tuple<int, int, int>> written;  // row, column, cell number
  };
  // A cell off the screen still uses up its bytes. In the top right case the region is four wide
  // and starts at row -1, so cell 0,78 is number 4 and cell 1,79 is 2 * 4 + 1 = 9. The lone "Z" is
  // half a cell and is not written; the 40 cells of the huge region all belong to its first row,
  // far above the screen.
  const Case cases[] = {
      {"fewer cells than the region", {2, 2, 3, 4}, numbered(4) + "Z", {{2, 2, 0}, {2, 3, 1}, {2, 4, 2}, {3, 2, 3}}},
      {"over the top right corner", {-1, 78, 1, 81}, numbered(12), {{0, 78, 4}, {0, 79, 5}, {1, 78, 8}, {1, 79, 9}}},
      {"over the bottom left corner", {24, -1, 25, 0}, numbered(4), {{24, 0, 1}}},
      {"no bytes", {2, 2, 3, 4}, "", {}},
      {"bottom above top", {5, 5, 4, 9}, numbered(10), {}},
      {"right left of left", {5, 9, 7, 5}, numbered(10), {}},
      {"huge", {-1000000, -1000000, 1000000, 1000000}, numbered(40), {}},
  };
  for (const Case& c : cases) {
    fill_pattern();
    rt::ScreenCells expected = screen.cells();
    for (auto [r, col, n] : c.written)
      expected[static_cast<std::size_t>(r * rt::kScreenCols + col)] = {static_cast<std::uint8_t>('A' + n),
                                                                       static_cast<std::uint8_t>(n)};
    toolkit::IMBOX({c.region.top, c.region.left, c.region.bottom, c.region.right, c.bytes, 20});
    EXPECT_TRUE(screen.cells() == expected) << c.name;
  }
  fill_pattern();
  const rt::ScreenCells before = screen.cells();
  toolkit::IMBOX({nan, nan, nan, nan, 12, nan});
  toolkit::IMBOX({});
  EXPECT_TRUE(screen.cells() == before) << "NaN and missing arguments";
}

// The expected screen is worked out by position alone, without passes, so it holds however the
// routine shortens its work on the parts out of view.
TEST_F(ImboxTest, RegionFarLargerThanTheScreenWritesBackEveryCellInView) {
  // Regions whose one edge or corner lies on the screen, each with saved cells
  // numbered in region order (character, then attribute, from the number).
  const Rect regions[] = {{-1000, -1000, 1000, 40}, {-1000, 40, 1000, 1000}, {-1000, -1000, 10, 1000},
                          {10, -1000, 1000, 1000},  {10, -3000, 12, 3000},   {-3000, 10, 3000, 12},
                          {-7, 75, 30, 82}};
  for (const Rect& r : regions) {
    // The widths are long long so that the products below are computed in 64 bits. The first
    // region has 1041 x 2001 = 2083041 cells.
    const long long width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    std::string bytes(static_cast<std::size_t>(2 * width * height), '\0');
    for (std::size_t n = 0; n < bytes.size() / 2; ++n) {
      // The periods 26 and 251 share no factor, so a pair of character and attribute comes back
      // only after 26 * 251 = 6526 cells, and a wrong offset is very likely to show.
      bytes[2 * n] = static_cast<char>('A' + n % 26);
      bytes[2 * n + 1] = static_cast<char>(n % 251);
    }
    fill_pattern();
    rt::ScreenCells expected = screen.cells();
    for (int row = std::max(r.top, 0); row <= std::min(r.bottom, 24); ++row)
      for (int col = std::max(r.left, 0); col <= std::min(r.right, 79); ++col) {
        // Numbers count from the region's own corner, not the screen's: in the region -7,75 to
        // 30,82, eight wide, cell 0,75 is number 7 * 8 + 0 = 56.
        const std::size_t n = static_cast<std::size_t>((row - r.top) * width + (col - r.left));
        expected[static_cast<std::size_t>(row * rt::kScreenCols + col)] = {static_cast<std::uint8_t>(bytes[2 * n]),
                                                                           static_cast<std::uint8_t>(bytes[2 * n + 1])};
      }
    toolkit::IMBOX({r.top, r.left, r.bottom, r.right, bytes, 20});
    EXPECT_TRUE(screen.cells() == expected) << describe(r);
  }
}

TEST_F(ImboxTest, RegionFarLargerThanTheScreenClosesInFromTheSideInView) {
  // Rows -1000 to 1000: the rows on the screen come only in the passes near
  // the middle, but the region's right (or left) column is on the screen from
  // pass 0 and moves one column inwards each pass.
  struct Case {
    const char* name;
    Rect region;
    int first_col, step, columns;  // the columns passes 0, 1, ... bring in, in order
    std::size_t pauses;
  };
  const Case cases[] = {
      // Columns 40 to 0 in passes 0-40, 25 cells each; then the rows write
      // the 41 x 25 cells in view once more.
      {"right column in view", {-1000, -1000, 1000, 40}, 40, -1, 41, 2 * 41 * 25},
      // Columns 40 to 79 in passes 0-39, and again from the other side in passes
      // 921-960; then the rows.
      {"left column in view", {-1000, 40, 1000, 1000}, 40, 1, 40, 3 * 40 * 25},
  };
  for (const Case& c : cases) {
    const long long cells = (c.region.right - c.region.left + 1LL) * (c.region.bottom - c.region.top + 1LL);
    std::string bytes;
    // The attribute equals that of the cleared screen, so the checks below go by the character:
    // 'o' for written back, a space for not yet.
    for (long long n = 0; n < cells; ++n) bytes += "o\x07";
    screen.clear(0x07);
    PauseRecorder& recorder = record_pauses();
    toolkit::IMBOX({c.region.top, c.region.left, c.region.bottom, c.region.right, bytes, 1});
    ASSERT_EQ(recorder.frames.size(), c.pauses) << c.name;
    for (int pass : {1, 2, c.columns}) {
      // While one column is in view, a pass makes 25 pauses, one for each screen row. Pass 2 is
      // therefore complete in frame 2 * 25 - 1 = 49.
      const rt::ScreenCells& frame = recorder.frames[static_cast<std::size_t>(25 * pass - 1)];
      for (int col = 0; col < rt::kScreenCols; ++col) {
        // Going left from column 40, column 38 has (38 - 40) * -1 = 2 and is restored by the third
        // pass. Columns on the far side of the start come out negative and stay blank.
        const int nth = (col - c.first_col) * c.step;  // the pass that brings the column in
        const bool restored = nth >= 0 && nth < pass;
        for (int row = 0; row < rt::kScreenRows; ++row)
          ASSERT_EQ(at(frame, row, col).ch, restored ? 'o' : ' ')
              << c.name << ", pass " << pass << ", " << row << "," << col;
      }
    }
  }
}

// ---------------------------------------------------------------- pacing

class VideoPaceTest : public VideoFixture {};

TEST_F(VideoPaceTest, AnAnimationLastsItsStepsButNeverLongerThanTheLimit) {
  struct Case {
    const char* name;
    // Both routines have the same signature, so one loop can time either of them.
    rt::Value (*routine)(const rt::Args&);
    rt::Args args;
    std::size_t pauses;   // pause calls
    long long steps;      // pause steps in all
  };
  // Two bytes for each of the 2000 cells of the screen. The 3 x 12 cases get the same string, far
  // more than their 72 bytes, and the surplus must add no pauses.
  const std::string screenful(4000, '\x07');
  const Case cases[] = {
      // 13 rings of ceil(5 / 5) = 1 step, of ceil(200 / 5) = 40 steps.
      {"XBXX full screen, delay 5", toolkit::XBXX, {0, 0, 24, 79, 0x1F, 0, 7, "", 5}, 13, 13},
      {"XBXX full screen, delay 200", toolkit::XBXX, {0, 0, 24, 79, 0x1F, 0, 7, "", 200}, 13, 520},
      // Rows 2-6, columns 15-65: two rings of ceil(50 / 5) = 10 steps.
      {"XBXX MAKEBOX's box", toolkit::XBXX, {2, 15, 6, 65, 0x1F, 3, 7, "", 50}, 2, 20},
      {"XBXX delay 1", toolkit::XBXX, {2, 15, 6, 65, 0x1F, 3, 7, "", 1}, 2, 2},
      {"XBXX delay 0", toolkit::XBXX, {2, 15, 6, 65, 0x1F, 3, 7, "", 0}, 0, 0},
      // 2000 cells of the rows, and in passes 0-11 two columns of 25 cells.
      {"IMBOX full screen, delay 20", toolkit::IMBOX, {0, 0, 24, 79, screenful, 20}, 2600, 52000},
      // 36 cells of the rows, and in passes 0-2 two columns of 12 cells.
      {"IMBOX 3 x 12, delay 1", toolkit::IMBOX, {5, 30, 16, 32, screenful, 1}, 108, 108},
      {"IMBOX delay 0", toolkit::IMBOX, {5, 30, 16, 32, screenful, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    PauseRecorder& recorder = record_pauses();
    // The clock runs on from case to case, so each case is timed by a difference.
    const double start = testing_support::virtual_clock().now();
    c.routine(c.args);
    const double elapsed = testing_support::virtual_clock().now() - start;
    EXPECT_EQ(recorder.frames.size(), c.pauses) << c.name;
    // Shortening changes the length of the steps, not the number of pauses. With a limit of 0.15
    // s, 13 steps last 13 ms and 108 last 108 ms, but 520 and 52000 steps both take 0.15 s.
    EXPECT_NEAR(elapsed, std::min(static_cast<double>(c.steps) * 1e-3, toolkit::longest_animation), 1e-9) << c.name;
    EXPECT_EQ(toolkit::animation().step, 1e-3) << c.name << ": the step is put back";
  }
}

TEST_F(VideoPaceTest, ImboxCountsExactlyTheCellsItWritesBack) {
  // However the region lies, the pauses add up to the limit once there are
  // more than 150 of them: a count off by one would miss it.
  const Rect regions[] = {{0, 0, 24, 79}, {-3, 70, 30, 90}, {10, -50, 12, 5}, {-1000, -1000, 1000, 1000},
                          {24, 79, 24, 79}, {5, 5, 20, 7}};
  for (const Rect& r : regions) {
    // 1001 bytes are 500 cells and a half, which does not count. Even 5000000 bytes fall short of
    // the 2001 x 2001 region, so the count has to respect the end of the bytes as well as the
    // edges of the region and the screen.
    for (std::size_t bytes : {std::size_t{4000}, std::size_t{1001}, std::size_t{5000000}}) {
      PauseRecorder& recorder = record_pauses();
      const double start = testing_support::virtual_clock().now();
      toolkit::IMBOX({r.top, r.left, r.bottom, r.right, std::string(bytes, 'x'), 3});
      const double elapsed = testing_support::virtual_clock().now() - start;
      // The recorded frames give the true number of pauses. At delay 3 each is worth 3 ms, so
      // fifty of them reach the limit of 0.15 s.
      const double expected = std::min(3e-3 * static_cast<double>(recorder.frames.size()), toolkit::longest_animation);
      EXPECT_NEAR(elapsed, expected, 1e-9) << describe(r) << " with " << bytes << " bytes";
    }
  }
}

TEST_F(VideoPaceTest, PaceShortensTheStepForItsLifetimeOnly) {
  struct Case {
    double step;
    long long total;
    double during;
  };
  // 100 steps of 1 ms take 0.1 s and stay as they are; 300 would take 0.3 s, so each shrinks to
  // 0.15 / 300 = 0.5 ms. A step of 0 stays off, and a total of zero or less leaves the step
  // unchanged.
  const Case cases[] = {{1e-3, 100, 1e-3}, {1e-3, 300, 0.15 / 300}, {0, 300, 0}, {1e-3, 0, 1e-3}, {1e-3, -5, 1e-3}};
  for (const Case& c : cases) {
    toolkit::animation().step = c.step;
    {
      // The inner block ends the pace's lifetime, so the check after it sees the step its
      // destructor has put back.
      toolkit::AnimationPace pace(c.total);
      EXPECT_DOUBLE_EQ(toolkit::animation().step, c.during) << c.step << " " << c.total;
    }
    EXPECT_EQ(toolkit::animation().step, c.step) << c.step << " " << c.total;
  }
}

// 0xB800 is the segment of colour text memory on a PC; the case needs no runtime, so it has no
// fixture.
TEST(VideoSegmentTest, IsTheColourTextSegment) { EXPECT_EQ(toolkit::video_segment(), 0xB800); }

TEST(PauseStepsTest, PausesLastTheirStepsAndNothingWhenAnimationIsOff) {
  rt::RuntimeScope scope;
  // No step has been set yet, so even 100 steps leave the clock at 0. The same call after the step
  // of 0.001 takes 0.1 s.
  toolkit::pause_steps(100);
  EXPECT_EQ(testing_support::virtual_clock().now(), 0);
  toolkit::AnimationStep step(0.001);
  toolkit::pause_steps(100);
  EXPECT_NEAR(testing_support::virtual_clock().now(), 0.1, 1e-9);
}

TEST(PauseStepsTest, PausesShorterThanAMillisecondAreSleptTogether) {
  rt::RuntimeScope scope;
  toolkit::AnimationStep step(0.0003);
  // Two pauses of 0.3 ms add up to 0.6 ms, under a millisecond, so they are held back. The next
  // two steps bring the sum to 1.2 ms, and all of it is slept at once, including what was held.
  toolkit::pause_steps(1);
  toolkit::pause_steps(1);
  EXPECT_EQ(testing_support::virtual_clock().now(), 0);
  toolkit::pause_steps(2);
  EXPECT_NEAR(testing_support::virtual_clock().now(), 0.0012, 1e-12);
  toolkit::pause_steps(1);
  // The last 0.3 ms would otherwise stay pending; settling sleeps it, and the total is 5 * 0.3 =
  // 1.5 ms. No pause is lost by being short.
  toolkit::settle_pauses();
  EXPECT_NEAR(testing_support::virtual_clock().now(), 0.0015, 1e-12);
}

TEST_F(ImboxTest, GlyphCellsOfASavedTextComeBackWithTheirGlyphs) {
  fill_pattern();
  // The text covers columns 2-5, four cells for three characters, as the wide one takes two. The
  // saved region is one cell larger on the left and one row larger above and below.
  screen.put_text(3, 2, "\xD0\xB0\xE4\xB8\xAD" "x", 0x1F, rt::CodePage("UTF-8"));  // а 中 x
  const rt::ScreenCells before = screen.cells();
  const std::string saved = screen.save(2, 1, 4, 5);
  for (int delay : {0, 1}) {
    // Dots over the whole screen make sure that the text seen afterwards comes from the saved
    // string and is not left over.
    toolkit::fill_rect(0, 0, 24, 79, 0x07, '.');
    toolkit::IMBOX({2, 1, 4, 5, saved, delay});
    EXPECT_EQ(row_text(3, 2, 5), "а中x") << delay;
    // Whole cells are compared, in addition to the text of row 3, so the attributes and the cells
    // around the text must return as well.
    for (int r = 2; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(screen.cell(r, c), before[static_cast<std::size_t>(r * rt::kScreenCols + c)]) << r << ',' << c;
    EXPECT_EQ(row_text(5, 1, 5), ".....") << "no cell below the region written";
  }
}

}  // namespace
