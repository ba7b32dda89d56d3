// The list chooser on the headless console: its own keys, the window's
// contents as it scrolls, colours, selectability, and the handler contract
// (the modes it is called with, its answers, and when the idle call comes).
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/lang/error.hpp"
#include "runtime/ui/achoice.hpp"
#include "support/console.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::headless;
using testing_support::row_text;

// The literals are copied into Values and the vector is handed over by move, so the array does not
// depend on the argument list once this returns.
Value texts(std::initializer_list<const char*> items) {
  std::vector<Value> values;
  for (const char* item : items) values.emplace_back(item);
  return Value::array(std::move(values));
}

// All the keys are queued before the list opens, so after each one but the last the next is
// already waiting. Tests use this where idle calls must not come between keys.
void type_ahead(const std::vector<int>& keys) {
  for (int k : keys) headless().type({k});
}

// Keys given one at a time, each only when the program waits for a key: the
// way a person types, so that between two keys none is waiting. Once they run
// out, a wait ends the test with ScriptRanDry.
void type_slowly(std::vector<int> keys, std::function<void()> before_each = {}) {
  // The hook outlives this function and is copied into a std::function, so the queue is shared:
  // every copy of the hook takes keys from the same deque.
  auto left = std::make_shared<std::deque<int>>(keys.begin(), keys.end());
  headless().on_dry = [left, before_each] {
    // The snapshot comes before the key is handed over, so it shows the screen as the previous key
    // left it; the first one shows the list as it opened. It also runs on a wait that finds no
    // keys left.
    if (before_each) before_each();
    if (left->empty()) return;
    headless().type({left->front()});
    left->pop_front();
  };
}

// One call of the handler as it saw it.
struct Call {
  int mode;
  int position;
  int row;
  // Compares all three fields, so whole call sequences can be checked against an expected vector
  // with one EXPECT_EQ.
  bool operator==(const Call&) const = default;
};
// Found by the test library when a comparison fails, so that a wrong sequence is printed as
// readable calls and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << "{mode " << c.mode << ", position " << c.position << ", row " << c.row << "}";
}

// A handler block that records its calls and answers by `policy`.
struct Recorder {
  std::vector<Call> calls;
  std::function<Value(const Call&)> policy;
  // The block holds a pointer to this Recorder, so the Recorder must stay in place and alive for
  // as long as the list may call the block.
  Value block() {
    return Value(rt::Block::native([this](const rt::Args& args) {
      // The call is recorded before the policy runs, so it is kept whatever the answer. The policy
      // gets a reference into the vector and must not add to calls itself.
      calls.push_back({static_cast<int>(args[0].num()), static_cast<int>(args[1].num()),
                       static_cast<int>(args[2].num())});
      return policy(calls.back());
    }));
  }
};

int last_key() { return rt::ui().keyboard.last_key(); }

// The handler of the boxed field list, as its caller will write it: Enter
// chooses, Esc leaves, a first letter jumps and then chooses through a put
// Enter, moving past an end puts the key that goes to the other end.
Value field_list_policy(const Call& call, const std::string& first_letters) {
  // The decision rests on the last key before the mode is looked at. An idle call made while Enter
  // is still the last key would therefore choose the item, which is why the tests below pin down
  // when idle calls may come.
  const int k = last_key();
  if (k == 13) return Value(1);
  if (k == 27) return Value(0);
  // The range check comes first: it keeps negative and control codes away from toupper and the
  // cast to char. Upper-casing lets a typed 'n' match the 'N' in the letters given.
  if (k >= 32 && k < 127 && first_letters.find(static_cast<char>(std::toupper(k))) != std::string::npos) {
    // The Enter is put before the answer 3 is acted on, so it is read after the jump. With "NNC"
    // and the highlight on NAME, 'c' moves to CITY, then the put Enter comes back here and is
    // answered with 1.
    rt::ui().keyboard.replace_typeahead("\r");
    return Value(3);
  }
  // Mode 1 reports a move past the start and mode 2 one past the end. The codes are 30, which the
  // list takes as go to the last item, and 31, go to the first. The arrow and page keys that cause
  // these modes are all below 32, so they get past the letter test above.
  if (call.mode == 1) rt::ui().keyboard.replace_typeahead("\x1e");
  if (call.mode == 2) rt::ui().keyboard.replace_typeahead("\x1f");
  return Value(2);
}

