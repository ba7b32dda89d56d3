// The files a run guards: a --changes file or a QUORVAN_TIMES file that is
// one of them (by any spelling or link) is refused with every file of the
// folder as it was; a table whose own backup would be itself is refused; the
// changes list and the times are renamed into place, so that an older one is
// never cut short; --changes=- writes the list on standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/job/guarded_files.hpp"
#include "app/job/times_file.hpp"
#include "runtime/dbf/format.hpp"
#include "tests/app/command_support.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

using apptest::Ran;

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

// Every file under the folder (its subfolders too) and its bytes; a link as
// where it leads.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) files[entry.path().string()] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) files[entry.path().string()] = dbftest::read_file(entry.path().string());
  }
  return files;
}


// CUSTOMER.DBF (NAME, NOTES memo) and CUSTOMER.DBT, an index on NAME, the
// backups of an older pass, another table's backup, a link of each kind to
// the table.
struct Folder {
  dbftest::ScratchDir dir;
  std::string table = dir.file("CUSTOMER.DBF");
  Folder() {
    const dbftest::MemoTable bytes = dbftest::memo_table(dbftest::memo_kinds()[0], {"Street", "Lane"});
    dir.write("CUSTOMER.DBF", bytes.table);
    dir.write("CUSTOMER.DBT", bytes.memo);
    dir.write("CUSTNAME.NDX", indextest::ndx("NAME", 8, false, false));
    dir.write("CUSTOMER.$$$", bytes.table);
    dir.write("CUSTOMER.$$T", bytes.memo);
    dir.write("OTHER.DBF", bytes.table);
    dir.write("OTHER.$$$", bytes.table);
    std::filesystem::create_symlink("CUSTOMER.DBF", dir.file("link"));
    std::filesystem::create_directory(dir.file("elsewhere"));
    std::filesystem::create_hard_link(table, dir.file("elsewhere/hard"));
  }
};

TEST(GuardedFiles, AChangesFileThatIsAGuardedFileIsRefusedWithNothingTouched) {
  const struct {
    const char* changes;  // relative to the table's folder
    const char* said;     // what the message calls the file
  } cases[] = {
      {"CUSTOMER.DBF", "CUSTOMER.DBF, the table itself"},
      {"./CUSTOMER.DBF", "the table itself"},
      {"customer.dbf", "the table itself"},
      {"link", "the table itself"},
      {"elsewhere/hard", "the table itself"},
      {"CUSTOMER.DBT", "the table's memo file"},
      {"CUSTOMER.$$$", "the table's backup"},
      {"CUSTOMER.$$T", "the memo file's backup"},
      {"CUSTOMER.$$W", "the table's write marker"},  // not there yet
      {"customer.$$w", "the table's write marker"},
      {"CUSTNAME.NDX", "an index of the table"},
      {"CUSTNAME.$ND", "the backup of the index CUSTNAME.NDX"},
      {"CUSTNAME.NDX.4242.new", "a temporary of the rebuild of the index CUSTNAME.NDX"},
      {"OTHER.$$$", "a backup or write marker of a table of the folder"},
      {"OTHER.DBF", "a table of the folder"},
      {"NEW.$$T", "a backup or write marker of a table of the folder"},
      // Numbered sets' names, there or not yet, of any table or index.
      {"CUSTOMER.$$$.2", "a file of a numbered backup set of a table of the folder"},
      {"customer.$$l.17", "a file of a numbered backup set of a table of the folder"},
      {"CUSTNAME.$ND.3", "a file of a numbered backup set of a table of the folder"},
  };
  for (const bool dry : {true, false}) {
    for (const auto& c : cases) {
      Folder f;
      const apptest::InFolder here(f.dir.path());
      const auto before = snapshot(f.dir.path());
      std::vector<std::string> args = {"--changes=" + std::string(c.changes), "--overwrite-backup", "--reindex",
                                       f.table, "NAME", "R", "Q"};
      if (dry) args.insert(args.begin(), "-n");
      const Ran r = replace(args);
      EXPECT_EQ(r.status, app::exit_refused) << c.changes << (dry ? " (dry run)" : "") << ": " << r.err;
      EXPECT_NE(r.err.find("--changes names " + std::string(c.changes)), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(std::string(c.said) + "; nothing was changed"), std::string::npos) << r.err;
      EXPECT_EQ(snapshot(f.dir.path()), before) << c.changes << (dry ? " (dry run)" : "");
    }
  }
}

