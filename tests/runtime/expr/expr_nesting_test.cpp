// The evaluation nesting limit: macros, TYPE(), code blocks and nested calls
// all lead evaluation back into itself, and a text that evaluates itself must
// end with the usual "Expression too complex" error instead of exhausting the
// stack. The limit must never refuse what a person writes, and must not stay
// in force after an error unwinds.
#include <gtest/gtest.h>

#include <string>

#include "runtime/expr/ast.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"

namespace {

using rt::Value;

std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// `open` `times` times, then `inner`, then `close` as often.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int times) {
  return repeated(open, times) + inner + repeated(close, times);
}

class ExprNestingTest : public ::testing::Test {
 protected:
  rt::Memvars& vars() { return rt::memvars(); }

  // Evaluates `source`, expecting the nesting limit's error.
  void expect_too_complex(const std::string& source) {
    try {
      Value v = rt::evaluate(source);
      ADD_FAILURE() << source << " gave a value of type " << v.type();
    } catch (const rt::Error& e) {
      expect_nesting_error(e);
    }
  }

  static void expect_nesting_error(const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::limit) << e.description();
    const std::string expected = "Expression too complex (nesting limit is " +
                                 std::to_string(rt::expr::max_evaluation_depth) + ") at column ";
    EXPECT_EQ(e.description().substr(0, expected.size()), expected) << e.description();
    // Placed once, in the text where it was refused: not once more for every
    // level it passed on its way out.
    EXPECT_LT(e.description().size(), 200u) << e.description();
  }

  // A chain of `length` macros: N1 holds "&N2", ..., the last holds `last`.
  void macro_chain(int length, const std::string& last) {
    for (int i = 1; i < length; ++i) vars().assign("N" + std::to_string(i), Value("&N" + std::to_string(i + 1)));
    vars().assign("N" + std::to_string(length), Value(last));
  }

  rt::RuntimeScope scope;
};

