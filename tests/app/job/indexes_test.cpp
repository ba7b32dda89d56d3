// The index files of a table's folder as the program tells them: which are
// about the table (by their keys' fields, or a compound file by its name),
// which use the changed field, which could not be read; the backup names of
// rebuilt ones; and the replace command with --if-indexed=refuse, --reindex
// and --json on a folder of such files.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "app/command/command_line.hpp"
#include "app/command/restore_command.hpp"
#include "app/job/indexes.hpp"
#include "app/job/summary.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/index/header.hpp"
#include "runtime/runtime.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

std::string table_bytes(std::uint8_t flags = 0) {
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 12).field("CITY", 'C', 8).field("AMOUNT", 'N', 8, 2);
  b.record({"Street one", "Leeds", "1.00"});
  b.record({"Ann", "York", "-2.00"});
  b.record({"Main Street", "Hull", "3.00"});
  std::string bytes = b.bytes();
  bytes[28] = static_cast<char>(flags);
  return bytes;
}

rt::dbf::Layout layout_of(const std::string& bytes, const std::string& path) {
  return rt::dbf::read_layout(rt::dbf::ByteView(bytes, path), bytes.size(), path);
}

struct Seen {
  std::string file, tag;
  bool read, uses_field;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const app::IndexReport& report) {
  std::vector<Seen> out;
  for (const app::FoundIndex& i : report.indexes) out.push_back({i.file, i.header.tag, i.read, i.uses_field});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.file << "/" << s.tag << (s.read ? " read" : " not read") << (s.uses_field ? " uses" : "");
}

TEST(Indexes, TheTablesIndexesByTheirFieldsOrCompoundOnesByName) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("tname.ndx", indextest::ndx("UPPER(NAME)", 12, false, false));
  dir.write("TCITY.NTX", indextest::ntx("CITY", "", 8, 0, false, false));
  dir.write("TFOR.Idx", indextest::idx("CITY", "'X' $ NAME", false, true));
  dir.write("PARTS.NDX", indextest::ndx("PARTNO", 10, false, false));   // another table's
  dir.write("BROKEN.NTX", std::string(100, '\x07'));                    // not an index at all
  dir.write("T.CDX", indextest::cdx({{"NAME", "NAME", "", false, false}, {"ZIP", "ZIPCODE", "", false, false}}));
  dir.write("OTHER.MDX", indextest::mdx({{"PART", "PARTNO", "", false, false}}, true));
  dir.write("T.NTX.OLD", "");
  const app::IndexReport report = app::find_indexes(table, layout_of(table_bytes(), table), "name");
  EXPECT_EQ(seen(report), (std::vector<Seen>{{"BROKEN.NTX", "", false, false},
                                             {"T.CDX", "NAME", true, true},
                                             {"T.CDX", "ZIP", true, false},
                                             {"TCITY.NTX", "", true, false},
                                             {"TFOR.Idx", "", true, true},
                                             {"tname.ndx", "", true, true}}));
  EXPECT_TRUE(report.any_rebuildable());
  const std::vector<std::string> before = app::lines_before_pass(report);
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[0].rfind("BROKEN.NTX was not read: the header at offset 0 (1024 bytes) passes the end of the file of 100 bytes.", 0), 0u) << before[0];
  EXPECT_EQ(before[1], "T.CDX tag NAME (key NAME) uses NAME: it will be stale after the pass; rebuild it in its own program.");
  EXPECT_EQ(before[2], "TFOR.Idx (key CITY FOR 'X' $ NAME) uses NAME: it will be stale after the pass; rebuild it in its own program.");
  EXPECT_EQ(before[3], "tname.ndx (key UPPER(NAME)) uses NAME: it will be stale after the pass unless it is rebuilt.");
}

