// Code pages of table text: deciding which one a table uses, showing its bytes
// as Unicode, turning typed text into its bytes, upper case, and where the
// characters of multi-byte pages begin. Reading headers and .cpg files, and
// drawing on the screen, are left to the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

namespace codepage_detail {
struct Tables;
}

// Canonical names are spellings iconv accepts: "CP437", "CP1252", "UTF-8",
// "ISO-8859-1", "MACINTOSH", "CP932"...

// The code page a dBASE/FoxPro language-driver byte stands for; nullopt for 0
// (not marked) and for values this program does not know.
std::optional<std::string> codepage_of_language_driver(std::uint8_t ldid);

// Reads a code page as .cpg files and users write it ("UTF-8", "ANSI 1252",
// "cp1251", "OEM 850", "88591", "Shift_JIS", a BOM, blanks, a newline...).
// Nullopt when the text names no code page this machine can convert, or one
// this program cannot handle (stateful pages, UTF-16, pages not ASCII below 0x80).
std::optional<std::string> codepage_of_name(std::string_view text);

// For messages: "code page 1251", "UTF-8", "ISO-8859-1".
std::string codepage_label(std::string_view name);

inline constexpr char32_t replacement_character = U'\uFFFD';

// Whether every byte is below 0x80. In UTF-8 such a byte is always a whole
// character (no character of more bytes holds one), so text of them matches
// byte for byte only where characters start and end.
// Eight bytes at a time, and a short text in two loads that may overlap: the
// pass asks this of its search text at every record.
inline bool all_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  const auto load = [](const char* at, std::size_t length) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, length);
    return word;
  };
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) any |= load(p, 8);
  if (n >= 4)
    any |= load(p, 4) | load(p + n - 4, 4);
  else if (n >= 2)
    any |= load(p, 2) | load(p + n - 2, 2);
  else if (n == 1)
    any |= load(p, 1);
  return (any & 0x8080808080808080ULL) == 0;
}

// UTF-8 of one character; surrogates and values past U+10FFFF give U+FFFD's.
std::string utf8_of(char32_t ch);
// One U+FFFD for each byte that is not part of a well-formed sequence.
std::u32string utf32_of_utf8(std::string_view text);

struct Decoded {
  char32_t ch;
  std::uint8_t bytes;  // how many bytes of the table text it took
};

struct EncodeResult {
  std::string bytes;                     // the text up to the first character refused
  std::optional<char32_t> unencodable;  // that character, if any
};

// A code page, cheap to copy: every CodePage of one page shares the tables
// built the first time the page was asked for. Safe to use from several threads.
class CodePage {
 public:
  CodePage();  // CP437
  // Takes anything codepage_of_name reads; throws std::invalid_argument otherwise.
  explicit CodePage(std::string_view name);
  static CodePage cp437();

  const std::string& name() const;
  // Whether `other` is this very page (every CodePage of one page shares its tables).
  bool same_page(const CodePage& other) const { return tables_ == other.tables_; }
  // Asked for every record of a pass: kept in the value, no call.
  bool multibyte() const { return multibyte_; }
  bool utf8() const { return utf8_; }

  // One char32_t per character, ready for the screen: control bytes come out
  // as the PC glyphs (☺ ♪ ◙ ⌂, NUL as a blank); whatever the page leaves
  // undefined, and C1 controls, as U+FFFD, which the caller shows with a
  // stand-in of its own. On multi-byte pages each bad byte is one U+FFFD.
  std::u32string decode(std::string_view bytes) const;
  // The same, with each character's width in bytes; replaces out's contents.
  void decode(std::string_view bytes, std::vector<Decoded>& out) const;

  // Stops at the first character the page cannot hold; nothing is ever
  // approximated. A PC glyph the page has no character of its own for gives
  // back the control byte it is shown for.
  EncodeResult encode(std::u32string_view text) const;
  EncodeResult encode_utf8(std::string_view text) const;

  // Upper case within the page: a letter changes only when its upper case is
  // a character of the page (é→É in 1252; ÿ stays in ISO-8859-1, which has no
  // Ÿ). The result always has the input's length: on multi-byte pages a
  // letter whose upper case takes a different number of bytes is left alone.
  // CP437 upper-cases its accented letters too (ä→Ä, é→É, ñ→Ñ...) and its
  // Greek σ→Σ, φ→Φ; callers wanting the old a-z-only behaviour do that themselves.
  std::string upper(std::string_view bytes) const;

  // Lower case within the page, by the same rules as upper(): É→é in 1252;
  // a letter whose lower case the page lacks, or whose lower case takes
  // another number of bytes, is left alone.
  std::string lower(std::string_view bytes) const;
  // The first character of `bytes` as a letter of the page: a letter at all,
  // an upper-case one, a lower-case one. False for an empty text.
  enum class LetterTest { alpha, upper, lower };
  bool first_is(std::string_view bytes, LetterTest test) const;

  // Bytes in the character starting at pos: 1 on one-byte pages and for a
  // byte that starts no valid character; 0 at or past the end.
  std::size_t char_length(std::string_view bytes, std::size_t pos) const;
  // Whether a character starts at pos (the end counts), reading from the start.
  bool is_boundary(std::string_view bytes, std::size_t pos) const;
  // The longest prefix of at most `width` bytes that splits no character.
  std::size_t cut(std::string_view bytes, std::size_t width) const;
  // The first match at or after `from` that starts and ends on character
  // boundaries, or npos. However many raw matches fall inside characters,
  // the haystack's boundaries are walked only once.
  std::size_t find(std::string_view haystack, std::string_view needle, std::size_t from = 0) const;
  std::size_t char_count(std::string_view bytes) const;

 private:
  explicit CodePage(std::shared_ptr<const codepage_detail::Tables> tables);
  std::shared_ptr<const codepage_detail::Tables> tables_;
  bool multibyte_ = false;
  bool utf8_ = false;
};

}  // namespace rt
