// The renderer: exact bytes for small changes, nothing for no change, the SGR
// of each colour mode, the cursor, centring in a larger terminal, the request
// for a larger one, and that cell bytes never reach the terminal as controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "runtime/terminal/renderer.hpp"

namespace {

using rt::ColorMode;
using rt::CursorState;
using rt::Renderer;
using rt::ScreenCell;
using rt::ScreenCells;
using rt::TerminalSize;

// Rows come first, then columns. At this size the screen fills the terminal, so centring adds
// nothing: the cell at row 3, column 10 (counted from 0) is addressed as ESC [ 4 ; 11 H.
constexpr TerminalSize kExact{25, 80};
// With the cursor kept hidden, frames after the first hold only what the changed cells need, so
// the expected strings can be compared whole.
const CursorState kHidden{};

// The high four bits of the attribute are the background, the low four the foreground: 0x1F is
// bright white on blue. Members of the cell not given here keep their defaults, so it shows the
// glyph of its byte.
ScreenCells filled(std::uint8_t ch, std::uint8_t attr) {
  ScreenCells cells;
  cells.fill(ScreenCell{ch, attr});
  return cells;
}

// Row and column count from 0 and the cells lie row by row: row 24, column 79 is index 24 * 80 +
// 79 = 1999. Nothing checks the range, so callers must stay inside the screen.
ScreenCell& at(ScreenCells& cells, int row, int col) { return cells[row * rt::kScreenCols + col]; }

// Spells out the escape byte so that a failed comparison can be read and doesn't drive the
// terminal it is printed on. Other bytes pass unchanged, and both sides of a comparison must go
// through it.
std::string show(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) s += c == 0x1B ? std::string("ESC") : std::string(1, static_cast<char>(c));
  return s;
}

// A renderer that has drawn a blank grey-on-black screen with the cursor hidden.
struct Drawn {
  // The renderer keeps what it last drew, so the tests need a known starting frame: every cell
  // blank in 0x07, the cursor hidden.
  explicit Drawn(ColorMode mode = ColorMode::colors16, TerminalSize size = kExact)
      : renderer(mode), size(size), cells(filled(' ', 0x07)) {
    // The clear and the full drawing are spent here and dropped; a later render() returns only the
    // difference from this frame.
    renderer.render(cells, kHidden, size);
  }
  // Draws the members as they stand now: a test changes `cells` or `size` and calls again. Without
  // an argument the cursor is hidden, so a test that has shown it must pass it in every call.
  std::string render(const CursorState& cursor = kHidden) { return renderer.render(cells, cursor, size); }
  Renderer renderer;
  TerminalSize size;
  ScreenCells cells;
};

// Every cursor position (1-based row, column) the bytes move to with ESC [ r ; c H.
std::vector<std::pair<int, int>> moves(const std::string& bytes) {
  std::vector<std::pair<int, int>> out;
  // The search goes on one byte past each introducer, so sequences that are not moves are stepped
  // over rather than ending the scan.
  for (std::size_t i = bytes.find("\x1b["); i != std::string::npos; i = bytes.find("\x1b[", i + 1)) {
    int row = 0, col = 0;
    char semicolon = 0, final = 0;
    int used = 0;
    // %n does not count as a conversion, so a full match gives 4. A colour such as ESC [ 97;44m
    // also gives 4, and only the check of the final letter drops it; ESC [ ?25h already fails at
    // the first number.
    if (std::sscanf(bytes.c_str() + i + 2, "%d%c%d%c%n", &row, &semicolon, &col, &final, &used) == 4 &&
        semicolon == ';' && final == 'H')
      out.emplace_back(row, col);
  }
  return out;
}