class AchoiceTest : public ::testing::Test {
 protected:
  // Gives each test of this fixture its own runtime. Tests that run a table of cases open a scope
  // for each case instead, some of them inside this one.
  rt::RuntimeScope scope;
};

// ---- The list's own keys, without a handler -------------------------------

TEST(AchoiceKeys, EachListKeyWithoutAHandler) {
  struct Case {
    const char* name;
    int first;
    std::vector<int> keys;
    int result;
    int last_key;
  };
  // The window has rows 2 to 4, so a page is three items: PgDn from 1 lands on 4, and from 6 it is
  // held at 7. A letter search starts after the highlight: 'b' from Apple finds Banana (2), a
  // second 'b' finds blueberry (4), and from there it wraps to 2.
  const Case cases[] = {
      {"Enter chooses the starting item", 0, {13}, 1, 13},
      {"Down moves to the next item", 0, {24, 13}, 2, 13},
      {"Up moves to the item before", 4, {5, 13}, 3, 13},
      {"Up on the first item stays", 1, {5, 13}, 1, 13},
      {"Down on the last item stays", 7, {24, 13}, 7, 13},
      {"PgDn moves a window's height on", 1, {3, 13}, 4, 13},
      {"PgDn near the end stops on the last", 6, {3, 13}, 7, 13},
      {"PgDn on the last stays", 7, {3, 13}, 7, 13},
      {"PgUp moves a window's height back", 7, {18, 13}, 4, 13},
      {"PgUp near the start stops on the first", 2, {18, 13}, 1, 13},
      {"Home goes to the first item", 5, {1, 13}, 1, 13},
      {"End goes to the last item", 2, {6, 13}, 7, 13},
      {"Ctrl-PgUp (31) goes to the first item", 6, {31, 13}, 1, 13},
      {"Ctrl-PgDn (30) goes to the last item", 1, {30, 13}, 7, 13},
      {"Esc gives 0", 3, {27}, 0, 27},
      {"Left gives 0 with Left the last key", 3, {19}, 0, 19},
      {"Right gives 0 with Right the last key", 3, {4}, 0, 4},
      {"a letter moves to the next item beginning with it", 1, {'c', 13}, 3, 13},
      {"an upper-case letter finds a lower-case one's item", 1, {'C', 13}, 3, 13},
      {"the same letter again moves to the next such item", 1, {'b', 'b', 13}, 4, 13},
      {"the letter search wraps round to the start", 4, {'b', 13}, 2, 13},
      {"a letter no item begins with does nothing", 2, {'z', 13}, 2, 13},
      {"keys the list does not know do nothing", 2, {9, 8, -1, 289, 13}, 2, 13},
      {"first gives the starting item", 5, {13}, 5, 13},
      {"first past the end starts on the first", 99, {13}, 1, 13},
      {"a negative first starts on the first", -3, {13}, 1, 13},
  };
  for (const Case& c : cases) {
    // A fresh runtime for each case, so that no last key or unread key from one case can reach the
    // next.
    rt::RuntimeScope scope;
    type_ahead(c.keys);
    const Value items = texts({"Apple", "Banana", "Cherry", "blueberry", "Date", "Elder", "Fig"});
    // The arguments are top, left, bottom, right, the items, which of them can be chosen, the
    // handler and the starting item. A 0 for the sixth leaves all items selectable, unlike false,
    // and NIL means no handler.
    const Value got = rt::ACHOICE({2, 10, 4, 19, items, 0, Value(), c.first});
    EXPECT_EQ(got.num(), c.result) << c.name;
    EXPECT_EQ(last_key(), c.last_key) << c.name;
    // The result alone could be right by accident if the list ended early; an empty script shows
    // that every key was read.
    EXPECT_EQ(headless().scripted(), 0u) << c.name << ": the list stopped before its last key";
  }
}

