// The replace program end to end on the headless console: REPLACE itself, a
// key script playing the user, real table files in a scratch folder, and the
// bytes of the table and its backup checked afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "app/job/times_file.hpp"
#include "app/screens/pass.hpp"
#include "app/screens/replace.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;
using dbftest::TableBuilder;

constexpr int kEnter = 13, kEsc = 27, kAltF = 289, kDown = 24;
const std::vector<int> enter{kEnter};

// A table of names and notes: NAME C10, NOTES C20, AMOUNT N8.2.
std::string people(const std::vector<std::pair<std::string, std::string>>& rows,
                   const std::vector<bool>& deleted = {}) {
  TableBuilder b;
  b.field("NAME", 'C', 10).field("NOTES", 'C', 20).field("AMOUNT", 'N', 8, 2);
  for (std::size_t i = 0; i < rows.size(); ++i)
    b.record({rows[i].first, rows[i].second, "1.50"}, i < deleted.size() && deleted[i]);
  return b.bytes();
}

// The table's bytes apart from the date of its last update (bytes 1 to 3).
std::string without_date(std::string bytes) {
  if (bytes.size() > 4) bytes.replace(1, 3, "...");
  return bytes;
}

class ReplaceTest : public apptest::ProgramTest {
 protected:
  std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }

  // Runs the program with the script; the script must be played to its end.
  void run(std::vector<Step> steps) {
    Script script(std::move(steps));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
    EXPECT_NE(apptest::screen_text().find("Quorvan - Brassmoor"), std::string::npos)
        << "no closing banner:\n" << apptest::screen_text();
  }

  // The screens up to the search form for table `name` and filter `filter`.
  static std::vector<Step> up_to_form(const std::string& name, const std::string& filter = "") {
    return {{"Veldrane", {}},
            {name, enter},
            {"Enter a Filter (optional):", text(filter) + enter}};
  }
  static std::vector<Step> form(const std::string& field, bool literal, const std::string& search,
                                const std::string& replacement) {
    return {{"Enter field to search:",
             text(field) + enter + text(literal ? "T" : "") + enter + text(search) + enter + text(replacement) + enter}};
  }
  static std::vector<Step> then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static Step no_more() { return {"Do another replacement?", text("N")}; }
};

TEST_F(ReplaceTest, APlainPassReplacesEveryOccurrenceAndKeepsABackup) {
  const std::string original = people({{"Ann", "1 Main Street"}, {"Bob", "Street Street"}, {"Cy", "no match"},
                                       {"Dee", "street (lower)"}, {"Eve", "aaaa"}},
                                      {false, false, false, true, false});
  write("PEOPLE.DBF", original);
  run(then(then(up_to_form("PEOPLE.DBF"), form("notes", false, "Street", "St.")),
           {{"Do another replacement?", text("N"), [] {
               const std::string screen = apptest::screen_text();
               for (const char* said : {"PEOPLE.DBF: 5 records visited, 2 changed.",
                                        "The backup PEOPLE.$$$ holds the table as it was before."})
                 EXPECT_NE(screen.find(said), std::string::npos) << said << " in:\n" << screen;
             }}}));

  const std::string expected = people({{"Ann", "1 Main St."}, {"Bob", "St. St."}, {"Cy", "no match"},
                                       {"Dee", "street (lower)"}, {"Eve", "aaaa"}},
                                      {false, false, false, true, false});
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(expected));
  EXPECT_EQ(read("PEOPLE.$$$"), original);
}

// A filter longer than its entry's window (60 characters in a window of 30)
// is typed whole, scrolling, and applied whole; the form keeps its width.
TEST_F(ReplaceTest, AFilterLongerThanItsWindowIsTypedAndAppliedWhole) {
  write("PEOPLE.DBF", people({{"Ann", "1 Main Street"}, {"Bob", "2 Street"}, {"Cy", "3 Street"}}));
  const std::string filter = "TRIM(UPPER(NAME)) == \"ANN\" .OR. TRIM(UPPER(NAME)) == \"CY\"";
  ASSERT_GT(filter.size(), 55u);
  run(then(then(up_to_form("PEOPLE.DBF", filter), form("notes", false, "Street", "St.")),
           {{"Do another replacement?", text("N"), [] {
             const std::string screen = apptest::screen_text();
             EXPECT_NE(screen.find("PEOPLE.DBF: 2 records visited, 2 changed."), std::string::npos) << screen;
           }}}));
  const std::string now = read("PEOPLE.DBF");
  EXPECT_NE(now.find("1 Main St."), std::string::npos);
  EXPECT_NE(now.find("2 Street"), std::string::npos) << "Bob's record is left as it was";
  EXPECT_NE(now.find("3 St."), std::string::npos);
}

