// Bad input through the whole program on the headless console: the damaged
// tables of tests/data/damaged, filter, search and replacement texts that
// cannot be used, and damaged colour files. Each gives a message that names
// what is wrong (or, for a colour file, the built-in colours), the program
// goes back to its file list, and no file is changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "app/screens/replace.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "tests/app/replace_test_support.hpp"
#include "toolkit/settings.hpp"

namespace {

using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;
using dbftest::TableBuilder;

using apptest::enter;
using apptest::kEnter;
using apptest::kEsc;

const std::string corpus_dir = std::string(QUORVAN_TEST_DATA) + "/damaged";

std::string corpus(const std::string& name) { return dbftest::read_file(corpus_dir + "/" + name); }

// base.dbf of the corpus, the table every damaged file was made from; or the
// same after "Street" was replaced by "St." in NOTES.
std::string base_table(bool street_replaced = false) {
  TableBuilder b;
  b.field("NAME", 'C', 10).field("NOTES", 'C', 20).field("CITY", 'C', 8);
  b.record({"Ann", street_replaced ? "1 Main St." : "1 Main Street", "Oxley"})
      .record({"Bob", street_replaced ? "St. of Mills" : "Street of Mills", "Dunmore"})
      .record({"Cy", "no match here", "Hale"});
  return b.bytes();
}

// The text of the message boxes on the screen, their rows joined by one blank
// each: a description wrapped over two rows reads as one line again.
std::string message_text() {
  const std::string edges[] = {"░", "│", " ", "─", "┌", "┐", "└", "┘"};
  // Takes one frame, shade or blank character off either end of the row.
  auto strip_one = [&](std::string& row) {
    for (const std::string& e : edges) {
      if (row.starts_with(e)) {
        row.erase(0, e.size());
        return true;
      }
      if (row.ends_with(e)) {
        row.erase(row.size() - e.size());
        return true;
      }
    }
    return false;
  };
  std::string all;
  for (int r = 0; r < rt::kScreenRows; ++r) {
    std::string row = testing_support::row_text(r);
    while (strip_one(row)) {
    }
    if (!row.empty()) all += (all.empty() ? "" : " ") + row;
  }
  return all;
}

// A step whose screen must hold the message box with each of `says`.
Step message(const std::string& shows, std::vector<std::string> says) {
  return {shows, enter, [says] {
            const std::string box = message_text();
            for (const std::string& s : says)
              EXPECT_NE(box.find(s), std::string::npos) << "\"" << s << "\" in: " << box;
          }};
}

// Back at the file list with T.DBF in it; the program is left from there.
std::vector<Step> back_at_the_list_and_leave() {
  return {{"[Select: ]", {kEsc}, [] { EXPECT_NE(apptest::screen_text().find("│T.DBF "), std::string::npos); }},
          {"Abort", text("a")}};
}

std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Step> to_the_filter(const std::string& filter) {
  return {{"Veldrane", {}}, {"[Select: ]", enter}, {"Enter a Filter (optional):", text(filter) + enter}};
}

// The search form in NOTES, literal or not.
Step form(bool literal, const std::string& search, const std::string& replacement) {
  return {"Enter field to search:",
          text("NOTES") + enter + text(literal ? "T" : "") + enter + text(search) + enter + text(replacement) + enter};
}

// The program run on its own folder holding only T.DBF, with its own runtime.
struct Program {
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  apptest::InFolder in_folder{dir.path()};