TEST(Indexes, AProductionIndexTheHeaderNamesIsReadOrMissed) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes(0x01));
  const app::IndexReport none = app::find_indexes(table, layout_of(table_bytes(0x01), table), "NAME");
  ASSERT_EQ(none.indexes.size(), 1u);
  EXPECT_FALSE(none.indexes[0].read);
  EXPECT_NE(none.indexes[0].fault.find("names a production index"), std::string::npos);
  dir.write("t.mdx", indextest::mdx({{"OLD", "GONEFIELD", "", false, false}}, true));
  const app::IndexReport one = app::find_indexes(table, layout_of(table_bytes(0x01), table), "NAME");
  EXPECT_EQ(seen(one), (std::vector<Seen>{{"t.mdx", "OLD", true, false}}));
}

// A production index the header names and no file is: named by what the
// table's version says it is, .MDX for dBASE IV, .CDX for FoxPro, either for
// a version both write; a compound file of the other kind is not it.
TEST(Indexes, AMissingProductionIndexIsNamedByTheTablesVersion) {
  const struct {
    std::uint8_t version;
    const char* beside;  // a compound file of the table's name there, or ""
    const char* named;
  } cases[] = {{0x03, "", "T.MDX or T.CDX"},
               {0x8B, "", "T.MDX"},
               {0x8B, "T.CDX", "T.MDX"},
               {0xF5, "", "T.CDX"},
               {0x30, "T.MDX", "T.CDX"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named + std::string(" of version ") + std::to_string(c.version));
    dbftest::ScratchDir dir;
    dbftest::TableBuilder b(c.version);
    b.field("NAME", 'C', 12).record({"Ann"});
    std::string bytes = b.bytes();
    bytes[28] = 0x01;
    const std::string table = dir.write("T.DBF", bytes);
    if (*c.beside) dir.write(c.beside, indextest::mdx({{"CITY", "CITY", "", false, false}}, true));
    const app::IndexReport report = app::find_indexes(table, layout_of(bytes, table), "NAME");
    ASSERT_FALSE(report.indexes.empty());
    const app::FoundIndex& missing = report.indexes.back();
    EXPECT_TRUE(missing.missing && missing.production && !missing.read);
    EXPECT_EQ(missing.file, c.named);
    EXPECT_EQ(app::lines_before_pass(report).back(),
              "The table's header names a production index " + std::string(c.named) +
                  " that does not exist: whether the pass makes it stale cannot be told.");
    EXPECT_EQ(app::lines_after_pass(report, 1).back(),
              "The table's header names a production index " + std::string(c.named) +
                  " that does not exist: if it is put back, it may need rebuilding.");
  }
}

// The old index's name is one no table backup (.$$$), memo backup (.$$T) or
// write marker (.$$W) can have, and each index of a table has its own.
TEST(Indexes, TheOldIndexBackupHasANameNoOtherBackupCanHave) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("CUSTOMER.DBF", table_bytes());
  for (const char* name : {"CUSTOMER.NDX", "NAMES.NDX", "CITY.NDX"}) dir.write(name, indextest::ndx("NAME", 12, false, false));
  for (const char* name : {"NAMES.ntx", "MY.DATA.Ntx"}) dir.write(name, indextest::ntx("NAME", "", 12, 0, false, false));
  const app::IndexReport report = app::find_indexes(table, layout_of(table_bytes(), table), "NAME");
  std::vector<std::string> backups;
  for (const app::FoundIndex& i : report.indexes) {
    backups.push_back(app::index_backup_name(i).substr(dir.path().size() + 1));
    EXPECT_EQ(app::index_backup_place(i, report).holds, app::BackupPlace::Holds::nothing) << i.file;
  }
  EXPECT_EQ(backups,
            (std::vector<std::string>{"CITY.$ND", "CUSTOMER.$ND", "MY.DATA.$Nt", "NAMES.$ND", "NAMES.$nt"}));
}

