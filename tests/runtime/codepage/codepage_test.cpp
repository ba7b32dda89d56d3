// Code pages: which page a header byte or a .cpg text names, and how table
// bytes decode for the screen, encode from typed text, upper-case and split
// into characters on one-byte, UTF-8 and double-byte pages.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/codepage/codepage.hpp"
#include "runtime/codepage/codepage_unicode.hpp"

namespace {

using rt::CodePage;
using rt::Decoded;

constexpr char32_t bad = U'\uFFFD';
constexpr auto npos = std::string_view::npos;

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

bool iconv_converts(const std::string& name) {
  bool both_ways = true;
  for (auto [to, from] : {std::pair{name, std::string("UTF-8")}, std::pair{std::string("UTF-8"), name}}) {
    iconv_t handle = iconv_open(to.c_str(), from.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
      both_ways = false;
    } else {
      iconv_close(handle);
    }
  }
  return both_ways;
}

// Every length up to a few words, with one byte of 0x80 or more at each
// place, and none: the word-wise reading must see every byte and no byte past
// the text's end (the text is cut out of a longer one whose next byte is high).
TEST(AllAscii, SeesEveryByteOfTheTextAndNoneAfterIt) {
  const std::string room(40, 'a');
  for (std::size_t length = 0; length <= 24; ++length) {
    std::string bytes = room;
    bytes[length] = '\xC3';  // just past the text
    EXPECT_TRUE(rt::all_ascii(std::string_view(bytes).substr(0, length))) << length << " bytes";
    for (std::size_t at = 0; at < length; ++at) {
      std::string high = room.substr(0, length);
      high[at] = static_cast<char>(at % 2 ? 0x80 : 0xFF);
      EXPECT_FALSE(rt::all_ascii(high)) << length << " bytes, high at " << at;
    }
  }
}

TEST(CodepageOfLanguageDriver, MapsKnownDriversAndRefusesOthers) {
  const struct {
    std::uint8_t ldid;
    std::optional<std::string> page;
  } cases[] = {
      {0x01, "CP437"},  {0x02, "CP850"}, {0x03, "CP1252"}, {0x04, "MACINTOSH"}, {0x13, "CP932"},
      {0x26, "CP866"},  {0x4D, "CP936"}, {0x4E, "CP949"},  {0x4F, "CP950"},     {0x57, "CP1252"},
      {0x7D, "CP1255"}, {0xC9, "CP1251"}, {0xCC, "CP1257"}, {0x00, std::nullopt}, {0x05, std::nullopt},
      {0x1E, std::nullopt}, {0xFF, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(std::string(1, static_cast<char>(c.ldid))));
    EXPECT_EQ(rt::codepage_of_language_driver(c.ldid), c.page);
  }
}

TEST(CodepageOfLanguageDriver, EveryNameIsCanonicalAndConverts) {
  for (int ldid = 0; ldid < 256; ++ldid) {
    const std::optional<std::string> page = rt::codepage_of_language_driver(static_cast<std::uint8_t>(ldid));
    if (!page) continue;
    SCOPED_TRACE(*page);
    EXPECT_TRUE(iconv_converts(*page));
    EXPECT_EQ(rt::codepage_of_name(*page), page);
    EXPECT_EQ(CodePage(*page).name(), *page);
  }
}

TEST(CodepageOfName, ReadsWhatCpgFilesAndUsersWrite) {
  const struct {
    std::string_view text;
    std::optional<std::string> page;
  } cases[] = {
      {"UTF-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"utf-8\r\n", "UTF-8"},
      {"\xEF\xBB\xBFUTF-8\n", "UTF-8"},
      {"65001", "UTF-8"},
      {"1252", "CP1252"},
      {"  ANSI 1252  ", "CP1252"},
      {"CP1252", "CP1252"},
      {"cp1252", "CP1252"},
      {"Windows-1251", "CP1251"},
      {"cp1251", "CP1251"},
      {"852", "CP852"},
      {"OEM 850", "CP850"},
      {"ibm437", "CP437"},
      {"10000", "MACINTOSH"},
      {"ISO-8859-1", "ISO-8859-1"},
      {"ISO88591", "ISO-8859-1"},
      {"8859-1", "ISO-8859-1"},
      {"88591", "ISO-8859-1"},
      {"885915", "ISO-8859-15"},
      {"28605", "ISO-8859-15"},
      {"latin1", "ISO-8859-1"},
      {"Big5", "CP950"},
      {"SJIS", "CP932"},
      {"Shift_JIS", "CP932"},
      {"GBK", "CP936"},
      {"EUC-KR", "CP949"},
      {"koi8-r", "KOI8-R"},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"ANSI", std::nullopt},
      {"klingon", std::nullopt},
      {"99999", std::nullopt},
      {"CP1252//TRANSLIT", std::nullopt},
      {"UTF-16", std::nullopt},     // two bytes per character, not ASCII-compatible
      {"ISO-2022-JP", std::nullopt},  // switches state with escapes
      {"EUC-JP", std::nullopt},     // multi-byte, but not one this program splits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(rt::codepage_of_name(c.text), c.page);
  }
}

TEST(CodepageLabel, NamesPagesForMessages) {
  const struct {
    std::string_view name, label;
  } cases[] = {
      {"CP437", "code page 437"}, {"CP1251", "code page 1251"}, {"MACINTOSH", "code page 10000"},
      {"UTF-8", "UTF-8"},         {"ISO-8859-1", "ISO-8859-1"}, {"KOI8-R", "KOI8-R"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::codepage_label(c.name), c.label);
}

TEST(CodePageValue, CanonicalisesSharesAndRefusesUnknownPages) {
  EXPECT_EQ(CodePage("cp1251").name(), "CP1251");
  EXPECT_EQ(CodePage().name(), "CP437");
  EXPECT_EQ(CodePage::cp437().name(), "CP437");
  EXPECT_THROW(CodePage("klingon"), std::invalid_argument);
  const CodePage original("ANSI 1252");
  const CodePage copy = original;
  EXPECT_EQ(copy.decode("\xE9"), U"é");
  EXPECT_FALSE(CodePage("CP850").multibyte());
  for (const char* page : {"UTF-8", "CP932", "CP936", "CP949", "CP950"}) EXPECT_TRUE(CodePage(page).multibyte()) << page;
}

TEST(Decode, ShowsEachCharacterFitForTheScreen) {
  const struct {
    const char* page;
    std::string_view bytes;
    std::u32string chars;
  } cases[] = {
      // Control bytes are the PC's pictures, on every page.
      {"CP437", std::string_view("\x01\x02\x03\x0D\x0A\x1B\x7F\x00", 8), U"☺☻♥♪◙←⌂ "},
      {"CP437", "\x82\x84\xE1\xDB\xB0\xE4", U"éäß█░Σ"},
      {"CP1252", "\xE9\x80\x9F", U"é€Ÿ"},
      {"CP1252", "\x81", U"\uFFFD"},
      {"CP1252", "\x09\x14\x15", U"○¶§"},
      {"CP1251", "\xE0\xC0\xA8", U"аАЁ"},
      {"CP850", "\xD5\x9B\x82", U"ıøé"},
      {"ISO-8859-1", "\xFF", U"ÿ"},
      {"ISO-8859-1", "\x85", U"\uFFFD"},  // a C1 control has no picture
      {"UTF-8", "J\xC3\xB6rg \xE2\x82\xAC", U"Jörg €"},
      {"UTF-8", "\xF0\x9F\x98\x80", U"😀"},
      {"UTF-8", "\x01\x7F", U"☺⌂"},
      {"UTF-8", "a\xFF" "b", U"a\uFFFDb"},
      {"UTF-8", "\xE2\x82", U"\uFFFD\uFFFD"},           // cut short
      {"UTF-8", "\xE2\x82" "a", U"\uFFFD\uFFFDa"},
      {"UTF-8", "\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong
      {"UTF-8", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"UTF-8", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"UTF-8", "\xC2\x85", U"\uFFFD"},
      {"CP932", "\x93\xFA\x96\x7B\x82\xA0", U"日本あ"},
      {"CP932", "\xB1\\", U"ｱ\\"},
      {"CP932", "\x83 ", U"\uFFFD "},  // a lead byte without its second byte
      {"CP932", "a\x83", U"a\uFFFD"},
      {"CP932", "\x01", U"☺"},
      {"CP936", "\xC4\xE3", U"你"},
      {"CP949", "\xB0\xA1", U"가"},
      {"CP950", "\xA4\xA4", U"中"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes));
    EXPECT_EQ(CodePage(c.page).decode(c.bytes), c.chars);
  }
}

TEST(Decode, TellsHowManyBytesEachCharacterTook) {
  const struct {
    const char* page;
    std::string_view bytes;
    std::vector<std::pair<char32_t, int>> chars;
  } cases[] = {
      {"UTF-8", "a\xC3\xA9\xE2\x82\xAC\xFF", {{U'a', 1}, {U'é', 2}, {U'€', 3}, {bad, 1}}},
      {"CP932", "a\x82\xA0\x83", {{U'a', 1}, {U'あ', 2}, {bad, 1}}},
      {"CP1252", "\xE9\x81", {{U'é', 1}, {bad, 1}}},
  };
  std::vector<Decoded> out{{U'x', 9}};  // left over from an earlier call
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes));
    CodePage(c.page).decode(c.bytes, out);
    ASSERT_EQ(out.size(), c.chars.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].ch, c.chars[i].first) << i;
      EXPECT_EQ(out[i].bytes, c.chars[i].second) << i;
    }
  }
}

