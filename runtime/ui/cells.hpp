// The screen's cells as the program and the terminal both see them: 80x25
// cells of a CP437 byte and its attribute, as in PC text video memory, plus
// the character a cell of table text shows when it is not a CP437 one, the
// marks that join it, and the second cell of a wide character.
#pragma once

#include <array>
#include <cstdint>

namespace rt {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr std::size_t kScreenCells = kScreenRows * kScreenCols;

// One character cell: a CP437 byte and its video attribute (16 x background +
// foreground, VGA colour numbers). Table text of another code page shows its
// own characters: `glyph` is then the character shown, and `ch` a CP437
// stand-in for whoever reads the cell as bytes. 0 shows the CP437 glyph of `ch`.
// A wide character (CJK) takes two cells: its own, then a continuation cell
// (glyph kContinuation, a blank as its byte). A wide cell not followed by its
// continuation, and a continuation not after a wide cell, show as blanks: a
// character is never shown cut in half. Combining marks (Thai tone marks,
// accents) take no cell: they join the cell of the character before them.
inline constexpr char32_t kContinuation = 0x110000;  // past Unicode: no character's code
inline constexpr std::size_t kMarksPerCell = 2;

struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  char32_t glyph = 0;
  std::array<char32_t, kMarksPerCell> marks{};  // shown over the character, 0 for none; more are dropped
  bool continuation() const { return glyph == kContinuation; }
  bool operator==(const ScreenCell&) const = default;
};
using ScreenCells = std::array<ScreenCell, kScreenCells>;

// Where the cursor is and how it shows.
struct CursorState {
  int row = 0;  // 0-24, 0-79 on the screen; clamped to it
  int col = 0;
  bool visible = false;
  bool block = false;  // block in insert mode, underline otherwise
};

}  // namespace rt