// A summary of more lines than the box above the question holds (the
// counts, the backup, how to undo, the code page, the note on "=", an index
// made stale) shows every one of them: the lines after the fifth in a box
// below the question, and nothing of them under the question's box.
TEST_F(ReplaceTest, TheSummaryShowsEveryLineAtEightyByTwentyFive) {
  write("PEOPLE.DBF", people({{"Ann", "1 Main Street"}, {"Bob", "Street Street"}}));
  write("PNOTES.NTX", indextest::ntx("NOTES", "", 20, 0, false, false));
  run(then(then(up_to_form("PEOPLE.DBF", "NAME = 'A'"), form("notes", false, "Street", "St.")),
           {{"it will be stale after the pass", enter},
            {"Rebuild the index files", text("N")},
            {"Do another replacement?", text("N"), [] {
               const std::string screen = apptest::screen_text();
               for (const char* said : {"PEOPLE.DBF: 1 record visited, 1 changed.", "quorvan restore PEOPLE.DBF",
                                        "Its text was read as code page", "compares only the length",
                                        "compares the whole value.", "PNOTES.NTX (key NOTES) is stale"})
                 EXPECT_NE(screen.find(said), std::string::npos) << said << " in:\n" << screen;
             }}}));
}

// QUORVAN_TIMES names the file a benchmark reads the turn's own figures
// from: after the pass it holds one line of the backup's and the pass's
// seconds. A name that is no regular file is refused with the reason.
TEST_F(ReplaceTest, QuorvanTimesGetsTheSecondsOfTheBackupAndThePass) {
  write("PEOPLE.DBF", people({{"Ann", "1 Main Street"}, {"Bob", "no match"}}));
  const std::string times = dir.file("times.json");
  ::setenv("QUORVAN_TIMES", times.c_str(), 1);
  EXPECT_EQ(app::open_times_file(), "");
  run(then(then(up_to_form("PEOPLE.DBF"), form("notes", false, "Street", "St.")), {no_more()}));
  EXPECT_TRUE(std::regex_match(read("times.json"),
                               std::regex(R"(\{"backup_seconds":[0-9]+\.[0-9]{6},"pass_seconds":[0-9]+\.[0-9]{6}\}\n)")))
      << read("times.json");

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& refused : {fifo, dir.path()}) {
    ::setenv("QUORVAN_TIMES", refused.c_str(), 1);
    EXPECT_EQ(app::open_times_file(), refused + " is not a regular file");
  }
  ::unsetenv("QUORVAN_TIMES");
  EXPECT_EQ(app::open_times_file(), "");
}

TEST_F(ReplaceTest, OverlapTildesAndALongerReplacement) {
  struct {
    const char* search;
    const char* replacement;
    std::string before, after;
  } cases[] = {
      {"aa", "b", "aaaa", "bb"},
      {"ab", "X", "aaab", "aaX"},
      {"a~", "_", "a b a", "_b _"},  // the field's trailing blanks count too
      {"~", "", "a b c", "abc"},
      {"b", "~", "abc", "a c"},
      {"xx", "ABCDEFGHIJKLMNOPQRST", "xx yy", "ABCDEFGHIJKLMNOPQRST"},  // cut to the width
      {"long", "s", "a long word", "a s word"},
  };
  for (auto& c : cases) {
    rt::RuntimeScope fresh;
    std::remove((dir.path() + "/T.$$$").c_str());
    write("T.DBF", people({{"R", c.before}}));
    Script script(then(then(up_to_form("T.DBF"), form("NOTES", false, c.search, c.replacement)), {no_more()}));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << c.search;
    EXPECT_EQ(without_date(read("T.DBF")), without_date(people({{"R", c.after}}))) << c.search << " -> " << c.replacement;
  }
}

