// Rebuilding a .NDX or .NTX index from its table, in full: the keys computed
// by the evaluator (keys.hpp), the file written by the format's writer under
// a new name beside the old one and synced, the old one copied to a backup,
// then the new one renamed over it.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "runtime/files/files.hpp"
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
// `backup`, which replaces a file of that name only with Existing::replace
// (with Existing::keep one there makes the rebuild fail). The new file has
// the old one's permissions. Returns the number of keys written. On any
// failure the index is left as it was, no new file remains beside it, and an
// rt::Error says what failed.
std::uint64_t rebuild(const std::string& path, Format format, const KeyHeader& header, WorkArea& area,
                      const std::string& backup, Existing backup_existing);

// The new files that rebuilds of the index at `path` cut off (by a kill, a
// crash) left beside it, PATH.PID.new, whose process is gone: removed, and
// their names returned. One of a process still running is left alone.
std::vector<std::string> remove_cut_rebuilds(const std::string& path);

}  // namespace rt::index
