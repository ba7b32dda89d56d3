// The text routines: exact result bytes per call, memos taken as texts, bytes 0
// and 255 kept, argument errors and the length limit. The replace pass's typed
// core, replace_occurrences, is tested beside STRTRAN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace std::string_literals;
using rt::Args;
using rt::Value;
using Routine = Value (*)(const Args&);

// One row of a table of calls whose result is a text, used by the general test and by the STRTRAN
// test. The call label is never evaluated: it only names the row in a failure message, and the
// routine gets exactly what stands in args.
struct TextCase {
  const char* call;
  Routine routine;
  // Arguments as the routine receives them, left out at the end or given as Value() for NIL. Rows
  // use both forms, since a missing argument and a NIL one must give the same result, as in
  // STRTRAN without a replacement.
  Args args;
  // A std::string rather than a char pointer, so that a byte 0 can be part of it. A row whose
  // result holds one needs the s suffix on its literal: without it the text would end at the first
  // byte 0.
  std::string expected;
};

// Positions count from 1 and negative ones from the end: SUBSTR('HELLO', -3, 2) starts at the
// third byte from the end and gives LL. CHR wraps its number, so 322 - 256 = 66 gives B and -1
// gives byte 255. PADC has 5 - 2 = 3 bytes to fill for 'ab' in 5, and puts one on the left and two
// on the right.
TEST(TextFunctionsTest, TextResultsAreExactBytes) {
  // The two trailing blanks matter: UPPER must keep them and ALLTRIM must drop them. SUBSTR from 6
  // for 4 bytes lands on the word text.
  const Value memo = rt::Memo{"memo text  "};
  // Month and day differ, so a swapped order would show in the PADL row. The date's text is 10
  // bytes long, which leaves two blanks in front for a width of 12.
  const Value date = rt::date_from_ymd(2026, 1, 2);
  const TextCase cases[] = {
      {"CHR(65)", rt::CHR, {65}, "A"},
      {"CHR(0)", rt::CHR, {0}, "\0"s},
      {"CHR(255)", rt::CHR, {255}, "\xff"},
      {"CHR(322) is mod 256", rt::CHR, {322}, "B"},
      {"CHR(-1) is mod 256", rt::CHR, {-1}, "\xff"},
      {"CHR(65.9) truncates", rt::CHR, {65.9}, "A"},

      {"UPPER leaves bytes >= 128", rt::UPPER, {"abc\xe4z1"}, "ABC\xe4Z1"},
      {"LOWER leaves bytes >= 128", rt::LOWER, {"ABC\xc4Z1"}, "abc\xc4z1"},
      {"UPPER of a memo", rt::UPPER, {memo}, "MEMO TEXT  "},
      {"UPPER keeps bytes 0 and 255", rt::UPPER, {"a\0\xff"s}, "A\0\xff"s},

      {"SUBSTR('HELLO', 2)", rt::SUBSTR, {"HELLO", 2}, "ELLO"},
      {"SUBSTR('HELLO', 2, 2)", rt::SUBSTR, {"HELLO", 2, 2}, "EL"},
      {"SUBSTR('HELLO', -3)", rt::SUBSTR, {"HELLO", -3}, "LLO"},
      {"SUBSTR('HELLO', -3, 2)", rt::SUBSTR, {"HELLO", -3, 2}, "LL"},
      {"SUBSTR('HELLO', 0, 2) starts at 1", rt::SUBSTR, {"HELLO", 0, 2}, "HE"},
      {"SUBSTR('HELLO', -10, 2) starts at 1", rt::SUBSTR, {"HELLO", -10, 2}, "HE"},
      {"SUBSTR('HELLO', 6)", rt::SUBSTR, {"HELLO", 6}, ""},
      {"SUBSTR('HELLO', 99, 2)", rt::SUBSTR, {"HELLO", 99, 2}, ""},
      {"SUBSTR('HELLO', 2, 0)", rt::SUBSTR, {"HELLO", 2, 0}, ""},
      {"SUBSTR('HELLO', 2, -1)", rt::SUBSTR, {"HELLO", 2, -1}, ""},
      {"SUBSTR('HELLO', 4, 99)", rt::SUBSTR, {"HELLO", 4, 99}, "LO"},
      {"SUBSTR('HELLO', 2.9, 1.9) truncates", rt::SUBSTR, {"HELLO", 2.9, 1.9}, "E"},
      {"SUBSTR('HELLO', 2, NIL) is to the end", rt::SUBSTR, {"HELLO", 2, Value()}, "ELLO"},
      {"SUBSTR keeps bytes 0 and 255", rt::SUBSTR, {"a\0\xff"s "b", 2, 2}, "\0\xff"s},
      {"SUBSTR of a memo", rt::SUBSTR, {memo, 6, 4}, "text"},

      {"LEFT('HELLO', 2)", rt::LEFT, {"HELLO", 2}, "HE"},
      {"LEFT('HELLO', 0)", rt::LEFT, {"HELLO", 0}, ""},
      {"LEFT('HELLO', -1)", rt::LEFT, {"HELLO", -1}, ""},
      {"LEFT('HELLO', 9)", rt::LEFT, {"HELLO", 9}, "HELLO"},
      {"RIGHT('HELLO', 2)", rt::RIGHT, {"HELLO", 2}, "LO"},
      {"RIGHT('HELLO', 0)", rt::RIGHT, {"HELLO", 0}, ""},
      {"RIGHT('HELLO', -3)", rt::RIGHT, {"HELLO", -3}, ""},
      {"RIGHT('HELLO', 9)", rt::RIGHT, {"HELLO", 9}, "HELLO"},

      {"TRIM removes trailing blanks only", rt::TRIM, {"  a b  "}, "  a b"},
      {"TRIM keeps a trailing tab", rt::TRIM, {"a\t "}, "a\t"},
      {"TRIM keeps a trailing byte 0", rt::TRIM, {"a\0 "s}, "a\0"s},
      {"RTRIM", rt::RTRIM, {"ab   "}, "ab"},
      {"LTRIM", rt::LTRIM, {"  a b "}, "a b "},
      {"ALLTRIM", rt::ALLTRIM, {"  a b  "}, "a b"},
      {"ALLTRIM of blanks", rt::ALLTRIM, {"    "}, ""},
      {"ALLTRIM of a memo", rt::ALLTRIM, {memo}, "memo text"},

      {"SPACE(3)", rt::SPACE, {3}, "   "},
      {"SPACE(0)", rt::SPACE, {0}, ""},
      {"SPACE(-2)", rt::SPACE, {-2}, ""},
      {"REPLICATE('ab', 3)", rt::REPLICATE, {"ab", 3}, "ababab"},
      {"REPLICATE('ab', 0)", rt::REPLICATE, {"ab", 0}, ""},
      {"REPLICATE('ab', -1)", rt::REPLICATE, {"ab", -1}, ""},
      {"REPLICATE('', 1e12) makes nothing", rt::REPLICATE, {"", 1e12}, ""},
      {"REPLICATE(CHR(0), 2)", rt::REPLICATE, {"\0"s, 2}, "\0\0"s},

      {"STUFF('HELLO', 2, 3, 'ipp')", rt::STUFF, {"HELLO", 2, 3, "ipp"}, "HippO"},
      {"STUFF inserts without deleting", rt::STUFF, {"ABC", 2, 0, "x"}, "AxBC"},
      {"STUFF start 0 inserts in front", rt::STUFF, {"ABC", 0, 0, "x"}, "xABC"},
      {"STUFF start past the end appends", rt::STUFF, {"ABC", 10, 2, "x"}, "ABCx"},
      {"STUFF deletes at most to the end", rt::STUFF, {"ABC", 2, 10, ""}, "A"},
      {"STUFF negative delete deletes nothing", rt::STUFF, {"ABC", 2, -1, "x"}, "AxBC"},
      {"STUFF with the insert missing", rt::STUFF, {"ABC", 1, 1}, "BC"},

      {"PADL('ab', 5)", rt::PADL, {"ab", 5}, "   ab"},
      {"PADR('ab', 5, '*')", rt::PADR, {"ab", 5, "*"}, "ab***"},
      {"PADC('ab', 5, '-') puts the odd byte right", rt::PADC, {"ab", 5, "-"}, "-ab--"},
      {"PADC('ab', 6)", rt::PADC, {"ab", 6}, "  ab  "},
      {"PADL cuts keeping the left part", rt::PADL, {"HELLO", 3}, "HEL"},
      {"PADR cuts keeping the left part", rt::PADR, {"HELLO", 3}, "HEL"},
      {"PADC cuts keeping the left part", rt::PADC, {"HELLO", 3}, "HEL"},
      {"PADR('ab', 0)", rt::PADR, {"ab", 0}, ""},
      {"PADR with an empty fill uses a blank", rt::PADR, {"ab", 4, ""}, "ab  "},
      {"PADR fills with the first byte only", rt::PADR, {"ab", 4, "xy"}, "abxx"},
      {"PADR fills with CHR(0)", rt::PADR, {"ab", 3, "\0"s}, "ab\0"s},
      {"PADL of a number uses its STR text", rt::PADL, {42, 5}, "   42"},
      {"PADR of a number with decimals", rt::PADR, {Value::number(-1.5, -1, 1), 6}, "-1.5  "},
      {"PADL of a date uses DTOC", rt::PADL, {date, 12}, "  01/02/2026"},
      {"PADR of a memo", rt::PADR, {memo, 4}, "memo"},

      {"VALTYPE of NIL", rt::VALTYPE, {Value()}, "U"},
      {"VALTYPE of nothing", rt::VALTYPE, {}, "U"},
      {"VALTYPE of a text", rt::VALTYPE, {"x"}, "C"},
      {"VALTYPE of a number", rt::VALTYPE, {1}, "N"},
      {"VALTYPE of a date", rt::VALTYPE, {date}, "D"},
      {"VALTYPE of a logical", rt::VALTYPE, {true}, "L"},
      {"VALTYPE of a memo", rt::VALTYPE, {memo}, "M"},
      {"VALTYPE of an array", rt::VALTYPE, {Value::array(1)}, "A"},
  };
  // Rows are independent of each other, so one can be added anywhere; VALTYPE rows go through the
  // same check because its answer is itself a text.
  for (const auto& c : cases) {
    Value result = c.routine(c.args);
    // Checked before the text is read. A routine given a memo must still return type C, not M. As
    // an ASSERT it leaves the whole test at the first wrong type, so later rows are then not run.
    ASSERT_EQ(result.type(), 'C') << c.call;
    // Compares length as well as bytes, so a lost trailing blank or byte 0 fails the row.
    EXPECT_EQ(result.text(), c.expected) << c.call;
  }
}

