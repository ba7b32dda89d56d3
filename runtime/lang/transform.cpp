// TRANSFORM and pictures. A number under a template is built right to left from
// the decimal point, so the integer digits, the separators between them and the
// sign land where a person filling in the template by hand would put them.
#include "runtime/lang/transform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

ShownNumber masked_number(double value, const Picture& picture, bool sign_outside) {
  const std::string& mask = picture.mask;
  const char point_char = picture.european ? ',' : '.';
  const char separator_char = picture.european ? '.' : ',';
  const std::size_t point = mask.find('.');
  const std::size_t integer_end = point == npos ? mask.size() : point;

  std::size_t integer_slots = 0;
  std::size_t fraction_slots = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (is_number_placeholder(mask[i])) ++(i < integer_end ? integer_slots : fraction_slots);

  ShownNumber shown;
  double rounded = round_half_away(value, static_cast<int>(fraction_slots));
  shown.negative = rounded < 0;
  shown.zero = rounded == 0;
  const bool show_minus = shown.negative && !sign_outside;

  bool overflow = !std::isfinite(value);
  std::string digits = overflow ? std::string() : format_number(std::fabs(value), 0, static_cast<int>(fraction_slots));
  std::string_view integer_digits(digits);
  std::string_view fraction_digits;
  if (auto dot = integer_digits.find('.'); dot != npos) {
    fraction_digits = integer_digits.substr(dot + 1);
    integer_digits = integer_digits.substr(0, dot);
  }
  if (integer_digits == "0") integer_digits = {};
  std::size_t needed = integer_digits.size() + (show_minus ? 1 : 0);
  if (needed > integer_slots) overflow = true;

  std::string& out = shown.text;
  out.assign(mask.size(), ' ');
  if (overflow) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
      bool is_separator = mask[i] == ',' && i < integer_end;
      out[i] = is_number_placeholder(mask[i]) || is_separator ? '*' : i == point ? point_char : mask[i];
    }
    return shown;
  }

  // "0.50" keeps its zero when there is room beside the sign; "-.50" when not.
  std::string_view placed = integer_digits;
  if (placed.empty() && needed < integer_slots) placed = "0";

  // Integer part, right to left: digits, separators between digits, leading
  // positions (placeholders and separators left of every digit) marked.
  std::vector<bool> leading(integer_end, false);
  std::size_t remaining = placed.size();
  std::size_t first_digit = integer_end;
  for (std::size_t i = integer_end; i-- > 0;) {
    char m = mask[i];
    if (is_number_placeholder(m)) {
      if (remaining > 0) {
        out[i] = placed[--remaining];
        first_digit = i;
      } else {
        leading[i] = true;
      }
    } else if (m == ',') {
      if (remaining > 0 && first_digit < integer_end)
        out[i] = separator_char;
      else
        leading[i] = true;
    } else {
      out[i] = m;
    }
  }
  for (std::size_t i = 0; i < integer_end; ++i) {
    if (!leading[i]) continue;
    char m = mask[i];
    if (m == '*' || m == '$')
      out[i] = m;
    else if (m == ',' && i > 0 && leading[i - 1] && (out[i - 1] == '*' || out[i - 1] == '$'))
      out[i] = out[i - 1];
  }
  if (show_minus) {
    for (std::size_t i = first_digit; i-- > 0;)
      if (leading[i]) {
        out[i] = '-';
        break;
      }
  }

  if (point != npos) {
    out[point] = point_char;
    std::size_t next = 0;
    for (std::size_t i = point + 1; i < mask.size(); ++i)
      out[i] = is_number_placeholder(mask[i]) ? (next < fraction_digits.size() ? fraction_digits[next++] : '0')
                                              : mask[i];
  }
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