TEST_F(ReplaceTest, NoTablesGivesTheMessageAndTheBanner) {
  run({{"Veldrane", {}}, {"No database files found!  We will ABORT now.", enter}});
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ReplaceTest, AnExistingBackupIsKeptOnAbortAndReplacedOnOverwrite) {
  const std::string original = people({{"Ann", "Street"}});
  write("PEOPLE.DBF", original);
  write("PEOPLE.$$$", "an older backup");
  run(then(then(then(up_to_form("PEOPLE.DBF"),
                     {{"ERROR OCCURED! \"PEOPLE.$$$\" backup file EXISTS!", text("a"),
                       [&] {
                         EXPECT_EQ(read("PEOPLE.$$$"), "an older backup");
                       }},
                      {"PEOPLE.DBF", enter},
                      {"Enter a Filter (optional):", enter},
                      {"backup file EXISTS!", text("o")}}),
                form("NAME", false, "Ann", "Anne")),
           {no_more()}));
  EXPECT_EQ(read("PEOPLE.$$$"), original);
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(people({{"Anne", "Street"}})));
}

// OVERWITE only says the older backup may go: it is replaced by the copy made
// just before the pass, so a turn that ends before the pass leaves it byte
// for byte as it was.
TEST_F(ReplaceTest, AnOlderBackupOutlivesATurnThatEndsBeforeThePass) {
  const std::string original = people({{"Ann", "Street"}});
  const struct {
    const char* what;
    std::vector<Step> after_overwrite;
  } cases[] = {
      {"Esc in the search form, then Abort", {{"Enter field to search:", {kEsc}}, {"Don't Abort", text("a")}}},
      {"a field the form refuses",
       then(form("AMOUNT", false, "a", "b"),
            {{"Replace field must be of CHARACTER type!", enter}, {"Do you want to try again?", text("N")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    write("PEOPLE.DBF", original);
    write("PEOPLE.$$$", "an older backup");
    Script script(then(then(up_to_form("PEOPLE.DBF"), {{"backup file EXISTS!", text("o")}}), c.after_overwrite));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "ended at step " << script.at();
    EXPECT_EQ(read("PEOPLE.$$$"), "an older backup");
    EXPECT_EQ(read("PEOPLE.DBF"), original);
  }
}

TEST_F(ReplaceTest, EscInTheFileListAsksAndDontAbortShowsTheListAgain) {
  const std::string original = people({{"Ann", "x"}});
  write("PEOPLE.DBF", original);
  run({{"Veldrane", {}},
       {"PEOPLE.DBF", {kEsc}},
       {"Don't Abort", text("d")},
       {"PEOPLE.DBF", {kEsc}},
       {"Abort", text("a")}});
  EXPECT_EQ(read("PEOPLE.DBF"), original);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"PEOPLE.DBF"}) << "no table picked: no backup";
}

// The backup is named after the table up to its last dot: tables whose names
// share a first part get a backup each.
TEST_F(ReplaceTest, EachTableGetsItsOwnBackupWhateverItsDots) {
  const std::string data = people({{"Ann", "Street"}});
  const std::string other = people({{"Bob", "Street"}});
  write("MY.DATA.DBF", data);
  write("MY.OTHER.DBF", other);
  run(then(then(up_to_form("MY.DATA.DBF"), form("NOTES", false, "Street", "St.")),
           {{"Do another replacement?", text("Y")},
            {"MY.DATA.DBF", {kDown, kEnter}},
            {"Enter a Filter (optional):", enter},
            {"Enter field to search:", text("NOTES") + enter + enter + text("Street") + enter + text("Rd.") + enter},
            no_more()}));
  EXPECT_EQ(read("MY.DATA.$$$"), data);
  EXPECT_EQ(read("MY.OTHER.$$$"), other);
  EXPECT_FALSE(std::filesystem::exists(dir.file("MY.$$$")));
}

// A table another program holds (a second copy of this one, mid-pass) is
// not copied over the backup: the open, with its attempts, comes first, and
// the older backup stays as it was when the user gives up.
TEST_F(ReplaceTest, ATableHeldElsewhereLeavesTheOlderBackupAlone) {
  const std::string half_done = people({{"Ann", "St."}, {"Bob", "Street"}});
  const std::string path = write("PEOPLE.DBF", half_done);
  write("PEOPLE.$$$", "the only good backup");
  dbftest::LockHolder holder(path, rt::dbf::OpenMode{});
  ASSERT_TRUE(holder.holds());
  std::vector<Step> waits(5, Step{"", {}, [] {
                                    EXPECT_EQ(apptest::screen_text().find("backup file EXISTS!"), std::string::npos);
                                  }});
  run(then(then(up_to_form("PEOPLE.DBF"), waits),
           {{"UNABLE TO OPEN PEOPLE.DBF Try again?", text("n")},
            {"Unable to continue, aborting program.", enter}}));
  EXPECT_EQ(read("PEOPLE.$$$"), "the only good backup");
  EXPECT_EQ(read("PEOPLE.DBF"), half_done);
}

TEST_F(ReplaceTest, FieldChecksOfTheForm) {
  struct {
    const char* what;
    std::string field;
    std::vector<Step> after;
  } cases[] = {
      {"a numeric field", "AMOUNT",
       {{"Replace field must be of CHARACTER type!", enter}, {"Do you want to try again?", text("N")}}},
      {"no such field", "NOSUCH",
       {{"Convert to character type, do a replace,", enter}, {"Do you want to try again?", text("N")}}},
      {"a blank field name", "", {{"  ABORT?   ", text("Y")}}},
      {"a leading blank", " NAME", {{"  ABORT?   ", text("Y")}}},
  };
  const std::string original = people({{"Ann", "Street"}});
  for (auto& c : cases) {
    rt::RuntimeScope fresh;
    std::remove((dir.path() + "/PEOPLE.$$$").c_str());
    write("PEOPLE.DBF", original);
    Script script(then(then(up_to_form("PEOPLE.DBF"), form(c.field, false, "a", "b")), c.after));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << c.what << " ended at step " << script.at();
    EXPECT_EQ(read("PEOPLE.DBF"), original) << c.what;
  }
}

TEST_F(ReplaceTest, LiteralCarriageReturnLineFeedBecomesABlank) {
  const std::string original = people({{"Ann", "one\r\ntwo\r\nthree"}, {"Bob", "none"}});
  write("PEOPLE.DBF", original);
  run(then(then(up_to_form("PEOPLE.DBF"), form("NOTES", true, "chr(13)+CHR(10)", "~")), {no_more()}));
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(people({{"Ann", "one two three"}, {"Bob", "none"}})));
}

// Texts the form refuses before any record: the notice, then the file list
// again, and the table as it was.
TEST_F(ReplaceTest, TextsTheFormRefusesChangeNothing) {
  const struct {
    const char* what;
    bool literal;
    const char* search;
    const char* replacement;
    Step notice;
  } cases[] = {
      // shown for sixty seconds unless a key is pressed: no key, the wait runs out
      {"literal without any expression", true, "Street", "St.", {" You have declared an invalid LITERAL search! ", {}}},
      {"an empty search text", false, "", "x", {"To search for a space, type a tilde (~) in its place.", enter}},
      {"a literal text that does not compile", true, "CHR(13", "x",
       {"The value to search for is not a valid expression:", enter}},
  };
  const std::string original = people({{"Ann", "Street"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    std::filesystem::remove(dir.file("PEOPLE.$$$"));  // no older backup to ask about
    write("PEOPLE.DBF", original);
    run(then(then(up_to_form("PEOPLE.DBF"), form("NOTES", c.literal, c.search, c.replacement)),
             {c.notice, {"PEOPLE.DBF", {kEsc}}, {"Abort", text("a")}}));
    EXPECT_EQ(read("PEOPLE.DBF"), original);
  }
}

TEST_F(ReplaceTest, ALiteralExpressionThatFailsStopsThePassAtItsRecord) {
  const std::string original = people({{"Ann", "a"}, {"Bob", "b"}});
  write("PEOPLE.DBF", original);
  run(then(then(up_to_form("PEOPLE.DBF"), form("NOTES", true, "CHR(97)", "CHR(65)+AMOUNT")),
           {{"The replacement stopped at record 1:", enter,
             [] {
               EXPECT_NE(apptest::screen_text().find("No record was changed; the table is closed."), std::string::npos)
                   << apptest::screen_text();
             }},
            {"PEOPLE.DBF", {kEsc}},
            {"Abort", text("a")}}));
  EXPECT_EQ(read("PEOPLE.DBF"), original);
  EXPECT_FALSE(std::filesystem::exists(dir.file("PEOPLE.$$$"))) << "nothing was written, so no backup was made";
}

// A filter that fails on record 3 after records 1 and 2 were visited: the
// message counts the records changed before it, which are not every record
// visited.
TEST_F(ReplaceTest, AFaultPartWaySaysHowManyRecordsWereChangedBeforeIt) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* says;
  } cases[] = {
      {"one of two changed",
       {{"Ann", "a"}, {"Bob", "x"}, {"Cy", "a"}},
       "That record and the ones before it were done, 1 record changed"},
      {"neither changed", {{"Ann", "x"}, {"Bob", "x"}, {"Cy", "a"}}, "No record was changed; the table is closed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("PEOPLE.DBF", people(c.rows));
    ::unlink(dir.file("PEOPLE.$$$").c_str());
    run(then(then(up_to_form("PEOPLE.DBF", "IIF(RECNO() = 3, 1, .T.)"), form("NOTES", false, "a", "A")),
             {{"The replacement stopped after record 2:", enter,
               [&] { EXPECT_NE(apptest::screen_text().find(c.says), std::string::npos) << apptest::screen_text(); }},
              {"PEOPLE.DBF", {kEsc}},
              {"Abort", text("a")}}));
  }
}

// A long literal replacement of every byte of a field (20 x 100,000 bytes)
// would make more than the longest text the runtime makes: the value is cut at
// the field's width as any other, with no error about a function the user
// never typed.
TEST_F(ReplaceTest, ALongLiteralReplacementIsCutAtTheWidth) {
  write("PEOPLE.DBF", people({{"Ann", std::string(20, 'x')}}));
  run(then(then(up_to_form("PEOPLE.DBF"), form("NOTES", true, "CHR(120)", "CHR(65)+SPACE(99999)")),
           {no_more()}));
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(people({{"Ann", "A"}})));
}

// A filter that fails on record 2 fails while the pass moves on from record 1,
// which is done by then: the message says so, and record 1 is replaced.
TEST_F(ReplaceTest, AFilterThatFailsOnTheNextRecordStopsThePassAfterTheOneDone) {
  write("PEOPLE.DBF", people({{"Ann", "a"}, {"Bob", "a"}}));
  run(then(then(up_to_form("PEOPLE.DBF", "IIF(RECNO() = 1, .T., 1)"), form("NOTES", false, "a", "b")),
           {{"The replacement stopped after record 1:", enter,
             [] {
               EXPECT_NE(apptest::screen_text().find("That record and the ones before it were done, 1 record changed"),
                         std::string::npos)
                   << apptest::screen_text();
             }},
            {"PEOPLE.DBF", {kEsc}},
            {"Abort", text("a")}}));
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(people({{"Ann", "b"}, {"Bob", "a"}})));
}

