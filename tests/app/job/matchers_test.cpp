// The ways of matching on four code pages (437, 1252, 936 and UTF-8): ignore
// case and whole words checked against a small reference of their own below
// (Unicode text, the C library's case and classes), patterns against values
// written out by hand; the cut at the width; the library's reason for a
// pattern that does not compile; and a pattern that would take exponential
// time elsewhere, over a full field.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "app/job/matchers.hpp"
#include "runtime/lang/error.hpp"
#include "tests/app/job/ways_support.hpp"

namespace {

const char* const pages[] = {"CP437", "CP1252", "CP936", "UTF-8"};

// UTF-8 text in a page, or nothing when the page cannot hold it.
std::optional<std::string> in_page(const std::string& utf8, const char* page) {
  iconv_t cd = ::iconv_open(page, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size(), out_left = out.size();
  char* to = out.data();
  const std::size_t r = ::iconv(cd, &in, &in_left, &to, &out_left);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

std::u32string unicode(const std::string& utf8) {
  std::u32string out;
  iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
  std::string buffer(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size(), out_left = buffer.size();
  char* to = buffer.data();
  ::iconv(cd, &in, &in_left, &to, &out_left);
  ::iconv_close(cd);
  for (std::size_t i = 0; i + 4 <= buffer.size() - out_left; i += 4)
    out += static_cast<char32_t>(static_cast<unsigned char>(buffer[i]) | static_cast<unsigned char>(buffer[i + 1]) << 8 |
                                 static_cast<unsigned char>(buffer[i + 2]) << 16);
  return out;
}

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    else
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
  }
  return out;
}

// The reference: Unicode characters compared by their upper case, a word
// character a letter, digit or "_" by the C library's Unicode classes; the
// result cut, in the page, before the first character that does not fit.
struct Reference {
  bool ignore_case, whole_words;
  locale_t classes = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ~Reference() { ::freelocale(classes); }

  char32_t fold(char32_t c) const { return ignore_case ? static_cast<char32_t>(::towupper_l(c, classes)) : c; }
  bool word(char32_t c) const { return c == U'_' || ::iswalnum_l(static_cast<wint_t>(c), classes); }

  std::u32string replaced(const std::u32string& field, const std::u32string& search,
                          const std::u32string& replacement) const {
    std::u32string out;
    for (std::size_t i = 0; i < field.size();) {
      bool match = i + search.size() <= field.size();
      for (std::size_t j = 0; match && j < search.size(); ++j) match = fold(field[i + j]) == fold(search[j]);
      if (match && whole_words)
        match = (i == 0 || !word(field[i - 1])) &&
                (i + search.size() == field.size() || !word(field[i + search.size()]));
      if (match) {
        out += replacement;
        i += search.size();
      } else {
        out += field[i++];
      }
    }
    return out;
  }
};

std::string cut_in_page(const std::u32string& text, const char* page, std::size_t width) {
  std::string out;
  for (char32_t c : text) {
    const std::string bytes = *in_page(utf8(std::u32string(1, c)), page);
    if (out.size() + bytes.size() > width) break;
    out += bytes;
  }
  return out;
}

std::string trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

TEST(Matchers, IgnoreCaseAndWholeWordsAgreeWithTheReferenceOnEveryPage) {
  const struct {
    bool ignore_case, whole_words;
    const char* field;
    const char* search;
    const char* replacement;
    std::size_t width;
  } cases[] = {
      {true, false, "Main STREET street Street", "street", "St.", 30},
      {true, false, "é É e E", "é", "x", 12},
      {true, false, "École ÉCOLE école", "ÉCOLE", "Lycée", 24},
      {true, false, "σ Σ", "Σ", "s", 6},
      {true, false, "ab", "B", "", 4},
      {false, true, "cat concat cat_ cat. cat1 (cat)", "cat", "dog", 40},
      {false, true, "écat caté cat", "cat", "X", 20},
      {true, true, "Cat CAT cats scat", "cat", "X", 20},
      {false, true, "中文 abc中文 中文", "中文", "X", 24},
      {true, false, "aaaa", "A", "bbb", 10},          // cut at the width
      {true, false, "a", "A", "ééé", 5},              // cut before a whole character
      {false, true, "x x", "x", "long words here", 8},
      {true, true, "Straße STRASSE", "straße", "Weg", 16},
      // The match at 1 touches the x; the next try starts a character on,
      // not past it, and finds the one at 3.
      {false, true, "xa.a.a", "a.a", "X", 10},
  };
  for (const auto& c : cases) {
    const Reference reference{c.ignore_case, c.whole_words};
    const std::u32string expected = reference.replaced(unicode(c.field), unicode(c.search), unicode(c.replacement));
    for (const char* name : pages) {
      const auto field = in_page(c.field, name), search = in_page(c.search, name),
                 replacement = in_page(c.replacement, name);
      if (!field || !search || !replacement || field->size() > c.width) continue;
      const rt::CodePage page(name);
      const auto matcher = app::make_matcher({.ignore_case = c.ignore_case, .whole_words = c.whole_words}, page);
      const std::string padded = *field + std::string(c.width - field->size(), ' ');
      std::string out = "kept";
      const bool found = matcher->replace(out, padded, *search, *replacement, c.width);
      const std::string want = cut_in_page(expected, name, c.width);
      SCOPED_TRACE(std::string(name) + ": " + c.field + " / " + c.search);
      if (expected == unicode(c.field)) {
        EXPECT_FALSE(found);
        EXPECT_EQ(out, "kept");
        continue;
      }
      ASSERT_TRUE(found);
      EXPECT_LE(out.size(), c.width);
      EXPECT_EQ(trimmed(out), trimmed(want));
      EXPECT_EQ(matcher->cut(), trimmed(*in_page(utf8(expected), name)).size() > c.width);
    }
  }
}

TEST(Matchers, PatternsMatchCharactersOfThePageAndTakeGroups) {
  const struct {
    bool ignore_case, whole_words;
    const char* field;
    const char* pattern;
    const char* replacement;
    std::size_t width;
    const char* after;  // nullptr: no match
    bool cut;
  } cases[] = {
      {false, false, "John Smith", "(\\pL+) (\\pL+)", "\\2, \\1", 20, "Smith, John", false},
      {false, false, "Émile Zola", "^(\\pL+) (\\pL+)$", "\\2 \\1", 20, "Zola Émile", false},
      {false, false, "é1 e1", "^.1", "X", 10, "X e1", false},
      {false, false, "abc", "b", "[\\0]", 10, "a[b]c", false},
      {false, false, "ab", "x*", "-", 10, "-a-b-", false},
      {false, false, "a\\b", "\\\\", "\\\\\\\\", 10, "a\\\\b", false},
      {true, false, "ÉCOLE école Ecole", "école", "x", 20, "x x Ecole", false},
      {false, true, "cat concat ct", "ca?t", "X", 20, "X concat X", false},
      {false, true, "écat cat", "cat", "X", 10, "écat X", false},
      {false, false, "中文", "(.)(.)", "\\2\\1", 10, "文中", false},
      {false, false, "abc", "(.)", "\\1\\1\\1", 6, "aaabbb", true},
      {false, false, "ab", "b", "中中", 4, "a中", true},
      {false, false, "no match", "^x", "y", 10, nullptr, false},
      {false, false, "a  b", " +$", "X", 10, nullptr, false},  // the trailing blanks are not the value
      // An empty match moves on a whole character: none falls inside one.
      {false, false, "é中ß", "x*", "-", 20, "-é-中-ß-", false},
      {false, false, "a中é", "x*", "-", 20, "-a-中-é-", false},
      {false, false, "aé", "x*", "-", 10, "-a-é-", false},
      {false, true, "xa.a.a", "a\\.a", "X", 10, "xa.X", false},
      {false, true, "cats cat scat", "cat", "X", 20, "cats X scat", false},
      // A byte of a one-byte page above 0x7F is its character: the euro sign
      // (0x80 in 1252 and 936) is a currency sign, not a control or a byte.
      {false, false, "5€ 6€", "\\p{Sc}", "EUR", 20, "5EUR 6EUR", false},
      {false, false, "€", "^.$", "x", 4, "x", false},
  };
  for (const auto& c : cases) {
    for (const char* name : pages) {
      const auto field = in_page(c.field, name), pattern = in_page(c.pattern, name),
                 replacement = in_page(c.replacement, name);
      if (!field || !pattern || !replacement || field->size() > c.width) continue;
      const auto after = c.after ? in_page(c.after, name) : std::optional<std::string>();
      if (c.after && !after) continue;
      SCOPED_TRACE(std::string(name) + ": " + c.field + " / " + c.pattern);
      const rt::CodePage page(name);
      ASSERT_FALSE(app::pattern_fault(*pattern, *replacement, c.ignore_case, page));
      const auto matcher =
          app::make_matcher({.ignore_case = c.ignore_case, .whole_words = c.whole_words, .pattern = true}, page);
      const std::string padded = *field + std::string(c.width - field->size(), ' ');
      std::string out = "kept";
      const bool found = matcher->replace(out, padded, *pattern, *replacement, c.width);
      if (!c.after) {
        EXPECT_FALSE(found);
        EXPECT_EQ(out, "kept");
        continue;
      }
      ASSERT_TRUE(found);
      EXPECT_EQ(trimmed(out), *after);
      EXPECT_EQ(matcher->cut(), c.cut);
    }
  }
}

// Every way cuts a value at the width, and tells the cut, as the plain way
// does: whatever a replacement that runs past the width leaves unwritten
// behind it (the rest of the field, the matches still to replace) is lost
// unless it is blanks. `ways` names those a case holds for: p plain, i
// ignore case, w whole words, E pattern (whose value ends at its last
// blank-free byte, so blank matches in the trailing blanks are not its own).
TEST(Matchers, EveryWayCutsAndTellsTheCutAsThePlainWayDoes) {
  const struct {
    const char* what;
    const char* ways;
    const char* field;
    std::size_t width;
    const char* search;
    const char* replacement;
    const char* after;  // trailing blanks dropped
    bool cut;
  } cases[] = {
      {"the last replacement runs past the width, text after it", "piwE", "ab cd", 5, "ab", "wxyz  ", "wxyz", true},
      {"the last replacement runs past the width, blanks after it", "piwE", "ab   ", 5, "ab", "wxyz  ", "wxyz", false},
      {"the last replacement is cut itself", "piwE", "x ab ", 5, "ab", "wxyz", "x wxy", true},
      {"the last replacement ends at the width", "piwE", "x ab ", 5, "ab", "abc", "x abc", false},
      {"matches left when the width is reached", "piwE", "a a a a ", 8, "a", "xyz", "xyz xyz", true},
      {"a replacement that finds no room", "piw", "-    ", 5, " ", "X  ", "-X  X", true},
      {"a replacement that finds no room, at the value's end", "E", "abb  ", 5, "b|$", "X  ", "aX  X", true},
      {"a blank replacement that finds no room", "piw", "-    ", 5, " ", "   ", "-", false},
  };
  for (const auto& c : cases) {
    for (const apptest::NamedWay& way : apptest::four_ways) {
      if (!apptest::names_way(c.ways, way)) continue;
      for (const char* name : {"CP437", "UTF-8"}) {
        SCOPED_TRACE(std::string(c.what) + ", way " + way.name + ", " + name);
        const auto matcher = app::make_matcher(way.ways, rt::CodePage(name));
        std::string out;
        ASSERT_TRUE(matcher->replace(out, c.field, c.search, c.replacement, c.width));
        EXPECT_LE(out.size(), c.width);
        EXPECT_EQ(trimmed(out), c.after);
        EXPECT_EQ(matcher->cut(), c.cut);
      }
    }
  }
}

// Where each replacement went, which the screens mark: the match's bytes in
// the old value and the replacement's in the new, left to right, every way;
// a replacement the cut at the width reached is marked as far as it stayed.
// A case is written with [old] and {new} around the marked bytes.
TEST(Matchers, EveryWayMarksWhereEachReplacementWent) {
  const struct {
    const char* what;
    const char* ways;
    const char* page;
    const char* field;
    std::size_t width;
    const char* search;
    const char* replacement;
    const char* old_marked;
    const char* new_marked;
  } cases[] = {
      {"two matches, a longer replacement", "piwE", "CP437", "ab cd ab", 20, "ab", "xyz", "[ab] cd [ab]", "{xyz} cd {xyz}"},
      {"a replacement by nothing", "piE", "CP437", "a-b", 10, "-", "", "a[-]b", "a{}b"},
      {"the cut reaches the last replacement", "piwE", "CP437", "x ab ", 5, "ab", "wxyz", "x [ab] ", "x {wxy}"},
      {"a match of two-byte characters", "piE", "UTF-8", "caf\xC3\xA9 ok", 20, "\xC3\xA9", "e", "caf[\xC3\xA9] ok",
       "caf{e} ok"},
  };
  const auto marked = [](std::string_view value, const std::vector<app::Mark>& marks, bool old_side) {
    std::string out;
    std::size_t at = 0;
    for (const app::Mark& m : marks) {
      const std::size_t from = old_side ? m.old_at : m.new_at, size = old_side ? m.old_size : m.new_size;
      out.append(value.substr(at, from - at));
      out += old_side ? '[' : '{';
      out.append(value.substr(from, size));
      out += old_side ? ']' : '}';
      at = from + size;
    }
    return out.append(value.substr(std::min(at, value.size())));
  };
  for (const auto& c : cases) {
    for (const apptest::NamedWay& way : apptest::four_ways) {
      if (!apptest::names_way(c.ways, way)) continue;
      SCOPED_TRACE(std::string(c.what) + ", way " + way.name);
      const auto matcher = app::make_matcher(way.ways, rt::CodePage(c.page));
      std::vector<app::Mark> marks{{9, 9, 9, 9}};  // cleared by the next replace
      matcher->keep_marks(&marks);
      std::string out;
      const std::string field = c.field;
      ASSERT_TRUE(matcher->replace(out, field, c.search, c.replacement, c.width));
      EXPECT_EQ(marked(field, marks, true), c.old_marked);
      EXPECT_EQ(marked(out, marks, false), c.new_marked);
    }
  }
}

TEST(Matchers, APatternThatDoesNotCompileOrNamesAMissingGroupIsRefusedWithTheReason) {
  const rt::CodePage page("CP1252");
  const std::optional<std::string> open = app::pattern_fault("(abc", "", false, page);
  ASSERT_TRUE(open);
  EXPECT_NE(open->find("missing )"), std::string::npos) << *open;
  const std::optional<std::string> group = app::pattern_fault("(a)b", "\\2", false, page);
  ASSERT_TRUE(group);
  EXPECT_NE(group->find("\\2"), std::string::npos) << *group;
  EXPECT_FALSE(app::pattern_fault("(a)b", "\\1\\0", false, page));
  // One met in the pass (a literal expression gives it) stops the pass as a fault.
  const auto matcher = app::make_matcher({.pattern = true}, page);
  std::string out;
  EXPECT_THROW(matcher->replace(out, "abc", "[", "x", 3), rt::Error);
}

TEST(Matchers, AHostilePatternOverAFullFieldFinishesAtOnce) {
  const std::string field(254, 'a');
  for (const char* name : {"CP437", "UTF-8"}) {
    const auto matcher = app::make_matcher({.pattern = true}, rt::CodePage(name));
    std::string out = "kept";
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(matcher->replace(out, field, "(a*)*b", "x", field.size()));
    EXPECT_EQ(out, "kept");
  }
}

TEST(Matchers, TheWaysAreNamedAsTheScreensShowThem) {
  EXPECT_EQ(app::ways_named({}), "");
  EXPECT_EQ(app::ways_named({.ignore_case = true, .whole_words = true}), "Ignore case, Whole words");
  EXPECT_EQ(app::ways_named({.pattern = true}), "Pattern");
}

}  // namespace
