// The pick lists on the headless console: the file list's box for each number
// of files, its title, prefixes and a folder that changes while it is read;
// the boxed list of texts shrunk to its items, its handler's jumps and
// wrap-around; and the array routines FILLARR and ALENG.
#include <gtest/gtest.h>

#include <wchar.h>

#include <clocale>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ui/console.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/screen.hpp"
#include "support/console.hpp"
#include "tests/runtime/dbf/table_builder.hpp"
#include "toolkit/picklist.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/video.hpp"

namespace {

using rt::Value;
using testing_support::attr_at;
using testing_support::headless;
using testing_support::row_text;

constexpr int kEsc = 27, kEnter = 13, kUp = 5, kDown = 24, kPgUp = 18, kPgDn = 3, kRight = 4, kF2 = -1;
// Background in the high hex digit, foreground in the low one. The tests find the highlighted row
// by these attributes alone.
constexpr int kStandard = 0x30, kEnhanced = 0x70;  // C_POPCOL: N/BG,N/W

// The working directory for the lifetime of the object, then the one before.
class InFolder {
 public:
  // The old folder is remembered in the initialiser, before the body changes it. A folder that
  // cannot be entered makes the constructor throw, and since the destructor does not run then,
  // nothing is changed back.
  explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // The overload with an error code is used because a destructor must not throw. The tests declare
  // this object after their ScratchDir, so it is destroyed first and the process has left the
  // folder before the ScratchDir goes.
  ~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  // A copy would change the working directory back a second time, at a moment that has nothing to
  // do with the test's folder.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

Value texts(std::initializer_list<const char*> items) {
  std::vector<Value> values;
  for (const char* item : items) values.emplace_back(item);
  return Value::array(std::move(values));
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// File names F01.DBF, F02.DBF, ... in a scratch folder.
std::string numbered(int i) { return (i < 10 ? "F0" : "F") + std::to_string(i) + ".DBF"; }

// Shared ground for the pick list tests: a runtime with a patterned screen, keys fed one at a time
// as the list asks for them, and checks that the list read every key and put the screen back. A
// test calls answer() or no_wait() before the routine it runs and the expect functions after it.
class PicklistScreen : public ::testing::Test {
 protected:
  // Must stay the first member: the two below are taken from the runtime this scope sets up, and
  // members are initialised in the order they are declared.
  rt::RuntimeScope scope;
  rt::Screen& screen = rt::ui().screen;
  // Kept as a pointer from the start because some tests put another backend around this one.
  // headless() would throw then, while the pointer still reaches the inner backend that runs the
  // key script.
  rt::HeadlessBackend* console = &headless();

  void SetUp() override {
    rt::memvars().declare_public("_SUPISCOLOR") = Value(true);
    toolkit::INITSUP({});
    // The fields left empty here read back as N/N, which is the form expect_screen_restored()
    // compares with.
    rt::SETCOLOR({"W/B,GR+/R,,,W/N"});
    // Each cell differs from its neighbours, and each row is the one above moved by one letter:
    // (0,0) holds 'a', (10,30) holds 'o' since 40 % 26 is 14. A box put back one row or column off
    // is therefore noticed. The attribute 0x17 is neither of the two list colours.
    for (int r = 0; r < rt::kScreenRows; ++r)
      for (int c = 0; c < rt::kScreenCols; ++c) screen.put(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x17);
    // Taken after the pattern is drawn, so it is the state every routine under test has to leave
    // behind.
    before = screen.cells();
  }

  // Types `keys` one at a time, each when the list waits for a key, as a
  // person does; `look` sees the screen at every wait, told how many keys
  // were typed before it.
  void answer(std::vector<int> keys, std::function<void(int typed)> look = {}) {
    // The queue is shared between the fixture and the callback: the callback takes keys from it,
    // and expect_all_keys_read() later sees what is left. Each call starts a new queue, so a loop
    // over cases can call answer() again and again.
    unread = std::make_shared<std::deque<int>>(keys.begin(), keys.end());
    auto typed = std::make_shared<int>(0);
    auto left = unread;
    rt::HeadlessBackend* keyboard = console;
    console->on_dry = [left, typed, look, keyboard] {
      // The look comes before the next key is typed, so it sees the effect of the keys counted in
      // `typed`: 0 is the list as it first appears, 1 the screen after the first key. It is called
      // even when no key is left.
      if (look) look(*typed);
      if (left->empty()) return;
      keyboard->type({left->front()});
      left->pop_front();
      ++*typed;
    };
  }
  // A routine that must not wait for a key.
  void no_wait() {
    // This takes the place of a callback left by an earlier answer(). It types nothing, so a
    // routine that does wait is reported and gets no key.
    console->on_dry = [] { ADD_FAILURE() << "waited for a key"; };
  }

  // A key can be lost at two stages. One still in `unread` was not typed because the list ended
  // too early; one still counted by scripted() was typed but the list did not read it.
  void expect_all_keys_read(const std::string& what) {
    EXPECT_TRUE(unread && unread->empty()) << what << ": the list ended before all keys were typed";
    EXPECT_EQ(console->scripted(), 0u) << what << ": keys were left unread";
  }

  // Compares all cells, attributes included, and not just those under the box. The colour setting
  // is compared too, since a list that draws in its own colours must set the caller's again.
  void expect_screen_restored(const std::string& what = "") {
    EXPECT_TRUE(screen.cells() == before) << what << ": the screen under the box was not put back";
    EXPECT_EQ(rt::SETCOLOR({}).text(), "W/B,GR+/R,N/N,N/N,W/N") << what;
  }

  // Looks at the four corners and nothing between them; tests that care about the edges read whole
  // rows.
  void expect_box(int top, int left, int bottom, int right, const std::string& what = "") {
    EXPECT_EQ(row_text(top, left, left), "┌") << what << ": top-left at " << top << "," << left;
    EXPECT_EQ(row_text(top, right, right), "┐") << what << ": top-right at " << top << "," << right;
    EXPECT_EQ(row_text(bottom, left, left), "└") << what << ": bottom-left at " << bottom << "," << left;
    EXPECT_EQ(row_text(bottom, right, right), "┘") << what << ": bottom-right at " << bottom << "," << right;
  }

  rt::ScreenCells before;
  std::shared_ptr<std::deque<int>> unread;
};

// ---- POPEX -----------------------------------------------------------------

class PopexTest : public PicklistScreen {};

TEST_F(PopexTest, TheBoxGrowsWithTheNumberOfFiles) {
  struct Case {
    int files;
    int top;
    int bottom;
  };
  // With 1 to 7 files the list area is the number of files rounded up to an even number: 5 files
  // give rows 10 to 15, six of them, inside a box from 9 to 16. From 19 files on, the box stays at
  // rows 2 to 22 with 19 list rows.
  const Case cases[] = {{1, 11, 14}, {2, 11, 14}, {3, 10, 15}, {4, 10, 15}, {5, 9, 16},
                        {6, 9, 16},  {7, 8, 17},  {19, 2, 22}, {30, 2, 22}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.files) + " files";
    dbftest::ScratchDir dir;
    for (int i = 1; i <= c.files; ++i) dir.write(numbered(i), "");
    // Does not match the wildcard. Were it counted, the case of two files would get the box of
    // three.
    dir.write("NOTES.TXT", "");
    InFolder in(dir.path());
    // Guards against a test that passes because its look was not called: the expectations inside
    // the callback count for nothing if the list does not wait for a key.
    bool looked = false;
    answer({kEsc}, [&](int typed) {
      if (typed > 0) return;
      looked = true;
      expect_box(c.top, 30, c.bottom, 50, what);
      EXPECT_EQ(row_text(c.top, 31, 40), "[Select: ]") << what;
      EXPECT_EQ(row_text(c.top + 1, 31, 49), padded("F01.DBF", 19)) << what;
      EXPECT_EQ(attr_at(c.top + 1, 31), kEnhanced) << what;
      // The last list row: the file on it, or blank below the last file.
      const int rows = c.bottom - c.top - 1;
      // One file in the box from 11 to 14 has two list rows, so the last is blank; two files put
      // F02.DBF there; 30 files have 19 rows and show F19.DBF.
      const std::string last = c.files >= rows ? numbered(rows) : "";
      EXPECT_EQ(row_text(c.bottom - 1, 31, 49), padded(last, 19)) << what;
      EXPECT_EQ(attr_at(c.bottom - 1, 31), rows == 1 ? kEnhanced : kStandard) << what;
      EXPECT_FALSE(screen.cursor().visible) << what;
      // The please-wait box (rows 10 to 12) is gone before the list shows.
      for (int row = 10; row < c.top; ++row)
        for (int col = 30; col <= 50; ++col)
          EXPECT_EQ(screen.cell(row, col), before[row * rt::kScreenCols + col]) << what << " at " << row << "," << col;
    });
    EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), "") << what;
    EXPECT_TRUE(looked) << what;
    expect_all_keys_read(what);
    expect_screen_restored(what);
    EXPECT_TRUE(screen.cursor().visible) << what;
  }
}