// After a match the search goes on behind it: in 'aaa' with aa to b, the match takes bytes 1 and
// 2, and the single a left over stays, giving ba. Argument 4 is the first occurrence to replace
// and argument 5 how many: on 'a.a.a.a', 2 and 1 change the second dot alone. NIL as argument 4
// starts at the first occurrence, and a count of 0 replaces nothing.
TEST(TextFunctionsTest, StrtranReplacesLeftToRightWithoutOverlap) {
  const TextCase cases[] = {
      {"'aaaa' aa->b", rt::STRTRAN, {"aaaa", "aa", "b"}, "bb"},
      {"'aaab' ab->x replaces once", rt::STRTRAN, {"aaab", "ab", "x"}, "aax"},
      {"'aaa' aa->b leaves the overlap", rt::STRTRAN, {"aaa", "aa", "b"}, "ba"},
      {"a field value", rt::STRTRAN, {"12 Main Street, Street End", "Street", "St."}, "12 Main St., St. End"},
      {"replacement missing deletes", rt::STRTRAN, {"a-b-c", "-"}, "abc"},
      {"replacement NIL deletes", rt::STRTRAN, {"a-b-c", "-", Value()}, "abc"},
      {"empty search leaves the text", rt::STRTRAN, {"abc", "", "x"}, "abc"},
      {"case matters", rt::STRTRAN, {"ABC abc", "abc", "x"}, "ABC x"},
      {"no occurrence", rt::STRTRAN, {"abc", "z", "x"}, "abc"},
      {"search longer than the text", rt::STRTRAN, {"ab", "abc", "x"}, "ab"},
      {"the whole text", rt::STRTRAN, {"abc", "abc", ""}, ""},
      {"inserted text is not searched again", rt::STRTRAN, {"aXa", "a", "aa"}, "aaXaa"},
      {"growing replacement at the end", rt::STRTRAN, {"ab", "b", "bbb"}, "abbb"},
      {"start skips earlier occurrences", rt::STRTRAN, {"a.a.a.a", ".", "-", 2}, "a.a-a-a"},
      {"start and count", rt::STRTRAN, {"a.a.a.a", ".", "-", 2, 1}, "a.a-a.a"},
      {"count only", rt::STRTRAN, {"a.a.a.a", ".", "-", Value(), 2}, "a-a-a.a"},
      {"count 0 replaces nothing", rt::STRTRAN, {"a.a", ".", "-", 1, 0}, "a.a"},
      {"count past the occurrences", rt::STRTRAN, {"a.a", ".", "-", 1, 9}, "a-a"},
      {"start 0 reads as 1", rt::STRTRAN, {"a.a", ".", "-", 0}, "a-a"},
      {"start past the occurrences", rt::STRTRAN, {"a.a", ".", "-", 3}, "a.a"},
      {"bytes 0 and 255", rt::STRTRAN, {"a\0b\0"s, "\0"s, "\xff"}, "a\xff" "b\xff"},
      {"CR LF pairs", rt::STRTRAN, {"one\r\ntwo\r\n", "\r\n", " "}, "one two "},
      {"in a memo", rt::STRTRAN, {Value(rt::Memo{"x y x"}), "x", "z"}, "z y z"},
  };
  // The same check as for the other text results. The memo row must also come back as type C.
  for (const auto& c : cases) {
    Value result = c.routine(c.args);
    ASSERT_EQ(result.type(), 'C') << c.call;
    EXPECT_EQ(result.text(), c.expected) << c.call;
  }
}