// ---- The window ------------------------------------------------------------

std::vector<std::string> window_rows() {
  // The rows and columns are fixed to the window that the scrolling tests open, 3, 5 to 7, 14. A
  // test with another window cannot use this helper or highlighted_row.
  std::vector<std::string> rows;
  for (int row = 3; row <= 7; ++row) rows.push_back(row_text(row, 5, 14));
  return rows;
}

int highlighted_row() {
  for (int row = 3; row <= 7; ++row) {
    // Only the first column is looked at, and the topmost match wins; -1 means that no row has the
    // enhanced colour.
    if (attr_at(row, 5) == rt::ui().color.enhanced) return row;
  }
  return -1;
}

Value twenty_items() {
  std::vector<Value> items;
  // The zero before one-digit numbers makes all texts seven characters long, so each row is the
  // text and three blanks in the ten-column window.
  for (int i = 1; i <= 20; ++i) items.emplace_back((i < 10 ? "Item 0" : "Item ") + std::to_string(i));
  return Value::array(std::move(items));
}

TEST_F(AchoiceTest, TheWindowScrollsWithPgDnEndAndPgUp) {
  struct Seen {
    std::vector<std::string> rows;
    int highlighted;
  };
  std::vector<Seen> seen;
  // Four keys give four snapshots: the opening window, then the ones after PgDn, End and PgUp. Esc
  // is the last key handed over, and the list ends on it without another wait.
  type_slowly({3, 6, 18, 27}, [&] { seen.push_back({window_rows(), highlighted_row()}); });
  rt::ACHOICE({3, 5, 7, 14, twenty_items()});
  ASSERT_EQ(seen.size(), 4u);
  const std::vector<std::string> first_page = {"Item 01   ", "Item 02   ", "Item 03   ", "Item 04   ", "Item 05   "};
  const std::vector<std::string> second_page = {"Item 06   ", "Item 07   ", "Item 08   ", "Item 09   ", "Item 10   "};
  const std::vector<std::string> last_page = {"Item 16   ", "Item 17   ", "Item 18   ", "Item 19   ", "Item 20   "};
  const std::vector<std::string> page_before = {"Item 11   ", "Item 12   ", "Item 13   ", "Item 14   ", "Item 15   "};
  EXPECT_EQ(seen[0].rows, first_page);
  EXPECT_EQ(seen[0].highlighted, 3);
  EXPECT_EQ(seen[1].rows, second_page) << "after PgDn";
  EXPECT_EQ(seen[1].highlighted, 3) << "after PgDn the highlight keeps its row";
  EXPECT_EQ(seen[2].rows, last_page) << "after End";
  EXPECT_EQ(seen[2].highlighted, 7) << "after End";
  // PgUp goes five items back from 20 to 15, and the window moves by the same five, so item 15
  // stands on the bottom row.
  EXPECT_EQ(seen[3].rows, page_before) << "after PgUp from the last item";
  EXPECT_EQ(seen[3].highlighted, 7) << "after PgUp";
}

TEST_F(AchoiceTest, DownAndUpScrollOneRowAtTheWindowsEdges) {
  std::vector<std::vector<std::string>> seen;
  // seen[n] is the window after n keys. Four Downs reach item 5 on the last row and the fifth
  // scrolls to items 2 to 6; four Ups then climb to item 2 on the top row, and only the fifth has
  // to scroll.
  type_slowly({24, 24, 24, 24, 24, 5, 5, 5, 5, 5, 27}, [&] { seen.push_back(window_rows()); });
  rt::ACHOICE({3, 5, 7, 14, twenty_items()});
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[5].front(), "Item 02   ") << "five Downs: the sixth item shows on the last row";
  EXPECT_EQ(seen[5].back(), "Item 06   ");
  EXPECT_EQ(seen[9].front(), "Item 02   ") << "four Ups stay inside the window";
  EXPECT_EQ(seen[10].front(), "Item 01   ") << "the fifth Up scrolls back";
}