TEST_F(PopexTest, NamesShowAsTheLocaleReadsThemCutWithAMarkAndThePickedNameIsTheRealOne) {
  // The list decodes names as the locale does: UTF-8 here, whatever the
  // test runner's environment.
  const std::string locale_before = std::setlocale(LC_CTYPE, nullptr);
  // The locale belongs to the whole process, so the test sets the former one again at its end.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  dbftest::ScratchDir dir;
  // Given in byte order, the order in which the list shows them: '.' comes before '_', and the
  // byte C3 after the ASCII letters. The number of Downs in a case is thus also the index of its
  // name here.
  const std::string names[] = {"bad\xFF.DBF", "naturalearth_lowres.DBF", "naturalearth_lowres_cities.DBF",
                               "\xC3\xA9t\xC3\xA9.DBF"};
  for (const std::string& name : names) dir.write(name, "");
  InFolder in(dir.path());
  const struct {
    int downs;
    std::string shown;  // the highlighted row
  } cases[] = {
      {0, padded("bad\\xFF.DBF", 19)},
      {1, "naturalea…owres.DBF"},
      {2, "naturalea…ities.DBF"},
      {3, "été.DBF" + std::string(12, ' ')},  // seven characters, nine bytes
  };
  // The cut names keep 9 characters at each end around the mark, 19 columns in all. The end is
  // kept because it holds what tells the names apart: "owres.DBF" against "ities.DBF".
  for (const auto& c : cases) {
    std::vector<int> keys(static_cast<std::size_t>(c.downs), kDown);
    keys.push_back(kEnter);
    bool looked = false;
    answer(keys, [&](int typed) {
      if (typed != c.downs) return;
      looked = true;
      EXPECT_EQ(row_text(11 + c.downs, 31, 49), c.shown) << c.downs;  // the list starts on row 11
      EXPECT_EQ(attr_at(11 + c.downs, 31), kEnhanced) << c.downs;
    });
    // The result must open the file, so it has the folder's raw bytes: the byte FF itself, not the
    // four characters \xFF shown for it in the list.
    EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), names[c.downs]) << "the name as the folder spells it";
    EXPECT_TRUE(looked) << c.downs;
    expect_all_keys_read("names");
    expect_screen_restored("names");
  }
  std::setlocale(LC_CTYPE, locale_before.c_str());
}

// Names that are cut alike show whole on the screen's last row while they are
// highlighted; wide characters are never cut in half; a typed letter of any
// script jumps to the next name that begins with it, in either case.
TEST_F(PopexTest, ACutNameShowsWholeOnTheLastRowAndAnyLetterJumpsToItsName) {
  // Copied into a string, as the text setlocale() returns may be overwritten by the next call to
  // it.
  const std::string locale_before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  dbftest::ScratchDir dir;
  // In byte order, so the five names stand on rows 10 to 14 in this order. The two ne_10m names
  // look the same once cut, which is why the last row has to show them whole.
  const std::string names[] = {"Ciudad_M\xC3\xA9xico.DBF", "ne_10m_admin_0_map_subunits.DBF",
                               "ne_10m_admin_0_map_units.DBF", "\xC3\x89vora.DBF",
                               "\xE7\xBC\x96\xE5\x88\xB6\xE8\xAF\xB4\xE6\x98\x8E\xE8\xA1\xA8\xE6\xA0\xBC\xE6\x96\x87"
                               "\xE4\xBB\xB6.DBF"};  // 编制说明表格文件.DBF
  for (const std::string& name : names) dir.write(name, "");
  InFolder in(dir.path());
  // Read before the list opens, to compare with whenever the highlighted name fits its row and the
  // last row has to be as it was.
  const std::string last_row = row_text(24, 0, 79);
  const struct {
    int key;
    int row;             // the highlighted row: the list starts on row 10
    const char* shown;   // on it
    const char* below;   // on the last row, in the middle; nullptr: the row as it was
  } steps[] = {
      {kDown, 11, "ne_10m_ad…units.DBF", " ne_10m_admin_0_map_subunits.DBF "},
      {kDown, 12, "ne_10m_ad…units.DBF", " ne_10m_admin_0_map_units.DBF "},
      {kDown, 13, "Évora.DBF          ", nullptr},
      {'c', 10, "Ciudad_México.DBF  ", nullptr},
      {rt::character_key(U'编'), 14, "编制说明 …文件.DBF ", " 编制说明表格文件.DBF "},
      {rt::character_key(U'é'), 13, "Évora.DBF          ", nullptr},
  };
  std::vector<int> keys;
  for (const auto& step : steps) keys.push_back(step.key);
  keys.push_back(kEnter);
  int looked = 0;
  answer(keys, [&](int typed) {
    // What the look sees after `typed` keys is the result of step typed - 1. The first wait,
    // before any key, belongs to no step.
    if (typed == 0 || typed > static_cast<int>(std::size(steps))) return;
    const auto& step = steps[typed - 1];
    ++looked;
    EXPECT_EQ(attr_at(step.row, 31), kEnhanced) << typed;
    EXPECT_EQ(row_text(step.row, 31, 49), step.shown) << typed;
    if (step.below) {
      const std::string whole = row_text(24, 0, 79);
      const std::size_t at = whole.find(step.below);
      EXPECT_NE(at, std::string::npos) << typed << ": " << whole;
      if (at != std::string::npos) {
        // The two rows are compared by bytes, which works because the pattern to the left of the
        // name is plain ASCII, one byte for a cell.
        EXPECT_EQ(whole.substr(0, at), last_row.substr(0, at)) << typed << ": in the middle";
        // Column 40 lies within the name however its length shifts the centring by a column, so
        // its attribute stands for the whole name.
        EXPECT_EQ(attr_at(24, 40), kEnhanced) << typed;
      }
    } else {
      EXPECT_EQ(row_text(24, 0, 79), last_row) << typed;
    }
  });
  EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), names[3]);
  EXPECT_EQ(looked, static_cast<int>(std::size(steps)));
  expect_all_keys_read("alike");
  expect_screen_restored("alike");
  std::setlocale(LC_CTYPE, locale_before.c_str());
}

