// The expression evaluator: every operator, the EXACT-off text comparisons,
// names (fields before variables), macros, code blocks, TYPE(), and the exact
// error messages of faulty expressions.
#include <gtest/gtest.h>

#include <map>

#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"

namespace {

using rt::Value;

// A current record of a few fields, standing in for the table engine.
class FakeRecord : public rt::FieldAccess {
 public:
  // Keys are in upper case because the lookup in field() is case-sensitive: that the expression
  // name finds NAME shows that the evaluator folds names before it asks. The texts keep the
  // trailing blanks of fixed-width fields, 10 characters for NAME and 20 for CITY, and several
  // expected results depend on those blanks.
  std::map<std::string, Value> fields{
      {"NAME", Value("Smith     ")},
      {"CITY", Value("Brassmoor           ")},
      {"AMOUNT", Value::number(12.5, 10, 2)},
      {"BORN", Value(rt::Date{2451545})},  // 2000-01-01
      {"ACTIVE", Value(true)},
      {"NOTES", Value(rt::Memo{"memo"})},
  };
  // Reached only with the alias OTHER. CODE is in no other place, so a right answer proves the
  // alias was passed on.
  std::map<std::string, Value> other_area{{"CODE", Value("X1")}};

  // An empty alias means the current record. An alias other than OTHER gets the empty map, so its
  // names are not found. The nullopt result is what lets the evaluator go on to the variables; a
  // NIL value here would count as a field that was found.
  std::optional<Value> field(std::string_view alias, std::string_view name) override {
    auto& area = alias.empty() ? fields : alias == "OTHER" ? other_area : empty_;
    auto it = area.find(std::string(name));
    if (it == area.end()) return std::nullopt;
    return it->second;
  }
  // Refuses each assignment, as these tests only read fields.
  bool assign_field(std::string_view, std::string_view, const Value&) override { return false; }

 private:
  // A member and not a temporary, because field() binds a reference to one of three maps and needs
  // an object that outlives the choice.
  std::map<std::string, Value> empty_;
};

// The order of the members matters: scope is built first and destroyed last, and fields_ is
// declared after the record it refers to, so it is gone before the record is. The constructor body
// runs once all of them exist, which is why it can already assign variables.
class ExprTest : public ::testing::Test {
 protected:
  ExprTest() {
    vars().assign("NAME", Value("variable"));  // hidden by the field
    vars().assign("VNUM", Value(7));
    vars().assign("VTEXT", Value("ab"));
    vars().assign("CITY2", Value("Veldrane"));
    // The text is itself an expression, so &FILT has something to run: with VNUM at 7 it gives
    // true.
    vars().assign("FILT", Value("VNUM > 5"));
  }
  rt::Memvars& vars() { return rt::memvars(); }

  rt::RuntimeScope scope;
  FakeRecord record;
  rt::Current<rt::FieldAccess> fields_{record};
};

// Renders a value for comparison: its type letter and contents.
std::string show(const Value& v) {
  // Texts and memos get different letters, so a test can tell that NOTES is a memo while NOTES+'!'
  // has become a plain text. Dates are shown as their day number, 0 being the empty date, which
  // keeps the results free of any date format.
  switch (v.type()) {
    case 'C': return "C:" + v.text();
    case 'M': return "M:" + v.text();
    case 'N': {
      char buf[64];
      // Ten significant digits hide the last-bit noise of binary fractions, so a rounded 2.68
      // compares as N:2.68.
      std::snprintf(buf, sizeof buf, "N:%.10g", v.num());
      return buf;
    }
    case 'D': return "D:" + std::to_string(v.date().julian);
    case 'L': return v.logical() ? "L:T" : "L:F";
    case 'A': return "A:" + std::to_string(v.array()->size());
    case 'B': return "B";
    default: return "U";
  }
}

// Shared by both checkers: expected holds the output of show() for check_values and the whole
// error description for check_errors.
struct Case {
  const char* expression;
  const char* expected;
};

void check_values(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // The try is inside the loop, so a case that throws is reported with its expression and the
    // cases after it still run.
    try {
      EXPECT_EQ(show(rt::evaluate(c.expression)), c.expected) << "expression: " << c.expression;
    } catch (const rt::Error& e) {
      ADD_FAILURE() << "expression: " << c.expression << " threw: " << e.description();
    }
  }
}