TEST_F(ExprNestingTest, TextsThatEvaluateThemselvesAreRefused) {
  const struct {
    const char* what;
    const char* filter;  // also the value of THEFILT
  } cases[] = {
      {"TYPE of a text macro", "TYPE('&THEFILT')='U'"},
      {"TYPE of the variable", "TYPE(THEFILT)='U'"},
      {"TYPE of the variable, compared", "TYPE(THEFILT)>''"},
      {"a macro of the variable", "&THEFILT"},
      {"a macro inside a call", "UPPER(&THEFILT)"},
      {"a macro of an expression", "&(THEFILT)"},
      {"a macro in the branch taken", "IIF(.T., &THEFILT, 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vars().assign("THEFILT", Value(c.filter));
    expect_too_complex(c.filter);
    // The same text as the program runs a filter: compiled to a block, called per record.
    try {
      rt::compile(c.filter)({});
      ADD_FAILURE() << "the compiled block gave a value";
    } catch (const rt::Error& e) {
      expect_nesting_error(e);
    }
    // Asked for its type from outside any evaluation, it still answers.
    EXPECT_EQ(rt::type_of(c.filter), "U");
  }
}

// No variable is needed: a text can rebuild its own text and evaluate it.
// `shape` has "@" where the text stands quoted in itself.
std::string rebuilding_itself(const std::string& shape) {
  std::string self;
  for (char c : shape) self += c == '@' ? "'" + shape + "'" : std::string(1, c);
  return self;
}

TEST_F(ExprNestingTest, ATextThatRebuildsItselfIsRefused) {
  for (const char* shape : {"&(STRTRAN(@, CHR(64), CHR(39) + @ + CHR(39)))",
                            "TYPE(STRTRAN(@, CHR(64), CHR(39) + @ + CHR(39)))=CHR(85)"}) {
    const std::string self = rebuilding_itself(shape);
    SCOPED_TRACE(self);
    expect_too_complex(self);
    EXPECT_EQ(rt::type_of(self), "U");
  }
}

// An expression cannot call a code block, but the program can: a block written
// in an expression whose body evaluates the variable holding its own text.
TEST_F(ExprNestingTest, ABlockWhoseBodyEvaluatesItselfIsRefusedWhenRun) {
  vars().assign("THEFILT", Value("TYPE(THEFILT)='U'"));
  vars().assign("BODY", Value("&BODY"));
  for (const char* block : {"{|| TYPE(THEFILT)='U'}", "{|x| x, &BODY}"}) {
    SCOPED_TRACE(block);
    const Value v = rt::evaluate(block);
    ASSERT_EQ(v.type(), 'B');
    try {
      v.block()({Value(1)});
      ADD_FAILURE() << "the block gave a value";
    } catch (const rt::Error& e) {
      expect_nesting_error(e);
    }
  }
}

TEST_F(ExprNestingTest, TypeStillAnswersForFaultyTextsInsideAnEvaluation) {
  vars().assign("FAULTY", Value("1 + 'a'"));
  vars().assign("BROKEN", Value("1 +"));
  vars().assign("DEEP", Value(nested("(", "1", ")", 1000)));  // the parser's limit, not evaluation's
  EXPECT_EQ(rt::evaluate("TYPE(FAULTY) + TYPE(BROKEN) + TYPE(DEEP)").text(), "UUEUE");
}

TEST_F(ExprNestingTest, DeepButFiniteNestingIsEvaluated) {
  // A long filter of many clauses, each asking a type and expanding a macro.
  vars().assign("WHO", Value("'Smith'"));
  std::string clauses = "TYPE('WHO')='C' .AND. &WHO='Smith'";
  for (int i = 0; i < 60; ++i) clauses += " .AND. (TYPE('WHO')='C' .AND. &WHO='Smith')";
  EXPECT_TRUE(rt::evaluate(clauses).logical());

  // Calls nested about as deep as the parser takes them, with a chain of
  // macros and TYPE() inside, and a second text as deep run by a macro.
  macro_chain(50, "TYPE('WHO')");
  EXPECT_EQ(rt::evaluate(nested("UPPER(", "&N1", ")", 95)).text(), "C");
  vars().assign("INNER", Value(nested("LOWER(", "'X'", ")", 95)));
  EXPECT_EQ(rt::evaluate(nested("UPPER(", "&INNER", ")", 95)).text(), "X");
}

// A program run costs its depth and one level for entering it: "&N1" and each
// "&Nk" are depth 1, "1" too, "-1" is depth 2.
int longest_allowed_chain() { return rt::expr::max_evaluation_depth / 2 - 1; }

TEST_F(ExprNestingTest, TheLongestChainTheLimitAllowsEvaluatesAndOneLevelMoreIsRefused) {
  macro_chain(longest_allowed_chain(), "1");
  EXPECT_EQ(rt::evaluate("&N1").num(), 1);
  macro_chain(longest_allowed_chain(), "-1");
  expect_too_complex("&N1");
}

TEST_F(ExprNestingTest, AnErrorUnwindingFromDeepInsideLeavesNoLevelsBehind) {
  const struct {
    const char* what;
    const char* last;  // the end of a chain of macros
  } faults[] = {
      {"the nesting limit, through macros", "&N1"},
      {"the nesting limit, through TYPE()", "TYPE(N1)"},
      {"a type clash", "1 + .T."},
      {"an unknown name", "NOSUCHNAME"},
      {"a syntax error", "1 +"},
      {"a text too long", "REPLICATE('x', 2000000)"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    macro_chain(100, f.last);
    for (int i = 0; i < 3; ++i) EXPECT_THROW(rt::evaluate("&N1"), rt::Error);
    EXPECT_EQ(rt::evaluate("1 + 1").num(), 2);
    // A level left counted would refuse the longest chain the limit allows.
    macro_chain(longest_allowed_chain(), "1");
    EXPECT_EQ(rt::evaluate("&N1").num(), 1);
  }
}

// The deepest evaluations the limits allow, of the levels with the biggest
// frames: calls nested about as deep as the parser takes them, with a macro at
// the bottom of each running the same text again, compiled anew at every
// level. They must end in the error, not overflow the stack; this matters most
// in the sanitizer build, whose frames are several times bigger.
TEST_F(ExprNestingTest, TheDeepestEvaluationsFitTheStack) {
  const std::string selves[] = {
      nested("ABS(", "&SELF", ")", 95),
      nested("IIF(.T., ", "&SELF", ", 0)", 95),
      nested("{", "&SELF", "}[1]", 95),
      repeated("-", 190) + "&SELF",
      "0" + repeated("+0", 190) + "+&SELF",
  };
  for (const auto& self : selves) {
    SCOPED_TRACE(self.substr(0, 20));
    vars().assign("SELF", Value(self));
    expect_too_complex("&SELF");
  }
}

}  // namespace