// The columns a terminal gives UTF-8 text, by the C library's widths in the
// current locale (C.UTF-8 in the tests that ask): -1 for text it cannot show.
int terminal_columns(const std::string& utf8) {
  // UTF-8 has at least one byte for each character, so as many wide characters as bytes, and one
  // for the terminator, are room enough.
  std::wstring wide(utf8.size() + 1, L'\0');
  // Fails with -1 on bytes that are no text in the current locale. wcswidth() below also gives -1
  // when a character cannot be printed, so both troubles reach the caller as the same value.
  const std::size_t n = std::mbstowcs(wide.data(), utf8.c_str(), wide.size());
  if (n == static_cast<std::size_t>(-1)) return -1;
  return ::wcswidth(wide.c_str(), n);
}

// A Hangul initial takes two columns of a terminal, the filler that stands
// for a missing one too (U+1100, U+115F, at the start of the range of wide
// initials and at its end): a name holding them, whole or cut, fills its row
// to the frame and no further, so that the frame stands where it does on the
// other rows.
TEST_F(PopexTest, HangulInitialsTakeTwoColumnsAndTheFrameStaysInPlace) {
  const std::string locale_before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Asked first because the later sums rest on it: with other widths in the C library the rows
  // would seem wrong although the list had drawn them well.
  ASSERT_EQ(terminal_columns("\u1100\u115F"), 4) << "the C library's widths are not those of Unicode";
  dbftest::ScratchDir dir;
  // The third name is the one to be cut: 1 column for C, 18 for nine initials and 4 for .DBF make
  // 23, and the row has 19.
  const std::string names[] = {"A\u1100.DBF", "B\u115F.DBF", "C\u1100\u115F\u1100\u115F\u1100\u115F\u1100\u115F\u1100.DBF",
                               "D.DBF"};
  for (const std::string& name : names) dir.write(name, "");
  InFolder in(dir.path());
  bool looked = false;
  answer({kEsc}, [&](int typed) {
    if (typed > 0) return;
    looked = true;
    expect_box(10, 30, 15, 50, "four files");
    for (int row = 11; row <= 14; ++row) {
      const std::string framed = row_text(row, 30, 50);
      // Both frame lines and the 19 columns between them. A character counted as one column by the
      // list and shown on two by the terminal would give 22 or more and push the right frame line
      // out.
      EXPECT_EQ(terminal_columns(framed), 21) << "row " << row << ": " << framed;
      // The whole row is measured as well, since an extra column would also move everything to the
      // right of the box.
      EXPECT_EQ(terminal_columns(row_text(row)), rt::kScreenCols) << "row " << row << ": " << row_text(row);
    }
    // Padded to 20 bytes, which is 12 blanks after the 7 columns of the name, 19 columns in all.
    EXPECT_EQ(row_text(11, 31, 49), padded("A\u1100.DBF", 20));  // 7 columns, 8 bytes
    EXPECT_EQ(row_text(12, 31, 49), padded("B\u115F.DBF", 20));
  });
  EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), "");
  EXPECT_TRUE(looked);
  expect_all_keys_read("Hangul initials");
  expect_screen_restored("Hangul initials");
  std::setlocale(LC_CTYPE, locale_before.c_str());
}

// What counts as invalid depends on the code page: E9 alone is a letter in ISO-8859-1, while in
// UTF-8 a lead byte without its continuation, like C3 before the dot, is escaped. Valid text and
// the ASCII controls come back byte for byte.
TEST(ShownFileNameTest, InvalidBytesAreEscapedAndControlsLeftToTheirGlyphs) {
  const rt::CodePage utf8("UTF-8"), latin1("ISO-8859-1");
  EXPECT_EQ(toolkit::shown_file_name("\xD0\xB0.dbf", utf8), "\xD0\xB0.dbf");
  EXPECT_EQ(toolkit::shown_file_name("a\xFF\xC3.dbf", utf8), "a\\xFF\\xC3.dbf");
  EXPECT_EQ(toolkit::shown_file_name("a\nb\x7F", utf8), "a\nb\x7F");
  EXPECT_EQ(toolkit::shown_file_name("\xE9t\xE9", latin1), "\xE9t\xE9");
  EXPECT_EQ(toolkit::shown_file_name("\x85", latin1), "\\x85") << "a C1 control";
}

TEST_F(PopexTest, MoreNamesThanRowsScrollTheList) {
  dbftest::ScratchDir dir;
  // Written from the last to the first, so that a list in the order of creation would not pass for
  // a sorted one.
  for (int i = 25; i >= 1; --i) dir.write(numbered(i), "");
  InFolder in(dir.path());
  // One Down more than the 18 that lead from the first to the last of the 19 list rows, so exactly
  // one of them scrolls.
  std::vector<int> keys(19, kDown);
  keys.push_back(kEnter);
  bool looked = false;
  answer(keys, [&](int typed) {
    if (typed == 18) {
      EXPECT_EQ(row_text(3, 31, 49), padded("F01.DBF", 19)) << "18 Downs stay inside the 19 rows";
      EXPECT_EQ(row_text(21, 31, 49), padded("F19.DBF", 19));
      EXPECT_EQ(attr_at(21, 31), kEnhanced);
    }
    if (typed != 19) return;
    looked = true;
    EXPECT_EQ(row_text(3, 31, 49), padded("F02.DBF", 19)) << "the 19th Down scrolls one row";
    EXPECT_EQ(row_text(21, 31, 49), padded("F20.DBF", 19));
    EXPECT_EQ(attr_at(21, 31), kEnhanced);
    // The bottom of the frame is right below the last list row; scrolling one row too many would
    // damage it.
    EXPECT_EQ(row_text(22, 30, 50), "└───────────────────┘");
  });
  EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), "F20.DBF");
  EXPECT_TRUE(looked);
  expect_all_keys_read("scrolling");
  expect_screen_restored();
}

