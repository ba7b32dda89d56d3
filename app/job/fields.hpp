// Finding the field a name stands for, as the user types it: the descriptor's
// name with ASCII letters in either case, or, for names in other letters, the
// same name upper-cased in the table's code page (the form's "@!" upper-cases
// what is typed).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "runtime/codepage/codepage.hpp"

namespace app {

// The field of the current work area that `typed` (trailing blanks ignored)
// names; nullopt when none does.
std::optional<std::size_t> find_field(std::string_view typed, const rt::CodePage& page);

// Whether the open table has a field a pass can change at all: a character
// field or a memo field.
bool has_replaceable_field();

}  // namespace app
