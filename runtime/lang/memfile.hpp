// Saved-variables (.MEM) files: reading and validating their entries, and
// __MRESTORE, which gives the variables back. Writing such files is left to
// other tools; no routine of this system saves variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/lang/value.hpp"

namespace rt {

// The entries of a saved-variables file, in file order, or nullopt when the bytes
// are not such a file. Every entry is a 32-byte header (name NUL-terminated in
// bytes 0-10, type letter C/N/D/L in byte 11 with or without its high bit, for a
// number its width and decimals in bytes 16 and 17, for a text the length of its
// data, NUL included, little-endian in bytes 16-17) followed by its data (text
// bytes and NUL; a little-endian double; a date as a double Julian day; one byte
// 1 or 0 for a logical). The file ends at a byte 0x1A or at its end. A file cut
// off exactly between two entries cannot be told from a shorter one and gives
// the entries before the cut.
std::optional<std::vector<std::pair<std::string, Value>>> parse_mem(std::string_view bytes);

// Reads and validates the whole file, then gives its variables back: with
// `additive`, each through an assignment (an existing variable of that name is
// updated, otherwise a private of the current routine is made); without it, each
// as a new private of the current routine, hiding namesakes rather than
// overwriting them. False, with nothing restored, when the file is missing, not
// a regular file, larger than any saved-variables file could sensibly be, or
// damaged.
bool restore_mem_file(const std::string& path, bool additive);

// __MRESTORE(file, additive): restore_mem_file; a file that cannot be read
// restores nothing and raises no error. Returns NIL.
Value __MRESTORE(const Args& args);

}  // namespace rt
