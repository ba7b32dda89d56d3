// How each type of value edits in an entry: the text an entry shows for a
// value under its picture, the edit buffer laid out on that text, and the value
// read back from edited text. Which function letters the editor acts on is here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/lang/transform.hpp"
#include "runtime/lang/value.hpp"
#include "runtime/ui/getread_buffer.hpp"

namespace rt {

// Text, memo, number, date and logical values edit; the others do not.
bool is_editable(const Value& value);

// The text of the value as the entry shows and edits it, one byte per
// position (one character, for text on a multi-byte text page). Of the picture the editor uses "!", "R", "S<n>" and the template;
// other function letters ("@N", "@#", "@Z", ...) are ignored.
//   text/memo: its bytes (upper case in the text page under "!"), through the
//   template if any;
//   number: its default STR text, or the template's shape;
//   date: "MM/DD/YYYY" ("  /  /    " when empty);
//   logical: "T"/"F", "Y"/"N" under a template starting with "Y".
std::string entry_text(const Value& value, const Picture& picture);

// The edit buffer for the value: its entry text and what each position takes.
EditBuffer edit_buffer(const Value& value, const Picture& picture);

// The value of the edited text, of the type of `original`: a text keeps the
// entry's full width (trailing blanks included); a number is read the way VAL
// reads it and keeps the width of `original` and the decimals it showed
// (rounded to them); a blank date is the empty date. Nothing when the text
// gives no value: a date that does not exist.
std::optional<Value> value_of_text(const Value& original, std::string_view text, const Picture& picture);

// How many columns the entry shows: its width, or less under "@S<n>".
int view_width(int width, const Picture& picture);

}  // namespace rt