// Powers group from the left, so 2^3^2 is 8^2 = 64 and not 2^9, and a sign binds tighter than a
// power, so -2^2 is 4. Text minus moves the left side's trailing blanks to the end: 'ab  '-'cd'
// keeps its length of 6. Adding to a date drops the fraction, and an empty date stays empty
// whatever is added. 2000 is a leap year, so BORN+366 is the first day of 2001.
TEST_F(ExprTest, LiteralsAndArithmetic) {
  check_values({
      {"12", "N:12"}, {"1.5", "N:1.5"}, {".5", "N:0.5"}, {"1.", "N:1"},
      {"\"dq\"", "C:dq"}, {"'sq'", "C:sq"}, {"[br]", "C:br"}, {"\"it's\"", "C:it's"}, {"''", "C:"},
      {".T.", "L:T"}, {".f.", "L:F"}, {".Y.", "L:T"}, {".n.", "L:F"}, {"NIL", "U"},
      {"1+2*3", "N:7"}, {"(1+2)*3", "N:9"}, {"10-4-3", "N:3"}, {"7/2", "N:3.5"}, {"7%3", "N:1"},
      {"-7%3", "N:-1"}, {"2**3", "N:8"}, {"2^3^2", "N:64"}, {"-2^2", "N:4"}, {"--3", "N:3"},
      {"+4", "N:4"}, {"2*-3", "N:-6"}, {"1.5*2", "N:3"},
      {"'ab'+'cd'", "C:abcd"}, {"'ab  '-'cd'", "C:abcd  "}, {"'  '-'x'", "C:x  "}, {"'ab'-''", "C:ab"},
      {"NOTES+'!'", "C:memo!"},
      {"BORN+1", "D:2451546"}, {"1+BORN", "D:2451546"}, {"BORN-1", "D:2451544"},
      {"BORN-STOD('19991231')", "N:1"}, {"BORN+1.9", "D:2451546"}, {"STOD('')+5", "D:0"},
      {"BORN-STOD('')", "N:0"}, {"DTOS(BORN+366)", "C:20010101"},
  });
}

// With EXACT off, = compares only as many characters as the right side has: 'ABC' = 'AB' holds,
// 'AB' = 'ABC' does not, and an empty right side equals any text. The order operators follow the
// same rule, so 'ABC' > 'AB' is false while >= and <= are both true. == compares everything,
// trailing blanks included. NIL may be compared with any type without a type mismatch, and an
// empty text is not contained in another.
TEST_F(ExprTest, ComparisonsWithExactOff) {
  check_values({
      {"'ABC' = 'AB'", "L:T"}, {"'ABC' = ''", "L:T"}, {"'AB' = 'ABC'", "L:F"}, {"'' = 'A'", "L:F"},
      {"'ABC' == 'AB'", "L:F"}, {"'ABC' == 'ABC'", "L:T"}, {"'AB ' == 'AB'", "L:F"},
      {"'ABC' != 'AB'", "L:F"}, {"'ABC' <> 'ABD'", "L:T"}, {"'ABC' # 'ABD'", "L:T"},
      {"'ABC' < 'ABD'", "L:T"}, {"'AB' < 'ABC'", "L:T"}, {"'ABC' < 'AB'", "L:F"}, {"'ABC' > 'AB'", "L:F"},
      {"'ABC' >= 'AB'", "L:T"}, {"'ABC' <= 'AB'", "L:T"}, {"'b' > 'a'", "L:T"},
      {"CHR(200) > 'z'", "L:T"},  // bytes compare unsigned
      {"'smith' = 'SMITH'", "L:F"},
      {"NAME = 'Smith'", "L:T"}, {"NAME == 'Smith'", "L:F"},
      {"1 = 1", "L:T"}, {"1 < 2", "L:T"}, {"2 <= 1", "L:F"}, {"1.5 >= 1.5", "L:T"}, {"3 > 2", "L:T"},
      {"BORN = STOD('20000101')", "L:T"}, {"BORN < STOD('20000102')", "L:T"},
      {".T. > .F.", "L:T"}, {".T. = .T.", "L:T"},
      {"NIL = NIL", "L:T"}, {"NIL == 1", "L:F"}, {"'x' != NIL", "L:T"},
      {"'b' $ 'abc'", "L:T"}, {"'d' $ 'abc'", "L:F"}, {"'' $ 'abc'", "L:F"}, {"'St' $ NOTES", "L:F"},
  });
}