TEST(GuardedFiles, UnderJsonTheRefusalIsOneFailureObject) {
  Folder f;
  const auto before = snapshot(f.dir.path());
  const Ran r = replace({"--json", "--changes=" + f.dir.file("CUSTOMER.DBT"), f.table, "NAME", "R", "Q"});
  EXPECT_EQ(r.status, app::exit_refused);
  EXPECT_EQ(r.out.rfind("{", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"refused\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the table's memo file"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  EXPECT_EQ(snapshot(f.dir.path()), before);
}

// Standard output sent to the table (quorvan replace ... >> T.DBF) is
// refused, and not even the JSON failure goes there.
TEST(GuardedFiles, StandardOutputThatIsTheTableIsRefused) {
  Folder f;
  const auto before = snapshot(f.dir.path());
  const int saved = ::dup(STDOUT_FILENO);
  const int table = ::open(f.table.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(table, 0);
  ::dup2(table, STDOUT_FILENO);
  ::close(table);
  std::vector<std::string> args = {"--json", "--overwrite-backup", f.table, "NAME", "R", "Q"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  const int status = app::replace_command(static_cast<int>(argv.size()), argv.data());
  const std::string err = testing::internal::GetCapturedStderr();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(status, app::exit_refused);
  EXPECT_NE(err.find("standard output is " + f.table + ", the table itself; nothing was changed"), std::string::npos)
      << err;
  EXPECT_EQ(snapshot(f.dir.path()), before);
}

// A table whose backup, memo file's backup or write marker would be its own
// name is refused before anything is written; a dry run, which writes none of
// them, goes on.
TEST(GuardedFiles, ATableThatWouldBeItsOwnBackupIsRefused) {
  const dbftest::MemoTable bytes = dbftest::memo_table(dbftest::memo_kinds()[0], {"Street", "Lane"});
  const struct {
    const char* table;
    const char* said;
  } cases[] = {
      {"M.$$T", "the memo file's backup would be "},
      {"X.$$$", "the table's backup would be "},
      {"W.$$W", "the table's write marker would be "},
  };
  for (const auto& c : cases) {
    dbftest::ScratchDir dir;
    const std::string table = dir.write(c.table, bytes.table);
    dir.write(std::string(c.table).substr(0, 1) + ".DBT", bytes.memo);
    const auto before = snapshot(dir.path());
    const Ran r = replace({"--overwrite-backup", table, "NOTES", "Street", "St."});
    EXPECT_EQ(r.status, app::exit_refused) << c.table << ": " << r.err;
    EXPECT_NE(r.err.find(c.said + table + ", the table itself"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir.path()), before) << c.table;
    EXPECT_EQ(replace({"-n", table, "NOTES", "Street", "St."}).status, app::exit_done) << c.table;
    EXPECT_EQ(snapshot(dir.path()), before) << c.table;
  }
}

// The list is made beside its name and renamed there at the end: an older
// list (and a hard link to it) is as it was when the command is refused after
// the list was begun, and the link keeps the old one after a run; a symbolic
// link's file gets the list.
TEST(GuardedFiles, TheChangesListIsRenamedIntoPlace) {
  Folder f;
  const std::string list = f.dir.file("elsewhere/changes.jsonl"), kept = f.dir.file("elsewhere/kept");
  f.dir.write("elsewhere/changes.jsonl", "the older list\n");
  std::filesystem::create_hard_link(list, kept);
  // The older backup is there: refused (3) after the list is begun.
  const auto before = snapshot(f.dir.path());
  EXPECT_EQ(replace({"--changes=" + list, f.table, "NAME", "R", "Q"}).status, app::exit_backup_exists);
  EXPECT_EQ(snapshot(f.dir.path()), before);

  const std::string named = "{\"table\":\"" + f.table + "\",\"field\":\"NAME\",";
  const std::string line1 = named + "\"record\":1,\"deleted\":false,\"old\":\"R1\",\"new\":\"Q1\",\"cut\":false}\n";
  const std::string line2 = named + "\"record\":2,\"deleted\":false,\"old\":\"R2\",\"new\":\"Q2\",\"cut\":false}\n";
  const Ran r = replace({"--changes=" + list, "--overwrite-backup", f.table, "NAME", "R", "Q"});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_EQ(dbftest::read_file(list), line1 + line2);
  EXPECT_EQ(dbftest::read_file(kept), "the older list\n");

  std::filesystem::create_symlink("changes.jsonl", f.dir.file("elsewhere/to-list"));
  ASSERT_EQ(replace({"-n", "--changes=" + f.dir.file("elsewhere/to-list"), f.table, "NAME", "Q1", "P1"}).status,
            app::exit_done);
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir.file("elsewhere/to-list")));
  EXPECT_EQ(dbftest::read_file(list), named + "\"record\":1,\"deleted\":false,\"old\":\"Q1\",\"new\":\"P1\",\"cut\":false}\n");
  // Nothing of the temporaries is left.
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.file("elsewhere")))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

  // A link that leads nowhere is refused with nothing made.
  std::filesystem::create_symlink("missing.jsonl", f.dir.file("elsewhere/nowhere"));
  const Ran dangling = replace({"-n", "--changes=" + f.dir.file("elsewhere/nowhere"), f.table, "NAME", "Q", "P"});
  EXPECT_EQ(dangling.status, app::exit_refused);
  EXPECT_NE(dangling.err.find("a symbolic link that leads to no file"), std::string::npos) << dangling.err;
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("elsewhere/missing.jsonl")));
}