TEST_F(PopexTest, TheTitleStandsBetweenBracketsCutTo16Characters) {
  struct Case {
    const char* what;
    Value title;
    std::string shown;
  };
  const Case cases[] = {
      {"no title", Value(), "[Select: ]"},
      {"a title that is no text", Value(5), "[Select: ]"},
      {"a short title", Value("Tables"), "[Tables]"},
      {"16 characters", Value("ABCDEFGHIJKLMNOP"), "[ABCDEFGHIJKLMNOP]"},
      {"20 characters", Value("ABCDEFGHIJKLMNOPQRST"), "[ABCDEFGHIJKLMNOP]"},
  };
  dbftest::ScratchDir dir;
  dir.write("FOO.DBF", "");
  InFolder in(dir.path());
  for (const Case& c : cases) {
    answer({kEsc}, [&](int typed) {
      if (typed > 0) return;
      // The CP437 form has one byte for a character, so its size is the number of columns.
      // "[Select: ]" has 10, so the line of the frame goes on from column 41; a title cut to 16
      // has 18 with its brackets and leaves one line character, at column 49.
      const int end = 31 + static_cast<int>(testing_support::cp437(c.shown).size());
      EXPECT_EQ(row_text(11, 30, end - 1), "┌" + c.shown) << c.what;
      for (int col = end; col < 50; ++col) EXPECT_EQ(row_text(11, col, col), "─") << c.what << " at column " << col;
      EXPECT_EQ(row_text(11, 50, 50), "┐") << c.what;
    });
    EXPECT_EQ(toolkit::POPEX({"*.DBF", c.title}).text(), "") << c.what;
    expect_all_keys_read(c.what);
  }
}

TEST_F(PopexTest, TheChosenNameComesBehindTheWildcardsFolder) {
  dbftest::ScratchDir dir;
  dir.write("ZED.DBF", "");
  dir.write("FOO.DBF", "");
  dir.write("Mid.dbf", "");
  std::filesystem::create_directory(dir.file("DATA"));
  dir.write("DATA/FOO.DBF", "");
  InFolder in(dir.path());
  struct Case {
    std::string skeleton;
    std::vector<int> keys;
    std::string result;
  };
  // The folder is put before the name just as the wildcard spells it, relative or absolute. The
  // wildcard matches in either case, so Mid.dbf is listed for *.DBF. Esc gives an empty text even
  // after the highlight was moved.
  const Case cases[] = {
      {"*.DBF", {kEnter}, "FOO.DBF"},
      {"*.DBF", {kDown, kEnter}, "Mid.dbf"},  // names as the folder spells them, in byte order
      {"*.dbf", {kDown, kDown, kEnter}, "ZED.DBF"},
      {"DATA/*.DBF", {kEnter}, "DATA/FOO.DBF"},
      {dir.path() + "/*.DBF", {kEnter}, dir.path() + "/FOO.DBF"},
      {"*.DBF", {'z', kEnter}, "ZED.DBF"},  // the list's own first-letter move
      {"*.DBF", {kDown, kEsc}, ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.skeleton + " after " + std::to_string(c.keys.size()) + " keys";
    answer(c.keys);
    EXPECT_EQ(toolkit::POPEX({c.skeleton}).text(), c.result) << what;
    expect_all_keys_read(what);
    expect_screen_restored(what);
  }
}

TEST_F(PopexTest, ABlankWildcardOrNoMatchReturnsAtOnceWithoutABox) {
  dbftest::ScratchDir dir;
  dir.write("FOO.DBF", "");
  InFolder in(dir.path());
  // A missing folder counts as no match and not as an error, and NIL as a blank wildcard.
  const Value cases[] = {Value(""), Value("    "), Value("*.XYZ"), Value("NOSUCH/*.DBF"), Value()};
  for (const Value& skeleton : cases) {
    const std::string what = skeleton.is_text() ? "'" + skeleton.text() + "'" : "NIL";
    no_wait();
    // Switched off first, so that the visible cursor below is the work of POPEX and not what was
    // there before.
    rt::SETCURSOR({0});
    EXPECT_EQ(toolkit::POPEX({skeleton}).text(), "") << what;
    EXPECT_TRUE(screen.cells() == before) << what << ": something was drawn";
    EXPECT_TRUE(screen.cursor().visible) << what << ": the cursor is not on";
  }
}

// A backend that changes the folder the first time the screen is shown: while
// the please-wait box is drawn, between counting the files and listing them.
class ChangeAtFirstFrame final : public rt::Backend {
 public:
  ChangeAtFirstFrame(std::unique_ptr<rt::Backend> inner, std::function<void()> change)
      : inner_(std::move(inner)), change_(std::move(change)) {}
  void present(const rt::Screen& screen, bool now) override {
    // The change is taken out of the member before it runs, so it happens once even if it led to
    // another frame. An empty member is also what changed() reports.
    if (change_) std::exchange(change_, nullptr)();
    inner_->present(screen, now);
  }
  // Keys still come from the wrapped backend, so the script set up by answer() goes on working
  // while this one is in place.
  void read_keys(std::deque<int>& keys, double seconds) override { inner_->read_keys(keys, seconds); }
  bool changed() const { return !change_; }
  // The backend it wrapped, to be put back.
  std::unique_ptr<rt::Backend> release() { return std::move(inner_); }

 private:
  std::unique_ptr<rt::Backend> inner_;
  std::function<void()> change_;
};

TEST_F(PopexTest, AFolderThatChangesWhileItIsReadShowsTheNamesAsListed) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> removed;
    std::vector<std::string> added;
    std::vector<std::string> shown;
    int top;
    int bottom;
  };
  // The list decides, not the count: three files counted and two listed give the box for two. When
  // nothing is left there is no box, and the two zeros are not looked at.
  const Case cases[] = {
      {"a file removed", {"A.DBF", "B.DBF", "C.DBF"}, {"B.DBF"}, {}, {"A.DBF", "C.DBF"}, 11, 14},
      {"files added", {"A.DBF", "B.DBF"}, {}, {"C.DBF", "D.DBF", "E.DBF"},
       {"A.DBF", "B.DBF", "C.DBF", "D.DBF", "E.DBF"}, 9, 16},
      {"every file removed", {"A.DBF"}, {"A.DBF"}, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    dbftest::ScratchDir dir;
    for (const std::string& f : c.files) dir.write(f, "");
    InFolder in(dir.path());
    rt::memvars().declare_public("C_XPLODE") = Value(true);
    toolkit::AnimationStep step(0.001);  // the boxes' animation shows frames
    // The runtime owns the wrapper after the reset below. This plain pointer is kept to ask it
    // afterwards whether the change took place and to get the first backend back.
    auto* changer = new ChangeAtFirstFrame(std::move(rt::ui().backend), [&] {
      for (const std::string& f : c.removed) std::filesystem::remove(dir.file(f));
      for (const std::string& f : c.added) dir.write(f, "");
    });
    rt::ui().backend.reset(changer);

    bool looked = false;
    if (c.shown.empty()) {
      // With no names left the routine has to return without asking for a key.
      no_wait();
    } else {
      answer({kEsc}, [&](int typed) {
        if (typed > 0) return;
        looked = true;
        expect_box(c.top, 30, c.bottom, 50, c.what);
        for (std::size_t i = 0; i < c.shown.size(); ++i)
          EXPECT_EQ(row_text(c.top + 1 + static_cast<int>(i), 31, 49), padded(c.shown[i], 19)) << c.what;
      });
    }
    EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), "") << c.what;
    // Asked before the backend is put back, because the assignment below destroys the wrapper.
    // Without this check a routine that showed no frame at all would pass as one that copes with
    // the change.
    EXPECT_TRUE(changer->changed()) << c.what << ": the folder was never changed";
    // release() moves the inner backend out first; the assignment then deletes the emptied
    // wrapper, and `changer` must not be used after it.
    rt::ui().backend = changer->release();
    EXPECT_EQ(looked, !c.shown.empty()) << c.what;
    expect_screen_restored(c.what);
    EXPECT_TRUE(screen.cursor().visible) << c.what;
  }
}

