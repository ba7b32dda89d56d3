// CodePage's operations over the shared tables: decoding for the screen,
// encoding typed text, upper case and character boundaries. Building the
// tables is codepage_tables.cpp's; naming pages is codepage_names.cpp's.
#include "runtime/codepage/codepage.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "runtime/codepage/codepage_tables.hpp"
#include "runtime/codepage/codepage_unicode.hpp"

namespace rt {

using codepage_detail::DoubleByteCode;
using codepage_detail::Layout;
using codepage_detail::Tables;

namespace {

// The cast matters where char is signed: byte 0xC3 would otherwise read as a negative number and
// fail the range tests below. The caller must keep pos inside bytes.
unsigned char byte_at(std::string_view bytes, std::size_t pos) { return static_cast<unsigned char>(bytes[pos]); }

// Takes the converter's lock at the first double-byte character only, so
// text that turns out to be all one-byte characters never waits for it.
class LazyLock {
 public:
  explicit LazyLock(const Tables& tables) {
    // Only double-byte pages own a converter. For the others lock_ has no mutex, and hold() then
    // does nothing.
    if (tables.converter) lock_ = std::unique_lock(tables.converter->lock, std::defer_lock);
  }
  // May be called before each use of the converter: the first call locks, later ones find the lock
  // already owned, and the destructor releases it.
  void hold() {
    if (lock_.mutex() != nullptr && !lock_.owns_lock()) lock_.lock();
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Calls emit(ch, byte_count) for each character, ch already fit for the screen.
template <typename Emit>
void each_char(const Tables& tables, std::string_view bytes, Emit emit) {
  switch (tables.layout) {
    case Layout::single_byte:
      for (char byte : bytes) emit(tables.one_byte.shown(static_cast<unsigned char>(byte)), 1);
      return;
    case Layout::utf8:
      for (std::size_t pos = 0; pos < bytes.size();) {
        const codepage_detail::Utf8Char next = codepage_detail::utf8_char_at(bytes, pos);
        emit(codepage_detail::shown(next.ch), next.length);
        pos += next.length;
      }
      return;
    default: {
      // Once taken, the lock is kept for the rest of the walk, so emit must not call anything that
      // takes this converter's lock again: std::mutex is not recursive.
      LazyLock lock(tables);
      for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = codepage_detail::char_length_in(tables.layout, bytes, pos);
        if (length == 1) {
          emit(tables.one_byte.shown(byte_at(bytes, pos)), 1);
        } else {
          lock.hold();
          emit(codepage_detail::shown(tables.converter->decode(bytes.substr(pos, length))), length);
        }
        pos += length;
      }
    }
  }
}

// Surrogates and values past U+10FFFF are refused here because utf8_of would write U+FFFD's bytes
// for them, and encode() would never report them.
bool encodable_in_utf8(char32_t ch) { return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF); }

// The bytes of ch in the page, or nothing when the page cannot hold it.
std::string bytes_of(const Tables& tables, char32_t ch, LazyLock& lock) {
  if (tables.layout == Layout::utf8) return encodable_in_utf8(ch) ? utf8_of(ch) : std::string();
  // The one-byte table is asked first, so a character with a one-byte form needs neither iconv nor
  // the lock.
  if (const std::optional<unsigned char> byte = tables.one_byte.byte_of(ch)) return std::string(1, static_cast<char>(*byte));
  // One-byte pages have no converter, so they must leave before it is used. encode() takes the
  // empty string as a refusal.
  if (tables.layout == Layout::single_byte) return {};
  lock.hold();
  return tables.converter->encode(ch);
}

// The upper case of every character below U+0800 (one or two bytes in
// UTF-8), the character itself where its upper case takes another number of
// bytes: unicode_upper() asked once for each, not for every character of
// every text.
const std::array<char16_t, 0x800>& short_uppers() {
  static const std::array<char16_t, 0x800> table = [] {
    std::array<char16_t, 0x800> t{};
    for (char32_t ch = 0; ch < 0x800; ++ch) {
      const char32_t upper = codepage_detail::unicode_upper(ch);
      const bool same_length = ch < 0x80 ? upper < 0x80 : upper >= 0x80 && upper < 0x800;
      t[ch] = static_cast<char16_t>(same_length ? upper : ch);
    }
    return t;
  }();
  return table;
}

// Rewrites the text in place without changing its length. One- and two-byte characters go through
// the table; longer ones and malformed bytes take the slower path at the bottom of the loop.
void upper_utf8(std::string& text) {
  const std::array<char16_t, 0x800>& uppers = short_uppers();
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char lead = byte_at(text, pos);
    if (lead < 0x80) {
      text[pos++] = static_cast<char>(uppers[lead]);
      continue;
    }
    // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms. A lead
    // without a continuation byte after it also falls through to utf8_char_at.
    if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() && (byte_at(text, pos + 1) & 0xC0) == 0x80) {
      // é is C3 A9: 0x03 << 6 | 0x29 gives 0xE9. Its upper case 0xC9 is written back as 0xC0 | 3
      // and 0x80 | 0x09, that is C3 89.
      const char16_t upper = uppers[(lead & 0x1F) << 6 | (byte_at(text, pos + 1) & 0x3F)];
      text[pos] = static_cast<char>(0xC0 | upper >> 6);
      text[pos + 1] = static_cast<char>(0x80 | (upper & 0x3F));
      pos += 2;
      continue;
    }
    const codepage_detail::Utf8Char next = codepage_detail::utf8_char_at(text, pos);
    // Malformed bytes decode to U+FFFD and are stepped over unchanged; converting them would lose
    // the original byte.
    if (next.ch != replacement_character) {
      const std::string upper = utf8_of(codepage_detail::unicode_upper(next.ch));
      if (upper.size() == next.length) text.replace(pos, next.length, upper);
    }
    pos += next.length;
  }
}