TEST(Encode, GivesThePageBytesOrNamesTheFirstRefusal) {
  const struct {
    const char* page;
    std::u32string text;
    std::string_view bytes;
    std::optional<char32_t> refused;
  } cases[] = {
      {"CP1252", U"é", "\xE9", std::nullopt},
      {"CP1252", U"Jörg", "J\xF6rg", std::nullopt},
      {"CP1252", U"€Ÿ", "\x80\x9F", std::nullopt},
      {"CP1252", U"§", "\xA7", std::nullopt},  // its own §, not the control byte shown as §
      {"CP1252", U"☺", "\x01", std::nullopt},  // what the screen shows can be typed back
      {"CP1252", U"abаc", "ab", U'а'},
      {"CP1252", U"ő", "", U'ő'},  // not approximated as o
      {"ISO-8859-1", U"1€", "1", U'€'},  // nor spelt EUR
      {"CP437", U"é", "\x82", std::nullopt},
      {"CP437", U"Ä☺§", "\x8E\x01\x15", std::nullopt},
      {"CP437", U"Jа", "J", U'а'},
      {"CP1251", U"Ёж", "\xA8\xE6", std::nullopt},
      {"UTF-8", U"Jörg€", "J\xC3\xB6rg\xE2\x82\xAC", std::nullopt},
      {"UTF-8", std::u32string(U"a") + char32_t{0xD800}, "a", char32_t{0xD800}},
      {"CP932", U"a日本ｱ", "a\x93\xFA\x96\x7B\xB1", std::nullopt},
      {"CP932", U"日é", "\x93\xFA", U'é'},
      {"CP950", U"中", "\xA4\xA4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(rt::CodePage("UTF-8").encode(c.text).bytes));
    const rt::EncodeResult result = CodePage(c.page).encode(c.text);
    EXPECT_EQ(hex(result.bytes), hex(c.bytes));
    EXPECT_EQ(result.unencodable, c.refused);
  }
}

TEST(Encode, TakesUtf8Input) {
  const CodePage page("CP1252");
  EXPECT_EQ(page.encode_utf8("J\xC3\xB6rg").bytes, "J\xF6rg");
  EXPECT_EQ(page.encode_utf8("a\xFF").unencodable, bad);
}

// Whatever a one-byte page shows types back as bytes that show the same, and
// as the very byte shown above the controls. (A control's picture may be a
// character the page also has, like § in 1252: that byte is the one typed.)
TEST(Encode, UndoesDecodeOnEveryOneBytePage) {
  for (int ldid = 0; ldid < 256; ++ldid) {
    const std::optional<std::string> name = rt::codepage_of_language_driver(static_cast<std::uint8_t>(ldid));
    if (!name || CodePage(*name).multibyte()) continue;
    const CodePage page(*name);
    for (int byte = 1; byte < 256; ++byte) {
      SCOPED_TRACE(*name + ": " + hex(std::string(1, static_cast<char>(byte))));
      const std::string bytes(1, static_cast<char>(byte));
      const std::u32string shown = page.decode(bytes);
      if (shown == U"\uFFFD") continue;
      const rt::EncodeResult typed = page.encode(shown);
      EXPECT_EQ(page.decode(typed.bytes), shown);
      if (byte >= 0x20 && byte != 0x7F) {
        EXPECT_EQ(hex(typed.bytes), hex(bytes));
      }
    }
  }
}

TEST(Upper, UpperCasesWithinThePage) {
  const struct {
    const char* page;
    std::string_view bytes, upper;
  } cases[] = {
      {"CP437", "abc xyz", "ABC XYZ"},
      {"CP437", "\x84\x82\x94\x81\x86\x91\x87\xA4", "\x8E\x90\x99\x9A\x8F\x92\x80\xA5"},  // äéöüåæçñ
      {"CP437", "\xE1\x98\xA0\x8E", "\xE1\x98\xA0\x8E"},  // ß, ÿ and á have no capital here
      {"CP1252", "\xE9\xE0\x9A\xFF", "\xC9\xC0\x8A\x9F"},  // é à š ÿ
      {"CP1252", "\xDF\xB5", "\xDF\xB5"},                  // ß µ
      {"ISO-8859-1", "\xE9\xFF", "\xC9\xFF"},              // no Ÿ to give ÿ
      {"CP1251", "\xE0\xB8\xFF" "a", "\xC0\xA8\xDF" "A"},  // а ё я
      {"UTF-8", "j\xC3\xB6rg", "J\xC3\x96RG"},
      {"UTF-8", "\xC3\xBF\xD0\xB0", "\xC5\xB8\xD0\x90"},   // ÿ→Ÿ, а→А: same widths
      {"UTF-8", "\xC4\xB1\xC5\xBF", "\xC4\xB1\xC5\xBF"},   // ı and ſ would shrink to I and S
      {"UTF-8", "stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},
      {"UTF-8", "\xFF" "a\xE2\x82", "\xFF" "A\xE2\x82"},
      {"CP932", "a\x82\x81\x83\xBF\x84\x70", "A\x82\x60\x83\x9F\x84\x40"},  // a ａ α а
      {"CP932", "\x83\x61\x83\x41", "\x83\x61\x83\x41"},  // second bytes that look like a and A
      {"CP932", "\x83", "\x83"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes));
    EXPECT_EQ(hex(CodePage(c.page).upper(c.bytes)), hex(c.upper));
  }
}

// Upper case in UTF-8 as it is worked out for each character on its own:
// the character's upper case where it takes the same number of bytes, broken
// bytes left as they are.
std::string upper_each_character(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const rt::codepage_detail::Utf8Char next = rt::codepage_detail::utf8_char_at(text, pos);
    std::string piece(text.substr(pos, next.length));
    if (next.ch != rt::replacement_character) {
      const std::string upper = rt::utf8_of(rt::codepage_detail::unicode_upper(next.ch));
      if (upper.size() == piece.size()) piece = upper;
    }
    out += piece;
    pos += next.length;
  }
  return out;
}