// The typed core writes its result into the caller's string and returns the number of
// replacements. One string serves all three calls in turn, so each call must overwrite what the
// one before it left.
TEST(TextFunctionsTest, ReplaceOccurrencesCountsAndReusesItsBuffer) {
  // Longer than any result below, so a call that appended, or overwrote only the front, would
  // leave visible remains.
  std::string out = "left over from the previous record";
  EXPECT_EQ(rt::replace_occurrences(out, "Street, Street", "Street", "St."), 2u);
  EXPECT_EQ(out, "St., St.");
  // Without a match the source must still be copied to the buffer; otherwise it would keep the
  // previous call's text while the count says 0.
  EXPECT_EQ(rt::replace_occurrences(out, "no match", "Street", "St."), 0u);
  EXPECT_EQ(out, "no match");
  // The last two arguments are the first occurrence and the number to replace. Of four x, the
  // second and third each become yy: x + yy + yy + x, with 2 returned.
  EXPECT_EQ(rt::replace_occurrences(out, "xxxx", "x", "yy", 2, 2), 2u);
  EXPECT_EQ(out, "xyyyyx");
}

// A row for routines that answer with a number. It is a type apart from TextCase because the
// expected value is compared as a double.
struct NumberCase {
  const char* call;
  Routine routine;
  Args args;
  // Compared for exact equality, which holds because the expected values are small whole numbers
  // that a double represents exactly.
  double expected;
};

