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

}  // namespace