TEST_F(ReplaceTest, AFilterThatDoesNotCompileChangesNothing) {
  const std::string original = people({{"Ann", "Street"}});
  write("PEOPLE.DBF", original);
  run({{"Veldrane", {}},
       {"PEOPLE.DBF", enter},
       {"Enter a Filter (optional):", text("NAME = ") + enter},
       {"cannot be used", enter},
       {"PEOPLE.DBF", {kEsc}},
       {"Abort", text("a")}});
  EXPECT_EQ(read("PEOPLE.DBF"), original);
}

TEST_F(ReplaceTest, AFilterOnTheChangedFieldVisitsEveryMatchOnce) {
  write("PEOPLE.DBF", people({{"A", "Street"}, {"B", "Road"}, {"C", "Street Street"}, {"D", "Lane"}}));
  run(then(then(up_to_form("PEOPLE.DBF", "'reet' $ upper(notes)"), form("NOTES", false, "Street", "St.")),
           {no_more()}));
  EXPECT_EQ(without_date(read("PEOPLE.DBF")),
            without_date(people({{"A", "St."}, {"B", "Road"}, {"C", "St. St."}, {"D", "Lane"}})));
}

TEST_F(ReplaceTest, AFilterIsUpperCasedQuotedTextIncluded) {
  const std::string original = people({{"A", "Street"}});
  write("PEOPLE.DBF", original);
  run(then(then(up_to_form("PEOPLE.DBF", "'Street' $ notes"), form("NOTES", false, "Street", "St.")),
           {no_more()}));
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(original)) << "'STREET' matches no record";
}

