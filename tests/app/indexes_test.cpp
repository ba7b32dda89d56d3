// The index files of a table's folder as the program tells them: which are
// about the table (by their keys' fields, or a compound file by its name),
// which use the changed field, which could not be read; the backup names of
// rebuilt ones; and the replace command with --if-indexed=refuse, --reindex
// and --json on a folder of such files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/command_line.hpp"
#include "app/indexes.hpp"
#include "tests/app/command_support.hpp"
#include "app/summary.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/index/header.hpp"
#include "tests/runtime/index/index_fixtures.hpp"

namespace {

// The table most tests here work on. "Street" stands in NAME in records 1 and 3, so replacing it
// there changes two of the three. The bytes are the same at each call with the same flags, so a
// test can compare the file on disk with a fresh call to show that nothing was written.
std::string table_bytes(std::uint8_t flags = 0) {
  dbftest::TableBuilder b;
  b.field("NAME", 'C', 12).field("CITY", 'C', 8).field("AMOUNT", 'N', 8, 2);
  b.record({"Street one", "Leeds", "1.00"});
  b.record({"Ann", "York", "-2.00"});
  b.record({"Main Street", "Hull", "3.00"});
  std::string bytes = b.bytes();
  // Header byte 28 holds the table flags, and 0x01 there says that the table has a production
  // index. It is set in the finished bytes, and no field or record moves.
  bytes[28] = static_cast<char>(flags);
  return bytes;
}

// Reads the layout from the bytes in memory, not from the file at the path, so a caller must pass
// the same bytes it wrote there, flags included.
rt::dbf::Layout layout_of(const std::string& bytes, const std::string& path) {
  return rt::dbf::read_layout(rt::dbf::ByteView(bytes, path), bytes.size(), path);
}

struct Seen {
  std::string file, tag;
  bool read, uses_field;
  bool operator==(const Seen&) const = default;
};

// Keeps the report's order, so comparing with a list checks the order too. A compound file gives
// one entry for each tag.
std::vector<Seen> seen(const app::IndexReport& report) {
  std::vector<Seen> out;
  for (const app::FoundIndex& i : report.indexes) out.push_back({i.file, i.header.tag, i.read, i.uses_field});
  return out;
}

// gtest prints a failed comparison through this. It is found by its argument's type, so it has to
// stay in the namespace of Seen.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.file << "/" << s.tag << (s.read ? " read" : " not read") << (s.uses_field ? " uses" : "");
}

// PARTS.NDX and OTHER.MDX must stay out: neither bears the table's name, and PARTNO is none of its
// fields. The ZIP tag is listed though ZIPCODE is no field either, because T.CDX has the table's
// name. The field is asked for as "name" and still matches NAME.
TEST(Indexes, TheTablesIndexesByTheirFieldsOrCompoundOnesByName) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("tname.ndx", indextest::ndx("UPPER(NAME)", 12, false, false));
  dir.write("TCITY.NTX", indextest::ntx("CITY", "", 8, 0, false, false));
  // The key is CITY; NAME stands only in the FOR condition, and that alone must count as using the
  // field.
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
  // Six entries give four lines: the ZIP tag and TCITY.NTX were read and do not use NAME, so
  // nothing is said of them.
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[0].rfind("BROKEN.NTX was not read: the header at offset 0 (1024 bytes) passes the end of the file of 100 bytes.", 0), 0u) << before[0];
  EXPECT_EQ(before[1], "T.CDX tag NAME (key NAME) uses NAME: it will be stale after the pass; rebuild it in its own program.");
  EXPECT_EQ(before[2], "TFOR.Idx (key CITY FOR 'X' $ NAME) uses NAME: it will be stale after the pass; rebuild it in its own program.");
  EXPECT_EQ(before[3], "tname.ndx (key UPPER(NAME)) uses NAME: it will be stale after the pass unless it is rebuilt.");
}

// With the flag set and no index in the folder, the report holds one unread entry that carries the
// fault. Once t.mdx is there it takes that entry's place, matched to T.DBF whatever the case and
// listed although its key names no field of the table.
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

