// The new value of one record's field: every occurrence of the search text
// replaced, left to right and never overlapping, the result cut at the field's
// width. It runs once per record, so a record without a match costs a search
// and nothing more: the search is inline, the replacing is not.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/matchers.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

// The first `search` (not empty) in `field` from `from` on, byte for byte:
// memchr for its first byte, then a compare of the rest. In fields of tens of
// bytes this costs less than the library's general search.
inline std::size_t find_bytes(std::string_view field, std::string_view search, std::size_t from) {
  const char* at = field.data() + from;
  const char* const end = field.data() + field.size();
  const std::size_t rest = search.size() - 1;
  while (static_cast<std::size_t>(end - at) > rest) {
    const void* first = std::memchr(at, search[0], static_cast<std::size_t>(end - at) - rest);
    if (first == nullptr) break;
    at = static_cast<const char*>(first);
    if (rest == 0 || std::memcmp(at + 1, search.data() + 1, rest) == 0)
      return static_cast<std::size_t>(at - field.data());
    ++at;
  }
  return std::string_view::npos;
}

// The search in the field's code page: on a multi-byte page a match starts
// and ends on character boundaries. In UTF-8 a search text of bytes below
// 0x80 can match only there, so it is searched for byte for byte; on the
// double-byte pages the second byte of a character can be below 0x80 too.
inline std::size_t find_in_field(std::string_view field, std::string_view search, std::size_t from,
                                 const rt::CodePage& page) {
  if (page.multibyte() && !(page.utf8() && rt::all_ascii(search))) return page.find(field, search, from);
  return find_bytes(field, search, from);
}

// Cuts `out` at `width` bytes before a whole character; whether that dropped
// more than blanks, or `more_lost` (text the work never appended) says so.
bool cut_to_width(std::string& out, std::size_t width, const rt::CodePage& page, bool more_lost);

// Ends a new value whose replacements were appended until none was left or
// `out` passed the width: `rest` (the field after the last match replaced)
// goes in unless the width is passed already, and the value is cut at the
// width. `left_unmade` says whether a match was left unreplaced that would
// have put more than blanks in. Every way of matching ends its value here, so
// each one cuts, and tells a cut, as the plain way does. True when the cut
// lost more than blanks.
bool end_value(std::string& out, std::string_view rest, bool left_unmade, std::size_t width,
               const rt::CodePage& page);

// Writes into `out` the field's bytes with each occurrence of `search`, the
// first at `hit`, replaced by `replacement`, cut at `width` bytes (see below).
// True when the cut took more than blanks off: the value did not fit. Each
// replacement made is added to `marks`, when given.
bool replace_from(std::string& out, std::string_view field, std::size_t hit, std::string_view search,
                  std::string_view replacement, std::size_t width, const rt::CodePage& page,
                  std::vector<Mark>* marks = nullptr);

// Writes into `out` (whose capacity is reused) the field's bytes with each
// occurrence of `search` replaced by `replacement`, cut at `width` bytes; on
// a multi-byte code page a match starts and ends on character boundaries and
// the cut falls before a whole character (the field is then filled with
// blanks). The work stops at the width, so no replacement, however long and
// however often it is made, makes a text longer than the field. False, with
// `out` as it was, when the search text is empty or does not occur: the
// record keeps its bytes. `cut`, when given, says whether the new value was
// cut at the width (more than blanks lost).
inline bool replace_in_field(std::string& out, std::string_view field, std::string_view search,
                             std::string_view replacement, std::size_t width, const rt::CodePage& page,
                             bool* cut = nullptr) {
  if (search.empty()) return false;
  const std::size_t hit = find_in_field(field, search, 0, page);
  if (hit == std::string_view::npos) return false;
  const bool was_cut = replace_from(out, field, hit, search, replacement, width, page);
  if (cut) *cut = was_cut;
  return true;
}

}  // namespace app