// .NOT. binds looser than a comparison but tighter than .AND.: .not. 1 = 2 negates the comparison,
// and !1 = 1 .AND. .F. is false, where negating the whole would give true. .AND. binds tighter
// than .OR., so .T. .OR. .F. .AND. .F. is true; read from left to right it would be false.
TEST_F(ExprTest, LogicalOperatorsAndPrecedence) {
  check_values({
      {".T. .AND. .F.", "L:F"}, {".T. .OR. .F.", "L:T"}, {".NOT. .T.", "L:F"}, {"!.F.", "L:T"},
      {".not. 1 = 2", "L:T"}, {"!1 = 1 .AND. .F.", "L:F"}, {"1 = 1 .and. 2 = 2", "L:T"},
      {".F. .AND. .T. .OR. .T.", "L:T"}, {".T. .OR. .F. .AND. .F.", "L:T"},
      // short circuit: the right side would fail
      {".F. .AND. UNDEFINED_X", "L:F"}, {".T. .OR. 1 + 'a'", "L:T"},
      {"1 + 2 = 3", "L:T"}, {"'a' + 'b' = 'ab'", "L:T"},
      {"VNUM > 5.AND.VNUM < 10", "L:T"},  // a number followed by a dotted word
  });
}

// NAME exists as a field and as a variable, so each spelling shows which one it reaches.
// FakeRecord knows no alias called FIELD or _FIELD, so these cases pass only if the evaluator
// turns both into the empty alias before it asks.
TEST_F(ExprTest, NamesFieldsBeforeVariables) {
  check_values({
      {"NAME", "C:Smith     "}, {"name", "C:Smith     "}, {"M->NAME", "C:variable"}, {"m->name", "C:variable"},
      {"MEMVAR->NAME", "C:variable"}, {"FIELD->NAME", "C:Smith     "}, {"_FIELD->CITY", "C:Brassmoor           "},
      {"OTHER->CODE", "C:X1"}, {"other->code", "C:X1"}, {"VNUM", "N:7"}, {"AMOUNT * 2", "N:25"},
      {"NOTES", "M:memo"}, {"ACTIVE", "L:T"},
  });
}

// IIF and IF evaluate only the branch they choose: 1/0 stands in the other one and would end the
// case with a zero divide. STRTRAN goes on after each replaced piece, so 'aaaa' holds 'aa' twice
// and not three times.
TEST_F(ExprTest, FunctionsAreCalledInAnyCaseWithTenSignificantCharacters) {
  check_values({
      {"chr(65)", "C:A"}, {"Upper('ab')", "C:AB"}, {"LEN(TRIM(NAME))", "N:5"},
      {"SUBSTR('hello', 2, 3)", "C:ell"}, {"STRTRAN('aaaa', 'aa', 'b')", "C:bb"},
      {"IIF(VNUM > 5, 'big', 1/0)", "C:big"}, {"IF(.F., 1/0, 'small')", "C:small"},
      {"TYPE('VNUM')", "C:N"}, {"LEFT(CITY, 3) + RIGHT(NAME, 2)", "C:Bra  "},
      {"STRTRAN('abc', 'b',)", "C:ac"},  // an empty argument is NIL
  });
}

