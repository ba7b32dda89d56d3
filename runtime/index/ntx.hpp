// The single index .NTX: its header, and the writer that builds a
// whole file from keys in order. Pages of 1024 bytes; numbers little-endian;
// page pointers are byte offsets in the file.
//
// Header (the first page)
//   OFFSET  SIZE  DESCRIPTION
//        0     2  signature: 6 (7 in files of later versions, read alike)
//        2     2  indexing version (any)
//        4     4  offset of the root page
//        8     4  offset of the first unused page (0: none)
//       12     2  item size: key size + 8
//       14     2  key size
//       16     2  key decimals (of a numeric key)
//       18     2  most items in a page, m
//       20     2  half a page: m / 2
//       22   256  key expression, NUL-terminated
//      278     1  unique: 1 when only the first record of each key is indexed
//      279     1  reserved
//      280     1  descending: 1 when the keys run from the greatest
//      281     1  reserved
//      282   256  FOR condition, NUL-terminated (all NUL in older files: none)
//      538     .  reserved
//
// Page
//   OFFSET  SIZE  DESCRIPTION
//        0     2  items in use, n
//        2  2m+2  the offsets in the page of the m + 1 item slots
//        .     .  the slots, item size each:
//                   0  4  offset of the page below, of the keys before this item (0: none)
//                   4  4  record number
//                   8  .  key
// Slot n (the one after the last item in use) holds only the page below, of
// the keys after the last item. The tree is a B-tree: an item above the
// leaves is a record's entry too, so each record is in the tree once.
//
// Keys are text: a character key blank-padded; a date YYYYMMDD; a logical T or
// F; a number as STR() of the key size and decimals with its leading blanks
// made zeros, and for a negative number the sign made a zero too and each
// digit d stored as 0x5C - d (from "#" to ","), so that every negative key
// sorts below "0" and a larger magnitude sorts first. We chose that form for
// negative numbers ourselves: it orders the keys rightly by their bytes.
#pragma once

#include <cstdint>

#include "runtime/dbf/bytes.hpp"
#include "runtime/index/header.hpp"
#include "runtime/index/keys.hpp"

namespace rt::index::ntx {

inline constexpr std::size_t page_size = 1024;
inline constexpr std::size_t max_key_length = 250;  // leaves room for two items and their offsets

// The most items a page holds, m: m + 1 slots and their offsets after the count.
inline std::size_t items_per_page(std::size_t key_length) { return (page_size - 2) / (key_length + 8 + 2) - 1; }

KeyHeader read(dbf::ByteView page0, std::uint64_t file_size);

// Writes a whole index of `keys` (in index order) to `out`.
void write(const KeyHeader& header, const SortedKeys& keys, PageFile& out);

}  // namespace rt::index::ntx
