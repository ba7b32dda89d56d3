// TRANSFORM and pictures. A number under a template is built right to left from
// the decimal point, so the integer digits, the separators between them and the
// sign land where a person filling in the template by hand would put them.
#include "runtime/lang/transform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/numbers.hpp"
#include "runtime/lang/text.hpp"

namespace rt {

namespace {

constexpr auto npos = std::string::npos;

char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct ShownNumber {
  std::string text;
  bool negative = false;  // as shown, after rounding: -0.001 at 2 decimals is not
  bool zero = false;
};

std::string masked_text(std::string_view text, const Picture& picture) {
  if (picture.mask.empty()) {
    std::string result(text);
    if (picture.upper)
      for (char& c : result) c = to_upper(c);
    return result;
  }
  std::string result;
  result.reserve(picture.mask.size());
  std::size_t next = 0;
  for (char m : picture.mask) {
    if (is_text_placeholder(m)) {
      char c = next < text.size() ? text[next++] : ' ';
      result.push_back(m == '!' || picture.upper ? to_upper(c) : c);
    } else {
      result.push_back(m);
      if (!picture.insert_literals && next < text.size()) ++next;  // the literal overlays this byte
    }
  }
  return result;
}

// A number template read once: where its point is, how many digits each side
// of it takes, and what "." and "," show as.
struct NumberTemplate {
  std::string_view mask;
  std::size_t point = npos;    // the first "."; npos without one
  std::size_t integer_end = 0;  // the point, or the end of the mask
  std::size_t integer_slots = 0;
  std::size_t fraction_slots = 0;
  char point_char = '.';
  char separator_char = ',';
};

NumberTemplate read_number_template(const Picture& picture) {
  NumberTemplate t;
  t.mask = picture.mask;
  t.point = t.mask.find('.');
  t.integer_end = t.point == npos ? t.mask.size() : t.point;
  for (std::size_t i = 0; i < t.mask.size(); ++i)
    if (is_number_placeholder(t.mask[i])) ++(i < t.integer_end ? t.integer_slots : t.fraction_slots);
  if (picture.european) std::swap(t.point_char, t.separator_char);
  return t;
}

// A magnitude's digits at the template's decimals, split at the point. Below
// one there are no integer digits: whether a "0" shows depends on the room left.
struct Digits {
  std::string integer;
  std::string fraction;
};

Digits digits_of(double value, std::size_t decimals) {
  const std::string text = format_number(std::fabs(value), 0, static_cast<int>(decimals));
  const std::size_t dot = text.find('.');
  Digits digits;
  digits.integer = text.substr(0, dot);
  if (dot != npos) digits.fraction = text.substr(dot + 1);
  if (digits.integer == "0") digits.integer.clear();
  return digits;
}

// A number that does not fit shows no figure that could be misread: "*" in
// every placeholder and separator, the point and other literals kept.
std::string overflowed(const NumberTemplate& t) {
  std::string out(t.mask.size(), ' ');
  for (std::size_t i = 0; i < t.mask.size(); ++i) {
    const char m = t.mask[i];
    const bool is_separator = m == ',' && i < t.integer_end;
    out[i] = is_number_placeholder(m) || is_separator ? '*' : i == t.point ? t.point_char : m;
  }
  return out;
}

// The integer part, laid out right to left from the point. Leading positions
// (placeholders and separators no digit reached) are left blank and marked.
struct IntegerPart {
  std::vector<bool> leading;
  std::size_t first_digit;  // integer_end when no digit was placed
};

IntegerPart place_integer_digits(const NumberTemplate& t, std::string_view digits, std::string& out) {
  IntegerPart part{std::vector<bool>(t.integer_end, false), t.integer_end};
  std::size_t remaining = digits.size();
  for (std::size_t i = t.integer_end; i-- > 0;) {
    const char m = t.mask[i];
    if (is_number_placeholder(m)) {
      if (remaining > 0) {
        out[i] = digits[--remaining];
        part.first_digit = i;
      } else {
        part.leading[i] = true;
      }
    } else if (m == ',') {
      // A separator shows only with digits on both sides of it.
      if (remaining > 0 && part.first_digit < t.integer_end)
        out[i] = t.separator_char;
      else
        part.leading[i] = true;
    } else {
      out[i] = m;
    }
  }
  return part;
}

// Leading "*" and "$" placeholders show themselves, so that no digit can be
// written in front of the amount; a leading separator after one carries it on.
void fill_leading(const NumberTemplate& t, const std::vector<bool>& leading, std::string& out) {
  for (std::size_t i = 0; i < t.integer_end; ++i) {
    if (!leading[i]) continue;
    const char m = t.mask[i];
    if (m == '*' || m == '$')
      out[i] = m;
    else if (m == ',' && i > 0 && leading[i - 1] && (out[i - 1] == '*' || out[i - 1] == '$'))
      out[i] = out[i - 1];
  }
}

// The minus takes the leading position nearest the first digit, over any fill.
void place_minus(const IntegerPart& part, std::string& out) {
  for (std::size_t i = part.first_digit; i-- > 0;) {
    if (part.leading[i]) {
      out[i] = '-';
      return;
    }
  }
}

void place_fraction(const NumberTemplate& t, std::string_view digits, std::string& out) {
  if (t.point == npos) return;
  out[t.point] = t.point_char;
  std::size_t next = 0;
  for (std::size_t i = t.point + 1; i < t.mask.size(); ++i) {
    const char m = t.mask[i];
    out[i] = is_number_placeholder(m) ? (next < digits.size() ? digits[next++] : '0') : m;
  }
}

std::string laid_out(double value, const NumberTemplate& t, bool show_minus) {
  if (!std::isfinite(value)) return overflowed(t);
  const Digits digits = digits_of(value, t.fraction_slots);
  // The minus takes a placeholder of its own.
  const std::size_t needed = digits.integer.size() + (show_minus ? 1 : 0);
  if (needed > t.integer_slots) return overflowed(t);

  // "0.50" keeps its zero when there is room beside the sign; "-.50" when not.
  std::string_view integer = digits.integer;
  if (integer.empty() && needed < t.integer_slots) integer = "0";

  std::string out(t.mask.size(), ' ');
  const IntegerPart part = place_integer_digits(t, integer, out);
  fill_leading(t, part.leading, out);
  if (show_minus) place_minus(part, out);
  place_fraction(t, digits.fraction, out);
  return out;
}

ShownNumber masked_number(double value, const Picture& picture, bool sign_outside) {
  const NumberTemplate t = read_number_template(picture);
  ShownNumber shown;
  const double rounded = round_half_away(value, static_cast<int>(t.fraction_slots));
  shown.negative = rounded < 0;
  shown.zero = rounded == 0;
  shown.text = laid_out(value, t, shown.negative && !sign_outside);
  return shown;
}

ShownNumber shown_number(const Number& number, const Picture& picture) {
  bool sign_outside = picture.parentheses || picture.parentheses_tight || picture.debit;
  if (!picture.mask.empty()) return masked_number(number.value, picture, sign_outside);

  ShownNumber shown;
  double rounded = round_half_away(number.value, default_decimals(number));
  shown.negative = rounded < 0;
  shown.zero = rounded == 0;
  Number magnitude = number;
  if (shown.negative && sign_outside) magnitude.value = std::fabs(number.value);
  shown.text = format_number_default(magnitude);
  if (picture.european)
    for (char& c : shown.text)
      if (c == '.') c = ',';
  return shown;
}

std::string decorated(ShownNumber shown, const Picture& picture) {
  std::string text = std::move(shown.text);
  if (picture.blank_zero && shown.zero) return std::string(text.size(), ' ');
  if (shown.negative) {
    if (picture.parentheses_tight) {
      auto start = std::min(text.find_first_not_of(' '), text.size());
      text = text.substr(0, start) + "(" + text.substr(start) + ")";
    } else if (picture.parentheses) {
      text = "(" + text + ")";
    }
    if (picture.debit) text += " DB";
  } else if (picture.credit && !shown.zero) {
    text += " CR";
  }
  if (picture.left_justify) {
    auto start = text.find_first_not_of(' ');
    if (start != npos && start > 0) text = text.substr(start) + std::string(start, ' ');
  }
  return text;
}

std::string date_text(Date date, const Picture& picture) {
  if (!picture.european || date.empty()) return format_date(date);
  Ymd parts = ymd(date);
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.day, parts.month, parts.year);
  return text;
}

}  // namespace

