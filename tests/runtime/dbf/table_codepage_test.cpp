// The code page a table is read in: the setting, else a .cpg file beside it,
// else its language-driver byte, else CP437; and a .cpg file that is not a
// small regular file can neither hang the program nor fill its memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/dbf/codepage.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

constexpr std::uint8_t cp437_byte = 0x01, cp1252_byte = 0x03;

TEST(TableCodePageTest, TheSettingThenTheCpgFileThenTheLanguageDriver) {
  dbftest::ScratchDir dir;
  struct {
    const char* what;
    const char* table;
    const char* cpg_name;  // null: no .cpg file
    const char* cpg_text;
    std::uint8_t language_driver;
    const char* setting;
    const char* page;
  } cases[] = {
      {"a .cpg beats the language byte", "T.DBF", "T.cpg", "UTF-8", cp1252_byte, "", "UTF-8"},
      {"a .cpg in another case", "T.DBF", "t.CPG", "ANSI 1252", cp437_byte, "", "CP1252"},
      {"the name up to its last dot", "MY.DATA.DBF", "MY.DATA.cpg", "UTF-8", cp437_byte, "", "UTF-8"},
      {"not the name up to its first dot", "MY.DATA.DBF", "MY.cpg", "UTF-8", cp1252_byte, "", "CP1252"},
      {"a .cpg naming nothing known", "T.DBF", "T.cpg", "no such page", cp1252_byte, "", "CP1252"},
      {"the setting beats the .cpg", "T.DBF", "T.cpg", "UTF-8", cp437_byte, "1252", "CP1252"},
      {"nothing declared", "T.DBF", nullptr, "", 0x00, "", "CP437"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : dir.names()) ::unlink(dir.file(name).c_str());
    dir.write(c.table, "");
    if (c.cpg_name) dir.write(c.cpg_name, c.cpg_text);
    EXPECT_EQ(rt::dbf::table_codepage(dir.file(c.table), c.language_driver, c.setting).page.name(), c.page);
  }
}

// A table that declares no page is read as UTF-8 when the text of its
// character fields is UTF-8 and nothing else, wherever in the first records
// the first byte above 0x7F is; never over a declared page.
TEST(TableCodePageTest, UndeclaredUtf8TextIsDetected) {
  dbftest::ScratchDir dir;
  // The records are 306 bytes long: record 1,000 is in the second piece the
  // look reads.
  std::vector<std::string> late_utf8(999, "plain");
  late_utf8.push_back("caf\xC3\xA9");
  std::vector<std::string> late_other = late_utf8;
  late_other.front() = "caf\xC3\xA9";
  late_other.back() = "caf\x82";
  struct {
    const char* what;
    std::vector<std::string> notes;
    std::uint8_t language_driver;
    const char* cpg;  // null: none
    const char* page;
    const char* from;
  } cases[] = {
      {"UTF-8 letters", {"plain", "caf\xC3\xA9", "\xD0\xA8\xD0\x90\xD0\xA0"}, 0x00, nullptr, "UTF-8", "detected"},
      {"an unknown language byte", {"Stra\xC3\x9F" "e"}, 0xF0, nullptr, "UTF-8", "detected"},
      {"CP437 letters", {"caf\x82", "\x8E"}, 0x00, nullptr, "CP437", "default"},
      {"UTF-8 and one byte that is not", {"caf\xC3\xA9", "na\xEFve"}, 0x00, nullptr, "CP437", "default"},
      {"ASCII only", {"plain", "text"}, 0x00, nullptr, "CP437", "default"},
      {"UTF-8 first in record 1,000", late_utf8, 0x00, nullptr, "UTF-8", "detected"},
      {"UTF-8 in record 1, a CP437 letter in record 1,000", late_other, 0x00, nullptr, "CP437", "default"},
      {"UTF-8 text, a language byte for 1252", {"caf\xC3\xA9"}, 0x03, nullptr, "CP1252", "language driver 0x03"},
      {"UTF-8 text, a .cpg for 1251", {"caf\xC3\xA9"}, 0x00, "1251", "CP1251", ".cpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : dir.names()) ::unlink(dir.file(name).c_str());
    dbftest::TableBuilder b;
    b.field("NOTES", 'C', 20).field("QTY", 'N', 5).field("MORE", 'C', 140).field("REST", 'C', 140);
    for (const std::string& v : c.notes) b.record({v, "1"});
    std::string image = b.bytes();
    image[29] = static_cast<char>(c.language_driver);
    const std::string path = dir.write("T.DBF", image);
    if (c.cpg) dir.write("T.cpg", c.cpg);
    const rt::dbf::TableCodePage got = rt::dbf::table_codepage(path, c.language_driver, "");
    EXPECT_EQ(got.page.name(), c.page);
    EXPECT_EQ(got.from, c.from);
    EXPECT_EQ(rt::dbf::table_codepage_of_file(path).from, c.from) << "the same before the table is opened";
  }
}

// Each of these would block the open, or be read to its end, by a plain read
// of the file: a FIFO no one writes to, a device without end, a huge file
// (sparse here, so the test costs no disk).
TEST(TableCodePageTest, ACpgThatIsNoSmallRegularFileIsPassedOverOrReadOnlyAtItsStart) {
  dbftest::ScratchDir dir;
  dir.write("T.DBF", "");
  const std::string cpg = dir.file("T.cpg");
  struct {
    const char* what;
    std::function<void()> make;
    const char* page;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(cpg.c_str(), 0600), 0); }, "CP1252"},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", cpg.c_str()), 0); }, "CP1252"},
      {"a folder", [&] { ASSERT_EQ(::mkdir(cpg.c_str(), 0700), 0); }, "CP1252"},
      {"8 GB, its first bytes naming a page",
       [&] {
         const int fd = ::open(cpg.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "UTF-8\n", 6), 6);
         ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
         ::close(fd);
       },
       "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(cpg);
    c.make();
    EXPECT_EQ(rt::dbf::table_codepage(dir.file("T.DBF"), cp1252_byte, "").page.name(), c.page);
  }
  std::filesystem::remove_all(cpg);
}

}  // namespace
