// Reading FoxPro's compact headers, and the keys of a compact tree's leaves.
#include "runtime/index/compact.hpp"

#include <set>

#include "runtime/dbf/bytes.hpp"

namespace rt::index::compact {

namespace {

// Reads one compact header into a KeyHeader, and separately gathers the keys of a whole tree in
// leaf order. The gathering descends by first entries to the leftmost leaf, then follows
// right-hand pointers until this all-ones value ends the chain. Each node visited passes through
// node_at, which shares one set of visited offsets across the descent and the sideways walk, and
// read_leaf rebuilds the packed keys. Offsets and lengths taken from the file are tested before
// they steer a read.
constexpr std::uint32_t none = 0xFFFFFFFF;

std::uint32_t u32be(const dbf::ByteView& node, std::size_t at) {
  const std::string_view b = node.bytes(at, 4);
  // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended where char is
  // signed, which would set all the higher bits.
  return std::uint32_t{static_cast<unsigned char>(b[0])} << 24 | std::uint32_t{static_cast<unsigned char>(b[1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[2])} << 8 | static_cast<unsigned char>(b[3]);
}

// The node at `at`, which must be one: on a node boundary, inside the file,
// not met before on this walk (a damaged file's pointers may run in a circle).
std::string node_at(const Reader& file, std::uint64_t at, std::set<std::uint64_t>& seen) {
  if (at % node_size != 0)
    damaged(file.path(), "node offset " + std::to_string(at) + " is not on a " + std::to_string(node_size) +
                             "-byte node boundary");
  // Recording offsets also bounds the walk: a file has finitely many node boundaries, so both
  // loops in leaf_keys must end.
  if (!seen.insert(at).second) damaged(file.path(), "the node at " + std::to_string(at) + " is reached twice");
  return file.read(at, node_size, "node");
}

// The keys of one leaf, appended to `out`.
void read_leaf(const dbf::ByteView& node, std::uint64_t at, std::size_t key_length, std::vector<LeafKey>& out) {
  const std::string& path = node.path();
  const std::size_t count = node.u16le(2);
  const std::uint32_t record_mask = node.u32le(14);
  const std::uint8_t duplicate_mask = node.u8(18), trail_mask = node.u8(19);
  const std::uint8_t record_bits = node.u8(20), duplicate_bits = node.u8(21);
  const std::size_t info = node.u8(23);
  // At most 8 information bytes fit the 64-bit value built below, and a shift of at most 56 bits
  // stays defined for it. The information array itself must end inside the node.
  if (info == 0 || info > 8 || record_bits + duplicate_bits > 56 || 24 + count * info > node_size)
    damaged(path, "the leaf node at " + std::to_string(at) + " has key information that does not fit it");
  std::size_t end = node_size;  // the packed key bytes run backwards from here
  std::string previous;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < info; ++b) v |= std::uint64_t{node.u8(24 + i * info + b)} << (8 * b);
    // With 16 record bits, 4 duplicate bits and masks to match, 0x240005 gives record 5, 4
    // duplicates and 2 trailing blanks.
    const std::uint32_t record = static_cast<std::uint32_t>(v & record_mask);
    const std::size_t duplicates = (v >> record_bits) & duplicate_mask;
    const std::size_t trailing = (v >> (record_bits + duplicate_bits)) & trail_mask;
    // The first key has an empty predecessor, so it can share nothing. The second test keeps the
    // unsigned subtraction for own from wrapping.
    if (duplicates > previous.size() || duplicates + trailing > key_length)
      damaged(path, "key " + std::to_string(i + 1) + " of the leaf node at " + std::to_string(at) +
                             " shares or drops more bytes than a key has");
    const std::size_t own = key_length - duplicates - trailing;
    // Adding own to the left side's limit, rather than subtracting it from end, avoids unsigned
    // wrap-around.
    if (end < 24 + count * info + own)
      damaged(path, "the keys of the leaf node at " + std::to_string(at) + " overrun its key information");
    end -= own;
    // For 10-byte keys, CITY is stored as 4 bytes with 6 blanks dropped; CITYNAME after it shares
    // 4, drops 2 and stores only NAME. Blanks are put back before the key becomes previous, since
    // the next key's shared count refers to the full-length key.
    std::string key = previous.substr(0, duplicates) + std::string(node.bytes(end, own)) + std::string(trailing, ' ');
    out.push_back({key, record});
    previous = std::move(key);
  }
}

}  // namespace

KeyHeader read_header(const Reader& file, std::uint64_t at) {
  const std::string& path = file.path();
  const std::string bytes = file.read(at, header_size, "index header");
  const dbf::ByteView head(bytes, path);
  KeyHeader h;
  h.key_length = head.u16le(12);
  const std::uint8_t options = head.u8(14);
  if (h.key_length == 0 || h.key_length > 240)
    damaged(path, "key length " + std::to_string(h.key_length) + " is not one of 1 to 240");
  h.unique = (options & option_unique) != 0;
  h.descending = head.u16le(502) != 0;
  const std::size_t for_length = head.u16le(506);
  const std::size_t key_length = head.u16le(510);
  // Both expressions share one 512-byte area, the FOR condition starting right where the key
  // expression ends: with a key expression of 11 bytes it starts at 523.
  if (key_length == 0 || key_length + for_length > 512)
    damaged(path, "expressions of " + std::to_string(key_length) + " and " + std::to_string(for_length) +
                           " bytes do not fit the header's 512");
  h.key = stored_text(head.bytes(512, key_length), path, "key expression");
  if (h.key.empty()) damaged(path, "the key expression is empty");
  if (for_length > 0) h.for_condition = stored_text(head.bytes(512 + key_length, for_length), path, "FOR condition");
  const std::uint64_t root = head.u32le(0);
  check_page_offset(path, "root node", root, node_size, 0, file.size(), "node");
  return h;
}

// A tree whose only leaf has no keys gives an empty vector, so the caller decides whether that is
// acceptable.
std::vector<LeafKey> leaf_keys(const Reader& file, std::uint64_t header_at) {
  const std::string header = file.read(header_at, header_size, "index header");
  const dbf::ByteView head(header, file.path());
  const std::size_t key_length = head.u16le(12);
  std::set<std::uint64_t> seen;
  std::uint64_t at = head.u32le(0);
  std::string bytes = node_at(file, at, seen);
  // Down the first entry of each interior node to the leftmost leaf.
  while (!(dbf::ByteView(bytes, file.path()).u16le(0) & 0x02)) {
    const dbf::ByteView node(bytes, file.path());
    if (node.u16le(2) == 0 || 12 + key_length + 8 > node_size)
      damaged(file.path(), "the interior node at " + std::to_string(at) + " has no entry that fits it");
    // The pointer follows the key and its 4-byte record number: for 10-byte keys the first entry
    // starts at 12 and its pointer is at 26.
    at = u32be(node, 12 + key_length + 4);
    bytes = node_at(file, at, seen);
  }
  std::vector<LeafKey> keys;
  while (true) {
    const dbf::ByteView node(bytes, file.path());
    read_leaf(node, at, key_length, keys);
    const std::uint32_t right = node.u32le(8);
    if (right == none) break;
    at = right;
    bytes = node_at(file, at, seen);
    // Checked before the next pass because read_leaf would take an interior node's entries for
    // packed key information.
    if (!(dbf::ByteView(bytes, file.path()).u16le(0) & 0x02))
      damaged(file.path(), "the node at " + std::to_string(at) + " to the right of a leaf is not a leaf");
  }
  return keys;
}

}  // namespace rt::index::compact
