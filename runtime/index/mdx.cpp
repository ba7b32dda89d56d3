// The tags of a .MDX, from its tag table and their headers.
#include "runtime/index/mdx.hpp"

#include "runtime/dbf/bytes.hpp"
#include "runtime/lang/error.hpp"

namespace rt::index::mdx {

namespace {

// N and F both give numeric; a letter not listed gives unknown instead of raising, so the tag is
// still returned.
KeyType type_of_letter(std::uint8_t letter) {
  switch (letter) {
    case 'C': return KeyType::character;
    case 'N':
    case 'F': return KeyType::numeric;
    case 'D': return KeyType::date;
    default: return KeyType::unknown;
  }
}

}  // namespace

// Goes from the file header to the tag table, then follows each slot to that tag's own header; the
// tags come back in table order.
std::vector<KeyHeader> read(const Reader& file) {
  const std::string& path = file.path();
  const std::string bytes = file.read(0, tag_table_at, "file header");
  const dbf::ByteView head(bytes, path);
  if (head.u8(0) != 2) damaged(path, "version " + std::to_string(head.u8(0)) + " is not 2");
  const std::size_t slot = head.u8(26);
  const std::size_t count = head.u16le(28);
  // The slot size is the stride through the table, so larger slots work too; 32 bytes cover the
  // page number and name taken from each.
  if (slot < 32) damaged(path, "tag slots of " + std::to_string(slot) + " bytes are too small");
  if (count == 0 || count > head.u8(25))
    damaged(path, std::to_string(count) + " tags do not fit " + std::to_string(head.u8(25)) + " slots");
  const std::string table = file.read(tag_table_at, count * slot, "tag table");
  std::vector<KeyHeader> tags;
  for (std::size_t i = 0; i < count; ++i) {
    const dbf::ByteView entry(std::string_view(table).substr(i * slot, slot), path);
    // Widened before multiplying: page 8388608 times 512 is 2^32, which would wrap to 0 in 32
    // bits.
    const std::uint64_t at = std::uint64_t{entry.u32le(0)} * 512;
    // Refuses pages 0 and 1 (offsets 0 and 512, both below 544); page 2, at 1024, is the first
    // accepted.
    if (at < tag_table_at) damaged(path, "tag " + std::to_string(i + 1) + "'s header lies in the file header");
    const std::string tag_bytes = file.read(at, 512, "tag header");
    const dbf::ByteView tag(tag_bytes, path);
    KeyHeader h;
    h.tag = stored_text(entry.bytes(4, 11), path, "tag name");
    h.type = type_of_letter(tag.u8(9));
    h.key_length = tag.u16le(12);
    // Either mark is enough to make the tag unique.
    h.unique = tag.u8(23) != 0 || (tag.u8(8) & 0x40) != 0;
    h.descending = (tag.u8(8) & 0x08) != 0;
    h.key = stored_text(tag.bytes(24, 220), path, "key expression");
    if (h.key.empty()) damaged(path, "tag " + h.tag + " has an empty key expression");
    try {
      h.for_condition = stored_text(tag.bytes(244, 220), path, "FOR condition");
    } catch (const rt::Error&) {
      h.for_condition.clear();
    }
    tags.push_back(std::move(h));
  }
  return tags;
}

}  // namespace rt::index::mdx