  explicit Program(const std::string& table) { dir.write("T.DBF", table); }
  void play(std::vector<Step> steps, const std::string& what) {
    Script script(std::move(steps));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << what << ": the program ended at step " << script.at();
    EXPECT_NE(apptest::screen_text().find("Quorvan - Brassmoor"), std::string::npos) << what << ": no closing banner";
  }
  std::string read(const std::string& name) const { return apptest::read_file(dir.file(name)); }
  // The table as it was, and beside it only the backup made just before the
  // pass (none for a turn that ended before it).
  void expect_unchanged(const std::string& table, const std::string& what, bool backed_up = true) const {
    EXPECT_EQ(read("T.DBF"), table) << what;
    if (backed_up) {
      EXPECT_EQ(read("T.$$$"), table) << what;
    }
    std::vector<std::string> names = dir.names();
    const std::set<std::string> expected =
        backed_up ? std::set<std::string>{"T.DBF", "T.$$$"} : std::set<std::string>{"T.DBF"};
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << what;
  }
};

// ---------------------------------------------------------------------------
// Damaged tables from the corpus.

struct Damage {
  const char* file;
  const char* fault;  // the engine's words after "Damaged table T.DBF: "
};

const Damage damages[] = {
    {"zero_bytes.dbf", "the file is 0 bytes, shorter than the 32-byte header"},
    {"header_cut.dbf", "the file is 20 bytes, shorter than the 32-byte header"},
    {"header_only.dbf", "the field descriptors have no 0x0D terminator"},
    {"records_cut.dbf", "the file is 236 bytes, shorter than header length 129 + 3 records x 39 bytes = 246"},
    {"header_length_not_32n_plus_1.dbf",
     "the file is 247 bytes, shorter than header length 384 + 3 records x 39 bytes = 501"},
    {"header_length_past_file.dbf",
     "the file is 247 bytes, shorter than header length 4097 + 3 records x 39 bytes = 4214"},
    {"header_length_short.dbf", "header length 97 cannot hold its 3 field descriptors, which end at byte 129"},
    {"huge_field_count.dbf",
     "the file is 247 bytes, shorter than header length 65505 + 3 records x 39 bytes = 65622"},
    {"record_length_wrong.dbf", "record length 40 is not 1 + the sum of the field widths (39)"},
    {"field_width_zero.dbf", "field NOTES (number 2) has width 0"},
    {"record_count_too_large.dbf",
     "the file is 247 bytes, shorter than header length 129 + 1000 records x 39 bytes = 39129"},
    {"record_count_max.dbf", "record count 4294967295 is too large"},
    {"no_terminator.dbf", "the field descriptors have no 0x0D terminator"},
    {"text_file.dbf", "version byte 0x4E is not that of a dBASE table"},
    {"random_bytes.dbf", "version byte 0xAC is not that of a dBASE table"},
};

// Valid tables of formats the program does not read: named, not called damaged.
struct OtherFormat {
  const char* file;
  const char* format;  // the engine's words after "T.DBF is "
};

const OtherFormat other_formats[] = {
    {"dbase2.dbf", "a dBASE II table (version byte 0x02)"},
    {"dbase7.dbf", "a dBASE 7 table (version byte 0x04)"},
};

// A table of three records and no fields, header length 33, record length 1.
std::string no_fields_table() { return TableBuilder().record({}).record({}).record({}).bytes(); }

TEST(BadInputTable, TheCorpusBaseIsTheValidTableItShouldBe) {
  EXPECT_EQ(corpus("base.dbf"), base_table());
  EXPECT_EQ(corpus("no_fields.dbf"), no_fields_table());
  // Every other table of the folder has its case below, in one list only, and
  // every case its file.
  const std::set<std::string> valid = {"base.dbf", "no_fields.dbf"};
  std::set<std::string> on_disk, listed;
  for (const auto& e : std::filesystem::directory_iterator(corpus_dir))
    if (e.path().extension() == ".dbf" && !valid.contains(e.path().filename())) on_disk.insert(e.path().filename());
  for (const Damage& d : damages) listed.insert(d.file);
  for (const OtherFormat& o : other_formats) listed.insert(o.file);
  EXPECT_EQ(listed.size(), std::size(damages) + std::size(other_formats)) << "a file listed twice";
  EXPECT_EQ(on_disk, listed);
}

TEST(BadInputTable, TheCorpusBaseTakesAReplacement) {
  const std::string original = corpus("base.dbf");
  Program run(original);
  run.play(join(to_the_filter(""), {form(false, "Street", "St."), {"Do another replacement?", text("N")}}), "base");
  std::string got = run.read("T.DBF");
  std::string expected = base_table(true);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got.substr(4), expected.substr(4));  // all but the date of the last update
  EXPECT_EQ(run.read("T.$$$"), original);
}

