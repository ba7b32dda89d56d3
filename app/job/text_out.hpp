// Table bytes and file names written for people and for programs: a text of
// the command line taken from the locale's charset, table bytes shown as
// UTF-8 with control bytes escaped, and JSON strings and members that say
// what the bytes are (the change list, the command's JSON).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/codepage/codepage.hpp"

namespace app {

// A text as the locale spells it (a command-line argument), as UTF-8. A
// UTF-8 or plain-ASCII locale passes it on as it is.
std::string as_utf8(std::string_view text);

// What a character of table bytes is to the texts written for people and
// programs.
enum class CharKind {
  plain,      // a character, written as itself
  control,    // a control byte (below 0x20, 0x7F) or a format control (a bidi
              // mark, a character of no width): a character, but never written raw
  undefined,  // bytes the page does not define, or a C1 control: no character
};

// Calls `each(kind, ch, raw)` for each character of `bytes` in `page`: what
// it is, its code point (U+FFFD for undefined bytes; a control byte as
// itself, not as its PC glyph) and its bytes. U+FFFD stored as the page
// spells it is a plain character.
void each_character(std::string_view bytes, const rt::CodePage& page,
                    const std::function<void(CharKind, char32_t, std::string_view)>& each);

// Whether some of `bytes` are no character of `page`: the JSON and the CSV
// then give the value's bytes in hex as well.
bool holds_undefined(std::string_view bytes, const rt::CodePage& page);

// Bytes as hex digits, two a byte, in capitals: "41C3".
std::string hex_digits(std::string_view bytes);

// Table bytes for a line of text: each character as UTF-8, a control byte or
// a byte the code page does not define as \xNN, a backslash or a double quote
// after a backslash.
std::string shown_text(std::string_view bytes, const rt::CodePage& page);

// A file name (bytes as the locale spells them) for a line of text: its
// characters as UTF-8, a control byte or a byte the locale does not define
// as \xNN.
std::string shown_name(std::string_view name);

// Table bytes as a JSON string, quotes included: a character as itself (a
// control as \u00NN, exact), bytes the page does not define as U+FFFD (one
// for each byte).
std::string json_text(std::string_view bytes, const rt::CodePage& page);

// Table bytes as a member of a JSON object: "NAME":TEXT (json_text), and only
// when the bytes hold some the page does not define, "NAME_hex":"HEX" after
// it, the value's exact bytes (hex_digits): {"old":"A\ufffd","old_hex":"41C3"}.
std::string json_member(std::string_view name, std::string_view bytes, const rt::CodePage& page);

// A file name (bytes as the locale spells them) as a member: "NAME":TEXT, its
// characters as UTF-8, and when it is not valid text of the locale's charset,
// "NAME_hex":"HEX", its bytes.
std::string json_name_member(std::string_view name, std::string_view file_name);

}  // namespace app
