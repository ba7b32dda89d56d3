// The dBASE III single index (.NDX): its header, and the writer that builds
// a whole file from keys in order. Pages of 512 bytes; numbers little-endian.
//
// Header (page 0)
//   OFFSET  SIZE  DESCRIPTION
//        0     4  root page number
//        4     4  pages in the file (the next page to be used)
//        8     4  reserved, 0
//       12     2  key length
//       14     2  keys per page
//       16     2  key type: 0 character, 1 numeric (a date is numeric: its Julian day)
//       18     2  entry size: key length + 8, rounded up to a multiple of 4
//       20     3  reserved
//       23     1  unique: 1 when only the first record of each key is indexed
//       24   488  key expression, NUL-terminated
//
// Pages 1 and on
//   OFFSET  SIZE  DESCRIPTION
//        0     4  number of keys in the page, n
//        4     .  entries, entry size each:
//                   0  4  the page below (0 in a leaf)
//                   4  4  record number (0 above the leaves)
//                   8  .  key: a character key blank-padded, a numeric one an IEEE double
// A page above the leaves has n keys and n + 1 pages below: entry n holds only
// the page below of the keys after the page's last key. Each key above the
// leaves is the greatest key of the page below it, so every record's key is in
// a leaf, and only there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf/bytes.hpp"
#include "runtime/index/header.hpp"
#include "runtime/index/keys.hpp"

namespace rt::index::ndx {

inline constexpr std::size_t page_size = 512;
inline constexpr std::size_t max_key_length = 100;  // what dBASE III allows

// The entry size for a key length.
inline std::size_t entry_size(std::size_t key_length) { return (key_length + 8 + 3) / 4 * 4; }
// The most keys a page holds: room for them and for the last page pointer.
inline std::size_t keys_per_page(std::size_t key_length) { return (page_size - 8) / entry_size(key_length); }

// The header of page 0, checked against the file's size.
KeyHeader read(dbf::ByteView page0, std::uint64_t file_size);

// Writes a whole index of `keys` (in index order; numeric keys in the
// ordered form of keys.hpp) to `out`.
void write(const KeyHeader& header, const SortedKeys& keys, PageFile& out);

}  // namespace rt::index::ndx