TEST_F(ReplaceTest, AltFPicksTheFieldIntoTheFirstEntry) {
  write("PEOPLE.DBF", people({{"Ann", "x"}}));
  run(then(up_to_form("PEOPLE.DBF"),
           {{"Enter field to search:", {kAltF}},
            {"[Select a Field]", {kDown, kDown, kEnter}},  // AMOUNT: refused
            {"Sorry - field type must be CHARACTER!", enter},
            {"[Select a Field]", text("N")},  // from NAME to NOTES by its letter
            {"[Select a Field]", enter},
            {"Enter field to search:", enter + text("x") + enter + text("y") + enter},
            no_more()}));
  EXPECT_EQ(without_date(read("PEOPLE.DBF")), without_date(people({{"Ann", "y"}})));
}

TEST_F(ReplaceTest, ProgressBoxGeometry) {
  struct {
    int width, tc, bc, shown;
  } cases[] = {{10, 35, 45, 10}, {25, 27, 52, 25}, {1, 39, 40, 1}, {73, 3, 76, 73}, {100, 3, 76, 73}};
  for (auto& c : cases) {
    app::Geometry g = app::progress_geometry(c.width);
    EXPECT_EQ(g.tc, c.tc) << c.width;
    EXPECT_EQ(g.bc, c.bc) << c.width;
    EXPECT_EQ(g.shown_width, c.shown) << c.width;
  }
}

}  // namespace

