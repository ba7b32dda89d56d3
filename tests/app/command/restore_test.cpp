// quorvan restore: the backup back as the table, through the held table's
// descriptor, the backup kept and a write marker superseded; a backup that is
// damaged or of another layout, or a table held elsewhere, changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/command/command_line.hpp"
#include "app/command/restore_command.hpp"
#include "runtime/dbf/file.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

Ran restore(const std::vector<std::string>& args) { return apptest::run_command(app::restore_command, args); }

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
  EXPECT_EQ(read(table), before);
  EXPECT_EQ(read(backup), before);
  EXPECT_FALSE(exists(marker));
  EXPECT_NE(r.out.find("T.$$$ (3 records)"), std::string::npos) << r.out;
}

TEST(Restore, OneRecordIsSaidInTheSingular) {
  dbftest::ScratchDir dir;
  dir.write("T.$$$", table_of({"Main Street"}));
  const std::string table = dir.write("T.DBF", table_of({"Main St."}));
  const Ran r = restore({table});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(1 record)"), std::string::npos) << r.out;
}

TEST(Restore, ABackupThatCannotBeUsedIsRefusedAndNothingChanges) {
  const std::string good = table_of({"Main St.", "High St."});
  dbftest::TableBuilder other;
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
  EXPECT_EQ(restore({table}).status, 2);
  EXPECT_EQ(restore({dir.file("NONE.DBF")}).status, 2);
  EXPECT_EQ(restore({}).status, 2);
  EXPECT_EQ(restore({"--what", table}).status, 2);
  // A FIFO in the backup's place is refused at once, not waited on.
  ASSERT_EQ(::mkfifo(dir.file("T.$$$").c_str(), 0600), 0);
  const Ran r = restore({table});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a file"), std::string::npos) << r.err;
}

TEST(Restore, ATableHeldElsewhereIsLeftAlone) {
  dbftest::ScratchDir dir;
  const std::string now = table_of({"Main St."});
  const std::string table = dir.write("T.DBF", now);
  dir.write("T.$$$", table_of({"Main Street"}));
  rt::dbf::TableFile holder;
  ASSERT_EQ(holder.open(table, false, rt::dbf::TableFile::Lock::exclusive), rt::dbf::TableFile::Opened::ok);
  const Ran r = restore({table});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(read(table), now);
}

}  // namespace

namespace {

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

// A restore puts back a set of files that belong together: the memo backup
// of an earlier pass is not put back beside the table backup of a later one
// (the later backup took its place), a memo backup whose blocks the records
// do not fit is refused before anything changes, a table with no memo field
// gets no memo file, and bytes past the backup's records are left out.
TEST(Restore, PutsBackOnlyASetOfFilesThatBelongTogether) {
  const dbftest::MemoKind& kind = dbftest::memo_kinds()[0];
  {
    // A memo pass, then a character pass over the same table, replacing its backup.
    dbftest::ScratchDir dir;
    const dbftest::MemoTable first = dbftest::memo_table(kind, {"Main Street", "High Street"});
    const std::string table = dir.write("T.DBF", first.table);
    const std::string memo = dir.write(std::string("T.") + kind.extension, first.memo);
    ASSERT_EQ(replace({table, "NOTES", "Street", "Street Road"}).status, 0);
    ASSERT_TRUE(exists(dir.file("T.$$T")));
    const std::string after_memo_pass = read(table), memo_now = read(memo);
    const Ran second = replace({"--overwrite-backup", table, "NAME", "R", "S"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(exists(dir.file("T.$$T"))) << "the older memo backup went with the older table backup";
    const Ran r = restore({table});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(table), after_memo_pass);
    EXPECT_EQ(read(memo), memo_now) << "the memo file the restored records point into stays";
  }
  {
    // A memo backup too short for the records to be put back.
    dbftest::ScratchDir dir;
    const dbftest::MemoTable t = dbftest::memo_table(kind, {"Main Street", "High Street"});
    const std::string table = dir.write("T.DBF", t.table);
    const std::string memo = dir.write(std::string("T.") + kind.extension, t.memo);
    dir.write("T.$$$", t.table);
    dir.write("T.$$T", t.memo.substr(0, 512));  // the header alone
    const Ran r = restore({table});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("do not fit the memo file"), std::string::npos) << r.err;
    EXPECT_EQ(read(table), t.table);
    EXPECT_EQ(read(memo), t.memo);
  }
  {
    // No memo field: a T.$$T beside the table is not put anywhere.
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", table_of({"Main St."}));
    const std::string saved = table_of({"Main Street"});
    dir.write("T.$$$", saved + "some bytes past the records");
    dir.write("T.$$T", std::string(1024, 'x'));
    const Ran r = restore({table});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(table), saved) << "the bytes past the records are left out";
    EXPECT_NE(r.err.find("bytes past its records"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.file("T.DBT")));
    EXPECT_EQ(r.out.find("memo"), std::string::npos) << r.out;
  }
}