// AT and RAT give byte positions from 1, and 0 both for no match and for an empty search text. In
// 'hello' the two l stand at 3 and 4, so AT and RAT must differ. ASC reads only the first byte,
// unsigned: byte 255 must give 255, not -1. LEN counts bytes in a text or memo, and elements in an
// array.
TEST(TextFunctionsTest, NumberResults) {
  const NumberCase cases[] = {
      {"ASC('A')", rt::ASC, {"AB"}, 65},
      {"ASC(CHR(255)) is unsigned", rt::ASC, {"\xff"}, 255},
      {"ASC(CHR(0))", rt::ASC, {"\0"s}, 0},
      {"ASC('')", rt::ASC, {""}, 0},
      {"AT('l', 'hello')", rt::AT, {"l", "hello"}, 3},
      {"AT('lo', 'hello')", rt::AT, {"lo", "hello"}, 4},
      {"AT('z', 'hello')", rt::AT, {"z", "hello"}, 0},
      {"AT('', 'hello')", rt::AT, {"", "hello"}, 0},
      {"AT('L', 'hello') case matters", rt::AT, {"L", "hello"}, 0},
      {"AT(CHR(0), ...)", rt::AT, {"\0"s, "ab\0"s}, 3},
      {"RAT('l', 'hello')", rt::RAT, {"l", "hello"}, 4},
      {"RAT('', 'hello')", rt::RAT, {"", "hello"}, 0},
      {"RAT('z', 'hello')", rt::RAT, {"z", "hello"}, 0},
      {"LEN('hello')", rt::LEN, {"hello"}, 5},
      {"LEN('')", rt::LEN, {""}, 0},
      {"LEN counts byte 0", rt::LEN, {"a\0b"s}, 3},
      {"LEN of a memo", rt::LEN, {Value(rt::Memo{"abcd"})}, 4},
      {"LEN of an array", rt::LEN, {Value::array(3)}, 3},
  };
  for (const auto& c : cases) {
    Value result = c.routine(c.args);
    // A wrong type ends the test here, before the number is read.
    ASSERT_EQ(result.type(), 'N') << c.call;
    EXPECT_EQ(result.num(), c.expected) << c.call;
  }
}