// Colour bytes are expected only where a cell differs from the grey on black that the renderer
// last used, and a move only where the cell does not follow the one just written on the same row.
TEST(RendererTest, SmallChangesGiveExactlyTheirBytes) {
  struct Change {
    int row, col;
    ScreenCell cell;
  };
  const std::string forty_x(40, 'x');
  struct {
    const char* what;
    std::vector<Change> changes;
    std::string bytes;
  } cases[] = {
      {"one cell", {{3, 10, {'A', 0x1E}}}, "\x1b[4;11H\x1b[93;44mA"},
      {"one cell, same colour", {{0, 0, {'a', 0x07}}}, "\x1b[1;1Ha"},
      {"two cells side by side", {{0, 5, {'b', 0x07}}, {0, 6, {'c', 0x07}}}, "\x1b[1;6Hbc"},
      {"two separated cells", {{0, 0, {'a', 0x07}}, {0, 5, {'b', 0x07}}}, "\x1b[1;1Ha\x1b[1;6Hb"},
      {"cells on two rows", {{2, 79, {'a', 0x07}}, {3, 0, {'b', 0x07}}}, "\x1b[3;80Ha\x1b[4;1Hb"},
      {"only the foreground changes", {{0, 0, {'a', 0x04}}}, "\x1b[1;1H\x1b[31ma"},
      {"then only the background", {{0, 0, {'a', 0x04}}, {0, 1, {'b', 0x14}}}, "\x1b[1;1H\x1b[31ma\x1b[44mb"},
      {"colour back to grey", {{0, 0, {'a', 0x0F}}, {0, 1, {'b', 0x07}}}, "\x1b[1;1H\x1b[97ma\x1b[37mb"},
      {"a glyph of a control byte", {{24, 79, {0x0D, 0x07}}}, "\x1b[25;80H\u266A"},
      {"a box corner", {{1, 1, {0xC9, 0x07}}}, "\x1b[2;2H\u2554"},
  };
  // The case on two rows covers neighbours in the array that are not neighbours on the terminal:
  // row 2, column 79 is index 239 and row 3, column 0 is index 240, yet the second cell needs its
  // own move.
  for (auto& c : cases) {
    // A new one for each case: the colour and the position left by one case would change the bytes
    // of the next.
    Drawn d;
    for (const Change& ch : c.changes) at(d.cells, ch.row, ch.col) = ch.cell;
    EXPECT_EQ(show(d.render()), show(c.bytes)) << c.what;
    // The first call must have recorded the cells as shown; otherwise each frame would send them
    // again.
    EXPECT_EQ(d.render(), "") << c.what << ": drawn once";
  }

  // A run of 40 equal attributes costs one move and one colour change, not one for each cell.
  Drawn row;
  for (int col = 0; col < 40; ++col) at(row.cells, 5, col) = {'x', 0x70};
  EXPECT_EQ(show(row.render()), show("\x1b[6;1H\x1b[30;47m" + forty_x)) << "a row of one attribute";
}

TEST(RendererTest, NothingChangedWritesNothing) {
  Drawn d;
  EXPECT_EQ(d.render(), "");
  at(d.cells, 7, 7) = {' ', 0x07};  // written, but the same as shown
  EXPECT_EQ(d.render(), "");
  CursorState cursor{.row = 2, .col = 3, .visible = true};
  // Showing the cursor does produce bytes; only the repeat in the next line must be empty.
  d.render(cursor);
  EXPECT_EQ(d.render(cursor), "") << "cursor shown and in place";
}

// The steps share one renderer and each builds on the state the step before it left, so they
// cannot be reordered or run alone.
TEST(RendererTest, CursorIsMovedShapedShownAndHiddenOnlyOnChange) {
  Drawn d;
  struct {
    const char* what;
    CursorState cursor;
    std::string bytes;
  } steps[] = {
      {"shown, underline", {2, 3, true, false}, "\x1b[4 q\x1b[3;4H\x1b[?25h"},
      {"unchanged", {2, 3, true, false}, ""},
      {"block for insert mode", {2, 3, true, true}, "\x1b[2 q"},
      {"moved", {10, 0, true, true}, "\x1b[11;1H"},
      {"hidden", {10, 0, false, true}, "\x1b[?25l"},
      {"moved while hidden", {12, 5, false, true}, ""},
      {"shown again, shape kept", {12, 5, true, true}, "\x1b[13;6H\x1b[?25h"},
      {"outside the screen is clamped", {40, 100, true, true}, "\x1b[25;80H"},
  };
  // A move made while hidden sends nothing; the place, row 12 and column 5, goes out as 13;6 when
  // the cursor is shown again. Row 40, column 100 is held to the last cell, 25;80.
  for (auto& s : steps) EXPECT_EQ(show(d.render(s.cursor)), show(s.bytes)) << s.what;
}