// The table's bytes reach the disk before the marker says the restore is
// done, and a table held for a moment is waited for (five attempts).
TEST(Restore, SyncsBeforeTheMarkerGoesAndWaitsForAHeldTable) {
  dbftest::ScratchDir dir;
  const std::string saved = table_of({"Main Street"});
  const std::string table = dir.write("T.DBF", table_of({"Main St."}));
  dir.write("T.$$$", saved);
  static std::string marker;
  static int synced_with_marker;
  marker = dir.file("T.$$W");
  synced_with_marker = 0;
  const auto previous = rt::dbf::TableFile::replace_sync_call([](int fd) {
    if (exists(marker)) ++synced_with_marker;
    return ::fdatasync(fd);
  });
  {
    // Held for about a second: within the five attempts, half a second apart.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      rt::dbf::TableFile held;
      if (held.open(table, false, rt::dbf::TableFile::Lock::exclusive) != rt::dbf::TableFile::Opened::ok) ::_exit(1);
      ::usleep(1000 * 1000);
      ::_exit(0);
    }
    for (int i = 0; i < 200; ++i) {  // until the holder has it
      rt::dbf::TableFile probe;
      if (probe.open(table, true, rt::dbf::TableFile::Lock::shared) == rt::dbf::TableFile::Opened::locked) break;
      probe.let_go();
      ::usleep(5000);
    }
    const Ran r = restore({table});
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  rt::dbf::TableFile::replace_sync_call(previous);
  EXPECT_EQ(read(table), saved);
  EXPECT_GT(synced_with_marker, 0) << "the table was synced while the marker still named the restore";
  EXPECT_FALSE(exists(marker));
}

}  // namespace

namespace {

// When the memo file's backup cannot be made (here a file size limit below
// the memo file's size, above the table's), the table's backup of that
// attempt goes too: no NAME.$$$ is left that restore would put back without
// its memos. Run in a child process, which the limit must not reach past.
TEST(Backups, WithoutTheMemoBackupTheTableBackupOfThatAttemptGoesToo) {
  const dbftest::MemoKind& kind = dbftest::memo_kinds()[0];
  dbftest::ScratchDir dir;
  const dbftest::MemoTable t = dbftest::memo_table(kind, {std::string(200000, 'S') + " Street", "High Street"});
  const std::string table = dir.write("T.DBF", t.table);
  const std::string memo = dir.write(std::string("T.") + kind.extension, t.memo);
  ASSERT_LT(t.table.size() + 4096, t.memo.size());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {t.table.size() + 4096, t.table.size() + 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<std::string> args = {table, "NOTES", "Street", "Road"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int fd = ::open("/dev/null", O_WRONLY);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::_exit(app::replace_command(static_cast<int>(argv.size()), argv.data()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(exists(dir.file("T.$$$"))) << "the table's backup of the attempt is gone";
  EXPECT_FALSE(exists(dir.file("T.$$T")));
  EXPECT_EQ(read(table), t.table);
  EXPECT_EQ(read(memo), t.memo);
}

}  // namespace