TEST(Upper, Utf8GivesEachCharactersOwnUpperCase) {
  const CodePage utf8("UTF-8");
  std::string all;
  for (char32_t ch = 0; ch < 0x3000; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    const std::string one = rt::utf8_of(ch);
    all += one;
    ASSERT_EQ(hex(utf8.upper(one)), hex(upper_each_character(one))) << "U+" << std::hex << static_cast<unsigned>(ch);
  }
  EXPECT_EQ(utf8.upper(all), upper_each_character(all));
  // Every pair of bytes that starts with one at or above 0x80, whole
  // characters, broken ones and stray bytes, alone and before a letter.
  for (unsigned first = 0x80; first < 0x100; ++first) {
    for (unsigned second = 0; second < 0x100; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      for (const std::string& text : {pair, pair + "a", "b" + pair + "\xC3"}) {
        ASSERT_EQ(hex(utf8.upper(text)), hex(upper_each_character(text)));
      }
    }
  }
}

TEST(Boundaries, CharLengthFollowsEachPagesRules) {
  const struct {
    const char* page;
    std::string_view bytes;
    std::size_t pos, length;
  } cases[] = {
      {"CP1252", "\xE9", 0, 1},        {"CP1252", "a", 1, 0},
      {"UTF-8", "a\xC3\xA9", 0, 1},    {"UTF-8", "a\xC3\xA9", 1, 2},
      {"UTF-8", "\xE2\x82\xAC", 0, 3}, {"UTF-8", "\xF0\x9F\x98\x80", 0, 4},
      {"UTF-8", "\xE2\x82", 0, 1},     {"UTF-8", "\xA9", 0, 1},
      {"CP932", "\x83\x41", 0, 2},     {"CP932", "\x83\x41", 1, 1},
      {"CP932", "\x83 ", 0, 1},        {"CP932", "\x83", 0, 1},
      {"CP932", "\xB1\x41", 0, 1},     {"CP936", "\xC4\xE3", 0, 2},
      {"CP949", "\xB0\xA1", 0, 2},     {"CP949", "\xB0\x5B", 0, 1},
      {"CP950", "\xA4\xA4", 0, 2},     {"CP950", "\xA4\x80", 0, 1},
      // the first and last lead and trail bytes of each double-byte page
      {"CP932", "\x81\x40", 0, 2},     {"CP932", "\x81\x7E", 0, 2},
      {"CP932", "\x81\x80", 0, 2},     {"CP932", "\x81\xFC", 0, 2},
      {"CP932", "\x9F\xFC", 0, 2},     {"CP932", "\xE0\x40", 0, 2},
      {"CP932", "\xFC\x4B", 0, 2},     {"CP936", "\x81\x40", 0, 2},
      {"CP936", "\x81\x7E", 0, 2},     {"CP936", "\x81\x80", 0, 2},
      {"CP936", "\x81\xFE", 0, 2},     {"CP936", "\xFE\x40", 0, 2},
      {"CP936", "\xFE\x4F", 0, 2},     {"CP949", "\x81\x41", 0, 2},
      {"CP949", "\x81\x5A", 0, 2},     {"CP949", "\x81\x61", 0, 2},
      {"CP949", "\x81\x7A", 0, 2},     {"CP949", "\x81\x81", 0, 2},
      {"CP949", "\xFD\xFE", 0, 2},     {"CP950", "\xA1\x40", 0, 2},
      {"CP950", "\xA1\x7E", 0, 2},     {"CP950", "\xA1\xA1", 0, 2},
      {"CP950", "\xA1\xFE", 0, 2},     {"CP950", "\xF9\xFE", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes) + " at " + std::to_string(c.pos));
    EXPECT_EQ(CodePage(c.page).char_length(c.bytes, c.pos), c.length);
  }
}