using apptest::Ran;

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(IndexesCommand, RefuseEndsBeforeTheBackupWhenAnIndexWouldBeStale) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("TNAME.NDX", indextest::ndx("UPPER(NAME)", 12, false, false));
  const Ran r = replace({"--if-indexed=refuse", table, "NAME", "Street", "St."});
  EXPECT_EQ(r.status, app::exit_indexed) << r.err;
  EXPECT_NE(r.err.find("quorvan: TNAME.NDX uses NAME and would be stale; nothing was changed (--reindex rebuilds it)"),
            std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir.file("T.$$$")));
  EXPECT_EQ(dbftest::read_file(table), table_bytes());
  // A field no index uses goes ahead.
  EXPECT_EQ(replace({"--if-indexed=refuse", table, "CITY", "York", "Ripon"}).status, app::exit_done);
  EXPECT_EQ(replace({"--if-indexed=sometimes", table, "NAME", "a", "b"}).status, app::exit_refused);
}

TEST(IndexesCommand, ReindexRebuildsAndTheJsonSaysWhatBecameOfEachIndex) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  const std::string old = indextest::ndx("UPPER(NAME)", 12, false, false);
  dir.write("TNAME.NDX", old);
  dir.write("TCITY.NTX", indextest::ntx("CITY", "", 8, 0, false, false));
  dir.write("T.CDX", indextest::cdx({{"NAME", "NAME", "", false, false}}));
  dir.write("BAD.NDX", "not an index");
  const Ran r = replace({"--json", "--reindex", "--if-indexed=refuse", table, "NAME", "Street", "St."});
  // The .CDX cannot be rebuilt here, so refuse refuses for it.
  EXPECT_EQ(r.status, app::exit_indexed) << r.err;
  const Ran done = replace({"--json", "--reindex", table, "NAME", "Street", "St."});
  ASSERT_EQ(done.status, app::exit_done) << done.err;
  EXPECT_NE(done.out.find(
                "\"indexes\":[{\"file\":\"BAD.NDX\",\"read\":false,\"fault\":\"the header at offset 0 (512 "
                "bytes) passes the end of the file of 12 bytes\"},"
                "{\"file\":\"T.CDX\",\"tag\":\"NAME\",\"key\":\"NAME\",\"uses_field\":true,\"stale\":true,"
                "\"rebuilt\":false,\"rebuild_in\":\"its own program\"},"
                "{\"file\":\"TCITY.NTX\",\"key\":\"CITY\",\"uses_field\":false,\"stale\":false,\"rebuilt\":false},"
                "{\"file\":\"TNAME.NDX\",\"key\":\"UPPER(NAME)\",\"uses_field\":true,\"stale\":false,\"rebuilt\":true,"
                "\"backup\":\"TNAME.$ND\"}]}"),
            std::string::npos)
      << done.out;
  EXPECT_EQ(dbftest::read_file(dir.file("TNAME.$ND")), old);
  const rt::index::KeyHeader rebuilt = rt::index::read_header(dir.file("TNAME.NDX"), rt::index::Format::ndx).keys.at(0);
  EXPECT_EQ(rebuilt.key, "UPPER(NAME)");
  // Rebuilt again, its older backup is kept unless --overwrite-backup.
  ASSERT_EQ(::unlink(dir.file("T.$$$").c_str()), 0);
  const Ran again = replace({"--reindex", table, "NAME", "St.", "Street"});
  EXPECT_EQ(again.status, app::exit_backup_exists) << again.err;
  EXPECT_NE(again.err.find("the index backup " + dir.file("TNAME.$ND") + " exists"), std::string::npos) << again.err;
}

// An index's name is a file name in the JSON as the table's is (in a UTF-8
// locale, as UTF-8), never its bytes each taken for a character.
TEST(IndexesCommand, AnIndexNameIsAFileNameInTheJson) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("NAM\xC3\x89.NDX", indextest::ndx("NAME", 12, false, false));
  const char* before = std::getenv("LC_ALL");
  const std::string kept = before ? before : "";
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const Ran r = replace({"--dry-run", "--json", table, "NAME", "Street", "St."});
  if (before) ::setenv("LC_ALL", kept.c_str(), 1);
  else ::unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_NE(r.out.find("{\"file\":\"NAM\xC3\x89.NDX\",\"key\":\"NAME\""), std::string::npos) << r.out;
}