TEST(RendererTest, CursorGoesBackAfterCellsAreDrawn) {
  Drawn d;
  CursorState cursor{.row = 0, .col = 0, .visible = true};
  d.render(cursor);
  at(d.cells, 10, 10) = {'Z', 0x07};
  // Writing the Z leaves the terminal's cursor to the right of it, so a move back to 1;1 has to
  // end the frame although the wanted cursor did not change.
  EXPECT_EQ(show(d.render(cursor)), show("\x1b[11;11HZ\x1b[1;1H"));

  // After the last column the terminal's cursor position is not trusted.
  CursorState last{.row = 0, .col = 79, .visible = true};
  // Puts the cursor in the last column beforehand, so the closing move in the next frame can come
  // only from the cells drawn.
  d.render(last);
  at(d.cells, 0, 78) = {'a', 0x07};
  at(d.cells, 0, 79) = {'b', 0x07};
  EXPECT_EQ(show(d.render(last)), show("\x1b[1;79Hab\x1b[1;80H"));
}

// Attributes and SGR number colours with the red and blue bits swapped: blue is 1 in an attribute
// and 4 in SGR. So 0x4E has background 4, sent as 41, and 0x03 (cyan) is sent as 36.
TEST(RendererTest, ColourModes) {
  struct {
    const char* what;
    ColorMode mode;
    // Only the half that differs from 0x07 is sent in the 16-colour and true-colour modes: 0x87
    // keeps the grey foreground and gives 100 alone. With 8 colours a bright half becomes bold (1)
    // or blink (5), after a reset and with both colours named again.
    std::uint8_t attr;
    std::string sgr;  // from grey on black
  } cases[] = {
      {"16: white on blue", ColorMode::colors16, 0x1F, "\x1b[97;44m"},
      {"16: yellow on red", ColorMode::colors16, 0x4E, "\x1b[93;41m"},
      {"16: black on grey", ColorMode::colors16, 0x70, "\x1b[30;47m"},
      {"16: brown", ColorMode::colors16, 0x06, "\x1b[33m"},
      {"16: cyan", ColorMode::colors16, 0x03, "\x1b[36m"},
      {"16: dark grey background", ColorMode::colors16, 0x87, "\x1b[100m"},
      {"16: bright red background", ColorMode::colors16, 0xC7, "\x1b[101m"},
      {"true: brown", ColorMode::truecolor, 0x06, "\x1b[38;2;170;85;0m"},
      {"true: white on blue", ColorMode::truecolor, 0x1F, "\x1b[38;2;255;255;255;48;2;0;0;170m"},
      {"true: bright cyan background", ColorMode::truecolor, 0xB7, "\x1b[48;2;85;255;255m"},
      {"8: white on blue", ColorMode::colors8, 0x1F, "\x1b[0;1;37;44m"},
      {"8: yellow on red", ColorMode::colors8, 0x4E, "\x1b[0;1;33;41m"},
      {"8: black on grey", ColorMode::colors8, 0x70, "\x1b[30;47m"},
      {"8: bright red background", ColorMode::colors8, 0xC7, "\x1b[0;5;37;41m"},
      {"8: bright on bright", ColorMode::colors8, 0xFE, "\x1b[0;1;5;33;47m"},
      {"mono: black on grey", ColorMode::monochrome, 0x70, "\x1b[0;7m"},
      {"mono: red on grey", ColorMode::monochrome, 0x74, "\x1b[0;7m"},
      {"mono: bright white", ColorMode::monochrome, 0x0F, "\x1b[0;1m"},
      {"mono: white on blue", ColorMode::monochrome, 0x1F, "\x1b[0;1m"},
      {"mono: grey on blue looks like grey", ColorMode::monochrome, 0x17, ""},
      {"mono: black on black", ColorMode::monochrome, 0x00, ""},
  };
  // An empty `sgr` is a check too: the attribute changed, but it looks the same in monochrome, so
  // the letter must follow the move directly.
  for (auto& c : cases) {
    Drawn d(c.mode);
    at(d.cells, 0, 0) = {'A', c.attr};
    EXPECT_EQ(show(d.render()), show("\x1b[1;1H" + c.sgr + "A")) << c.what;
  }
}

