// The new value of a field: the same occurrences as STRTRAN, cut at the width,
// on character boundaries of multi-byte code pages, and never a limit error.
#include <gtest/gtest.h>

#include "app/job/field_replace.hpp"
#include "runtime/lang/text.hpp"

namespace {

TEST(FieldReplace, OccurrencesAreThoseOfStrtranCutAtTheWidth) {
  const struct {
    const char* field;
    const char* search;
    const char* replacement;
    std::size_t width;
    bool found;
    const char* after;
  } cases[] = {
      {"1 Main Street", "Street", "St.", 20, true, "1 Main St."},
      {"aaaa", "aa", "b", 4, true, "bb"},
      {"aaab", "ab", "X", 4, true, "aaX"},
      {"aab", "ab", "X", 3, true, "aX"},  // the candidate at 0 fails at its second byte; 1 is tried next
      {"JOHN SMITH", " SMITH", "", 10, true, "JOHN"},
      {"no match", "Street", "St.", 8, false, ""},
      {"xx yy", "xx", "ABCDEFGHIJKLMNOPQRST", 5, true, "ABCDE"},
      {"JOHN SMITH", "SMITH", "", 10, true, "JOHN "},
      {"abc", "", "x", 3, false, ""},
  };
  const rt::CodePage page = rt::CodePage::cp437();
  for (const auto& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(app::replace_in_field(out, c.field, c.search, c.replacement, c.width, page), c.found) << c.field;
    if (!c.found) {
      EXPECT_EQ(out, "kept") << c.field << ": a record without a match is not copied";
      continue;
    }
    EXPECT_EQ(out, c.after) << c.field;
    std::string strtran;
    rt::replace_occurrences(strtran, c.field, c.search, c.replacement);
    EXPECT_EQ(out, strtran.substr(0, c.width)) << c.field << ": as STRTRAN, cut";
  }
}

// A value cut at the width is told only when more than blanks are lost.
TEST(FieldReplace, ACutIsToldWhenTheNewValueDoesNotFit) {
  const struct {
    const char* what;
    std::string field, search, replacement;
    std::size_t width;
    bool cut;
  } cases[] = {
      {"a longer value in a blank-filled field", "aa        ", "aa", "xyz", 10, false},
      {"one byte too many", "abcd", "b", "XY", 4, true},
      {"90 X's in 80 bytes", "37" + std::string(78, ' '), "37", std::string(90, 'X'), 80, true},
      {"exactly the width", "37" + std::string(78, ' '), "37", std::string(80, 'X'), 80, false},
      {"matches left when the width is reached", "a a a a ", "a", "xyz", 8, true},
      {"a blank replacement past the width", "aaaa", "a", " ", 4, false},
  };
  for (const auto& c : cases) {
    std::string out;
    bool cut = !c.cut;
    ASSERT_TRUE(app::replace_in_field(out, c.field, c.search, c.replacement, c.width, rt::CodePage::cp437(), &cut))
        << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
  }
}

// A wide field of matches and a long replacement would make more than the
// longest text there may be: the work stops at the width instead.
TEST(FieldReplace, ALongReplacementOfEveryByteStopsAtTheWidth) {
  const std::string field(254, 'x');
  const std::string replacement(20000, 'A');
  std::string out;
  ASSERT_TRUE(app::replace_in_field(out, field, "x", replacement, 254, rt::CodePage::cp437()));
  EXPECT_EQ(out, std::string(254, 'A'));
}

TEST(FieldReplace, MultiByteMatchesAndCutsFallOnCharacters) {
  const rt::CodePage utf8("UTF-8");
  const struct {
    const char* what;
    std::string field, search, replacement;
    std::size_t width;
    bool found;
    std::string after;
  } cases[] = {
      // "é" is C3 A9 and "é" after "Ã" would be C3 83 C3 A9: the byte A9 of é
      // alone never matches the second half of a character.
      {"a whole character", "caf\xC3\xA9", "\xC3\xA9", "e", 10, true, "cafe"},
      {"half a character", "caf\xC3\xA9", "\xA9", "x", 10, false, ""},
      {"a cut before a whole character", "ab", "b", "\xE2\x82\xAC\xE2\x82\xAC", 5, true, "a\xE2\x82\xAC"},
      // A search text of bytes below 0x80 is looked for byte for byte: such a
      // byte is never part of a longer character, broken ones included.
      {"after a broken character", "\xC3Street \xE2\x82Street", "Street", "St.", 20, true, "\xC3St. \xE2\x82St."},
      {"between whole ones", "\xC3\xA9Street\xC3\xA9", "Street", "St.", 20, true, "\xC3\xA9St.\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(app::replace_in_field(out, c.field, c.search, c.replacement, c.width, utf8), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(out, c.after) << c.what;
    }
  }
}

// On the double-byte pages the second byte of a character can be a letter:
// a search text of such bytes still matches only whole characters there.
TEST(FieldReplace, AnAsciiSearchSkipsSecondBytesOnDoubleBytePages) {
  const struct {
    const char* page;
    std::string field, after;
  } cases[] = {
      {"CP932", "\x83S S", "\x83S x"},     // ソ-like 83 53, then S
      {"CP950", "\xA9S S", "\xA9S x"},
      {"CP936", "\xB0S S", "\xB0S x"},
      {"CP949", "\x81S S", "\x81S x"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(app::replace_in_field(out, c.field, "S", "x", 10, rt::CodePage(c.page))) << c.page;
    EXPECT_EQ(out, c.after) << c.page;
  }
}

}  // namespace
