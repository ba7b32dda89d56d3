// Helpers for tests on the headless console.
#include "support/console.hpp"

#include <stdexcept>

#include "runtime/codepage/codepage.hpp"
#include "runtime/terminal/cp437.hpp"
#include "runtime/ui/layout.hpp"

namespace testing_support {

// The cast is to a reference, so it throws std::bad_cast when the runtime's backend is no
// HeadlessBackend, which includes a test's own backend wrapped around one.
rt::HeadlessBackend& headless() { return dynamic_cast<rt::HeadlessBackend&>(*rt::ui().backend); }
rt::VirtualClock& virtual_clock() { return dynamic_cast<rt::VirtualClock&>(rt::clock()); }

std::string cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the sequence, and the mask below keeps its payload bits.
    // For é (C3 A9) the length is 2 and the mask 0x1F: C3 leaves 3, and 3 << 6 | 0x29 is U+00E9.
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += length;
    auto byte = rt::cp437_from_unicode(code);
    if (!byte) throw std::invalid_argument("no CP437 byte for a character of the test text");
    out += static_cast<char>(*byte);
  }
  return out;
}

std::string row_text(int row, int left, int right) {
  std::string out;
  for (int col = left; col <= right; ++col) {
    const rt::ScreenCell cell = rt::ui().screen.cell(row, col);
    const rt::ScreenCell next = rt::ui().screen.cell(row, col + 1);
    // At the screen's last column a wide character has no second cell to stand on, so nullptr is
    // passed in place of a neighbour.
    const bool whole_wide = rt::shows_wide(cell, col + 1 < rt::kScreenCols ? &next : nullptr);
    if (cell.continuation()) {
      // Shown by the wide character before it, unless that one is gone.
      const rt::ScreenCell before = rt::ui().screen.cell(row, col - 1);
      // A second cell in the first column asked for becomes a blank even when its wide character
      // is whole, as that character starts outside the span.
      if (col == left || !rt::shows_wide(before, &cell)) out += ' ';
      continue;
    }
    if (rt::is_wide(cell) && !whole_wide) {
      out += ' ';
      continue;
    }
    out += cell.glyph != 0 ? rt::utf8_of(cell.glyph) : std::string(rt::glyph_utf8(cell.ch));
    for (char32_t mark : cell.marks)
      if (mark != 0) out += rt::utf8_of(mark);
  }
  return out;
}

int attr_at(int row, int col) { return rt::ui().screen.cell(row, col).attr; }

}  // namespace testing_support
