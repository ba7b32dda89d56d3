// The field editor on the headless console: the editing keys on each type of
// entry, moving between entries and ending the read, colours and the cursor,
// hot keys and the type-ahead they fill, and dropping pending entries.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/getread.hpp"
#include "support/console.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::headless;
using testing_support::row_text;

// The codes above 255 and the negative one lie outside the range of a typed byte. The others share
// their values with control bytes, so a script cannot tell HOME from byte 1.
constexpr int HOME = 1, CTRL_RIGHT = 2, PGDN = 3, RIGHT = 4, UP = 5, END = 6, DEL = 7, BS = 8, TAB = 9, ENTER = 13,
              PGUP = 18, LEFT = 19, CTRL_U = 21, INS = 22, CTRL_W = 23, DOWN = 24, CTRL_Y = 25, CTRL_LEFT = 26,
              ESC = 27, F1 = 28, CTRL_HOME = 29, SHIFT_TAB = 271, ALT_F = 289, ALT_Z = 300, F2 = -1;

// A key script written as texts (typed byte by byte) and key codes.
std::vector<int> keys(std::initializer_list<std::variant<int, std::string_view>> pieces) {
  std::vector<int> out;
  for (const auto& piece : pieces) {
    // get_if gives null for a text piece, whose bytes then go through unsigned char. Without that
    // cast, byte 0xFF could become -1 where char is signed, which is the code of F2.
    if (const int* code = std::get_if<int>(&piece)) out.push_back(*code);
    else
      for (char c : std::get<std::string_view>(piece)) out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

// Only queues the keys. They are used up later, when a read asks the console for input, so a
// script has to be queued before READMODAL or from the on_dry hook.
void script(const std::vector<int>& codes) {
  for (int code : codes) headless().type({code});
}

// An entry for a new private variable at (row, col).
void get(std::string_view name, Value value, std::string_view picture, int row = 5, int col = 10) {
  // The variable has to exist before __GET runs, which throws for an unknown name. DEVPOS then
  // sets where __GET shows the value, so the order of these three calls matters.
  rt::memvars().declare_private(name, std::move(value));
  rt::DEVPOS({row, col});
  rt::__GET({Value(), Value(name), Value(picture), Value(), Value()});
}

// Reads the pending entries with the keys; gives LASTKEY.
int read(const std::vector<int>& codes) {
  // The keys go in first because READMODAL returns only when the read has ended. Its own result,
  // whether a variable changed, is dropped here; tests that need it call READMODAL themselves.
  script(codes);
  rt::READMODAL({Value()});
  return static_cast<int>(rt::LASTKEY({}).num());
}

// The name must already be declared, since the result of find is used without a check. The
// reference gives the variable's current value, so call this after the read that is meant to
// change it.
Value& var(std::string_view name) { return rt::memvars().find(name)->deref(); }

// Wraps the function as a native block and ties it to the key. During a read the handler gets
// three arguments: the routine name, a line number and the name of the entry being edited.
void bind(int key, std::function<Value(const rt::Args&)> fn) {
  rt::SETKEY({key, Value(rt::Block::native(std::move(fn)))});
}

// scope stands before screen because members are initialised in the order they are declared, and
// rt::ui() is asked for its screen inside that scope. A test that needs the screen inside a nested
// scope fetches it again.
class FieldEditorTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;
};
using ReadmodalTest = FieldEditorTest;
using GetreadTest = FieldEditorTest;

// --- the editing keys ----------------------------------------------------

struct TextCase {
  const char* name;
  std::vector<int> keys;
  // The starting text also fixes the size of the entry: ten characters, blanks included, give ten
  // positions, and the result has the same length.
  const char* start;
  const char* picture;
  std::string expected;
  // The key expected from LASTKEY, which tells how the read ended. Esc and PgDn both end it, but
  // only Esc drops the edit.
  int last_key;
};

// Runs each key script on a single entry and compares the variable afterwards. For example, RIGHT,
// INS, "xy" on "ABCDEFGH  " puts x and y after A, pushes BCDEFGH two places right into the two
// blanks and gives "AxyBCDEFGH".
TEST_F(FieldEditorTest, EditingKeysOnATextEntry) {
  const TextCase cases[] = {
      {"overwrite from the first position", keys({"xy", ENTER}), "ABCDEFGHIJ", "", "xyCDEFGHIJ", ENTER},
      {"typing past the end is refused", keys({"0123456789AB", ENTER}), "          ", "", "0123456789", ENTER},
      {"Right moves on", keys({RIGHT, RIGHT, RIGHT, "x", ENTER}), "ABCDEFGHIJ", "", "ABCxEFGHIJ", ENTER},
      {"Right stops on the last position",
       keys({RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, "x", ENTER}), "ABCDEFGHIJ",
       "", "ABCDEFGHIx", ENTER},
      {"Left stops on the first position", keys({LEFT, "x", ENTER}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", ENTER},
      {"Home", keys({RIGHT, RIGHT, HOME, "x", ENTER}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", ENTER},
      {"End goes after the last non-blank", keys({END, "d", ENTER}), "abc       ", "", "abcd      ", ENTER},
      {"End on a blank entry goes home", keys({RIGHT, END, "x", ENTER}), "          ", "", "x         ", ENTER},
      {"End on a full entry stands past the last position", keys({END, "x", ENTER}), "ABCDEFGHIJ", "", "ABCDEFGHIJ",
       ENTER},
      {"Backspace deletes left and pulls the rest", keys({RIGHT, RIGHT, BS, ENTER}), "ABCDEFGHIJ", "", "ACDEFGHIJ ",
       ENTER},
      {"Backspace on the first position does nothing", keys({BS, "x", ENTER}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", ENTER},
      {"Backspace after filling the entry deletes the byte just typed", keys({"0123456789", BS, ENTER}),
       "          ", "", "012345678 ", ENTER},
      {"Backspace after End on a full entry deletes the last byte", keys({END, BS, BS, ENTER}), "ABCDEFGHIJ", "",
       "ABCDEFGH  ", ENTER},
      {"Del deletes at the cursor and pulls the rest", keys({RIGHT, DEL, ENTER}), "ABCDEFGHIJ", "", "ACDEFGHIJ ",
       ENTER},
      {"Del on the last position blanks it", keys({END, DEL, ENTER}), "ABCDEFGHIJ", "", "ABCDEFGHI ", ENTER},
      {"Ctrl-Y blanks to the end", keys({RIGHT, RIGHT, RIGHT, CTRL_Y, ENTER}), "ABCDEFGHIJ", "", "ABC       ", ENTER},
      {"Ctrl-U puts the value back and goes home", keys({"xyz", DEL, CTRL_U, "q", ENTER}), "ABCDEFGHIJ", "",
       "qBCDEFGHIJ", ENTER},
      {"insert shifts right into the trailing blanks", keys({RIGHT, INS, "xy", ENTER}), "ABCDEFGH  ", "",
       "AxyBCDEFGH", ENTER},
      {"Ins twice is overwrite again", keys({INS, INS, "x", ENTER}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", ENTER},
      {"insert on the last blank position fills it", keys({END, INS, "x", ENTER}), "ABCDEFGHI ", "", "ABCDEFGHIx",
       ENTER},
      {"Ctrl-Right goes to the next word", keys({CTRL_RIGHT, "X", ENTER}), "one two   ", "", "one Xwo   ", ENTER},
      {"Ctrl-Right past the last word goes after it", keys({CTRL_RIGHT, CTRL_RIGHT, "X", ENTER}), "one two   ", "",
       "one twoX  ", ENTER},
      {"Ctrl-Left goes to the start of the word", keys({RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, CTRL_LEFT, "X", ENTER}),
       "one two   ", "", "one Xwo   ", ENTER},
      {"Ctrl-Left from a word's start goes to the word before", keys({END, CTRL_LEFT, CTRL_LEFT, "X", ENTER}),
       "one two   ", "", "Xne two   ", ENTER},
      {"control keys and unbound special keys do nothing", keys({F1, 12, ALT_Z, F2, SHIFT_TAB, "x", ENTER}),
       "ABCDEFGHIJ", "", "xBCDEFGHIJ", ENTER},
      {"CP437 bytes are kept as typed", keys({0x81, 0xDB, ENTER}), "ABCDEFGHIJ", "", "\x81\xDB" "CDEFGHIJ", ENTER},
      {"@! upper-cases typed letters", keys({"name1", ENTER}), "          ", "@!", "NAME1     ", ENTER},
      {"@! upper-cases CP437 letters too", keys({0x81, ENTER}), "ab", "@!", "\x9A" "B", ENTER},
      {"@N is ignored", keys({"x", ENTER}), "ab        ", "@N", "xb        ", ENTER},
      {"@# takes any byte in the case typed", keys({"a-Z!", ENTER}), "ABCDEFGHIJ", "@#", "a-Z!EFGHIJ", ENTER},
      {"a template fixes its literals and filters each position", keys({"5a678", ENTER}), "12-34", "99-99", "56-78",
       ENTER},
      {"@R keeps the template's literals out of the value", keys({"5678", ENTER}), "1234", "@R 99-99", "5678",
       ENTER},
      {"PgDn ends the read keeping the edit", keys({"x", PGDN}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", PGDN},
      {"PgUp ends the read keeping the edit", keys({"x", PGUP}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", PGUP},
      {"Ctrl-W ends the read keeping the edit", keys({"x", CTRL_W}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", CTRL_W},
      {"Esc ends the read dropping the edit", keys({"xyz", ESC}), "ABCDEFGHIJ", "", "ABCDEFGHIJ", ESC},
      {"Down leaves the last entry", keys({"x", DOWN}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", DOWN},
      {"Tab leaves the last entry", keys({"x", TAB}), "ABCDEFGHIJ", "", "xBCDEFGHIJ", TAB},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A nested scope for each case, so that V1, the pending entries and the insert mode of one
    // case do not reach the next.
    rt::RuntimeScope fresh;
    get("V1", Value(c.start), c.picture);
    EXPECT_EQ(read(c.keys), c.last_key);
    EXPECT_EQ(var("V1").text(), c.expected);
    // A key still waiting means that an earlier key ended the read, which the value and the last
    // key alone might not reveal.
    EXPECT_EQ(headless().scripted(), 0u) << "the read ended before its last key";
  }
}

// Twenty characters fill V1 exactly, and x, y and z are then refused. The test looks at the entry
// before it is left, when the text is on the screen but not yet in the variable, and then goes on
// through V2.
TEST_F(FieldEditorTest, TypingPastTheEndKeepsTheCursorOnTheLastPositionAndTheReadGoesOn) {
  get("V1", Value(std::string(20, ' ')), "@#", 5, 10);
  get("V2", Value("abc"), "@#", 6, 10);
  int rings = 0;
  // Takes the place of the console's own bell, so refusals can be counted. The lambda holds rings
  // by reference, so the counter has to outlive the read.
  rt::getlist().bell = [&rings] { ++rings; };
  script(keys({"12345678901234567890", "xyz"}));
  bool looked = false;
  headless().on_dry = [&] {
    // The hook may run again if the keys run out later. exchange gives the old flag and sets it,
    // so the checks and the extra keys happen once.
    if (std::exchange(looked, true)) return;
    EXPECT_EQ(rt::READVAR({}).text(), "V1");
    // The entry covers columns 10 to 29. After its last position is filled the cursor is shown on
    // that position, not on column 30.
    EXPECT_EQ(screen.cursor().col, 29);
    EXPECT_EQ(var("V1").text(), std::string(20, ' ')) << "written before the entry was left";
    EXPECT_EQ(row_text(5, 10, 29), "12345678901234567890");
    EXPECT_EQ(rings, 3) << "one ring for each key refused";
    // One Enter leaves V1 and the other leaves V2, which is the last entry and so ends the read.
    headless().type({ENTER, ENTER});
  };
  rt::READMODAL({});
  // Without this check the test could pass even though the hook, and every expectation in it, had
  // not run.
  EXPECT_TRUE(looked);
  EXPECT_EQ(var("V1").text(), "12345678901234567890");
  EXPECT_EQ(rt::LASTKEY({}).num(), ENTER);
}

struct FullCase {
  const char* name;
  std::vector<int> keys;
  const char* start;
  const char* picture;
  std::string expected;
  // How many keys must be refused with the bell. A key that fails a template's filter is ignored
  // in silence and does not count.
  int rings;
};

// No key typed into an entry loses a byte already there: with no room left the
// key is refused with the bell, and the entry stays as it is.
TEST_F(FieldEditorTest, AFullEntryRefusesTheNextKeyWithTheBell) {
  // After a full entry the cursor is past the end but shown on the last position. Left therefore
  // goes to the ninth position: "0123456789X", LEFT, "y" gives "01234567y9". Backspace instead
  // removes the tenth byte and makes room there. In "a very long text" ten of the sixteen bytes
  // fit, which leaves six rings.
  const FullCase cases[] = {
      {"a text longer than the entry keeps its first bytes", keys({"a very long text", ENTER}), "          ", "",
       "a very lon", 6},
      {"exactly full: the last position is filled, no ring", keys({"0123456789", ENTER}), "          ", "",
       "0123456789", 0},
      {"one too many", keys({"0123456789X", ENTER}), "          ", "", "0123456789", 1},
      {"the last position typed over, then one more", keys({END, LEFT, RIGHT, "xy", ENTER}), "ABCDEFGHIJ", "",
       "ABCDEFGHIx", 1},
      {"End on a full entry", keys({END, "x", ENTER}), "ABCDEFGHIJ", "", "ABCDEFGHIJ", 1},
      {"moving back makes room to type over", keys({"0123456789X", LEFT, "y", ENTER}), "          ", "",
       "01234567y9", 1},
      {"Backspace after the end makes room again", keys({"0123456789X", BS, "z", ENTER}), "          ", "",
       "012345678z", 1},
      {"@! upper-cases up to the end", keys({"abcdefghijkl", ENTER}), "          ", "@!", "ABCDEFGHIJ", 2},
      {"a template's last position", keys({"56789", ENTER}), "12-34", "99-99", "56-78", 1},
      {"insert into a full entry", keys({INS, "x", RIGHT, "y", ENTER}), "ABCDEFGHIJ", "", "ABCDEFGHIJ", 2},
      {"insert into an entry with a blank at its end", keys({INS, "xy", ENTER}), "ABCDEFGHI ", "", "xABCDEFGHI",
       1},
      {"insert pushes nothing out of a template's run", keys({INS, "7", ENTER}), "12-3 ", "99-99", "12-3 ", 1},
      {"insert on the last blank position, then one more", keys({END, INS, "xy", ENTER}), "ABCDEFGHI ", "",
       "ABCDEFGHIx", 1},
      {"a refused letter in a digit position does not ring", keys({"5678a", ENTER}), "12-34", "99-99", "56-78", 0},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    int rings = 0;
    // Set inside the loop, after the fresh scope is opened and before the read, so each case
    // counts its refusals from zero.
    rt::getlist().bell = [&rings] { ++rings; };
    get("V1", Value(c.start), c.picture);
    EXPECT_EQ(read(c.keys), ENTER);
    EXPECT_EQ(var("V1").text(), c.expected);
    EXPECT_EQ(rings, c.rings);
    EXPECT_EQ(headless().scripted(), 0u);
  }
}

// The hook runs three times: before any key, after Ins, and in the second entry. The x typed there
// tells the modes apart, since insert makes "de " into "xde" while overwrite would make it "xe ".
TEST_F(FieldEditorTest, InsertModeShowsABlockCursorAndLastsForTheRead) {
  get("V1", Value("abc"), "", 5, 10);
  get("V2", Value("de "), "", 6, 10);
  // The cursor is hidden and put at 0,0 after the entries are shown, so that the checks after the
  // read can tell a restored cursor from one left in the last entry.
  rt::SETCURSOR({0});
  rt::SETPOS({0, 0});
  std::vector<rt::CursorState> seen;
  headless().on_dry = [&] {
    seen.push_back(screen.cursor());
    // The number of looks so far picks the next keys. The last branch types the Enter that ends
    // the read from V2.
    if (seen.size() == 1) headless().type({INS});
    else if (seen.size() == 2) headless().type({ENTER, 'x'});
    else headless().type({ENTER});
  };
  rt::READMODAL({});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].visible);
  EXPECT_FALSE(seen[0].block) << "overwrite is the starting mode";
  EXPECT_TRUE(seen[1].block);
  EXPECT_EQ(seen[2].row, 6);
  EXPECT_TRUE(seen[2].block) << "insert stays on in the next entry";
  EXPECT_EQ(var("V2").text(), "xde");
  // The read leaves the cursor as it found it.
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_EQ(screen.cursor().row, 0);
  EXPECT_EQ(screen.cursor().col, 0);

  // A new read starts in overwrite again.
  get("V3", Value("ghi"), "");
  // The old hook would type more keys of its own, and this read is fully scripted.
  headless().on_dry = nullptr;
  // In insert mode the full entry would refuse the x and stay "ghi", so "xhi" shows that overwrite
  // is back.
  read(keys({"x", ENTER}));
  EXPECT_EQ(var("V3").text(), "xhi");
}

// --- the types -------------------------------------------------------------

struct LogicalCase {
  const char* name;
  std::vector<int> keys;
  bool start;
  const char* picture;
  bool expected;
  // What the entry shows once left. Without a template that is T or F, and with the template Y it
  // is Y or N, although the variable holds the same logical value.
  const char* shown;
};

// Each accepted letter replaces the value and the cursor stays on the single position, so "y"
// followed by "n" ends as false. Letters outside the accepted set and the deleting keys leave the
// value as it was.
TEST_F(FieldEditorTest, LogicalEntryTakesYesAndNoLetters) {
  const LogicalCase cases[] = {
      {"y", keys({"y", ENTER}), false, "", true, "T"},
      {"Y", keys({"Y", ENTER}), false, "", true, "T"},
      {"t", keys({"t", ENTER}), false, "", true, "T"},
      {"T", keys({"T", ENTER}), false, "", true, "T"},
      {"n", keys({"n", ENTER}), true, "", false, "F"},
      {"N", keys({"N", ENTER}), true, "", false, "F"},
      {"f", keys({"f", ENTER}), true, "", false, "F"},
      {"F", keys({"F", ENTER}), true, "", false, "F"},
      {"the last letter counts", keys({"y", "n", ENTER}), false, "", false, "F"},
      {"other keys are ignored", keys({"x", "1", " ", ENTER}), false, "", false, "F"},
      {"deleting keys leave the value", keys({BS, DEL, CTRL_Y, ENTER}), true, "", true, "T"},
      {"@N is ignored", keys({"y", ENTER}), false, "@N", true, "T"},
      {"a Y template shows Y and N", keys({"t", ENTER}), false, "Y", true, "Y"},
  };
  for (const LogicalCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    get("V1", Value(c.start), c.picture);
    EXPECT_EQ(read(c.keys), ENTER);
    EXPECT_EQ(var("V1").logical(), c.expected);
    // Columns 10 to 10: a logical entry is one column wide.
    EXPECT_EQ(row_text(5, 10, 10), c.shown);
    EXPECT_EQ(headless().scripted(), 0u);
  }
}

struct NumberCase {
  const char* name;
  std::vector<int> keys;
  // A Value rather than a text, because the width and the decimals stored with a number decide how
  // the entry is laid out.
  Value start;
  const char* picture;
  double expected;
  std::string shown;  // the entry once left
};

// A digit typed as the first accepted key clears the old number, while a move first keeps it for
// editing. In the ten columns of 42, END stands past the 2, LEFT goes to the 4 and "7" makes it
// 72. With two decimals the entry is 13 columns wide, and 7.125 is rounded to 7.13.
TEST_F(FieldEditorTest, NumberEntryEditsItsTextAndKeepsItsShape) {
  const NumberCase cases[] = {
      {"the first digit replaces the number", keys({"7", ENTER}), Value::number(12.5, -1, 2), "", 7,
       "         7.00"},
      {"a computed number keeps the decimals it showed", keys({"7", ENTER}), Value(12.5), "", 7, "         7.00"},
      {"decimals past the shown ones are rounded", keys({"7.125", ENTER}), Value::number(12.5, -1, 2), "", 7.13,
       "         7.13"},
      {"a sign", keys({"-5", ENTER}), Value(42), "", -5, "        -5"},
      {"a refused first key does not count as the first", keys({"a", "9", ENTER}), Value(42), "", 9,
       "         9"},
      {"after a move the digits are edited in place", keys({END, LEFT, "7", ENTER}), Value(42), "", 72,
       "        72"},
      {"past the last digit a digit is refused", keys({END, "7", ENTER}), Value(42), "", 42, "        42"},
      {"Backspace at the end", keys({END, BS, ENTER}), Value(42), "", 4, "         4"},
      {"a field's width and decimals stay", keys({"12", ENTER}), Value::number(5, 6, 1), "", 12, "  12.0"},
      {"a template's point takes the decimals", keys({"7.25", ENTER}), Value::number(12.5, -1, 2), "999.99", 7.25,
       "  7.25"},
      {"@# is ignored", keys({"3", ENTER}), Value(42), "@#", 3, "         3"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    get("V1", c.start, c.picture);
    EXPECT_EQ(read(c.keys), ENTER);
    EXPECT_DOUBLE_EQ(var("V1").num(), c.expected);
    // Editing changes the number but not the width stored with it, so a later display keeps its
    // layout.
    EXPECT_EQ(var("V1").number().width, c.start.number().width);
    // The last column follows from the length of the expected text: 13 characters starting at
    // column 10 end at column 22.
    EXPECT_EQ(row_text(5, 10, 9 + static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(headless().scripted(), 0u);
  }
  // 12.50 edited to 7 is 7 with 2 decimals.
  get("N", Value::number(12.5, -1, 2), "");
  // The decimals are part of the value as well: typing 7 over 12.50 must not turn it into a number
  // without decimals.
  read(keys({"7", ENTER}));
  EXPECT_EQ(var("N").number().decimals, 2);
}

struct DateCase {
  const char* name;
  std::vector<int> keys;
  const char* expected;  // as DTOC gives it
  // Enter does not leave the entry while its date does not exist, so the last key shows whether
  // the read ended by a later Enter or by Esc.
  int last_key;
};

// Every case starts from 01/02/2026, and positions not typed over keep their digits: "1231"
// changes month and day and leaves 2026. Typing "13" gives 13/02/2026, which Enter refuses. HOME
// and "11" then make it 11/02/2026, which the second Enter accepts.
TEST_F(FieldEditorTest, DateEntryTakesDigitsBetweenFixedSlashes) {
  const DateCase cases[] = {
      {"all eight digits", keys({"12312025", ENTER}), "12/31/2025", ENTER},
      {"a ninth digit is refused", keys({"123120259", ENTER}), "12/31/2025", ENTER},
      {"month and day only", keys({"1231", ENTER}), "12/31/2026", ENTER},
      {"letters are refused", keys({"ab12", ENTER}), "12/02/2026", ENTER},
      {"Right passes over a slash", keys({RIGHT, RIGHT, "05", ENTER}), "01/05/2026", ENTER},
      {"insert does not shift a date", keys({INS, "1", ENTER}), "11/02/2026", ENTER},
      {"Backspace at the end blanks the last digit", keys({END, BS, "7", ENTER}), "01/02/2027", ENTER},
      {"a blanked date is the empty date", keys({CTRL_Y, ENTER}), "  /  /    ", ENTER},
      {"a date that does not exist keeps the cursor in the entry", keys({"13", ENTER, HOME, "11", ENTER}),
       "11/02/2026", ENTER},
      {"Esc still leaves a date that does not exist", keys({"0230", ENTER, ESC}), "01/02/2026", ESC},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    get("V1", Value(rt::date_from_ymd(2026, 1, 2)), "");
    // __GET shows the value at once, before any read, with the month first and a four-digit year.
    EXPECT_EQ(row_text(5, 10, 19), "01/02/2026");
    EXPECT_EQ(read(c.keys), c.last_key);
    EXPECT_EQ(rt::format_date(var("V1").date()), c.expected);
    EXPECT_EQ(headless().scripted(), 0u);
  }
}

// An entry with no positions is still a stop in the read: the cursor stands at its column and
// READVAR names it, although there is nothing to edit.
TEST_F(FieldEditorTest, AnEmptyTextEntryCanBeEnteredButTakesNoCharacters) {
  get("V1", Value(""), "@!", 5, 10);
  get("V2", Value("abc"), "@!", 6, 10);
  bool looked = false;
  headless().on_dry = [&] {
    if (std::exchange(looked, true)) return;
    EXPECT_EQ(rt::READVAR({}).text(), "V1");
    EXPECT_EQ(screen.cursor().row, 5);
    EXPECT_EQ(screen.cursor().col, 10);
    EXPECT_EQ(row_text(5, 10, 11), "  ");
    // The keys up to the first Enter must do nothing in V1. The z then goes to V2, where @! makes
    // it Z, so a key wrongly carried over would show there.
    script(keys({"xy", BS, DEL, END, ENTER, "z", ENTER}));
  };
  rt::READMODAL({});
  EXPECT_TRUE(looked);
  EXPECT_EQ(var("V1").text(), "");
  EXPECT_EQ(var("V2").text(), "ZBC");
}

// Only four of the ten characters fit in the entry, in columns 10 to 13, and the output position
// moves past those four alone. The variable keeps its full text.
TEST_F(FieldEditorTest, ScrollWidthShowsAWindowThatFollowsTheCursor) {
  get("V1", Value("ABCDEFGHIJ"), "@S4", 5, 10);
  EXPECT_EQ(row_text(5, 10, 14), "ABCD ");
  EXPECT_EQ(rt::COL({}).num(), 14);
  bool looked = false;
  headless().on_dry = [&] {
    if (std::exchange(looked, true)) return;
    // END stands past J, so the window has moved to the last four characters and the cursor is
    // shown on J at column 13.
    EXPECT_EQ(row_text(5, 10, 14), "GHIJ ");
    EXPECT_EQ(screen.cursor().col, 13);
    headless().type({HOME, 'x', ENTER});
  };
  script({END});
  rt::READMODAL({});
  EXPECT_EQ(var("V1").text(), "xBCDEFGHIJ");
  // Once left, the entry shows its text from the first character again.
  EXPECT_EQ(row_text(5, 10, 14), "xBCD ");
}

// --- moving between entries, ending the read ---------------------------------

struct FormCase {
  const char* name;
  std::vector<int> keys;
  const char* v1;
  const char* v2;
  const char* v3;
  // The key that ended the read. Enter, Down and Tab end it only from the last entry, while PgDn,
  // PgUp, Ctrl-W and Esc end it from whichever entry is being edited.
  int last_key;
};

// Three entries editing the caller's variables A, B and C through by-reference
// parameters V1-V3, as the pop-up form registers them.
TEST_F(ReadmodalTest, KeysMoveBetweenEntriesAndEndTheRead) {
  // An entry is written to its variable when it is left, so Esc cannot undo the ones before it: x,
  // ENTER, y, ENTER, z, ESC gives "xaa", "ybb" and an unchanged "ccc". After x, ENTER, UP, q, ESC
  // the first entry goes back to "xaa", the value it had on the second visit, and not to "aaa".
  const FormCase cases[] = {
      {"Enter moves on and ends the read from the last", keys({"x", ENTER, "y", ENTER, "z", ENTER}), "xaa", "ybb",
       "zcc", ENTER},
      {"Down and Tab move on", keys({"x", DOWN, "y", TAB, "z", DOWN}), "xaa", "ybb", "zcc", DOWN},
      {"Up goes back", keys({ENTER, ENTER, UP, "q", ENTER, ENTER}), "aaa", "qbb", "ccc", ENTER},
      {"Shift-Tab goes back", keys({ENTER, SHIFT_TAB, "q", ENTER, ENTER, ENTER}), "qaa", "bbb", "ccc", ENTER},
      {"Up on the first entry stays in it, text and cursor kept", keys({"x", UP, SHIFT_TAB, "y", ENTER, ENTER, ENTER}),
       "xya", "bbb", "ccc", ENTER},
      {"Ctrl-Home goes to the first entry", keys({ENTER, "y", ENTER, CTRL_HOME, "q", PGDN}), "qaa", "ybb", "ccc",
       PGDN},
      {"PgDn ends the read keeping the entry's edit", keys({"x", PGDN}), "xaa", "bbb", "ccc", PGDN},
      {"PgUp ends the read keeping the entry's edit", keys({ENTER, "y", PGUP}), "aaa", "ybb", "ccc", PGUP},
      {"Ctrl-W ends the read keeping the entry's edit", keys({ENTER, ENTER, "z", CTRL_W}), "aaa", "bbb", "zcc",
       CTRL_W},
      {"Esc restores only the entry being edited", keys({"x", ENTER, "y", ENTER, "z", ESC}), "xaa", "ybb", "ccc",
       ESC},
      {"Esc restores the value the entry had when the cursor came back", keys({"x", ENTER, UP, "q", ESC}), "xaa",
       "bbb", "ccc", ESC},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    rt::Memvars& vars = rt::memvars();
    Value& a = vars.declare_private("A", Value("aaa"));
    Value& b = vars.declare_private("B", Value("bbb"));
    Value& cc = vars.declare_private("C", Value("ccc"));
    {
      // The parameters and the read stay inside this block. The checks after it look at A, B and C
      // directly, so they show that the edits went through the references.
      rt::PrivateFrame form;
      int row = 5;
      const std::pair<const char*, Value*> parameters[] = {{"V1", &a}, {"V2", &b}, {"V3", &cc}};
      for (auto [name, target] : parameters) {
        // V1 holds a reference to A, not a copy of it, so what the entry writes to V1 lands in A.
        // The same goes for V2 with B and V3 with C.
        vars.declare_private(name, rt::ref(*target));
        rt::DEVPOS({row++, 10});
        rt::__GET({Value(), Value(std::string("M->") + name), Value("@N"), Value(), Value()});
      }
      EXPECT_EQ(read(c.keys), c.last_key);
    }
    EXPECT_EQ(a.text(), c.v1);
    EXPECT_EQ(b.text(), c.v2);
    EXPECT_EQ(cc.text(), c.v3);
    EXPECT_EQ(headless().scripted(), 0u) << "the read ended before its last key";
    // A finished read leaves nothing pending, even when it ended before the last entry was
    // reached.
    EXPECT_TRUE(rt::getlist().pending().empty());
  }
}

// Three looks during one read: before any key, after a typed byte, and in the second entry. The
// highlight has to move with the cursor and be gone from both entries at the end.
TEST_F(ReadmodalTest, EntriesShowUnselectedExceptTheOneBeingEdited) {
  rt::SETCOLOR({"W/B,GR+/R,,,B/W"});
  // The high digit is the background and the low digit the foreground. 0x4E is bright yellow on
  // red, the second pair GR+/R, and 0x71 is blue on white, the fifth pair B/W.
  const int enhanced = 0x4E, unselected = 0x71;
  get("V1", Value("aaa"), "", 5, 10);
  get("V2", Value("bbb"), "", 6, 10);
  EXPECT_EQ(row_text(5, 10, 12), "aaa");
  EXPECT_EQ(attr_at(5, 10), unselected);
  EXPECT_EQ(attr_at(6, 12), unselected);
  // Column 13 still has the attribute 0x07 and not 0x17, which W/B would give, so showing the
  // value touched only its own three columns.
  EXPECT_EQ(attr_at(6, 13), 0x07) << "nothing drawn past the value";
  int step = 0;
  headless().on_dry = [&] {
    switch (step++) {
      case 0:
        EXPECT_EQ(attr_at(5, 10), enhanced);
        EXPECT_EQ(attr_at(5, 12), enhanced);
        EXPECT_EQ(attr_at(6, 10), unselected);
        headless().type({'x'});
        break;
      case 1:
        EXPECT_EQ(row_text(5, 10, 12), "xaa") << "the typed byte shows at once";
        headless().type({ENTER});
        break;
      case 2:
        EXPECT_EQ(row_text(5, 10, 12), "xaa");
        EXPECT_EQ(attr_at(5, 10), unselected);
        EXPECT_EQ(attr_at(6, 11), enhanced);
        headless().type({ENTER});
        break;
      default: break;
    }
  };
  rt::READMODAL({});
  // Three means that each numbered look ran once and that the read ended without asking for
  // another key.
  EXPECT_EQ(step, 3);
  for (int row : {5, 6})
    for (int col = 10; col <= 12; ++col) EXPECT_EQ(attr_at(row, col), unselected) << row << "," << col;
}

// --- hot keys ------------------------------------------------------------------

// The search form's first two entries: the field name and the literal flag.
class GetreadHotKeyTest : public FieldEditorTest {
 protected:
  // FSEARCH and SVALUE are declared before the frame is opened, and V1 and V2 inside it as
  // references to them, as when a form gets the caller's variables as parameters.
  void SetUp() override {
    rt::Memvars& vars = rt::memvars();
    fsearch = &vars.declare_private("FSEARCH", Value(std::string(10, ' ')));
    svalue = &vars.declare_private("SVALUE", Value("bbb"));
    frame.emplace();
    vars.declare_private("V1", rt::ref(*fsearch));
    vars.declare_private("V2", rt::ref(*svalue));
  }
  // Kept apart from SetUp because __GET shows the value at once: a test that wants another
  // starting text changes FSEARCH before calling this.
  void open_form() {
    rt::DEVPOS({10, 47});
    rt::__GET({Value(), Value("M->V1"), Value("@!"), Value(), Value()});
    rt::DEVPOS({11, 47});
    rt::__GET({Value(), Value("M->V2"), Value("@#"), Value(), Value()});
  }
  // The field-name hot key: in the first entry it types a name and Enter.
  void bind_field_pick() {
    bind(ALT_F, [this](const rt::Args& args) {
      // READVAR and FSEARCH are read at the moment the handler runs, so a test can check what the
      // read had already saved and which entry it was in.
      calls.push_back({args[0].text(), args[1].num(), args[2].text(), rt::READVAR({}).text(), fsearch->text()});
      const std::string name = rt::READVAR({}).text();
      // The length is checked first because size() - 2 would wrap round for a shorter name. Only
      // the first entry gets the keys; in another one the handler records the call and puts
      // nothing.
      if (name.size() >= 2 && name.substr(name.size() - 2) == "V1") rt::__KEYBOARD({"NAME\r"});
      return Value("");
    });
  }
  struct Call {
    std::string routine;
    double line;
    std::string name;
    std::string readvar;
    std::string variable;  // FSEARCH when the handler ran
  };
  Value* fsearch = nullptr;
  Value* svalue = nullptr;
  // An optional lets the frame open in SetUp, after the caller's variables are declared. As a
  // member of the derived class it is destroyed before the base class's scope, so the frame closes
  // while the runtime still exists.
  std::optional<rt::PrivateFrame> frame;
  std::vector<Call> calls;
};

// The only scripted key is the hot key. The "NAME" and the Enter that the handler puts fill the
// first entry and leave it, so when the keys run out the read is waiting in M->V2.
TEST_F(GetreadHotKeyTest, PickedNameFillsABlankEntryAndMovesToTheNext) {
  open_form();
  bind_field_pick();
  bool looked = false;
  headless().on_dry = [&] {
    if (std::exchange(looked, true)) return;
    EXPECT_EQ(rt::READVAR({}).text(), "M->V2");
    EXPECT_EQ(fsearch->text(), "NAME      ");
    EXPECT_EQ(row_text(10, 47, 56), "NAME      ");
    headless().type({ENTER});
  };
  EXPECT_EQ(read({ALT_F}), ENTER);
  EXPECT_EQ(fsearch->text(), "NAME      ");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].routine, "READMODAL");
  EXPECT_EQ(calls[0].line, 0);
  EXPECT_EQ(calls[0].name, "M->V1");
  EXPECT_EQ(calls[0].readvar, "M->V1");
  EXPECT_EQ(rt::READVAR({}).text(), "") << "no read after the read";
}

TEST_F(GetreadHotKeyTest, PickedNameIsTypedFromTheCursorOverExistingText) {
  *fsearch = Value("LONGFIELD1");
  open_form();
  bind_field_pick();
  // Two Rights put the cursor on the N of LONGFIELD1, and NAME is typed over NGFI: LO + NAME +
  // ELD1. The Enter the handler puts leaves this entry and the scripted one ends the read.
  read({RIGHT, RIGHT, ALT_F, ENTER});
  EXPECT_EQ(fsearch->text(), "LONAMEELD1");
}

TEST_F(GetreadHotKeyTest, TheKeyDoesNothingInAnotherEntry) {
  open_form();
  bind_field_pick();
  // The first Enter moves to M->V2, where the handler is still called but puts no keys. The x
  // after it therefore goes into SVALUE.
  read({ENTER, ALT_F, 'x', ENTER});
  EXPECT_EQ(fsearch->text(), std::string(10, ' '));
  EXPECT_EQ(svalue->text(), "xbb");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].readvar, "M->V2");
}

TEST_F(GetreadHotKeyTest, KeysTypedAfterTheHotKeyComeAfterTheKeysItPuts) {
  open_form();
  bind_field_pick();
  // The x and the Enter are already queued on the console when the handler runs. The type-ahead is
  // read before them, so NAME and its Enter come first and the x lands in the second entry.
  EXPECT_EQ(read({ALT_F, 'x', ENTER}), ENTER);
  EXPECT_EQ(fsearch->text(), "NAME      ");
  EXPECT_EQ(svalue->text(), "xbb");
}

TEST_F(GetreadHotKeyTest, KeysAlreadyInTheTypeAheadAreReplacedByTheKeysItPuts) {
  open_form();
  bind('#', [](const rt::Args&) {
    rt::__KEYBOARD({"NAME\r"});
    return Value("");
  });
  // Both bytes are in the type-ahead. The # is taken from it and runs the handler, whose own
  // __KEYBOARD replaces the q, so no Q appears in FSEARCH and no q in SVALUE.
  rt::__KEYBOARD({"#q"});  // 'q' waits in the type-ahead when the handler runs
  EXPECT_EQ(read({ENTER}), ENTER);
  EXPECT_EQ(fsearch->text(), "NAME      ");
  EXPECT_EQ(svalue->text(), "bbb");
}

// Saving first lets the handler see "AB", and showing the variable again afterwards lets the user
// see "ZZ". The cursor stays two positions in, at column 47 + 2, so the next x gives "ZZX".
TEST_F(GetreadHotKeyTest, TheEditedTextIsSavedBeforeTheHandlerAndItsValueShownAfter) {
  open_form();
  bind(F2, [&](const rt::Args&) {
    calls.push_back({"", 0, "", "", fsearch->text()});
    rt::memvars().assign("V1", Value("ZZ        "));  // through the parameter to FSEARCH
    return Value("");
  });
  bool looked = false;
  headless().on_dry = [&] {
    if (std::exchange(looked, true)) return;
    EXPECT_EQ(row_text(10, 47, 56), "ZZ        ");
    EXPECT_EQ(screen.cursor().col, 49) << "the cursor stays where it was";
    headless().type({'x', ENTER, ENTER});
  };
  read(keys({"ab", F2}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variable, "AB        ");
  EXPECT_EQ(fsearch->text(), "ZZX       ");
}

// Ctrl-U goes back to the blanks the entry came in with, not to the "AB" saved before the handler
// or the "ZZ" the handler assigned.
TEST_F(GetreadHotKeyTest, CtrlUAfterTheHandlerChangedTheVariablePutsTheFirstValueBack) {
  open_form();
  bind(F2, [](const rt::Args&) {
    rt::memvars().assign("V1", Value("ZZ        "));
    return Value("");
  });
  read(keys({"ab", F2, CTRL_U, ENTER, ENTER}));
  EXPECT_EQ(fsearch->text(), std::string(10, ' '));
}

TEST_F(GetreadHotKeyTest, EscAfterTheHandlerRestoresTheValueTheEntryCameInWith) {
  open_form();
  bind(F2, [](const rt::Args&) { return Value(""); });
  // By the time of the Esc, "AB" has already been saved to FSEARCH for the handler. Esc has to
  // write the old value back, since dropping the edited text alone would leave "AB" there.
  read(keys({"ab", F2, ESC}));
  EXPECT_EQ(fsearch->text(), std::string(10, ' '));
  EXPECT_EQ(rt::LASTKEY({}).num(), ESC);
}

// "13" makes the month 13, so the variable keeps 01/02/2026 while the handler runs and the typed
// text stays in the entry. The cursor has passed the slash, LEFT goes back over it to the 3, and
// "2" makes the date 12/02/2026.
TEST_F(FieldEditorTest, AHotKeyKeepsADateThatDoesNotExistAsTyped) {
  get("V1", Value(rt::date_from_ymd(2026, 1, 2)), "");
  Value seen;
  bind(F2, [&](const rt::Args&) {
    seen = var("V1");
    return Value("");
  });
  read(keys({"13", F2, LEFT, "2", ENTER}));
  EXPECT_EQ(seen.date(), rt::date_from_ymd(2026, 1, 2)) << "nothing to save";
  EXPECT_EQ(rt::format_date(var("V1").date()), "12/02/2026");
}

// The handler starts a second read inside the first one. That inner read must take only the entry
// W, and afterwards the outer read must carry on in V1 with its own entries and name.
TEST_F(FieldEditorTest, AHandlerMayReadEntriesOfItsOwn) {
  get("V1", Value("aaa"), "", 5, 10);
  get("V2", Value("bbb"), "", 6, 10);
  std::string inner_readvar, after_readvar;
  bind(F2, [&](const rt::Args&) {
    get("W", Value("www"), "", 20, 0);
    rt::READMODAL({});
    after_readvar = rt::READVAR({}).text();
    return Value("");
  });
  bind(F1, [&](const rt::Args&) {
    inner_readvar = rt::READVAR({}).text();
    return Value("");
  });
  // F2 opens the inner read, F1 records its name, and k with the first Enter edits and ends it.
  // The x and the last two Enters belong to V1 and V2 again.
  EXPECT_EQ(read(keys({F2, F1, "k", ENTER, "x", ENTER, ENTER})), ENTER);
  EXPECT_EQ(inner_readvar, "W");
  EXPECT_EQ(after_readvar, "V1");
  EXPECT_EQ(var("W").text(), "kww");
  EXPECT_EQ(var("V1").text(), "xaa");
  EXPECT_EQ(var("V2").text(), "bbb");
}

// --- the list of pending entries -----------------------------------------------

TEST_F(GetreadTest, GetShowsTheValueAndQueuesTheEntryUnderItsUpperCaseName) {
  rt::SETCOLOR({"W/B,GR+/R,,,B/W"});
  rt::memvars().declare_private("v1", Value(true));
  rt::DEVPOS({3, 7});
  // The name is given in lower case and the picture is an empty value. The entry is queued in
  // upper case, the form that READVAR and the handlers later see.
  rt::__GET({Value(), Value("m->v1"), Value(), Value(), Value()});
  EXPECT_EQ(row_text(3, 7, 7), "T");
  EXPECT_EQ(attr_at(3, 7), 0x71);
  // A logical value takes one column, so the output position moves from 7 to 8.
  EXPECT_EQ(rt::COL({}).num(), 8);
  ASSERT_EQ(rt::getlist().pending().size(), 1u);
  EXPECT_EQ(rt::getlist().pending()[0].name, "M->V1");
  EXPECT_EQ(rt::READVAR({}).text(), "");
}

// Three refusals: a name that is not declared, a variable holding an array, and a name that is not
// a text. None of them may leave an entry behind in the list.
TEST_F(GetreadTest, GetRefusesWhatItCannotEdit) {
  EXPECT_THROW(rt::__GET({Value(), Value("NOSUCH"), Value("")}), rt::Error);
  rt::memvars().declare_private("LIST", Value::array(2));
  EXPECT_THROW(rt::__GET({Value(), Value("LIST"), Value("")}), rt::Error);
  EXPECT_THROW(rt::__GET({Value(), Value(3), Value("")}), rt::Error);
  EXPECT_TRUE(rt::getlist().pending().empty());
}

TEST_F(GetreadTest, KillreadDropsThePendingEntries) {
  get("V1", Value("aaa"), "");
  get("V2", Value("bbb"), "");
  rt::__KILLREAD({});
  EXPECT_TRUE(rt::getlist().pending().empty());
  EXPECT_FALSE(rt::READMODAL({}).logical()) << "nothing to read, no key waited for";
}

TEST_F(GetreadTest, KillreadInAHandlerEndsTheReadAfterItsKey) {
  get("V1", Value("aaa"), "", 5, 10);
  get("V2", Value("bbb"), "", 6, 10);
  bind(F2, [](const rt::Args&) {
    rt::__KILLREAD({});
    return Value("");
  });
  // The x is saved before the handler runs, so it stays in V1 even though the handler drops the
  // entries. The read then ends without visiting V2, and F2 is the last key.
  EXPECT_EQ(read(keys({"x", F2})), F2);
  EXPECT_EQ(var("V1").text(), "xaa");
  EXPECT_EQ(var("V2").text(), "bbb");
  EXPECT_EQ(rt::READVAR({}).text(), "");
  // A read ended this way still has to draw the entry it was in without the highlight.
  EXPECT_EQ(attr_at(5, 10), rt::ui().color.unselected);
}

TEST_F(GetreadTest, ReadmodalReportsWhetherAVariableChanged) {
  get("V1", Value("aaa"), "");
  // Enter alone leaves the value as it was, so the result is false. The second read types an x
  // first and gives true.
  script({ENTER});
  EXPECT_FALSE(rt::READMODAL({}).logical());
  get("V2", Value("bbb"), "");
  script({'x', ENTER});
  EXPECT_TRUE(rt::READMODAL({}).logical());
  EXPECT_TRUE(rt::getlist().pending().empty());
}

// --- characters of the text page ---------------------------------------------

constexpr int ch(char32_t c) { return rt::character_key(c); }

struct PageCase {
  const char* name;
  const char* page;
  std::vector<int> keys;
  // The keys made with ch() are characters and have to be turned into bytes of the page. A plain
  // number such as 0xE0 is already a byte of it.
  std::string start;
  std::string picture;
  std::string expected;
  int rings;
  // The characters the page has no bytes for, in the order they were typed. Each of them also
  // rings the bell.
  std::vector<char32_t> refused;
};

TEST_F(FieldEditorTest, TypedCharactersGoInAsTheTextPagesBytesOrAreRefused) {
  // The а here is the Cyrillic letter, not the Latin a: CP1251 has it as 0xE0 and CP1252 lacks it.
  // A character takes one position however many bytes it needs, so in UTF-8 中 replaces only the a
  // of "abc". With @! the upper case is found in the page too, as ä becomes 0x8E in CP437.
  const PageCase cases[] = {
      {"é in 1252", "CP1252", {ch(U'é'), ENTER}, "abc", "", "\xE9" "bc", 0, {}},
      {"а refused in 1252", "CP1252", {ch(U'а'), ENTER}, "abc", "", "abc", 1, {U'а'}},
      {"а in 1251", "CP1251", {ch(U'а'), ENTER}, "abc", "", "\xE0" "bc", 0, {}},
      {"é refused in 1251, the cursor stays", "CP1251", {ch(U'é'), 'x', ENTER}, "abc", "", "xbc", 1, {U'é'}},
      {"é in 437", "CP437", {ch(U'é'), ENTER}, "abc", "", "\x82" "bc", 0, {}},
      {"中 refused in 437", "CP437", {ch(U'中'), ENTER}, "abc", "", "abc", 1, {U'中'}},
      {"€ in 1252", "CP1252", {ch(U'€'), ENTER}, "ab", "", "\x80" "b", 0, {}},
      {"a byte key is a byte of the page", "CP1251", {0xE0, ENTER}, "ab", "", "\xE0" "b", 0, {}},
      {"é in UTF-8", "UTF-8", {ch(U'é'), ENTER}, "abc", "", "\xC3\xA9" "bc", 0, {}},
      {"中 in UTF-8", "UTF-8", {ch(U'中'), ENTER}, "abc", "", "\xE4\xB8\xAD" "bc", 0, {}},
      {"@! in 1252", "CP1252", {ch(U'é'), 'x', ENTER}, "ab", "@!", "\xC9X", 0, {}},
      {"@! in 1251", "CP1251", {ch(U'а'), ENTER}, "bb", "@!", "\xC0" "B", 0, {}},
      {"@! in 437", "CP437", {ch(U'ä'), ENTER}, "bb", "@!", "\x8E" "B", 0, {}},
      {"@! in UTF-8", "UTF-8", {ch(U'ж'), ENTER}, "bb", "@!", "\xD0\x96" "B", 0, {}},
      {"a refused character does not count as the first key of a number", "CP1252", {ch(U'а'), '7', ENTER}, "",
       "", "", 1, {U'а'}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    // Set before the entry is made, so the value is shown, edited and saved in the same page.
    rt::set_text_page(rt::CodePage(c.page));
    int rings = 0;
    std::vector<char32_t> refused;
    rt::getlist().bell = [&rings] { ++rings; };
    rt::getlist().refused_character = [&refused](char32_t r) { refused.push_back(r); };
    // An empty start stands for a number entry holding 42. The refused letter must not use up the
    // first key, so the 7 still replaces the whole number and the result is 7.
    if (c.start.empty()) {
      get("V1", Value::number(42, 5, 0), c.picture);
      EXPECT_EQ(read(c.keys), ENTER);
      EXPECT_EQ(var("V1").num(), 7);
    } else {
      get("V1", Value(c.start), c.picture);
      EXPECT_EQ(read(c.keys), ENTER);
      EXPECT_EQ(var("V1").text(), c.expected);
    }
    EXPECT_EQ(rings, c.rings);
    EXPECT_EQ(refused, c.refused);
  }
}

TEST_F(FieldEditorTest, WithoutABellTheConsoleRingsAndARefusalNeedsNoHook) {
  rt::set_text_page(rt::CodePage("CP1252"));
  get("V1", Value("ab"), "");
  // The entry has two positions: а is refused, x and y fill it, and z finds no room. That makes
  // two rings on the console itself, with neither hook set.
  EXPECT_EQ(read({ch(U'а'), 'x', 'y', 'z', ENTER}), ENTER);
  EXPECT_EQ(var("V1").text(), "xy");
  EXPECT_EQ(headless().bells(), 2) << "the refused character and the key past the end";
}

// The size of the entry is counted in characters, so the byte length may change: five blanks
// become 12 bytes when é, 中, ж, ü and 文 are typed, 2 + 3 + 2 + 2 + 3. Deleting keeps five
// positions by adding a blank at the end.
TEST_F(FieldEditorTest, OnAMultiBytePageEachPositionIsACharacter) {
  struct {
    const char* name;
    std::vector<int> keys;
    std::string start;
    std::string expected;
    int rings;
  } cases[] = {
      {"five positions take five characters", {ch(U'é'), ch(U'中'), ch(U'ж'), ch(U'ü'), ch(U'文'), ENTER}, "     ",
       "\xC3\xA9\xE4\xB8\xAD\xD0\xB6\xC3\xBC\xE6\x96\x87", 0},
      {"and a sixth is refused", {ch(U'é'), ch(U'é'), ch(U'é'), ch(U'é'), ch(U'é'), ch(U'x'), ENTER}, "     ",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1},
      {"Backspace removes a whole character", {ch(U'中'), ch(U'文'), BS, 'a', ENTER}, "     ",
       "\xE4\xB8\xAD" "a   ", 0},
      {"Left and Right step over whole characters", {END, LEFT, 'x', ENTER}, "\xC3\xA9\xE4\xB8\xAD" "ab",
       "\xC3\xA9\xE4\xB8\xAD" "xb", 0},
      {"Right then Left", {RIGHT, RIGHT, LEFT, 'x', ENTER}, "\xC3\xA9\xE4\xB8\xAD" "ab", "\xC3\xA9" "xab", 0},
      {"Del removes the character at the cursor", {RIGHT, DEL, ENTER}, "\xC3\xA9\xE4\xB8\xAD" "ab",
       "\xC3\xA9" "ab ", 0},
      {"typing over a wide character", {RIGHT, 'z', ENTER}, "\xC3\xA9\xE4\xB8\xAD" "ab", "\xC3\xA9" "zab", 0},
      {"insert shifts whole characters", {INS, ch(U'ж'), ENTER}, "\xC3\xA9\xE4\xB8\xAD" "a ",
       "\xD0\xB6\xC3\xA9\xE4\xB8\xAD" "a", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::RuntimeScope fresh;
    rt::set_text_page(rt::CodePage("UTF-8"));
    int rings = 0;
    rt::getlist().bell = [&rings] { ++rings; };
    get("V1", Value(c.start), "");
    EXPECT_EQ(read(c.keys), ENTER);
    EXPECT_EQ(var("V1").text(), c.expected);
    EXPECT_EQ(rings, c.rings);
  }
}

TEST_F(FieldEditorTest, OnAMultiBytePageTheEntryShowsEachCharacterInItsColumns) {
  rt::set_text_page(rt::CodePage("UTF-8"));
  get("V1", Value("\xC3\xA9\xE4\xB8\xAD" "a "), "", 5, 10);  // é中a and a blank
  EXPECT_EQ(row_text(5, 10, 14), "é中a ");
  EXPECT_EQ(screen.cursor().col, 15) << "the output position moves past five columns: 中 takes two";
  headless().on_dry = [&] {
    EXPECT_EQ(row_text(5, 10, 14), "жé中a") << "while edited";
    // ж was inserted at column 10 and takes one column, so the cursor is now on é at 11. The blank
    // at the end made room for the shift.
    EXPECT_EQ(screen.cursor().col, 11);
    headless().type({ENTER});
  };
  script({INS, ch(U'ж')});
  rt::READMODAL({Value()});
  EXPECT_EQ(row_text(5, 10, 14), "жé中a") << "once left";
  EXPECT_EQ(var("V1").text(), "\xD0\xB6\xC3\xA9\xE4\xB8\xAD" "a");
}

TEST_F(FieldEditorTest, OnAOneBytePageTheEntryShowsThePagesCharacters) {
  rt::set_text_page(rt::CodePage("CP1251"));
  get("V1", Value("\xE0\xE1" "c"), "", 5, 10);
  EXPECT_EQ(row_text(5, 10, 12), "абc");
  // Each of the three bytes is one character one column wide, so the output position is 10 + 3.
  EXPECT_EQ(screen.cursor().col, 13);
}

TEST(KeyboardTest, TheTypeAheadTakesKeysAsWellAsBytes) {
  rt::RuntimeScope scope;
  rt::Keyboard& keyboard = rt::ui().keyboard;
  keyboard.replace_typeahead(std::vector<int>{ch(U'а'), 'b', rt::keycode::kEnter});
  EXPECT_EQ(keyboard.pending(), 3u);
  EXPECT_EQ(keyboard.read(0), ch(U'а'));
  EXPECT_EQ(keyboard.read(0), 'b');
  // The Enter from the first call is still waiting here, so a count of one afterwards shows that
  // it was replaced and not added to.
  keyboard.replace_typeahead(std::vector<int>{ch(U'中')});
  EXPECT_EQ(keyboard.pending(), 1u) << "what waited is replaced";
  EXPECT_EQ(keyboard.read(0), ch(U'中'));
  EXPECT_EQ(rt::character_of(ch(U'中')), U'中');
  // character_of gives a character only for keys made by character_key. Keys from 0 to 255 are
  // bytes whose meaning depends on the text page, so 'a' and 255 give none.
  EXPECT_EQ(rt::character_of('a'), std::nullopt);
  EXPECT_EQ(rt::character_of(255), std::nullopt);
}

}  // namespace

namespace {

// Wide characters and marks in an entry: the cursor moves by characters and
// stands on the first column of the one it is on, never inside it or on a
// mark; an entry narrower than its text scrolls by columns, and a character
// that does not fit whole at its end shows as a blank.
TEST_F(FieldEditorTest, TheCursorAndTheViewGoByColumns) {
  // In "a编制b  " the a is at column 10, 编 at 11 and 12, 制 at 13 and 14, and b at 15, so END stands
  // at 16. With @S3 a second wide character would need a fourth column, so a blank is shown in its
  // place. In the last case three wide characters need six columns of a four-column entry, so the
  // view starts at 说 and the cursor stands at 12.
  const struct {
    const char* what;
    std::string value;  // UTF-8
    std::string picture;
    std::vector<int> keys;
    const char* shown;  // columns 10 to 17 while the keys wait
    int cursor;         // the cursor's column
  } cases[] = {
      {"home", "a\xE7\xBC\x96\xE5\x88\xB6" "b  ", "", {}, "a编制b  ", 10},
      {"on the wide character", "a\xE7\xBC\x96\xE5\x88\xB6" "b  ", "", {RIGHT}, "a编制b  ", 11},
      {"past it by its two columns", "a\xE7\xBC\x96\xE5\x88\xB6" "b  ", "", {RIGHT, RIGHT}, "a编制b  ", 13},
      {"End after the last character", "a\xE7\xBC\x96\xE5\x88\xB6" "b  ", "", {END}, "a编制b  ", 16},
      {"back from End", "a\xE7\xBC\x96\xE5\x88\xB6" "b  ", "", {END, LEFT, LEFT}, "a编制b  ", 13},
      {"a Thai tone mark takes no column", "\xE0\xB8\x97\xE0\xB9\x89\xE0\xB8\xB2" "x ", "", {END}, "ท้าx     ", 13},
      {"Right steps over the mark", "\xE0\xB8\x97\xE0\xB9\x89\xE0\xB8\xB2" "x ", "", {RIGHT}, "ท้าx     ", 11},
      {"Left steps over it too", "\xE0\xB8\x97\xE0\xB9\x89\xE0\xB8\xB2" "x ", "", {END, LEFT, LEFT, LEFT}, "ท้าx     ", 10},
      {"Del takes the letter with its mark", "\xE0\xB8\x97\xE0\xB9\x89\xE0\xB8\xB2" "x ", "", {DEL}, "าx      ", 10},
      {"a view of three columns: the next wide one a blank", "\xE7\xBC\x96\xE5\x88\xB6\xE8\xAF\xB4", "@S3", {},
       "编      ", 10},
      {"the view scrolls to show the cursor's character whole", "\xE7\xBC\x96\xE5\x88\xB6\xE8\xAF\xB4", "@S3",
       {RIGHT}, "制      ", 10},
      {"and back", "\xE7\xBC\x96\xE5\x88\xB6\xE8\xAF\xB4", "@S3", {RIGHT, RIGHT, HOME}, "编      ", 10},
      {"typed wide characters push the view on", "    ", "", {ch(U'编'), ch(U'制'), ch(U'说')}, "说      ", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    rt::set_text_page(rt::CodePage("UTF-8"));
    // Taken again from the runtime inside the fresh scope, rather than from the fixture's
    // reference, which was made in the outer one.
    rt::Screen& s = rt::ui().screen;
    get("V1", Value(c.value), c.picture, 5, 10);
    std::string shown;
    // A value no real column has, so the comparison fails if the hook did not run.
    int cursor = -1;
    headless().on_dry = [&] {
      shown = row_text(5, 10, 17);
      cursor = s.cursor().col;
      // The look is taken while the entry is still being edited. This Enter then leaves the only
      // entry and ends the read.
      headless().type({ENTER});
    };
    script(c.keys);
    rt::READMODAL({Value()});
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(cursor, c.cursor);
  }
}

}  // namespace
