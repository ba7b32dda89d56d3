// Pictures: TRANSFORM, the typed transform() beneath it, and the picture parser
// that the field editor shares so that a value edits as it displays. How the
// editor treats typed keys under a picture is the editor's.
#pragma once

#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt {

// A picture is an optional function part, "@" and letters up to the first blank,
// then an optional template (the rest after that blank; the whole picture when it
// does not start with "@"). Function letters may be in either case; letters that
// mean nothing to TRANSFORM ("@N", "@#", "@K", ...) are ignored.
struct Picture {
  bool upper = false;            // !  letters of a text in upper case
  bool left_justify = false;     // B  a number's leading blanks moved to its end
  bool blank_zero = false;       // Z  a number that shows as zero is all blanks
  bool insert_literals = false;  // R  template literals are inserted between the
                                 //    value's bytes instead of overlaying them
  bool debit = false;            // X  " DB" after a negative number, without its "-"
  bool credit = false;           // C  " CR" after a positive number
  bool parentheses = false;      // (  a negative number as "(" body ")", blanks inside
  bool parentheses_tight = false;  // )  the same with the leading blanks kept outside
  bool european = false;         // E  numbers swap "." and ","; dates show DD/MM/YYYY
  int scroll_width = 0;          // Sn the editor's visible width; unused by TRANSFORM
  std::string mask;              // the template; empty when there is none
};

Picture parse_picture(std::string_view picture);

// Template characters that take a byte of a text: 9 # A N X L Y ! (upper case
// only; any other byte is a literal). For texts the placeholders show the value's
// byte as it is (TRANSFORM does not filter; the editor does), "!" in upper case.
bool is_text_placeholder(char c);
// Template characters that take a digit of a number: 9 # $ *. Of "." the first
// is the decimal point, and "," before it separates thousands.
bool is_number_placeholder(char c);

// TRANSFORM(value, picture); a missing picture reads as "".
Value TRANSFORM(const Args& args);

// The value shown under the picture:
// - text or memo: without a template, the text (upper-cased under "@!"); with
//   one, one byte per template character (placeholders take the value's next
//   byte, a blank once it runs out; literals overlay or, under "@R", insert).
// - number: without a template its default STR text; with one, digits fill the
//   placeholders from the point outwards, the integer part right-aligned, the
//   decimals rounded half away from zero to the template's; "," shows only
//   between digits; a leading "*" or "$" placeholder shows itself instead of a
//   blank; "-" stands just before the first digit and takes a placeholder. A
//   number that does not fit gives "*" in every placeholder and separator, the
//   point and other literals kept. "@E" swaps the point and the separators;
//   then Z applies, then ( ) X C, then B.
// - logical: "T"/"F", or "Y"/"N" when the template starts with "Y".
// - date: its DTOC text (DD/MM/YYYY under "@E"), put through a template like a text.
// - NIL: "". Other types raise an argument error.
std::string transform(const Value& value, std::string_view picture);

}  // namespace rt
