// The number routines: STR's widths and rounding, VAL's reading, INT, ROUND,
// ABS, MIN/MAX, MOD, and the typed rounding and formatting helpers beneath them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/numbers.hpp"

namespace {

using rt::Args;
using rt::Value;
using Routine = Value (*)(const Args&);

// Makes a number with a known count of decimals but no width of its own (-1), so STR falls back to
// 10 places for the integer part.
Value with_decimals(double value, int decimals) { return Value::number(value, -1, decimals); }

// Covers three sources of the width. Without one, the text is 10 wide plus the point and decimals:
// 1.5 with 1 decimal takes 10 + 1 + 1 = 12 bytes. A value with its own width, such as N10.2, fills
// exactly that width. An explicit length argument is the total, including sign and point.
TEST(NumberFunctionsTest, StrTexts) {
  const struct {
    const char* call;
    Args args;
    std::string expected;
  } cases[] = {
      {"STR(42): 10 for the integer part", {42}, "        42"},
      {"STR(-42)", {-42}, "       -42"},
      {"STR(1.5) with 1 decimal: 10 + point + 1", {with_decimals(1.5, 1)}, "         1.5"},
      {"STR(-0.25) with 2 decimals", {with_decimals(-0.25, 2)}, "        -0.25"},
      {"STR of a computed 2.5: 2 decimals by default", {2.5}, "         2.50"},
      {"STR of a computed whole number: none", {2.0}, "         2"},
      {"STR of a field N10.2 uses its width", {Value::number(12.5, 10, 2)}, "     12.50"},
      {"STR of a field N3", {Value::number(7, 3, 0)}, "  7"},
      {"STR of a field value too wide for it", {Value::number(1234, 3, 0)}, "***"},
      {"STR widens for more than 10 digits", {Value::number(-1234567890, -1, 0)}, "-1234567890"},
      {"STR(12345678901)", {Value::number(12345678901.0, -1, 0)}, "12345678901"},

      {"STR(3.14159, 8, 2)", {3.14159, 8, 2}, "    3.14"},
      {"STR(3.7, 5) rounds to 0 decimals", {3.7, 5}, "    4"},
      {"STR(2.675, 6, 2)", {2.675, 6, 2}, "  2.68"},
      {"STR(1.005, 6, 2)", {1.005, 6, 2}, "  1.01"},
      {"STR(0.125, 6, 2)", {0.125, 6, 2}, "  0.13"},
      {"STR(-2.5, 4)", {-2.5, 4}, "  -3"},
      {"STR(2.5, 4)", {2.5, 4}, "   3"},
      {"STR(-0.4, 4) shows no -0", {-0.4, 4}, "   0"},
      {"STR(-0.004, 6, 2) shows no -0", {-0.004, 6, 2}, "  0.00"},
      {"STR(999.996, 6, 2) carries", {999.996, 7, 2}, "1000.00"},
      {"STR(12345, 3)", {12345, 3}, "***"},
      {"STR(-99, 2)", {-99, 2}, "**"},
      {"STR(-9, 2)", {-9, 2}, "-9"},
      {"STR(0.5, 3, 2) drops the zero", {0.5, 3, 2}, ".50"},
      {"STR(-0.5, 4, 2) drops the zero", {-0.5, 4, 2}, "-.50"},
      {"STR(0.5, 2, 2)", {0.5, 2, 2}, "**"},
      {"STR(1, 3, 5): decimals past the length", {1, 3, 5}, "***"},
      {"STR(5, 0): length 0 reads as 10", {5, 0}, "         5"},
      {"STR(5, 5, -1): negative decimals read as 0", {5, 5, -1}, "    5"},
      {"STR(123.456, 10, 5)", {123.456, 10, 5}, " 123.45600"},
      {"STR(1e300, 5)", {1e300, 5}, "*****"},
      {"STR(infinity, 4)", {std::numeric_limits<double>::infinity(), 4}, "****"},
      {"STR(VAL('12.50')) uses VAL's width", {Value::number(12.5, 5, 2)}, "12.50"},
  };
  // A number that does not fit gives a full width of asterisks, but a leading zero is given up
  // first: 0.50 needs 4 bytes, so in 3 it becomes ".50", and in 2 it becomes "**".
  for (const auto& c : cases) {
    Value result = rt::STR(c.args);
    ASSERT_EQ(result.type(), 'C') << c.call;
    EXPECT_EQ(result.text(), c.expected) << c.call;
  }
}

// The result also carries a width and decimals for later formatting. The width is the length of
// the whole input, blanks and unread characters included: "  -3.7xyz" gives -3.7 with width 9 and
// 1 decimal. An empty text has no width, shown as -1.
TEST(NumberFunctionsTest, ValReadsSignDigitsAndOnePoint) {
  const struct {
    const char* text;
    double value;
    int width;
    int decimals;
  } cases[] = {
      {"12.50", 12.5, 5, 2},     {"  -3.7xyz", -3.7, 9, 1}, {"+4", 4, 2, 0},     {"", 0, -1, 0},
      {"abc", 0, 3, 0},          {"1.2.3", 1.2, 5, 1},      {".5", 0.5, 2, 1},   {"12 34", 12, 5, 0},
      {"-", 0, 1, 0},            {"1e5", 1, 3, 0},          {"- 5", 0, 3, 0},    {"007", 7, 3, 0},
      {"\t5", 0, 2, 0},          {"-0", 0, 2, 0},           {"5.", 5, 2, 0},
  };
  for (const auto& c : cases) {
    Value result = rt::VAL({c.text});
    ASSERT_EQ(result.type(), 'N') << c.text;
    EXPECT_EQ(result.num(), c.value) << c.text;
    // -0 compares equal to 0, so the check above cannot tell them apart. The sign bit has to be
    // looked at separately.
    EXPECT_FALSE(std::signbit(result.num()) && c.value == 0) << c.text << " gave -0";
    EXPECT_EQ(result.number().width, c.width) << c.text;
    EXPECT_EQ(result.number().decimals, c.decimals) << c.text;
  }
  // 400 nines are beyond the range of a double, and the reading gives infinity rather than an
  // error.
  EXPECT_EQ(rt::VAL({std::string(400, '9')}).num(), HUGE_VAL);
  EXPECT_EQ(rt::VAL({Value(rt::Memo{"42"})}).num(), 42);
}

// Checks the decimals as well as the value, since they decide how the result is shown later. ROUND
// takes them from its second argument, with negative places giving 0. MIN and MAX keep those of
// the chosen argument. MOD(5.5, 2) keeps the 1 decimal of its dividend.
TEST(NumberFunctionsTest, NumberResults) {
  const struct {
    const char* call;
    Routine routine;
    Args args;
    double value;
    int decimals;
  } cases[] = {
      {"INT(7.9)", rt::INT, {7.9}, 7, 0},
      {"INT(-7.9) truncates toward zero", rt::INT, {-7.9}, -7, 0},
      {"INT(-0.5) is 0, not -0", rt::INT, {-0.5}, 0, 0},
      {"ROUND(2.675, 2)", rt::ROUND, {2.675, 2}, 2.68, 2},
      {"ROUND(1.005, 2)", rt::ROUND, {1.005, 2}, 1.01, 2},
      {"ROUND(0.125, 2)", rt::ROUND, {0.125, 2}, 0.13, 2},
      {"ROUND(-2.5, 0)", rt::ROUND, {-2.5, 0}, -3, 0},
      {"ROUND(2.5, 0)", rt::ROUND, {2.5, 0}, 3, 0},
      {"ROUND(-1.005, 2)", rt::ROUND, {-1.005, 2}, -1.01, 2},
      {"ROUND(-0.4, 0) is 0, not -0", rt::ROUND, {-0.4, 0}, 0, 0},
      {"ROUND(1234.5, -2)", rt::ROUND, {1234.5, -2}, 1200, 0},
      {"ROUND(1250, -2)", rt::ROUND, {1250, -2}, 1300, 0},
      {"ROUND(-1250, -2)", rt::ROUND, {-1250, -2}, -1300, 0},
      {"ROUND(49, -2)", rt::ROUND, {49, -2}, 0, 0},
      {"ROUND(9.995, 2) carries", rt::ROUND, {9.995, 2}, 10, 2},
      {"ROUND(1e300, 2)", rt::ROUND, {1e300, 2}, 1e300, 2},
      {"ABS(-2.5)", rt::ABS, {with_decimals(-2.5, 1)}, 2.5, 1},
      {"MIN(3, 5)", rt::MIN, {3, 5}, 3, 0},
      {"MAX(3, 5)", rt::MAX, {3, 5}, 5, 0},
      {"MIN(-1.5, 2)", rt::MIN, {with_decimals(-1.5, 1), 2}, -1.5, 1},
      {"MAX keeps the chosen argument's decimals", rt::MAX, {1, with_decimals(2.25, 2)}, 2.25, 2},
      {"MOD(7, 3)", rt::MOD, {7, 3}, 1, 0},
      {"MOD(-7, 3) follows the divisor", rt::MOD, {-7, 3}, 2, 0},
      {"MOD(7, -3) follows the divisor", rt::MOD, {7, -3}, -2, 0},
      {"MOD(-7, -3)", rt::MOD, {-7, -3}, -1, 0},
      {"MOD(6, 3)", rt::MOD, {6, 3}, 0, 0},
      {"MOD(-6, 3) is 0, not -0", rt::MOD, {-6, 3}, 0, 0},
      {"MOD(7, 0) gives the dividend", rt::MOD, {7, 0}, 7, 0},
      {"MOD(5.5, 2)", rt::MOD, {with_decimals(5.5, 1), 2}, 1.5, 1},
  };
  // The MOD rows follow the rule a - b * floor(a / b). For -7 and 3 the floor is -3, so the result
  // is -7 + 9 = 2; for 7 and -3 it is 7 - 9 = -2. C++'s fmod would give -1 and 1 instead.
  for (const auto& c : cases) {
    Value result = c.routine(c.args);
    ASSERT_EQ(result.type(), 'N') << c.call;
    EXPECT_EQ(result.num(), c.value) << c.call;
    EXPECT_FALSE(std::signbit(result.num()) && c.value == 0) << c.call << " gave -0";
    EXPECT_EQ(result.number().decimals, c.decimals) << c.call;
  }
  // ABS passes on the field width too, not just the decimals.
  EXPECT_EQ(rt::ABS({Value::number(-12.5, 10, 2)}).number().width, 10);
}

TEST(NumberFunctionsTest, MinAndMaxOfDates) {
  Value earlier = rt::date_from_ymd(2025, 12, 31);
  Value later = rt::date_from_ymd(2026, 1, 1);
  // The expected date comes second in both calls, so a routine that just returned its first
  // argument would fail.
  EXPECT_EQ(rt::MIN({later, earlier}).date(), earlier.date());
  EXPECT_EQ(rt::MAX({earlier, later}).date(), later.date());
}

// For MIN and MAX the first argument sets the type that the second must have, so the same mixed
// pair names a number or a date depending on the order. A missing argument is reported as NIL.
TEST(NumberFunctionsTest, WrongArgumentsRaise) {
  const struct {
    const char* call;
    Routine routine;
    Args args;
    std::string message;
  } cases[] = {
      {"STR('1')", rt::STR, {"1"}, "Argument error: STR expects a number as argument 1, got text"},
      {"STR(1, '5')", rt::STR, {1, "5"}, "Argument error: STR expects a number as argument 2, got text"},
      {"VAL(5)", rt::VAL, {5}, "Argument error: VAL expects a text as argument 1, got number"},
      {"INT(NIL)", rt::INT, {Value()}, "Argument error: INT expects a number as argument 1, got NIL"},
      {"ROUND(1)", rt::ROUND, {1}, "Argument error: ROUND expects a number as argument 2, got NIL"},
      {"MIN(1, date)", rt::MIN, {1, Value(rt::Date{2451545})}, "Argument error: MIN expects a number as argument 2, got date"},
      {"MAX(date, 1)", rt::MAX, {Value(rt::Date{2451545}), 1}, "Argument error: MAX expects a date as argument 2, got number"},
      {"MIN('a', 'b')", rt::MIN, {"a", "b"}, "Argument error: MIN expects a number or a date as argument 1, got text"},
      {"MOD(1, 'x')", rt::MOD, {1, "x"}, "Argument error: MOD expects a number as argument 2, got text"},
  };
  for (const auto& c : cases) {
    try {
      c.routine(c.args);
      // Reached only if the call returned normally. Without it, a routine that stopped raising
      // would pass unnoticed.
      ADD_FAILURE() << c.call << " did not raise";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::argument) << c.call;
      EXPECT_EQ(e.description(), c.message) << c.call;
    }
  }
  try {
    // One byte past the limit is a limit error and not an argument error, because the argument has
    // the right type.
    rt::STR({1, static_cast<double>(rt::max_text_length) + 1});
    ADD_FAILURE() << "STR past the limit did not raise";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.kind(), rt::Error::Kind::limit);
  }
}