// The corpus file as T.DBF: the program says it could not be opened, with
// `description` for why, goes back to its file list and leaves the folder as
// it was.
void expect_refused_at_open(const char* file, const std::string& description) {
  SCOPED_TRACE(file);
  const std::string bytes = corpus(file);
  Program run(bytes);
  run.play(join(to_the_filter(""),
                join({message("could not be opened:", {"The table T.DBF could not be opened:", description,
                                                       "Nothing was changed; no backup was made."})},
                     back_at_the_list_and_leave())),
           file);
  run.expect_unchanged(bytes, file, false);
}

TEST(BadInputTable, EachDamagedTableIsNamedWithItsFaultAndLeftAsItWas) {
  for (const Damage& d : damages) expect_refused_at_open(d.file, std::string("Damaged table T.DBF: ") + d.fault);
}

TEST(BadInputTable, EachTableOfAnotherFormatIsNamedAsNotSupportedAndLeftAsItWas) {
  for (const OtherFormat& o : other_formats)
    expect_refused_at_open(o.file, std::string("T.DBF is ") + o.format + ", which this program does not support");
}

// ---------------------------------------------------------------------------
// Filter texts that cannot be used. The entry is 30 characters wide and does
// not scroll: what is typed past its end is refused, the entry keeps the rest.

TEST(BadInputExpression, AFilterThatCannotBeUsedIsNamedAndNothingChanges) {
  const std::string thousand_deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  const struct {
    std::string typed;
    std::string shown;  // as the program quotes it: upper case, cut to the entry
    std::string fault;
  } cases[] = {
      {"(notes = 'a'", "(NOTES = 'A'", "Syntax error: ')' expected at column 1 of (NOTES = 'A'"},
      {"notes = 'a')", "NOTES = 'A')", "Syntax error: unexpected ')' (end of text expected) at column 12"},
      {"notes = = 'a'", "NOTES = = 'A'", "Syntax error: unexpected '=' (expression expected) at column 9"},
      {"notes .and.", "NOTES .AND.", "Syntax error: expression expected at column 12"},
      {"'reet' $ notes)", "'REET' $ NOTES)", "Syntax error: unexpected ')' (end of text expected)"},
      {"nosuch(notes)", "NOSUCH(NOTES)", "Unknown function NOSUCH() at column 1 of NOSUCH(NOTES)"},
      {"notez = 'a'", "NOTEZ = 'A'", "Unknown name NOTEZ (no field or variable of that name)"},
      {"recno()", "RECNO()", "Type mismatch: the filter RECNO() gives number, not a logical value"},
      {"notes", "NOTES", "Type mismatch: the filter NOTES gives text, not a logical value"},
      {"notes + 1", "NOTES + 1", "Type mismatch: + of text and number at column 7 of NOTES + 1"},
      {"upper(1) = 'a'", "UPPER(1) = 'A'", "UPPER expects a text as argument 1, got number"},
  };
  const std::string original = corpus("base.dbf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Program run(original);
    run.play(join(to_the_filter(c.typed),
                  join({message("cannot be used:", {"The filter " + c.shown + " cannot be used:", c.fault,
                                                    "Nothing was changed."})},
                       back_at_the_list_and_leave())),
             c.shown);
    run.expect_unchanged(original, c.shown, false);  // refused before the pass: no backup is made
  }
  // A thousand brackets typed: the entry holds the first 254, scrolling, and
  // the nesting that deep is refused with the reason; the message, cut to
  // its nine lines, still says that nothing was changed.
  Program run(original);
  run.play(join(to_the_filter(thousand_deep),
                join({message("Expression too complex", {"Expression too complex (nesting limit is 200)",
                                                  "Nothing was changed."})},
                     back_at_the_list_and_leave())),
           "deep");
  run.expect_unchanged(original, "deep", false);
}