// A backend that looks at the screen the first time a frame is sent at once,
// as it is then shown to the user until the next.
class LookAtFirstFrameSent final : public rt::Backend {
 public:
  LookAtFirstFrameSent(std::unique_ptr<rt::Backend> inner, std::function<void()> look)
      : inner_(std::move(inner)), look_(std::move(look)) {}
  void present(const rt::Screen& screen, bool now) override {
    // Frames not sent at once are passed on without a look. The first one sent at once is what the
    // user has before him while the folder is read, so the box has to be complete on it.
    if (now && look_) std::exchange(look_, nullptr)();
    inner_->present(screen, now);
  }
  void read_keys(std::deque<int>& keys, double seconds) override { inner_->read_keys(keys, seconds); }
  std::unique_ptr<rt::Backend> release() { return std::move(inner_); }

 private:
  std::unique_ptr<rt::Backend> inner_;
  std::function<void()> look_;
};

TEST_F(PopexTest, WhileTheFolderIsReadTheUserSeesTheWholePleaseWaitBox) {
  // Both ways of drawing must end the same: an animated box has to reach its full size before the
  // frame that stays, not stop at a smaller step.
  for (bool animated : {false, true}) {
    const std::string what = animated ? "opening from the centre" : "drawn at once";
    dbftest::ScratchDir dir;
    dir.write("A.DBF", "");
    dir.write("B.DBF", "");
    InFolder in(dir.path());
    rt::memvars().declare_public("C_XPLODE") = Value(animated);
    toolkit::AnimationStep step(animated ? 0.001 : 0);
    bool looked = false;
    auto* looker = new LookAtFirstFrameSent(std::move(rt::ui().backend), [&] {
      looked = true;
      // One column narrower on the left and three on the right than the list's box: the 15 columns
      // inside just hold "Please wait... " with its last blank.
      expect_box(10, 31, 12, 47, what);
      EXPECT_EQ(row_text(11, 32, 46), "Please wait... ") << what;
      EXPECT_EQ(row_text(10, 32, 46), "───────────────") << what;
      EXPECT_EQ(row_text(12, 32, 46), "───────────────") << what;
    });
    rt::ui().backend.reset(looker);
    answer({kEsc});
    EXPECT_EQ(toolkit::POPEX({"*.DBF"}).text(), "") << what;
    rt::ui().backend = looker->release();
    EXPECT_TRUE(looked) << what << ": no frame was sent";
    expect_screen_restored(what);
  }
}

// ---- STRIPSKEL ---------------------------------------------------------------

TEST(StripskelTest, TheFolderPrefixOfAWildcard) {
  struct Case {
    Value filespec;
    const char* prefix;
  };
  // The prefix runs up to and including the last backslash, slash or colon, whichever comes last,
  // so the two kinds of slash may be mixed. A text that ends in one of them comes back whole, and
  // NIL gives an empty text.
  const Case cases[] = {
      {Value("C:\\DATA\\*.DBF"), "C:\\DATA\\"},
      {Value("*.DBF"), ""},
      {Value("B:*.DBF"), "B:"},
      {Value("/srv/tables/*.DBF"), "/srv/tables/"},
      {Value("DATA\\SUB/*.DBF"), "DATA\\SUB/"},
      {Value("C:\\"), "C:\\"},
      {Value("C:"), "C:"},
      {Value("/"), "/"},
      {Value(""), ""},
      {Value(), ""},
  };
  rt::RuntimeScope scope;
  for (const Case& c : cases) {
    const std::string what = c.filespec.is_text() ? c.filespec.text() : "NIL";
    EXPECT_EQ(toolkit::STRIPSKEL({c.filespec}).text(), c.prefix) << what;
  }
}

// ---- MCHOICE and its handler ---------------------------------------------------

class MchoiceTest : public PicklistScreen {
 protected:
  const Value fields = texts({"NAME", "NOTE", "CITY"});
  // The field list of the field-name hot key.
  Value field_list(const Value& items, std::initializer_list<Value> more = {}) {
    // After the items come top 4, left 59, bottom 13, right 77 and the title. `more` adds ALPH_RET
    // and then the item to start on; what is not given is left out of the call altogether and not
    // passed as NIL.
    std::vector<Value> args = {items, 4, 59, 13, 77, "[Select a Field]"};
    args.insert(args.end(), more);
    return toolkit::MCHOICE(rt::Args(std::move(args)));
  }
};

TEST_F(MchoiceTest, TheFieldListShrinksToItsThreeItems) {
  bool looked = false;
  answer({kEsc}, [&](int typed) {
    if (typed > 0) return;
    looked = true;
    // The call gives 13 as the bottom. Three items below the top line end on row 7, so the box
    // closes on row 8.
    expect_box(4, 59, 8, 77);
    EXPECT_EQ(row_text(4, 59, 77), "┌[Select a Field]─┐");
    EXPECT_EQ(row_text(5, 59, 77), "│" + padded("NAME", 17) + "│");
    EXPECT_EQ(row_text(6, 59, 77), "│" + padded("NOTE", 17) + "│");
    EXPECT_EQ(row_text(7, 59, 77), "│" + padded("CITY", 17) + "│");
    EXPECT_EQ(row_text(8, 59, 77), "└─────────────────┘");
    EXPECT_EQ(attr_at(5, 60), kEnhanced);
    EXPECT_EQ(attr_at(6, 60), kStandard);
    EXPECT_EQ(attr_at(4, 60), kStandard);  // the title in the box's standard colour
    EXPECT_FALSE(screen.cursor().visible);
  });
  EXPECT_EQ(field_list(fields).num(), 0);
  EXPECT_TRUE(looked);
  expect_all_keys_read("Esc");
  expect_screen_restored();
  EXPECT_TRUE(screen.cursor().visible);
}

