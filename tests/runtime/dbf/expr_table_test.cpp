// Expressions against a real table: field names before variables, the table
// functions, filters compiled from text, and the type of a field by name.
#include <gtest/gtest.h>

#include "runtime/dbf/routines.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::Value;

class ExprTableTest : public ::testing::Test {
 protected:
  ExprTableTest() {
    dbftest::TableBuilder b;
    b.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8).field("ACTIVE", 'L', 1);
    b.field("NOTES", 'M', 10);
    b.record({"Smith", "12.50", "20000101", "T", ""});
    b.record({"Jones", "3.00", "", "F", ""}, true);
    b.record({"smith", "7.25", "19991231", "T", ""});
    rt::workarea().use(dir.write("PEOPLE.DBF", b.bytes()));
  }
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
};

TEST_F(ExprTableTest, TypeOfAFieldByName) {
  struct {
    const char* name;
    const char* type;
  } cases[] = {{"NAME", "C"},     {"name", "C"},    {"NAME      ", "C"}, {"AMOUNT", "N"}, {"BORN", "D"},
               {"ACTIVE", "L"},   {"NOTES", "M"},   {"NOSUCH", "U"},     {"", "UE"},      {" NAME", "C"},
               {"PEOPLE->NAME", "C"}, {"FIELD->AMOUNT", "N"}};
  for (auto& c : cases) EXPECT_EQ(rt::type_of(c.name), c.type) << "TYPE of: '" << c.name << "'";
}

TEST_F(ExprTableTest, FieldsComeBeforeVariables) {
  rt::memvars().assign("NAME", Value("variable"));
  EXPECT_EQ(rt::evaluate("NAME").text(), "Smith     ");
  EXPECT_EQ(rt::evaluate("M->NAME").text(), "variable");
  EXPECT_EQ(rt::evaluate("AMOUNT * 2").num(), 25);
  EXPECT_EQ(rt::evaluate("DTOS(BORN)").text(), "20000101");
}

TEST_F(ExprTableTest, ACompiledFilterHidesRecordsAndSeesDeletedOnes) {
  rt::DBSETFILTE({Value(rt::compile("UPPER(NAME) = 'SMITH'")), "UPPER(NAME) = 'SMITH'"});
  std::vector<double> seen;
  for (rt::DBGOTOP({}); !rt::EOF_({}).logical(); rt::DBSKIP({1})) seen.push_back(rt::RECNO({}).num());
  EXPECT_EQ(seen, (std::vector<double>{1, 3}));

  rt::DBSETFILTE({Value(rt::compile("DELETED() .OR. RECNO() = RECCOUNT()")), ""});
  seen.clear();
  for (rt::DBGOTOP({}); !rt::EOF_({}).logical(); rt::DBSKIP({1})) seen.push_back(rt::RECNO({}).num());
  EXPECT_EQ(seen, (std::vector<double>{2, 3}));
  EXPECT_EQ(rt::evaluate("EOF()").logical(), true);
}

TEST_F(ExprTableTest, AFilterThatFailsOnARecordRaisesTheEvaluatorsError) {
  rt::DBSETFILTE({Value(rt::compile("NAME + 1 > 0")), "NAME + 1 > 0"});
  try {
    rt::DBGOTOP({});
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.description(), "Type mismatch: + of text and number at column 6 of NAME + 1 > 0");
  }
}

// A filter holding TYPE() of a variable that holds the filter's own text
// evaluates itself: the positioning that runs it raises the nesting limit's
// error, on the first record it reaches or, for the last, on record 9, and the
// table stays usable.
TEST_F(ExprTableTest, AFilterThatEvaluatesItselfRaisesTheNestingLimit) {
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 10);
  for (int i = 1; i <= 12; ++i) b.record({"Name" + std::to_string(i)});
  rt::workarea().use(dir.write("TWELVE.DBF", b.bytes()));
  const struct {
    const char* filter;
    double first_refused;
  } cases[] = {
      {"TYPE('&THEFILT')='U'", 1},
      {"TYPE(THEFILT)='U'", 1},
      {"RECNO()<9.OR.TYPE(THEFILT)>''", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    rt::memvars().assign("THEFILT", Value(c.filter));
    rt::DBSETFILTE({Value(rt::compile(c.filter)), c.filter});
    double reached = 0;
    try {
      for (rt::DBGOTOP({}); !rt::EOF_({}).logical(); rt::DBSKIP({1})) reached = rt::RECNO({}).num();
      ADD_FAILURE() << "the filter let the table be walked";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::limit);
      EXPECT_EQ(e.description().rfind("Expression too complex (nesting limit is ", 0), 0u) << e.description();
    }
    EXPECT_EQ(reached, c.first_refused - 1);
    rt::DBCLEARFIL({});
    EXPECT_EQ(rt::evaluate("TYPE('NAME') = 'C' .AND. LEN(NAME) = 10").logical(), true);
  }
  rt::DBGOTOP({});
  EXPECT_EQ(rt::RECNO({}).num(), 1);
}

