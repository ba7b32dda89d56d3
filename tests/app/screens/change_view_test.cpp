// The box of changes and the question at each change on the headless console:
// one change drawn with its marks (in CP437 and UTF-8, long values shown from
// before their first mark), the box scrolled by its keys and read only where
// it shows, its answers, and the screen as it was once a box goes.
#include "app/screens/change_view.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/lang/error.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "tests/app/replace_test_support.hpp"

namespace {

using testing_support::headless;
using testing_support::row_text;
namespace key = rt::keycode;

// Draws changes and boxes on a headless console and reads the result back from its cells. Tests of
// plain drawing call the drawing function and compare rows as text, with brackets around the cells
// in the marked colour. Tests of the boxes queue keys, let the box run until it wants another,
// inspect the screen at that moment and then type the key that ends it. The fixture fills the
// screen and keeps a copy beforehand, so stray drawing and a screen not put back both show as
// differences. These two attributes only have to differ, so that a mark can be told from its
// surroundings.
constexpr std::uint8_t plain = 0x30, marked = 0x70;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
// text is erased and the result is empty.
std::string trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

// Row `row`, columns `col` to `col` + `width` - 1, as the terminal shows it,
// with the cells in the attribute `in` between brackets: "New: Main [St.]".
std::string with_marks(int row, int col, int width, int in) {
  std::string out;
  bool inside = false;
  for (int c = col; c < col + width; ++c) {
    const rt::ScreenCell cell = rt::ui().screen.cell(row, c);
    if (cell.continuation()) continue;  // shown with its wide character
    // A bracket is written only where the attribute changes, so neighbouring marked cells share
    // one pair: "Street" in the marked colour gives "[Street]", not a pair for each letter.
    if ((cell.attr == in) != inside) {
      inside = !inside;
      out += inside ? "[" : "]";
    }
    out += row_text(row, c, c);
  }
  // A mark that reaches the last column is closed before trimming, so blanks inside it stay and
  // only unmarked blanks at the end are dropped.
  return trimmed(out + (inside ? "]" : ""));
}

// Record i + 1: "Main Street" became "Main St.".
app::StoredChange street(std::uint64_t i) {
  // The mark gives offset and length in the old value, then in the new one: "Main " takes 5 bytes,
  // so "Street" is 5, 6 and "St." is 5, 3.
  return {static_cast<std::uint32_t>(i + 1), false, false, "Main Street", "Main St.", {{5, 6, 5, 3}}};
}

// A list of `count` such changes that notes what is read and fails where told.
class MadeList final : public app::ChangeList {
 public:
  explicit MadeList(std::uint64_t count) : count_(count) {}
  std::uint64_t size() const override { return count_; }
  app::StoredChange at(std::uint64_t index) const override {
    // Noted before the failure below, so an index that cannot be read still counts as asked for;
    // the test of which changes are read relies on this order.
    read.insert(index);
    if (unreadable.count(index)) throw rt::Error(rt::Error::Kind::file, "the list of changes could not be read");
    return street(index);
  }
  // Zero-based indexes, while the screen counts from one: index 2,999,997 is shown as change
  // 2,999,998.
  std::set<std::uint64_t> unreadable;
  // Mutable because at() is const. Being a set, it tells which changes were read, not how often or
  // in what order.
  mutable std::set<std::uint64_t> read;

