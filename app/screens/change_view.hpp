// The screens' box of changes and the question at each change: one change
// drawn in a box's rows (its record, the old value and the new with each
// replacement marked), the box that scrolls through a list of changes, and
// the box that asks about one change while a pass runs. Which changes there
// are is the pass engine's and the change list's; what follows an answer is
// the flow's (replace.cpp, pass.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "app/job/change_list.hpp"
#include "app/job/pass_engine.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

// The rows one change takes.
inline constexpr int change_rows = 3;

// Draws `change` in rows `row` to `row` + 2 from column `col`, `width`
// columns wide, in attribute `attr`: "Record 1,234" with "(deleted)" and
// "(cut at the field's width)" when they hold, then "Old: " and "New: " with
// the values of code page `page`. The matched text in the old value and the
// replacement in the new are in attribute `marked`. A value too long for its
// line shows from a little before its first mark, "..." standing for the text
// left out at either end.
void draw_change(const SeenChange& change, int row, int col, int width, std::uint8_t attr, std::uint8_t marked,
                 const rt::CodePage& page);

// The words of the box of changes.
struct BrowseTexts {
  std::string heading;  // "37 records would change", "37 records changed"
  std::string keys;     // "Enter = replace all   Esc = back to the form"
  std::string empty;    // shown instead of changes when there are none: "No record would change"
};

enum class BrowseEnd { accept, back };

// The box of changes over most of the screen: as many whole changes of `list`
// (values in code page `page`) as fit, the heading and where the view is
// ("1-4 of 37") above them and the keys below. Up and Down move a change,
// PgUp and PgDn a page, Home and End to the first and the last page; Enter
// gives accept, Esc back. Only the changes on the screen are read; one that
// cannot be read is shown as a line that says so. The screen under the box
// comes back when it goes.
BrowseEnd browse_changes(const ChangeList& list, const BrowseTexts& texts, const rt::CodePage& page);

// The question at a change during a pass, in a box in the middle of the
// screen: the change as draw_change shows it, how many records the pass has
// replaced so far (`count_so_far`), and the keys. Y replaces, N skips, A
// replaces this one and all the rest, Q or Esc stops; either case; any other
// key rings the bell. The screen under the box comes back when it goes.
Answer ask_about_change(const SeenChange& change, std::uint64_t count_so_far, const rt::CodePage& page);

}  // namespace app
