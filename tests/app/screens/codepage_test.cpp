// Tables in their own code page through the whole program: the code page
// decided from the language driver, a .cpg file or QUORVAN_CODEPAGE; typed
// characters stored in it, matched and upper-cased in it, shown as the
// characters it makes of the table's bytes, and refused when it cannot hold
// them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "app/screens/replace.hpp"
#include "runtime/ui/keys.hpp"
#include "tests/app/replace_test_support.hpp"

namespace {

using apptest::Script;
using apptest::Step;
using apptest::text;
using apptest::operator+;

constexpr int kEnter = 13, kEsc = 27;

// Typed text: ASCII as bytes, any other character as the terminal's key
// decoder hands it on, a character key.
std::vector<int> typed(std::u32string_view characters) {
  std::vector<int> keys;
  for (char32_t c : characters) keys.push_back(c < 0x80 ? static_cast<int>(c) : rt::character_key(c));
  return keys;
}

std::string table(std::uint8_t ldid, const std::vector<std::string>& notes) {
  dbftest::TableBuilder b;
  b.language_driver(ldid).field("NOTES", 'C', 12);
  for (const std::string& n : notes) b.record({n});
  return b.bytes();
}

class CodePageTest : public apptest::ProgramTest {
 protected:
  ~CodePageTest() override { ::unsetenv("QUORVAN_CODEPAGE"); }
  void play(std::vector<Step> steps) {
    Script script(std::move(steps));
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
  }
  static std::vector<Step> pass(std::u32string_view filter, std::u32string_view search, std::u32string_view replacement,
                                std::vector<Step> after) {
    std::vector<Step> steps{
        {"Veldrane", {}},
        {"T.DBF", {kEnter}},
        {"Enter a Filter (optional):", typed(filter) + std::vector<int>{kEnter}},
        {"Enter field to search:", text("NOTES") + std::vector<int>{kEnter, kEnter} + typed(search) +
                                       std::vector<int>{kEnter} + typed(replacement) + std::vector<int>{kEnter}}};
    steps.insert(steps.end(), after.begin(), after.end());
    return steps;
  }
};

TEST_F(CodePageTest, TypedTextIsStoredAndMatchedInTheTablesCodePage) {
  const struct {
    const char* what;
    std::uint8_t ldid;
    const char* cpg;      // the .cpg file's text, or null for none
    const char* setting;  // QUORVAN_CODEPAGE, or null
    std::string before;
    std::u32string filter, search, replacement;
    std::string after;
  } cases[] = {
      {"Windows ANSI by the language driver", 0x57, nullptr, nullptr, "J\xF6rg", U"", U"\u00F6", U"oe", "Joerg"},
      {"a replacement in it", 0x57, nullptr, nullptr, "Bob", U"", U"Bob", U"J\u00F6rg", "J\xF6rg"},
      {"DOS, CP437", 0x00, nullptr, nullptr, "caf\x82", U"", U"\u00E9", U"e", "cafe"},
      {"Cyrillic by the language driver", 0xC9, nullptr, nullptr, "\xE0\xE1\xE2", U"", U"\u0430", U"x", "x\xE1\xE2"},
      {"UTF-8 by a .cpg file", 0x00, "UTF-8\r\n", nullptr, "Hn\xC3\xA1tek", U"", U"\u00E1", U"a", "Hnatek"},
      {"ISO-8859-1 by a .cpg file", 0x00, "ISO-8859-1", nullptr, "J\xF6rg", U"", U"\u00F6", U"o", "Jorg"},
      {"the setting over the language driver", 0x57, nullptr, "1251", "\xE0\xE1", U"", U"\u0431", U"y", "\xE0y"},
      {"the filter upper-cased in the page", 0x57, nullptr, nullptr, "j\xF6rg",
       U"'J\u00F6RG' $ upper(notes)", U"j", U"J", "J\xF6rg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    std::filesystem::remove(dir.file("T.$$$"));
    std::filesystem::remove(dir.file("T.cpg"));
    if (c.cpg) dir.write("T.cpg", c.cpg);
    if (c.setting) ::setenv("QUORVAN_CODEPAGE", c.setting, 1);
    else ::unsetenv("QUORVAN_CODEPAGE");
    dir.write("T.DBF", table(c.ldid, {c.before}));
    play(pass(c.filter, c.search, c.replacement, {{"Do another replacement?", text("N")}}));
    EXPECT_EQ(read("T.DBF").substr(4), table(c.ldid, {c.after}).substr(4));
  }
}

// What the table's code page cannot hold is refused as it is typed, with the
// bell and a message naming it and the code page; the entry keeps the rest.
TEST_F(CodePageTest, ACharacterTheCodePageCannotHoldIsRefusedWithAMessage) {
  const std::string original = table(0x00, {"abc"});
  dir.write("T.DBF", original);
  play({{"Veldrane", {}},
        {"T.DBF", {kEnter}},
        {"Enter a Filter (optional):", {kEnter}},
        {"Enter field to search:", text("NOTES") + std::vector<int>{kEnter, kEnter} + typed(U"\u0430")},
        {"'\u0430' cannot be stored in a table of code page 437.", {kEnter}},
        {"Enter field to search:", {kEsc}},
        {"Don't Abort", text("a")}});
  EXPECT_EQ(read("T.DBF"), original);
}

// The progress box shows each value as the characters the table's code page
// makes of its bytes: a Cyrillic table's letters, not CP437's box pieces (read
// left of the abort question, which covers the middle of the row).
TEST_F(CodePageTest, ValuesShowAsTheirCodePageMakesThem) {
  dbftest::TableBuilder b;
  std::string name;
  for (int i = 0; i < 14; ++i) name += "\xC8\xCC\xDF ";  // ИМЯ
  b.language_driver(0xC9).field("NOTES", 'C', 60).record({name + "x"});
  dir.write("T.DBF", b.bytes());
  std::string shown;
  std::vector<Step> steps =
      pass(U"", U"x", U"y", {{"Don't Abort", text("d"), [&] { shown = testing_support::row_text(11, 10, 28); }},
                             {"Do another replacement?", text("N")}});
  steps[3].keys.push_back(kEsc);  // read by the pass at its first record
  play(steps);
  EXPECT_NE(shown.find("\u0418\u041C\u042F \u0418\u041C\u042F"), std::string::npos) << shown;
}

}  // namespace

namespace {

// A message quoting table text shows it as the table's code page makes it:
// the filter of a Cyrillic table, quoted in the message that refuses it.
TEST_F(CodePageTest, AMessageQuotingTableTextShowsItsCharacters) {
  const std::string original = table(0xC9, {"abc"});
  dir.write("T.DBF", original);
  std::string said;
  play({{"Veldrane", {}},
        {"T.DBF", {kEnter}},
        {"Enter a Filter (optional):", typed(U"'\u0438\u043C\u044F' + 1") + std::vector<int>{kEnter}},
        {"cannot be used:", {kEnter}, [&] { said = apptest::screen_text(); }},
        {"T.DBF", {kEsc}},
        {"Abort", text("a")}});
  EXPECT_NE(said.find("The filter '\u0418\u041C\u042F' + 1 cannot be used:"), std::string::npos) << said;
  EXPECT_EQ(read("T.DBF"), original);
}

}  // namespace

namespace {

// A table's name that is not ASCII shows as the locale reads it in every box
// that names it, whatever the table's code page (Windows ANSI here, in which
// the name's UTF-8 bytes would read as "MÃ©xico", and CP437's "M├⌐xico").
class NamesInMessagesTest : public CodePageTest {
 protected:
  void SetUp() override {
    CodePageTest::SetUp();
    locale_before_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, locale_before_.c_str()); }
  std::string locale_before_;
};

TEST_F(NamesInMessagesTest, ANameShowsAsTheLocaleReadsItInEachMessage) {
  const std::string name = "Ciudad_M\xC3\xA9xico.dbf", backup = "Ciudad_M\xC3\xA9xico.$$$";
  const std::string good = table(0x57, {"Street"});
  std::string damaged = good;
  damaged.resize(damaged.size() - 8);
  const std::vector<Step> to_filter{{"Veldrane", {}}, {"Ciudad_México.dbf", {kEnter}},
                                    {"Enter a Filter (optional):", {kEnter}}};
  const std::vector<Step> leave{{"Ciudad_México.dbf", {kEsc}}, {"Abort", text("a")}};
  const struct {
    const char* what;
    std::string table;
    bool older_backup;      // a file in the backup's place
    bool backup_is_folder;  // a folder there: the backup cannot be made
    std::vector<Step> steps;
  } cases[] = {
      {"the question about an older backup", good, true, false,
       {{"ERROR OCCURED! \"Ciudad_México.$$$\" backup file EXISTS!", text("a")}}},
      {"the error box of a backup that cannot be made", good, false, true,
       {{"Enter field to search:", text("NOTES") + std::vector<int>{kEnter, kEnter} + text("Street") +
                                      std::vector<int>{kEnter} + text("St.") + std::vector<int>{kEnter}},
        {"The backup Ciudad_México.$$$ could not be made:", {kEnter}}}},
      {"the error box of a table that cannot be opened", damaged, false, false,
       {{"The table Ciudad_México.dbf could not be opened:", {kEnter}}}},
      {"the summary", good, false, false,
       {{"Enter field to search:", text("NOTES") + std::vector<int>{kEnter, kEnter} + text("Street") +
                                      std::vector<int>{kEnter} + text("St.") + std::vector<int>{kEnter}},
        {"Ciudad_México.dbf: 1 record visited, 1 changed.", text("Y"), [] {
           EXPECT_NE(apptest::screen_text().find("The backup Ciudad_México.$$$ holds the table as it was before."),
                     std::string::npos)
               << apptest::screen_text();
         }}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    std::filesystem::remove_all(dir.file(backup));
    dir.write(name, c.table);
    if (c.older_backup) dir.write(backup, "older");
    if (c.backup_is_folder) std::filesystem::create_directory(dir.file(backup));
    std::vector<Step> steps = to_filter;
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.insert(steps.end(), leave.begin(), leave.end());
    play(steps);
  }
}

}  // namespace