 private:
  std::uint64_t count_;
};

// Given in the order heading, keys, text for an empty list; the tests look for each of these on
// the screen.
const app::BrowseTexts preview{"records would change", "Enter = replace all   Esc = back to the form",
                               "No record would change"};

// The records whose lines the screen shows, top to bottom.
std::vector<std::string> shown_records() {
  std::vector<std::string> records;
  for (int r = 0; r < rt::kScreenRows; ++r) {
    const std::string line = row_text(r);
    const std::size_t at = line.find("Record ");
    // "Record " has 7 characters, so the number starts at `at` + 7 and runs to the next blank:
    // "Record 1,234 (deleted)" gives "1,234". A row without the word adds nothing, which is why a
    // change that could not be read is missing from the result.
    if (at != std::string::npos) records.push_back(trimmed(line.substr(at + 7, line.find(' ', at + 7) - at - 7)));
  }
  return records;
}

class ChangeViewTest : public apptest::ProgramTest {
 protected:
  // Something under the boxes: a line of its own on every row.
  void SetUp() override {
    apptest::ProgramTest::SetUp();
    // The text is at least 20 + 60 columns long, so it lies under every column the tests probe for
    // stray drawing, the furthest being 62.
    for (int r = 0; r < rt::kScreenRows; ++r)
      rt::ui().screen.put_text(r, 0, "under the box, row " + std::to_string(r) + repeated(" -", 30), 0x1E);
    // Taken after the rows are filled and before a test draws, since the later comparisons are
    // made against this copy.
    before_ = rt::ui().screen.cells();
  }
  // Types `keys` and calls `show`; at its first wait for a key after them,
  // calls `look` and types `answer`.
  template <class Show>
  auto answered(const std::vector<int>& keys, int answer, Show show, const std::function<void()>& look = {}) {
    // The hook can run again if the box waits for more keys; this flag keeps the look and the
    // answer to the first time.
    bool looked = false;
    headless().on_dry = [&] {
      if (looked) return;
      looked = true;
      // The look comes before the answer is typed, while the box is still open; afterwards the
      // screen under it may be back.
      if (look) look();
      headless().type({answer});
    };
    // Queued before the box opens, so it reads these first and the hook runs only once they are
    // used up.
    for (int k : keys) headless().type({k});
    auto result = show();
    // The hook holds references to locals of this call, so it must be gone before they are.
    headless().on_dry = nullptr;
    // Fails when one of `keys` already ended the box, in which case `look` never ran and its
    // checks were silently skipped.
    EXPECT_TRUE(looked) << "the box never waited for a key";
    return result;
  }
  bool untouched(int row, int col) const {
    // The copy is one flat run of cells, row after row, hence the index. The whole cell is
    // compared, so a change of colour alone counts as touched.
    return rt::ui().screen.cell(row, col) == before_[static_cast<std::size_t>(row * rt::kScreenCols + col)];
  }
  void expect_screen_as_before() const {
    // Compared inside EXPECT_TRUE so that a failure prints the screen as text.
    EXPECT_TRUE(rt::ui().screen.cells() == before_) << "the screen after the box:\n" << apptest::screen_text();
  }

