// Field values: reading each type from its bytes and writing assigned values.
#include "runtime/dbf/convert.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "runtime/lang/error.hpp"

namespace rt::dbf {

namespace {

// Stored bytes become typed values in read_value, and encode_value turns assigned values back into
// bytes that fill the field. Both branch on Field::value_type(), not the raw type letter, so an F
// field is handled as a number and a D field that is not 8 bytes wide as an unknown type. Dates
// pass through Julian day numbers in both directions, which also lets read_date detect days a
// month does not have. No state is kept between calls.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Like VAL: the number at the start of the text, 0 when there is none.
double read_number(std::string_view bytes) {
  std::string_view s = trim(bytes);
  bool negative = false;
  // from_chars takes no leading plus, so the sign is removed here and applied at the end. "+12.50"
  // gives 12.5, and "12AB" gives 12 because parsing stops at the first character that does not
  // fit.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  auto [end, fault] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A blank field or a number out of double's range sets fault. The finite test is for spellings
  // such as "inf" and "nan", which from_chars accepts.
  if (fault != std::errc() || !std::isfinite(value)) return 0;
  return negative ? -value : value;
}

Date read_date(std::string_view bytes) {
  if (bytes.size() != 8) return {};
  int digits[8];
  for (int i = 0; i < 8; ++i) {
    char c = bytes[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return {};  // blank, or not a date: the empty date
    digits[i] = c - '0';
  }
  int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  int month = digits[4] * 10 + digits[5];
  int day = digits[6] * 10 + digits[7];
  if (year == 0 || month < 1 || month > 12 || day < 1) return {};
  int y, m, d;
  // julian_day runs on past the end of a short month, so the round trip exposes a bad day:
  // 20230230 comes back as 2 March, and 2 is not 30.
  std::int32_t julian = julian_day(year, month, day);
  civil_date(julian, y, m, d);
  if (d != day) return {};  // the 31st of a 30-day month
  return Date{julian};
}

[[noreturn]] void mismatch(const Field& field, const std::string& path, const Value& value) {
  std::string wanted = field.value_type() == 'U' || field.value_type() == 'M'
                           ? std::string("of type ") + field.type + ", which this program does not write"
                           : std::string(type_name(field.value_type()));
  throw Error(Error::Kind::type_mismatch,
              "Type mismatch: field " + field.name + " of " + path + " is " + wanted + ", cannot assign " +
                  std::string(type_name(value.type())),
              {.operation = "assign", .filename = path});
}

std::string encode_number(const Field& field, double value, const std::string& path) {
  ErrorDetails details{.operation = "assign", .filename = path};
  if (!std::isfinite(value))
    throw Error(Error::Kind::argument,
                "Cannot store a number that is not finite in field " + field.name + " of " + path, details);
  int width = static_cast<int>(field.width);
  char text[512];
  int n = std::snprintf(text, sizeof text, "%*.*f", width, static_cast<int>(field.decimals), value);
  // snprintf returns the length it needed even when the buffer is too small. Such a result becomes
  // an empty view, which fails the width test below instead of being stored cut off.
  std::string_view bytes(text, n > 0 && n < static_cast<int>(sizeof text) ? static_cast<std::size_t>(n) : 0);
  // -0.001 at two decimals prints as -0.00: a zero is written without a sign.
  if (bytes.find('-') != std::string_view::npos && bytes.find_first_of("123456789") == std::string_view::npos)
    return encode_number(field, 0.0, path);
  // The width given to snprintf is only a minimum, so longer text means the number does not fit:
  // 99.999 at width 5 with 2 decimals rounds to "100.00", six characters, and is refused.
  if (bytes.size() != field.width)
    throw Error(Error::Kind::limit,
                "Number too wide: it does not fit field " + field.name + " of " + path + " (width " +
                    std::to_string(field.width) + ", " + std::to_string(field.decimals) + " decimals)",
                details);
  return std::string(bytes);
}

}  // namespace

std::int32_t julian_day(int year, int month, int day) {
  // Days from a March-based year, so that February's length comes last.
  int a = (14 - month) / 12;
  // January and February count as months 10 and 11 of the year before. For 2000-01-01, a is 1, y
  // is 6799 and m is 10, and the sum comes to 2451545.
  long long y = static_cast<long long>(year) + 4800 - a;
  long long m = month + 12 * a - 3;
  long long jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return static_cast<std::int32_t>(jdn);
}

void civil_date(std::int32_t julian, int& year, int& month, int& day) {
  long long a = static_cast<long long>(julian) + 32044;
  long long b = (4 * a + 3) / 146097;
  long long c = a - 146097 * b / 4;
  long long d = (4 * c + 3) / 1461;
  long long e = c - 1461 * d / 4;
  long long m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  // m counts from March as 0, so m / 10 is 1 just for January and February, which wraps the month
  // and moves the year on by one.
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

Value read_value(const Field& field, std::string_view bytes) {
  switch (field.value_type()) {
    case 'C':
      return Value(std::string(bytes));
    case 'N':
      return Value::number(read_number(bytes), static_cast<int>(field.width), field.decimals);
    case 'D':
      return Value(read_date(bytes));
    case 'L': {
      char c = bytes.empty() ? ' ' : bytes[0];
      return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case 'M':
      return Value(Memo{});
    default:
      return Value();
  }
}

std::string encode_value(const Field& field, const Value& value, const std::string& path) {
  char want = field.value_type();
  // U and M are tested by themselves so that a value reporting the same letter is still refused.
  // Past this line the value's type matches the accessor each case calls.
  if (want == 'U' || want == 'M' || value.type() != want) mismatch(field, path, value);
  switch (want) {
    case 'C': {
      std::string bytes = value.text().substr(0, field.width);
      bytes.resize(field.width, ' ');
      return bytes;
    }
    case 'N':
      return encode_number(field, value.num(), path);
    case 'D': {
      Date date = value.date();
      // Eight blanks are what read_date turns back into the empty date. The test comes before
      // civil_date, which would compute some calendar day from any number.
      if (date.empty()) return std::string(8, ' ');
      int y, m, d;
      civil_date(date.julian, y, m, d);
      if (y < 1 || y > 9999)
        throw Error(Error::Kind::argument,
                    "Cannot store a date outside the years 1 to 9999 in field " + field.name + " of " + path,
                    {.operation = "assign", .filename = path});
      char text[40];  // room for any int, though the year is checked above
      std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
      return std::string(text, 8);
    }
    default: {  // 'L'
      // Writing bytes[0] needs a width of at least 1, which read_layout ensures by refusing fields
      // of width 0.
      std::string bytes(field.width, ' ');
      bytes[0] = value.logical() ? 'T' : 'F';
      return bytes;
    }
  }
}

}  // namespace rt::dbf
