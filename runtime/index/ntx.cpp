// The .NTX header read and checked, and a whole index written one level at a
// time from the leaves up, every leaf at the same depth.
#include "runtime/index/ntx.hpp"

#include <algorithm>
#include <cstring>
#include <vector>


namespace rt::index::ntx {

namespace {

void put32(std::string& page, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) page[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& page, std::size_t at, std::uint16_t v) {
  page[at] = static_cast<char>(v);
  page[at + 1] = static_cast<char>(v >> 8);
}

// `count` things split into `parts` runs as even as can be: the size of run i.
std::size_t share(std::size_t count, std::size_t parts, std::size_t i) {
  return count / parts + (i < count % parts ? 1 : 0);
}

// One level of the tree: its pages, and between each two of them the key
// that stands between them in the level above.
struct Level {
  std::vector<std::uint32_t> pages;      // offsets in the file
  std::vector<std::size_t> separators;   // indexes of keys; pages.size() - 1 of them
};

class PageWriter {
 public:
  PageWriter(const SortedKeys& keys, PageFile& out)
      : keys_(keys), out_(out), item_(keys.key_length + 8), most_(items_per_page(keys.key_length)) {}

  std::size_t most() const { return most_; }

  // A page of the items `entries` (indexes of keys), with `below` the pages
  // before each and after the last (empty in a leaf); its offset.
  std::uint32_t write(const std::vector<std::size_t>& entries, const std::uint32_t* below) {
    std::string page(page_size, '\0');
    put16(page, 0, static_cast<std::uint16_t>(entries.size()));
    const std::size_t slots = 2 + 2 * (most_ + 1);
    for (std::size_t s = 0; s <= most_; ++s) put16(page, 2 + 2 * s, static_cast<std::uint16_t>(slots + s * item_));
    for (std::size_t i = 0; i <= entries.size(); ++i) {
      const std::size_t at = slots + i * item_;
      if (below) put32(page, at, below[i]);
      if (i == entries.size()) break;
      if (i + 16 < entries.size()) keys_.prefetch(entries[i + 16]);
      put32(page, at + 4, keys_.record(entries[i]));
      std::memcpy(&page[at + 8], keys_.key(entries[i]).data(), keys_.key_length);
    }
    const std::uint32_t offset = out_.pages() * static_cast<std::uint32_t>(page_size);
    out_.append(page);
    return offset;
  }

 private:
  const SortedKeys& keys_;
  PageFile& out_;
  std::size_t item_, most_;
};

}  // namespace

KeyHeader read(dbf::ByteView page0, std::uint64_t file_size) {
  const std::string& path = page0.path();
  if (page0.size() < page_size || file_size < 2 * page_size)
    damaged(path, "the file is shorter than a header and one page");
  const std::uint16_t signature = page0.u16le(0);
  if ((signature & 0xFF) != 6 && (signature & 0xFF) != 7)
    damaged(path, "signature " + std::to_string(signature) + " is not an NTX signature (6 or 7)");
  const std::uint32_t root = page0.u32le(4);
  const std::uint16_t item = page0.u16le(12);
  const std::uint16_t key_length = page0.u16le(14);
  const std::uint16_t most = page0.u16le(18);
  if (key_length == 0 || key_length > max_key_length || item != key_length + 8)
    damaged(path, "key size " + std::to_string(key_length) + " with item size " + std::to_string(item) +
                           " is not a key size of 1 to 250 and that + 8");
  if (most < 2 || 2 + (std::size_t{most} + 1) * (item + 2) > page_size)
    damaged(path, std::to_string(most) + " items of " + std::to_string(item) + " bytes do not fit a page");
  check_page_offset(path, "root page", root, page_size, page_size, file_size, "page");
  KeyHeader h;
  h.key = stored_text(page0.bytes(22, 256), path, "key expression");
  if (h.key.empty()) damaged(path, "the key expression is empty");
  h.for_condition = stored_text(page0.bytes(282, 256), path, "FOR condition");
  h.key_length = key_length;
  h.decimals = page0.u16le(16);
  h.unique = page0.u8(278) != 0;
  h.descending = page0.u8(280) != 0;
  return h;
}

void write(const KeyHeader& header, const SortedKeys& keys, PageFile& out) {
  PageWriter writer(keys, out);
  const std::size_t most = writer.most();
  const std::size_t n = keys.size();

  // The leaves: each with at most `most` items, one key between each two.
  Level level;
  const std::size_t leaves = (n + 1 + most) / (most + 1);  // ceil((n + 1) / (most + 1)), at least 1
  std::vector<std::size_t> entries;
  for (std::size_t i = 0, at = 0; i < leaves; ++i) {
    entries.clear();
    for (std::size_t k = share(n - (leaves - 1), leaves, i); k > 0; --k) entries.push_back(at++);
    level.pages.push_back(writer.write(entries, nullptr));
    if (i + 1 < leaves) level.separators.push_back(at++);
  }
  // Each level above: at most most + 1 pages below a page, at least two.
  while (level.pages.size() > 1) {
    const std::size_t count = level.pages.size();
    const std::size_t parts = (count + most) / (most + 1);
    Level above;
    for (std::size_t p = 0, at = 0; p < parts; ++p) {
      const std::size_t k = share(count, parts, p);
      entries.assign(level.separators.begin() + static_cast<std::ptrdiff_t>(at),
                     level.separators.begin() + static_cast<std::ptrdiff_t>(at + k - 1));
      above.pages.push_back(writer.write(entries, &level.pages[at]));
      if (p + 1 < parts) above.separators.push_back(level.separators[at + k - 1]);
      at += k;
    }
    level = std::move(above);
  }

  std::string head(page_size, '\0');
  put16(head, 0, 6);
  put16(head, 2, 1);
  put32(head, 4, level.pages.front());
  put16(head, 12, static_cast<std::uint16_t>(keys.key_length + 8));
  put16(head, 14, static_cast<std::uint16_t>(keys.key_length));
  put16(head, 16, header.decimals);
  put16(head, 18, static_cast<std::uint16_t>(most));
  put16(head, 20, static_cast<std::uint16_t>(most / 2));
  std::memcpy(&head[22], header.key.data(), std::min<std::size_t>(header.key.size(), 255));
  head[278] = header.unique ? 1 : 0;
  head[280] = header.descending ? 1 : 0;
  std::memcpy(&head[282], header.for_condition.data(), std::min<std::size_t>(header.for_condition.size(), 255));
  out.write_header(head);
}

}  // namespace rt::index::ntx
