// Memo files built byte by byte for the tests, in each format, with the table
// whose memo field points into them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/memo.hpp"
#include "table_builder.hpp"

namespace dbftest {

class MemoBuilder {
 public:
  explicit MemoBuilder(rt::dbf::MemoFormat format, std::uint32_t block_size = 512)
      : format_(format), block_size_(format == rt::dbf::MemoFormat::dbase3 ? 512 : block_size) {
    bytes_.assign(((512 + block_size_ - 1) / block_size_) * block_size_, '\0');
  }

  // A memo of `text` in new blocks; its first block. `type` is FoxPro's (1 text).
  std::uint32_t add(std::string_view text, std::uint32_t type = 1) {
    const std::uint32_t block = static_cast<std::uint32_t>(bytes_.size() / block_size_);
    std::string memo;
    switch (format_) {
      case rt::dbf::MemoFormat::dbase3:
        memo = std::string(text) + "\x1A\x1A";
        break;
      case rt::dbf::MemoFormat::dbase4:
        memo = std::string("\xFF\xFF\x08\x00", 4) + le32(static_cast<std::uint32_t>(text.size() + 8)) +
               std::string(text);
        break;
      case rt::dbf::MemoFormat::foxpro:
        memo = be32(type) + be32(static_cast<std::uint32_t>(text.size())) + std::string(text);
        break;
    }
    memo.resize((memo.size() + block_size_ - 1) / block_size_ * block_size_, '\0');
    bytes_ += memo;
    return block;
  }

  // The file: the header's next free block is the end.
  std::string bytes() const {
    std::string out = bytes_;
    const std::uint32_t next = static_cast<std::uint32_t>(out.size() / block_size_);
    if (format_ == rt::dbf::MemoFormat::foxpro) {
      out.replace(0, 4, be32(next));
      out[6] = static_cast<char>(block_size_ >> 8);
      out[7] = static_cast<char>(block_size_ & 0xFF);
    } else {
      out.replace(0, 4, le32(next));
      if (format_ == rt::dbf::MemoFormat::dbase4) {
        out[16] = 0;
        out[20] = static_cast<char>(block_size_ & 0xFF);
        out[21] = static_cast<char>(block_size_ >> 8);
      }
    }
    return out;
  }

  static std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  static std::string be32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
  }

 private:
  rt::dbf::MemoFormat format_;
  std::uint32_t block_size_;
  std::string bytes_;
};

// One kind of table with a memo field: its version byte, memo format and
// file extension, and the width of its pointer.
struct MemoKind {
  const char* name;
  std::uint8_t version;
  rt::dbf::MemoFormat format;
  std::uint32_t block_size;
  const char* extension;
  unsigned pointer_width;  // 10 ASCII digits, or 4 bytes (Visual FoxPro)
};

inline const std::vector<MemoKind>& memo_kinds() {
  static const std::vector<MemoKind> kinds = {
      {"dBASE III", 0x83, rt::dbf::MemoFormat::dbase3, 512, "DBT", 10},
      {"dBASE IV", 0x8B, rt::dbf::MemoFormat::dbase4, 1024, "DBT", 10},
      {"FoxPro 2", 0xF5, rt::dbf::MemoFormat::foxpro, 64, "FPT", 10},
      {"Visual FoxPro", 0x30, rt::dbf::MemoFormat::foxpro, 64, "FPT", 4},
  };
  return kinds;
}

// The pointer bytes of a record naming `block` (0: none).
inline std::string memo_pointer(const MemoKind& kind, std::uint32_t block) {
  if (kind.pointer_width == 4) return MemoBuilder::le32(block);
  if (block == 0) return std::string(10, ' ');
  const std::string digits = std::to_string(block);
  return std::string(10 - digits.size(), ' ') + digits;
}

// A table NAME C(name_width), NOTES M whose records hold `memos` ("": no
// memo), and its memo file.
struct MemoTable {
  std::string table, memo;  // the files' bytes
};
inline MemoTable memo_table(const MemoKind& kind, const std::vector<std::string>& memos,
                            const std::vector<bool>& deleted = {}, unsigned name_width = 8) {
  MemoBuilder m(kind.format, kind.block_size);
  TableBuilder t(kind.version);
  t.field("NAME", 'C', name_width).field("NOTES", 'M', kind.pointer_width);
  if (name_width > 255) t.wide_widths();
  for (std::size_t i = 0; i < memos.size(); ++i)
    t.record({"R" + std::to_string(i + 1), memo_pointer(kind, memos[i].empty() ? 0 : m.add(memos[i]))},
             i < deleted.size() && deleted[i]);
  return {t.bytes(), m.bytes()};
}

}  // namespace dbftest