TEST(Boundaries, FindsWhereCharactersStart) {
  const struct {
    const char* page;
    std::string_view bytes;
    std::vector<std::size_t> boundaries;  // every position up to and including the end
  } cases[] = {
      {"CP1252", "\xE9\xE9", {0, 1, 2}},
      {"UTF-8", "a\xC3\xA9\xE2\x82\xAC", {0, 1, 3, 6}},
      {"UTF-8", "\xE2\x82" "a", {0, 1, 2, 3}},
      {"CP932", "\x88\x9F\x88\x9F" "a", {0, 2, 4, 5}},
      {"CP932", "\x83 \x83", {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    const CodePage page(c.page);
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes));
    std::vector<std::size_t> found;
    for (std::size_t pos = 0; pos <= c.bytes.size() + 1; ++pos)
      if (page.is_boundary(c.bytes, pos)) found.push_back(pos);
    EXPECT_EQ(found, c.boundaries);
    EXPECT_EQ(page.char_count(c.bytes), c.boundaries.size() - 1);
  }
}

TEST(Boundaries, CutsOnlyBeforeAWholeCharacter) {
  const struct {
    const char* page;
    std::string_view bytes;
    std::size_t width, cut;
  } cases[] = {
      {"CP1252", "\xE9\xE9\xE9", 2, 2},
      {"UTF-8", "a\xC3\xA9", 2, 1},
      {"UTF-8", "a\xC3\xA9", 3, 3},
      {"UTF-8", "a\xC3\xA9", 10, 3},
      {"UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC", 5, 3},
      {"UTF-8", "\xE6\x97\xA5", 0, 0},
      {"UTF-8", "\xFF\xFF", 1, 1},
      {"CP932", "a\x83\x41", 2, 1},
      {"CP932", "\x93\xFA\x96\x7B", 3, 2},
      {"CP950", "\xA4\xA4\xA4\xA4", 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.bytes) + " to " + std::to_string(c.width));
    EXPECT_EQ(CodePage(c.page).cut(c.bytes, c.width), c.cut);
  }
}

