// The order of an index's keys: keys of one length, one after the other,
// sorted by their bytes (ascending or descending), equal keys by their
// position; a unique index keeps the first of each key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rt::index {

// The positions of the keys in `bytes` (each `length` bytes) in index order.
// A large set is sorted in up to four parts side by side, and merged in as
// many pieces side by side.
std::vector<std::uint32_t> key_order(std::string_view bytes, std::size_t length, bool descending, bool unique);

}  // namespace rt::index