// A row for routines that answer true or false.
struct LogicalCase {
  const char* call;
  Routine routine;
  Args args;
  bool expected;
};

// The IS... routines judge the first byte only, so 'a1' is alphabetic and '1a' is not, and an
// empty text is neither. EMPTY takes blanks, tabs, CR and LF as nothing but counts byte 0 as
// content. An array is empty by its length, not its elements: one NIL element makes it non-empty.
// No text page is set here, so the CP437 rows depend on the page in force when the test starts.
TEST(TextFunctionsTest, LogicalResults) {
  const LogicalCase cases[] = {
      {"ISALPHA('a1')", rt::ISALPHA, {"a1"}, true},
      {"ISALPHA('1a')", rt::ISALPHA, {"1a"}, false},
      {"ISALPHA of a box-drawing byte of CP437", rt::ISALPHA, {"\xc4"}, false},
      {"ISALPHA of CP437's sigma", rt::ISALPHA, {"\xe4"}, true},
      {"ISALPHA('')", rt::ISALPHA, {""}, false},
      {"ISDIGIT('7x')", rt::ISDIGIT, {"7x"}, true},
      {"ISDIGIT('x7')", rt::ISDIGIT, {"x7"}, false},
      {"ISUPPER('Ab')", rt::ISUPPER, {"Ab"}, true},
      {"ISUPPER('aB')", rt::ISUPPER, {"aB"}, false},
      {"ISUPPER of a box-drawing byte of CP437", rt::ISUPPER, {"\xc4"}, false},
      {"ISUPPER of CP437's E acute", rt::ISUPPER, {"\x90"}, true},
      {"ISLOWER('aB')", rt::ISLOWER, {"aB"}, true},
      {"ISLOWER('1')", rt::ISLOWER, {"1"}, false},

      {"EMPTY(NIL)", rt::EMPTY, {Value()}, true},
      {"EMPTY()", rt::EMPTY, {}, true},
      {"EMPTY('')", rt::EMPTY, {""}, true},
      {"EMPTY of blanks, tabs, CR, LF", rt::EMPTY, {" \t\r\n "}, true},
      {"EMPTY(' x ')", rt::EMPTY, {" x "}, false},
      {"EMPTY(CHR(0))", rt::EMPTY, {"\0"s}, false},
      {"EMPTY of a blank memo", rt::EMPTY, {Value(rt::Memo{"  "})}, true},
      {"EMPTY(0)", rt::EMPTY, {0}, true},
      {"EMPTY(0.001)", rt::EMPTY, {0.001}, false},
      {"EMPTY of the empty date", rt::EMPTY, {Value(rt::Date{})}, true},
      {"EMPTY of a date", rt::EMPTY, {Value(rt::Date{2451545})}, false},
      {"EMPTY(.F.)", rt::EMPTY, {false}, true},
      {"EMPTY(.T.)", rt::EMPTY, {true}, false},
      {"EMPTY({})", rt::EMPTY, {Value::array(0)}, true},
      {"EMPTY({NIL})", rt::EMPTY, {Value::array(1)}, false},
      {"EMPTY of a code block", rt::EMPTY, {rt::Block::native([](const Args&) { return Value(); })}, false},
  };
  for (const auto& c : cases) {
    Value result = c.routine(c.args);
    // Keeps a routine that returned 1 or 0 as a number from passing as a logical.
    ASSERT_EQ(result.type(), 'L') << c.call;
    EXPECT_EQ(result.logical(), c.expected) << c.call;
  }
}