TEST_F(MchoiceTest, TheBottomIsTheLowerOfTheGivenOneAndTheItemsEnd) {
  struct Case {
    int items;
    int bottom;
  };
  // The bottom is the smaller of 13 and 4 + items + 1: 7 items give 12, 8 give just 13, and with 9
  // or more the list has more items than its eight rows.
  const Case cases[] = {{1, 6}, {3, 8}, {7, 12}, {8, 13}, {9, 13}, {20, 13}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.items) + " items";
    std::vector<Value> items;
    for (int i = 1; i <= c.items; ++i) items.emplace_back("Item " + std::to_string(i));
    answer({kEsc}, [&](int typed) {
      if (typed > 0) return;
      expect_box(4, 59, c.bottom, 77, what);
      // The items start on row 5, so the last list row, bottom - 1, shows item bottom - 5: for 20
      // items that is Item 8 on row 12.
      EXPECT_EQ(row_text(c.bottom - 1, 60, 76), padded("Item " + std::to_string(c.bottom - 5), 17)) << what;
    });
    field_list(Value::array(std::move(items)));
    expect_all_keys_read(what);
    expect_screen_restored(what);
  }
}

TEST_F(MchoiceTest, TheTitleIsCutToTheSpaceBetweenTheCorners) {
  struct Case {
    const char* what;
    std::vector<Value> args;
    std::string top_line;
  };
  // Between the corners at 59 and 77 there are 17 columns. MCHOICE adds no brackets of its own,
  // unlike POPEX, so a caller who wants them writes them into the title.
  const Case cases[] = {
      {"a title longer than 17", {fields, 4, 59, 13, 77, "ABCDEFGHIJKLMNOPQRSTUVWXY"}, "┌ABCDEFGHIJKLMNOPQ┐"},
      {"a title of exactly 17", {fields, 4, 59, 13, 77, "ABCDEFGHIJKLMNOPQ"}, "┌ABCDEFGHIJKLMNOPQ┐"},
      {"a short title", {fields, 4, 59, 13, 77, "Fields"}, "┌Fields───────────┐"},
      {"no title", {fields, 4, 59, 13, 77}, "┌─────────────────┐"},
      {"a NIL title before ALPH_RET", {fields, 4, 59, 13, 77, Value(), false}, "┌─────────────────┐"},
  };
  for (const Case& c : cases) {
    answer({kEsc}, [&](int typed) {
      if (typed == 0) { EXPECT_EQ(row_text(4, 59, 77), c.top_line) << c.what; }
    });
    toolkit::MCHOICE(rt::Args(c.args));
    expect_all_keys_read(c.what);
    expect_screen_restored(c.what);
  }
}

TEST_F(MchoiceTest, FirstLettersJumpAndBothEndsWrapAround) {
  struct Case {
    const char* what;
    bool alph_ret;
    std::vector<int> keys;
    int result;
  };
  // The search for a letter begins after the highlighted item and goes round, so one n on NAME
  // finds NOTE and a second comes back to NAME. With ALPH_RET there is no Enter in the script; a
  // list that still waited for one would stay open.
  const Case cases[] = {
      {"n moves from NAME to NOTE", false, {'n', kEnter}, 2},
      {"N in upper case too", false, {'N', kEnter}, 2},
      {"n again goes on round to NAME", false, {'n', 'n', kEnter}, 1},
      {"c moves to CITY", false, {'c', kEnter}, 3},
      {"x begins no item and does nothing", false, {'x', kEnter}, 1},
      {"F2 does nothing", false, {kF2, kEnter}, 1},
      {"Right does nothing", false, {kRight, kEnter}, 1},
      {"Up on NAME goes to CITY", false, {kUp, kEnter}, 3},
      {"PgUp on NAME goes to CITY", false, {kPgUp, kEnter}, 3},
      {"Down on CITY goes to NAME", false, {kUp, kDown, kEnter}, 1},
      {"PgDn on CITY goes to NAME", false, {kUp, kPgDn, kEnter}, 1},
      {"Down moves to NOTE", false, {kDown, kEnter}, 2},
      {"Up twice round the top", false, {kUp, kUp, kEnter}, 2},
      {"Esc leaves", false, {kDown, kEsc}, 0},
      {"ALPH_RET: c chooses CITY at once", true, {'c'}, 3},
      {"ALPH_RET: C chooses CITY at once", true, {'C'}, 3},
      {"ALPH_RET: n chooses NOTE at once", true, {'n'}, 2},
      {"ALPH_RET: x does nothing", true, {'x', kDown, kDown, kEnter}, 3},
      {"ALPH_RET: wrapping still goes on", true, {kUp, kEnter}, 3},
  };
  for (const Case& c : cases) {
    answer(c.keys);
    EXPECT_EQ(field_list(fields, {c.alph_ret}).num(), c.result) << c.what;
    expect_all_keys_read(c.what);
    expect_screen_restored(c.what);
    // The handler moves the list on by putting keys of its own into the keyboard. One of them left
    // over would reach the caller as if the user had typed it.
    EXPECT_EQ(rt::ui().keyboard.pending(), 0u) << c.what << ": a put key was left behind";
  }
}

TEST_F(MchoiceTest, AJumpMovesTheHighlightAndLeavesTheListRunning) {
  std::vector<int> highlighted;
  answer({'n', 'c', kUp, kDown, kEsc}, [&](int) {
    // Adds a row for each highlighted one it finds, so two highlights at once, or none, would
    // spoil the sequence as much as a wrong one.
    for (int row = 5; row <= 7; ++row)
      if (attr_at(row, 60) == kEnhanced) highlighted.push_back(row);
  });
  EXPECT_EQ(field_list(fields).num(), 0);
  // Before any key NAME; after n NOTE; after c CITY; Up on CITY goes to NOTE;
  // Down back to CITY.
  EXPECT_EQ(highlighted, (std::vector<int>{5, 6, 7, 6, 7}));
}

