// What an index file says about itself: its format (told by the extension),
// and for each index it holds (one, or one per tag of a compound file) the
// key expression, the FOR condition and the flags. The formats' layouts are
// in their own files (ndx.hpp, ntx.hpp, idx.hpp, mdx.hpp, cdx.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::index {

enum class Format { ndx, ntx, idx, mdx, cdx };

// "NDX", "NTX", ...
const char* format_name(Format format);
// The format of a file name by its extension, in any case; nullopt for none.
std::optional<Format> format_of_name(std::string_view file_name);
// Whether the file holds tags (.MDX, .CDX).
bool is_compound(Format format);

enum class KeyType : std::uint8_t { character, numeric, date, unknown };

// One index: the single one of a file, or one tag of a compound file.
struct KeyHeader {
  std::string tag;            // the tag's name; empty for a single-index file
  std::string key;            // the key expression, as stored
  std::string for_condition;  // empty when there is none
  KeyType type = KeyType::unknown;
  std::uint16_t key_length = 0;
  std::uint16_t decimals = 0;  // NTX: a numeric key's decimals
  bool unique = false;
  bool descending = false;
};

struct IndexHeader {
  Format format = Format::ndx;
  std::vector<KeyHeader> keys;  // one for a single-index file
};

// Reads the header (and a compound file's tag table) of the index file at
// `path`, of the format its name says. A file that is not what its format
// says raises an rt::Error of kind damaged that names the file and the fault;
// one that cannot be read, of kind file.
IndexHeader read_header(const std::string& path, Format format);

// "Damaged index CUSTNAME.NDX: key length 0 is not ...": kind damaged.
[[noreturn]] void damaged(const std::string& path, std::string_view fault);

// Checks that `offset`, a pointer the header holds to a page (or node) of
// `page_size` bytes, names a whole one of the file of `file_size` bytes past
// its first `header_size`; else raises (damaged) saying what is wrong with it:
// "root page offset 1500 is not on a 1024-byte page boundary". `what` is
// "root page" or "root node"; `unit` "page" or "node".
void check_page_offset(const std::string& path, std::string_view what, std::uint64_t offset, std::size_t page_size,
                       std::uint64_t header_size, std::uint64_t file_size, std::string_view unit);

// A text stored NUL-terminated in `bytes`: up to the first NUL, trailing
// blanks dropped. Raises (damaged, naming `what`) when it holds a control byte.
std::string stored_text(std::string_view bytes, const std::string& path, std::string_view what);

}  // namespace rt::index