// The records a filter lets through, walked from the top.
std::vector<double> walked(const rt::Block& filter, const std::string& text) {
  rt::DBSETFILTE({Value(filter), text});
  std::vector<double> seen;
  for (rt::DBGOTOP({}); !rt::EOF_({}).logical(); rt::DBSKIP({1})) seen.push_back(rt::RECNO({}).num());
  return seen;
}

// One compiled filter, with the fast paths and without, over one table and
// then another whose fields lie elsewhere: each reads the table open now.
TEST_F(ExprTableTest, AFilterCompiledOnceReadsTheFieldsOfTheTableOpenNow) {
  rt::set_text_page(rt::CodePage("CP1252"));
  const char* const text = "'STREET' $ UPPER(STREET) .AND. .NOT. CITY = 'Leeds'";
  const rt::Block fast = rt::compile(text), general = rt::compile(text, {.fast_paths = false});

  dbftest::TableBuilder first;
  first.field("CITY", 'C', 8).field("STREET", 'C', 20);
  first.record({"Leeds", "Main Street"});
  first.record({"York", "Main street"});
  first.record({"York", "Main Road"});
  first.record({"Hull", "Caf\xE9 STREET"});
  const std::string first_file = dir.write("FIRST.DBF", first.bytes());

  dbftest::TableBuilder second;
  second.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("STREET", 'C', 6).field("CITY", 'C', 30);
  second.record({"Smith", "1.00", "Street", "Leeds Road"});  // CITY = 'Leeds': the text cut to 5 bytes
  second.record({"Jones", "2.00", "street", "York"});
  second.record({"Brown", "3.00", "STREETS", "Hull"});       // STREET cut to its 6 bytes
  second.record({"Green", "4.00", "Stree", "Ripon"});
  const std::string second_file = dir.write("SECOND.DBF", second.bytes());

  for (const rt::Block* filter : {&fast, &general}) {
    SCOPED_TRACE(filter == &fast ? "fast" : "general");
    rt::workarea().use(first_file);
    EXPECT_EQ(walked(*filter, text), (std::vector<double>{2, 4}));
    rt::workarea().close();
    rt::workarea().use(second_file);
    EXPECT_EQ(walked(*filter, text), (std::vector<double>{2, 3}));
    rt::workarea().use(first_file);
    EXPECT_EQ(walked(*filter, text), (std::vector<double>{2, 4}));
  }
}

TEST_F(ExprTableTest, UpperCaseInAFilterIsTheTablesCodePages) {
  rt::set_text_page(rt::CodePage("CP1252"));
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', 12);
  b.record({"caf\xE9"});
  b.record({"CAF\xC9"});
  b.record({"cafe"});
  b.record({"\xE9t\xE9 caf\xE9"});
  rt::workarea().use(dir.write("CAFES.DBF", b.bytes()));
  const char* const text = "'CAF\xC9' $ UPPER(NOTES)";
  EXPECT_EQ(walked(rt::compile(text), text), (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(walked(rt::compile(text, {.fast_paths = false}), text), (std::vector<double>{1, 2, 4}));
  rt::set_text_page(rt::CodePage("CP437"));  // E9 is no letter there
  EXPECT_EQ(walked(rt::compile(text), text), (std::vector<double>{2}));
}

// A filter naming what the table does not have, or a number in $, fails on
// the first record with the general evaluator's error; with the table closed
// the name is nothing at all.
TEST_F(ExprTableTest, AFilterThatCannotBeEvaluatedGivesTheSameErrorEitherWay) {
  const char* const texts[] = {"'A' $ AMOUNT", "'A' $ UPPER(AMOUNT)", "AMOUNT = 'A'", "'A' $ NOSUCH",
                               "UPPER(NOSUCH) = 'A'", "'A' $ OTHER->NAME", "'S' $ NAME .AND. BORN = 'A'"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string errors[2];
    for (int fast = 0; fast < 2; ++fast) {
      rt::DBSETFILTE({Value(rt::compile(text, {.fast_paths = fast == 1})), text});
      try {
        rt::DBGOTOP({});
        ADD_FAILURE() << "no error";
      } catch (const rt::Error& e) {
        errors[fast] = e.description();
      }
      rt::DBCLEARFIL({});
    }
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(errors[1], errors[0]);
  }
  const rt::Expression filter("'S' $ UPPER(NAME)");
  EXPECT_TRUE(filter.evaluate().logical());
  rt::workarea().close();
  for (bool fast : {true, false}) {
    try {
      rt::Expression("'S' $ UPPER(NAME)", {.fast_paths = fast}).evaluate();
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.description(), "Unknown name NAME (no field or variable of that name) at column 13 of 'S' $ UPPER(NAME)");
    }
  }
  rt::memvars().assign("NAME", Value("a street"));
  EXPECT_TRUE(filter.evaluate().logical());
}

}  // namespace
