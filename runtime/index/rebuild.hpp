// Rebuilding a .NDX or .NTX index from its table, in full: the keys computed
// by the evaluator (keys.hpp), the file written by the format's writer under
// a new name beside the old one and synced, the old one copied to a backup,
// then the new one renamed over it.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/index/header.hpp"

namespace rt {
class WorkArea;
}

namespace rt::index {

// Whether this program writes the format (.NDX and .NTX); the others are
// rebuilt by their own program.
bool can_rebuild(Format format);

// Rebuilds the index at `path`, whose header was read as `header`, from the
// table open in `area`, keeping the header's key, FOR condition, unique and
// descending flags, key length and decimals; the old file is kept as
// `backup` (replaced when it exists). Returns the number of keys written. On
// any failure the index is left as it was, no new file remains beside it,
// and an rt::Error says what failed.
std::uint64_t rebuild(const std::string& path, Format format, const KeyHeader& header, WorkArea& area,
                      const std::string& backup);

}  // namespace rt::index