namespace {

using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;
using dbftest::TableBuilder;

constexpr int kEnterKey = 13, kEscKey = 27;

class ReplaceFaultTest : public apptest::ProgramTest {
 protected:

  static std::string table(const std::vector<std::string>& notes, unsigned width = 20,
                           const std::vector<bool>& deleted = {}) {
    TableBuilder b;
    b.field("NOTES", 'C', width);
    for (std::size_t i = 0; i < notes.size(); ++i) b.record({notes[i]}, i < deleted.size() && deleted[i]);
    return b.bytes();
  }
  void play(std::vector<Step> steps) {
    Script script(std::move(steps));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  }
  static std::vector<Step> to_form(const std::string& filter = "") {
    return {{"Veldrane", {}}, {"T.DBF", {kEnterKey}}, {"Enter a Filter (optional):", text(filter) + std::vector<int>{kEnterKey}}};
  }
  static Step form(const std::string& search, const std::string& replacement) {
    return {"Enter field to search:", text("NOTES") + std::vector<int>{kEnterKey, kEnterKey} + text(search) +
                                          std::vector<int>{kEnterKey} + text(replacement) + std::vector<int>{kEnterKey}};
  }
  static std::vector<Step> leave() { return {{"T.DBF", {kEscKey}}, {"Abort", text("a")}}; }
  static std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(ReplaceFaultTest, ABackupThatCannotBeWrittenLeavesTheTableClosedAndUnchanged) {
  const std::string original = table({"Street"});
  dir.write("T.DBF", original);
  std::filesystem::create_directory(dir.path() + "/T.$$$");  // the backup cannot replace a folder
  // The backup is made once the form is accepted, just before the pass.
  play(join(to_form(), join({form("Street", "St."),
                             {"could not be made:", {kEnterKey},
                              [] {
                                EXPECT_FALSE(rt::workarea().in_use()) << "closed before the message";
                                EXPECT_NE(apptest::screen_text().find("The table was not changed"), std::string::npos);
                              }}},
                            leave())));
  EXPECT_EQ(read("T.DBF"), original);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/T.$$$"));
}

TEST_F(ReplaceFaultTest, ADamagedTableGivesTheEnginesMessageAndNothingChanges) {
  std::string damaged = table({"Street"});
  damaged.resize(damaged.size() - 8);  // shorter than its records
  dir.write("T.DBF", damaged);
  play(join(to_form(), join({{"could not be opened:", {kEnterKey}}}, leave())));
  EXPECT_EQ(read("T.DBF"), damaged);
  EXPECT_FALSE(std::filesystem::exists(dir.file("T.$$$"))) << "a table that is refused gets no backup";
}

TEST_F(ReplaceFaultTest, ATableHeldElsewhereAndTheUserDeclines) {
  const std::string original = table({"Street"});
  const std::string path = dir.write("T.DBF", original);
  dbftest::LockHolder holder(path, rt::dbf::OpenMode{});
  ASSERT_TRUE(holder.holds());
  // Five attempts, each followed by a half-second wait, then the question.
  std::vector<Step> waits(5, Step{"", {}});
  play(join(join(to_form(), waits), {{"UNABLE TO OPEN T.DBF Try again?", text("n")},
                                     {"Unable to continue, aborting program.", {kEnterKey}}}));
  EXPECT_EQ(read("T.DBF"), original);
}

TEST_F(ReplaceFaultTest, EscInTheFormThenDontAbortStartsAgain) {
  const std::string original = table({"Street"});
  dir.write("T.DBF", original);
  play(join(to_form(), join({{"Enter field to search:", {kEscKey}}, {"Don't Abort", text("d")}}, leave())));
  EXPECT_EQ(read("T.DBF"), original);
  EXPECT_FALSE(std::filesystem::exists(dir.file("T.$$$"))) << "a turn left before the pass makes no backup";
}

TEST_F(ReplaceFaultTest, TablesWithNothingToVisit) {
  struct {
    const char* what;
    std::string bytes;
    std::string filter;
  } cases[] = {{"an empty table", table({}), ""}, {"a filter no record passes", table({"a", "b"}), "notes = 'zz'"}};
  for (auto& c : cases) {
    rt::RuntimeScope fresh;
    std::remove((dir.path() + "/T.$$$").c_str());
    dir.write("T.DBF", c.bytes);
    play(join(to_form(c.filter), {form("a", "b"), {"Do another replacement?", text("n")}}));
    EXPECT_EQ(read("T.DBF"), c.bytes) << c.what << ": nothing written, not even the date";
  }
}

// The box is drawn when a frame's time has gone by (the test's clock stands
// still), but the record Esc is taken at is drawn at once, whichever it is:
// the keyboard is asked at records 1, 65, 129..., and the first key is not Esc.
TEST_F(ReplaceFaultTest, TheRecordEscIsTakenAtIsTheOneShown) {
  std::vector<std::string> notes;
  for (int i = 1; i <= 100; ++i) notes.push_back(std::to_string(i) + "-" + std::string(90, 'a'));
  dir.write("T.DBF", table(notes, 100));  // wide enough to be seen left of the abort box
  Step typed = form("a", "b");
  typed.keys.push_back('x');      // taken at record 1, and nothing done
  typed.keys.push_back(kEscKey);  // taken at record 65
  play(join(to_form(), {typed,
                        {"Don't Abort", text("d"),
                         [] {
                           EXPECT_EQ(testing_support::row_text(11, 3, 8), "65-bbb") << testing_support::row_text(11);
                           EXPECT_NE(testing_support::row_text(16).find("Record 65 of 100 (65%)"), std::string::npos)
                               << testing_support::row_text(16);
                         }},
                        {"Do another replacement?", text("n")}}));
}

TEST_F(ReplaceFaultTest, DeletedRecordsAndAWideFieldAreDoneLikeAnyOther) {
  dir.write("T.DBF", table({std::string(100, 'x'), "x"}, 100, {true, false}));
  Step typed = form("x", "y");
  typed.keys.push_back(kEscKey);  // read by the pass at its first record
  play(join(to_form(), {typed,
                        {"Don't Abort", text("d"),
                         [] {
                           // the progress box is laid out as for a width of 73: on the screen
                           EXPECT_EQ(testing_support::row_text(10, 1, 1), "┌");
                           EXPECT_EQ(testing_support::row_text(12, 78, 78), "┘");
                           EXPECT_EQ(testing_support::row_text(11, 3, 28), std::string(26, 'y'));  // left of the abort box
                           EXPECT_EQ(testing_support::row_text(11, 52, 74), std::string(23, 'y'));
                           EXPECT_EQ(testing_support::row_text(11, 75, 75), " ");  // 72 shown, from column 3
                           // the progress line in its box under the progress box
                           EXPECT_NE(testing_support::row_text(16).find("Record 1 of 2 (50%)"), std::string::npos)
                               << testing_support::row_text(16);
                         }},
                        {"Do another replacement?", text("n")}}));
  const std::string expected = table({std::string(100, 'y'), "y"}, 100, {true, false});
  std::string got = read("T.DBF");
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got.substr(4), expected.substr(4));  // all but the date
}

}  // namespace