// A thousand-deep text cannot be typed into the entries whole (the filter takes
// 30 characters, the search and replacement texts 20), so the nesting limit is
// shown at the level the program uses: compiling the filter for DBSETFILTE,
// and compiling a literal text.
TEST(BadInputExpression, AThousandDeepTextIsRefusedWithTheNestingLimit) {
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  const struct {
    const char* what;
    std::string source;
  } cases[] = {
      {"1000 brackets", nested("(", "NOTES = 'a'", ")", 1000)},
      {"1000 function calls", nested("UPPER(", "NOTES", ")", 1000) + " = 'A'"},
      {"1000 calls of two arguments", nested("IIF(.T., ", ".T.", ", .F.)", 1000)},
      {"1000 calls inside brackets", nested("(UPPER(", "NOTES", "))", 1000) + " = 'A'"},
  };
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  const std::string original = corpus("base.dbf");
  const std::string path = dir.write("T.DBF", original);
  rt::DBUSEAREA({false, rt::Value(), path, rt::Value(), false, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool as_filter : {true, false}) {
      try {
        if (as_filter)
          rt::DBSETFILTE({rt::Value(rt::compile(c.source)), rt::Value(c.source)});
        else
          rt::Expression{c.source};
        ADD_FAILURE() << "compiled";
      } catch (const rt::Error& e) {
        EXPECT_EQ(e.kind(), rt::Error::Kind::limit);
        EXPECT_NE(e.description().find("Expression too complex (nesting limit is 200) at column"), std::string::npos)
            << e.description();
        EXPECT_LT(e.description().size(), 200u) << "the text is cut in the message";
      }
    }
    EXPECT_EQ(rt::DBFILTER({}).text(), "");
  }
  // Well inside the limit, a deep filter compiles and runs over the table.
  const std::string deep = nested("UPPER(", "NOTES", ")", 60) + " = 'NO MATCH HERE'";
  rt::DBSETFILTE({rt::Value(rt::compile(deep)), rt::Value(deep)});
  rt::DBGOTOP({});
  EXPECT_EQ(rt::RECNO({}).num(), 3);
  rt::DBCLOSEALL({});
  EXPECT_EQ(dbftest::read_file(path), original);
}

// ---------------------------------------------------------------------------
// Search and replacement texts in literal mode: a text holding CHR( is an
// expression. One that does not compile is refused by the form; one that
// fails when evaluated stops the pass at its first record, before anything
// is written.

TEST(BadInputExpression, ALiteralTextThatCannotBeUsedIsNamedAndNothingChanges) {
  const std::string thousand_chr = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "CHR(";
    return s + "65" + std::string(1000, ')');
  }();
  const struct {
    std::string search, replacement;
    std::string heading;
    std::string fault;
  } cases[] = {
      {"CHR(65) +", "x", "The value to search for is not a valid expression:",
       "Syntax error: expression expected at column 10 of CHR(65) +"},
      {"CHR(65))", "x", "The value to search for is not a valid expression:",
       "Syntax error: unexpected ')' (end of text expected) at column 8 of CHR(65))"},
      {"S", "CHR(65", "The replacement value is not a valid expression:",
       "Syntax error: ')' expected at column 4 of CHR(65"},
      {"S", "* CHR(65)", "The replacement value is not a valid expression:",
       "Syntax error: unexpected '*' (expression expected) at column 1"},
      {thousand_chr, "x", "The value to search for is not a valid expression:",
       "Syntax error: ')' expected at column 252 of CHR(CHR(CHR(CHR(CHR("},
      {"NOSUCH(CHR(65))", "x", "The value to search for is not a valid expression:",
       "Unknown function NOSUCH() at column 1 of NOSUCH(CHR(65))"},
      {"S", "CHR(65)+NOSUCH()", "The replacement value is not a valid expression:",
       "Unknown function NOSUCH() at column 9"},
      // A call only some records would reach is refused all the same.
      {"S", "IIF(.T.,CHR(65),X())", "The replacement value is not a valid expression:",
       "Unknown function X() at column 17"},
      {"LEN(CHR(65))", "x", "The replacement stopped at record 1:",
       "The search expression LEN(CHR(65)) gives number, not text"},
      {"S", "CHR(65) = 'A'", "The replacement stopped at record 1:",
       "The replacement expression CHR(65) = 'A' gives logical, not text"},
      {"S", "CHR(65) + 1", "The replacement stopped at record 1:",
       "Type mismatch: + of text and number at column 9 of CHR(65) + 1"},
      {"CHR(83)", "SUBSTR(CHR(65),'x')", "The replacement stopped at record 1:",
       "Argument error: SUBSTR expects a number as argument 2, got text"},
  };
  const std::string original = corpus("base.dbf");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search.substr(0, 20) + " / " + c.replacement);
    Program run(original);
    std::vector<std::string> says{c.heading, c.fault};
    // At the first record nothing was written yet, and the message says so.
    if (std::string(c.heading).starts_with("The replacement stopped")) says.push_back("No record was changed");
    const Step refused = message(c.heading, says);
    run.play(join(to_the_filter(""),
                  join({form(true, c.search, c.replacement), refused}, back_at_the_list_and_leave())),
             c.search.substr(0, 20));
    // Refused by the form, or stopped by the pass at its first record before
    // anything was written: no backup.
    run.expect_unchanged(original, c.search.substr(0, 20), false);
  }
}