TEST_F(MchoiceTest, TheListStartsOnLastChoic) {
  struct Case {
    const char* what;
    std::vector<Value> more;
    std::vector<int> keys;
    int result;
  };
  // In the last case the text in place of a logical must not switch on the choice by letter: c
  // just moves to CITY. If it chose at once, the Enter would be left over and
  // expect_all_keys_read() would say so.
  const Case cases[] = {
      {"start on 3", {false, 3}, {kEnter}, 3},
      {"start on 3, Down wraps to 1", {false, 3}, {kDown, kEnter}, 1},
      {"start on 2", {false, 2}, {kEnter}, 2},
      {"0 starts on the first", {false, 0}, {kEnter}, 1},
      {"not given starts on the first", {}, {kEnter}, 1},
      {"ALPH_RET no logical reads false", {Value("yes"), 1}, {'c', kEnter}, 3},
  };
  for (const Case& c : cases) {
    answer(c.keys);
    std::vector<Value> args = {fields, 4, 59, 13, 77, "[Select a Field]"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(toolkit::MCHOICE(rt::Args(std::move(args))).num(), c.result) << c.what;
    expect_all_keys_read(c.what);
  }
}

TEST_F(MchoiceTest, TheArrayMayBeNamed) {
  rt::Memvars& vars = rt::memvars();
  // The routine gets the name as a text and looks the variable up itself, so it has to be visible
  // from the call; the second part of the test shows that the case of the name does not matter.
  vars.declare_private("FDESC", texts({"NAME", "NOTE", "CITY"}));
  answer({kUp, kEnter}, [&](int typed) {
    if (typed == 0) { EXPECT_EQ(row_text(7, 60, 76), padded("CITY", 17)); }
  });
  EXPECT_EQ(field_list(Value("FDESC")).num(), 3);
  expect_all_keys_read("named array");
  answer({kDown, kEnter});
  EXPECT_EQ(field_list(Value("fdesc")).num(), 2);
  expect_all_keys_read("named in lower case");
}

TEST_F(MchoiceTest, FirstLtrsAndAlphRetArePrivateToTheCall) {
  rt::Memvars& vars = rt::memvars();
  // Variables of the same names in the caller. MCHOICE has to cover them with its own privates for
  // as long as it runs and leave their values alone.
  vars.declare_public("FIRST_LTRS") = Value("keep");
  vars.declare_public("ALPH_RET") = Value("keep too");
  std::string letters;
  Value alph_ret;
  answer({kEsc}, [&](int) {
    // Read while the list waits, when the privates of the call are still there; after the return
    // the same lookup finds the publics.
    letters = vars.find("FIRST_LTRS")->text();
    alph_ret = *vars.find("ALPH_RET");
  });
  // The letters are stored in upper case, one for each item that has one: name, City and 7up give
  // NC7. The 3 in the place of ALPH_RET is no logical and is read as false.
  field_list(texts({"name", "", "City", "7up"}), {Value(3)});
  EXPECT_EQ(letters, "NC7") << "an empty item adds nothing";
  ASSERT_TRUE(alph_ret.is_logical());
  EXPECT_FALSE(alph_ret.logical());
  EXPECT_EQ(vars.find("FIRST_LTRS")->text(), "keep");
  EXPECT_EQ(vars.find("ALPH_RET")->text(), "keep too");
}

TEST_F(MchoiceTest, NoItemsReturnZeroAtOnceWithTheCursorOn) {
  rt::Memvars& vars = rt::memvars();
  vars.declare_private("NUMBER", Value(5));
  vars.declare_private("EMPTY", Value::array(0));
  struct Case {
    const char* what;
    Value items;
  };
  // A text is taken as the name of a variable, so it can fail in several ways: no such variable,
  // one that holds no array, or a text that is no name. Each counts as a list without items and
  // raises no error.
  const Case cases[] = {
      {"an empty array", Value::array(0)},
      {"an array of NILs", Value::array(3)},
      {"a name of a variable holding an empty array", Value("EMPTY")},
      {"a name of a variable holding a number", Value("NUMBER")},
      {"a name of no variable", Value("NOSUCH")},
      {"a name that does not parse", Value("NO SUCH(")},
      {"NIL", Value()},
  };
  for (const Case& c : cases) {
    no_wait();
    // Off beforehand, so that the check below proves that the routine switched it on.
    rt::SETCURSOR({0});
    EXPECT_EQ(field_list(c.items).num(), 0) << c.what;
    EXPECT_TRUE(screen.cells() == before) << c.what << ": something was drawn";
    EXPECT_TRUE(screen.cursor().visible) << c.what << ": the cursor is not on";
  }
}

// The handler alone, as the list chooser calls it, with MCHOICE's privates in
// place: its answer and the key it puts.
TEST(MchoiceHandler, EachRowOfTheHandlersTable) {
  struct Case {
    const char* what;
    int last_key;
    int mode;
    bool alph_ret;
    int answer;
    int put;  // 0: nothing put
  };
  // The answers: 0 leaves the list, 1 chooses, 2 goes on and 3 jumps to the item with the typed
  // letter. With a jump the handler puts Right, which the list ignores, or under ALPH_RET Enter,
  // which chooses the item just reached. Enter, Esc and letters are looked at before the mode,
  // which matters for the wraps alone.
  const Case cases[] = {
      {"Enter chooses", kEnter, 3, false, 1, 0},
      {"Enter chooses in any mode", kEnter, 0, false, 1, 0},
      {"Esc leaves", kEsc, 3, false, 0, 0},
      {"Esc leaves in any mode", kEsc, 2, false, 0, 0},
      {"a first letter jumps and puts Right", 'n', 3, false, 3, kRight},
      {"a first letter in upper case", 'C', 3, false, 3, kRight},
      {"a first letter with ALPH_RET puts Enter", 'c', 3, true, 3, kEnter},
      {"a first letter counts whatever the mode", 'n', 0, false, 3, kRight},
      {"a first letter comes before the wrap", 'n', 1, false, 3, kRight},
      {"a letter that begins no item", 'x', 3, false, 2, 0},
      {"a digit that begins an item", '7', 3, false, 3, kRight},
      {"idle", kRight, 0, false, 2, 0},
      {"above the first puts Ctrl-PgDn", kUp, 1, false, 2, 30},
      {"below the last puts Ctrl-PgUp", kDown, 2, false, 2, 31},
      {"a key outside 2 to 127", 200, 3, false, 2, 0},
      {"a function key", kF2, 3, false, 2, 0},
      {"a key past 127 that begins an item", 0xC8, 3, false, 2, 0},
      {"a mode the list never gives", 'x', 7, false, 2, 0},
  };
  for (const Case& c : cases) {
    // A new runtime for each case, so that a key put in one case cannot be counted in the next.
    rt::RuntimeScope scope;
    rt::PrivateFrame mchoice;
    // The first letters of five items. The last is the byte C8, so that the case with that key
    // shows it is turned down for its code and not for want of an item.
    rt::memvars().declare_private("FIRST_LTRS", Value("NNC7\xC8"));
    rt::memvars().declare_private("ALPH_RET", Value(c.alph_ret));
    // The handler is not handed the key; it asks the keyboard for the last one read, so this
    // stands for the list having read it.
    rt::ui().keyboard.set_last_key(c.last_key);
    EXPECT_EQ(toolkit::S_MC_UDF_({c.mode, 1, 0}).num(), c.answer) << c.what;
    EXPECT_EQ(rt::ui().keyboard.pending(), c.put ? 1u : 0u) << c.what;
    // Read just when a key is expected, after the count above, so the value is compared as well as
    // the number of keys.
    if (c.put) { EXPECT_EQ(rt::ui().keyboard.read(0), c.put) << c.what; }
  }
}

// Without FIRST_LTRS in sight, a letter is answered with 2 like any key that means nothing, and
// the missing variable is no error.
TEST(MchoiceHandler, OutsideAListItKnowsNoLetters) {
  rt::RuntimeScope scope;
  rt::ui().keyboard.set_last_key('n');
  EXPECT_EQ(toolkit::S_MC_UDF_({3, 1, 0}).num(), 2);
  EXPECT_EQ(rt::ui().keyboard.pending(), 0u);
}

// ---- FILLARR and ALENG ------------------------------------------------------

class FillarrTest : public ::testing::Test {
 protected:
  // The scope and the folder are declared further down but are ready here, as all members are
  // initialised before the body runs. The table must be in use before the private variables
  // matter, since the names are looked up among both.
  FillarrTest() {
    dbftest::TableBuilder b;
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("COUNT", 'N', 5).field("BORN", 'D', 8);
    b.field("ACTIVE", 'L', 1).field("NOTES", 'M', 10).field("RATE", 'N', 6, 4);
    b.record({"Smith", "12.50", "42", "20000101", "T", "", "0.1250"});
    rt::workarea().use(dir.write("PEOPLE.DBF", b.bytes()));
    // Two trailing blanks, so that the expected width of 5 shows that they are counted.
    rt::memvars().declare_private("TEXTVAR", Value("abc  "));
    rt::memvars().declare_private("WHOLEVAR", Value(42));
  }
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;

  struct Expected {
    const char* name;
    const char* type;
    Value width;  // "-" when none is stored
    int decimals;
  };
  // One row for each field, then a name that is nothing, then two variables. A numeric variable
  // has no declared width and gets 10 with no decimals; the unknown name gets type U and 0
  // decimals, and its width element is left as it was.
  const std::vector<Expected> expected = {
      {"NAME", "C", 10, 0},     {"AMOUNT", "N", 8, 2}, {"COUNT", "N", 5, 0},  {"BORN", "D", 8, 0},
      {"ACTIVE", "L", 1, 0},    {"NOTES", "M", 10, 0}, {"RATE", "N", 6, 4},   {"NOSUCH", "U", "-", 0},
      {"TEXTVAR", "C", 5, 0},   {"WHOLEVAR", "N", 10, 0},
  };
  Value names() const {
    std::vector<Value> v;
    for (const Expected& e : expected) v.emplace_back(e.name);
    return Value::array(std::move(v));
  }
  // As long as the list of names and filled with a mark that is no valid result, so that an
  // element the routine did not write can be told from one it did.
  Value filled(const Value& with) const { return Value::array(std::vector<Value>(expected.size(), with)); }
};

TEST_F(FillarrTest, WidthsAndDecimalsForEveryType) {
  // The results are read back through these same Values: FILLARR writes into the arrays it is
  // given and returns nothing but an empty text.
  const Value types = filled("?"), widths = filled("-"), decimals = filled(99);
  EXPECT_EQ(toolkit::FILLARR({names(), types, widths, decimals}).text(), "");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ((*types.array())[i].text(), e.type) << e.name;
    const Value& width = (*widths.array())[i];
    // The mark is a text and widths are numbers, so type C here means that the element was not
    // touched.
    if (e.width.is_text()) {
      EXPECT_EQ(width.type(), 'C') << e.name << ": a width was stored";
    } else {
      ASSERT_TRUE(width.is_number()) << e.name;
      EXPECT_EQ(width.num(), e.width.num()) << e.name;
    }
    ASSERT_TRUE((*decimals.array())[i].is_number()) << e.name;
    EXPECT_EQ((*decimals.array())[i].num(), e.decimals) << e.name;
  }
}

