// The replace command's ways of matching and its lists of changes: -i, -w
// and -E on a 1252 table, the --changes file in both forms, --examples, and
// a pattern that does not compile refused before anything is changed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

std::string read(const std::string& path) { return dbftest::read_file(path); }

// Values in 1252 ("\xE9" é, "\xC9" É).
std::string table_bytes() {
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', 16);
  b.record({"Main STREET"});
  b.record({"street\xE9"});
  b.record({"Rue \xC9T\xC9"});
  b.record({"Streets"});
  return b.bytes();
}

// The records' NOTES after the command, trailing blanks removed.
std::vector<std::string> notes(const std::string& table) {
  const std::string bytes = read(table);
  std::vector<std::string> out;
  // The 32-byte file header, one 32-byte field descriptor and the byte that ends the descriptors:
  // records start at byte 65. A second field in table_bytes would move this.
  const std::size_t header = 32 + 32 + 1;
  for (std::size_t r = 0; r < 4; ++r) {
    // A record is the deletion flag and the 16 bytes of NOTES, and the + 1 steps over the flag:
    // for r = 2 the value starts at 65 + 34 + 1 = 100.
    std::string v = bytes.substr(header + r * 17 + 1, 16);
    // For an all-blank value npos + 1 wraps to 0, so the whole string is erased.
    out.push_back(v.erase(v.find_last_not_of(' ') + 1));
  }
  return out;
}

// The records left alone tell the ways apart. With no option only the lower-case street of record
// 2 matches; --word passes over it, since the é after it counts as a letter, and over Streets. The
// -iw row finds ÉTÉ from a lower-case search, so case is ignored beyond ASCII. In the -E row $
// matches right after the last letter, so the pattern sees the value without its padding blanks.
TEST(MatchOptions, EachWayChangesTheRecordsItShould) {
  const struct {
    std::vector<std::string> options;
    const char* search;
    const char* replacement;
    std::vector<std::string> after;
  } cases[] = {
      {{}, "street", "St.", {"Main STREET", "St.\xE9", "Rue \xC9T\xC9", "Streets"}},
      {{"-i"}, "street", "St.", {"Main St.", "St.\xE9", "Rue \xC9T\xC9", "St.s"}},
      {{"--ignore-case", "--word"}, "street", "St.", {"Main St.", "street\xE9", "Rue \xC9T\xC9", "Streets"}},
      {{"-iw"}, "\xC3\xA9t\xC3\xA9", "summer", {"Main STREET", "street\xE9", "Rue summer", "Streets"}},
      {{"-E"}, "^(\\pL+) (\\pL+)$", "\\2 \\1", {"STREET Main", "street\xE9", "\xC9T\xC9 Rue", "Streets"}},
      {{"--regex", "-i"}, "str(e+)t", "<\\1>", {"Main <EE>", "<ee>\xE9", "Rue \xC9T\xC9", "<ee>s"}},
  };
  for (const auto& c : cases) {
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", table_bytes());
    std::vector<std::string> args = c.options;
    for (const std::string& a : {std::string("--codepage=1252"), table, std::string("NOTES"), std::string(c.search),
                                 std::string(c.replacement)})
      args.push_back(a);
    // The texts of the command line are UTF-8 (or ASCII), the table's 1252.
    const Ran r = replace(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(notes(table), c.after) << c.search;
  }
}

TEST(MatchOptions, TheChangesFileListsEveryChangedRecordInADryRunAndARealOne) {
  for (const bool dry : {true, false}) {
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", table_bytes());
    const std::string jsonl = dir.file("changes.jsonl"), csv = dir.file("CHANGES.CSV");
    const auto args = [&](const std::string& changes) {
      std::vector<std::string> all = {"-i", "--codepage=1252", "--changes=" + changes, "--overwrite-backup",
                                      table, "NOTES", "street", "Avenue Avenue"};
      if (dry) all.insert(all.begin(), "-n");
      return all;
    };
    ASSERT_EQ(replace(args(jsonl)).status, 0);
    const std::string named = "{\"table\":\"" + table + "\",\"field\":\"NOTES\",";
    // Main and a blank take 5 of the 16 bytes and the replacement 13, so the last two are cut.
    // Record 2 comes to 14 bytes in the table, though its é is two bytes in this UTF-8 file.
    // Record 3 does not match and is not listed.
    EXPECT_EQ(read(jsonl),
              named + "\"record\":1,\"deleted\":false,\"old\":\"Main STREET\",\"new\":\"Main Avenue Aven\",\"cut\":true}\n" +
              named + "\"record\":2,\"deleted\":false,\"old\":\"street\xC3\xA9\",\"new\":\"Avenue Avenue\xC3\xA9\",\"cut\":false}\n" +
              named + "\"record\":4,\"deleted\":false,\"old\":\"Streets\",\"new\":\"Avenue Avenues\",\"cut\":false}\n");
    // The real pass has left no street in the table, so without the old bytes the second pass
    // would find nothing to list. A dry run needs no such reset.
    if (!dry) dir.write("T.DBF", table_bytes());
    ASSERT_EQ(replace(args(csv)).status, 0);
    const std::string row = "\"" + table + "\",\"NOTES\",";
    // Only the file's name differs from the call before, so its ending picks the form, in upper
    // case too.
    EXPECT_EQ(read(csv),
              "table,field,record,deleted,old,new,cut,old_hex,new_hex\r\n" + row +
                  "1,false,\"Main STREET\",\"Main Avenue Aven\",true,,\r\n" + row +
                  "2,false,\"street\xC3\xA9\",\"Avenue Avenue\xC3\xA9\",false,,\r\n" + row +
                  "4,false,\"Streets\",\"Avenue Avenues\",false,,\r\n");
  }
}

TEST(MatchOptions, ExamplesAreAsManyAsAsked) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  const auto lines = [](const std::string& out) {
    std::size_t n = 0;
    // Counts only lines that start with the word; the + 1 moves past the newline just found.
    for (std::size_t at = out.find("\nrecord "); at != std::string::npos; at = out.find("\nrecord ", at + 1)) ++n;
    return n;
  };
  // Three of the four records match when case is ignored, so 1 must hold examples back and all
  // must show 3. These are dry runs, so the calls can share one table.
  EXPECT_EQ(lines(replace({"-ni", "--examples=1", table, "NOTES", "street", "x"}).out), 1u);
  EXPECT_EQ(lines(replace({"-ni", "--examples=all", table, "NOTES", "street", "x"}).out), 3u);
  EXPECT_EQ(lines(replace({"-ni", "--examples=0", table, "NOTES", "street", "x"}).out), 0u);
  EXPECT_EQ(replace({"-n", "--examples=some", table, "NOTES", "street", "x"}).status, 2);
}

TEST(MatchOptions, APatternThatCannotBeUsedIsRefusedBeforeAnyBackup) {
  // The first pattern does not compile. The second does, but it has one group and the replacement
  // asks for group 2; that is refused with the same message.
  for (const auto& [pattern, replacement] : {std::pair{"(unclosed", "x"}, std::pair{"(a)", "\\2"}}) {
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", table_bytes());
    const Ran r = replace({"-E", table, "NOTES", pattern, replacement});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the pattern cannot be used: "), std::string::npos) << r.err;
    EXPECT_EQ(read(table), table_bytes());
    std::ifstream backup(dir.file("T.$$$"));
    EXPECT_FALSE(backup.good());
  }
}

}  // namespace
