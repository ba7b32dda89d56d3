// Helpers for tests that drive the runtime on the headless console: the key
// script, and the screen read back as text.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.hpp"
#include "runtime/ui/headless.hpp"

namespace testing_support {

// The current runtime's headless backend.
rt::HeadlessBackend& headless();
rt::VirtualClock& virtual_clock();

// UTF-8 text (box-drawing characters and all) as the CP437 bytes the screen holds.
std::string cp437(std::string_view utf8);

// The characters of one screen row, columns `left` to `right`, as UTF-8, as
// the terminal shows them: a cell's own glyph when it has one, then its
// marks; a wide character once for its two cells (when the row starts on its
// second cell, or it is cut, a blank).
std::string row_text(int row, int left = 0, int right = rt::kScreenCols - 1);
// The attribute of one cell.
int attr_at(int row, int col);

}  // namespace testing_support
