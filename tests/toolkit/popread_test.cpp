// The pop-up entry form on the headless console: where its box, prompts and
// entries stand, the entries edited into the caller's variables, Esc, and the
// state it leaves; and the text forms VAR2CHAR and VARLEN give.
#include "toolkit/popread.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/ui/getread.hpp"
#include "runtime/ui/keyboard.hpp"
#include "support/console.hpp"
#include "tests/runtime/dbf/table_builder.hpp"
#include "toolkit/settings.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::headless;
using testing_support::row_text;

// Drives POPREAD with scripted keys and checks screen cells, variables and leftover state against
// coordinates worked out by hand. PopreadTest paints a patterned screen and records it; run hands
// the form to the headless keyboard, whose on_dry callback fires when the form waits with nothing
// typed, so looks alternate between checking and typing. expect_form_gone then compares the result
// with the recorded state, so a test that changes the screen itself must record it again or put it
// right first. The last two fixtures need only a runtime: they check the text VAR2CHAR makes from
// a name or expression and the length VARLEN gives for a value.
constexpr int kEnter = 13, kEsc = 27, kAltF = 289;
// An attribute byte holds the background in its high four bits and the foreground in its low four.
// BG+/N is thus 0x0B: background 0, foreground 3 plus 8 for the bright "+".
constexpr int kPopStandard = 0x30, kPopEnhanced = 0x70, kPopUnselected = 0x0B;  // C_POPCOL "N/BG,N/W,,,BG+/N"

// The prompts of the replace program's search form, 30 characters each.
const std::string kFieldPrompt = "        Enter field to search:";
// The \x0C is one of the 30 characters and takes one screen column, so this entry lines up with
// the other three.
const std::string kLiteralPrompt = "   Literal chr() search ie:\x0C :";
const std::string kSearchPrompt = "Enter the value to search for:";
const std::string kReplacePrompt = "      Enter replacement value:";

