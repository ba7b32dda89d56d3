// The screen's cells as the program and the terminal both see them: 80x25
// cells of a CP437 byte and its attribute, laid out like PC text video memory
// (character then attribute, 160 bytes a row).
#pragma once

#include <array>
#include <cstdint>

namespace rt {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr std::size_t kScreenCells = kScreenRows * kScreenCols;

// One character cell: a CP437 byte and its video attribute (16 x background +
// foreground, VGA colour numbers).
struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const ScreenCell&) const = default;
};
static_assert(sizeof(ScreenCell) == 2);
using ScreenCells = std::array<ScreenCell, kScreenCells>;

// Where the cursor is and how it shows.
struct CursorState {
  int row = 0;  // 0-24, 0-79 on the screen; clamped to it
  int col = 0;
  bool visible = false;
  bool block = false;  // block in insert mode, underline otherwise
};

}  // namespace rt
