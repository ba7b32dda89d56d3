// The work area: positioning and its BOF/EOF rules, filters, fields by name
// through the evaluator's seam, and field assignment.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using dbftest::TableBuilder;
using rt::Args;
using rt::Value;

// Adapts a callable without parameters to the block type that filters take, ignoring whatever
// arguments the block is called with. The lambda holds its own copy of fn, so the block stays
// valid after the caller's temporary is gone.
rt::Block native(std::function<Value()> fn) {
  return rt::Block::native([fn](const Args&) { return fn(); });
}

// The field through the seam the expression evaluator uses.
Value field(std::string_view name) { return rt::field_access()->field("", name).value(); }

// Fixture for the tests below. A test opens a table in the work area, moves or assigns through
// either the area's methods or the rt routines, and then checks the position through where().
class WorkAreaTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so the scope exists before rt::workarea() is called
  // to bind the reference below it.
  rt::RuntimeScope scope;
  rt::WorkArea& area = rt::workarea();
  dbftest::ScratchDir dir;

  // NAME C10 A..E, record 3 deleted.
  std::string letters() {
    TableBuilder b;
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("ACTIVE", 'L', 1);
    b.field("NOTES", 'M', 10).field("ID", 'I', 4);
    // The names differ only in their first letter, so a walk can be recorded as a string such as
    // "ABCDE". The second argument of record() sets the deletion mark, here for C alone.
    for (char c : std::string("ABCDE"))
      b.record({std::string(1, c), "1.00", "20000101", "T", "", "abcd"}, c == 'C');
    return dir.write("LETTERS.DBF", b.bytes());
  }
  // NAME reads back at its full width of ten, "A" followed by nine blanks, so only the first
  // character is kept for comparing.
  std::string name() { return field("NAME").text().substr(0, 1); }
  struct Where {
    double recno;
    bool bof, eof;
  };
  // Position is read through the routines, even in tests that move with the area's own methods, so
  // both views have to agree.
  Where where() { return {rt::RECNO({}).num(), rt::BOF({}).logical(), rt::EOF_({}).logical()}; }
};

// A macro rather than a function, so a failure is reported at the line of the calling test. The
// checks are non-fatal, so one wrong position shows the record number and both flags together.
#define EXPECT_AT(recno_, bof_, eof_) \
  do {                                \
    Where w = where();                \
    EXPECT_EQ(w.recno, recno_);       \
    EXPECT_EQ(w.bof, bof_) << "BOF";  \
    EXPECT_EQ(w.eof, eof_) << "EOF";  \
  } while (0)

TEST_F(WorkAreaTest, OpeningPositionsOnTheFirstRecordAndNamesTheAlias) {
  // The fourth argument is the alias. Left empty, it is taken from the file name without its
  // extension, giving LETTERS.
  rt::DBUSEAREA({false, Value(), letters(), Value(), false, false});
  EXPECT_AT(1, false, false);
  EXPECT_EQ(rt::ALIAS({}).text(), "LETTERS");
  EXPECT_EQ(rt::RECCOUNT({}).num(), 5);
  EXPECT_EQ(rt::LASTREC({}).num(), 5);
  rt::DBUSEAREA({false, Value(), letters(), "cust", false, false});
  EXPECT_EQ(rt::ALIAS({}).text(), "CUST");
  // Alias and field names match in any case, and FIELD stands for the current table. An unknown
  // alias or field gives nullopt instead of an error.
  EXPECT_EQ(rt::field_access()->field("cust", "name")->text(), "A         ");
  EXPECT_EQ(rt::field_access()->field("FIELD", "name")->text(), "A         ");
  EXPECT_EQ(rt::field_access()->field("OTHER", "name"), std::nullopt);
  EXPECT_EQ(rt::field_access()->field("", "nosuch"), std::nullopt);
}

TEST_F(WorkAreaTest, ANameWithoutExtensionFindsTheTable) {
  std::string path = letters();
  // Dropping the last four characters removes ".DBF", which use() has to supply itself.
  ASSERT_TRUE(area.use(path.substr(0, path.size() - 4)));
  EXPECT_EQ(area.reccount(), 5u);
}