bool is_text_placeholder(char c) {
  switch (c) {
    case '9': case '#': case 'A': case 'N': case 'X': case 'L': case 'Y': case '!': return true;
    default: return false;
  }
}

bool is_number_placeholder(char c) { return c == '9' || c == '#' || c == '$' || c == '*'; }

Picture parse_picture(std::string_view picture) {
  Picture result;
  if (picture.empty() || picture.front() != '@') {
    result.mask = picture;
    return result;
  }
  std::size_t blank = picture.find(' ');
  std::string_view functions = picture.substr(1, blank == npos ? npos : blank - 1);
  if (blank != npos) result.mask = picture.substr(blank + 1);
  for (std::size_t i = 0; i < functions.size(); ++i) {
    switch (to_upper(functions[i])) {
      case '!': result.upper = true; break;
      case 'B': result.left_justify = true; break;
      case 'Z': result.blank_zero = true; break;
      case 'R': result.insert_literals = true; break;
      case 'X': result.debit = true; break;
      case 'C': result.credit = true; break;
      case '(': result.parentheses = true; break;
      case ')': result.parentheses_tight = true; break;
      case 'E': result.european = true; break;
      case 'S':
        result.scroll_width = 0;
        while (i + 1 < functions.size() && is_digit(functions[i + 1]) && result.scroll_width < 100000)
          result.scroll_width = result.scroll_width * 10 + (functions[++i] - '0');
        break;
      default: break;  // a letter TRANSFORM gives no meaning
    }
  }
  return result;
}

std::string transform(const Value& value, std::string_view picture_text) {
  Picture picture = parse_picture(picture_text);
  switch (value.type()) {
    case 'C':
    case 'M': return masked_text(value.text(), picture);
    case 'N': return decorated(shown_number(value.number(), picture), picture);
    case 'D': return masked_text(date_text(value.date(), picture), picture);
    case 'L':
      if (!picture.mask.empty() && picture.mask.front() == 'Y') return value.logical() ? "Y" : "N";
      return value.logical() ? "T" : "F";
    case 'U': return "";
    default: argument_error("TRANSFORM", 1, "a text, a number, a date or a logical", value);
  }
}

Value TRANSFORM(const Args& args) {
  std::string_view picture = args[1].is_nil() ? std::string_view() : text_argument("TRANSFORM", args, 1);
  return transform(args[0], picture);
}

}  // namespace rt
