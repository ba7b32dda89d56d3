// The dBASE IV multiple index (.MDX): a file header, a table of tags, and for
// each tag a header of its own. Numbers little-endian. Read only: such an
// index is rebuilt by its own program.
//
// File header
//   OFFSET  SIZE  DESCRIPTION
//        0     1  version: 2
//        1     3  date of creation: year - 1900, month, day
//        4    16  the table's name, NUL-padded
//       20     2  block size in 512-byte pages
//       22     2  block size in bytes
//       24     1  production: 1 when the table's header names this file
//       25     1  slots in the tag table (48)
//       26     1  size of a slot (32)
//       27     1  reserved
//       28     2  tags in use
//       30     2  reserved
//       32     4  pages in the file
//       36     4  first free page
//       40     4  blocks available
//       44     3  date of the last update
//       47   497  reserved
//      544  32*n  the tag table, one slot per tag in use:
//                   0   4  page of the tag's header (pages of 512 bytes)
//                   4  11  tag name, NUL-terminated
//                  15   1  key format
//                  16   3  threads of the tag tree
//                  19   1  reserved
//                  20   1  key type: C, N or D
//                  21  11  reserved
//
// Tag header
//        0     4  root page
//        4     4  pages of the tag
//        8     1  key format: 0x08 descending, 0x40 unique
//        9     1  key type: C, N or D
//       10     2  reserved
//       12     2  key length
//       14     2  most keys in a page
//       16     2  secondary key type
//       18     2  size of a key item
//       20     3  reserved
//       23     1  unique flag
//       24   220  key expression, NUL-terminated
//      244   220  FOR condition, NUL-terminated (empty: none)
// The FOR condition's place is our reading of the layout: the bytes after the
// key expression's 220. Where those bytes are not text they are taken as no
// condition rather than as a damaged file, since a file written otherwise
// there is still read rightly for its key.
#pragma once

#include <vector>

#include "runtime/index/header.hpp"
#include "runtime/index/reader.hpp"

namespace rt::index::mdx {

inline constexpr std::size_t tag_table_at = 544;

std::vector<KeyHeader> read(const Reader& file);

}  // namespace rt::index::mdx