TEST(NumberFunctionsTest, RoundingWorksOnTheDecimalText) {
  // Each of these lies just below its half in binary, where naive
  // floor(x * 10^d + 0.5) rounding goes wrong.
  EXPECT_EQ(rt::round_half_away(2.675, 2), 2.68);
  // The double nearest to 1.005 is slightly smaller than it, yet its shortest decimal text is
  // "1.005", and rounding that text gives 1.01.
  EXPECT_EQ(rt::round_half_away(1.005, 2), 1.01);
  EXPECT_EQ(rt::round_half_away(1.0049999999999999, 2), 1.01);  // the same double as 1.005
  EXPECT_EQ(rt::round_half_away(1.0049999999999997, 2), 1.0);    // a different, smaller one
  EXPECT_EQ(rt::round_half_away(0.285, 2), 0.29);
  EXPECT_EQ(rt::round_half_away(-0.285, 2), -0.29);
  // The smallest positive double rounds to plain zero.
  EXPECT_EQ(rt::round_half_away(5e-324, 2), 0.0);
  // Asking for more places than the number has leaves it unchanged, even for 400 places, where
  // 10^400 would overflow a double.
  EXPECT_EQ(rt::round_half_away(123.456, 400), 123.456);
  // NaN is not equal to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(rt::round_half_away(std::nan(""), 2)));
  EXPECT_EQ(rt::format_number(1.0049999999999997, 0, 2), "1.00");
  EXPECT_EQ(rt::format_number(-1.005, 0, 2), "-1.01");
  // The digits come from the shortest text of the sum, 0.30000000000000004. Its 17 decimals are
  // then filled with zeros to 20, so the longer binary expansion does not show.
  EXPECT_EQ(rt::format_number(0.1 + 0.2, 0, 20), "0.30000000000000004000");
}

TEST(NumberFunctionsTest, ModuloHelper) {
  // The result takes the sign of the divisor, as in MOD: -7 + 9 = 2.
  EXPECT_EQ(rt::modulo(-7, 3), 2);
  // A zero divisor returns the dividend instead of NaN.
  EXPECT_EQ(rt::modulo(7.5, 0), 7.5);
  EXPECT_EQ(rt::modulo(-0.5, 1), 0.5);
}

}  // namespace
