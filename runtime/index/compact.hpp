// The FoxPro index header and node layouts that .IDX and .CDX files share.
// Numbers are little-endian, but for the record numbers and node pointers of
// interior nodes, which are big-endian.
//
// Header, 512 bytes (a standard .IDX) or 1024 (a compact .IDX, each tag of a
// .CDX and the .CDX's tag directory)
//   OFFSET  SIZE  DESCRIPTION
//        0     4  offset of the root node
//        4     4  offset of the first free node (-1: none)
//        8     4  offset of the end of the file (standard) or reserved (compact)
//       12     2  key length
//       14     1  options: 0x01 unique, 0x08 has a FOR condition, 0x20 compact, 0x40 compound
//       15     1  signature
//  standard:
//       16   220  key expression, NUL-terminated
//      236   220  FOR condition, NUL-terminated
//  compact:
//       16   486  reserved
//      502     2  order: 0 ascending, 1 descending
//      504     2  reserved
//      506     2  length of the FOR condition (its NUL counted; 0 or 1: none)
//      508     2  reserved
//      510     2  length of the key expression (its NUL counted)
//      512   512  the key expression, then the FOR condition
//
// Compact node, 512 bytes
//        0     2  attributes: 0x01 root, 0x02 leaf
//        2     2  number of keys
//        4     4  offset of the node to the left (-1: none)
//        8     4  offset of the node to the right (-1: none)
//  interior: from 12, entries of key length + 8: the key, the record number,
//            the offset of the node below
//  leaf:
//       12     2  free bytes
//       14     4  record number mask
//       18     1  duplicate count mask
//       19     1  trailing count mask
//       20     1  bits of the record number
//       21     1  bits of the duplicate count
//       22     1  bits of the trailing count
//       23     1  bytes of a key's information (record, duplicates, trailing)
//       24     .  the keys' information, one after the other, each a little-endian
//                 number: the record in its low bits, then the count of leading
//                 bytes shared with the key before, then the count of trailing
//                 blanks dropped; the keys' remaining bytes are packed from the
//                 end of the node backwards
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/index/header.hpp"
#include "runtime/index/reader.hpp"

namespace rt::index::compact {

inline constexpr std::size_t node_size = 512;
inline constexpr std::size_t header_size = 1024;
inline constexpr std::uint8_t option_unique = 0x01;
inline constexpr std::uint8_t option_for = 0x08;
inline constexpr std::uint8_t option_compact = 0x20;
inline constexpr std::uint8_t option_compound = 0x40;

// The compact header at `at`.
KeyHeader read_header(const Reader& file, std::uint64_t at);

// A key of a leaf and its record number.
struct LeafKey {
  std::string key;
  std::uint32_t record = 0;
};

// Every key of the tree whose header is at `header_at`, from its leftmost leaf
// along the leaves to the right: for the tag directory of a .CDX.
std::vector<LeafKey> leaf_keys(const Reader& file, std::uint64_t header_at);

}  // namespace rt::index::compact