TEST(Boundaries, FindMatchesWholeCharactersOnly) {
  const CodePage sjis("CP932");
  // 亜亜 is 88 9F 88 9F; 9F 88 is a character of its own, straddling the two.
  const std::string straddler = sjis.encode(sjis.decode("\x9F\x88")).bytes;
  ASSERT_EQ(straddler, "\x9F\x88");
  const struct {
    const char* page;
    std::string_view haystack, needle;
    std::size_t from, at;
  } cases[] = {
      {"CP1252", "abcabc", "bc", 2, 4},
      {"CP932", "\x88\x9F\x88\x9F", straddler, 0, npos},
      {"CP932", "\x88\x9F\x88\x9F\x9F\x88", straddler, 0, 4},
      {"CP932", "\x83\x5C\\", "\\", 0, 2},  // ソ ends in the byte of a backslash
      {"CP932", "\x83\x41" "A", "A", 0, 2},
      {"CP932", "\x83\x41\x83\x41", "\x83\x41", 1, 2},
      {"UTF-8", "a\xC3\xA9" "a", "a", 1, 3},
      {"UTF-8", "\xC3\xA9\xA9", "\xA9", 0, 2},  // a stray byte matches only a stray byte
      {"UTF-8", "\xC3\xA9", "\xC3", 0, npos},    // nor does half a character match
      {"UTF-8", "\xC3\xA9", "", 1, 2},
      {"UTF-8", "abc", "x", 0, npos},
      // Text of bytes below 0x80 next to broken characters: such a byte is
      // always a character of its own.
      {"UTF-8", "\xC3" "ab", "ab", 0, 1},
      {"UTF-8", "\xE2\x82" "ab", "b", 0, 3},
      {"UTF-8", "\xC3\xA9" "a\xA9" "a", "a", 3, 4},
      {"CP932", "\x83\x53" "S", "S", 0, 2},  // on a double-byte page it may be a second byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + ": " + hex(c.needle) + " in " + hex(c.haystack));
    EXPECT_EQ(CodePage(c.page).find(c.haystack, c.needle, c.from), c.at);
  }
}