// Each function of the table once, through the evaluator: the table knows it by
// name and hands it its arguments in order.
TEST_F(ExprTest, EveryFunctionIsReachableByName) {
  // MOD takes the sign of its divisor, so MOD(-7, 3) is 2, while the operator gives -7%3 = -1. INT
  // cuts towards zero. ROUND(2.675, 2) must give 2.68 although the nearest double lies just below
  // 2.675. CTOD reads the month first, so '01/02/2000' is one day after BORN. DATE() is checked by
  // type alone because its value changes daily.
  check_values({
      {"CHR(65)", "C:A"}, {"ASC('A')", "N:65"}, {"UPPER('a')", "C:A"}, {"LOWER('A')", "C:a"},
      {"SUBSTR('hello', -3)", "C:llo"}, {"LEFT('abc', 2)", "C:ab"}, {"RIGHT('abc', 2)", "C:bc"},
      {"AT('b', 'abcb')", "N:2"}, {"RAT('b', 'abcb')", "N:4"}, {"TRIM(' a ')", "C: a"},
      {"RTRIM(' a ')", "C: a"}, {"LTRIM(' a ')", "C:a "}, {"ALLTRIM(' a ')", "C:a"}, {"LEN('abc')", "N:3"},
      {"SPACE(2)", "C:  "}, {"REPLICATE('ab', 2)", "C:abab"}, {"STRTRAN('a-b-c', '-', '+')", "C:a+b+c"},
      {"STUFF('abcd', 2, 2, 'X')", "C:aXd"}, {"PADL('a', 3)", "C:  a"}, {"PADR('a', 3)", "C:a  "},
      {"PADC('a', 3, '*')", "C:*a*"}, {"ISALPHA('a1')", "L:T"}, {"ISDIGIT('1a')", "L:T"},
      {"ISUPPER('Ab')", "L:T"}, {"ISLOWER('Ab')", "L:F"}, {"EMPTY('  ')", "L:T"}, {"VALTYPE(BORN)", "C:D"},
      {"TRANSFORM('abc', '@!')", "C:ABC"}, {"TYPE('NAME')", "C:C"},
      {"STR(12.5, 6, 2)", "C: 12.50"}, {"VAL('12.5')", "N:12.5"}, {"INT(-2.7)", "N:-2"},
      {"ROUND(2.675, 2)", "N:2.68"}, {"ABS(-3)", "N:3"}, {"MIN(2, 3)", "N:2"}, {"MAX(2, 3)", "N:3"},
      {"MOD(-7, 3)", "N:2"},
      {"DTOC(BORN)", "C:01/01/2000"}, {"CTOD('01/02/2000')", "D:2451546"}, {"DTOS(BORN)", "C:20000101"},
      {"STOD('20000101')", "D:2451545"}, {"VALTYPE(DATE())", "C:D"}, {"YEAR(BORN)", "N:2000"},
      {"MONTH(BORN)", "N:1"}, {"DAY(BORN)", "N:1"}, {"IIF(.T., 1, 2)", "N:1"}, {"IF(.F., 1, 2)", "N:2"},
  });
}

// Inside a quoted text a macro only inserts the variable's text, and one dot after the name ends
// it and disappears: '&CITY2.X' joins X directly, and of two dots the second stays. Outside quotes
// the text is compiled and run as an expression, so &('1+' + '1') builds 1+1 and gives 2.
TEST_F(ExprTest, MacrosInTextsAndExpressions) {
  check_values({
      {"'City: &CITY2'", "C:City: Veldrane"}, {"'&CITY2.X'", "C:VeldraneX"}, {"'&CITY2..'", "C:Veldrane."},
      {"'&VNUM'", "C:&VNUM"},       // not a text variable: left alone
      {"'&NOSUCH'", "C:&NOSUCH"},   // no variable: left alone
      {"'a & b'", "C:a & b"}, {"'&'", "C:&"},
      {"&FILT", "L:T"}, {"&FILT.", "L:T"}, {"&('1+' + '1')", "N:2"}, {"&FILT .AND. .T.", "L:T"},
  });
}

