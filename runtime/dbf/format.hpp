// The dBASE table file format as this engine reads it, and the validating reader
// that turns the first bytes of a file into its layout or refuses the file.
//
// Header
//   OFFSET  SIZE  DESCRIPTION
//        0     1  version byte (the table in format.cpp lists those read)
//        1     3  date of last update: year - 1900, month, day
//        4     4  number of records, 32-bit little-endian
//        8     2  header length, 16-bit little-endian: the offset of record 1
//       10     2  record length, 16-bit little-endian, deletion flag included
//       12    16  reserved (transaction, encryption, multi-user)
//       28     1  table flags: 0x01 a production index (.MDX, .CDX) of the table's name
//       29     1  language driver
//       30     2  reserved
//       32  32*N  field descriptors, one per field (below); N may be 0
//   32+32N     1  0x0D, the end of the descriptors
//      ...     .  Visual FoxPro: a 263-byte backlink; others: anything. The
//                 bytes up to the header length are never read or written.
//   header length   the records, record count x record length bytes
//      ...     1  0x1A end-of-file marker, present or not
//
// Field descriptor
//   OFFSET  SIZE  DESCRIPTION
//        0    11  name, ASCII, NUL-padded
//       11     1  type: C N F D L M; any other type is kept byte for byte
//       12     4  Visual FoxPro: offset of the field in the record (not trusted:
//                 offsets are the running sum of the widths)
//       16     1  width; of a character field wider than 255, the low byte
//       17     1  decimals; of a character field wider than 255, the high byte
//       18     1  Visual FoxPro flags: 0x01 system field (_NullFlags), hidden
//       19    13  reserved
//
// Record
//   OFFSET  SIZE  DESCRIPTION
//        0     1  deletion flag: ' ' present, '*' deleted
//        1     .  the fields in descriptor order, packed, no separators
//
// Not read, but told apart by the version byte and refused by name:
//   dBASE II (0x02): the record count in 16 bits at 1, the date (month, day,
//     year) at 3, the record length at 6, 16-byte descriptors from byte 8,
//     the records from byte 521.
//   dBASE 7 (0x04, 0x8C with memo): a language driver name at 32, 48-byte
//     descriptors from byte 68.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/bytes.hpp"

namespace rt::dbf {

inline constexpr std::size_t header_size = 32;
inline constexpr std::size_t descriptor_size = 32;
inline constexpr unsigned char descriptor_end = 0x0D;
inline constexpr std::size_t name_size = 11;
// Field names compare on their first ten characters, upper case.
inline constexpr std::size_t name_significant = 10;
// Enough of the file to hold any header: its length is a 16-bit number. The
// reader looks a little past the header length only to word a fault well.
inline constexpr std::size_t max_header_read = 65536 + descriptor_size;

inline constexpr std::size_t date_offset = 1;  // the three last-update bytes
inline constexpr std::size_t date_size = 3;

struct Version {
  std::uint8_t byte;
  const char* name;
  bool visual_foxpro;  // fills descriptor flags; carries the backlink
};

// The version of that byte, or nullptr when this engine does not read it.
const Version* find_version(std::uint8_t byte);

struct Field {
  std::string name;          // upper case, at most ten characters
  char type = 'C';           // the type byte as stored
  std::uint32_t offset = 0;  // in the record; the deletion flag is byte 0
  std::uint32_t width = 0;
  std::uint8_t decimals = 0;  // 0 for a wide character field
  bool hidden = false;        // a Visual FoxPro system field

  // What reading the field gives: C N D L M, or U for a type kept as bytes.
  char value_type() const;
};

struct Layout {
  const Version* version = nullptr;
  std::uint32_t record_count = 0;
  std::uint32_t header_length = 0;
  std::uint32_t record_length = 0;
  std::uint8_t language_driver = 0;
  std::uint8_t table_flags = 0;  // byte 28
  std::vector<Field> fields;         // all of them, hidden ones too, in record order
  std::vector<std::size_t> visible;  // indexes into `fields` of those a program sees

  std::uint64_t records_end() const {
    return std::uint64_t{header_length} + std::uint64_t{record_count} * record_length;
  }
};

// Reads and checks the layout. `head` is the start of the file, at most
// max_header_read bytes; `file_size` the whole file's. Any fault is an
// rt::Error of kind damaged that names `path` and the fault; a dBASE II or
// dBASE 7 table, one of kind unsupported that names `path` and its format.
Layout read_layout(ByteView head, std::uint64_t file_size, const std::string& path);

// "CUSTNAME": upper case, cut to the significant characters.
std::string field_key(std::string_view name);

}  // namespace rt::dbf
