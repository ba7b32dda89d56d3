// Small index files built byte by byte from the formats' documented layouts,
// for the tests: each holds a header and an empty tree (one empty leaf), which
// is all a header reader looks at and all a rebuild starts from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/runtime/dbf/table_builder.hpp"

namespace indextest {

using dbftest::put_u16;
using dbftest::put_u32;
using dbftest::put_u8;

inline void put_text(std::string& image, std::size_t at, const std::string& text) { image.replace(at, text.size(), text); }

inline void put_u32be(std::string& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// dBASE III .NDX: header page, then an empty leaf as the root (page 1).
inline std::string ndx(const std::string& key, std::uint16_t key_length, bool numeric, bool unique) {
  std::string f(1024, '\0');
  const std::uint16_t entry = static_cast<std::uint16_t>((key_length + 8 + 3) / 4 * 4);
  put_u32(f, 0, 1);
  put_u32(f, 4, 2);
  put_u16(f, 12, key_length);
  put_u16(f, 14, static_cast<std::uint16_t>(508 / entry));
  put_u16(f, 16, numeric ? 1 : 0);
  put_u16(f, 18, entry);
  put_u8(f, 23, unique ? 1 : 0);
  put_text(f, 24, key);
  return f;
}

// .NTX: header, then an empty leaf as the root (offset 1024).
inline std::string ntx(const std::string& key, const std::string& condition, std::uint16_t key_length,
                       std::uint16_t decimals, bool unique, bool descending) {
  std::string f(2048, '\0');
  const std::uint16_t most = static_cast<std::uint16_t>(1022 / (key_length + 10) - 1);
  put_u16(f, 0, 6);
  put_u32(f, 4, 1024);
  put_u16(f, 12, static_cast<std::uint16_t>(key_length + 8));
  put_u16(f, 14, key_length);
  put_u16(f, 16, decimals);
  put_u16(f, 18, most);
  put_u16(f, 20, static_cast<std::uint16_t>(most / 2));
  put_text(f, 22, key);
  put_u8(f, 278, unique ? 1 : 0);
  put_u8(f, 280, descending ? 1 : 0);
  put_text(f, 282, condition);
  return f;
}

// An empty compact leaf: attributes root and leaf, no keys, no siblings.
inline void empty_compact_leaf(std::string& image, std::size_t at) {
  put_u16(image, at, 3);
  put_u32(image, at + 4, 0xFFFFFFFF);
  put_u32(image, at + 8, 0xFFFFFFFF);
  put_u16(image, at + 12, 488);
}

// A compact header at `at`, its root node at `root`.
inline void compact_header(std::string& image, std::size_t at, std::uint32_t root, const std::string& key,
                           const std::string& condition, std::uint16_t key_length, std::uint8_t options,
                           bool descending) {
  put_u32(image, at, root);
  put_u32(image, at + 4, 0xFFFFFFFF);
  put_u16(image, at + 12, key_length);
  put_u8(image, at + 14, static_cast<std::uint8_t>(options | 0x20 | (condition.empty() ? 0 : 0x08)));
  put_u16(image, at + 502, descending ? 1 : 0);
  put_u16(image, at + 506, static_cast<std::uint16_t>(condition.empty() ? 0 : condition.size() + 1));
  put_u16(image, at + 510, static_cast<std::uint16_t>(key.size() + 1));
  put_text(image, at + 512, key);
  if (!condition.empty()) put_text(image, at + 512 + key.size() + 1, condition);
}

// FoxPro .IDX, standard (512-byte header) or compact (1024).
inline std::string idx(const std::string& key, const std::string& condition, bool unique, bool compact) {
  if (compact) {
    std::string f(1536, '\0');
    compact_header(f, 0, 1024, key, condition, 10, unique ? 1 : 0, false);
    empty_compact_leaf(f, 1024);
    return f;
  }
  std::string f(1024, '\0');
  put_u32(f, 0, 512);
  put_u32(f, 4, 0xFFFFFFFF);
  put_u32(f, 8, 1024);
  put_u16(f, 12, 10);
  put_u8(f, 14, static_cast<std::uint8_t>((unique ? 1 : 0) | (condition.empty() ? 0 : 0x08)));
  put_text(f, 16, key);
  put_text(f, 236, condition);
  put_u16(f, 512, 3);  // the root: an empty leaf
  return f;
}

struct Tag {
  std::string name, key, condition;
  bool unique = false;
  bool descending = false;
};

// FoxPro .CDX: the tag directory's header at 0 and its one leaf at 1024,
// holding the tags' names (key length 10) packed as a compact leaf does;
// each tag's header after it, each with an empty leaf as its root.
inline std::string cdx(const std::vector<Tag>& tags) {
  std::string f(1536 + tags.size() * 1536, '\0');
  compact_header(f, 0, 1024, "", "", 10, 0x40, false);
  put_u16(f, 510, 1);  // the directory's key expression: empty
  // The directory leaf: 3 bytes of information a key: 16 bits of record
  // (the offset of the tag's header), 4 of duplicates, 4 of trailing blanks.
  const std::size_t leaf = 1024;
  put_u16(f, leaf, 3);
  put_u16(f, leaf + 2, static_cast<std::uint16_t>(tags.size()));
  put_u32(f, leaf + 4, 0xFFFFFFFF);
  put_u32(f, leaf + 8, 0xFFFFFFFF);
  put_u32(f, leaf + 14, 0xFFFF);  // the record mask: the low 16 bits
  put_u8(f, leaf + 18, 0x0F);
  put_u8(f, leaf + 19, 0x0F);
  put_u8(f, leaf + 20, 16);
  put_u8(f, leaf + 21, 4);
  put_u8(f, leaf + 22, 4);
  put_u8(f, leaf + 23, 3);
  std::size_t end = leaf + 512;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::size_t header_at = 1536 + i * 1536;
    const std::string& name = tags[i].name;
    // The record field is 16 bits here, so the fixtures' offsets must fit it.
    const std::uint32_t info = static_cast<std::uint32_t>(header_at) | static_cast<std::uint32_t>(0) << 16 |
                               static_cast<std::uint32_t>(10 - name.size()) << 20;
    put_u8(f, leaf + 24 + 3 * i, static_cast<std::uint8_t>(info));
    put_u8(f, leaf + 24 + 3 * i + 1, static_cast<std::uint8_t>(info >> 8));
    put_u8(f, leaf + 24 + 3 * i + 2, static_cast<std::uint8_t>(info >> 16));
    end -= name.size();
    put_text(f, end, name);
    compact_header(f, header_at, static_cast<std::uint32_t>(header_at + 1024), tags[i].key, tags[i].condition, 10,
                   tags[i].unique ? 1 : 0, tags[i].descending);
    empty_compact_leaf(f, header_at + 1024);
  }
  return f;
}

// dBASE IV .MDX: the file header, the tag table at 544, each tag's header
// on a page of its own from page 5 (offset 2560).
inline std::string mdx(const std::vector<Tag>& tags, bool production) {
  std::string f(2560 + tags.size() * 1024, '\0');
  put_u8(f, 0, 2);
  put_u16(f, 20, 2);
  put_u16(f, 22, 1024);
  put_u8(f, 24, production ? 1 : 0);
  put_u8(f, 25, 48);
  put_u8(f, 26, 32);
  put_u16(f, 28, static_cast<std::uint16_t>(tags.size()));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::size_t entry = 544 + 32 * i;
    const std::uint32_t page = static_cast<std::uint32_t>(5 + 2 * i);
    put_u32(f, entry, page);
    put_text(f, entry + 4, tags[i].name);
    put_u8(f, entry + 20, 'C');
    const std::size_t at = std::size_t{page} * 512;
    put_u32(f, at, page + 1);
    put_u8(f, at + 8, static_cast<std::uint8_t>(tags[i].descending ? 0x08 : 0));
    put_u8(f, at + 9, 'C');
    put_u16(f, at + 12, 10);
    put_u8(f, at + 23, tags[i].unique ? 1 : 0);
    put_text(f, at + 24, tags[i].key);
    put_text(f, at + 244, tags[i].condition);
  }
  return f;
}

}  // namespace indextest
