// replace --backup=numbered keeps the backups of every pass that changes
// something as a set of its own, and restore --list and --from=N show and
// put back any of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/command/restore_command.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }
Ran restore(const std::vector<std::string>& args) { return apptest::run_command(app::restore_command, args); }

// Two numbered passes over a memo field, then the first one's set put back:
// the table and its memo file as they were before the first pass, both sets
// listed newest first with what their passes did, and a third pass that
// changes nothing makes no set.
TEST(NumberedBackup, EachPassKeepsItsOwnSetAndAnyCanBePutBack) {
  dbftest::ScratchDir dir;
  const dbftest::MemoKind& kind = dbftest::memo_kinds()[0];
  const dbftest::MemoTable t = dbftest::memo_table(kind, {"Main Street", "Mill Road", "High Street"});
  const std::string table = dir.write("T.DBF", t.table);
  const std::string memo = dir.write(std::string("T.") + kind.extension, t.memo);

  const Ran first = replace({"--backup=numbered", table, "NOTES", "Street", "St."});
  ASSERT_EQ(first.status, app::exit_done) << first.err;
  EXPECT_NE(first.out.find("backups " + dir.file("T.$$$.1") + " and " + dir.file("T.$$T.1")), std::string::npos)
      << first.out;
  const std::string after_first = dbftest::read_file(table), memo_after_first = dbftest::read_file(memo);
  const Ran second = replace({"--backup", "numbered", table, "NOTES", "Road", "Rd."});
  ASSERT_EQ(second.status, app::exit_done) << second.err;
  EXPECT_EQ(dbftest::read_file(dir.file("T.$$$.1")), t.table);
  EXPECT_EQ(dbftest::read_file(dir.file("T.$$T.1")), t.memo);
  EXPECT_EQ(dbftest::read_file(dir.file("T.$$$.2")), after_first);
  EXPECT_EQ(dbftest::read_file(dir.file("T.$$T.2")), memo_after_first);
  EXPECT_FALSE(exists(dir.file("T.$$$"))) << "a numbered pass makes no plain backup";

  const Ran none = replace({"--backup=numbered", table, "NOTES", "Lane", "Ln."});
  EXPECT_EQ(none.status, app::exit_done) << none.err;
  for (const char* name : {"T.$$$.3", "T.$$T.3", "T.$$L.3"}) EXPECT_FALSE(exists(dir.file(name))) << name;

  const Ran listed = restore({"--list", table});
  ASSERT_EQ(listed.status, app::exit_done) << listed.err;
  const std::size_t set2 = listed.out.find("\n2  "), set1 = listed.out.find("\n1  ");
  ASSERT_NE(set2, std::string::npos) << listed.out;
  ASSERT_NE(set1, std::string::npos) << listed.out;
  EXPECT_LT(set2, set1) << "newest first:\n" << listed.out;
  EXPECT_NE(listed.out.find("NOTES: \"Road\" -> \"Rd.\", 1 record changed; T.$$$.2, T.$$T.2"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("NOTES: \"Street\" -> \"St.\", 2 records changed; T.$$$.1, T.$$T.1"), std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("\n3  "), std::string::npos) << listed.out;

  const Ran back = restore({"--from=1", table});
  ASSERT_EQ(back.status, app::exit_done) << back.err;
  EXPECT_EQ(dbftest::read_file(table), t.table);
  EXPECT_EQ(dbftest::read_file(memo), t.memo);
  EXPECT_TRUE(exists(dir.file("T.$$$.1")) && exists(dir.file("T.$$$.2"))) << "the sets are kept";
}

// What the options refuse, with nothing touched: a contradiction, a word
// --backup does not take, a set that is not there, and --list with --from.
TEST(NumberedBackup, RefusesWhatCannotBeMeant) {
  dbftest::ScratchDir dir;
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 12).record({"Main Street"});
  const std::string table = dir.write("T.DBF", b.bytes());
  const struct {
    bool restoring;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {false, {"--backup=numbered", "--overwrite-backup", table, "NAME", "Street", "St."}, "give one of them"},
      {false, {"--backup=simple", table, "NAME", "Street", "St."}, "--backup takes numbered, not simple"},
      {true, {"--from=1", table}, "there is no backup set 1 of"},
      {true, {"--from=01", table}, "--from takes the number of a backup set"},
      {true, {"--list", "--from=1", table}, "give one of them"},
  };
  for (const auto& c : cases) {
    const Ran r = c.restoring ? restore(c.args) : replace(c.args);
    EXPECT_EQ(r.status, app::exit_refused) << c.said << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(dbftest::read_file(table), b.bytes());
    EXPECT_FALSE(exists(dir.file("T.$$$.1")));
  }
}

}  // namespace