// ---------------------------------------------------------------------------
// Damaged colour files: read at start-up from LOCALPATH, or the current folder
// without it.

// LOCALPATH and NETPATH unset for the test's lifetime.
class NoWorkingPaths {
 public:
  NoWorkingPaths() {
    for (const char* name : names_) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~NoWorkingPaths() {
    for (std::size_t i = 0; i < saved_.size(); ++i)
      if (saved_[i]) ::setenv(names_[i], saved_[i]->c_str(), 1);
  }

 private:
  const char* names_[2] = {"LOCALPATH", "NETPATH"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(BadInputColours, ADamagedColourFileGivesTheBuiltInColoursAndStaysAsItWas) {
  NoWorkingPaths no_paths;
  const struct {
    const char* file;
    bool damaged;
  } cases[] = {
      {"colors_good.mem", false},
      {"colors_cut_in_entry.mem", true},        // the file ends inside an entry's header
      {"colors_length_past_file.mem", true},    // a text claiming 5000 bytes
      {"colors_length_too_short.mem", true},    // a text claiming 2 of its 4 bytes
      {"colors_length_too_long.mem", true},     // ... 6, running into the next entry
      {"colors_length_into_next.mem", true},    // ... up to a NUL of the next entry
      {"colors_wrong_type.mem", true},          // a type byte X in the second entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    rt::RuntimeScope scope;
    dbftest::ScratchDir dir;
    apptest::InFolder in_folder(dir.path());
    const std::string bytes = corpus(c.file);
    dir.write("COLORS.MEM", bytes);
    EXPECT_NO_THROW(toolkit::INITSUP({}));
    auto text = [](const char* name) {
      rt::Value v = toolkit::setting(name);
      return v.is_text() ? v.text() : std::string("<not text>");
    };
    EXPECT_EQ(text("C_POPCOL"), c.damaged ? "N/BG,N/W,,,BG+/N" : "R/G");
    EXPECT_EQ(text("C_NORMCOL"), c.damaged ? "W/B,GR+/R,,,W/N" : "B/W");
    EXPECT_EQ(toolkit::setting("C_SHADATT").num(), c.damaged ? 7 : 9);
    if (c.damaged) {
      EXPECT_EQ(text("C_POPMENU"), "N/BG,W+/N,,,BG+/N");
      EXPECT_TRUE(toolkit::setting("C_XPLODE").logical());
    }
    EXPECT_EQ(apptest::read_file(dir.file("COLORS.MEM")), bytes);
  }
}

// A colour file that reads well but leaves the popup colour without a colour
// text (an empty file, or C_POPCOL saved as a number) must not end the program
// at its first screen ("SETCOLOR expects a colour text"): the program runs in
// the current colours.
TEST(BadInputColours, AColourFileWithoutAPopupColourTextStillRunsTheProgram) {
  NoWorkingPaths no_paths;
  for (const char* file : {"colors_empty.mem", "colors_popcol_number.mem"}) {
    SCOPED_TRACE(file);
    const std::string original = corpus("base.dbf");
    Program run(original);
    run.dir.write("COLORS.MEM", corpus(file));
    run.play(join(to_the_filter(""), {form(false, "Street", "St."), {"Do another replacement?", text("N")}}), file);
    EXPECT_EQ(run.read("T.DBF").substr(4), base_table(true).substr(4));
    EXPECT_EQ(run.read("COLORS.MEM"), corpus(file));
  }
}

}  // namespace
