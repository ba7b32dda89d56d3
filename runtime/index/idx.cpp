// The .IDX header, standard or compact.
#include "runtime/index/idx.hpp"

#include "runtime/dbf/bytes.hpp"
#include "runtime/index/compact.hpp"

namespace rt::index::idx {

// Reads the header of a single index from its first 512 bytes, where the option byte at 14 decides
// between refusing the file, passing it to the compact reader, and taking the standard fields
// here.
KeyHeader read(const Reader& file) {
  const std::string bytes = file.read(0, 512, "index header");
  const dbf::ByteView head(bytes, file.path());
  const std::uint8_t options = head.u8(14);
  if (options & compact::option_compound)
    damaged(file.path(), "the header says the file is compound (a .CDX), not a single index");
  if (options & compact::option_compact) return compact::read_header(file, 0);
  KeyHeader h;
  h.key_length = head.u16le(12);
  if (h.key_length == 0 || h.key_length > 100)
    damaged(file.path(), "key length " + std::to_string(h.key_length) + " is not one of 1 to 100");
  const std::uint32_t root = head.u32le(0);
  // The header fills the first 512-byte block, so the lowest root offset accepted is 512.
  check_page_offset(file.path(), "root node", root, 512, 512, file.size(), "node");
  h.key = stored_text(head.bytes(16, 220), file.path(), "key expression");
  // stored_text drops trailing blanks, so an all-blank expression is refused too.
  if (h.key.empty()) damaged(file.path(), "the key expression is empty");
  h.for_condition = stored_text(head.bytes(236, 220), file.path(), "FOR condition");
  h.unique = (options & compact::option_unique) != 0;
  return h;
}

}  // namespace rt::index::idx
