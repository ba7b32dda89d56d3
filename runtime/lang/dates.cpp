// Date routines and the calendar arithmetic beneath them: day counts from the
// civil calendar and back, in whole-number arithmetic valid for any year, with
// the accepted range checked only where dates are made from their parts.
#include "runtime/lang/dates.hpp"

#include <cstdio>
#include <ctime>

#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"

namespace rt {

namespace {

// Only date_from_ymd applies these bounds; the conversions below work for years outside them. The
// upper one also keeps years made there to the four digits the text forms have.
constexpr int first_year = 100;
constexpr int last_year = 9999;
// The Julian day number of 1970-01-01, the origin of the day count below.
constexpr long long julian_of_1970 = 2440588;

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must already be 1 to 12, since it indexes the table; date_from_ymd tests it before
// calling.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a Gregorian date; years count from March so that the
// leap day falls at the end of each 400-year era.
long long days_from_civil(long long year, int month, int day) {
  // January and February count as months 10 and 11 of the year before, so 2000-01-01 is worked out
  // in year 1999.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down: year
  // -1 lands in era -1, which keeps year_of_era within 0 to 399.
  long long era = (year >= 0 ? year : year - 399) / 400;
  long long year_of_era = year - era * 400;
  // Months from March run in a repeating 31, 30, 31, 30, 31 pattern, 153 days to five months.
  // January is month 10: (1530 + 2) / 5 = 306 days precede it.
  long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For 2000-01-01:
  // 4 * 146097 + 146037 - 719468 = 10957, which with julian_of_1970 makes 2451545.
  return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil: it splits off the era, then the year, then the month, each
// counted from March, and turns back to January years at the end.
Ymd civil_from_days(long long days) {
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  long long day_of_era = days - era * 146097;
  // Takes out the leap days passed so far so that dividing by 365 gives whole years. Day 1460 is
  // the leap day closing year 3: 1460 - 1 = 1459 gives 3, where a plain division would give 4.
  long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the 153-day formula: day 306 gives 1532 / 153 = 10, which is January, and the next line
  // makes it day 1.
  long long month_from_march = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  long long year = year_of_era + era * 400 + (month <= 2);
  return {static_cast<int>(year), month, day};
}

// Empty text is refused too, so a missing part as in "1//2026" does not read as zero.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// Expects digits only and few of them, since it neither checks them nor guards against overflow;
// the callers here pass at most four.
int digits_value(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

Date date_from_ymd(int year, int month, int day) {
  // The month is tested before days_in_month runs, because || stops at the first true condition.
  if (year < first_year || year > last_year || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month))
    return Date{};
  return Date{static_cast<std::int32_t>(days_from_civil(year, month, day) + julian_of_1970)};
}

Ymd ymd(Date date) {
  // Without this test the number 0 would be converted like any other day and give a real, very
  // early date instead of zeros.
  if (date.empty()) return {};
  return civil_from_days(date.julian - julian_of_1970);
}

Date today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // A clock value that cannot be converted gives the empty date. Below, tm_year counts from 1900
  // and tm_mon from 0.
  if (!localtime_r(&now, &local)) return Date{};
  return date_from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string format_date(Date date) {
  if (date.empty()) return "  /  /    ";
  Ymd parts = ymd(date);
  // The widths in the format are minimums; 48 bytes hold even three full-length ints and the
  // slashes.
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.month, parts.day, parts.year);
  return text;
}

Date parse_date(std::string_view text) {
  text = trim_left(trim_right(text));
  auto first_slash = text.find('/');
  if (first_slash == std::string_view::npos) return Date{};
  auto second_slash = text.find('/', first_slash + 1);
  if (second_slash == std::string_view::npos) return Date{};
  std::string_view month = text.substr(0, first_slash);
  std::string_view day = text.substr(first_slash + 1, second_slash - first_slash - 1);
  // A third slash stays in the year part, where all_digits refuses it.
  std::string_view year = text.substr(second_slash + 1);
  // The lengths are checked before any digits are read, so no year of many
  // digits can overflow the number it is read into.
  if (!all_digits(month) || month.size() > 2 || !all_digits(day) || day.size() > 2 || !all_digits(year) ||
      (year.size() > 2 && year.size() != 4))
    return Date{};
  int year_value = digits_value(year);
  // Goes by the number of digits, not the value: "49" becomes 2049 and "50" becomes 1950, while
  // "0050" stays 50 and is refused by date_from_ymd.
  if (year.size() <= 2) year_value += year_value < 50 ? 2000 : 1900;
  return date_from_ymd(year_value, digits_value(month), digits_value(day));
}

// Year first and fixed widths make keys of dates in the accepted range sort as text in date order,
// with the blank key ahead of them.
std::string format_date_key(Date date) {
  if (date.empty()) return std::string(8, ' ');
  Ymd parts = ymd(date);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", parts.year, parts.month, parts.day);
  return text;
}

Date parse_date_key(std::string_view text) {
  // The exact length makes the three substr calls below valid; unlike parse_date, nothing is
  // trimmed.
  if (text.size() != 8 || !all_digits(text)) return Date{};
  return date_from_ymd(digits_value(text.substr(0, 4)), digits_value(text.substr(4, 2)),
                       digits_value(text.substr(6, 2)));
}

Date date_argument(std::string_view function, const Args& args, int index) {
  const Value& value = args[index];
  // argument_error does not return, so date() is only reached for a date.
  if (!value.is_date()) argument_error(function, index + 1, "a date", value);
  return value.date();
}

Value DTOC(const Args& args) { return format_date(date_argument("DTOC", args, 0)); }
Value CTOD(const Args& args) { return parse_date(text_argument("CTOD", args, 0)); }
Value DTOS(const Args& args) { return format_date_key(date_argument("DTOS", args, 0)); }
Value STOD(const Args& args) { return parse_date_key(text_argument("STOD", args, 0)); }
Value DATE(const Args&) { return today(); }
// The empty date needs no case of its own here or in MONTH and DAY: ymd gives zeros for it.
Value YEAR(const Args& args) { return ymd(date_argument("YEAR", args, 0)).year; }
Value MONTH(const Args& args) { return ymd(date_argument("MONTH", args, 0)).month; }
Value DAY(const Args& args) { return ymd(date_argument("DAY", args, 0)).day; }

}  // namespace rt