TEST_F(FillarrTest, FewerArraysFewerResults) {
  const Value types = filled("?"), widths = filled("-");
  EXPECT_EQ(toolkit::FILLARR({names(), types}).text(), "");
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ((*types.array())[i].text(), expected[i].type) << expected[i].name;

  // The types go into an array that nobody reads; the argument is there to reach the widths, which
  // come third.
  toolkit::FILLARR({names(), filled("?"), widths});
  EXPECT_EQ((*widths.array())[1].num(), 8) << "AMOUNT";
  EXPECT_EQ((*widths.array())[3].num(), 8) << "BORN";
}

TEST_F(FillarrTest, ShortArraysAndNilsAreNoFault) {
  struct Case {
    const char* what;
    Value names;
    std::vector<std::string> types;
  };
  // Each array sets its own limit. There is room for two types, one width and no decimals, so
  // three names must stop after two types without a write past the end of the shorter arrays.
  const Case cases[] = {
      {"no names", Value::array(0), {"?", "?"}},
      {"no array of names", Value("NAME"), {"?", "?"}},
      {"more names than room", texts({"NAME", "BORN", "ACTIVE"}), {"C", "D"}},
      // The names are elements 1 to ALENG: one NIL makes the last name drop out.
      {"a NIL among the names", Value::array({Value("NAME"), Value(), Value("BORN")}), {"C", "U"}},
  };
  for (const Case& c : cases) {
    const Value types = Value::array({Value("?"), Value("?")});
    const Value widths = Value::array({Value("-")});
    const Value decimals = Value::array(0);
    EXPECT_EQ(toolkit::FILLARR({c.names, types, widths, decimals}).text(), "") << c.what;
    for (std::size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ((*types.array())[i].text(), c.types[i]) << c.what;
  }
}

TEST(AlengTest, CountsTheElementsThatHoldAValue) {
  struct Case {
    const char* what;
    Value argument;
    int count;
  };
  // What counts is whether an element is NIL, not where it stands or whether it is empty: false,
  // an empty text and an empty array all count. An argument that is no array gives 0.
  const Case cases[] = {
      {"five elements, the second and fourth NIL",
       Value::array({Value("a"), Value(), Value(3), Value(), Value(false)}), 3},
      {"a text", Value("ABC"), 0},
      {"NIL", Value(), 0},
      {"an empty array", Value::array(0), 0},
      {"only NILs", Value::array(4), 0},
      {"NILs at the front", Value::array({Value(), Value(), Value("x")}), 1},
      {"an empty text and a nested array count", Value::array({Value(""), Value::array(0)}), 2},
  };
  rt::RuntimeScope scope;
  for (const Case& c : cases) EXPECT_EQ(toolkit::ALENG({c.argument}).num(), c.count) << c.what;
}

}  // namespace

namespace {

// A letter and Enter typed so quickly that both wait before the list reads
// the first: the handler's answer to the letter goes before the Enter, which
// is kept, and the item the letter found is chosen.
TEST_F(MchoiceTest, KeysTypedAheadOfALetterAreKept) {
  // Both keys are there before the list starts, unlike with answer(), which types one for each
  // wait. Were the handler's Right put behind the Enter, or the waiting keys dropped for it, the
  // result would not be NOTE.
  rt::ui().keyboard.replace_typeahead(std::vector<int>{'n', kEnter});
  EXPECT_EQ(field_list(fields).num(), 2) << "NOTE, chosen by the Enter typed after its letter";
  EXPECT_EQ(rt::ui().keyboard.pending(), 0u);
}

}  // namespace
