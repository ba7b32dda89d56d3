// The list chooser: ACHOICE shows items in a window, lets the user move a
// highlight over them and gives the chosen position. A handler, when given, is
// told what the list could not settle itself and answers what to do next.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/codepage/codepage.hpp"
#include "runtime/lang/value.hpp"

namespace rt {

// What the list tells its handler: the first argument of each call.
enum class ListMode : int {
  idle = 0,           // a key was handled and no other key waits
  above_first = 1,    // Up or PgUp on the first selectable item
  below_last = 2,     // Down or PgDn on the last selectable item
  key_exception = 3,  // a key the list does not handle itself; LASTKEY() says which
};

// What the handler answers. Any other answer, or one that is not a number,
// counts as `go_on`.
enum class ListAnswer : int {
  abort = 0,   // end the list, result 0
  select = 1,  // end the list, result the highlighted position
  go_on = 2,
  jump = 3,    // highlight the next selectable item whose first character is the last key
};

// The list's rows and columns on the screen, edges included.
struct ListWindow {
  int top = 0;
  int left = 0;
  int bottom = 24;
  int right = 79;
};

// Called with the mode, the highlighted position (from 1) and the window row it
// shows on (from 0); returns one of the answers.
using ListHandler = std::function<int(ListMode mode, int position, int row)>;

struct ListRequest {
  ListWindow window;
  std::vector<std::string> items;  // as shown, before cutting to the width
  std::vector<bool> selectable;    // one flag per item; items past its end can be chosen
  int first = 1;                   // the item highlighted at the start, from 1
  ListHandler handler;             // empty: the list's own keys apply
  // The code page the items are written in: each character shows in its
  // columns (a wide one in two, a mark in none).
  CodePage page = CodePage::cp437();
  // An item wider than the window shows its start and its end with "…" for
  // the middle cut out, so that two long file names that differ only past the
  // width (naturalearth_lowres.dbf, naturalearth_lowres_cities.dbf) do not
  // look the same; and while it is highlighted it shows whole on the
  // screen's last row (put back as it was when the highlight moves on or the
  // list ends), for names that are cut alike (…_map_units.dbf, …_map_subunits.dbf).
  bool mark_cut = false;
};

// Runs the list; the chosen position (from 1), or 0.
//
// Drawing: every window row shows one item cut (in the middle, marked, under mark_cut) or
// blank-padded to the width, a cell for each character of its page, in
// the standard colour (the unselected colour for an item that cannot be chosen),
// the highlighted item in the enhanced colour; rows past the last item are
// blank in the standard colour. The output position is left at the start of
// the highlighted row.
//
// Keys: Up, Down, PgUp, PgDn (a window's height, the window scrolling with the
// highlight), Home and Ctrl-PgUp (first item), End and Ctrl-PgDn (last item)
// move over the selectable items; moving past either end stays put.
// Without a handler: Enter chooses, Esc gives 0, Left and Right give 0 (the key
// stays the last key), a character moves to the next item that begins with it
// (letters in either case, as the items' code page upper-cases them; a
// character key for any character of the page); other keys do nothing.
// With a handler: Up or PgUp on the first item and Down or PgDn on the last call
// it with above_first or below_last; every key the list does not move on calls
// it with key_exception; and once the list has read and handled a key, if no
// further key waits, it is called with idle before the list waits again. So
// the handler is never asked anything before the user's first key, and a key
// it puts into the type-ahead is read, as a key, before any idle call.
//
// A list without items, or whose items are all unselectable, or a window
// without rows or columns, gives 0 at once without reading a key.
// Keys bound with SETKEY are not run here; they are ordinary keys to the list.
int choose_from_list(const ListRequest& request);

// ACHOICE(top, left, bottom, right, items[, selectable, handler, first]):
// choose_from_list over the array `items`, read once as the list opens, up to
// its first NIL element; texts show as they are, numbers, dates and logicals in
// their text form, arrays and blocks as blanks. `selectable`: NIL, a number or
// true let every item be chosen, false none; an array gives one flag per item,
// where only false stops an item being chosen. `handler` is a code block called
// with (mode, position, row) that answers a number; anything else means no
// handler. `first` is the starting item; 0, missing or out of range start on
// the first. Missing edges are 0, 0, 24, 79. The items are CP437 text, or,
// given `page`, text of that code page (a table's field names).
Value ACHOICE(const Args& args);
Value ACHOICE(const Args& args, const CodePage& page);

}  // namespace rt