// Walks character by character because a trail byte can look like an ASCII letter: in CP932 the
// pair 83 61 ends in the value of 'a', which must not be upper-cased by itself.
void upper_double_byte(const Tables& tables, std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = codepage_detail::char_length_in(tables.layout, text, pos);
    if (length == 1) {
      text[pos] = static_cast<char>(tables.one_byte.upper(byte_at(text, pos)));
    } else {
      // Lead byte high, trail byte low, the same packing as the keys of upper_pairs. In CP932 the
      // full-width ａ, 82 81, becomes 0x8281 and its capital 0x8260 is split back into 82 60.
      const auto code = static_cast<DoubleByteCode>(byte_at(text, pos) << 8 | byte_at(text, pos + 1));
      const auto& pairs = tables.upper_pairs;
      const auto found = std::lower_bound(pairs.begin(), pairs.end(), code,
                                          [](const auto& entry, DoubleByteCode key) { return entry.first < key; });
      if (found != pairs.end() && found->first == code) {
        text[pos] = static_cast<char>(found->second >> 8);
        text[pos + 1] = static_cast<char>(found->second & 0xFF);
      }
    }
    pos += length;
  }
}

}  // namespace

CodePage::CodePage() : CodePage(cp437()) {}

CodePage::CodePage(std::string_view name) : CodePage(codepage_detail::tables_for(name)) {}

// The two flags read tables_, not the parameter, which is empty after the move. This relies on
// tables_ being declared before them in the class.
CodePage::CodePage(std::shared_ptr<const Tables> tables)
    : tables_(std::move(tables)),
      multibyte_(tables_->layout != Layout::single_byte),
      utf8_(tables_->layout == Layout::utf8) {}

// The static is built at the first call and copied afterwards, so default construction skips the
// lookup in tables_for. It uses the private constructor; calling CodePage() here would recurse.
CodePage CodePage::cp437() {
  static const CodePage page(codepage_detail::tables_for("CP437"));
  return page;
}

const std::string& CodePage::name() const { return tables_->name; }


std::u32string CodePage::decode(std::string_view bytes) const {
  std::u32string out;
  // A character takes at least one byte, so the byte count is an upper bound for the number of
  // characters.
  out.reserve(bytes.size());
  each_char(*tables_, bytes, [&](char32_t ch, std::size_t) { out += ch; });
  return out;
}

void CodePage::decode(std::string_view bytes, std::vector<Decoded>& out) const {
  out.clear();
  each_char(*tables_, bytes,
            [&](char32_t ch, std::size_t length) { out.push_back({ch, static_cast<std::uint8_t>(length)}); });
}

EncodeResult CodePage::encode(std::u32string_view text) const {
  EncodeResult result;
  result.bytes.reserve(text.size());
  // One lock object serves the whole text, so the converter is locked at most once per call.
  LazyLock lock(*tables_);
  for (char32_t ch : text) {
    const std::string bytes = bytes_of(*tables_, ch, lock);
    if (bytes.empty()) {
      result.unencodable = ch;
      break;
    }
    result.bytes += bytes;
  }
  return result;
}

EncodeResult CodePage::encode_utf8(std::string_view text) const { return encode(utf32_of_utf8(text)); }

std::string CodePage::upper(std::string_view bytes) const {
  std::string text(bytes);
  switch (tables_->layout) {
    case Layout::single_byte:
      for (char& byte : text) byte = static_cast<char>(tables_->one_byte.upper(static_cast<unsigned char>(byte)));
      break;
    case Layout::utf8: upper_utf8(text); break;
    default: upper_double_byte(*tables_, text);
  }
  return text;
}