TEST_F(AchoiceTest, AStartingItemPastTheFirstWindowIsShown) {
  struct Case {
    int first;
    const char* top_row;
    int highlighted;
  };
  // Item 4 fits the first window, on row 3 + 3 = 6. Item 12 does not, so it becomes the top row.
  // Item 19 cannot be on top, as the five rows would run past item 20: the window stops at 16 to
  // 20 and 19 is on row 6.
  for (const Case& c : {Case{4, "Item 01   ", 6}, Case{12, "Item 12   ", 3}, Case{19, "Item 16   ", 6}}) {
    rt::RuntimeScope scope;
    std::string top;
    int highlighted = -1;
    type_slowly({27}, [&] { top = row_text(3, 5, 14), highlighted = highlighted_row(); });
    rt::ACHOICE({3, 5, 7, 14, twenty_items(), 0, Value(), c.first});
    EXPECT_EQ(top, c.top_row) << "first " << c.first;
    EXPECT_EQ(highlighted, c.highlighted) << "first " << c.first;
  }
}

TEST_F(AchoiceTest, ItemsAreCutAndPaddedToTheWidthAndRowsBelowThemAreBlank) {
  // The screen is filled with a mark first, so that a cell the list leaves alone can be told from
  // one it blanks.
  rt::ui().screen.clear(0x07);
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 14; ++col) rt::ui().screen.put(row, col, '#', 0x07);
  }
  std::vector<std::string> rows;
  type_slowly({27}, [&] {
    // Reads one row and one column more than the window on each side; the marks there must
    // survive, which shows that nothing is drawn outside it.
    for (int row = 0; row <= 5; ++row) rows.push_back(row_text(row, 1, 12));
  });
  rt::ACHOICE({1, 2, 4, 11, texts({"Short", "Exactly 10", "A much longer text"})});
  const std::vector<std::string> expected = {
      "############", "#Short     #", "#Exactly 10#", "#A much lon#", "#          #", "############",
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(AchoiceTest, AWindowPartlyOffTheScreenShowsThePartOnIt) {
  std::vector<std::string> rows;
  type_slowly({27}, [&] { rows = {row_text(0, 0, 5), row_text(1, 0, 5)}; });
  // The window is six columns wide from column -3, so each text loses its first three characters
  // and shows the next three in columns 0 to 2: "Ijklmnop" gives "lmn". Row -1 takes the first
  // item, so screen row 0 has the second.
  rt::ACHOICE({-1, -3, 1, 2, texts({"Abcdefgh", "Ijklmnop", "Qrstuvwx"}), 0, Value(), 2});
  EXPECT_EQ(rows[0], "lmn   ") << "the highlighted item on the window's second row, its first columns cut off";
  EXPECT_EQ(rows[1], "tuv   ");
  // The hook is taken off because it would write to rows again at a wait; the second list gets its
  // Esc from the queue instead.
  headless().on_dry = {};
  type_ahead({27});
  rt::ACHOICE({24, 76, 30, 90, texts({"Abcdefgh"})});
  EXPECT_EQ(row_text(24, 74, 79), "  Abcd");
}

TEST_F(AchoiceTest, OtherValuesShowInTheirTextFormAndTheListEndsAtTheFirstNil) {
  std::vector<std::string> rows;
  type_slowly({6, 13}, [&] {
    // Only the first wait is kept, so the rows are those of the opened list, before End is read.
    if (rows.empty()) {
      for (int row = 1; row <= 5; ++row) rows.push_back(row_text(row, 2, 11));
    }
  });
  // The number is set to the right of the ten columns and true shows as T. The NIL ends the list
  // at three items, so the text after it is neither shown nor reached by End.
  const Value items = Value::array({Value("Alpha"), Value(42), Value(true), Value(), Value("Hidden")});
  EXPECT_EQ(rt::ACHOICE({1, 2, 5, 11, items}).num(), 3) << "End goes to the last item before the NIL";
  const std::vector<std::string> expected = {"Alpha     ", "        42", "T         ", "          ", "          "};
  EXPECT_EQ(rows, expected);
}

TEST_F(AchoiceTest, TheHighlightedItemIsInTheEnhancedColourTheOthersInTheStandard) {
  rt::SETCOLOR({"W/B,GR+/R,,,BG/N"});
  struct Cell {
    int row, col, attr;
  };
  std::vector<Cell> cells;
  int cursor_row = -1;
  type_slowly({27}, [&] {
    for (int row = 10; row <= 14; ++row) {
      // The first, a middle and the last column. The last lies beyond all three texts, so the
      // padding is checked for colour as well.
      for (int col : {20, 24, 29}) cells.push_back({row, col, attr_at(row, col)});
    }
    cursor_row = rt::ui().screen.cursor().row;
  });
  rt::ACHOICE({10, 20, 14, 29, texts({"One", "Two", "Three"}), 0, Value(), 2});
  for (const Cell& c : cells) {
    // The second item starts highlighted, which is row 10 + 1. An attribute has the background in
    // its high half and the foreground in its low half: GR+/R is 0x4E and W/B is 0x17.
    const int expected = c.row == 11 ? 0x4E : 0x17;
    EXPECT_EQ(c.attr, expected) << "row " << c.row << ", column " << c.col;
  }
  EXPECT_EQ(cursor_row, 11) << "the output position stands on the highlighted row";
}

TEST_F(AchoiceTest, AnEmptyListOrAWindowWithoutRowsGivesZeroWithoutReadingAKey) {
  // No key is scripted: a read would end the test with ScriptRanDry.
  EXPECT_EQ(rt::ACHOICE({2, 2, 4, 10, Value::array(0)}).num(), 0);
  // The window is still blanked when there is nothing to list.
  EXPECT_EQ(row_text(2, 2, 10), "         ");
  // A NIL in first place makes the list empty, whatever follows it.
  EXPECT_EQ(rt::ACHOICE({2, 2, 4, 10, Value::array({Value(), Value("x")})}).num(), 0);
  // The top row is below the bottom row, so the window has no rows although there is an item.
  EXPECT_EQ(rt::ACHOICE({5, 2, 4, 10, texts({"x"})}).num(), 0);
  EXPECT_THROW(rt::ACHOICE({2, 2, 4, 10, "not an array"}), rt::Error);
  EXPECT_THROW(rt::ACHOICE({"2", 2, 4, 10, texts({"x"})}), rt::Error);
}

// ---- Items that cannot be chosen ------------------------------------------

TEST(AchoiceSelectable, TheHighlightSkipsItemsThatCannotBeChosen) {
  struct Case {
    const char* name;
    std::vector<bool> flags;
    int first;
    std::vector<int> keys;
    int result;
  };
  // The flags stand by position beside Alpha, Bravo, Charlie, Chess and Echo. PgDn from 1 would
  // land on 4, which cannot be chosen, so it goes on to 5. 'c' passes over Charlie (3) and takes
  // Chess (4).
  const Case cases[] = {
      {"Down skips an unselectable item", {true, false, true, true}, 1, {24, 13}, 3},
      {"Up skips an unselectable item", {true, false, true, true}, 3, {5, 13}, 1},
      {"Down on the last selectable item stays", {true, true, false, false, false}, 2, {24, 13}, 2},
      {"End goes to the last selectable item", {true, true, false, false, false}, 1, {6, 13}, 2},
      {"Home goes to the first selectable item", {false, true, true, true}, 4, {1, 13}, 2},
      {"an unselectable starting item gives way to the next", {true, false, true, true}, 2, {13}, 3},
      {"with none after it, to the one before", {true, true, false, false, false}, 4, {13}, 2},
      {"a letter skips items that cannot be chosen", {true, true, false, true}, 1, {'c', 13}, 4},
      {"PgDn lands on a selectable item", {true, false, false, false, true}, 1, {3, 13}, 5},
  };
  for (const Case& c : cases) {
    rt::RuntimeScope scope;
    type_ahead(c.keys);
    // Turns each flag into a logical Value, the form the list expects for its array of flags.
    std::vector<Value> flags(c.flags.begin(), c.flags.end());
    const Value items = texts({"Alpha", "Bravo", "Charlie", "Chess", "Echo"});
    EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, items, Value::array(flags), Value(), c.first}).num(), c.result) << c.name;
  }
}