TEST_F(ExprTest, BlocksArraysAndLists) {
  Value block = rt::evaluate("{|| VNUM + 1}");
  ASSERT_TRUE(block.is_block());
  EXPECT_EQ(show(block.block()()), "N:8");
  Value with_params = rt::evaluate("{|a, b| a * b, a + b}");
  // The expressions of a list are evaluated in turn and the last one is the result: 2 * 5 is
  // dropped and 2 + 5 = 7 is returned.
  EXPECT_EQ(show(with_params.block()({Value(2), Value(5)})), "N:7");
  Value shadow = rt::evaluate("{|NAME| NAME}");  // a parameter hides the field
  EXPECT_EQ(show(shadow.block()({Value("p")})), "C:p");

  // compile() wraps the plain expression into a block without parameters, and its source() is the
  // wrapped text, not the text passed in.
  rt::Block compiled = rt::compile("NAME = 'Smith'");
  EXPECT_EQ(show(compiled()), "L:T");
  EXPECT_EQ(compiled.code->source(), "{|| NAME = 'Smith'}");

  // Subscripts count from 1, so [2] picks the 20. A list in parentheses gives its last value, as a
  // block body does.
  check_values({{"{1, 'a', .T.}", "A:3"}, {"{}", "A:0"}, {"{10, 20}[2]", "N:20"}, {"(1, 2, 3)", "N:3"}});
}

// One Expression object is kept while the record changes under it. The second result must come
// from the new field value, so neither the field nor the result of the call may be remembered from
// the first evaluation.
TEST_F(ExprTest, CompiledExpressionSeesTheCurrentRecordEachTime) {
  rt::Expression e("STRTRAN(NAME, 'mi', 'MI')");
  EXPECT_EQ(show(e.evaluate()), "C:SMIth     ");
  record.fields["NAME"] = Value("Smithsmith");
  EXPECT_EQ(show(e.evaluate()), "C:SMIthsMIth");
}

// The answer tells failures apart: UE for a text that does not compile, UI for a call of an
// unknown function, and U for one that compiles but fails when evaluated or gives NIL. So 1 + 'a'
// is U while 1 + is UE. Macros are run to find their type, which makes &FILT logical. Blanks after
// a name do not matter.
TEST_F(ExprTest, TypeNeverThrows) {
  struct {
    const char* text;
    const char* type;
  } cases[] = {
      {"VNUM", "N"}, {"NAME", "C"}, {"NOTES", "M"}, {"BORN", "D"}, {"ACTIVE", "L"}, {"{1}", "A"},
      {"{|| 1}", "B"}, {"NOSUCH", "U"}, {"1 + 'a'", "U"}, {"1/0", "U"}, {"NIL", "U"},
      {"LEFT(NAME", "UE"}, {"1 +", "UE"}, {"", "UE"}, {"'open", "UE"}, {"@", "UE"},
      {"NOSUCHFUNC(1)", "UI"}, {"&FILT", "L"}, {"CHR(13)+CHR(10)", "C"},
      {"FSEARCH ", "U"}, {"name   ", "C"},
  };
  for (auto& c : cases) EXPECT_EQ(rt::type_of(c.text), c.type) << "TYPE of: " << c.text;
  // The function form takes an argument list. An argument that is not a text, or none at all,
  // gives U and not an error.
  EXPECT_EQ(rt::TYPE({Value(12)}).text(), "U");
  EXPECT_EQ(rt::TYPE({}).text(), "U");
  // Nesting beyond the limit is found while compiling, so it counts as a syntax fault here. The
  // same text passed to evaluate() throws an error of kind limit.
  std::string deep(1000, '(');
  EXPECT_EQ(rt::type_of(deep + "1" + std::string(1000, ')')), "UE");
}