// CITY.DBF is backed up to CITY.$$$ and CITY.NDX is an index of CUSTOMER's:
// rebuilding it with --overwrite-backup keeps the old one as CITY.$ND and
// leaves CITY.$$$ as it was, so CITY can still be put back.
TEST(IndexesCommand, AnIndexBackupLeavesAnotherTablesBackupAlone) {
  dbftest::ScratchDir dir;
  const std::string customer = dir.write("CUSTOMER.DBF", table_bytes());
  dbftest::TableBuilder city, city_before;
  city.field("CITY", 'C', 8).record({"Leeds"});
  city_before.field("CITY", 'C', 8).record({"Ledes"});
  const std::string city_table = dir.write("CITY.DBF", city.bytes());
  dir.write("CITY.$$$", city_before.bytes());
  const std::string old = indextest::ndx("CITY", 8, false, false);
  dir.write("CITY.NDX", old);
  const Ran r = replace({"--reindex", "--overwrite-backup", customer, "CITY", "Leeds", "Ripon"});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_NE(r.err.find("CITY.NDX (key CITY) was rebuilt (3 keys); the old one is CITY.$ND."), std::string::npos) << r.err;
  EXPECT_EQ(dbftest::read_file(dir.file("CITY.$ND")), old);
  EXPECT_EQ(dbftest::read_file(dir.file("CITY.$$$")), city_before.bytes());
  const Ran restored = apptest::run_command(app::restore_command, {city_table});
  EXPECT_EQ(restored.status, app::exit_done) << restored.err;
  EXPECT_EQ(dbftest::read_file(city_table), city_before.bytes());
}