TEST_F(AchoiceTest, UnselectableItemsShowInTheUnselectedColour) {
  rt::SETCOLOR({"W/B,GR+/R,,,BG/N"});
  std::vector<int> attrs;
  type_slowly({27}, [&] {
    for (int row = 0; row <= 2; ++row) attrs.push_back(attr_at(row, 0));
  });
  rt::ACHOICE({0, 0, 2, 9, texts({"A", "B", "C"}), Value::array({Value(true), Value(false), Value("x")})});
  // The "x" counts as selectable and so has the standard colour, while the false one takes the
  // fifth colour of the setting, BG/N, which is 0x03.
  EXPECT_EQ(attrs, (std::vector<int>{0x4E, 0x03, 0x17})) << "only a false flag makes an item unselectable";
}

TEST_F(AchoiceTest, AListWithNothingSelectableGivesZeroWithoutReadingAKey) {
  // A plain false in place of the array rules out all items at once.
  EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, texts({"A", "B"}), false}).num(), 0);
  EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, texts({"A"}), Value::array({Value(false)})}).num(), 0);
  // The items are drawn even though none can be chosen and the call returns at once.
  EXPECT_EQ(row_text(0, 0, 1), "A ");
}

// ---- The handler -----------------------------------------------------------

const Value kNameNoteCity = texts({"NAME", "NOTE", "CITY"});