// --changes=- : the list alone on standard output, the summary on stderr;
// with --json, which has standard output, it is refused.
TEST(GuardedFiles, TheChangesListOnStandardOutput) {
  Folder f;
  const Ran r = replace({"-n", "--changes=-", f.table, "NAME", "R1", "S1"});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_EQ(r.out, "{\"table\":\"" + f.table +
                       "\",\"field\":\"NAME\",\"record\":1,\"deleted\":false,\"old\":\"R1\",\"new\":\"S1\",\"cut\":false}\n");
  EXPECT_NE(r.err.find("2 records visited, 1 would change"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("record 1: \"R1\" -> \"S1\""), std::string::npos) << r.err;

  const auto before = snapshot(f.dir.path());
  const Ran json = replace({"--json", "--changes=-", "--overwrite-backup", f.table, "NAME", "R1", "S1"});
  EXPECT_EQ(json.status, app::exit_refused);
  EXPECT_NE(json.out.find("\"refused\""), std::string::npos) << json.out;
  EXPECT_NE(json.err.find("--changes=- writes the list on standard output"), std::string::npos) << json.err;
  EXPECT_EQ(snapshot(f.dir.path()), before);
}

// A FIFO no program reads, named by --changes, is refused at once, with the
// table left alone: never waited on.
TEST(GuardedFiles, AChangesFifoNobodyReadsIsRefusedNotWaitedOn) {
  Folder f;
  const std::string fifo = f.dir.file("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto before = snapshot(f.dir.path());
  const Ran r = replace({"--changes=" + fifo, "--overwrite-backup", f.table, "NAME", "R1", "S1"});
  EXPECT_EQ(r.status, app::exit_refused) << r.err;
  EXPECT_NE(r.err.find("no program reads it"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(f.dir.path()), before);
}

// QUORVAN_TIMES naming a file some table of the folder keeps is refused at
// the start; one that becomes such a file later (a hard link made meanwhile)
// is not written; each turn's line replaces the older file by a rename.
TEST(GuardedFiles, TheTimesFileIsNeverAGuardedOneAndIsRenamedIntoPlace) {
  Folder f;
  const apptest::InFolder here(f.dir.path());
  const auto before = snapshot(f.dir.path());
  for (const std::string& named : {f.table, std::string("link"), std::string("CUSTOMER.$$W"),
                                   f.dir.file("elsewhere/hard"), std::string("custname.ndx")}) {
    ::setenv("QUORVAN_TIMES", named.c_str(), 1);
    const std::string fault = app::open_times_file();
    EXPECT_NE(fault.find(named + " is "), std::string::npos) << fault;
    EXPECT_FALSE(app::times_wanted()) << named;
  }
  EXPECT_EQ(snapshot(f.dir.path()), before);

  const std::string times = f.dir.file("elsewhere/times.json"), kept = f.dir.file("elsewhere/kept");
  f.dir.write("elsewhere/times.json", "older\n");
  std::filesystem::create_hard_link(times, kept);
  ::setenv("QUORVAN_TIMES", times.c_str(), 1);
  ASSERT_EQ(app::open_times_file(), "");
  const rt::dbf::Layout layout = [&] {
    const std::string bytes = dbftest::read_file(f.table);
    return rt::dbf::read_layout(rt::dbf::ByteView(bytes, f.table), bytes.size(), f.table);
  }();
  EXPECT_EQ(app::write_times(app::GuardedFiles::of_table(f.table, layout), 0.25, 1.5), "");
  EXPECT_EQ(dbftest::read_file(times), "{\"backup_seconds\":0.250000,\"pass_seconds\":1.500000}\n");
  EXPECT_EQ(dbftest::read_file(kept), "older\n");

  // The times file made a hard link of the table's memo file after the start.
  std::filesystem::remove(times);
  std::filesystem::create_hard_link(f.dir.file("CUSTOMER.DBT"), times);
  const std::string memo = dbftest::read_file(f.dir.file("CUSTOMER.DBT"));
  const std::string fault = app::write_times(app::GuardedFiles::of_table(f.table, layout), 0.25, 1.5);
  EXPECT_NE(fault.find("the table's memo file"), std::string::npos) << fault;
  EXPECT_EQ(dbftest::read_file(f.dir.file("CUSTOMER.DBT")), memo);
  ::unsetenv("QUORVAN_TIMES");
  EXPECT_EQ(app::open_times_file(), "");
}

}  // namespace