TEST_F(WorkAreaTest, SkippingForwardAndBackThroughDeletedRecords) {
  area.use(letters());
  std::string seen;
  std::vector<bool> deleted;
  for (; !area.eof(); area.skip()) {
    seen += name();
    deleted.push_back(rt::DELETED({}).logical());
  }
  EXPECT_EQ(seen, "ABCDE");
  EXPECT_EQ(deleted, (std::vector<bool>{false, false, true, false, false}));
  // The end position is one past the last record, so five records give 6. Skipping forward from
  // there stays at 6.
  EXPECT_AT(6, false, true);
  EXPECT_EQ(field("NAME").text(), std::string(10, ' '));  // the record past the end reads blank
  EXPECT_EQ(field("AMOUNT").num(), 0);
  EXPECT_FALSE(rt::DELETED({}).logical());
  rt::DBSKIP({});
  EXPECT_AT(6, false, true);
  rt::DBSKIP({-1});
  EXPECT_AT(5, false, false);
  rt::DBSKIP({-3});
  EXPECT_AT(2, false, false);
  // Going back from record 2 by five runs out of records: the pointer stops at 1 and BOF is set.
  // The next forward skip counts from 1, so three lands on 4 and clears BOF.
  rt::DBSKIP({-5});
  EXPECT_AT(1, true, false);
  rt::DBSKIP({3});
  EXPECT_AT(4, false, false);
  rt::DBSKIP({10});
  EXPECT_AT(6, false, true);
  rt::DBGOTOP({});
  rt::DBSKIP({-1});
  EXPECT_AT(1, true, false);
  rt::DBGOBOTTOM({});
  EXPECT_AT(5, false, false);
  rt::DBGOTO({3});
  EXPECT_AT(3, false, false);
  // A record number beyond the table leads to the end position, not to an error, and a skip of
  // zero from there leaves EOF set.
  rt::DBGOTO({99});
  EXPECT_AT(6, false, true);
  rt::DBSKIP({0});
  EXPECT_AT(6, false, true);
}

TEST_F(WorkAreaTest, AnEmptyTableIsAtBothEnds) {
  area.use(dir.write("EMPTY.DBF", TableBuilder().field("NAME", 'C', 4).bytes()));
  // With no records the end position is 0 + 1, so the record number is 1 while both flags are
  // true. No move may change that.
  EXPECT_AT(1, true, true);
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda has its own type and the braced list could not be deduced.
  for (auto move : {+[] { rt::DBSKIP({}); }, +[] { rt::DBSKIP({-1}); }, +[] { rt::DBGOBOTTOM({}); },
                    +[] { rt::DBGOTOP({}); }, +[] { rt::DBGOTO({1}); }}) {
    move();
    EXPECT_AT(1, true, true);
  }
}