TEST(Utf8Helpers, EncodeAndDecodeCharacters) {
  const struct {
    char32_t ch;
    std::string_view utf8;
  } encodings[] = {
      {U'A', "A"},
      {U'é', "\xC3\xA9"},
      {U'€', "\xE2\x82\xAC"},
      {U'😀', "\xF0\x9F\x98\x80"},
      {char32_t{0xD800}, "\xEF\xBF\xBD"},
      {char32_t{0x110000}, "\xEF\xBF\xBD"},
  };
  for (const auto& c : encodings) EXPECT_EQ(hex(rt::utf8_of(c.ch)), hex(c.utf8));

  const struct {
    std::string_view utf8;
    std::u32string chars;
  } decodings[] = {
      {"a\xC3\xA9\xE2\x82\xAC", U"aé€"},
      {"\x01", U"\x01"},  // unlike CodePage::decode, not for the screen
      {"\xFF\xFE", U"\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : decodings) EXPECT_EQ(rt::utf32_of_utf8(c.utf8), c.chars) << hex(c.utf8);
}

// The built-in table stands in for the C.UTF-8 locale; where both exist they
// must agree over every block the table claims to cover.
TEST(UnicodeUpper, BuiltInTableAgreesWithTheLocale) {
  const locale_t ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (ctype == locale_t{}) GTEST_SKIP() << "no C.UTF-8 locale here";
  const std::pair<char32_t, char32_t> blocks[] = {{0x0, 0x17F}, {0x386, 0x3CE}, {0x400, 0x4FF}};
  for (const auto& [first, last] : blocks)
    for (char32_t ch = first; ch <= last; ++ch)
      EXPECT_EQ(rt::codepage_detail::builtin_upper(ch), static_cast<char32_t>(towupper_l(ch, ctype)))
          << std::hex << static_cast<std::uint32_t>(ch);
  freelocale(ctype);
}

}  // namespace
