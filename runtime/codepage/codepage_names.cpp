// Deciding a table's code page: the language-driver byte of the header, the
// text of a .cpg file or a user's setting, and the label used in messages.
// The conversions themselves are codepage.cpp's.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <iterator>
#include <utility>

#include "runtime/codepage/codepage.hpp"
#include "runtime/codepage/codepage_iconv.hpp"

namespace rt {

namespace {

struct LanguageDriver {
  std::uint8_t ldid;
  const char* codepage;
};

// Sorted by language-driver byte, for the binary search.
constexpr LanguageDriver language_drivers[] = {
    {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x04, "MACINTOSH"}, {0x08, "CP865"},
    {0x09, "CP437"},  {0x0A, "CP850"},  {0x0B, "CP437"},  {0x0D, "CP437"},     {0x0E, "CP850"},
    {0x0F, "CP437"},  {0x10, "CP850"},  {0x11, "CP437"},  {0x12, "CP850"},     {0x13, "CP932"},
    {0x14, "CP850"},  {0x15, "CP437"},  {0x16, "CP850"},  {0x17, "CP865"},     {0x18, "CP437"},
    {0x19, "CP437"},  {0x1A, "CP850"},  {0x1B, "CP437"},  {0x1C, "CP863"},     {0x1D, "CP850"},
    {0x1F, "CP852"},  {0x22, "CP852"},  {0x23, "CP852"},  {0x24, "CP860"},     {0x25, "CP850"},
    {0x26, "CP866"},  {0x37, "CP850"},  {0x40, "CP852"},  {0x4D, "CP936"},     {0x4E, "CP949"},
    {0x4F, "CP950"},  {0x50, "CP874"},  {0x57, "CP1252"}, {0x58, "CP1252"},    {0x59, "CP1252"},
    {0x64, "CP852"},  {0x65, "CP866"},  {0x66, "CP865"},  {0x67, "CP861"},     {0x6A, "CP737"},
    {0x6B, "CP857"},  {0x6C, "CP863"},  {0x78, "CP950"},  {0x79, "CP949"},     {0x7A, "CP936"},
    {0x7B, "CP932"},  {0x7C, "CP874"},  {0x7D, "CP1255"}, {0x7E, "CP1256"},    {0x86, "CP737"},
    {0x87, "CP852"},  {0x88, "CP857"},  {0xC8, "CP1250"}, {0xC9, "CP1251"},    {0xCA, "CP1254"},
    {0xCB, "CP1253"}, {0xCC, "CP1257"},
};
// The lookup is a binary search, which would silently miss entries in an unsorted table. An entry
// added out of place stops the build instead.
static_assert(std::is_sorted(std::begin(language_drivers), std::end(language_drivers),
                             [](const LanguageDriver& a, const LanguageDriver& b) { return a.ldid < b.ldid; }));

// Keyed by the name upper-cased with blanks, '-', '_' and '.' taken out.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> named_pages = {{
    {"UTF8", "UTF-8"},
    {"BIG5", "CP950"},
    {"SJIS", "CP932"},
    {"SHIFTJIS", "CP932"},
    {"MSKANJI", "CP932"},
    {"WINDOWS31J", "CP932"},
    {"GBK", "CP936"},
    {"GB2312", "CP936"},  // GBK is a superset of it
    {"EUCCN", "CP936"},
    {"EUCKR", "CP949"},   // and UHC of this
    {"UHC", "CP949"},
    {"LATIN1", "ISO-8859-1"},
    {"MAC", "MACINTOSH"},
    {"MACINTOSH", "MACINTOSH"},
    {"MACROMAN", "MACINTOSH"},
    {"XMACROMAN", "MACINTOSH"},
}};

// What GIS programs and users put before a code-page number.
constexpr std::array<std::string_view, 7> number_prefixes = {"WINDOWS", "ANSI", "OEM", "IBM", "CP", "MS", "DOS"};

// The probe for one-byte pages would reject these, so usable() only asks whether iconv knows them.
// The same five names have a layout of their own in layout_of; a page added here needs one there
// too.
constexpr std::array<std::string_view, 5> multibyte_pages = {"UTF-8", "CP932", "CP936", "CP949", "CP950"};

// Tests fixed characters instead of calling isspace, so the locale has no influence.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Blanks are dropped on both sides of the BOM step because they may stand before or after the
// mark. A BOM followed by " 1252\r\n" comes out as "1252". The result is a view into the caller's
// text.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  auto drop_blanks = [&] {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  };
  drop_blanks();
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  drop_blanks();
  return text;
}

// Letters, digits and a little punctuation only: in particular no '/', which
// would let a name carry iconv options such as //TRANSLIT.
bool plausible_name(std::string_view text) {
  // The cast is needed because isalnum is undefined for negative values, which bytes from 0x80 up
  // would be where char is signed.
  return !text.empty() && text.size() <= 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_' || c == '.' ||
                  c == ':';
         });
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Makes spellings comparable: "Shift_JIS" becomes SHIFTJIS and "utf-8" becomes UTF8. A colon is
// kept.
std::string squeezed(std::string_view text) {
  std::string key;
  for (char c : upper_ascii(text))
    if (c != ' ' && c != '-' && c != '_' && c != '.') key += c;
  return key;
}