namespace {

using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;

constexpr int kEnterCode = 13, kEscCode = 27, kAltFCode = 289, kDownCode = 24;

std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FieldNameTest : public apptest::ProgramTest {
 protected:
  void play(std::vector<Step> steps) {
    Script script(std::move(steps));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  }
  static std::vector<Step> to_form() {
    return {{"Veldrane", {}}, {"T.DBF", {kEnterCode}}, {"Enter a Filter (optional):", {kEnterCode}}};
  }
};

// Field names that are not names in an expression (punctuation, letters of
// another code page) are picked from the list like any other: the list takes
// each field's type from its descriptor.
TEST_F(FieldNameTest, AnyCharacterFieldCanBePickedWithAltF) {
  const struct {
    const char* what;
    std::string name;
    std::uint8_t ldid;
  } cases[] = {
      {"punctuation", "TEST.\"-:!", 0x57},
      {"Cyrillic in code page 1251", "\xC8\xCC\xDF", 0xC9},  // ИМЯ
      {"a number first", "1ST", 0x57},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    std::filesystem::remove(dir.file("T.$$$"));
    dbftest::TableBuilder b;
    b.language_driver(c.ldid).field("AMOUNT", 'N', 8, 2).field(c.name, 'C', 10);
    b.record({"1.00", "old"});
    dir.write("T.DBF", b.bytes());
    play(join(to_form(), {{"Enter field to search:", {kAltFCode}},
                                   {"[Select a Field]", {kDownCode, kEnterCode}},
                                   {"Enter field to search:", std::vector<int>{kEnterCode} + text("old") +
                                                                  std::vector<int>{kEnterCode} + text("new") +
                                                                  std::vector<int>{kEnterCode}},
                                   {"Do another replacement?", text("N")}}));
    dbftest::TableBuilder after;
    after.language_driver(c.ldid).field("AMOUNT", 'N', 8, 2).field(c.name, 'C', 10);
    after.record({"1.00", "new"});
    EXPECT_EQ(read("T.DBF").substr(4), after.bytes().substr(4));
  }
}

// A table with no character field is refused before anything is written.
TEST_F(FieldNameTest, ATableWithoutACharacterFieldGetsNoBackup) {
  dbftest::TableBuilder b;
  b.field("AMOUNT", 'N', 8, 2).record({"1.00"});
  const std::string original = b.bytes();
  dir.write("T.DBF", original);
  play(join(to_form(), {{"T.DBF has no character or memo field: there is nothing to replace.", {kEnterCode}},
                                 {"T.DBF", {kEscCode}},
                                 {"Abort", text("a")}}));
  EXPECT_EQ(read("T.DBF"), original);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"});
}

}  // namespace
