// ASORT and AFILL.
#include "runtime/lang/arrays.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/lang/error.hpp"

namespace rt {

namespace {

// Elements start .. start + count - 1 (from 1), cut to the array: [first, last).
struct Range {
  std::size_t first = 0;
  std::size_t last = 0;
};

std::size_t position(const Value& v, std::string_view routine, int arg, double fallback, std::size_t size) {
  double n = fallback;
  if (!v.is_nil()) {
    if (!v.is_number()) argument_error(routine, arg, "a number", v);
    n = v.num();
  }
  if (std::isnan(n) || n < 0) return 0;
  return n >= static_cast<double>(size) ? size : static_cast<std::size_t>(n);
}

Range range(const Args& args, int start_arg, std::string_view routine, std::size_t size) {
  std::size_t start = position(args[start_arg], routine, start_arg + 1, 1, size + 1);
  if (start < 1) start = 1;
  if (start > size) return {size, size};
  std::size_t count = position(args[start_arg + 1], routine, start_arg + 2, static_cast<double>(size), size);
  return {start - 1, std::min(size, start - 1 + count)};
}

int rank(char type) {
  switch (type) {
    case 'U':
      return 0;
    case 'L':
      return 1;
    case 'N':
      return 2;
    case 'D':
      return 3;
    case 'C':
    case 'M':
      return 4;
    default:
      return 5;  // arrays and blocks keep their order at the end
  }
}

// A strict weak order over every value, NaN included (it sorts first among
// the numbers), so std::stable_sort can never be handed an inconsistent one.
bool before(const Value& a, const Value& b) {
  int ra = rank(a.type()), rb = rank(b.type());
  if (ra != rb) return ra < rb;
  switch (ra) {
    case 1:
      return !a.logical() && b.logical();
    case 2: {
      double x = a.num(), y = b.num();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && !std::isnan(y);
      return x < y;
    }
    case 3:
      return a.date() < b.date();
    case 4:
      return a.text() < b.text();  // char_traits<char> compares as unsigned bytes
    default:
      return false;
  }
}

}  // namespace

Value ASORT(const Args& args) {
  if (!args[0].is_array()) argument_error("ASORT", 1, "an array", args[0]);
  std::vector<Value>& elements = *args[0].array();
  Range r = range(args, 1, "ASORT", elements.size());
  std::stable_sort(elements.begin() + static_cast<std::ptrdiff_t>(r.first),
                   elements.begin() + static_cast<std::ptrdiff_t>(r.last), before);
  return args[0];
}

Value AFILL(const Args& args) {
  if (!args[0].is_array()) argument_error("AFILL", 1, "an array", args[0]);
  std::vector<Value>& elements = *args[0].array();
  Range r = range(args, 2, "AFILL", elements.size());
  for (std::size_t i = r.first; i < r.last; ++i) elements[i] = args[1];
  return args[0];
}

}  // namespace rt
