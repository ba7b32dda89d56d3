// The date routines and the calendar beneath them: Julian day numbers, the
// MM/DD/YYYY text and its two-digit-year window, the YYYYMMDD key, the parts,
// and argument errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"

namespace {

using rt::Args;
using rt::Date;
using rt::Value;
using rt::Ymd;
using Routine = Value (*)(const Args&);

// Tests dates from the bottom up: first the conversion between a day number and its year, month
// and day, then the text routines, the parts and the argument errors. Known day numbers fix the
// scale, and a walk through the days from year 100 to 9999 shows that both directions stay in
// step. The empty date stands for text or parts that are no valid date: its parts are 0, 0, 0 and
// its text has no digits. Routines are held as pointers of one type, so a table row can carry the
// routine, its arguments and the expected result.
TEST(DateFunctionsTest, JulianDayNumbersOfKnownDates) {
  const struct {
    Ymd date;
    std::int32_t julian;
  } cases[] = {
      {{2000, 1, 1}, 2451545}, {{1970, 1, 1}, 2440588},  {{2026, 1, 2}, 2461043},
      {{100, 1, 1}, 1757585},  {{9999, 12, 31}, 5373484}, {{1582, 10, 15}, 2299161},
      {{1582, 10, 4}, 2299150},  // Gregorian throughout: no ten lost days
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::date_from_ymd(c.date.year, c.date.month, c.date.day).julian, c.julian) << c.date.year;
    EXPECT_EQ(rt::ymd(Date{c.julian}), c.date) << c.julian;
  }
}

TEST(DateFunctionsTest, InvalidPartsGiveTheEmptyDate) {
  // 1900 is no leap year, as a century must divide by 400, while 2000 below is one. The years 99
  // and 10000 lie just outside the accepted range of 100 to 9999.
  const Ymd invalid[] = {{2023, 2, 29}, {1900, 2, 29}, {2026, 4, 31}, {2026, 0, 1}, {2026, 13, 1},
                         {2026, 1, 0},  {2026, 1, 32}, {99, 12, 31},  {10000, 1, 1}, {-1, 1, 1}};
  // Parts out of range are refused and not carried over: 31 April does not become 1 May.
  for (const auto& d : invalid)
    EXPECT_TRUE(rt::date_from_ymd(d.year, d.month, d.day).empty()) << d.year << "-" << d.month << "-" << d.day;
  EXPECT_FALSE(rt::date_from_ymd(2024, 2, 29).empty());
  EXPECT_FALSE(rt::date_from_ymd(2000, 2, 29).empty());
  EXPECT_EQ(rt::ymd(Date{}), (Ymd{0, 0, 0}));
}

TEST(DateFunctionsTest, EveryDayOfTheRangeRoundTrips) {
  Date first = rt::date_from_ymd(100, 1, 1);
  Date last = rt::date_from_ymd(9999, 12, 31);
  Ymd previous = rt::ymd(first);
  // The walk starts on the second day because previous already holds the first, and it includes
  // the last day.
  for (std::int32_t julian = first.julian + 1; julian <= last.julian; ++julian) {
    Ymd parts = rt::ymd(Date{julian});
    // A fatal check ends the walk at the first mismatch; otherwise one slip could be reported for
    // millions of days.
    ASSERT_EQ(rt::date_from_ymd(parts.year, parts.month, parts.day).julian, julian);
    bool next_day = parts.day == previous.day + 1 && parts.month == previous.month;
    // Day 1 has to come with the next month, or with month 1 after month 12 at the turn of the
    // year.
    bool next_month = parts.day == 1 && (parts.month == previous.month + 1 || (parts.month == 1 && previous.month == 12));
    ASSERT_TRUE(next_day || next_month) << julian;
    previous = parts;
  }
}

TEST(DateFunctionsTest, TextResults) {
  const Value day = rt::date_from_ymd(2026, 1, 2);
  const Value empty = Date{};
  const struct {
    const char* call;
    Routine routine;
    Args args;
    // Results have a fixed width, also for the empty date: ten characters from DTOC, with the
    // slashes kept, and eight spaces from DTOS. The year is padded to four digits, so year 100
    // prints as 0100.
    std::string expected;
  } cases[] = {
      {"DTOC of 2026-01-02", rt::DTOC, {day}, "01/02/2026"},
      {"DTOC of 0100-12-31", rt::DTOC, {rt::date_from_ymd(100, 12, 31)}, "12/31/0100"},
      {"DTOC of the empty date", rt::DTOC, {empty}, "  /  /    "},
      {"DTOS of 2026-01-02", rt::DTOS, {day}, "20260102"},
      {"DTOS of the empty date", rt::DTOS, {empty}, "        "},
  };
  for (const auto& c : cases) {
    Value result = c.routine(c.args);
    ASSERT_EQ(result.type(), 'C') << c.call;
    EXPECT_EQ(result.text(), c.expected) << c.call;
  }
}