// A reset drops the colours along with bold and blink, so both have to be named again after it.
// From 0x1F to 0x1E bold is kept, and 33 alone is enough.
TEST(RendererTest, ConsoleBrightHalvesTurnOffByReset) {
  struct {
    const char* what;
    std::uint8_t first, second;
    std::string bytes;
  } cases[] = {
      {"bold stays", 0x1F, 0x1E, "\x1b[0;1;37;44ma\x1b[33mb"},
      {"bold goes", 0x0F, 0x07, "\x1b[0;1;37;40ma\x1b[0;37;40mb"},
      {"blink goes", 0xC7, 0x47, "\x1b[0;5;37;41ma\x1b[0;37;41mb"},
  };
  for (auto& c : cases) {
    Drawn d(ColorMode::colors8);
    // The two cells are neighbours, so one move serves both and the bytes between a and b are just
    // the change of attribute.
    at(d.cells, 0, 0) = {'a', c.first};
    at(d.cells, 0, 1) = {'b', c.second};
    EXPECT_EQ(show(d.render()), show("\x1b[1;1H" + c.bytes)) << c.what;
  }
}

// The colour has to stand before the ESC [ 2J, because many terminals erase with the current
// background; sent after it, the area around the screen could keep a foreign colour.
TEST(RendererTest, FirstFrameClearsWithAnExplicitColour) {
  struct {
    ColorMode mode;
    std::string clear;
  } cases[] = {
      {ColorMode::colors16, "\x1b[0;37;40m\x1b[2J"},
      {ColorMode::colors8, "\x1b[0;37;40m\x1b[2J"},
      {ColorMode::truecolor, "\x1b[0;38;2;170;170;170;48;2;0;0;0m\x1b[2J"},
      {ColorMode::monochrome, "\x1b[0m\x1b[2J"},
  };
  for (auto& c : cases) {
    Renderer r(c.mode);
    // Capital Q occurs in none of the control sequences, so counting it counts cells: 25 * 80 =
    // 2000.
    std::string bytes = r.render(filled('Q', 0x07), kHidden, kExact);
    EXPECT_EQ(show(bytes.substr(0, c.clear.size())), show(c.clear)) << static_cast<int>(c.mode);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'Q'), 2000) << static_cast<int>(c.mode);
  }
}

TEST(RendererTest, LargerTerminalShowsTheScreenCentred) {
  struct {
    TerminalSize size;
    // Half of the spare rows and columns goes before the screen, rounded down: 31x101 gives 6 / 2
    // + 1 = 4 and 21 / 2 + 1 = 11. A single spare row or column, as in 26x81, stays below or to
    // the right.
    int row0, col0;  // 1-based position of the screen's top-left cell
  } cases[] = {
      {{30, 100}, 3, 11}, {{25, 80}, 1, 1}, {{26, 81}, 1, 1}, {{31, 101}, 4, 11}, {{60, 200}, 18, 61},
  };
  for (auto& c : cases) {
    const std::string name = std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows);
    Drawn d(ColorMode::colors16, c.size);
    // The whole screen: one move to the start of each row, nothing outside.
    Renderer fresh(ColorMode::colors16);
    // The hidden cursor adds no move, so the list must be exactly one entry for each row, in order
    // from the top.
    std::vector<std::pair<int, int>> expected;
    for (int r = 0; r < rt::kScreenRows; ++r) expected.emplace_back(c.row0 + r, c.col0);
    EXPECT_EQ(moves(fresh.render(filled('Q', 0x07), kHidden, c.size)), expected) << name;

    // Opposite corners show that the same offset holds at both ends of the screen, not just where
    // a full frame starts.
    at(d.cells, 0, 0) = {'a', 0x07};
    at(d.cells, 24, 79) = {'b', 0x07};
    EXPECT_EQ(moves(d.render()), (std::vector<std::pair<int, int>>{{c.row0, c.col0}, {c.row0 + 24, c.col0 + 79}}))
        << name;
    // The cells are already drawn, so the only move left in this frame is the cursor's, shifted by
    // the same offset as the cells.
    EXPECT_EQ(moves(d.render({.row = 1, .col = 2, .visible = true})),
              (std::vector<std::pair<int, int>>{{c.row0 + 1, c.col0 + 2}}))
        << name << ": cursor";
  }
}

