// The number routines an expression may call (STR, VAL, INT, ROUND, ABS, MIN,
// MAX, MOD) and the typed helpers beneath them that the evaluator and the
// picture formatter share. Arithmetic operators themselves are the evaluator's.
#pragma once

#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt {

// STR(number[, length[, decimals]]).
//   Without a length the number's default text (format_number_default).
//   With a length: `decimals` decimals (0 when not given, negative reads as 0),
//   right-aligned; a length below 1 reads as 10. A number that does not fit
//   gives `length` asterisks.
Value STR(const Args& args);
// VAL(text): leading blanks skipped, an optional sign, digits with at most one
// point; reading stops at the first other byte. No digits gives 0. The result's
// decimals are the digits after the point, its width the length of the text.
Value VAL(const Args& args);
// INT(number): truncated toward zero, 0 decimals.
Value INT(const Args& args);
// ROUND(number, decimals): half away from zero; a negative count of decimals
// rounds to tens, hundreds...; the result has max(decimals, 0) decimals.
Value ROUND(const Args& args);
// ABS(number): keeps the width and decimals.
Value ABS(const Args& args);
// MIN/MAX(a, b) of two numbers or two dates; on a tie the first is returned.
Value MIN(const Args& args);
Value MAX(const Args& args);
// MOD(dividend, divisor): see modulo().
Value MOD(const Args& args);

// --- typed helpers ---------------------------------------------------------

// `value` rounded half away from zero at `decimals` places (negative: left of the
// point). Rounding works on the shortest decimal text that reads back as the same
// double, so 2.675 rounds to 2.68 and 1.005 to 1.01 although neither is exact in
// binary. Infinities and NaN come back unchanged.
double round_half_away(double value, int decimals);

// STR's core: `value` rounded to `decimals` places (negative reads as 0) and
// right-aligned in `width` bytes. When it does not fit, a value between -1 and 1
// first drops its leading zero (".50" in 3 bytes, as a numeric field of width 3
// with 2 decimals stores it); if it still does not fit the result is `width`
// asterisks. A width below 1 means "as wide as needed". Never "-0": a value that
// rounds to zero is shown without its sign. Infinity and NaN give asterisks.
std::string format_number(double value, int width, int decimals);

// The decimals a number shows by default: its own when known, else 0 for a whole
// value and 2 otherwise (the xBase default for computed results).
int default_decimals(const Number& number);

// STR(n) without a length. A number with a width (a numeric field gives one)
// uses it, decimals included. Otherwise the integer part takes 10 bytes, or as
// many as its digits and sign need when more, plus a point and the decimals when
// there are decimals:  STR(42) = "        42" (10),  STR(1.5) with 1 decimal =
// "         1.5" (12),  STR(-1234567890) = "-1234567890" (11).
std::string format_number_default(const Number& number);

// The dBASE modulus: the result's sign follows the divisor (modulo(-7, 3) = 2,
// modulo(7, -3) = -2). A divisor of 0 gives the dividend back, as xBase does,
// so MOD never fails.
double modulo(double dividend, double divisor);

// VAL's core.
Number parse_number(std::string_view text);

// A number as a count or position: truncated toward zero, clamped to
// +-10^15 (no text is that long), NaN reads as 0.
long long to_whole_number(double value);

// Argument readers: the argument at `index` (0-based), or an argument error that
// names the function and the 1-based position.
double number_argument(std::string_view function, const Args& args, int index);
long long whole_number_argument(std::string_view function, const Args& args, int index);

}  // namespace rt