// Decodes the text, lowers each character and encodes it back, keeping the original bytes whenever
// a step does not fit. Unlike upper(), it has no prepared tables to use.
std::string CodePage::lower(std::string_view bytes) const {
  std::string text;
  text.reserve(bytes.size());
  std::vector<Decoded> decoded;
  decode(bytes, decoded);
  std::size_t at = 0;
  for (const Decoded& d : decoded) {
    const std::string_view raw = bytes.substr(at, d.bytes);
    at += d.bytes;
    const unsigned char first = static_cast<unsigned char>(raw[0]);
    // Handled before looking at d.ch, because control bytes decode to PC glyphs and must come back
    // as the bytes they were.
    if (raw.size() == 1 && first < 0x80) {  // ASCII (its control bytes left alone)
      text += first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : static_cast<char>(first);
      continue;
    }
    const char32_t low = d.ch == replacement_character ? d.ch : codepage_detail::unicode_lower(d.ch);
    if (low == d.ch) {
      text += raw;
      continue;
    }
    // É in CP1252 is C9: it decodes to U+00C9, lowers to U+00E9 and encodes to E9, one byte again,
    // so it is accepted. The earlier decode has already released the converter's lock, which
    // encode may need.
    const EncodeResult back = encode(std::u32string(1, low));
    text += !back.unencodable && back.bytes.size() == raw.size() ? back.bytes : std::string(raw);
  }
  return text;
}

bool CodePage::first_is(std::string_view bytes, LetterTest test) const {
  if (bytes.empty()) return false;
  const std::size_t length = std::max<std::size_t>(1, char_length(bytes, 0));
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  char32_t ch = first;
  // Printable ASCII in a one-byte character is its own code point and skips the decoding. The rest
  // must be decoded, since the meaning of its bytes depends on the page.
  if (length > 1 || first >= 0x80) {
    std::vector<Decoded> decoded;
    decode(bytes.substr(0, length), decoded);
    ch = decoded.empty() ? replacement_character : decoded.front().ch;
  } else if (first < 0x20 || first == 0x7F) {
    return false;  // a control byte is no letter
  }
  if (ch == replacement_character) return false;
  switch (test) {
    case LetterTest::alpha: return codepage_detail::unicode_is_alpha(ch);
    case LetterTest::upper: return codepage_detail::unicode_is_upper(ch);
    case LetterTest::lower: return codepage_detail::unicode_is_lower(ch);
  }
  return false;
}

// The bound is checked here because char_length_in reads bytes[pos] without checking. Loops that
// step by this result must stop at the end, where it is 0.
std::size_t CodePage::char_length(std::string_view bytes, std::size_t pos) const {
  if (pos >= bytes.size()) return 0;
  return codepage_detail::char_length_in(tables_->layout, bytes, pos);
}

// Has to walk from the start, since a byte's value alone does not tell a trail byte from a lead.
// Landing beyond pos means that pos is inside a character.
bool CodePage::is_boundary(std::string_view bytes, std::size_t pos) const {
  if (pos > bytes.size()) return false;
  if (!multibyte()) return true;
  std::size_t at = 0;
  while (at < pos) at += char_length(bytes, at);
  return at == pos;
}

// For the UTF-8 bytes 61 C3 A9 and width 2, the walk reaches 1, sees that two more bytes would
// make 3, and returns 1. As width is below the size here, char_length never returns 0 in the loop.
std::size_t CodePage::cut(std::string_view bytes, std::size_t width) const {
  if (width >= bytes.size()) return bytes.size();
  if (!multibyte()) return width;
  std::size_t at = 0;
  for (std::size_t next = char_length(bytes, at); at + next <= width; next = char_length(bytes, at)) at += next;
  return at;
}

// In CP932, looking for "A" in 83 41 41 first hits position 1, the trail byte of a pair. The start
// cursor jumps to 2, so that hit is dropped, and the next one at 2 is returned.
std::size_t CodePage::find(std::string_view haystack, std::string_view needle, std::size_t from) const {
  if (!multibyte() || (utf8_ && !needle.empty() && all_ascii(needle))) return haystack.find(needle, from);
  // Both cursors only move forward over the haystack, whatever the candidates.
  std::size_t start = 0;  // the first character boundary not before the candidate
  std::size_t end = 0;    // the first character boundary not before the candidate's end
  for (std::size_t at = haystack.find(needle, from); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    while (start < at) start += char_length(haystack, start);
    if (start != at) continue;
    const std::size_t stop = at + needle.size();
    // The end can be no earlier than the start, so the walk resumes from whichever cursor is
    // further on.
    end = std::max(end, start);
    while (end < stop) end += char_length(haystack, end);
    if (end == stop) return at;
  }
  return std::string_view::npos;
}

std::size_t CodePage::char_count(std::string_view bytes) const {
  if (!multibyte()) return bytes.size();
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); at += char_length(bytes, at)) ++count;
  return count;
}

}  // namespace rt
