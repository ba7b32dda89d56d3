// The screen's cells as the program and the terminal both see them: 80x25
// cells of a CP437 byte and its attribute, as in PC text video memory, plus
// the character a cell of table text shows when it is not a CP437 one.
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
struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  char32_t glyph = 0;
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