// The counterpart of check_values: a value is the failure here. The whole description is compared,
// so wording, column and quoted source are all fixed by these tests, and a changed message needs
// its case changed too.
void check_errors(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    try {
      Value v = rt::evaluate(c.expression);
      ADD_FAILURE() << "expression: " << c.expression << " gave " << show(v) << ", expected an error";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.description(), c.expected) << "expression: " << c.expression;
    }
  }
}

// Columns count from 1. A missing closing bracket is reported where its opening one stands: in
// NAME = LEFT(CITY, 3 that is column 12, not the end. A missing operand is reported one past the
// end, so the three characters of 1 + give column 4. The empty source leaves its message ending in
// a blank.
TEST_F(ExprTest, SyntaxErrorsSayWhatWasExpectedAndWhere) {
  check_errors({
      {"NAME = LEFT(CITY, 3", "Syntax error: ')' expected at column 12 of NAME = LEFT(CITY, 3"},
      {"LEFT(NAME", "Syntax error: ')' expected at column 5 of LEFT(NAME"},
      {"(1 + 2", "Syntax error: ')' expected at column 1 of (1 + 2"},
      {"LEFT(CITY 3)", "Syntax error: unexpected 3 (',' or ')' expected) at column 11 of LEFT(CITY 3)"},
      {"1 +", "Syntax error: expression expected at column 4 of 1 +"},
      {"", "Syntax error: expression expected at column 1 of "},
      {"1 2", "Syntax error: unexpected 2 (end of text expected) at column 3 of 1 2"},
      {"NAME = )", "Syntax error: unexpected ')' (expression expected) at column 8 of NAME = )"},
      {"'abc", "Syntax error: text opened with ' is not closed (' expected) at column 1 of 'abc"},
      {"[abc", "Syntax error: text opened with [ is not closed (] expected) at column 1 of [abc"},
      {"NAME @ 1", "Syntax error: unexpected character '@' at column 6 of NAME @ 1"},
      {"1 .XOR. 2", "Syntax error: unexpected '.' at column 3 of 1 .XOR. 2"},
      {"X := 1", "Syntax error: assignment (:=) is not allowed in an expression at column 3 of X := 1"},
      {"OTHER->", "Syntax error: a name after '->' expected at column 8 of OTHER->"},
      {"{1, 2", "Syntax error: '}' expected at column 1 of {1, 2"},
      {"&", "Syntax error: a name or '(' after '&' expected at column 2 of &"},
  });
}

