// Number routines and number formatting. Rounding and formatting go through the
// shortest decimal text of a double (std::to_chars), so what is rounded is the
// number as a person wrote it, not its binary approximation.
#include "runtime/lang/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

#include "runtime/lang/error.hpp"

namespace rt {

namespace {

// A finite double as decimal digits: value = 0.digits x 10^point, so `point` is
// the count of digits before the decimal point (zero or negative for values
// below 0.1). No leading or trailing zeros; zero has no digits at all.
struct Decimal {
  // The sign is kept apart from the digits and survives rounding to zero, so users of a Decimal
  // must test is_zero() before showing or applying it.
  bool negative = false;
  std::string digits;
  long long point = 0;

  bool is_zero() const { return digits.empty(); }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void strip_trailing_zeros(std::string& digits) {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// Splits the scientific form into digits and exponent. 2.675 prints as "2.675e+00", giving digits
// "2675" and point 1; 0.05 prints as "5e-02", giving digits "5" and point -1.
Decimal to_decimal(double value) {
  Decimal result;
  result.negative = std::signbit(value);
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  (void)ec;  // 64 bytes hold any double's shortest scientific form
  const char* p = buffer;
  for (; p != end && *p != 'e'; ++p)
    if (is_digit(*p)) result.digits.push_back(*p);
  int exponent = 0;
  if (p != end) {
    ++p;
    // from_chars accepts a minus sign but not a plus, so the plus has to be stepped over first.
    if (p != end && *p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  // Scientific form has one digit before its point while Decimal has none, hence the one added.
  result.point = exponent + 1;
  strip_trailing_zeros(result.digits);
  return result;
}

// Half away from zero at `decimals` places after the point (negative: before it).
void round_decimal(Decimal& number, long long decimals) {
  // `keep` is how many leading digits survive. For 2.675 at 2 places it is 1 + 2 = 3: the fourth
  // digit, 5, rounds "267" up to "268".
  long long keep = number.point + decimals;
  // Nothing lies beyond the kept places. Zero, having no digits, leaves here or in the next test,
  // so the indexing below always finds a digit.
  if (keep >= static_cast<long long>(number.digits.size())) return;
  // The value is below a tenth of the last kept place, too small to round up to one.
  if (keep < 0) {
    number.digits.clear();
    return;
  }
  // With `keep` at 0 the first digit decides alone: 0.5 at 0 places has digits "5" and point 0,
  // and becomes 1 through the carry branch below.
  bool round_up = number.digits[static_cast<std::size_t>(keep)] >= '5';
  number.digits.resize(static_cast<std::size_t>(keep));
  if (round_up) {
    auto i = number.digits.size();
    while (i > 0 && number.digits[i - 1] == '9') number.digits[--i] = '0';
    // The carry ran past the first digit. 9.99 at 1 place goes from "99" to "00", then to "100"
    // with point 2, which is 10.
    if (i == 0) {
      number.digits.insert(number.digits.begin(), '1');
      ++number.point;
    } else {
      ++number.digits[i - 1];
    }
  }
  // A carry or the cut can leave zeros at the end, which Decimal does not allow.
  strip_trailing_zeros(number.digits);
}

double to_double(const Decimal& number) {
  // A zero comes back without its sign, even if the number was negative before rounding.
  if (number.is_zero()) return 0.0;
  // The digits are written as a whole number with the exponent moved to match: "268" with point 1
  // becomes "268e-2".
  std::string text = number.digits + "e" +
                     std::to_string(number.point - static_cast<long long>(number.digits.size()));
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves `value` untouched when out of range, so the size of `point` tells overflow
  // from underflow.
  if (ec == std::errc::result_out_of_range) value = number.point > 0 ? HUGE_VAL : 0.0;
  return number.negative ? -value : value;
}

// The digits without a sign, fixed-point, exactly `decimals` after the point.
std::string fixed_text(const Decimal& number, int decimals) {
  std::string text;
  // Places outside the stored digits read as zero, which fills both ends: 0.05 has digits "5" and
  // point -1, so at 2 decimals index -1 gives '0' and index 0 gives '5'.
  auto digit_at = [&](long long index) {
    return index >= 0 && index < static_cast<long long>(number.digits.size())
               ? number.digits[static_cast<std::size_t>(index)]
               : '0';
  };
  if (number.point <= 0) {
    text.push_back('0');
  } else {
    text.reserve(static_cast<std::size_t>(number.point) + static_cast<std::size_t>(decimals) + 1);
    for (long long i = 0; i < number.point; ++i) text.push_back(digit_at(i));
  }
  if (decimals > 0) {
    text.push_back('.');
    for (long long i = 0; i < decimals; ++i) text.push_back(digit_at(number.point + i));
  }
  return text;
}

const Number& number_of(std::string_view function, const Args& args, int index) {
  const Value& value = args[index];
  if (!value.is_number()) argument_error(function, index + 1, "a number", value);
  return value.number();
}

// Limits the value before narrowing, so a huge count becomes INT_MAX or INT_MIN rather than
// wrapping.
int clamp_to_int(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The first argument's type decides what the second must be. The chosen argument is returned
// whole, so a number brings its width and decimals along.
Value pick(std::string_view function, const Args& args, bool want_larger) {
  const Value& first = args[0];
  const Value& second = args[1];
  if (first.is_number()) {
    if (!second.is_number()) argument_error(function, 2, "a number", second);
    // The comparison is strict, which leaves a tie, or a comparison with NaN, to the first
    // argument.
    bool take_second = want_larger ? second.num() > first.num() : second.num() < first.num();
    return take_second ? second : first;
  }
  if (first.is_date()) {
    if (!second.is_date()) argument_error(function, 2, "a date", second);
    bool take_second = want_larger ? second.date() > first.date() : second.date() < first.date();
    return take_second ? second : first;
  }
  argument_error(function, 1, "a number or a date", first);
}

}  // namespace

double round_half_away(double value, int decimals) {
  // Zero and non-finite values leave early because to_decimal expects a finite number; a negative
  // zero therefore keeps its sign here.
  if (!std::isfinite(value) || value == 0) return value;
  Decimal number = to_decimal(value);
  round_decimal(number, decimals);
  return to_double(number);
}

std::string format_number(double value, int width, int decimals) {
  decimals = std::max(decimals, 0);
  // The point and the decimals alone need decimals + 1 bytes, so decimals equal to the width can
  // never fit. Without a width, a non-finite value gets ten asterisks.
  if (!std::isfinite(value) || (width >= 1 && decimals >= width))
    return std::string(static_cast<std::size_t>(width >= 1 ? width : 10), '*');
  Decimal number = to_decimal(value);
  round_decimal(number, decimals);
  std::string body = fixed_text(number, decimals);
  // The sign is decided after rounding: -0.004 at 2 decimals has no digits left and shows as
  // "0.00".
  bool negative = number.negative && !number.is_zero();
  auto length = [&] { return body.size() + (negative ? 1 : 0); };
  if (width >= 1) {
    auto room = static_cast<std::size_t>(width);
    // The leading zero goes only when space is short: -0.50 needs 5 bytes, and in a width of 4 it
    // becomes "-.50".
    if (length() > room && body.size() >= 2 && body[0] == '0' && body[1] == '.') body.erase(0, 1);
    if (length() > room) return std::string(room, '*');
    std::string text(room - length(), ' ');
    if (negative) text.push_back('-');
    return text + body;
  }
  return negative ? "-" + body : body;
}

int default_decimals(const Number& number) {
  // A negative count of decimals means they are not known.
  if (number.decimals >= 0) return number.decimals;
  return std::isfinite(number.value) && number.value != std::trunc(number.value) ? 2 : 0;
}

std::string format_number_default(const Number& number) {
  int decimals = default_decimals(number);
  if (number.width >= 1) return format_number(number.value, number.width, decimals);
  std::size_t fraction = decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0;
  if (!std::isfinite(number.value)) return std::string(10 + fraction, '*');
  std::string text = format_number(number.value, 0, decimals);
  // Subtracting `fraction` leaves the integer part with its sign. 12345678901.25 with 2 decimals
  // has 14 bytes, of which 11 are integer part, so the width is 11 + 3 and nothing is padded.
  std::size_t width = std::max<std::size_t>(10, text.size() - fraction) + fraction;
  return std::string(width - text.size(), ' ') + text;
}

double modulo(double dividend, double divisor) {
  if (divisor == 0) return dividend;
  double remainder = std::fmod(dividend, divisor);
  // fmod gives the dividend's sign, so a remainder of the other sign moves up or down by one
  // divisor: fmod(-7, 3) is -1, and -1 + 3 gives 2. A zero remainder must not move, or MOD(6, -3)
  // would be -3.
  if (remainder != 0 && (remainder < 0) != (divisor < 0)) remainder += divisor;
  return remainder + 0.0;  // never -0
}

Number parse_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  std::string_view whole = text.substr(start, i - start);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction = text.substr(start, i - start);
  }

  Number result;
  // Blanks, sign and any unread bytes count toward the width: " -12.50" gives width 7, decimals 2
  // and value -12.5. Empty text leaves the width unknown.
  result.width = text.empty() ? -1 : clamp_to_int(static_cast<long long>(std::min<std::size_t>(text.size(), INT_MAX)));
  result.decimals = clamp_to_int(static_cast<long long>(std::min<std::size_t>(fraction.size(), INT_MAX)));
  if (whole.empty() && fraction.empty()) return result;

  std::string digits;
  digits.reserve(whole.size() + fraction.size() + 3);
  // Rebuilding from the digits alone fills in a missing side, so ".5" is read as "0.5" and "7." as
  // "7.0".
  digits.append(whole.empty() ? std::string_view("0") : whole);
  digits.push_back('.');
  digits.append(fraction.empty() ? std::string_view("0") : fraction);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A nonzero digit before the point means the number was too large; otherwise it was too small
  // and reads as zero.
  if (ec == std::errc::result_out_of_range)
    value = whole.find_first_not_of('0') != std::string_view::npos ? HUGE_VAL : 0.0;
  result.value = negative && value != 0 ? -value : value;
  return result;
}

long long to_whole_number(double value) {
  // NaN has to be caught first, because it would pass through the clamp and have no defined
  // conversion to an integer.
  if (std::isnan(value)) return 0;
  constexpr double limit = 1e15;
  // Clamping comes before the cast, since converting a double outside the range of long long is
  // undefined. Infinities end at the limits too.
  return static_cast<long long>(std::clamp(std::trunc(value), -limit, limit));
}

double number_argument(std::string_view function, const Args& args, int index) {
  return number_of(function, args, index).value;
}

long long whole_number_argument(std::string_view function, const Args& args, int index) {
  return to_whole_number(number_argument(function, args, index));
}

Value STR(const Args& args) {
  const Number& number = number_of("STR", args, 0);
  if (args[1].is_nil()) {
    // The number's own width sets the size of the result here, so it is checked like a length
    // given by the caller.
    check_text_length("STR", number.width);
    return format_number_default(number);
  }
  long long length = whole_number_argument("STR", args, 1);
  if (length < 1) length = 10;
  check_text_length("STR", static_cast<double>(length));
  // Decimals left out mean 0 even if the number carries its own: STR(2.75, 5) gives "    3".
  long long decimals = args[2].is_nil() ? 0 : whole_number_argument("STR", args, 2);
  decimals = std::clamp<long long>(decimals, 0, length);  // `length` or more never fits
  return format_number(number.value, static_cast<int>(length), static_cast<int>(decimals));
}

Value VAL(const Args& args) {
  const Value& text = args[0];
  if (!text.is_string()) argument_error("VAL", 1, "a text", text);
  return parse_number(text.text());
}

Value INT(const Args& args) {
  // Adding 0.0 turns the -0 that truncating -0.5 gives into a plain 0. The width is left unknown,
  // so the argument's field width is not carried over.
  return Value::number(std::trunc(number_argument("INT", args, 0)) + 0.0, -1, 0);
}

Value ROUND(const Args& args) {
  double value = number_argument("ROUND", args, 0);
  // Past 330 places either way a double has nothing left to round.
  int decimals = static_cast<int>(std::clamp<long long>(whole_number_argument("ROUND", args, 1), -330, 330));
  // The added 0.0 matters for an argument of -0, which round_half_away hands back as it is.
  return Value::number(round_half_away(value, decimals) + 0.0, -1, std::max(decimals, 0));
}

Value ABS(const Args& args) {
  Number number = number_of("ABS", args, 0);
  number.value = std::fabs(number.value);
  return number;
}

Value MIN(const Args& args) { return pick("MIN", args, false); }
Value MAX(const Args& args) { return pick("MAX", args, true); }

Value MOD(const Args& args) {
  const Number& dividend = number_of("MOD", args, 0);
  const Number& divisor = number_of("MOD", args, 1);
  // The result shows the larger count of decimals, so MOD(7.5, 2.25) with 1 and 2 decimals shows
  // 0.75. If either count is unknown, so is the result's, and default_decimals later decides from
  // the value.
  int decimals = dividend.decimals >= 0 && divisor.decimals >= 0 ? std::max(dividend.decimals, divisor.decimals) : -1;
  return Value::number(modulo(dividend.value, divisor.value), -1, decimals);
}

}  // namespace rt