TEST(DateFunctionsTest, CtodAndStodReadTheirFormatsAndNothingElse) {
  const Ymd none{0, 0, 0};
  const struct {
    Routine routine;
    const char* text;
    // CTOD places one- and two-digit years in 1950 to 2049: 49 gives 2049, 50 gives 1950 and 7
    // gives 2007. Four digits are taken literally, so 0099 is below the range and gives the empty
    // date, and three or five digits are refused. Blanks may surround the whole text but not stand
    // inside it. STOD takes exactly eight digits and trims nothing, so " 2026010" fails although
    // it has eight characters.
    Ymd expected;
  } cases[] = {
      {rt::CTOD, "01/02/2026", {2026, 1, 2}},
      {rt::CTOD, "1/2/2026", {2026, 1, 2}},
      {rt::CTOD, "12/31/49", {2049, 12, 31}},
      {rt::CTOD, "01/01/50", {1950, 1, 1}},
      {rt::CTOD, "01/01/00", {2000, 1, 1}},
      {rt::CTOD, "1/2/7", {2007, 1, 2}},
      {rt::CTOD, " 01/02/2026  ", {2026, 1, 2}},
      {rt::CTOD, "02/29/2024", {2024, 2, 29}},
      {rt::CTOD, "13/01/2026", none},
      {rt::CTOD, "02/30/2026", none},
      {rt::CTOD, "1/1/99999999999", none},  // a year of many digits: refused before it is read
      {rt::CTOD, "02/29/2023", none},
      {rt::CTOD, "00/10/2026", none},
      {rt::CTOD, "", none},
      {rt::CTOD, "   ", none},
      {rt::CTOD, "  /  /    ", none},
      {rt::CTOD, "01/02", none},
      {rt::CTOD, "01/02/2026/1", none},
      {rt::CTOD, "01-02-2026", none},
      {rt::CTOD, "001/02/2026", none},
      {rt::CTOD, "01/02/202", none},
      {rt::CTOD, "01/02/02026", none},
      {rt::CTOD, "01/02/0099", none},
      {rt::CTOD, "1a/02/2026", none},
      {rt::CTOD, "01/ 2/2026", none},
      {rt::STOD, "20260102", {2026, 1, 2}},
      {rt::STOD, "00991231", none},
      {rt::STOD, "20261301", none},
      {rt::STOD, "20260230", none},
      {rt::STOD, "2026010", none},
      {rt::STOD, "202601022", none},
      {rt::STOD, "2026010a", none},
      {rt::STOD, " 2026010", none},
      {rt::STOD, "        ", none},
      {rt::STOD, "", none},
  };
  for (const auto& c : cases) {
    Value result = c.routine({c.text});
    // Text that cannot be read still gives a value of type D, holding the empty date; only an
    // argument of the wrong type raises an error.
    ASSERT_EQ(result.type(), 'D') << c.text;
    EXPECT_EQ(rt::ymd(result.date()), c.expected) << c.text;
  }
  Value day = rt::date_from_ymd(1999, 12, 31);
  EXPECT_EQ(rt::CTOD({rt::DTOC({day})}).date(), day.date());
  EXPECT_EQ(rt::STOD({rt::DTOS({day})}).date(), day.date());
  // A memo value is accepted wherever CTOD takes text.
  EXPECT_EQ(rt::CTOD({Value(rt::Memo{"1/2/2026"})}).date(), rt::date_from_ymd(2026, 1, 2));
}

TEST(DateFunctionsTest, PartsOfADate) {
  const Value day = rt::date_from_ymd(2026, 3, 9);
  const Value empty = Date{};
  const struct {
    const char* call;
    Routine routine;
    Value date;
    double expected;
  } cases[] = {
      {"YEAR", rt::YEAR, day, 2026}, {"MONTH", rt::MONTH, day, 3}, {"DAY", rt::DAY, day, 9},
      {"YEAR of empty", rt::YEAR, empty, 0}, {"MONTH of empty", rt::MONTH, empty, 0}, {"DAY of empty", rt::DAY, empty, 0},
  };
  for (const auto& c : cases) {
    Value result = c.routine({c.date});
    ASSERT_EQ(result.type(), 'N') << c.call;
    EXPECT_EQ(result.num(), c.expected) << c.call;
  }
}

TEST(DateFunctionsTest, DateIsTodayByTheLocalClock) {
  Value result = rt::DATE({});
  ASSERT_EQ(result.type(), 'D');
  EXPECT_FALSE(result.date().empty());
  EXPECT_LE(std::abs(result.date().julian - rt::today().julian), 1);  // a run across midnight
}

TEST(DateFunctionsTest, WrongArgumentsRaise) {
  const struct {
    const char* call;
    Routine routine;
    Args args;
    // The whole message is compared, with the routine's name, the argument's position and the type
    // received, so a change to the runtime's wording has to be made here too.
    std::string message;
  } cases[] = {
      {"DTOC('01/02/2026')", rt::DTOC, {"01/02/2026"}, "Argument error: DTOC expects a date as argument 1, got text"},
      {"DTOS(NIL)", rt::DTOS, {Value()}, "Argument error: DTOS expects a date as argument 1, got NIL"},
      {"CTOD(5)", rt::CTOD, {5}, "Argument error: CTOD expects a text as argument 1, got number"},
      {"STOD(date)", rt::STOD, {Value(Date{2451545})}, "Argument error: STOD expects a text as argument 1, got date"},
      {"YEAR(2026)", rt::YEAR, {2026}, "Argument error: YEAR expects a date as argument 1, got number"},
      {"MONTH(.T.)", rt::MONTH, {true}, "Argument error: MONTH expects a date as argument 1, got logical"},
      {"DAY('x')", rt::DAY, {"x"}, "Argument error: DAY expects a date as argument 1, got text"},
  };
  for (const auto& c : cases) {
    try {
      c.routine(c.args);
      // Reached only if the routine returned normally. The failure is non-fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << c.call << " did not raise";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::argument) << c.call;
      EXPECT_EQ(e.description(), c.message) << c.call;
    }
  }
}

}  // namespace