// Succeeds only if the whole text is digits, so "31J" gives nothing rather than 31.
std::optional<unsigned> number_of(std::string_view digits) {
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  // Six digits are enough for "885915" and cannot overflow an unsigned of 32 bits.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

std::string iso_8859(unsigned variant) { return "ISO-8859-" + std::to_string(variant); }

// Windows numbers a few pages that are not "CP" + number in iconv.
std::string page_of_number(unsigned number) {
  if (number == 65001) return "UTF-8";
  if (number == 10000) return "MACINTOSH";
  if (number == 20866) return "KOI8-R";
  if (number == 21866) return "KOI8-U";
  // The last digits give the part number: 28591 - 28590 is 1, hence ISO-8859-1.
  if (number >= 28591 && number <= 28599) return iso_8859(number - 28590);
  if (number == 28603) return iso_8859(13);
  if (number == 28605) return iso_8859(15);
  return "CP" + std::to_string(number);
}

// "88591" and "885915" are how some GIS programs write ISO-8859-1 and -15.
std::optional<std::string> iso_8859_of(std::string_view key) {
  // The prefix is optional, so "ISO-8859-15", squeezed to ISO885915, and plain "885915" both leave
  // "15". With nothing after 8859, number_of refuses the empty text and the key goes on to
  // numbered_page.
  if (key.starts_with("ISO")) key.remove_prefix(3);
  if (!key.starts_with("8859")) return std::nullopt;
  const std::optional<unsigned> variant = number_of(key.substr(4));
  if (!variant || *variant < 1 || *variant > 16) return std::nullopt;
  return iso_8859(*variant);
}

// The bare number is tried first, then each prefix until one leaves only digits: ANSI1252 gives
// 1252 and so CP1252. Once a number is found, the remaining prefixes are passed over.
std::optional<std::string> numbered_page(std::string_view key) {
  std::optional<unsigned> number = number_of(key);
  for (std::string_view prefix : number_prefixes)
    if (!number && key.starts_with(prefix)) number = number_of(key.substr(prefix.size()));
  if (!number) return std::nullopt;
  return page_of_number(*number);
}

// The order matters: "88591" is also a plain number, and numbered_page would make CP88591 of it if
// iso_8859_of did not come first. The result is only a guess at a name; usable() decides whether
// it holds.
std::string candidate_name(std::string_view text) {
  const std::string key = squeezed(text);
  for (const auto& [alias, page] : named_pages)
    if (key == alias) return std::string(page);
  if (std::optional<std::string> iso = iso_8859_of(key)) return *iso;
  if (std::optional<std::string> numbered = numbered_page(key)) return *numbered;
  // Falls back to the text as written, not the squeezed key, because iconv's own names need their
  // punctuation: "koi8-r" must become KOI8-R, not KOI8R.
  return upper_ascii(text);
}

// A name outside the multi-byte list must pass the full 256-byte probe, which turns away stateful
// pages and those whose printable range is not ASCII.
bool usable(const std::string& name) {
  if (std::find(multibyte_pages.begin(), multibyte_pages.end(), name) != multibyte_pages.end())
    return codepage_detail::iconv_knows(name);
  return codepage_detail::single_byte_chars(name).has_value();
}

}  // namespace

// The search stops at the first entry not below ldid, so equality must still be checked. Value 0
// lands on the entry for 0x01 and 0x05 on the one for 0x08; both give nullopt.
std::optional<std::string> codepage_of_language_driver(std::uint8_t ldid) {
  const auto end = std::end(language_drivers);
  const auto found = std::lower_bound(std::begin(language_drivers), end, ldid,
                                      [](const LanguageDriver& entry, std::uint8_t key) { return entry.ldid < key; });
  if (found == end || found->ldid != ldid) return std::nullopt;
  return std::string(found->codepage);
}

// The spelling is checked before any name is built, so text with a '/' never reaches iconv. On
// success the result is the canonical name, which tables_for uses as its key.
std::optional<std::string> codepage_of_name(std::string_view text) {
  text = trimmed(text);
  if (!plausible_name(text)) return std::nullopt;
  std::string name = candidate_name(text);
  if (!usable(name)) return std::nullopt;
  return name;
}

// Expects a canonical name. "CP1251" gives "code page 1251"; MACINTOSH gets back the number that
// page_of_number maps to it, and other names are shown unchanged.
std::string codepage_label(std::string_view name) {
  if (name == "MACINTOSH") return "code page 10000";
  if (name.starts_with("CP") && number_of(name.substr(2))) return "code page " + std::string(name.substr(2));
  return std::string(name);
}

}  // namespace rt