// Flattens key codes and texts, in order, into one list: {"y", kEnter} becomes 121, 13. Characters
// pass through unsigned char because a plain char above 127 can be negative and would then not be
// a key code.
std::vector<int> keys(std::initializer_list<std::variant<int, std::string_view>> pieces) {
  std::vector<int> out;
  for (const auto& piece : pieces) {
    if (const int* code = std::get_if<int>(&piece))
      out.push_back(*code);
    else
      for (char c : std::get<std::string_view>(piece)) out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// "─" takes several bytes in UTF-8, so it cannot be repeated by std::string(n, c) as blanks does.
std::string frame_line(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "─";
  return line;
}

// What the test does when the form waits for a key: look at the screen, then
// type the keys that follow.
struct Look {
  // Runs before the keys below are typed, so it sees the form exactly as it stands while waiting.
  std::function<void()> check;
  std::vector<int> keys;
};

// Each test gets its own runtime through scope. The screen reference is bound after scope is
// constructed, so scope must stay declared first.
class PopreadTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;

  void SetUp() override {
    // Must precede INITSUP, which reads it to choose between the colour and monochrome defaults;
    // kPopStandard and its fellows hold only for the colour ones.
    rt::memvars().declare_public("_SUPISCOLOR") = Value(true);
    toolkit::INITSUP({});
    // Set after INITSUP, which would otherwise give its own default of 1.
    rt::memvars().declare_public("C_SHADPOS") = Value(3);
    rt::SETCOLOR({"W/B,GR+/R,,,W/N"});
    // Read back instead of repeating the literal, so the later comparison uses the text SETCOLOR
    // itself reports.
    colour_before = rt::SETCOLOR({}).text();
    // Neighbouring cells in a row or column hold different letters, so a background put back one
    // column or one row off shows up as a difference.
    for (int r = 0; r < rt::kScreenRows; ++r)
      for (int c = 0; c < rt::kScreenCols; ++c) screen.put(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x17);
    // The cursor is turned on so that the hidden cursor expect_form_gone asks for is a change made
    // during the test, not the starting state.
    rt::SETCURSOR({1});
    // Taken last, once the pattern is complete; every later comparison of the screen rests on this
    // copy.
    before = screen.cells();
  }

  // Runs the form; each time it waits for a key with none scripted, the next
  // look sees the screen and scripts its keys.
  Value run(const std::function<Value()>& form, std::vector<Look> looks) {
    std::size_t next = 0;
    headless().on_dry = [&] {
      // With the looks used up nothing is typed, and next stays at looks.size() for the check
      // after the form.
      if (next >= looks.size()) return;
      Look& look = looks[next++];
      look.check();
      for (int k : look.keys) headless().type({k});
    };
    Value result = form();
    // The callback holds references to next and looks, which end with this function, so it must
    // not stay installed.
    headless().on_dry = nullptr;
    EXPECT_EQ(next, looks.size()) << "the form ended before the test looked at it every time";
    return result;
  }

  // What every form leaves behind.
  void expect_form_gone() {
    // Compares characters and attributes of the whole screen, so it covers whatever the form drew
    // outside the box's corners as well.
    EXPECT_TRUE(screen.cells() == before) << "the screen under the box was not put back";
    EXPECT_EQ(rt::SETCOLOR({}).text(), colour_before);
    EXPECT_FALSE(screen.cursor().visible);
    // An entry left pending would be picked up by the caller's next read.
    EXPECT_TRUE(rt::getlist().pending().empty());
    EXPECT_EQ(rt::READVAR({}).text(), "");
  }

  void expect_box(int top, int left, int bottom, int right) {
    EXPECT_EQ(row_text(top, left, left), "┌") << "top-left at " << top << "," << left;
    EXPECT_EQ(row_text(top, right, right), "┐") << "top-right at " << top << "," << right;
    EXPECT_EQ(row_text(bottom, left, left), "└") << "bottom-left at " << bottom << "," << left;
    EXPECT_EQ(row_text(bottom, right, right), "┘") << "bottom-right at " << bottom << "," << right;
  }

  static int last_key() { return static_cast<int>(rt::LASTKEY({}).num()); }

  rt::ScreenCells before;
  std::string colour_before;
};

// --- the replace program's two forms ----------------------------------------

TEST_F(PopreadTest, FilterFormBesideItsPrompt) {
  // The length of the value sets the width of its entry: 30 blanks give 30 columns to type in.
  Value thefilt = blanks(30);
  Value result = run(
      [&] {
        return toolkit::POPREAD({false, "Enter a Filter (optional): ", rt::ref(thefilt), "@!"});
      },
      {{[&] {
          // Width 27 + 30 + 4 = 61, centred.
          expect_box(10, 10, 12, 72);
          // Columns 10 to 72 are 63 cells: frame and blank 2, prompt 27 with its own trailing
          // blank, gap 2, entry 30, blank and frame 2.
          EXPECT_EQ(row_text(11, 10, 72), "│ Enter a Filter (optional):   " + blanks(30) + " │");
          EXPECT_EQ(attr_at(11, 12), kPopStandard);
          EXPECT_EQ(attr_at(11, 41), kPopEnhanced);  // the entry being edited
          EXPECT_EQ(screen.cursor().row, 11);
          // Left edge 10, plus 2 for frame and blank, plus the prompt's 27, plus the gap of 2,
          // gives 41.
          EXPECT_EQ(screen.cursor().col, 41);
          EXPECT_TRUE(screen.cursor().visible);
          EXPECT_EQ(rt::READVAR({}).text(), "M->V1");
        },
        keys({"name = 'x'", kEnter})}});
  EXPECT_EQ(result.text(), "");
  // The ten typed characters overwrite the front of the value, and its length of 30 is kept.
  EXPECT_EQ(thefilt.text(), "NAME = 'X'" + blanks(20));  // "@!" upper-cases what is typed
  EXPECT_EQ(last_key(), kEnter);
  expect_form_gone();
}

class PopreadSearchForm : public PopreadTest {
 protected:
  // The four kinds of entry differ in width: 10, 1, 20 and 20 columns. The widest fixes the box,
  // and the shorter rows are filled up with blanks.
  Value fsearch = blanks(10), literal = false, svalue = blanks(20), rvalue = blanks(20);

  Value show() {
    return toolkit::POPREAD({false, kFieldPrompt, rt::ref(fsearch), "@!", kLiteralPrompt, rt::ref(literal), "@N",
                             kSearchPrompt, rt::ref(svalue), "@#", kReplacePrompt, rt::ref(rvalue), "@#"});
  }
};

TEST_F(PopreadSearchForm, PopreadShowsFourEntriesBesideTheirPrompts) {
  std::vector<std::string> hot_key_saw;
  // The block records its first and third arguments, the routine's name and the entry's name, next
  // to what READVAR gives at that moment, so the two sources of the entry's name can be compared.
  rt::SETKEY({kAltF, Value(rt::Block::native([&](const rt::Args& args) {
                hot_key_saw.push_back(args[0].text() + " " + args[2].text() + " " + rt::READVAR({}).text());
                return Value("");
              }))});
  run([&] { return show(); }, {{[&] {
                                  // Width 30 + 20 + 4 = 54 leaves 26 columns, half of them 13 on
                                  // the left; the right edge is 13 + 54 + 1 = 68. Four entry rows
                                  // lie between the frame rows 9 and 14.
                                  expect_box(9, 13, 14, 68);
                                  // The second ten blanks fill the row from this 10-column entry
                                  // up to the 20 columns of the widest one.
                                  EXPECT_EQ(row_text(10, 13, 68),
                                            "│ " + kFieldPrompt + "  " + blanks(10) + blanks(10) + " │");
                                  // The control character in the prompt is drawn as the glyph ♀
                                  // and takes one column, so F still stands at 15 + 30 + 2 = 47.
                                  EXPECT_EQ(row_text(11, 15, 47), "   Literal chr() search ie:♀ :  F");
                                  EXPECT_EQ(row_text(12, 15, 66), kSearchPrompt + "  " + blanks(20));
                                  EXPECT_EQ(row_text(13, 15, 66), kReplacePrompt + "  " + blanks(20));
                                  EXPECT_EQ(row_text(14, 14, 67), frame_line(54));
                                  EXPECT_EQ(attr_at(11, 15), kPopStandard);
                                  EXPECT_EQ(attr_at(10, 47), kPopEnhanced);
                                  EXPECT_EQ(attr_at(11, 47), kPopUnselected);
                                  // Column 66 is the last of the 20 that begin at 47, so the
                                  // unselected colour must cover the whole entry, not just its
                                  // start.
                                  EXPECT_EQ(attr_at(13, 66), kPopUnselected);
                                  EXPECT_EQ(rt::READVAR({}).text(), "M->V1");
                                },
                                keys({kAltF, "cust", kEnter})},
                               {[&] {
                                  // The first entry's value is the caller's the moment it is left.
                                  EXPECT_EQ(fsearch.text(), "CUST      ");
                                  EXPECT_EQ(rt::READVAR({}).text(), "M->V2");
                                  EXPECT_EQ(screen.cursor().row, 11);
                                  EXPECT_EQ(screen.cursor().col, 47);
                                },
                                keys({"y", kEnter, "Chr(9)", kEnter})},
                               {[&] {
                                  EXPECT_TRUE(literal.logical());
                                  // "y" fills the one-column logical entry, yet Enter is still
                                  // needed to leave it. If a full entry were left by itself, that
                                  // Enter would pass over this one and "Chr(9)" would land in the
                                  // fourth.
                                  EXPECT_EQ(svalue.text(), "Chr(9)" + blanks(14));
                                  EXPECT_EQ(rt::READVAR({}).text(), "M->V4");
                                },
                                keys({"~", kEnter})}});
  // A single element also shows that the key ran its block once and was not taken as text by the
  // entry.
  EXPECT_EQ(hot_key_saw, std::vector<std::string>{"POPREAD M->V1 M->V1"});
  EXPECT_EQ(fsearch.text(), "CUST      ");
  EXPECT_TRUE(literal.logical());
  EXPECT_EQ(svalue.text(), "Chr(9)" + blanks(14));  // "@#" leaves the case typed
  EXPECT_EQ(rvalue.text(), "~" + blanks(19));
  EXPECT_EQ(last_key(), kEnter);
  expect_form_gone();
}

TEST_F(PopreadSearchForm, PopreadEscInTheThirdEntryKeepsWhatWasLeft) {
  // "zzz" has no Enter after it, so the form goes dry with the third entry still being edited and
  // the next look can compare screen and variable.
  run([&] { return show(); }, {{[] {}, keys({"cust", kEnter, "y", kEnter, "zzz"})},
                               {[&] { EXPECT_EQ(row_text(12, 47, 51), "zzz  "); }, keys({kEsc})}});
  EXPECT_EQ(fsearch.text(), "CUST      ");
  EXPECT_TRUE(literal.logical());
  // The text was on the screen, but an entry is stored when it is left with Enter; Esc drops it,
  // while the two entries already left keep their new values.
  EXPECT_EQ(svalue.text(), blanks(20));
  EXPECT_EQ(rvalue.text(), blanks(20));
  EXPECT_EQ(last_key(), kEsc);
  expect_form_gone();
}

// --- placement ----------------------------------------------------------------

TEST_F(PopreadTest, BoxPlacementByTheEntries) {
  // The cases share these variables, and their lengths set the expected widths: a and g give 10
  // and 30 columns, c and d 20 each, b and e one.
  Value a = blanks(10), b = true, c = blanks(20), d = blanks(20), e = "x", g = blanks(30);
  const std::string p30(30, 'p'), p74(74, 'q');
  struct {
    const char* what;
    std::function<Value()> form;
    int top, left, bottom, right;
    int prompt_row, prompt_col, value_row, value_col;  // of the first entry
    const char* first_name;
  } cases[] = {
      {"27-character prompt beside a 30-character value: width 61",
       [&] {
         return toolkit::POPREAD({false, std::string(27, 'p'), rt::ref(g), ""});
       },
       10, 10, 12, 72, 11, 12, 11, 41, "M->V1"},
      {"four entries beside, widest 30 + 20",
       [&] {
         // Four rows give top 9 and bottom 14, where one row gives 10 and 12: the box grows evenly
         // around the middle, and an odd row goes to the lower side.
         return toolkit::POPREAD(
             {false, p30, rt::ref(a), "", p30, rt::ref(b), "", p30, rt::ref(c), "", p30, rt::ref(d), ""});
       },
       9, 13, 14, 68, 10, 15, 10, 47, "M->V1"},
      {"one short entry below: width 4",
       [&] {
         // With the first argument true the entry stands one row below its prompt, in the same
         // column, so each triple takes two rows.
         return toolkit::POPREAD({true, "A", rt::ref(e), ""});
       },
       10, 38, 13, 43, 11, 40, 12, 40, "M->V1"},
      {"five entries below, a need of 76 capped at 75",
       [&] {
         // Prompt 74 plus 2 makes the need of 76. At the cap of 75 the left edge is 3 and the
         // right edge 3 + 75 + 1 = 79, the last column of an 80-column screen.
         return toolkit::POPREAD({true, p74, rt::ref(a), "", "B", rt::ref(b), "", "C", rt::ref(c), "", "D", rt::ref(d),
                                  "", "E", rt::ref(e), ""});
       },
       6, 3, 17, 79, 7, 5, 8, 5, "M->V1"},
      {"position triple 5, 10",
       [&] {
         // Two numbers in the first triple put the top left corner at row 5, column 10. The width
         // is 19, from the longest row, "Name:" with 10 columns (5 + 10 + 4), not from the longest
         // prompt added to the longest entry.
         return toolkit::POPREAD({false, 5, 10, Value(), "Name:", rt::ref(a), "", "Logical:", rt::ref(b), ""});
       },
       5, 10, 8, 30, 6, 12, 6, 19, "M->V2"},
      {"a number and a text in the first triple: centred",
       [&] {
         // The triple still counts as a position triple, so the first entry is M->V2, but without
         // two numbers neither is used: width 19 is centred at column 31 and row 5 is ignored.
         return toolkit::POPREAD({false, 5, "x", Value(), "Name:", rt::ref(a), ""});
       },
       10, 31, 12, 51, 11, 33, 11, 40, "M->V2"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case leaves with Esc and nothing typed, so the shared variables keep their values for
    // the cases after it.
    run(k.form, {{[&] {
                    expect_box(k.top, k.left, k.bottom, k.right);
                    EXPECT_EQ(screen.cursor().row, k.value_row);
                    EXPECT_EQ(screen.cursor().col, k.value_col);
                    EXPECT_EQ(attr_at(k.prompt_row, k.prompt_col), kPopStandard);
                    // The cell before the prompt is the blank inside the frame, which keeps text
                    // from touching the box.
                    EXPECT_EQ(row_text(k.prompt_row, k.prompt_col - 1, k.prompt_col - 1), " ");
                    EXPECT_EQ(rt::READVAR({}).text(), k.first_name);
                  },
                  keys({kEsc})}});
    expect_form_gone();
  }
}

TEST_F(PopreadTest, PositionTripleEntriesAreNamedFromTwo) {
  Value name = "Ann ", city = "Oslo";
  run(
      [&] {
        return toolkit::POPREAD({false, 5, 10, Value(), "Name:", rt::ref(name), "", "City:", rt::ref(city), ""});
      },
      {{[&] {
          // Each entry follows its own prompt after two blanks; the entries line up here only
          // because both prompts have five characters.
          EXPECT_EQ(row_text(6, 10, 22), "│ Name:  Ann ");
          EXPECT_EQ(row_text(7, 10, 22), "│ City:  Oslo");
          EXPECT_EQ(rt::READVAR({}).text(), "M->V2");
        },
        keys({"Bodo", kEnter})},
       {[&] { EXPECT_EQ(rt::READVAR({}).text(), "M->V3"); }, keys({"Rome", kEnter})}});
  EXPECT_EQ(name.text(), "Bodo");
  EXPECT_EQ(city.text(), "Rome");
  expect_form_gone();
}

TEST_F(PopreadTest, SixthTripleIsIgnored) {
  Value v[6] = {"1", "2", "3", "4", "5", "six"};
  // The keys are typed ahead and run is not used, because what counts is how many of them remain
  // when the form has returned.
  for (int k : keys({"a", kEnter, "b", kEnter, "c", kEnter, "d", kEnter, "e", kEnter, "Z", kEnter}))
    headless().type({k});
  toolkit::POPREAD({false, "1:", rt::ref(v[0]), "", "2:", rt::ref(v[1]), "", "3:", rt::ref(v[2]), "",
                    "4:", rt::ref(v[3]), "", "5:", rt::ref(v[4]), "", "6:", rt::ref(v[5]), ""});
  EXPECT_EQ(v[4].text(), "e");
  EXPECT_EQ(v[5].text(), "six");
  // Five entries take two keys each, 10 of the 12 scripted.
  EXPECT_EQ(headless().scripted(), 2u);  // "Z" and Enter: no sixth entry took them
  expect_form_gone();
}

TEST_F(PopreadTest, NoCompleteTripleDrawsAnEmptyBoxAndReadsTheCallersEntries) {
  // An entry the caller put in GETLIST and has not read is read with the form.
  rt::memvars().declare_private("CALLERS", Value("old"));
  // The entry is placed at the current position, so this call decides that it stands at row 2,
  // column 2.
  rt::DEVPOS({2, 2});
  rt::__GET({Value(), "CALLERS", Value(), Value(), Value()});
  // The screen is recorded again because the caller's entry now belongs to what lies under the
  // form.
  before = screen.cells();
  Value x = "kept";
  Value result = run(
      [&] {
        // Two values after the flag are one short of a triple, so "Prompt" is not drawn as an
        // entry and x is left alone.
        return toolkit::POPREAD({false, "Prompt", rt::ref(x)});
      },
      {{[&] {
          // With no rows the frame's top and bottom lines are adjacent, and the width is 4, as for
          // the one-character form above.
          expect_box(11, 38, 12, 43);
          EXPECT_EQ(rt::READVAR({}).text(), "CALLERS");
        },
        keys({"new", kEnter})}});
  EXPECT_EQ(result.text(), "");
  EXPECT_EQ(rt::memvars().find("CALLERS")->text(), "new");
  EXPECT_EQ(x.text(), "kept");
  // The caller's entry shows its new value, as a read leaves an entry; the
  // rest of the screen is as it was.
  EXPECT_EQ(row_text(2, 2, 4), "new");
  // Puts the old three cells back, so the comparison in expect_form_gone covers the rest of the
  // screen. Cells are stored row by row, hence row * columns + column.
  for (int col = 2; col <= 4; ++col)
    screen.put(2, col, before[2 * rt::kScreenCols + col].ch, before[2 * rt::kScreenCols + col].attr);
  expect_form_gone();
}

TEST_F(PopreadTest, AVariablePassedByValueIsEditedOnlyInTheForm) {
  Value copy = "abc";
  // Without rt::ref the form has only a value of its own to edit, so the typed "xyz" goes nowhere
  // after the call.
  run([&] { return toolkit::POPREAD({false, "Value:", copy, ""}); }, {{[] {}, keys({"xyz", kEnter})}});
  EXPECT_EQ(copy.text(), "abc");
  expect_form_gone();
}

TEST_F(PopreadTest, TheFormsParametersHideNoneAfterwards) {
  // The form names its parameters V1, V2 and so on, so a caller's variable of the same name is
  // hidden during the call and must be visible again after it.
  rt::memvars().declare_private("V1", Value("outer"));
  Value x = "in";
  run([&] { return toolkit::POPREAD({false, "X:", rt::ref(x), ""}); }, {{[] {}, keys({"ok", kEnter})}});
  EXPECT_EQ(x.text(), "ok");
  EXPECT_EQ(rt::memvars().find("V1")->text(), "outer");
  EXPECT_EQ(rt::memvars().find("M1"), nullptr);
}

TEST_F(PopreadTest, AnEntryThatCannotBeEditedStillTakesTheFormDown) {
  Value name = "Ann", list = Value::array(2);
  // The array is the second entry, so the first has already been set up when the error is thrown,
  // and the box, colours and pending entry must all be undone on that path too.
  EXPECT_THROW(toolkit::POPREAD({false, "Name:", rt::ref(name), "", "List:", rt::ref(list), ""}), rt::Error);
  // The first entry must not wait in GETLIST for the caller's next read.
  expect_form_gone();
}

// --- VAR2CHAR and VARLEN ---------------------------------------------------------

class Var2charTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
};

TEST_F(Var2charTest, TextFormByType) {
  rt::Memvars& vars = rt::memvars();
  vars.declare_private("TXT", Value("abc  "));
  vars.declare_private("NO", Value(false));
  vars.declare_private("YES", Value(true));
  vars.declare_private("WHOLE", Value(42));
  vars.declare_private("NEG", Value(-7));
  // A width of -1 means the number has none of its own: it gets 10 columns plus the point and its
  // decimals, 10 + 1 + 2 = 13. FIELDNUM carries width 5 and keeps it.
  vars.declare_private("CENTS", Value::number(3.25, -1, 2));
  vars.declare_private("FIELDNUM", Value::number(0.5, 5, 2));
  vars.declare_private("BIG", Value(-1234567890));
  vars.declare_private("DAY", Value(rt::date_from_ymd(2026, 1, 2)));
  vars.declare_private("NODAY", Value(rt::Date{}));
  vars.declare_private("NOTE", Value(rt::Memo{"memo text"}));
  vars.declare_private("LIST", Value::array(3));
  struct {
    const char* name;
    // Value() stands for a NIL result, given for an array, an unknown name and an expression that
    // does not parse.
    Value expected;
  } cases[] = {
      {"TXT", "abc  "},        {"NO", ".F."},           {"YES", ".T."},
      {"WHOLE", "        42"}, {"NEG", "        -7"},   {"CENTS", "         3.25"},
      {"FIELDNUM", " 0.50"},   {"BIG", "-1234567890"},  {"1 + 2", "         3"},
      {"DAY", "01/02/2026"},   {"NODAY", "  /  /    "}, {"NOTE", ""},
      {"LIST", Value()},       {"NOBODY", Value()},     {"1 +", Value()},
  };
  for (auto& c : cases) {
    const Value got = toolkit::VAR2CHAR({c.name});
    if (c.expected.is_nil()) {
      EXPECT_TRUE(got.is_nil()) << c.name;
    } else {
      // ASSERT stops the test here, so text() is not called on a value that holds no text.
      ASSERT_TRUE(got.is_text()) << c.name;
      EXPECT_EQ(got.text(), c.expected.text()) << c.name;
    }
  }
  // The argument must be text to evaluate; a bare number gives NIL, not its text form.
  EXPECT_TRUE(toolkit::VAR2CHAR({42}).is_nil());
}

TEST_F(Var2charTest, FieldOfTheOpenTable) {
  dbftest::ScratchDir dir;
  const std::string path = dir.write(
      "STOCK.DBF",
      dbftest::TableBuilder().field("NAME", 'C', 8).field("AMOUNT", 'N', 7, 2).record({"Ann", "12.5"}).bytes());
  // Field names can be evaluated only while the table is open, so nothing below makes sense if
  // this fails.
  ASSERT_TRUE(rt::workarea().use(path));
  EXPECT_EQ(toolkit::VAR2CHAR({"NAME"}).text(), "Ann     ");
  EXPECT_EQ(toolkit::VAR2CHAR({"AMOUNT"}).text(), "  12.50");  // in the field's own width
  EXPECT_TRUE(toolkit::VAR2CHAR({"NOFIELD"}).is_nil());
  // Closed while dir still exists, since locals are destroyed only at the end of the test.
  rt::workarea().close();
}

class VarlenTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
};

TEST_F(VarlenTest, LengthOfTheTextForm) {
  struct {
    const char* what;
    Value value;
    // These match the texts of VAR2CHAR: ".T." is 3, one decimal makes 10 + 1 + 1 = 12, and
    // -1234567890 outgrows the 10 columns and takes 11.
    double expected;
  } cases[] = {
      {"text with trailing blanks", "ab   ", 5},
      {"empty text", "", 0},
      {"true", true, 3},
      {"false", false, 3},
      {"memo", rt::Memo{"a long memo"}, 0},
      {"whole number", 42, 10},
      {"number with one decimal", Value::number(1.5, -1, 1), 12},
      {"eleven-digit number", -1234567890, 11},
      {"numeric field of width 5", Value::number(0.5, 5, 2), 5},
      {"date", rt::date_from_ymd(2026, 1, 2), 10},
      {"empty date", rt::Date{}, 10},
      {"no value", Value(), 0},
  };
  for (auto& c : cases) EXPECT_EQ(toolkit::VARLEN({c.value}).num(), c.expected) << c.what;
  Value variable = "by reference";
  // The reference is followed to its variable, whose text has 12 characters.
  EXPECT_EQ(toolkit::VARLEN({rt::ref(variable)}).num(), 12);
}

}  // namespace