// Under the index backup's name --overwrite-backup replaces only an older
// backup of the index. Any other file there (one that is no index, a link,
// a name another index of the table keeps its old one under too) is never
// replaced: the command refuses before the table's backup, changing nothing.
// With --reindex an older backup of an index refuses the pass, as the
// table's does, only when a record would change: a pass that changes nothing
// rebuilds nothing and leaves it alone.
TEST(IndexesCommand, AnOlderIndexBackupRefusesOnlyAPassThatWouldChangeARecord) {
  const std::string older = indextest::ndx("NAME", 12, false, false);
  for (const bool match : {true, false}) {
    SCOPED_TRACE(match ? "a match" : "no match");
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", table_bytes());
    dir.write("TNAME.NDX", indextest::ndx("UPPER(NAME)", 12, false, false));
    dir.write("TNAME.$ND", older);
    const Ran r = replace({"--reindex", table, "NAME", match ? "Street" : "Lane", "St."});
    EXPECT_EQ(r.status, match ? app::exit_backup_exists : app::exit_done) << r.err;
    if (match) {
      EXPECT_NE(r.err.find("the index backup " + dir.file("TNAME.$ND") + " exists"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dbftest::read_file(table), table_bytes());
    EXPECT_EQ(dbftest::read_file(dir.file("TNAME.$ND")), older);
    EXPECT_FALSE(::access(dir.file("T.$$$").c_str(), F_OK) == 0) << "a table backup was made";
  }
}

TEST(IndexesCommand, OnlyAnOlderBackupOfTheIndexIsReplaced) {
  const std::string old = indextest::ndx("UPPER(NAME)", 12, false, false);
  const struct {
    const char* what;
    std::function<void(const dbftest::ScratchDir&)> make;
    int status;
    std::string said;
  } cases[] = {
      {"an older backup", [](const dbftest::ScratchDir& d) { d.write("TNAME.$ND", indextest::ndx("NAME", 12, false, false)); },
       app::exit_done, ""},
      {"a file that is no index", [](const dbftest::ScratchDir& d) { d.write("TNAME.$ND", "my notes\n"); },
       app::exit_refused, "it is not a .NDX index"},
      {"a link",
       [](const dbftest::ScratchDir& d) {
         d.write("notes.txt", "my notes\n");
         ASSERT_EQ(::symlink("notes.txt", d.file("TNAME.$ND").c_str()), 0);
       },
       app::exit_refused, "it is not a regular file"},
      {"another index's backup name",
       [](const dbftest::ScratchDir& d) { d.write("TNAME.NDx", indextest::ndx("CITY", 8, false, false)); },
       app::exit_refused, "it is where TNAME.NDx keeps its old index too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", table_bytes());
    dir.write("TNAME.NDX", old);
    c.make(dir);
    struct stat before {};
    const bool there = ::lstat(dir.file("TNAME.$ND").c_str(), &before) == 0;
    const std::string held = there && S_ISREG(before.st_mode) ? dbftest::read_file(dir.file("TNAME.$ND")) : "";
    const Ran r = replace({"--reindex", "--overwrite-backup", table, "NAME", "Street", "St."});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == app::exit_done) {
      EXPECT_EQ(dbftest::read_file(dir.file("TNAME.$ND")), old) << "the older backup gives way to the index just replaced";
      continue;
    }
    EXPECT_NE(r.err.find("quorvan: TNAME.$ND, where the old TNAME.NDX would be kept, is not an older backup of it (" +
                         c.said + "), and is never replaced: move it away or rename it; nothing was changed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dbftest::read_file(table), table_bytes());
    EXPECT_FALSE(exists(dir.file("T.$$$")));
    EXPECT_EQ(dbftest::read_file(dir.file("TNAME.NDX")), old);
    struct stat after {};
    EXPECT_EQ(::lstat(dir.file("TNAME.$ND").c_str(), &after) == 0, there);
    if (there) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      if (S_ISREG(before.st_mode)) {
        EXPECT_EQ(dbftest::read_file(dir.file("TNAME.$ND")), held);
      }
    }
  }
}

// The rebuild itself (the screens' way, which replaces older backups) looks
// again: a file that is no older backup under the name is left, and so is
// the index, its rebuild failed with the reason.
TEST(Indexes, TheRebuildNeverReplacesAFileItDoesNotOwn) {
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  const std::string old = indextest::ndx("UPPER(NAME)", 12, false, false);
  dir.write("TNAME.NDX", old);
  dir.write("TNAME.$ND", "my notes\n");
  ASSERT_TRUE(rt::workarea().use(table));
  app::IndexReport report = app::find_indexes(table, layout_of(table_bytes(), table), "NAME");
  app::rebuild_indexes(report, true);
  rt::workarea().close();
  ASSERT_EQ(report.indexes.size(), 1u);
  EXPECT_EQ(report.indexes[0].rebuild, app::FoundIndex::Rebuild::failed);
  EXPECT_EQ(report.indexes[0].rebuild_fault,
            "TNAME.$ND, where the old TNAME.NDX would be kept, is not an older backup of it (it is not a .NDX index), "
            "and is never replaced: move it away or rename it");
  EXPECT_EQ(dbftest::read_file(dir.file("TNAME.$ND")), "my notes\n");
  EXPECT_EQ(dbftest::read_file(dir.file("TNAME.NDX")), old);
}

// A dry run changes nothing: with --reindex or without, no index is called
// stale, in the JSON or on stderr, and none is rebuilt.
TEST(IndexesCommand, ADryRunCallsNoIndexStale) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  const std::string old = indextest::ndx("UPPER(NAME)", 12, false, false);
  dir.write("TNAME.NDX", old);
  const Ran json = replace({"--dry-run", "--json", "--reindex", table, "NAME", "Street", "St."});
  ASSERT_EQ(json.status, app::exit_done) << json.err;
  EXPECT_NE(json.out.find("\"changed\":2"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"file\":\"TNAME.NDX\",\"key\":\"UPPER(NAME)\",\"uses_field\":true,\"stale\":false,"
                          "\"rebuilt\":false}"),
            std::string::npos)
      << json.out;
  const Ran plain = replace({"--dry-run", table, "NAME", "Street", "St."});
  ASSERT_EQ(plain.status, app::exit_done) << plain.err;
  EXPECT_EQ(plain.err.find("stale:"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("was rebuilt"), std::string::npos) << plain.err;
  EXPECT_EQ(dbftest::read_file(dir.file("TNAME.NDX")), old);
  EXPECT_EQ(dbftest::read_file(table), table_bytes());
  EXPECT_FALSE(exists(dir.file("TNAME.$ND")));
}

// A rebuild killed half way leaves INDEX.PID.new beside the index. The next
// run that writes removes each of a process gone, and tells it; a dry run
// removes none. One of a running process (pid 1 always runs), a name of
// another shape, and one beside an index of a format never rebuilt here
// stay.
TEST(IndexesCommand, ARunRemovesTheNewFilesOfRebuildsCutOff) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("TNAME.NDX", indextest::ndx("UPPER(NAME)", 12, false, false));
  dir.write("T.CDX", indextest::cdx({{"NAME", "NAME", "", false, false}}));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string cut = "TNAME.NDX." + gone + ".new";
  const std::vector<std::string> stay = {"TNAME.NDX.1.new", "TNAME.NDX." + gone + ".new.old", "TNAME.NDX.x" + gone + ".new",
                                         "TNAME.NDX.new", "T.CDX." + gone + ".new"};
  dir.write(cut, "half an index");
  for (const std::string& name : stay) dir.write(name, "kept");
  const Ran dry = replace({"--dry-run", table, "NAME", "Street", "St."});
  ASSERT_EQ(dry.status, app::exit_done) << dry.err;
  EXPECT_TRUE(exists(dir.file(cut))) << "a dry run removes nothing";
  const Ran r = replace({table, "CITY", "York", "Ripon"});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_EQ(r.err, "quorvan: " + cut + ", left by a rebuild that was cut off, was removed.\n");
  EXPECT_FALSE(exists(dir.file(cut)));
  for (const std::string& name : stay) EXPECT_TRUE(exists(dir.file(name))) << name;
}

TEST(IndexesCommand, WithoutReindexTheStaleIndexesAreToldOnStderr) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("TNAME.NDX", indextest::ndx("UPPER(NAME)", 12, false, false));
  const Ran r = replace({table, "NAME", "Street", "St."});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_EQ(r.err,
            "quorvan: TNAME.NDX (key UPPER(NAME)) uses NAME: it will be stale after the pass unless it is rebuilt.\n"
            "quorvan: TNAME.NDX (key UPPER(NAME)) is stale: rebuild it.\n");
  const Ran none = replace({"--overwrite-backup", table, "NAME", "Nothing", "x"});
  EXPECT_EQ(none.err, "quorvan: TNAME.NDX (key UPPER(NAME)) uses NAME: it will be stale after the pass unless it is rebuilt.\n")
      << "nothing changed: nothing is stale";
}