TEST(RendererTest, ResizeRedrawsEverythingAtTheNewPlace) {
  Drawn d(ColorMode::colors16, {30, 100});
  // Only the size changes, with no call to invalidate(): the renderer must notice by itself that
  // everything it drew is now in the wrong place.
  d.size = {40, 120};
  std::string bytes = d.render();
  EXPECT_EQ(bytes.rfind("\x1b[0;37;40m\x1b[2J", 0), 0u) << show(bytes);
  // The new origin is (40 - 25) / 2 + 1 = 8 and (120 - 80) / 2 + 1 = 21.
  EXPECT_EQ(moves(bytes).front(), (std::pair<int, int>{8, 21}));
  // The blanks counted are the cells alone: with the cursor hidden no shape sequence is sent, and
  // that would add a space of its own.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' '), 2000);
  EXPECT_EQ(d.render(), "");
}

TEST(RendererTest, SmallTerminalGetsARequestUntilItIsLargeEnough) {
  Renderer r(ColorMode::colors16);
  // The request holds no capital Q, so a Q in the output can only be a cell.
  const ScreenCells cells = filled('Q', 0x1F);
  const CursorState cursor{.row = 1, .col = 1, .visible = true};
  const std::string text = "Please enlarge the terminal to at least 80x25 (now 60x15)";
  std::string bytes = r.render(cells, cursor, {15, 60});
  // Centred: row 15 / 2 + 1 = 8, and the 57 characters start at column (60 - 57) / 2 + 1 = 2.
  EXPECT_EQ(show(bytes), show("\x1b[0;37;40m\x1b[2J\x1b[?25l\x1b[8;2H" + text));
  EXPECT_EQ(r.render(cells, cursor, {15, 60}), "") << "asked once per size";

  // One missing row is enough for the request, even at full width. The text names the new size, so
  // it has to be sent again.
  bytes = r.render(cells, cursor, {24, 80});
  EXPECT_NE(bytes.find("(now 80x24)"), std::string::npos) << show(bytes);
  EXPECT_EQ(bytes.find('Q'), std::string::npos) << "no cells while too small";

  // The row is 10 / 2 + 1 = 6. The text is longer than the 30 columns, so it starts at column 1
  // and ends after "to", its 30th character.
  bytes = r.render(cells, cursor, {10, 30});
  EXPECT_NE(bytes.find("\x1b[6;1HPlease enlarge the terminal to"), std::string::npos) << show(bytes);
  EXPECT_EQ(bytes.find("80x25"), std::string::npos) << "cut to the width: " << show(bytes);

  // The cells are the same in all these calls, but none has been drawn yet: the request has to be
  // cleared away and the whole screen sent.
  bytes = r.render(cells, cursor, kExact);
  EXPECT_EQ(bytes.rfind("\x1b[0;37;40m\x1b[2J", 0), 0u) << show(bytes);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'Q'), 2000);
  EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos) << "cursor shown again";
}

TEST(RendererTest, InvalidateDrawsEverythingAgain) {
  Drawn d;
  const CursorState cursor{.row = 4, .col = 4, .visible = true, .block = true};
  // Shape and visibility are sent once here, so their return below is due to invalidate() and not
  // to a first showing.
  d.render(cursor);
  d.renderer.invalidate();
  std::string bytes = d.render(cursor);
  EXPECT_EQ(bytes.rfind("\x1b[0;37;40m\x1b[2J", 0), 0u) << show(bytes);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' '), 2000 + 1) << "every cell, and the cursor shape's space";
  EXPECT_NE(bytes.find("\x1b[2 q"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos);
}

// The index runs through all 256 byte values. The attribute does as well, since 7 is odd and its
// multiples modulo 256 repeat only after 256 cells.
TEST(RendererTest, NoCellByteReachesTheTerminalRaw) {
  ScreenCells cells;
  for (std::size_t i = 0; i < cells.size(); ++i)
    cells[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7)};
  for (ColorMode mode : {ColorMode::truecolor, ColorMode::colors16, ColorMode::colors8, ColorMode::monochrome}) {
    // A new renderer for each mode makes this a first frame, with every cell in it.
    Renderer r(mode);
    std::string bytes = r.render(cells, {.row = 3, .col = 3, .visible = true}, {30, 100});
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      // Bytes from 0x80 up are let through because glyphs outside ASCII are made of them in UTF-8.
      // The assertion ends the test at the first bad byte instead of reporting thousands.
      ASSERT_TRUE(b >= 0x20 || b == 0x1B) << "mode " << static_cast<int>(mode) << ": byte " << +b << " at " << i;
      ASSERT_NE(b, 0x7F) << "mode " << static_cast<int>(mode) << " at " << i;
      // Each escape must open a sequence; one written for a cell holding 0x1B would be followed by
      // something else. Reading one past the last byte is defined for a std::string and gives a
      // zero, which fails the check.
      if (b == 0x1B) {
        ASSERT_EQ(bytes[i + 1], '[') << "mode " << static_cast<int>(mode) << " at " << i;
      }
    }
  }
}

