// The entry text of each type of value, its edit layout, and the value read
// back from edited text. Display goes through TRANSFORM's picture engine with
// only the parts of the picture that the editor acts on.
#include "runtime/ui/getread_field.hpp"

#include <algorithm>

#include "runtime/lang/dates.hpp"
#include "runtime/lang/numbers.hpp"
#include "runtime/lang/text_page.hpp"

namespace rt {

namespace {

// The picture as TRANSFORM should see it for the entry: literal insertion
// and the template, nothing else. Upper case ("@!") is the text page's.
std::string display_picture(const Picture& picture, bool text) {
  std::string functions;
  // Only a text can carry "R". A template "999-999" with literal insertion goes out as "@R
  // 999-999"; without a template or "R" the picture is empty.
  if (text && picture.insert_literals) functions += 'R';
  if (picture.mask.empty()) return functions.empty() ? "" : "@" + functions;
  return "@" + functions + " " + picture.mask;
}

// The emptiness test must come first, as front() needs a character. Both entry_text() and
// edit_buffer() ask this, so the letter shown and the letters accepted agree.
bool yes_no_logical(const Picture& picture) { return !picture.mask.empty() && picture.mask.front() == 'Y'; }

Accepts text_placeholder(char m) {
  switch (m) {
    case '9': return Accepts::digit;
    case '#': return Accepts::digit_sign;
    case 'A': return Accepts::letter;
    case 'N': return Accepts::alnum;
    case 'X': return Accepts::any;
    case 'L': return Accepts::logical;
    case 'Y': return Accepts::yes_no;
    case '!': return Accepts::upper;
    // Any other template character is a literal that the cursor skips.
    default: return Accepts::fixed;
  }
}

// The decimal point of a number template: its first ".".
int template_point(const Picture& picture) {
  auto point = picture.mask.find('.');
  // The index in the template doubles as the position in the entry, since number_layout() makes
  // one position per template character: "999.99" gives 3.
  return point == std::string::npos ? -1 : static_cast<int>(point);
}

EditLayout text_layout(std::size_t width, const Picture& picture) {
  EditLayout layout{.upper_letters = picture.upper};
  if (picture.mask.empty()) {
    layout.accepts.assign(width, Accepts::any);
  } else {
    // With a template the width is not used; the EditBuffer constructor fits the list to the
    // text's real length.
    for (char m : picture.mask) layout.accepts.push_back(text_placeholder(m));
  }
  return layout;
}

EditLayout number_layout(std::size_t width, const Picture& picture) {
  EditLayout layout;
  if (picture.mask.empty()) {
    // Here the point is typed like any other character, so layout.point stays -1 and no jump takes
    // place.
    layout.accepts.assign(width, Accepts::numeral);
    return layout;
  }
  for (char m : picture.mask) layout.accepts.push_back(is_number_placeholder(m) ? Accepts::digit_sign : Accepts::fixed);
  layout.point = template_point(picture);
  return layout;
}

EditLayout date_layout() {
  // Without shifting, deleting a digit leaves a blank in its place and does not pull its
  // neighbours over.
  EditLayout layout{.shifts = false};
  const std::string_view shape = "99/99/9999";
  for (char m : shape) layout.accepts.push_back(m == '9' ? Accepts::digit : Accepts::fixed);
  return layout;
}

// The number's text as VAL should read it: a template's separators and fill
// characters left out, its decimal point kept.
std::string number_text(std::string_view text, const Picture& picture) {
  if (picture.mask.empty()) return std::string(text);
  const int point = template_point(picture);
  std::string digits;
  // Stops at the shorter of the two, so neither is read past its end.
  for (std::size_t i = 0; i < text.size() && i < picture.mask.size(); ++i) {
    // The point is taken from the template's position, not from the character in the text. Under
    // "9,999.99" the text "1,234.50" is read as "1234.50", the comma being dropped.
    if (static_cast<int>(i) == point) {
      digits += '.';
    } else if (is_number_placeholder(picture.mask[i])) {
      const char c = text[i];
      digits += c == '*' || c == '$' ? ' ' : c;
    }
  }
  return digits;
}

}  // namespace

// The types listed here are the ones edit_buffer() lays out and value_of_text() can read back;
// keep the three in step.
bool is_editable(const Value& value) {
  switch (value.type()) {
    case 'C':
    case 'M':
    case 'N':
    case 'D':
    case 'L': return true;
    default: return false;
  }
}

std::string entry_text(const Value& value, const Picture& picture) {
  switch (value.type()) {
    case 'C':
    case 'M': {
      std::string text = transform(value, display_picture(picture, true));
      // Upper-casing follows the template, so letters among its literals are raised as well.
      return picture.upper ? text_page().upper(text) : text;
    }
    case 'N':
      if (picture.mask.empty()) return format_number_default(value.number());
      return transform(value, display_picture(picture, false));
    case 'D': return format_date(value.date());
    case 'L':
      if (yes_no_logical(picture)) return value.logical() ? "Y" : "N";
      return value.logical() ? "T" : "F";
    default: return "";
  }
}

EditBuffer edit_buffer(const Value& value, const Picture& picture) {
  std::string text = entry_text(value, picture);
  // Taken before the text is moved into the buffer below.
  const std::size_t width = text.size();
  switch (value.type()) {
    case 'C':
    case 'M': {
      EditLayout layout = text_layout(width, picture);
      // Must be set before the buffer is built, because the constructor uses the page to split the
      // text into characters.
      layout.page = text_page();
      return EditBuffer(std::move(text), std::move(layout));
    }
    case 'N': return EditBuffer(std::move(text), number_layout(width, picture));
    case 'D': return EditBuffer(std::move(text), date_layout());
    case 'L': {
      EditLayout layout{.shifts = false};
      // A logical has a single position, and either kind used for it is one that deleting never
      // blanks.
      layout.accepts.push_back(yes_no_logical(picture) ? Accepts::truth_yn : Accepts::truth_tf);
      return EditBuffer(std::move(text), std::move(layout));
    }
    default: return EditBuffer(std::move(text), EditLayout{});
  }
}

std::optional<Value> value_of_text(const Value& original, std::string_view text, const Picture& picture) {
  switch (original.type()) {
    case 'C':
    case 'M': {
      std::string bytes;
      if (!picture.mask.empty() && picture.insert_literals) {
        // Under "R" the literals are not part of the value: "123-456" under "999-999" gives
        // "123456". Without "R" the other branch keeps them in the value.
        for (std::size_t i = 0; i < text.size() && i < picture.mask.size(); ++i)
          if (is_text_placeholder(picture.mask[i])) bytes += text[i];
      } else {
        bytes = text;
      }
      // The text goes back as a memo when the original was one, so editing does not change the
      // value's type.
      if (original.is_memo()) return Value(Memo{std::move(bytes)});
      return Value(std::move(bytes));
    }
    case 'N': {
      const Number& shape = original.number();
      const int decimals = default_decimals(shape);
      // Rounds to the original's decimals before the value is built, so digits typed beyond them
      // do not linger unseen in the stored number.
      const double value = round_half_away(parse_number(number_text(text, picture)).value, decimals);
      return Value::number(value + 0.0, shape.width, decimals);  // + 0.0: never -0
    }
    case 'D': {
      // Tested before parsing, because an empty result from parse_date() below is taken as an
      // invalid date. Empty text passes this test as well and gives the empty date.
      if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '/'; })) return Value(Date{});
      Date date = parse_date(text);
      if (date.empty()) return std::nullopt;
      return Value(date);
    }
    // Only the first letter counts and only in upper case, which is how the truth positions store
    // it. Anything else reads as false.
    case 'L': return Value(!text.empty() && (text.front() == 'T' || text.front() == 'Y'));
    default: return std::nullopt;
  }
}

int view_width(int width, const Picture& picture) {
  // The entry is never shown wider than it is: a scroll width of 10 shows 10 columns of a 30-wide
  // entry, but 5 of a 5-wide one. Zero or less means no limit.
  return picture.scroll_width > 0 ? std::min(picture.scroll_width, width) : width;
}

}  // namespace rt
