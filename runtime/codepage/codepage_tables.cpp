// Building a page's tables: the lead-byte rules of the double-byte pages, the
// one-byte decode, reverse and upper-case tables, and the double-byte letters
// that have an upper case. Built once per page and process, then only read.
#include "runtime/codepage/codepage_tables.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "runtime/codepage/codepage.hpp"
#include "runtime/codepage/codepage_unicode.hpp"

namespace rt::codepage_detail {

namespace {

bool within(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// In Shift_JIS the values 0xA0 to 0xDF between the two ranges start no pair; half-width katakana
// are single bytes there. The caller must pass a double-byte layout, as any other would get the
// second rule.
bool is_lead(Layout layout, unsigned char byte) {
  if (layout == Layout::shift_jis) return within(byte, 0x81, 0x9F) || within(byte, 0xE0, 0xFC);
  return within(byte, 0x81, 0xFE);
}

// Trail ranges overlap both ASCII letters and lead bytes, so a byte's role is known only by
// reading from a character boundary.
bool is_trail(Layout layout, unsigned char byte) {
  switch (layout) {
    case Layout::shift_jis: return within(byte, 0x40, 0x7E) || within(byte, 0x80, 0xFC);
    case Layout::gbk: return within(byte, 0x40, 0x7E) || within(byte, 0x80, 0xFE);
    case Layout::uhc: return within(byte, 0x41, 0x5A) || within(byte, 0x61, 0x7A) || within(byte, 0x81, 0xFE);
    case Layout::big5: return within(byte, 0x40, 0x7E) || within(byte, 0xA1, 0xFE);
    default: return false;
  }
}

unsigned char byte_at(std::string_view bytes, std::size_t pos) { return static_cast<unsigned char>(bytes[pos]); }

// Compares exact canonical names, so aliases must be resolved before this. Any other name is taken
// for a one-byte page.
Layout layout_of(const std::string& name) {
  if (name == "UTF-8") return Layout::utf8;
  if (name == "CP932") return Layout::shift_jis;
  if (name == "CP936") return Layout::gbk;
  if (name == "CP949") return Layout::uhc;
  if (name == "CP950") return Layout::big5;
  return Layout::single_byte;
}

// Decides whether Tables gets a converter, so code that sees a single_byte or utf8 layout must
// expect a null one.
bool double_byte(Layout layout) { return layout != Layout::single_byte && layout != Layout::utf8; }

// Used for UTF-8, where a byte from 0x80 up is never a character by itself.
std::array<char32_t, 256> ascii_only() {
  std::array<char32_t, 256> chars;
  for (std::size_t byte = 0; byte < chars.size(); ++byte) chars[byte] = byte < 0x80 ? byte : undefined_char;
  return chars;
}

std::array<char32_t, 256> one_byte_naturals(Layout layout, const std::string& name, DoubleByteConverter* converter) {
  if (converter != nullptr) return converter->one_byte_naturals();
  if (layout == Layout::utf8) return ascii_only();
  // The name was accepted by codepage_of_name, which ran this same probe.
  return *single_byte_chars(name);
}

DoubleByteCode code_of(std::string_view pair) {
  return static_cast<DoubleByteCode>(byte_at(pair, 0) << 8 | byte_at(pair, 1));
}

// Also filters out what encode() returns for a refused character, the empty string, and characters
// the page writes in one byte.
bool is_pair(Layout layout, std::string_view bytes) {
  return bytes.size() == 2 && is_lead(layout, byte_at(bytes, 0)) && is_trail(layout, byte_at(bytes, 1));
}

// Every cased character of the Basic Multilingual Plane (the double-byte
// pages hold nothing beyond it) whose lower and upper forms are both pairs of
// the page that read back as themselves.
std::vector<std::pair<DoubleByteCode, DoubleByteCode>> double_byte_upper_pairs(Layout layout,
                                                                               DoubleByteConverter& converter) {
  std::vector<std::pair<DoubleByteCode, DoubleByteCode>> pairs;
  // The round trip rejects characters that iconv maps to a pair belonging to another character;
  // changing case through such a pair would alter the text's meaning.
  auto pair_of = [&](char32_t ch) -> std::optional<DoubleByteCode> {
    const std::string bytes = converter.encode(ch);
    if (!is_pair(layout, bytes) || converter.decode(bytes) != ch) return std::nullopt;
    return code_of(bytes);
  };
  // Starts past ASCII, whose letters are single bytes and belong to the one-byte table.
  for (char32_t ch = 0x80; ch <= 0xFFFF; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    const char32_t upper = unicode_upper(ch);
    // Most characters have no upper case and leave here, before the costlier iconv calls in
    // pair_of.
    if (upper == ch) continue;
    const std::optional<DoubleByteCode> lower_code = pair_of(ch);
    if (!lower_code) continue;
    if (const std::optional<DoubleByteCode> upper_code = pair_of(upper)) pairs.emplace_back(*lower_code, *upper_code);
  }
  // The pairs were collected in Unicode order, but upper_double_byte searches them by the page's
  // own code.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

// Needs pos inside bytes for the multi-byte layouts. A lead byte at the end, or before a byte that
// cannot be a trail, counts as one character: in CP932, 83 20 is read as a stray byte and a space,
// so the space is not swallowed.
std::size_t char_length_in(Layout layout, std::string_view bytes, std::size_t pos) {
  if (layout == Layout::single_byte) return 1;
  if (layout == Layout::utf8) return utf8_char_at(bytes, pos).length;
  const bool pair = is_lead(layout, byte_at(bytes, pos)) && pos + 1 < bytes.size() &&
                    is_trail(layout, byte_at(bytes, pos + 1));
  return pair ? 2 : 1;
}

OneByteChars::OneByteChars(const std::array<char32_t, 256>& natural) {
  // -1 marks a character without a byte; 0 could not, being a valid byte.
  byte_of_latin1_.fill(-1);
  for (int byte = 0xFF; byte >= 0; --byte) {  // downwards, so the lowest byte wins a shared character
    const char32_t ch = natural[byte];
    shown_[byte] = codepage_detail::shown(ch);
    if (ch == undefined_char) continue;
    if (ch < 0x100)
      byte_of_latin1_[ch] = static_cast<std::int16_t>(byte);
    else
      byte_of_rest_.emplace_back(ch, static_cast<unsigned char>(byte));
  }
  std::stable_sort(byte_of_rest_.begin(), byte_of_rest_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Needs a second pass, because the upper case may sit at any byte and natural_byte_of works only
  // once the reverse tables are filled and sorted.
  for (int byte = 0; byte < 0x100; ++byte) {
    upper_[byte] = static_cast<unsigned char>(byte);
    const char32_t ch = natural[byte];
    const char32_t upper = unicode_upper(ch);
    if (ch == undefined_char || upper == ch) continue;
    // In CP1252 é is E9, and its upper case U+00C9 is found at C9, which is stored. If the page
    // lacks the upper case, the byte keeps mapping to itself.
    if (const std::optional<unsigned char> upper_byte = natural_byte_of(upper)) upper_[byte] = *upper_byte;
  }
}

std::optional<unsigned char> OneByteChars::natural_byte_of(char32_t ch) const {
  if (ch < 0x100) {
    if (byte_of_latin1_[ch] < 0) return std::nullopt;
    return static_cast<unsigned char>(byte_of_latin1_[ch]);
  }
  const auto found = std::lower_bound(byte_of_rest_.begin(), byte_of_rest_.end(), ch,
                                      [](const auto& entry, char32_t key) { return entry.first < key; });
  if (found == byte_of_rest_.end() || found->first != ch) return std::nullopt;
  return found->second;
}

// The page's own characters win over the PC glyphs. A glyph gives its control byte only if this
// page really shows that byte as the glyph, so decoding the result brings back the same character.
std::optional<unsigned char> OneByteChars::byte_of(char32_t ch) const {
  if (std::optional<unsigned char> byte = natural_byte_of(ch)) return byte;
  const std::optional<unsigned char> control = control_of_glyph(ch);
  if (control && shown_[*control] == ch) return control;
  return std::nullopt;
}

DoubleByteConverter::DoubleByteConverter(const std::string& name, Layout layout)
    : layout_(layout), to_unicode_(native_utf32(), name), from_unicode_(name, native_utf32()) {
  // Iconv's constructor does not throw on failure, and convert() uses its handle unchecked, so
  // both directions must be known to be open before anything is converted.
  if (!to_unicode_.is_open() || !from_unicode_.is_open()) throw std::invalid_argument("iconv cannot convert " + name);
}

std::array<char32_t, 256> DoubleByteConverter::one_byte_naturals() {
  std::array<char32_t, 256> chars;
  for (int byte = 0; byte < 0x100; ++byte) {
    const char single = static_cast<char>(byte);
    // A lead byte has no meaning by itself, so it is marked undefined without asking iconv.
    chars[byte] = is_lead(layout_, static_cast<unsigned char>(byte)) ? undefined_char : decode({&single, 1});
  }
  return chars;
}

char32_t DoubleByteConverter::decode(std::string_view bytes) {
  // Room for two characters, so that a sequence turning into more than one is noticed by its
  // produced size and refused, not cut to its first.
  char32_t out[2];
  const Iconv::Result result = to_unicode_.convert(bytes, reinterpret_cast<char*>(out), sizeof out);
  if (result.outcome != Iconv::Outcome::converted || result.produced != sizeof(char32_t)) return undefined_char;
  return out[0];
}

// Changes the state of the iconv handle, as decode() does, so once the tables are shared the
// caller must hold the converter's lock.
std::string DoubleByteConverter::encode(char32_t ch) {
  char in[sizeof ch];
  // The copy keeps the machine's byte order, which is what native_utf32() told iconv to expect.
  std::memcpy(in, &ch, sizeof ch);
  char out[8];
  const Iconv::Result result = from_unicode_.convert({in, sizeof in}, out, sizeof out);
  if (result.outcome != Iconv::Outcome::converted) return {};
  return std::string(out, result.produced);
}

// Each step uses the one before: the layout comes from the name, the converter from both, and the
// one-byte table may come from the converter. The members must be declared in that order, since
// that is the order they are initialised in.
Tables::Tables(const std::string& canonical_name)
    : name(canonical_name),
      layout(layout_of(canonical_name)),
      converter(double_byte(layout) ? std::make_unique<DoubleByteConverter>(name, layout) : nullptr),
      one_byte(one_byte_naturals(layout, name, converter.get())) {
  // Runs without the converter's lock, as no other thread can reach the object during
  // construction.
  if (converter) upper_pairs = double_byte_upper_pairs(layout, *converter);
}

// Both the canonical name and the spelling given lead to one object: "cp1252" and "ANSI 1252" get
// the same pointer, which same_page() compares.
std::shared_ptr<const Tables> tables_for(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const Tables>, std::less<>> built;  // by canonical and given name
  // Held while the tables are built, so two threads asking for a new page cannot each build a set;
  // the second waits and finds the first one's.
  const std::lock_guard guard(lock);
  // std::less<> lets the map be searched with a string_view, so a name seen before costs no string
  // and no probe.
  if (const auto found = built.find(name); found != built.end()) return found->second;
  const std::optional<std::string> canonical = codepage_of_name(name);
  if (!canonical) throw std::invalid_argument("not a code page this program can use: " + std::string(name));
  std::shared_ptr<const Tables>& tables = built[*canonical];
  if (!tables) tables = std::make_shared<const Tables>(*canonical);
  const std::shared_ptr<const Tables> result = tables;
  built.emplace(std::string(name), result);
  return result;
}

}  // namespace rt::codepage_detail