// A backup is normally the index's name with .$$$, as for CITY. CUSTOMER.$$$ is already the
// table's own backup, and NAMES.NDX and NAMES.ntx would both claim NAMES.$$$, so these three keep
// the first two letters of their extension, in its own case: .$ND and .$nt.
TEST(Indexes, TheOldIndexBackupNeverTakesTheTablesName) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("CUSTOMER.DBF", table_bytes());
  for (const char* name : {"CUSTOMER.NDX", "NAMES.NDX", "NAMES.ntx", "CITY.NDX"})
    dir.write(name, indextest::ndx("NAME", 12, false, false));
  const app::IndexReport report = app::find_indexes(table, layout_of(table_bytes(), table), "NAME");
  std::vector<std::string> backups;
  for (const app::FoundIndex& i : report.indexes)
    backups.push_back(app::index_backup_name(i, report, dir.file("CUSTOMER.$$$")).substr(dir.path().size() + 1));
  EXPECT_EQ(backups, (std::vector<std::string>{"CITY.$$$", "CUSTOMER.$ND", "NAMES.$ND", "NAMES.$nt"}));
}

using apptest::Ran;

// The arguments go in without a program name before them: the first string is already an option or
// the table.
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
  // No backup of the table shows that the refusal came before the pass began its work on disk.
  EXPECT_FALSE(exists(dir.file("T.$$$")));
  EXPECT_EQ(dbftest::read_file(table), table_bytes());
  // A field no index uses goes ahead.
  EXPECT_EQ(replace({"--if-indexed=refuse", table, "CITY", "York", "Ripon"}).status, app::exit_done);
  EXPECT_EQ(replace({"--if-indexed=sometimes", table, "NAME", "a", "b"}).status, app::exit_refused);
}

// The first run is refused and changes nothing, so the second starts from the same table with no
// backup in its way. TCITY.NTX stays as it is even with --reindex, since its key does not use
// NAME.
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
                "\"backup\":\"TNAME.$$$\"}]}"),
            std::string::npos)
      << done.out;
  EXPECT_EQ(dbftest::read_file(dir.file("TNAME.$$$")), old);
  const rt::index::KeyHeader rebuilt = rt::index::read_header(dir.file("TNAME.NDX"), rt::index::Format::ndx).keys.at(0);
  EXPECT_EQ(rebuilt.key, "UPPER(NAME)");
  // Rebuilt again, its older backup is kept unless --overwrite-backup.
  ASSERT_EQ(::unlink(dir.file("T.$$$").c_str()), 0);
  // The table's own backup was removed above, so the only thing left to refuse this run is
  // TNAME.$$$ from the earlier rebuild. The values are swapped so that the pass has something to
  // change.
  const Ran again = replace({"--reindex", table, "NAME", "St.", "Street"});
  EXPECT_EQ(again.status, app::exit_backup_exists) << again.err;
  EXPECT_NE(again.err.find("the index backup " + dir.file("TNAME.$$$") + " exists"), std::string::npos) << again.err;
}

TEST(IndexesCommand, WithoutReindexTheStaleIndexesAreToldOnStderr) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", table_bytes());
  dir.write("TNAME.NDX", indextest::ndx("UPPER(NAME)", 12, false, false));
  const Ran r = replace({table, "NAME", "Street", "St."});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  // The whole of stderr is compared: one line foretells the stale index, the other tells of it
  // once records have changed.
  EXPECT_EQ(r.err,
            "quorvan: TNAME.NDX (key UPPER(NAME)) uses NAME: it will be stale after the pass unless it is rebuilt.\n"
            "quorvan: TNAME.NDX (key UPPER(NAME)) is stale: rebuild it.\n");
  // The first run left T.$$$, hence --overwrite-backup. No record holds "Nothing", so only the
  // forecast is printed.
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
  rebuilt.backup = "/x/TNAME.$$$";
  // The copy keeps the key count and the backup name. With Rebuild::none the summary must leave
  // both out and call the index stale.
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
  EXPECT_NE(said.find("TNAME.NDX (key UPPER(NAME)) was rebuilt (1,234 keys); the old one is TNAME.$$$.\n"
                      "T.MDX tag NAME (key UPPER(NAME)) is stale: rebuild it in its own program."),
            std::string::npos)
      << said;
  // The same report with no record changed: T.MDX still uses the field and was not rebuilt, yet it
  // must not be called stale.
  tally.changed = 0;
  said.clear();
  for (const std::string& line : app::summary_lines(tally, {"T.DBF", "T.$$$", "", &report}, 200)) said += line + "\n";
  EXPECT_EQ(said.find("stale"), std::string::npos) << said;
}

}  // namespace
