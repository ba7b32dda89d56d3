// Reading and checking a table's header and field descriptors. Nothing is
// trusted before it is checked: every offset comes from ByteView, every length
// from the file is compared with what holds it before it is used.
#include "runtime/dbf/format.hpp"

#include <cstdio>

namespace rt::dbf {

namespace {

// The version bytes read. All share the record layout above.
constexpr Version versions[] = {
    {0x03, "dBASE III", false},
    {0x30, "Visual FoxPro", true},
    {0x31, "Visual FoxPro (autoincrement)", true},
    {0x32, "Visual FoxPro (varchar)", true},
    {0x43, "dBASE IV SQL table", false},
    {0x63, "dBASE IV SQL system table", false},
    {0x7B, "dBASE IV with memo", false},
    {0x83, "dBASE III with memo", false},
    {0x8B, "dBASE IV with memo", false},
    {0x8E, "dBASE IV SQL table with memo", false},
    {0xCB, "dBASE IV SQL system table with memo", false},
    {0xF5, "FoxPro 2 with memo", false},
    {0xFB, "FoxBASE with memo", false},
};

// Tables of other layouts, told apart by their version byte alone and refused
// by name: read with the layout above they would only look damaged.
struct OtherLayout {
  std::uint8_t byte;
  const char* name;
};
constexpr OtherLayout other_layouts[] = {
    {0x02, "dBASE II"},  // 8-byte header, 16-byte descriptors
    {0x04, "dBASE 7"},   // 68-byte header, 48-byte descriptors
    {0x8C, "dBASE 7"},   // the same, with a memo file
};

std::string hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string number(std::uint64_t n) { return std::to_string(n); }

struct Descriptors {
  std::size_t end = 0;  // offset of the 0x0D
  bool found = false;
};

// Finds the 0x0D that ends the descriptors, looking at each 32-byte step.
// A first name byte cannot be 0x0D, so the first one found is the end.
Descriptors find_end(const ByteView& head) {
  for (std::size_t at = header_size; head.holds(at, 1); at += descriptor_size) {
    if (head.u8(at) == descriptor_end) return {at, true};
    if (!head.holds(at, descriptor_size)) break;
  }
  return {};
}

// The widths as stored: one byte each, or, for character fields, 16 bits of
// which the decimals byte is the high half. The second reading is taken only
// when the first does not add up to the record length and the second does.
void assign_widths(std::vector<Field>& fields, const ByteView& head, std::uint32_t record_length,
                   const std::string& path) {
  std::uint64_t narrow = 1;
  std::uint64_t wide = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t at = header_size + i * descriptor_size;
    std::uint32_t low = head.u8(at + 16);
    std::uint32_t high = head.u8(at + 17);
    narrow += low;
    wide += fields[i].type == 'C' ? low + 256 * high : low;
  }
  bool use_wide = narrow != record_length && wide == record_length;
  if (narrow != record_length && !use_wide)
    damaged(path, "record length " + number(record_length) + " is not 1 + the sum of the field widths (" +
                      number(narrow) + ")");
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t at = header_size + i * descriptor_size;
    Field& f = fields[i];
    f.width = head.u8(at + 16);
    f.decimals = head.u8(at + 17);
    if (use_wide && f.type == 'C') {
      f.width += 256u * f.decimals;
      f.decimals = 0;
    }
    if (f.width == 0) damaged(path, "field " + f.name + " (number " + number(i + 1) + ") has width 0");
    f.offset = offset;
    offset += f.width;
  }
}

}  // namespace

const Version* find_version(std::uint8_t byte) {
  for (const Version& v : versions)
    if (v.byte == byte) return &v;
  return nullptr;
}

char Field::value_type() const {
  switch (type) {
    case 'C':
      return 'C';
    case 'N':
    case 'F':
      return 'N';
    case 'D':
      return width == 8 ? 'D' : 'U';
    case 'L':
      return 'L';
    case 'M':
      return 'M';
    default:
      return 'U';
  }
}

std::string field_key(std::string_view name) {
  std::string key(name.substr(0, name_significant));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

Layout read_layout(ByteView head, std::uint64_t file_size, const std::string& path) {
  if (file_size < header_size || !head.holds(0, header_size))
    damaged(path, "the file is " + number(file_size) + " bytes, shorter than the " + number(header_size) +
                      "-byte header");

  Layout layout;
  std::uint8_t version = head.u8(0);
  for (const OtherLayout& other : other_layouts)
    if (other.byte == version) unsupported(path, other.name, version);
  layout.version = find_version(version);
  if (!layout.version) damaged(path, "version byte " + hex(version) + " is not that of a dBASE table");
  layout.record_count = head.u32le(4);
  // The position past the last record is record_count + 1, which must itself
  // be a record number (no real table comes near: it would be 8 GB of flags).
  if (layout.record_count == 0xFFFFFFFFu) damaged(path, "record count 4294967295 is too large");
  layout.header_length = head.u16le(8);
  layout.record_length = head.u16le(10);
  layout.language_driver = head.u8(29);
  layout.table_flags = head.u8(28);

  Descriptors d = find_end(head);
  if (!d.found) damaged(path, "the field descriptors have no 0x0D terminator");
  // A terminator at byte 32 is a table without fields (written for shapes
  // that carry no attributes): its records are the deletion flag alone.
  std::size_t count = (d.end - header_size) / descriptor_size;
  if (d.end + 1 > layout.header_length)
    damaged(path, "header length " + number(layout.header_length) + " cannot hold its " + number(count) +
                      " field descriptors, which end at byte " + number(d.end + 1));

  layout.fields.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = header_size + i * descriptor_size;
    std::string_view raw = head.bytes(at, name_size);
    Field& f = layout.fields[i];
    f.name = field_key(raw.substr(0, raw.find('\0')));
    f.type = static_cast<char>(head.u8(at + 11));
    // Only Visual FoxPro gives byte 18 a meaning; dBASE III keeps work-area
    // bytes there, so elsewhere it is not read.
    f.hidden = layout.version->visual_foxpro && (head.u8(at + 18) & 0x01) != 0;
  }
  assign_widths(layout.fields, head, layout.record_length, path);
  for (std::size_t i = 0; i < count; ++i)
    if (!layout.fields[i].hidden) layout.visible.push_back(i);

  if (file_size < layout.records_end())
    damaged(path, "the file is " + number(file_size) + " bytes, shorter than header length " +
                      number(layout.header_length) + " + " + number(layout.record_count) + " records x " +
                      number(layout.record_length) + " bytes = " + number(layout.records_end()));
  return layout;
}

}  // namespace rt::dbf
