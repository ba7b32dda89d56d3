// The text routines an expression may call, and the typed helpers beneath them.
// Text is bytes: nothing here re-encodes, and every byte value 0-255 is kept;
// case and letter tests know the ASCII letters only. Memos are taken wherever a
// text is; the results are texts. Number and date formatting live in numbers.hpp
// and dates.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt {

// CHR(n): the byte n mod 256 (CHR(-1) is byte 255).
Value CHR(const Args& args);
// ASC(text): the first byte, 0-255; 0 for "".
Value ASC(const Args& args);
// UPPER(text): the letters of the table text's code page upper-cased
// (rt::text_page(): é to É in 1252, а to А in 1251, CP437's accented letters);
// the length stays. LOWER(text): A-Z only.
Value UPPER(const Args& args);
Value LOWER(const Args& args);
// SUBSTR(text, start[, count]): start from 1, 0 reads as 1, a negative start
// counts from the end (a start before the beginning reads as the beginning);
// a count of 0 or less, or a start past the end, gives "".
Value SUBSTR(const Args& args);
// LEFT/RIGHT(text, count): a count of 0 or less gives "", past the length the whole.
Value LEFT(const Args& args);
Value RIGHT(const Args& args);
// AT/RAT(search, text): the 1-based position of the first/last occurrence, or 0;
// an empty search text is never found.
Value AT(const Args& args);
Value RAT(const Args& args);
// TRIM = RTRIM: trailing blanks (byte 32) removed; LTRIM leading; ALLTRIM both.
Value TRIM(const Args& args);
Value RTRIM(const Args& args);
Value LTRIM(const Args& args);
Value ALLTRIM(const Args& args);
// LEN of a text or memo (bytes) or of an array (elements).
Value LEN(const Args& args);
// SPACE(n), REPLICATE(text, n): n of 0 or less gives ""; a result longer than
// max_text_length raises a limit error before anything is allocated.
Value SPACE(const Args& args);
Value REPLICATE(const Args& args);
// STRTRAN(text, search[, replacement[, start[, count]]]): see replace_occurrences.
// replacement missing: ""; start missing or below 1: 1; count missing: all,
// count of 0 or less: none.
Value STRTRAN(const Args& args);
// STUFF(text, start, delete, insert): `delete` bytes from `start` replaced by
// `insert`. A start below 1 reads as 1, past the end appends; a delete count of 0
// or less deletes nothing, past the end deletes to the end.
Value STUFF(const Args& args);
// PADL/PADR/PADC(value, length[, fill]): the value's text (a text or memo; a
// number as its STR text without leading blanks; a date as DTOC) filled to
// `length` with the first byte of `fill` (a blank when it is missing or ""):
// PADL fills on the left, PADR on the right, PADC on both sides (the odd byte on
// the right). A text longer than `length` is cut to its first `length` bytes by
// all three, as xBase does: PADL("HELLO", 3) = "HEL". A length of 0 or less
// gives "".
Value PADL(const Args& args);
Value PADR(const Args& args);
Value PADC(const Args& args);
// ISALPHA/ISDIGIT/ISUPPER/ISLOWER(text): tests the first byte (ASCII only);
// false for "".
Value ISALPHA(const Args& args);
Value ISDIGIT(const Args& args);
Value ISUPPER(const Args& args);
Value ISLOWER(const Args& args);
// EMPTY(value): see is_empty.
Value EMPTY(const Args& args);
// VALTYPE(value): the type letter as a one-byte text ("U" for NIL).
Value VALTYPE(const Args& args);

// --- typed helpers ---------------------------------------------------------

// STRTRAN's core, for the replace pass that runs it per record: writes into `out`
// (whose capacity is reused) `text` with occurrences of `search` replaced by
// `replacement`, scanning left to right; matches do not overlap and the inserted
// text is never searched again; bytes compare exactly. Occurrences before the
// `first` (1-based) are kept, and at most `limit` are replaced. An empty search
// text replaces nothing. Returns the number of replacements made. Raises a limit
// error, before growing `out`, when the result would pass max_text_length.
// `text` must not view the bytes of `out`.
std::size_t replace_occurrences(std::string& out, std::string_view text, std::string_view search,
                                std::string_view replacement, std::size_t first = 1,
                                std::size_t limit = static_cast<std::size_t>(-1));

// EMPTY's core: NIL; a text or memo of only blanks, tabs, CRs and LFs (or none);
// the number 0; the empty date; false; an array without elements.
bool is_empty(const Value& value);

// Without trailing / leading blanks (byte 32).
std::string_view trim_right(std::string_view text);
std::string_view trim_left(std::string_view text);

// The argument at `index` (0-based) as text or memo bytes, or an argument error
// naming the function and the 1-based position. The view lives as long as `args`.
std::string_view text_argument(std::string_view function, const Args& args, int index);

}  // namespace rt