TEST_F(AchoiceTest, TheHandlerSeesTheModesPositionsAndRowsOfATypedSequence) {
  Recorder handler;
  // The mode is checked along with the key, so that only Enter as a key ends the list and an idle
  // call never does.
  handler.policy = [](const Call& c) { return Value(c.mode == 3 && last_key() == 13 ? 1 : 2); };
  type_slowly({5, 24, 24, 24, 'x', 13});
  EXPECT_EQ(rt::ACHOICE({4, 60, 6, 76, kNameNoteCity, 0, handler.block(), 1}).num(), 3);
  // Each entry is mode, position counted from 1 and window row counted from 0. A Down that moves
  // makes no call of its own; only the idle call after it shows the new position.
  const std::vector<Call> expected = {
      {1, 1, 0}, {0, 1, 0},  // Up on the first item, then idle
      {0, 2, 1},             // Down
      {0, 3, 2},             // Down
      {2, 3, 2}, {0, 3, 2},  // Down on the last item
      {3, 3, 2}, {0, 3, 2},  // x: a key the list leaves to the handler
      {3, 3, 2},             // Enter, answered with 1
  };
  EXPECT_EQ(handler.calls, expected);
}

TEST_F(AchoiceTest, KeysTypedAheadGiveNoIdleCallsBetweenThem) {
  Recorder handler;
  handler.policy = [](const Call& c) { return Value(c.mode == 3 && last_key() == 13 ? 1 : 2); };
  type_ahead({5, 24, 24, 24, 'x', 13});
  EXPECT_EQ(rt::ACHOICE({4, 60, 6, 76, kNameNoteCity, 0, handler.block(), 1}).num(), 3);
  // The same keys as in the test before, with the idle calls gone. The two Downs that move leave
  // no trace, so the next call after the Up already reports position 3.
  const std::vector<Call> expected = {{1, 1, 0}, {2, 3, 2}, {3, 3, 2}, {3, 3, 2}};
  EXPECT_EQ(handler.calls, expected);
}

