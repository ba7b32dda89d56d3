// quorvan replace makes its backup at the first record it writes, from the
// table as it still is then: a pass that changes nothing makes none, leaves
// an older one (and an older memo backup) as it was and is not refused for
// it; an older backup refuses a pass only when it would change a record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

std::string read(const std::string& path) { return dbftest::read_file(path); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

const std::string older_backup = "an older backup\n";
const std::string older_memo_backup = "an older memo backup\n";

// What a backup beside the table holds after the run.
enum class Holds {
  nothing,  // there is none
  older,    // the older one, byte for byte
  before,   // the table (or memo file) as it was before the pass
};

// One run: the table (a character field, or a memo table), the backups there
// before it, the options, and what the run must leave.
struct Case {
  const char* what;
  bool memo_table;         // NAME (character) and NOTES (memo); else NOTES (character) alone
  const char* field;       // the field the pass changes
  const char* search;      // "Street" (in NOTES) and "R" (in NAME) match; "Lane" does not
  bool had_backup;         // T.$$$ there before, with older_backup
  bool had_memo_backup;    // T.$$T there before, with older_memo_backup
  bool overwrite;          // --overwrite-backup
  int status;
  bool table_changed;
  Holds backup, memo_backup;
  const char* said;        // in the summary line (stdout) or the message (stderr); @ for the folder
};

const Case cases[] = {
    {"no match, no older backup", false, "NOTES", "Lane", false, false, false, app::exit_done, false, Holds::nothing,
     Holds::nothing, "0 changed; code page 1252 (language driver 0x57); no backup made (nothing changed)"},
    {"no match, an older backup", false, "NOTES", "Lane", true, false, false, app::exit_done, false, Holds::older,
     Holds::nothing, "no backup made (nothing changed)"},
    {"no match, an older backup, --overwrite-backup", false, "NOTES", "Lane", true, false, true, app::exit_done, false,
     Holds::older, Holds::nothing, "no backup made (nothing changed)"},
    {"a match, an older backup", false, "NOTES", "Street", true, false, false, app::exit_backup_exists, false,
     Holds::older, Holds::nothing, "the backup @T.$$$ exists; give --overwrite-backup to replace it; nothing was changed"},
    {"a match, an older backup, --overwrite-backup", false, "NOTES", "Street", true, false, true, app::exit_done, true,
     Holds::before, Holds::nothing, "2 changed; code page 1252 (language driver 0x57); backup @T.$$$"},
    {"a match, no older backup", false, "NOTES", "Street", false, false, false, app::exit_done, true, Holds::before,
     Holds::nothing, "2 changed; code page 1252 (language driver 0x57); backup @T.$$$"},
    {"a memo field, no match, no older backups", true, "NOTES", "Lane", false, false, false, app::exit_done, false,
     Holds::nothing, Holds::nothing, "0 memos changed; code page 1252 (language driver 0x57); no backup made (nothing changed)"},
    {"a memo field, no match, older backups", true, "NOTES", "Lane", true, true, false, app::exit_done, false,
     Holds::older, Holds::older, "no backup made (nothing changed)"},
    {"a memo field, a match, no older backups", true, "NOTES", "Street", false, false, false, app::exit_done, true,
     Holds::before, Holds::before, "2 memos changed; code page 1252 (language driver 0x57); backups @T.$$$ and @T.$$T"},
    {"a memo field, a match, older backups", true, "NOTES", "Street", true, true, false, app::exit_backup_exists,
     false, Holds::older, Holds::older, "the backup @T.$$$ exists"},
    {"a memo field, a match, older backups, --overwrite-backup", true, "NOTES", "Street", true, true, true,
     app::exit_done, true, Holds::before, Holds::before, "backups @T.$$$ and @T.$$T"},
    // A pass over a character field of a memo table: an older memo backup
    // is an older backup too, but only when a record would change.
    {"a memo table's character field, no match, an older memo backup", true, "NAME", "Lane", false, true, false,
     app::exit_done, false, Holds::nothing, Holds::older, "no backup made (nothing changed)"},
    {"a memo table's character field, a match, an older memo backup", true, "NAME", "R", false, true, false,
     app::exit_backup_exists, false, Holds::nothing, Holds::older,
     "the memo file's backup @T.$$T exists; give --overwrite-backup to replace it; nothing was changed"},
};

struct Files {
  std::string table, memo;  // the memo file's bytes, empty for none
  std::string memo_name;    // T.DBT, or empty
};

Files write_table(const dbftest::ScratchDir& dir, bool memo_table) {
  const std::vector<std::string> values = {"Main Street", "Mill Road", "High Street"};
  if (!memo_table) {
    dbftest::TableBuilder b;
    b.field("NOTES", 'C', 20);
    for (const std::string& v : values) b.record({v});
    dir.write("T.DBF", b.bytes());
    return {b.bytes(), "", ""};
  }
  const dbftest::MemoKind& kind = dbftest::memo_kinds()[0];
  const dbftest::MemoTable t = dbftest::memo_table(kind, values);
  dir.write("T.DBF", t.table);
  const std::string memo_name = std::string("T.") + kind.extension;
  dir.write(memo_name, t.memo);
  return {t.table, t.memo, memo_name};
}

void expect_holds(const Case& c, const std::string& path, Holds holds, const std::string& older,
                  const std::string& before, const char* which) {
  switch (holds) {
    case Holds::nothing:
      EXPECT_FALSE(exists(path)) << c.what << ": " << which << " was made";
      return;
    case Holds::older:
      EXPECT_EQ(read(path), older) << c.what << ": " << which << " is not the older one";
      return;
    case Holds::before:
      EXPECT_EQ(read(path), before) << c.what << ": " << which << " is not the file as it was";
      return;
  }
}

TEST(CommandBackup, IsMadeAtTheFirstChangeAndOnlyThen) {
  for (const Case& c : cases) {
    dbftest::ScratchDir dir;
    const Files before = write_table(dir, c.memo_table);
    if (c.had_backup) dir.write("T.$$$", older_backup);
    if (c.had_memo_backup) dir.write("T.$$T", older_memo_backup);
    std::vector<std::string> args;
    if (c.overwrite) args.push_back("--overwrite-backup");
    args.insert(args.end(), {dir.file("T.DBF"), c.field, c.search, "St."});
    const Ran r = apptest::run_command(app::replace_command, args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    std::string said = c.said;
    for (std::size_t at; (at = said.find('@')) != std::string::npos;) said.replace(at, 1, dir.path() + "/");
    EXPECT_NE((r.out + r.err).find(said), std::string::npos) << c.what << "\n" << r.out << r.err;
    const std::string table_now = read(dir.file("T.DBF"));
    if (c.table_changed) {
      EXPECT_NE(table_now, before.table) << c.what;
    } else {
      EXPECT_EQ(table_now, before.table) << c.what << ": the table was written";
      if (!before.memo_name.empty()) {
        EXPECT_EQ(read(dir.file(before.memo_name)), before.memo) << c.what << ": the memo file was written";
      }
    }
    expect_holds(c, dir.file("T.$$$"), c.backup, older_backup, before.table, "T.$$$");
    expect_holds(c, dir.file("T.$$T"), c.memo_backup, older_memo_backup, before.memo, "T.$$T");
    if (!c.table_changed) {
      EXPECT_FALSE(exists(rt::dbf::write_marker_name(dir.file("T.DBF")))) << c.what << ": a write marker was left";
    }
  }
}

// NAME.$$$ a folder: --overwrite-backup cannot put a copy there. A pass with
// a match is refused at its first change, the table untouched; one without
// never tries.
TEST(CommandBackup, OneThatCannotBeMadeStopsThePassAtItsFirstChangeWithNothingWritten) {
  for (const bool match : {true, false}) {
    dbftest::ScratchDir dir;
    const Files before = write_table(dir, false);
    ASSERT_EQ(::mkdir(dir.file("T.$$$").c_str(), 0755), 0);
    dir.write("T.$$$/inside", "x");
    const Ran r = apptest::run_command(
        app::replace_command, {"--overwrite-backup", dir.file("T.DBF"), "NOTES", match ? "Street" : "Lane", "St."});
    EXPECT_EQ(r.status, match ? app::exit_write_fault : app::exit_done) << r.out << r.err;
    if (match) {
      EXPECT_NE(r.err.find("quorvan: the backup could not be made: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("; the table was not changed\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read(dir.file("T.DBF")), before.table);
    EXPECT_EQ(read(dir.file("T.$$$/inside")), "x");
    EXPECT_FALSE(exists(rt::dbf::write_marker_name(dir.file("T.DBF"))));
  }
}

// The JSON of a pass that changed nothing names no backup, and its backup
// took no time; one that changed a record names both of a memo field's.
TEST(CommandBackup, TheJsonNamesABackupOnlyWhenOneWasMade) {
  for (const bool match : {false, true}) {
    dbftest::ScratchDir dir;
    write_table(dir, true);
    const Ran r =
        apptest::run_command(app::replace_command, {"--json", dir.file("T.DBF"), "NOTES", match ? "Street" : "Lane", "St."});
    EXPECT_EQ(r.status, app::exit_done) << r.err;
    if (match) {
      EXPECT_NE(r.out.find("\"backup\":\"" + dir.file("T.$$$") + "\""), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"memo_backup\":\"" + dir.file("T.$$T") + "\""), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("\"backup\":null,\"dry_run\":false"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"backup_seconds\":0.000,"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"memo_backup\":null"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