// A row for a call that must raise: both the kind of error and its whole message are fixed, so
// rewording a message in the runtime means changing its row here.
struct ErrorCase {
  const char* call;
  Routine routine;
  Args args;
  // Separates a wrong argument from a result over the length limit, independently of the wording.
  rt::Error::Kind kind;
  std::string message;
};

// In the code page of the table text: letters of the page, and on the
// double-byte pages text found only where a character starts.
TEST(TextFunctionsTest, TheTextPagesLettersAndCharacters) {
  // Kept alive for the whole test, since the loop below switches the runtime's text page row by
  // row.
  rt::RuntimeScope scope;
  // On a double-byte page a match must begin where a character begins. The CP936 bytes B0 C4 BD A1
  // are two characters, B0 C4 and BD A1; the searched C4 BD occurs at byte 2 but straddles them,
  // so AT gives 0 and STRTRAN changes nothing. Results remain byte positions: on CP950 an M after
  // one two-byte character is at 3, not 2.
  struct Case {
    const char* page;
    const char* what;
    Value (*function)(const rt::Args&);
    std::vector<Value> args;
    // A Value, so that texts, positions and logicals fit in one table; its type decides below how
    // the result is compared.
    Value expected;
  } cases[] = {
      {"CP1252", "LOWER(ÉCOLE)", rt::LOWER, {"\xC9" "COLE"}, "\xE9" "cole"},
      {"CP1252", "ISUPPER(É)", rt::ISUPPER, {"\xC9"}, true},
      {"CP1252", "ISLOWER(é)", rt::ISLOWER, {"\xE9"}, true},
      {"CP1252", "ISALPHA(ß)", rt::ISALPHA, {"\xDF"}, true},
      {"CP1252", "ISALPHA(×)", rt::ISALPHA, {"\xD7"}, false},
      {"CP437", "LOWER of CP437's É and Ä", rt::LOWER, {"\x90\x8E"}, "\x82\x84"},
      {"UTF-8", "LOWER(ÉCOLE Ж)", rt::LOWER, {"\xC3\x89" "COLE \xD0\x96"}, "\xC3\xA9" "cole \xD0\xB6"},
      {"UTF-8", "ISUPPER(Ж)", rt::ISUPPER, {"\xD0\x96"}, true},
      {"UTF-8", "ISALPHA of a broken byte", rt::ISALPHA, {"\xC3"}, false},
      {"CP936", "AT(慕, 澳健)", rt::AT, {"\xC4\xBD", "\xB0\xC4\xBD\xA1"}, 0},
      {"CP936", "AT(慕, x慕)", rt::AT, {"\xC4\xBD", "x\xC4\xBD"}, 2},
      {"CP936", "RAT(慕, 慕澳健)", rt::RAT, {"\xC4\xBD", "\xC4\xBD\xB0\xC4\xBD\xA1"}, 1},
      {"CP936", "STRTRAN(澳健, 慕, X)", rt::STRTRAN, {"\xB0\xC4\xBD\xA1", "\xC4\xBD", "X"}, "\xB0\xC4\xBD\xA1"},
      {"CP936", "STRTRAN(慕x慕, 慕, X)", rt::STRTRAN, {"\xC4\xBDx\xC4\xBD", "\xC4\xBD", "X"}, "XxX"},
      {"CP950", "AT(M, 台北縣永和)", rt::AT, {"M", "\xA5\x78\xA5\x5F\xBF\xA4\xA5\xC3\xA9\x4D"}, 0},
      {"CP950", "RAT(M, 和M)", rt::RAT, {"M", "\xA9\x4DM"}, 3},
      {"CP932", "AT(A, ア)", rt::AT, {"A", "\x83\x41"}, 0},
  };
  for (const Case& c : cases) {
    // Must come before the call, as the routines take no page argument. Neighbouring rows use
    // different pages, and without this a row would be judged by the page of the row before it.
    rt::set_text_page(rt::CodePage(c.page));
    const Value got = c.function(rt::Args(c.args));
    // The branch follows the expected value's type, not the result's, so a new row needs an
    // expected value of the type its routine returns. Anything neither logical nor number is
    // compared as a text.
    if (c.expected.is_logical()) {
      EXPECT_EQ(got.logical(), c.expected.logical()) << c.page << ": " << c.what;
    } else if (c.expected.is_number()) {
      EXPECT_EQ(got.num(), c.expected.num()) << c.page << ": " << c.what;
    } else {
      EXPECT_EQ(got.text(), c.expected.text()) << c.page << ": " << c.what;
    }
  }
}