// Header length 33, record length 1: the deletion flag is all a record holds.
TEST_F(WorkAreaTest, ATableWithNoFieldsIsWalkedLikeAnyOther) {
  TableBuilder b;
  b.record({}).record({}, true).record({}).record({}).record({}, true);
  const std::string image = b.bytes();
  // A header of 33 bytes, five records of one byte each and one trailing byte.
  ASSERT_EQ(image.size(), 33u + 5 + 1);
  area.set_window_bytes(2);  // two records a window, so the walk crosses windows
  ASSERT_TRUE(area.use(dir.write("SHAPES.DBF", image)));
  EXPECT_EQ(area.field_count(), 0u);
  EXPECT_EQ(rt::FCOUNT({}).num(), 0);
  EXPECT_EQ(rt::RECCOUNT({}).num(), 5);
  EXPECT_EQ(rt::field_access()->field("", "NAME"), std::nullopt);
  // Without fields even index 0 is out of range.
  EXPECT_THROW(area.field_info(0), rt::Error);
  EXPECT_AT(1, false, false);

  std::vector<double> recnos;
  std::vector<bool> deleted;
  for (rt::DBGOTOP({}); !rt::EOF_({}).logical(); rt::DBSKIP({})) {
    recnos.push_back(rt::RECNO({}).num());
    deleted.push_back(rt::DELETED({}).logical());
  }
  EXPECT_EQ(recnos, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(deleted, (std::vector<bool>{false, true, false, false, true}));
  EXPECT_AT(6, false, true);
  rt::DBSKIP({-1});
  EXPECT_AT(5, false, false);
  rt::DBSKIP({-10});
  EXPECT_AT(1, true, false);
  rt::DBGOBOTTOM({});
  EXPECT_AT(5, false, false);
  rt::DBGOTO({3});
  EXPECT_AT(3, false, false);

  // Records 2 and 5 are deleted, so the walk gives 1, 3, 4, and going to the bottom must step back
  // from 5 to 4.
  area.set_filter(native([] { return Value(!rt::DELETED({}).logical()); }), "!DELETED()");
  recnos.clear();
  for (area.go_top(); !area.eof(); area.skip()) recnos.push_back(area.recno());
  EXPECT_EQ(recnos, (std::vector<double>{1, 3, 4}));
  rt::DBGOBOTTOM({});
  EXPECT_AT(4, false, false);
  // The file is compared after closing, so a write made during the close would show up too. Moving
  // and filtering must leave every byte as it was.
  area.close();
  EXPECT_EQ(dbftest::read_file(dir.file("SHAPES.DBF")), image);
}

TEST_F(WorkAreaTest, ATableWithNoFieldsAndNoRecordsIsAtBothEnds) {
  ASSERT_TRUE(area.use(dir.write("SHAPES.DBF", TableBuilder().bytes())));
  EXPECT_EQ(area.field_count(), 0u);
  EXPECT_AT(1, true, true);
  rt::DBSKIP({});
  EXPECT_AT(1, true, true);
  rt::DBGOBOTTOM({});
  EXPECT_AT(1, true, true);
}

TEST_F(WorkAreaTest, NoTableOpen) {
  // Record number 0 tells a closed area from an empty table, which reports 1.
  EXPECT_AT(0, true, true);
  EXPECT_EQ(rt::RECCOUNT({}).num(), 0);
  EXPECT_EQ(rt::FCOUNT({}).num(), 0);
  EXPECT_EQ(rt::ALIAS({}).text(), "");
  EXPECT_FALSE(rt::DELETED({}).logical());
  EXPECT_EQ(rt::field_access()->field("", "NAME"), std::nullopt);
  // With no table the name cannot be resolved, so the assignment returns false, whereas the moves
  // and the filter call below throw.
  EXPECT_FALSE(rt::field_access()->assign_field("", "NAME", Value("x")));
  for (auto routine : {rt::DBSKIP, rt::DBGOTOP, rt::DBGOBOTTOM}) EXPECT_THROW(routine({}), rt::Error);
  EXPECT_THROW(rt::DBSETFILTE({native([] { return Value(true); })}), rt::Error);
  rt::DBCLOSEALL({});  // nothing to close is not a fault
}

TEST_F(WorkAreaTest, TheFilterHidesRecordsInEveryDirection) {
  area.use(letters());
  // The block decides which records pass; the text is what DBFILTER returns. Only records 2 and 4
  // are visible here.
  rt::DBSETFILTE({native([this] { return Value(name() == "B" || name() == "D"); }), "NAME $ 'BD'"});
  EXPECT_EQ(rt::DBFILTER({}).text(), "NAME $ 'BD'");
  EXPECT_AT(1, false, false);  // setting a filter does not move the pointer
  rt::DBGOTOP({});
  EXPECT_AT(2, false, false);
  rt::DBSKIP({});
  EXPECT_AT(4, false, false);
  rt::DBSKIP({});
  EXPECT_AT(6, false, true);
  rt::DBSKIP({-1});
  EXPECT_AT(4, false, false);
  rt::DBSKIP({-1});
  EXPECT_AT(2, false, false);
  // No visible record precedes 2, so the pointer stays on 2 with BOF set instead of going to the
  // hidden record 1.
  rt::DBSKIP({-1});
  EXPECT_AT(2, true, false);
  rt::DBGOBOTTOM({});
  EXPECT_AT(4, false, false);
  // From 4, the first step back reaches 2 and the second finds nothing, so the result is again 2
  // with BOF.
  rt::DBSKIP({-2});
  EXPECT_AT(2, true, false);
  rt::DBGOTO({3});  // GOTO goes where it is told
  EXPECT_AT(3, false, false);
  rt::DBCLEARFIL({});
  EXPECT_EQ(rt::DBFILTER({}).text(), "");
  rt::DBGOTOP({});
  EXPECT_AT(1, false, false);
}

TEST_F(WorkAreaTest, AFilterThatNothingPassesLeavesBothEndsTrue) {
  area.use(letters());
  area.set_filter(native([] { return Value(false); }), ".F.");
  for (auto move : {+[] { rt::DBGOTOP({}); }, +[] { rt::DBGOBOTTOM({}); }, +[] { rt::DBSKIP({-1}); }}) {
    // Whichever way the search runs, finding no visible record ends at 5 + 1 with both flags set.
    move();
    EXPECT_AT(6, true, true);
  }
}

TEST_F(WorkAreaTest, AFilterThatIsNotLogicalIsAnError) {
  area.use(letters());
  // Setting the filter succeeds; its result type is checked when a move evaluates it. The message
  // must carry the filter text and the type that was found.
  area.set_filter(native([] { return Value(1); }), "RECNO()");
  try {
    area.go_top();
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::type_mismatch);
    EXPECT_NE(e.description().find("RECNO()"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("number"), std::string::npos) << e.description();
  }
}

TEST_F(WorkAreaTest, AReplaceUnderAFilterOnTheChangedFieldVisitsEveryMatchOnce) {
  TableBuilder b;
  b.field("NOTES", 'C', 16);
  for (const char* n : {"1 Street", "2 Road", "3 Street", "4 Street", "5 Lane", "6 Main Street"})
    b.record({n});
  // A record takes 17 bytes, the deletion flag plus 16 of text, so a window holds two and the six
  // records span three windows.
  area.set_window_bytes(2 * 17);  // so the walk crosses windows too
  area.use(dir.write("NOTES.DBF", b.bytes()));
  area.set_filter(native([] { return Value(field("NOTES").text().find("Street") != std::string::npos); }),
                  "'Street' $ NOTES");
  std::vector<double> visited;
  for (area.go_top(); !area.eof(); area.skip()) {
    visited.push_back(area.recno());
    std::string v = field("NOTES").text();
    // The filter has just passed this record, so find() succeeds. "1 Street" becomes "1 St.",
    // three characters shorter, and the assignment fills the field with blanks again.
    v.replace(v.find("Street"), 6, "St.");
    ASSERT_TRUE(rt::field_access()->assign_field("", "NOTES", Value(v)));
    // The record no longer passes; the next skip must still go on from here.
  }
  EXPECT_EQ(visited, (std::vector<double>{1, 3, 4, 6}));
  // After the changes no record contains "Street", so the filter must go before the contents can
  // be walked.
  area.clear_filter();
  std::vector<std::string> now;
  for (area.go_top(); !area.eof(); area.skip()) now.push_back(field("NOTES").text());
  EXPECT_EQ(now, (std::vector<std::string>{"1 St.           ", "2 Road          ", "3 St.           ",
                                           "4 St.           ", "5 Lane          ", "6 Main St.      "}));
}

TEST_F(WorkAreaTest, AssigningTextCutsOrBlankFillsToTheWidth) {
  area.use(letters());
  struct {
    std::string assigned;
    std::string stored;
  } cases[] = {
      {"Ann", "Ann       "},
      {"Bartholomew Jr", "Bartholome"},
      {"", "          "},
      {"exactly 10", "exactly 10"},
      {std::string("a\0b", 3), std::string("a\0b       ", 10)},
  };
  // The cases all write to the same record, so the empty text following "Bartholome" also proves
  // that old characters are blanked. The case with an embedded NUL shows that length, not a
  // terminator, decides what is stored.
  for (auto& c : cases) {
    ASSERT_TRUE(rt::field_access()->assign_field("", "name", Value(c.assigned)));
    EXPECT_EQ(field("NAME").text(), c.stored);
    EXPECT_EQ(area.field_bytes(0), c.stored);
  }
  area.put_field_bytes(0, "typed api that is too long");
  EXPECT_EQ(field("NAME").text(), "typed api ");
  // Bytes taken from the record itself: shifting a field left by two.
  area.put_field_bytes(0, area.field_bytes(0).substr(2));
  EXPECT_EQ(field("NAME").text(), "ped api   ");
}

TEST_F(WorkAreaTest, AssigningOtherTypes) {
  // Numbers are right-aligned with the field's two decimals: -1234.567 rounds to "-1234.57",
  // filling all eight characters, and -0.001 rounds to zero without a sign. Dates are given as day
  // numbers, and an empty date is stored as blanks.
  area.use(letters());
  struct {
    const char* field;
    Value value;
    std::string stored;
  } stored[] = {
      {"AMOUNT", Value(12.5), "   12.50"},
      {"AMOUNT", Value(-0.001), "    0.00"},
      {"AMOUNT", Value(-1234.567), "-1234.57"},
      {"AMOUNT", Value(0), "    0.00"},
      {"BORN", Value(rt::Date{2451545}), "20000101"},
      {"BORN", Value(rt::Date{2460370}), "20240229"},
      {"BORN", Value(rt::Date{}), "        "},
      {"ACTIVE", Value(false), "F"},
      {"ACTIVE", Value(true), "T"},
  };
  for (auto& c : stored) {
    ASSERT_TRUE(rt::field_access()->assign_field("", c.field, c.value));
    EXPECT_EQ(area.field_bytes(*area.field_index(c.field)), c.stored) << c.field;
  }
  // 123456.789 would need nine characters as "123456.79", one more than AMOUNT has, so it fails
  // with limit rather than being cut. The other refusals are mismatches between value and field
  // type.
  struct {
    const char* field;
    Value value;
    rt::Error::Kind kind;
  } refused[] = {
      {"NAME", Value(1), rt::Error::Kind::type_mismatch},
      {"NAME", Value(rt::Memo{"x"}), rt::Error::Kind::type_mismatch},
      {"AMOUNT", Value("12"), rt::Error::Kind::type_mismatch},
      {"AMOUNT", Value(123456.789), rt::Error::Kind::limit},
      {"AMOUNT", Value(1e300), rt::Error::Kind::limit},
      {"BORN", Value("20000101"), rt::Error::Kind::type_mismatch},
      {"ACTIVE", Value(), rt::Error::Kind::type_mismatch},
      {"NOTES", Value(rt::Memo{"x"}), rt::Error::Kind::type_mismatch},
      {"ID", Value(1), rt::Error::Kind::type_mismatch},
  };
  // An owned copy of the record, so the comparison after the loop shows that no refused assignment
  // left a partial change.
  std::string before(area.table().record());
  for (auto& c : refused) {
    try {
      rt::field_access()->assign_field("", c.field, c.value);
      ADD_FAILURE() << c.field << " took a " << c.value.type();
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.field << ": " << e.description();
      EXPECT_NE(e.description().find(c.field), std::string::npos) << e.description();
    }
  }
  EXPECT_EQ(area.table().record(), before);
  // Raw bytes are refused for a numeric field, while an unknown field name gives false instead of
  // throwing.
  EXPECT_THROW(area.put_field_bytes(*area.field_index("AMOUNT"), "1"), rt::Error);
  EXPECT_FALSE(rt::field_access()->assign_field("", "NOSUCH", Value("x")));
}

TEST_F(WorkAreaTest, AssignmentIsRefusedWhereItCannotBeKept) {
  std::string path = letters();
  std::string image = dbftest::read_file(path);
  struct {
    const char* what;
    std::optional<bool> shared;
    bool read_only;
    bool at_end;
  } cases[] = {
      {"read-only", false, true, false},
      {"shared", true, false, false},
      {"past the last record", false, false, true},
  };
  // Each case has a single reason to refuse: the last opens the table exclusively and writable, so
  // only the position past record 5 can be the cause.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(area.use(path, "", c.shared, c.read_only));
    if (c.at_end) area.go_bottom(), area.skip();
    try {
      area.assign(0, Value("changed"));
      ADD_FAILURE() << "assigned";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::file);
      EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
    }
    // Closing comes before the file is read back, so anything still waiting to be written would be
    // noticed.
    area.close();
    EXPECT_EQ(dbftest::read_file(path), image);
  }
}

}  // namespace