TEST(AchoiceHandler, WhichKeysReachTheHandlerAndAsWhat) {
  struct Case {
    const char* name;
    int first;
    int key;
    std::vector<Call> calls;  // before the closing Esc
  };
  // Stepping or paging past an end is reported as mode 1 or 2, but a jump to an end where the
  // highlight already stands makes no call. Keys such as Enter and Left, which end a list without
  // a handler, are left to the handler as mode 3.
  const Case cases[] = {
      {"Up on the first item", 1, 5, {{1, 1, 0}}},
      {"PgUp on the first item", 1, 18, {{1, 1, 0}}},
      {"Down on the last item", 3, 24, {{2, 3, 2}}},
      {"PgDn on the last item", 3, 3, {{2, 3, 2}}},
      {"Home on the first item is the list's own", 1, 1, {}},
      {"Ctrl-PgDn on the last item is the list's own", 3, 30, {}},
      {"Enter", 2, 13, {{3, 2, 1}}},
      {"Left", 2, 19, {{3, 2, 1}}},
      {"Right", 2, 4, {{3, 2, 1}}},
      {"a letter", 2, 'c', {{3, 2, 1}}},
      {"a function key", 2, -1, {{3, 2, 1}}},
  };
  for (const Case& c : cases) {
    rt::RuntimeScope scope;
    Recorder handler;
    handler.policy = [](const Call&) { return Value(last_key() == 27 ? 0 : 2); };
    type_ahead({c.key, 27});
    EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, kNameNoteCity, 0, handler.block(), c.first}).num(), 0) << c.name;
    std::vector<Call> expected = c.calls;
    // None of these keys moves the highlight, since a letter answered with 2 does not search. The
    // Esc is therefore reported at the starting item, whose row is one less than its position.
    expected.push_back({3, c.first, c.first - 1});
    EXPECT_EQ(handler.calls, expected) << c.name;
  }
}

TEST(AchoiceHandler, EachAnswerIsObeyed) {
  struct Case {
    const char* name;
    Value answer;  // to the first key left to the handler; later ones are answered with 1
    std::vector<int> keys;
    int result;
    int last_key;
    std::size_t keys_left;
  };
  // With 3, 'c' moves from Apple to Cherry (3), Down goes to Date (4) and Enter is answered with
  // 1, giving 4. After End the highlight is on cider (5), so 'c' wraps round to Cherry. With 0,
  // the Down and the Enter stay unread, hence two keys left.
  const Case cases[] = {
      {"0 ends the list with 0", Value(0), {'c', 24, 13}, 0, 'c', 2},
      {"1 ends the list with the highlighted position", Value(1), {24, 'c', 24, 13}, 2, 'c', 2},
      {"2 goes on", Value(2), {'c', 24, 13}, 2, 13, 0},
      {"3 moves to the next item beginning with the last key", Value(3), {'c', 24, 13}, 4, 13, 0},
      {"3 finds the next one after the highlight", Value(3), {6, 'c', 13}, 3, 13, 0},
      {"3 with a key no item begins with stays", Value(3), {24, 'z', 13}, 2, 13, 0},
      {"an answer out of the four goes on", Value(7), {'c', 24, 13}, 2, 13, 0},
      {"an answer that is not a number goes on", Value(), {'c', 24, 13}, 2, 13, 0},
  };
  for (const Case& c : cases) {
    rt::RuntimeScope scope;
    Recorder handler;
    bool answered = false;
    handler.policy = [&](const Call& call) {
      // Calls for other modes go on without using up the answer under test, which is kept for the
      // first key left to the handler.
      if (call.mode != 3) return Value(2);
      if (answered) return Value(1);
      answered = true;
      return c.answer;
    };
    type_ahead(c.keys);
    const Value items = texts({"Apple", "Banana", "Cherry", "Date", "cider"});
    EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, items, 0, handler.block()}).num(), c.result) << c.name;
    EXPECT_EQ(last_key(), c.last_key) << c.name;
    EXPECT_EQ(headless().scripted(), c.keys_left) << c.name;
  }
}