TEST(IndexesSummary, TheScreensSummaryTellsWhatBecameOfTheIndexes) {
  app::IndexReport report;
  report.field = "NAME";
  app::FoundIndex rebuilt;
  rebuilt.file = "TNAME.NDX";
  rebuilt.header.key = "UPPER(NAME)";
  rebuilt.uses_field = true;
  rebuilt.rebuild = app::FoundIndex::Rebuild::rebuilt;
  rebuilt.keys = 1234;
  rebuilt.backup = "/x/TNAME.$ND";
  app::FoundIndex other = rebuilt;
  other.file = "T.MDX";
  other.format = rt::index::Format::mdx;
  other.header.tag = "NAME";
  other.rebuild = app::FoundIndex::Rebuild::none;
  report.indexes = {rebuilt, other};
  app::PassTally tally;
  tally.visited = 5;
  tally.changed = 2;
  std::string said;
  for (const std::string& line : app::summary_lines(tally, {"T.DBF", "T.$$$", "", &report}, 200)) said += line + "\n";
  EXPECT_NE(said.find("TNAME.NDX (key UPPER(NAME)) was rebuilt (1,234 keys); the old one is TNAME.$ND.\n"
                      "T.MDX tag NAME (key UPPER(NAME)) is stale: rebuild it in its own program."),
            std::string::npos)
      << said;
  tally.changed = 0;
  said.clear();
  for (const std::string& line : app::summary_lines(tally, {"T.DBF", "T.$$$", "", &report}, 200)) said += line + "\n";
  EXPECT_EQ(said.find("stale"), std::string::npos) << said;
}

}  // namespace

