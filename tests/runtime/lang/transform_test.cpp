// TRANSFORM and pictures: texts under templates (overlaid and inserted
// literals), numbers under templates (digits, separators, sign, overflow, the
// function letters), logicals, dates, and the picture parser the editor shares.
#include <gtest/gtest.h>

#include <string>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/numbers.hpp"
#include "runtime/lang/transform.hpp"

namespace {

using namespace std::string_literals;
using rt::Value;

Value with_decimals(double value, int decimals) { return Value::number(value, -1, decimals); }

struct TransformCase {
  Value value;
  const char* picture;
  // Held as a std::string because an expected text may contain a NUL byte, which would cut a C
  // string short.
  std::string expected;
};

// The ASSERT returns from this helper alone, so a wrong result type skips the remaining rows of
// the table but not the rest of the calling test. A wrong text is reported with its row index and
// the loop goes on.
void check(const TransformCase* begin, const TransformCase* end) {
  for (auto c = begin; c != end; ++c) {
    std::string call = "TRANSFORM(" + std::string(1, c->value.type()) + ", \"" + c->picture + "\")";
    Value result = rt::TRANSFORM({c->value, c->picture});
    ASSERT_EQ(result.type(), 'C') << call;
    EXPECT_EQ(result.text(), c->expected) << call << " of case " << (c - begin);
  }
}

// Without R, a literal in the template uses up the text byte it covers: "(999) 999-9999" over
// "1234567890" loses 1, 5, 6 and 0 to its literals and ends in four blanks. With R the literals go
// in between and no digit is lost. A text longer than the template is cut, a shorter one is padded
// with blanks.
TEST(TransformTest, Texts) {
  const TransformCase cases[] = {
      {"abc", "", "abc"},
      {"abc", "@!", "ABC"},
      {"abc\xe4", "@!", "ABC\xe4"},
      {"abc", "@N", "abc"},
      {"abc", "@#", "abc"},
      {"abc", "@K", "abc"},
      {"abc", "!XX", "Abc"},
      {"abc", "@! XXX", "ABC"},
      {"abc", "@r! XXX", "ABC"},
      {"ab", "XXXX", "ab  "},
      {"abcdef", "XXX", "abc"},
      {"a1b2", "9#AN", "a1b2"},
      {"tf", "LY", "tf"},
      {"1234567890", "@R (999) 999-9999", "(123) 456-7890"},
      {"1234567890", "(999) 999-9999", "(234) 789-    "},
      {"abc", "@R X-X-X", "a-b-c"},
      {"ab", "@R X-X-X", "a-b- "},
      {"abc", "xxx", "xxx"},  // lower-case letters are literals
      {"\0\xff"s, "XX", "\0\xff"s},
      {Value(rt::Memo{"memo"}), "@!", "MEMO"},
      {Value(rt::Memo{"memo"}), "XX", "me"},
  };
  check(std::begin(cases), std::end(cases));
}

// The sign functions add to the ten columns of the plain number. For -12, "(" opens at the left
// edge while ")" puts the bracket against the digits, and X drops the minus and appends " DB". C
// marks positive numbers, so -12 keeps its minus there.
TEST(TransformTest, NumbersWithoutTemplate) {
  const TransformCase cases[] = {
      {42, "", "        42"},
      {42, "@N", "        42"},
      {42, "@#", "        42"},
      {42, "@!", "        42"},
      {with_decimals(1.5, 1), "", "         1.5"},
      {Value::number(12.5, 10, 2), "", "     12.50"},
      {0, "@Z", "          "},
      {12, "@B", "12        "},
      {with_decimals(1.5, 1), "@E", "         1,5"},
      {-12, "@(", "(        12)"},
      {-12, "@)", "        (12)"},
      {-12, "@X", "        12 DB"},
      {12, "@C", "        12 CR"},
      {-12, "@C", "       -12"},
  };
  check(std::begin(cases), std::end(cases));
}

// A minus needs a place of its own: -123 under "9,999" puts it where the comma stood, while -1234
// has no place left and turns to stars. Rounding comes before the sign and the zero test, and a
// half goes away from zero: -2.5 gives -3, -0.004 shows no minus, and 0.001 under "@Z 9.99" is
// blanked.
TEST(TransformTest, NumbersUnderATemplate) {
  const TransformCase cases[] = {
      {1234.5, "9999.99", "1234.50"},
      {1234.5, "####.##", "1234.50"},
      {1234.5, "9,999.99", "1,234.50"},
      {34.5, "9,999.99", "   34.50"},
      {1234567.891, "9,999,999.99", "1,234,567.89"},
      {-34.5, "9,999.99", "  -34.50"},
      {-123, "9,999", " -123"},
      {-1234, "9,999", "*****"},
      {12345, "9999", "****"},
      {12345.6, "9999.99", "****.**"},
      {-5, "99", "-5"},
      {-50, "99", "**"},
      {0, "999", "  0"},
      {0.5, "9.99", "0.50"},
      {-0.5, "9.99", "-.50"},
      {-0.5, "99.99", "-0.50"},
      {0.5, ".99", ".50"},
      {1.5, ".99", ".**"},
      {2.675, "9.99", "2.68"},
      {1.005, "9.99", "1.01"},
      {-2.5, "99", "-3"},
      {-0.004, "9.99", "0.00"},
      {12.345, "999", " 12"},
      {7, "9.9.9", "7.0.0"},  // only the first "." is the point
      {12.5, "***9.99", "**12.50"},
      {-5, "***9.99", "**-5.00"},
      {12.5, "$999.99", "$ 12.50"},
      {12.5, "$$$9.99", "$$12.50"},
      {1234.5, "***,**9.99", "**1,234.50"},
      {12.5, "***,**9.99", "*****12.50"},
      {5, "@R 999", "  5"},
      {42, "99 units", "42 units"},
      {std::numeric_limits<double>::infinity(), "99.9", "**.*"},

      {0, "@Z 9999", "    "},
      {0.001, "@Z 9.99", "    "},
      {5, "@Z 99", " 5"},
      {12, "@B 9999", "12  "},
      {1234.5, "@E 9,999.99", "1.234,50"},
      {1234567.5, "@E 9,999,999", "1.234.568"},
      {-12, "@( 9999", "(  12)"},
      {-12, "@) 9999", "  (12)"},
      {12, "@( 9999", "  12"},
      {-12, "@X 9999", "  12 DB"},
      {12, "@X 9999", "  12"},
      {12, "@C 9999", "  12 CR"},
      {0, "@C 99", " 0"},
      {-12, "@XB 9999", "12 DB  "},
      {-1234, "@( 9999", "(1234)"},
  };
  check(std::begin(cases), std::end(cases));
}

// A date becomes its ten-byte text first and the template is laid over that, so "99/99" keeps just
// the first five bytes. An empty date keeps its slashes with blanks for the digits.
TEST(TransformTest, LogicalsAndDates) {
  // Day and month differ, so the exchange made by @E can be seen: 01/02 becomes 02/01.
  const Value day = rt::date_from_ymd(2026, 1, 2);
  const TransformCase cases[] = {
      {true, "", "T"},
      {false, "", "F"},
      {true, "Y", "Y"},
      {false, "Y", "N"},
      {true, "L", "T"},
      {false, "@N", "F"},
      {day, "", "01/02/2026"},
      {day, "@D", "01/02/2026"},
      {day, "@E", "02/01/2026"},
      {Value(rt::Date{}), "", "  /  /    "},
      {Value(rt::Date{}), "@E", "  /  /    "},
      {day, "99/99", "01/02"},
      {Value(), "", ""},
  };
  check(std::begin(cases), std::end(cases));
}

// The entry form shows a number under a picture made from its STR text, one "9"
// a byte and the point kept, and relies on getting the STR text back.
TEST(TransformTest, PictureShapedLikeStrGivesTheStrText) {
  const Value numbers[] = {0, 42, -42, with_decimals(1.5, 1), with_decimals(-1.5, 1),
                           with_decimals(12345.678, 3), with_decimals(-0.25, 2), Value::number(12.5, 10, 2),
                           Value::number(-1234567890, -1, 0)};
  for (const Value& number : numbers) {
    std::string str = rt::format_number_default(number.number());
    std::string picture = str;
    // Leading blanks and the minus turn into "9" too, which gives the sign a place to return to.
    // For 1.5 in twelve columns the picture is "9999999999.9".
    for (char& c : picture) c = c == '.' ? '.' : '9';
    EXPECT_EQ(rt::transform(number, picture), str) << picture;
  }
}

// Function letters run from a leading "@" to the first blank, in either case, and S takes the
// digits behind it as its width. An "@" further on is plain template text, so "99.9 @!" sets no
// function.
TEST(TransformTest, PictureParts) {
  rt::Picture picture = rt::parse_picture("@!S10 XXX-X");
  EXPECT_TRUE(picture.upper);
  EXPECT_EQ(picture.scroll_width, 10);
  EXPECT_EQ(picture.mask, "XXX-X");
  EXPECT_FALSE(picture.insert_literals);

  picture = rt::parse_picture("@rbz");
  EXPECT_TRUE(picture.insert_literals);
  EXPECT_TRUE(picture.left_justify);
  EXPECT_TRUE(picture.blank_zero);
  EXPECT_EQ(picture.mask, "");

  picture = rt::parse_picture("99.9 @!");
  EXPECT_FALSE(picture.upper);
  EXPECT_EQ(picture.mask, "99.9 @!");

  picture = rt::parse_picture("@R  99");  // the template starts after the first blank
  EXPECT_EQ(picture.mask, " 99");
}

TEST(TransformTest, WrongArgumentsRaise) {
  const struct {
    rt::Args args;
    std::string message;
  } cases[] = {
      {{Value::array(1), ""}, "Argument error: TRANSFORM expects a text, a number, a date or a logical as argument 1, got array"},
      {{"a", 5}, "Argument error: TRANSFORM expects a text as argument 2, got number"},
  };
  for (const auto& c : cases) {
    try {
      rt::TRANSFORM(c.args);
      // Reached when the call returns normally; without it, a call that accepted the bad arguments
      // would pass unnoticed.
      ADD_FAILURE() << c.message << " not raised";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::argument);
      EXPECT_EQ(e.description(), c.message);
    }
  }
  EXPECT_EQ(rt::TRANSFORM({"abc"}).text(), "abc");  // a missing picture reads as ""
}

}  // namespace