// Argument errors name the routine, the argument's place counted from 1, what was expected and
// what came; an argument left out is reported as NIL, as in SUBSTR('abc'). Limit errors state the
// size the result would have had. For SPACE(1e300) the expected message shows 1000000000000000, so
// the reported size is capped.
TEST(TextFunctionsTest, WrongArgumentsAndTooLongResultsRaise) {
  using Kind = rt::Error::Kind;
  // A double because it is passed as a numeric argument. The limit is 1048576, small enough that
  // limit + 1 and limit / 2 + 1 are exact: REPLICATE of two bytes 524289 times would make 1048578.
  const double limit = static_cast<double>(rt::max_text_length);
  // Serves as both text and replacement in the STRTRAN row: each of the 1024 bytes becomes 1025
  // bytes, which makes 1024 * 1025 = 1049600, over the limit though both inputs are short.
  const std::string kilobyte(1024, 'a');
  const ErrorCase cases[] = {
      {"SUBSTR('abc', 'x')", rt::SUBSTR, {"abc", "x"}, Kind::argument,
       "Argument error: SUBSTR expects a number as argument 2, got text"},
      {"SUBSTR(5, 1)", rt::SUBSTR, {5, 1}, Kind::argument,
       "Argument error: SUBSTR expects a text as argument 1, got number"},
      {"SUBSTR('abc')", rt::SUBSTR, {"abc"}, Kind::argument,
       "Argument error: SUBSTR expects a number as argument 2, got NIL"},
      {"SUBSTR('abc', 1, .T.)", rt::SUBSTR, {"abc", 1, true}, Kind::argument,
       "Argument error: SUBSTR expects a number as argument 3, got logical"},
      {"UPPER(1)", rt::UPPER, {1}, Kind::argument, "Argument error: UPPER expects a text as argument 1, got number"},
      {"AT('a', 1)", rt::AT, {"a", 1}, Kind::argument, "Argument error: AT expects a text as argument 2, got number"},
      {"LEN(5)", rt::LEN, {5}, Kind::argument, "Argument error: LEN expects a text or an array as argument 1, got number"},
      {"CHR('A')", rt::CHR, {"A"}, Kind::argument, "Argument error: CHR expects a number as argument 1, got text"},
      {"STRTRAN('a', 1)", rt::STRTRAN, {"a", 1}, Kind::argument,
       "Argument error: STRTRAN expects a text as argument 2, got number"},
      {"STRTRAN('a', 'a', 'b', 'x')", rt::STRTRAN, {"a", "a", "b", "x"}, Kind::argument,
       "Argument error: STRTRAN expects a number as argument 4, got text"},
      {"PADR(.T., 3)", rt::PADR, {true, 3}, Kind::argument,
       "Argument error: PADR expects a text, a number or a date as argument 1, got logical"},
      {"PADL('a', 3, 1)", rt::PADL, {"a", 3, 1}, Kind::argument,
       "Argument error: PADL expects a text as argument 3, got number"},
      {"ISALPHA(NIL)", rt::ISALPHA, {Value()}, Kind::argument,
       "Argument error: ISALPHA expects a text as argument 1, got NIL"},

      {"SPACE(limit + 1)", rt::SPACE, {limit + 1}, Kind::limit,
       "Text too long: SPACE would make 1048577 bytes (limit is 1048576)"},
      {"SPACE(1e300)", rt::SPACE, {1e300}, Kind::limit,
       "Text too long: SPACE would make 1000000000000000 bytes (limit is 1048576)"},
      {"REPLICATE('ab', limit / 2 + 1)", rt::REPLICATE, {"ab", limit / 2 + 1}, Kind::limit,
       "Text too long: REPLICATE would make 1048578 bytes (limit is 1048576)"},
      {"PADR('a', limit + 1)", rt::PADR, {"a", limit + 1}, Kind::limit,
       "Text too long: PADR would make 1048577 bytes (limit is 1048576)"},
      {"STRTRAN growing past the limit", rt::STRTRAN, {kilobyte, "a", kilobyte + "b"}, Kind::limit,
       "Text too long: STRTRAN would make 1049600 bytes (limit is 1048576)"},
      {"STUFF growing past the limit", rt::STUFF, {std::string(rt::max_text_length, ' '), 1, 0, "x"}, Kind::limit,
       "Text too long: STUFF would make 1048577 bytes (limit is 1048576)"},
  };
  for (const auto& c : cases) {
    try {
      // The result is dropped, since only the error counts.
      c.routine(c.args);
      // Reached only when nothing was thrown. It records a failure without leaving the test, so
      // the remaining rows are still tried.
      ADD_FAILURE() << c.call << " did not raise";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.call;
      EXPECT_EQ(e.description(), c.message) << c.call;
    }
  }
}

// The other side of the limit rows above: a result of exactly the limit must be made, while one
// byte more raises. Together they fix the limit as inclusive, so a comparison off by one fails one
// of the two tests.
TEST(TextFunctionsTest, ResultsUpToTheLimitAreMade) {
  EXPECT_EQ(rt::SPACE({static_cast<double>(rt::max_text_length)}).text().size(), rt::max_text_length);
  // The limit is even, so halving it loses nothing: 524288 copies of two bytes make exactly
  // 1048576.
  EXPECT_EQ(rt::REPLICATE({"ab", static_cast<double>(rt::max_text_length / 2)}).text().size(), rt::max_text_length);
}

}  // namespace