// Leaving undoes each mode that entering sets. The alternate screen is entered first and left
// last, so the other changes are made while it is still shown. Automatic wrap is off in between,
// so a glyph in the last column cannot push the cursor on to the next line.
TEST(RendererTest, StartAndEndSequences) {
  EXPECT_EQ(show(Renderer::enter_sequence()), show("\x1b[?1049h\x1b[?7l\x1b[?1036h\x1b[?25l"));
  struct {
    rt::CursorShapes shapes;
    std::string bytes;
  } cases[] = {
      {rt::CursorShapes::decscusr, "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1036l\x1b[?1049l"},
      {rt::CursorShapes::linux_console, "\x1b[0m\x1b[?25h\x1b[?0c\x1b[?7h\x1b[?1036l\x1b[?1049l"},
      {rt::CursorShapes::none, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1036l\x1b[?1049l"},
  };
  // Only the part that restores the cursor's shape depends on the setting; with `none` it is
  // absent, and the rest stays the same.
  for (auto& c : cases)
    EXPECT_EQ(show(Renderer(ColorMode::colors16, c.shapes).leave_sequence()), show(c.bytes))
        << static_cast<int>(c.shapes);
}

TEST(RendererTest, ConsoleCursorShapes) {
  Renderer r(ColorMode::colors8, rt::CursorShapes::linux_console);
  const ScreenCells cells = filled(' ', 0x07);
  r.render(cells, kHidden, kExact);
  EXPECT_EQ(show(r.render(cells, {.row = 0, .col = 0, .visible = true, .block = true}, kExact)),
            show("\x1b[?6c\x1b[1;1H\x1b[?25h"));
  // Place and visibility are unchanged, so the shape is all that is sent.
  EXPECT_EQ(show(r.render(cells, {.row = 0, .col = 0, .visible = true, .block = false}, kExact)), show("\x1b[?2c"));
}

}  // namespace

namespace {

// Rows end in newlines here instead of being placed by cursor moves, so the text can run on in a
// normal, scrolling screen.
TEST(RendererTest, LinesGiveTheScreenAsTextForTheNormalScreen) {
  rt::ScreenCells cells = filled(' ', 0x07);
  cells[0] = {0xDA, 0x17};  // ┌ in W/B
  cells[1] = {'A', 0x17};
  rt::Renderer renderer(rt::ColorMode::colors16);
  const std::string text = renderer.lines(cells);
  std::size_t newlines = 0;
  for (char c : text) newlines += c == '\n';
  EXPECT_EQ(newlines, 25u);
  EXPECT_EQ(text.substr(0, text.find('\n')).find("┌A"), text.substr(0, text.find('\n')).find("┌"));
  // Resetting before the newline keeps a row's background from spreading into the line that
  // follows.
  EXPECT_NE(text.find("\x1b[0m\n"), std::string::npos);
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\x1b' && c != '\n');
  // The renderer's own frames are not disturbed: the next frame is still whole.
  EXPECT_FALSE(renderer.render(cells, rt::CursorState{}, rt::TerminalSize{}).empty());
}

}  // namespace

namespace {

// A renderer of the given charset that has drawn a blank screen.
struct DrawnIn {
  // Works like Drawn, but for a chosen charset and always at the exact size; the first frame is
  // dropped in the same way.
  explicit DrawnIn(std::string_view charset)
      : renderer(ColorMode::colors16, rt::CursorShapes::decscusr, charset), cells(filled(' ', 0x07)) {
    renderer.render(cells, kHidden, kExact);
  }
  std::string render() { return renderer.render(cells, kHidden, kExact); }
  Renderer renderer;
  ScreenCells cells;
};

TEST(RendererTest, CellsShowTheirGlyphsInTheTerminalsCharset) {
  struct {
    const char* what;
    // A third member, when set, is the character to show in place of the byte's CP437 glyph; the
    // '?' in front of it then goes unseen unless the charset lacks that character. A control
    // character there is ignored and the byte is shown.
    ScreenCell cell;
    std::string utf8;    // the bytes after the cursor move, UTF-8 terminal
    std::string latin1;  // and ISO-8859-1
  } cases[] = {
      {"ASCII", {'a', 0x07}, "a", "a"},
      {"a CP437 letter", {0x82, 0x07}, "\xc3\xa9", "\xe9"},
      {"a glyph Latin-1 has", {'?', 0x07, U'ß'}, "\xc3\x9f", "\xdf"},
      {"a glyph Latin-1 lacks", {'?', 0x07, U'а'}, "\xd0\xb0", "?"},
      {"the euro", {'?', 0x07, U'€'}, "\xe2\x82\xac", "?"},
      {"a single line", {0xC4, 0x07}, "\xe2\x94\x80", "-"},
      {"a double line", {0xBA, 0x07}, "\xe2\x95\x91", "|"},
      {"a corner", {0xC9, 0x07}, "\xe2\x95\x94", "+"},
      {"a tee", {0xC3, 0x07}, "\xe2\x94\x9c", "+"},
      {"a smiley", {0x01, 0x07}, "\xe2\x98\xba", "o"},
      {"the no-break space", {0xFF, 0x07}, "\xc2\xa0", "\xa0"},
      {"a control as glyph shows the byte", {'x', 0x07, 0x0A}, "x", "x"},
      {"a C1 control as glyph shows the byte", {'y', 0x07, 0x85}, "y", "y"},
  };
  for (const auto& c : cases) {
    // Line-drawing glyphs missing from Latin-1 turn into ASCII signs of one column each, so frames
    // keep their layout.
    for (const char* charset : {"UTF-8", "ISO-8859-1"}) {
      DrawnIn d(charset);
      at(d.cells, 2, 3) = c.cell;
      const std::string want = "\x1b[3;4H" + (std::string_view(charset) == "UTF-8" ? c.utf8 : c.latin1);
      EXPECT_EQ(show(d.render()), show(want)) << c.what << " in " << charset;
    }
  }
  // The locale's own spellings of UTF-8, and a charset no page stands for: ASCII.
  for (const char* charset : {"utf8", "UTF8"}) {
    DrawnIn d(charset);
    at(d.cells, 0, 0) = {0xC4, 0x07};
    EXPECT_EQ(show(d.render()), show("\x1b[1;1H\xe2\x94\x80")) << charset;
  }
  // This is the name that the C locale commonly reports for plain ASCII.
  DrawnIn ascii("ANSI_X3.4-1968");
  at(ascii.cells, 0, 0) = {0x82, 0x07};
  at(ascii.cells, 0, 1) = {0xDA, 0x07};
  at(ascii.cells, 0, 2) = {'b', 0x07};
  EXPECT_EQ(show(ascii.render()), show("\x1b[1;1He+b"));
}

// Under LANG=C every glyph the screens use has an ASCII stand-in; only
// characters of a table that have none show as '?'.
TEST(RendererTest, InPlainAsciiEveryGlyphOfTheScreensHasAFallback) {
  struct {
    const char* what;
    ScreenCell cell;
    const char* shown;
  } cases[] = {
      {"the light shade of the background", {0xB0, 0x07}, ":"},
      {"the medium shade", {0xB1, 0x07}, ":"},
      {"the dark shade", {0xB2, 0x07}, "#"},
      {"a full block", {0xDB, 0x07}, "#"},
      {"the Literal prompt's sign", {0x0C, 0x07}, "*"},
      {"up", {0x18, 0x07}, "^"},
      {"down", {0x19, 0x07}, "v"},
      {"right", {0x1A, 0x07}, ">"},
      {"left", {0x1B, 0x07}, "<"},
      {"a right-pointing triangle", {0x10, 0x07}, ">"},
      {"a left-pointing triangle", {0x11, 0x07}, "<"},
      {"the cut mark of a long name", {'?', 0x07, U'\u2026'}, "."},
      {"a CP437 accented capital", {0x8E, 0x07}, "A"},
      {"a Latin-1 letter of a table", {'?', 0x07, U'\u00F5'}, "o"},
      {"a Cyrillic letter: none", {'?', 0x07, U'\u0430'}, "?"},
  };
  for (const auto& c : cases) {
    DrawnIn d("ANSI_X3.4-1968");
    at(d.cells, 0, 0) = c.cell;
    EXPECT_EQ(show(d.render()), show(std::string("\x1b[1;1H") + c.shown)) << c.what;
  }
  // Not one glyph of CP437 shows as '?' but '?' itself and the inverted one.
  DrawnIn all("ANSI_X3.4-1968");
  // The bytes run on past the first row, up to index 255 in the fourth; cell 0 stays blank.
  for (int b = 1; b < 256; ++b) all.cells[static_cast<std::size_t>(b)] = {static_cast<std::uint8_t>(b), 0x07};
  const std::string bytes = all.render();
  // The hidden cursor matters to the count: sequences such as ESC [ ?25l contain a '?' as well.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'), 2) << show(bytes);
}

TEST(RendererTest, AWideCharacterShowsOverItsContinuationAndHalfOfOneAsABlank) {
  // Marks the second column of a wide character, which has no glyph of its own.
  const ScreenCell next{' ', 0x07, rt::kContinuation};
  DrawnIn d("UTF-8");
  at(d.cells, 1, 0) = {'?', 0x07, U'中'};  // with its continuation: whole
  at(d.cells, 1, 1) = next;
  at(d.cells, 1, 2) = {'?', 0x07, U'文'};  // its second half written over: a blank
  at(d.cells, 1, 3) = {'z', 0x07};
  at(d.cells, 1, 4) = next;                // a continuation with no first half: a blank
  at(d.cells, 1, 5) = {'e', 0x07, 0, {U'\u0301'}};  // a mark joins its letter
  // Column 6 is sent as 7. The 73 blanks expected after it are columns 7 to 79, which did not
  // change: a row that holds wide characters or marks is drawn in full.
  at(d.cells, 1, 6) = {'k', 0x07};
  // After a wide character or marks the next cell is placed anew.
  EXPECT_EQ(show(d.render()),
            show("\x1b[2;1H\xe4\xb8\xad\x1b[2;3H z e\xcc\x81\x1b[2;7Hk" + std::string(73, ' ')));
  EXPECT_EQ(d.render(), "");
  // A change anywhere in such a row draws the row again, wide characters whole.
  at(d.cells, 1, 10) = {'q', 0x07};
  const std::string again = d.render();
  // The nine bytes are six for the move and three for the wide character in UTF-8; it comes first
  // although the change was in column 10.
  EXPECT_EQ(again.substr(0, 9), "\x1b[2;1H\xe4\xb8\xad");
  EXPECT_NE(again.find('q'), std::string::npos);
  // The row with the wide characters gone is drawn whole once more.
  at(d.cells, 1, 0) = {'a', 0x07};
  at(d.cells, 1, 1) = {'b', 0x07};
  at(d.cells, 1, 2) = {'c', 0x07};
  at(d.cells, 1, 4) = {'y', 0x07};
  // The z was not touched, yet it stands between c and y: the row is sent as a whole, not cell by
  // cell. Eleven bytes are the move and five letters.
  EXPECT_EQ(d.render().substr(0, 11), "\x1b[2;1Habczy");
  EXPECT_EQ(d.render(), "");
  // A terminal that cannot show it gets a stand-in and a blank: the columns stay.
  DrawnIn ascii("ANSI_X3.4-1968");
  at(ascii.cells, 0, 0) = {'?', 0x07, U'中'};
  at(ascii.cells, 0, 1) = next;
  at(ascii.cells, 0, 2) = {'x', 0x07};
  const std::string expected = show("\x1b[1;1H? \x1b[1;3Hx");
  EXPECT_EQ(show(ascii.render()).substr(0, expected.size()), expected);
}

TEST(RendererTest, NoGlyphReachesTheTerminalAsAControl) {
  for (const char* charset : {"UTF-8", "ISO-8859-1", "CP1252", "ANSI_X3.4-1968"}) {
    ScreenCells cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
      cells[i] = {static_cast<std::uint8_t>(i), 0x07, static_cast<char32_t>(i % 300)};
    Renderer r(ColorMode::colors16, rt::CursorShapes::decscusr, charset);
    const std::string bytes = r.render(cells, kHidden, kExact);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      // Values 0x80 to 0x9F cannot be refused here: they are ordinary parts of UTF-8 characters,
      // and CP1252 has printable characters there.
      ASSERT_TRUE((b >= 0x20 && b != 0x7F) || b == 0x1B) << charset << ": byte " << +b << " at " << i;
    }
  }
}

}  // namespace