TEST_F(AchoiceTest, NoIdleCallBeforeTheUsersFirstKey) {
  // The Enter that closed the previous dialog is still the last key; a handler
  // that chooses when idle must not choose the first item before the user acts.
  rt::ui().keyboard.set_last_key(13);
  Recorder handler;
  handler.policy = [](const Call& c) { return Value(c.mode == 0 ? 1 : 2); };
  type_slowly({24});
  // Down moves to item 2 and the idle call after it chooses that. An idle call at the opening
  // would have given 1 and put {0, 1, 0} first in the record.
  EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, kNameNoteCity, 0, handler.block()}).num(), 2);
  EXPECT_EQ(handler.calls, (std::vector<Call>{{0, 2, 1}}));
}

TEST_F(AchoiceTest, AKeyWaitingWhenTheListOpensIsReadAsAKeyBeforeAnyIdleCall) {
  rt::ui().keyboard.replace_typeahead("\r");
  Recorder handler;
  handler.policy = [](const Call& c) { return Value(c.mode == 0 ? 1 : 2); };
  // No keys are scripted, so the list has only the waiting Enter to read. It is answered with 2,
  // and the idle call that follows must choose, or the wait would end the test.
  type_slowly({});
  EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, kNameNoteCity, 0, handler.block(), 2}).num(), 2);
  EXPECT_EQ(handler.calls, (std::vector<Call>{{3, 2, 1}, {0, 2, 1}}));
  EXPECT_EQ(last_key(), 13);
}

TEST(AchoiceHandler, KeysTheHandlerPutsAreReadBeforeTheListIdles) {
  struct Case {
    const char* name;
    int first;
    std::vector<int> keys;  // typed one at a time
    int result;
    std::vector<Call> calls;
  };
  // In the first case the Up is answered by putting key 30, which is read before any idle call, so
  // the idle call already sees item 3. In the letter cases the put Enter follows the jump with no
  // idle call between: 'n' from CITY wraps to NAME (1) and is chosen there.
  const Case cases[] = {
      {"Up on the first item wraps to the last through key 30", 1, {5, 13}, 3,
       {{1, 1, 0}, {0, 3, 2}, {3, 3, 2}}},
      {"Down on the last item wraps to the first through key 31", 3, {24, 13}, 1,
       {{2, 3, 2}, {0, 1, 0}, {3, 1, 0}}},
      {"a first letter jumps, and the put Enter chooses at once", 1, {'c'}, 3, {{3, 1, 0}, {3, 3, 2}}},
      {"a lower-case first letter too", 3, {'n'}, 1, {{3, 3, 2}, {3, 1, 0}}},
  };
  for (const Case& c : cases) {
    rt::RuntimeScope scope;
    Recorder handler;
    handler.policy = [](const Call& call) { return field_list_policy(call, "NNC"); };
    type_slowly(c.keys);
    EXPECT_EQ(rt::ACHOICE({4, 60, 6, 76, kNameNoteCity, 0, handler.block(), c.first}).num(), c.result) << c.name;
    EXPECT_EQ(handler.calls, c.calls) << c.name;
  }
}

TEST_F(AchoiceTest, AHandlerThatIsNotABlockMeansNone) {
  type_ahead({4});
  // The list keeps its own meaning for Right and gives 0, as it does without a handler; the text
  // is neither called nor refused.
  EXPECT_EQ(rt::ACHOICE({0, 0, 2, 9, kNameNoteCity, 0, "S_MC_UDF_"}).num(), 0);
  EXPECT_EQ(last_key(), 4);
}

}  // namespace