 private:
  rt::ScreenCells before_{};
};

TEST_F(ChangeViewTest, AChangeShowsItsRecordAndBothValuesWithTheirMarks) {
  struct {
    bool deleted, cut;
    const char* record_line;
  } cases[] = {
      {false, false, "Record 1,234"},
      {true, false, "Record 1,234 (deleted)"},
      {false, true, "Record 1,234 (cut at the field's width)"},
      {true, true, "Record 1,234 (deleted) (cut at the field's width)"},
  };
  for (const auto& c : cases) {
    // The second mark starts at byte 10 of the old value but at 8 of the new one, because "Main"
    // became "Mn" and everything after it moved 2 to the left.
    const std::vector<app::Mark> marks{{0, 4, 0, 2}, {10, 4, 8, 2}};
    const app::SeenChange change{1234, c.deleted, c.cut, "Main St., Main", "Mn St., Mn", marks};
    app::draw_change(change, 5, 2, 60, plain, marked, rt::CodePage::cp437());
    EXPECT_EQ(with_marks(5, 2, 60, marked), c.record_line);
    EXPECT_EQ(with_marks(6, 2, 60, marked), "Old: [Main] St., [Main]") << c.record_line;
    EXPECT_EQ(with_marks(7, 2, 60, marked), "New: [Mn] St., [Mn]") << c.record_line;
    // 60 columns from column 2 are columns 2 to 61, so 1 and 62 are the nearest neighbours on
    // either side.
    EXPECT_TRUE(untouched(7, 1) && untouched(7, 62)) << "nothing drawn outside the width";
  }
}

TEST_F(ChangeViewTest, ValuesShowTheirCharactersInTheirCodePageFromALittleBeforeTheFirstMark) {
  const std::string wide = "\xE6\x97\xA5";  // 日, three bytes, two columns
  // Of 40 columns "Old: " takes 5, leaving 35 for the value. The long value fills them as 3 dots,
  // 8 columns before the mark, "Street", 15 letters and 3 dots. Four wide characters make the same
  // 8 columns. Marks count bytes, so 20 wide characters put one at 60. In the last case 27 columns
  // remain between "Stree" and the dots: 13 wide characters take 26 and one column stays blank.
  struct {
    const char* name;
    const char* page;
    std::string before, after;
    app::Mark mark;
    const char *old_line, *new_line;
  } cases[] = {
      {"a long value", "CP437", repeated("a", 60) + "Street" + repeated("b", 60),
       repeated("a", 60) + "St." + repeated("b", 60), {60, 6, 60, 3},
       "Old: ...aaaaaaaa[Street]bbbbbbbbbbbbbbb...", "New: ...aaaaaaaa[St.]bbbbbbbbbbbbbbbbbb..."},
      {"a mark at the start", "CP437", "Street" + repeated("b", 60), "St." + repeated("b", 60), {0, 6, 0, 3},
       "Old: [Street]bbbbbbbbbbbbbbbbbbbbbbbbbb...", "New: [St.]bbbbbbbbbbbbbbbbbbbbbbbbbbbbb..."},
      {"a mark at the end of a memo", "CP437", repeated("a", 100) + "Street", repeated("a", 100) + "St.",
       {100, 6, 100, 3}, "Old: ...aaaaaaaa[Street]", "New: ...aaaaaaaa[St.]"},
      {"a memo of megabytes, marked deep inside", "CP437", repeated("a", 3000000) + "Street" + repeated("b", 3000000),
       repeated("a", 3000000) + "St." + repeated("b", 3000000), {3000000, 6, 3000000, 3},
       "Old: ...aaaaaaaa[Street]bbbbbbbbbbbbbbb...", "New: ...aaaaaaaa[St.]bbbbbbbbbbbbbbbbbb..."},
      {"a UTF-8 memo marked deep inside, after wide characters", "UTF-8", repeated(wide, 500) + "Street",
       repeated(wide, 500) + "St.", {1500, 6, 1500, 3}, "Old: ...日日日日[Street]", "New: ...日日日日[St.]"},
      {"CR, LF and a letter of CP437", "CP437", "caf\x82\r\nMain Street", "caf\x82\r\nMain St.", {11, 6, 11, 3},
       "Old: café♪◙Main [Street]", "New: café♪◙Main [St.]"},
      {"wide characters replaced", "UTF-8", wide + "\xE6\x9C\xAC Street", "\xE4\xB8\xAD\xE5\x9B\xBD Street",
       {0, 6, 0, 6}, "Old: [日本] Street", "New: [中国] Street"},
      {"marks at byte offsets after wide characters", "UTF-8", repeated(wide, 20) + "Street",
       repeated(wide, 20) + "St.", {60, 6, 60, 3}, "Old: ...日日日日[Street]", "New: ...日日日日[St.]"},
      {"a wide character that does not fit is left out", "UTF-8", "Stree" + repeated(wide, 30), "S" + repeated(wide, 30),
       {0, 5, 0, 1}, "Old: [Stree]日日日日日日日日日日日日日...", "New: [S]日日日日日日日日日日日日日日日..."},
  };
  for (const auto& c : cases) {
    // The span views the single mark inside the case, which outlives the change made here.
    const app::SeenChange change{7, false, false, c.before, c.after, std::span<const app::Mark>(&c.mark, 1)};
    app::draw_change(change, 5, 0, 40, plain, marked, rt::CodePage(c.page));
    EXPECT_EQ(with_marks(6, 0, 40, marked), c.old_line) << c.name;
    EXPECT_EQ(with_marks(7, 0, 40, marked), c.new_line) << c.name;
    EXPECT_TRUE(untouched(6, 40)) << c.name << ": nothing drawn outside the width";
  }
}

TEST_F(ChangeViewTest, TheBoxMovesByAChangeAPageAndToEitherEnd) {
  // A page holds four changes, so the last page of ten starts at 7.
  const std::vector<std::string> first{"1", "2", "3", "4"}, last{"7", "8", "9", "10"};
  // Moves stop at either end: a second PgDn from 5 would reach 9 but stops at 7, and PgUp from
  // there goes back four to 3. 'Y', an answer to the question at a change, does nothing here.
  struct {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> records;
    const char* where;
  } cases[] = {
      {"at first", {}, first, "1-4 of 10"},
      {"Down", {key::kDown}, {"2", "3", "4", "5"}, "2-5 of 10"},
      {"Down, Up", {key::kDown, key::kUp}, first, "1-4 of 10"},
      {"Up at the top", {key::kUp}, first, "1-4 of 10"},
      {"PgDn", {key::kPgDn}, {"5", "6", "7", "8"}, "5-8 of 10"},
      {"PgDn twice: the last page", {key::kPgDn, key::kPgDn}, last, "7-10 of 10"},
      {"End", {key::kEnd}, last, "7-10 of 10"},
      {"End, Down", {key::kEnd, key::kDown}, last, "7-10 of 10"},
      {"End, PgUp", {key::kEnd, key::kPgUp}, {"3", "4", "5", "6"}, "3-6 of 10"},
      {"End, Home", {key::kEnd, key::kHome}, first, "1-4 of 10"},
      {"keys that do nothing", {'x', 'Y', key::kLeft, key::function_key(2)}, first, "1-4 of 10"},
  };
  // One list serves every case, as each call opens a new box that starts again at the first
  // change.
  MadeList list(10);
  const app::BrowseTexts texts{"10 records would change", preview.keys, preview.empty};
  for (const auto& c : cases) {
    const app::BrowseEnd end = answered(c.keys, key::kEsc, [&] { return app::browse_changes(list, texts, rt::CodePage()); },
                                        [&] {
                                          EXPECT_EQ(shown_records(), c.records) << c.name;
                                          const std::string heading = row_text(4);
                                          EXPECT_NE(heading.find("10 records would change"), std::string::npos) << heading;
                                          EXPECT_NE(heading.find(c.where), std::string::npos) << c.name << ": " << heading;
                                        });
    EXPECT_EQ(end, app::BrowseEnd::back) << c.name;
  }
}

TEST_F(ChangeViewTest, TheBoxShowsChangesMarkedTakesEnterOrEscAndPutsTheScreenBack) {
  // The empty list is tried with both keys too: Enter still accepts and Esc still goes back when
  // there is nothing to show.
  for (const std::uint64_t count : {3, 0}) {
    MadeList list(count);
    for (const auto& [answer, end] : {std::pair{key::kEnter, app::BrowseEnd::accept}, {key::kEsc, app::BrowseEnd::back}}) {
      // Copied before the box opens, to be compared once it has closed.
      const rt::ColorSetting colours = rt::ui().color;
      const app::BrowseEnd got = answered({}, answer, [&] { return app::browse_changes(list, preview, rt::CodePage()); },
                                          [&] {
                                            const std::string screen = apptest::screen_text();
                                            EXPECT_NE(screen.find(preview.keys), std::string::npos) << screen;
                                            EXPECT_EQ(screen.find(preview.empty) != std::string::npos, count == 0)
                                                << screen;
                                            // With no changes there are no value rows to look at.
                                            if (count == 0) return;
                                            // The second change, as its box's enhanced colour marks it.
                                            EXPECT_EQ(with_marks(11, 3, 74, rt::ui().color.enhanced), "Old: Main [Street]");
                                            EXPECT_EQ(with_marks(12, 3, 74, rt::ui().color.enhanced), "New: Main [St.]");
                                          });
      EXPECT_EQ(got, end) << count << " changes, key " << answer;
      expect_screen_as_before();
      EXPECT_TRUE(rt::ui().color == colours) << "the colour setting of before";
    }
  }
}

TEST_F(ChangeViewTest, OnlyTheChangesOnTheScreenAreReadAndOneThatCannotBeIsSaidSo) {
  MadeList list(3'000'000);
  list.unreadable = {2'999'997};
  answered({key::kEnd}, key::kEnter, [&] { return app::browse_changes(list, preview, rt::CodePage()); }, [] {
    // Three records for a page of four: the unreadable change takes its place with a message
    // instead of a record line.
    EXPECT_EQ(shown_records(), (std::vector<std::string>{"2,999,997", "2,999,999", "3,000,000"}));
    const std::string screen = apptest::screen_text();
    EXPECT_NE(screen.find("2,999,997-3,000,000 of 3,000,000"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Change 2,999,998 could not be read: the list of changes could not be read"),
              std::string::npos)
        << screen;
  });
  // The first four indexes come from the page drawn before End is read, the last four from the
  // page End jumps to; nothing between them is touched.
  EXPECT_EQ(list.read, (std::set<std::uint64_t>{0, 1, 2, 3, 2'999'996, 2'999'997, 2'999'998, 2'999'999}));
}

TEST_F(ChangeViewTest, TheQuestionShowsTheChangeAndEachKeyGivesItsAnswer) {
  struct {
    int key;
    app::Answer answer;
  } cases[] = {
      {'Y', app::Answer::replace},     {'y', app::Answer::replace}, {'N', app::Answer::skip},
      {'n', app::Answer::skip},        {'A', app::Answer::replace_all}, {'a', app::Answer::replace_all},
      {'Q', app::Answer::stop},        {'q', app::Answer::stop},    {key::kEsc, app::Answer::stop},
  };
  const std::vector<app::Mark> marks{{5, 6, 5, 3}};
  const app::SeenChange change{42, true, false, "Main Street", "Main St.", marks};
  for (const auto& c : cases) {
    // The console's count of bells runs on across the cases, so each case compares with the count
    // at its start.
    const int bells = headless().bells();
    const app::Answer got =
        answered({'x', key::kEnter, key::kDown}, c.key, [&] { return app::ask_about_change(change, 1, rt::CodePage()); },
                 [] {
                   const std::string screen = apptest::screen_text();
                   for (const char* shown : {"1 record replaced so far", "Record 42 (deleted)",
                                             "Y = replace   N = skip   A = all the rest   Q or Esc = stop"})
                     EXPECT_NE(screen.find(shown), std::string::npos) << shown << " in:\n" << screen;
                   EXPECT_NE(screen.find("Old: Main Street"), std::string::npos) << screen;
                 });
    EXPECT_EQ(got, c.answer) << "key " << c.key;
    EXPECT_EQ(headless().bells() - bells, 3) << "a bell for each key that is no answer";
    expect_screen_as_before();
  }
}

}  // namespace
