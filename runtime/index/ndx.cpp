// The .NDX header read and checked, and a whole index written bottom-up: the
// leaves full, then each level above them, the root last.
#include "runtime/index/ndx.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rt::index::ndx {

namespace {

void put32(std::string& page, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) page[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& page, std::size_t at, std::uint16_t v) {
  page[at] = static_cast<char>(v);
  page[at + 1] = static_cast<char>(v >> 8);
}

// A page written, with the greatest key under it (for the page above).
struct Written {
  std::uint32_t page;
  std::size_t last_key;  // index into the sorted keys
};

// A stored key in `page` at `at`: a character key as it is, a numeric one as
// the double. Inlined: every key of the leaves goes through it.
[[gnu::always_inline]] inline void put_key(std::string& page, std::size_t at, const SortedKeys& keys, std::size_t i) {
  const std::string_view key = keys.key(i);
  if (keys.form == KeyForm::ordered_double) {
    const double value = ordered_double_value(key);
    std::memcpy(&page[at], &value, sizeof value);  // little-endian hosts only, as the engine
  } else {
    std::memcpy(&page[at], key.data(), keys.key_length);
  }
}

// The leaves, full, each key with its record; one empty leaf when there are
// no keys.
std::vector<Written> write_leaves(const SortedKeys& keys, std::string& page, PageFile& out) {
  const std::size_t entry = entry_size(keys.key_length);
  const std::size_t per_page = keys_per_page(keys.key_length);
  std::vector<Written> level;
  for (std::size_t first = 0; first < keys.size() || level.empty(); first += per_page) {
    std::fill(page.begin(), page.end(), '\0');
    const std::size_t n = std::min(per_page, keys.size() - first);
    put32(page, 0, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      keys.prefetch(first + i + 16);
      const std::size_t at = 4 + i * entry;
      put32(page, at + 4, keys.record(first + i));
      put_key(page, at + 8, keys, first + i);
    }
    level.push_back({out.pages(), n == 0 ? 0 : first + n - 1});
    out.append(page);
    if (n == 0) break;
  }
  return level;
}

// How many pages of a level go below each page above it: up to per_page + 1,
// and never one alone (a page of no key): the last page takes one from the
// one before.
std::vector<std::size_t> pages_below_each(std::size_t pages, std::size_t per_page) {
  std::vector<std::size_t> sizes;
  for (std::size_t left = pages; left > 0;) {
    const std::size_t n = std::min(left, per_page + 1);
    sizes.push_back(n);
    left -= n;
  }
  if (sizes.back() == 1) {
    --sizes[sizes.size() - 2];
    ++sizes.back();
  }
  return sizes;
}

// The level above `level`: each page the page numbers of its pages below and,
// between them, the greatest key of each but the last.
std::vector<Written> write_level_above(const std::vector<Written>& level, const SortedKeys& keys, std::string& page,
                                       PageFile& out) {
  const std::size_t entry = entry_size(keys.key_length);
  std::vector<Written> above;
  std::size_t at_child = 0;
  for (const std::size_t n : pages_below_each(level.size(), keys_per_page(keys.key_length))) {
    std::fill(page.begin(), page.end(), '\0');
    put32(page, 0, static_cast<std::uint32_t>(n - 1));
    for (std::size_t i = 0; i < n; ++i) {
      const Written& child = level[at_child + i];
      const std::size_t at = 4 + i * entry;
      put32(page, at, child.page);
      if (i + 1 < n) put_key(page, at + 8, keys, child.last_key);
    }
    above.push_back({out.pages(), level[at_child + n - 1].last_key});
    out.append(page);
    at_child += n;
  }
  return above;
}

// Page 0, written last: the root, the pages, the key's sizes, type and expression.
void write_header(const KeyHeader& header, std::size_t length, std::uint32_t root, PageFile& out) {
  std::string head(page_size, '\0');
  put32(head, 0, root);
  put32(head, 4, out.pages());
  put16(head, 12, static_cast<std::uint16_t>(length));
  put16(head, 14, static_cast<std::uint16_t>(keys_per_page(length)));
  put16(head, 16, header.type == KeyType::character ? 0 : 1);
  put16(head, 18, static_cast<std::uint16_t>(entry_size(length)));
  head[23] = header.unique ? 1 : 0;
  std::memcpy(&head[24], header.key.data(), std::min(header.key.size(), page_size - 25));
  out.write_header(head);
}

}  // namespace

KeyHeader read(dbf::ByteView page0, std::uint64_t file_size) {
  const std::string& path = page0.path();
  if (page0.size() < page_size || file_size < 2 * page_size)
    damaged(path, "the file is shorter than a header and one page");
  const std::uint32_t root = page0.u32le(0);
  const std::uint32_t pages = page0.u32le(4);
  const std::uint16_t key_length = page0.u16le(12);
  const std::uint16_t per_page = page0.u16le(14);
  const std::uint16_t type = page0.u16le(16);
  const std::uint16_t entry = page0.u16le(18);
  if (type > 1) damaged(path, "key type " + std::to_string(type) + " is neither 0 (character) nor 1 (numeric)");
  if (key_length == 0 || key_length > max_key_length || (type == 1 && key_length != 8))
    damaged(path, "key length " + std::to_string(key_length) + " is not one of a " +
                           (type == 1 ? "numeric key (8)" : "character key (1 to 100)"));
  if (entry != entry_size(key_length))
    damaged(path, "entry size " + std::to_string(entry) + " does not fit key length " + std::to_string(key_length));
  if (per_page == 0 || 8 + std::size_t{per_page} * entry > page_size)
    damaged(path, std::to_string(per_page) + " keys of " + std::to_string(entry) + " bytes do not fit a page");
  if (root == 0 || root >= pages || std::uint64_t{pages} * page_size > file_size + page_size)
    damaged(path, "root page " + std::to_string(root) + " of " + std::to_string(pages) +
                           " pages does not lie in the file of " + std::to_string(file_size) + " bytes");
  KeyHeader h;
  h.key = stored_text(page0.bytes(24, page_size - 24), path, "key expression");
  if (h.key.empty()) damaged(path, "the key expression is empty");
  h.type = type == 1 ? KeyType::numeric : KeyType::character;
  h.key_length = key_length;
  h.unique = page0.u8(23) != 0;
  return h;
}

void write(const KeyHeader& header, const SortedKeys& keys, PageFile& out) {
  std::string page(page_size, '\0');
  std::vector<Written> level = write_leaves(keys, page, out);
  while (level.size() > 1) level = write_level_above(level, keys, page, out);
  write_header(header, keys.key_length, level.front().page, out);
}

}  // namespace rt::index::ndx
