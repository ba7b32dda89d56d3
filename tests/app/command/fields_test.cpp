// The replace command over several fields and with a list of pairs: two
// character fields and a memo field in one pass, to the byte, with each
// field's count and the change list's lines; pairs made in order on each
// value, cut once at the field's width; a bad FIELD or a bad pairs line
// refused, with what is wrong, before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/command/pairs_file.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"

namespace {

using apptest::Ran;

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

std::string read(const std::string& path) { return dbftest::read_file(path); }

bool exists(const std::string& path) { return std::ifstream(path).good(); }

const dbftest::MemoKind& kind() { return dbftest::memo_kinds()[0]; }  // dBASE III: T.DBT

// NAME C8, CITY C10, NOTES M, AMOUNT N5 with these records (a memo of ""
// is none); and the memo file the table points into, with `more` memos
// appended after them.
struct Row {
  std::string name, city, notes;
  bool deleted = false;
};
struct Files {
  std::string table, memo;
};
Files files_of(const std::vector<Row>& rows, const std::vector<std::string>& appended = {},
               const std::vector<std::size_t>& appended_to = {}) {
  dbftest::MemoBuilder m(kind().format, kind().block_size);
  std::vector<std::uint32_t> blocks;
  for (const Row& r : rows) blocks.push_back(r.notes.empty() ? 0 : m.add(r.notes));
  for (std::size_t i = 0; i < appended.size(); ++i) blocks[appended_to[i]] = m.add(appended[i]);
  dbftest::TableBuilder t(kind().version);
  t.field("NAME", 'C', 8).field("CITY", 'C', 10).field("NOTES", 'M', 10).field("AMOUNT", 'N', 5);
  for (std::size_t i = 0; i < rows.size(); ++i)
    t.record({rows[i].name, rows[i].city, dbftest::memo_pointer(kind(), blocks[i]), "1"}, rows[i].deleted);
  return {t.bytes(), m.bytes()};
}

const std::vector<Row> before = {{"Street", "Mill St.", "Main Street, Street end"},
                                 {"Anna", "Oslo", ""},
                                 {"Street", "Streetham", "no match", true}};

struct Folder {
  dbftest::ScratchDir dir;
  std::string table = dir.write("T.DBF", files_of(before).table);
  Folder() { dir.write("T.DBT", files_of(before).memo); }
};

// The table's bytes as the pass leaves them but for the date of the last
// change (bytes 1 to 3 of the header), which the close writes.
std::string undated(std::string bytes) { return bytes.size() > 4 ? bytes.erase(1, 3) : bytes; }

TEST(CommandFields, TwoCharacterFieldsAndAMemoChangeInOneWalkToTheByte) {
  Folder f;
  const std::string changes = f.dir.file("changes.jsonl");
  const Ran r = replace({"--changes=" + changes, f.table, "NAME,city,NOTES", "Street", "St."});
  ASSERT_EQ(r.status, 0) << r.err;
  // Record 1: all three fields; 2: none; 3 (deleted): NAME and CITY. The
  // changed memo is appended after the others and the record points to it.
  const Files after = files_of({{"St.", "Mill St.", "Main Street, Street end"},
                                {"Anna", "Oslo", ""},
                                {"St.", "St.ham", "no match", true}},
                               {"Main St., St. end"}, {0});
  EXPECT_EQ(undated(read(f.table)), undated(after.table));
  EXPECT_EQ(read(f.dir.file("T.DBT")), after.memo);
  EXPECT_EQ(read(f.dir.file("T.$$$")), files_of(before).table);
  EXPECT_EQ(read(f.dir.file("T.$$T")), files_of(before).memo);
  // Each record once in the total, each field's count beside it.
  EXPECT_NE(r.out.find("3 records visited, 2 changed (1 of them marked deleted); each record counted once however "
                       "many of its fields changed; by field: NAME 2, CITY 1, NOTES 1 memo"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; backups " + f.dir.file("T.$$$") + " and " + f.dir.file("T.$$T")), std::string::npos)
      << r.out;
  const std::string named = "{\"table\":\"" + f.table + "\",\"field\":";
  EXPECT_EQ(read(changes),
            named + "\"NAME\",\"record\":1,\"deleted\":false,\"old\":\"Street\",\"new\":\"St.\",\"cut\":false}\n" +
                named + "\"NOTES\",\"record\":1,\"deleted\":false,\"old\":\"Main Street, Street end\","
                        "\"new\":\"Main St., St. end\",\"cut\":false}\n" +
                named + "\"NAME\",\"record\":3,\"deleted\":true,\"old\":\"Street\",\"new\":\"St.\",\"cut\":false}\n" +
                named + "\"CITY\",\"record\":3,\"deleted\":true,\"old\":\"Streetham\",\"new\":\"St.ham\","
                        "\"cut\":false}\n");
}

TEST(CommandFields, StarIsEveryCharacterFieldAndTheJsonCountsEach) {
  Folder f;
  const Ran r = replace({"-n", "--json", f.table, "*", "Street", "St."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"changed\":2,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"fields\":[{\"field\":\"NAME\",\"memo\":false,\"changed\":2,\"changed_deleted\":1,\"cut\":0},"
                       "{\"field\":\"CITY\",\"memo\":false,\"changed\":1,\"changed_deleted\":1,\"cut\":0}]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"record\":3,\"field\":\"CITY\",\"old\":\"Streetham\",\"new\":\"St.ham\""),
            std::string::npos)
      << r.out;
}

TEST(CommandFields, ABadFieldIsRefusedAndNamedBeforeAnythingIsWritten) {
  const struct {
    const char* fields;
    const char* said;
  } cases[] = {
      {"NAME,name", "field name is named twice in NAME,name"},
      {"*,CITY", "field CITY is named twice in *,CITY"},
      {"NAME,NOPE", "no field NOPE in "},
      {"NAME,AMOUNT", "field AMOUNT of "},
      {"NAME,,CITY", "has an empty name between commas"},
  };
  for (const auto& c : cases) {
    Folder f;
    const Ran r = replace({f.table, c.fields, "Street", "St."});
    EXPECT_EQ(r.status, 2) << c.fields;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(read(f.table), files_of(before).table) << c.fields;
    EXPECT_FALSE(exists(f.dir.file("T.$$$"))) << c.fields;
  }
}

// A table of one field, CITY C12, with these values.
std::string cities(const std::vector<std::string>& values) {
  dbftest::TableBuilder t;
  t.field("CITY", 'C', 12);
  for (const std::string& v : values) t.record({v});
  return t.bytes();
}

TEST(CommandPairs, ArePutInOrderEachOnWhatTheOneBeforeMadeAndCutOnceAtTheEnd) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", cities({"Main Street", "Streetham", "Oslo"}));
  // The second pair sees the first one's St.; the third grows a value past
  // the field's ten bytes, and the fourth brings it back within them.
  const std::string pairs = dir.write("pairs.txt",
                                      "# street names\n"
                                      "Street\tSt.\n"
                                      "\n"
                                      "St.\tSaint\r\n"
                                      "ham\t\\tfar and very far\\\\\n"
                                      " and very far\\\\\t!\n");
  const Ran r = replace({"--pairs=" + pairs, table, "CITY"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(undated(read(table)), undated(cities({"Main Saint", "Saint\tfar!", "Oslo"})));
  EXPECT_NE(r.out.find("3 records visited, 2 changed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cut at the field's width"), std::string::npos) << r.out;

  // Standard input; a value still longer than the field after the last pair
  // is cut and told.
  dir.write("T.DBF", cities({"Main Street"}));
  const int saved = ::dup(STDIN_FILENO);
  const int in = ::open(dir.write("in.txt", "Street\tSt.\nSt.\tRoad Avenue\n").c_str(), O_RDONLY);
  ::dup2(in, STDIN_FILENO);
  ::close(in);
  const Ran cut = replace({"--overwrite-backup", "--pairs=-", table, "CITY"});
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  std::clearerr(stdin);
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(undated(read(table)), undated(cities({"Main Road Av"})));
  EXPECT_NE(cut.out.find("1 of them cut at the field's width"), std::string::npos) << cut.out;
}

TEST(CommandPairs, ABadLineIsRefusedWithItsNumberBeforeAnythingIsWritten) {
  const struct {
    std::vector<std::string> options;
    const char* pairs;
    const char* said;
  } cases[] = {
      {{}, "a\tb\n# note\nno tab here\n", "line 3: it has no tab"},
      {{}, "a\tb\tc\n", "line 1: it has more than one tab"},
      {{}, "a\tb\n\tb\n", "line 2: its search text is empty"},
      {{"-E"}, "a\tb\n\n(unclosed\tx\n", "line 3: the pattern cannot be used"},
      {{"--codepage=437"}, "a\tb\nEuro\t\xE2\x82\xAC\n", "line 2: the replacement holds '\xE2\x82\xAC'"},
      {{}, "# nothing but notes\n\n", "holds no pair"},
  };
  for (const auto& c : cases) {
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", cities({"a"}));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--pairs=" + dir.write("pairs.txt", c.pairs), table, "CITY"});
    const Ran r = replace(args);
    EXPECT_EQ(r.status, 2) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(read(table), cities({"a"})) << c.said;
    EXPECT_FALSE(exists(dir.file("T.$$$"))) << c.said;
  }
  // With --pairs, SEARCH and REPLACEMENT are not given.
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", cities({"a"}));
  EXPECT_EQ(replace({"--pairs=" + dir.write("p", "a\tb\n"), table, "CITY", "a", "b"}).status, 2);
}

// A pairs file that is no file of pairs is refused at once, never waited on
// or read without end: a FIFO no program writes to, a device that never ends,
// a folder, a file past the size a list of pairs can have.
TEST(CommandPairs, AFileThatIsNoListOfPairsIsRefusedAtOnce) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", cities({"a"}));
  const std::string fifo = dir.file("pairs.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.write("big.txt", std::string(app::longest_pairs_file + 1, 'a'));
  const struct {
    std::string file;
    const char* said;
  } cases[] = {
      {fifo, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {dir.path(), "is not a regular file"},
      {big, "holds more than 16 MiB"},
  };
  for (const auto& c : cases) {
    const Ran r = replace({"--pairs=" + c.file, table, "CITY"});
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_EQ(read(table), cities({"a"}));
}

}  // namespace