namespace {

// An index that cannot be read is no pass: whether the pass makes it stale
// cannot be told. With refuse the command ends before anything is written;
// warn goes ahead and says why.
TEST(IndexesCommand, AnIndexThatCannotBeReadStopsRefuseAndIsToldByWarn) {
  const struct {
    const char* what;
    std::uint8_t flags;
    const char* file;  // planted beside the table; "" for none, a name ending in / for a folder
    const char* refused;
    const char* warned;
  } cases[] = {
      {"a production index missing", 0x01, "",
       "quorvan: the table's header names a production index T.MDX or T.CDX that does not exist, so whether the pass "
       "makes it stale cannot be told; nothing was changed",
       "quorvan: The table's header names a production index T.MDX or T.CDX that does not exist: whether the pass "
       "makes it stale cannot be told."},
      {"a production index damaged", 0x01, "T.MDX",
       "quorvan: T.MDX, the production index the table's header names, could not be read (version 1 is not 2), so "
       "whether it uses NAME cannot be told; nothing was changed",
       "quorvan: T.MDX, the production index the table's header names, was not read: version 1 is not 2. Whether "
       "it uses NAME cannot be told."},
      {"a production index that is a folder", 0x01, "T.CDX/", "T.CDX, the production index the table's header "
       "names, could not be read (it is not a regular file)",
       "T.CDX, the production index the table's header names, was not read: it is not a regular file."},
      {"another index damaged", 0x00, "BROKEN.NTX",
       "quorvan: BROKEN.NTX could not be read (signature 257 is not an NTX signature (6 or 7)), so whether it uses "
       "NAME cannot be told; nothing was changed (move it away if it is not this table's)",
       "quorvan: BROKEN.NTX was not read: signature 257 is not an NTX signature (6 or 7). Whether it uses NAME "
       "cannot be told."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* when : {"refuse", "warn"}) {
      SCOPED_TRACE(when);
      dbftest::ScratchDir dir;
      const std::string table = dir.write("T.DBF", table_bytes(c.flags));
      const std::string file = c.file;
      if (!file.empty() && file.back() == '/')
        ASSERT_EQ(::mkdir(dir.file(file.substr(0, file.size() - 1)).c_str(), 0700), 0);
      else if (!file.empty())
        dir.write(file, std::string(2048, '\x01'));
      const Ran r = replace({std::string("--if-indexed=") + when, table, "NAME", "Street", "St."});
      if (std::string(when) == "refuse") {
        EXPECT_EQ(r.status, app::exit_indexed) << r.err;
        EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
        EXPECT_EQ(dbftest::read_file(table), table_bytes(c.flags));
        EXPECT_FALSE(exists(dir.file("T.$$$")));
      } else {
        EXPECT_EQ(r.status, app::exit_done) << r.err;
        EXPECT_NE(r.err.find(c.warned), std::string::npos) << r.err;
        EXPECT_NE(dbftest::read_file(table), table_bytes(c.flags));
      }
    }
  }
}

}  // namespace
