// quorvan restore: the backup back as the table, through the held table's
// descriptor, the backup kept and a write marker superseded; a backup that is
// damaged or of another layout, or a table held elsewhere, changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/restore_command.hpp"
#include "runtime/dbf/file.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

// Runs the restore command on tables in a scratch folder and checks its exit status, its messages
// and the bytes left on disk. Each test writes T.DBF and, where needed, its backup T.$$$, then
// passes the table's path. Status 0 means restored, 2 refused for its arguments or its backup, and
// 4 a table that is held elsewhere.
Ran restore(const std::vector<std::string>& args) { return apptest::run_command(app::restore_command, args); }

// A file that cannot be opened reads as an empty string, so this does not tell a missing file from
// an empty one; exists() does.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Tables made here share one layout, a single 12-character field, and differ only in their names
// and number of records.
std::string table_of(const std::vector<std::string>& names) {
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 12);
  for (const std::string& n : names) b.record({n});
  return b.bytes();
}

TEST(Restore, TheBackupGoesBackWholeAndStaysAndTheWriteMarkerGoes) {
  dbftest::ScratchDir dir;
  const std::string before = table_of({"Main Street", "High Street", "Mill Lane"});
  const std::string backup = dir.write("T.$$$", before);
  // The table after a pass that also grew it (another program appended a record).
  const std::string table = dir.write("T.DBF", table_of({"Main St.", "High St.", "Mill Lane", "New Road"}));
  const std::string marker = dir.write("T.$$W", "");
  const Ran r = restore({table});
  EXPECT_EQ(r.status, 0) << r.err;
  // The table had four records and the backup has three, so the file must also shrink: a leftover
  // tail would fail this comparison.
  EXPECT_EQ(read(table), before);
  EXPECT_EQ(read(backup), before);
  EXPECT_FALSE(exists(marker));
  EXPECT_NE(r.out.find("restored from"), std::string::npos) << r.out;
}

TEST(Restore, ABackupThatCannotBeUsedIsRefusedAndNothingChanges) {
  const std::string good = table_of({"Main St.", "High St."});
  dbftest::TableBuilder other;
  // Widths 10 + 2 equal the 12 of the good table's one field, and both hold two records. Record
  // length and count therefore match, and only the field descriptors show the difference.
  other.field("NAME", 'C', 10).field("CITY", 'C', 2).record({"Main", "XX"}).record({"High", "YY"});
  const struct {
    const char* what;
    std::string backup;
    const char* said;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 20), "not a table that can be used"},
      {"not a table at all", std::string(200, 'x'), "not a table that can be used"},
      {"another layout of the same record length", other.bytes(), "layout"},
      {"empty", std::string(), "not a table that can be used"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no file from the case before can affect the result.
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", good);
    dir.write("T.$$$", c.backup);
    const Ran r = restore({table});
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(read(table), good) << c.what;
    EXPECT_EQ(read(dir.file("T.$$$")), c.backup) << c.what;
  }
}

TEST(Restore, NoBackupOrNoTableIsBadUsage) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_of({"a"}));
  // This call needs the folder without a T.$$$, so it must come before the FIFO is made below.
  EXPECT_EQ(restore({table}).status, 2);
  EXPECT_EQ(restore({dir.file("NONE.DBF")}).status, 2);
  EXPECT_EQ(restore({}).status, 2);
  EXPECT_EQ(restore({"--what", table}).status, 2);
  // A FIFO in the backup's place is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(dir.file("T.$$$").c_str(), 0600), 0);
  // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang the
  // test instead of failing it.
  const Ran r = restore({table});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a file"), std::string::npos) << r.err;
}

TEST(Restore, ATableHeldElsewhereIsLeftAlone) {
  dbftest::ScratchDir dir;
  const std::string now = table_of({"Main St."});
  const std::string table = dir.write("T.DBF", now);
  // This backup is valid and has the table's layout, which leaves the lock as the only ground for
  // refusal.
  dir.write("T.$$$", table_of({"Main Street"}));
  // The holder lives to the end of the test, so its exclusive lock is still in place while restore
  // runs.
  rt::dbf::TableFile holder;
  ASSERT_EQ(holder.open(table, false, rt::dbf::TableFile::Lock::exclusive), rt::dbf::TableFile::Opened::ok);
  const Ran r = restore({table});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(read(table), now);
}

}  // namespace