// Operator faults point at the operator and function faults at the start of the name, so NAME + 1
// reports column 6 and SUBSTR(1, 2) column 1. An alias restricts the search: FIELD->VNUM fails
// although a variable VNUM exists. Numbers have no exponent form, so 1e9 is read as 1 followed by
// the name E9. A date pushed out of range is an error and does not wrap or become empty.
TEST_F(ExprTest, EvaluationErrorsNameTheFaultTheOperatorAndTheTypes) {
  check_errors({
      {"CITYX = 'A'", "Unknown name CITYX (no field or variable of that name) at column 1 of CITYX = 'A'"},
      {"M->NOSUCH", "Unknown variable M->NOSUCH at column 1 of M->NOSUCH"},
      {"FIELD->VNUM", "Unknown field FIELD->VNUM at column 1 of FIELD->VNUM"},
      {"NAME + 1", "Type mismatch: + of text and number at column 6 of NAME + 1"},
      {"1 - 'a'", "Type mismatch: - of number and text at column 3 of 1 - 'a'"},
      {"BORN * 2", "Type mismatch: * of date and number at column 6 of BORN * 2"},
      {"NAME = 1", "Type mismatch: = of text and number at column 6 of NAME = 1"},
      {"1 < .T.", "Type mismatch: < of number and logical at column 3 of 1 < .T."},
      {"1 $ 'a'", "Type mismatch: $ of number and text at column 3 of 1 $ 'a'"},
      {"1 .AND. .T.", "Type mismatch: .AND. of number at column 3 of 1 .AND. .T."},
      {"!'x'", "Type mismatch: .NOT. of text at column 1 of !'x'"},
      {"-'x'", "Type mismatch: - of text at column 1 of -'x'"},
      {"5 / 0", "Zero divide: / by zero at column 3 of 5 / 0"},
      {"5 % 0", "Zero divide: % by zero at column 3 of 5 % 0"},
      {"IIF(1, 2, 3)", "Type mismatch: IIF needs a logical condition, got number at column 1 of IIF(1, 2, 3)"},
      {"IIF(.T., 1)", "Argument error: IIF expects 3 arguments, got 2 at column 1 of IIF(.T., 1)"},
      {"NOSUCHFUNC(1)", "Unknown function NOSUCHFUNC() at column 1 of NOSUCHFUNC(1)"},
      {"SUBSTR(1, 2)", "Argument error: SUBSTR expects a text as argument 1, got number at column 1 of SUBSTR(1, 2)"},
      {"&VNUM", "Type mismatch: & of number (a text is needed) at column 1 of &VNUM"},
      {"&NOSUCH", "Unknown variable NOSUCH in macro &NOSUCH at column 1 of &NOSUCH"},
      {"{1}[3]", "Bound error: subscript 3 of an array of 1 at column 4 of {1}[3]"},
      {"VNUM[1]", "Type mismatch: [] of number (an array is needed) at column 5 of VNUM[1]"},
      {"BORN + 1e9", "Syntax error: unexpected E9 (end of text expected) at column 9 of BORN + 1e9"},
      {"BORN + 9999999", "Date out of range: + gives no date between the years 100 and 9999 at column 6 of BORN + 9999999"},
  });
}

TEST_F(ExprTest, LimitsGiveErrorsNotCrashes) {
  // Five times the limit of 200, so that the parser must stop by its own count and not by running
  // out of stack.
  std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  try {
    rt::evaluate(deep);
    ADD_FAILURE() << "a thousand parentheses compiled";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::limit);
    EXPECT_NE(e.description().find("Expression too complex (nesting limit is 200)"), std::string::npos)
        << e.description();
  }
  // A chain has no brackets and needs no nesting in the source, yet its length must end in an
  // error as well. The runs of ! and - below do the same for prefix operators.
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += "+1";
  EXPECT_THROW(rt::evaluate(chain), rt::Error);
  std::string nots(1000, '!');
  EXPECT_THROW(rt::evaluate(nots + ".T."), rt::Error);
  std::string minus(1000, '-');
  EXPECT_THROW(rt::evaluate(minus + "1"), rt::Error);

  // The variable's text is a macro naming the same variable, so each expansion asks for another.
  // Only the limit ends it, here 400 and not 200, and the message quotes the macro's own text.
  vars().assign("SELF", Value("&SELF"));
  try {
    rt::evaluate("&SELF");
    ADD_FAILURE() << "a macro naming itself ended";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::limit);
    EXPECT_NE(e.description().find("Expression too complex (nesting limit is 400) at column 1 of &SELF"),
              std::string::npos)
        << e.description();
  }
  // A text of two million characters must end in an error, whether REPLICATE or the + after it
  // refuses; the check accepts either.
  EXPECT_THROW(rt::evaluate("REPLICATE('x', 2000000) + 'y'"), rt::Error);
}

TEST_F(ExprTest, LongSourcesAreCutInMessages) {
  // The source has 4 + 200 + 2 = 206 characters, so a message quoting it in full could not stay
  // below the 200 checked here. The final dots show that the end of the source is what gets cut.
  std::string source = "1 + " + std::string(200, 'A') + " +";
  try {
    rt::evaluate(source);
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_LT(e.description().size(), 200u);
    EXPECT_EQ(e.description().substr(e.description().size() - 3), "...");
  }
}

}  // namespace
