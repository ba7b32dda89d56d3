// The date routines an expression may call and the typed calendar helpers
// beneath them. A date is its Julian day number (2451545 is 2000-01-01; 0 is the
// empty date), in the Gregorian calendar throughout, for the years 100 to 9999.
// Date arithmetic (date + days) is the evaluator's.
#pragma once

#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt {

// DTOC(date): "MM/DD/YYYY"; the empty date gives "  /  /    ".
Value DTOC(const Args& args);
// CTOD(text): see parse_date.
Value CTOD(const Args& args);
// DTOS(date): "YYYYMMDD"; the empty date gives 8 blanks.
Value DTOS(const Args& args);
// STOD(text): exactly "YYYYMMDD" with a valid date, else the empty date.
Value STOD(const Args& args);
// DATE(): today, by the local clock.
Value DATE(const Args& args);
// YEAR/MONTH/DAY(date): the part as a number; 0 for the empty date.
Value YEAR(const Args& args);
Value MONTH(const Args& args);
Value DAY(const Args& args);

// --- typed helpers ---------------------------------------------------------

struct Ymd {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const Ymd&) const = default;
};

// The date of that year, month and day; the empty date when there is no such
// day or the year is outside 100-9999.
Date date_from_ymd(int year, int month, int day);
// The parts of a date; all 0 for the empty date.
Ymd ymd(Date date);
Date today();

// DTOC's and CTOD's cores. parse_date accepts "MM/DD/YYYY", "MM/DD/YY" and parts
// of one digit ("1/2/2026"), with blanks around the whole; a year of one or two
// digits is windowed (00-49 -> 2000-2049, 50-99 -> 1950-1999). Anything else,
// blanks and "" included, gives the empty date.
std::string format_date(Date date);
Date parse_date(std::string_view text);
// DTOS's and STOD's cores.
std::string format_date_key(Date date);
Date parse_date_key(std::string_view text);

// The argument at `index` (0-based) as a date, or an argument error naming the
// function and the 1-based position.
Date date_argument(std::string_view function, const Args& args, int index);

}  // namespace rt
