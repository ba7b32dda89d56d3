// The new value of one record's field: every occurrence of the search text
// replaced, left to right and never overlapping, the result cut at the field's
// width. It runs once per record, so a record without a match costs a search
// and nothing more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/lang/codepage.hpp"

namespace app {

// Writes into `out` (whose capacity is reused) the field's bytes with each
// occurrence of `search` replaced by `replacement`, cut at `width` bytes; on
// a multi-byte code page a match starts and ends on character boundaries and
// the cut falls before a whole character (the field is then filled with
// blanks). The work stops at the width, so no replacement, however long and
// however often it is made, makes a text longer than the field. False, with
// `out` as it was, when the search text is empty or does not occur: the
// record keeps its bytes.
bool replace_in_field(std::string& out, std::string_view field, std::string_view search, std::string_view replacement,
                      std::size_t width, const rt::CodePage& page);

}  // namespace app
