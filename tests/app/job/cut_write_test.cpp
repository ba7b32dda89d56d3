// A write marker found at the next open, held against the table and its
// backup: a block with a record cut at a page is put back, and only when each
// of its pieces is the backup's or the pass's and the table and backup are
// the pass's own; a block whose records are each whole needs nothing; any
// other marker stops with the records and files to look at, and nothing
// changes. Then the command's side: it marks its writes at all, says "put
// back" only once the records are, and stops with status 2.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command/command_line.hpp"
#include "app/job/cut_write.hpp"
#include "app/screens/replace.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/files/files.hpp"
#include "runtime/runtime.hpp"
#include "tests/app/command_support.hpp"
#include "tests/app/replace_test_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

constexpr std::uint32_t count = 60;
constexpr std::size_t width = 199;  // records of 200 bytes, so some end on a page
constexpr std::size_t header = 32 + 32 + 1;
constexpr std::size_t record = width + 1;

std::size_t offset_of(std::uint32_t r) { return header + (r - 1) * record; }

std::string table_of(const char* word) {
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', width);
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::string v = std::to_string(i) + " ";
    while (v.size() + 3 <= width) v += word;
    b.record({v});
  }
  return b.bytes();
}

const std::string& old_bytes() {
  static const std::string bytes = table_of("old");
  return bytes;
}
const std::string& new_bytes() {
  static const std::string bytes = table_of("new");
  return bytes;
}

// The bytes of `with` from `from` to `to` in `into`.
void take(std::string& into, const std::string& with, std::size_t from, std::size_t to) {
  into.replace(from, to - from, with, from, to - from);
}

// Rewrites the file in place (the same file, as a pass leaves it).
void rewrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A folder with T.DBF as the pass found it, its backup T.$$$, and a marker
// naming the block of records `first` to `last` as that pass was to write it.
struct Folder {
  dbftest::ScratchDir dir;
  std::string table = dir.write("T.DBF", old_bytes());
  std::string backup = dir.write("T.$$$", old_bytes());
  std::string marker = dir.file("T.$$W");
  std::size_t block_from = 0, block_to = 0;

  Folder(std::uint32_t first, std::uint32_t last) : block_from(offset_of(first)), block_to(offset_of(last + 1)) {
    const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
    rt::dbf::MarkerStamp stamp;
    EXPECT_TRUE(rt::dbf::stamp_for(fd, backup, rt::dbf::MarkerStamp::pass, stamp));
    ::close(fd);
    rt::dbf::WriteMarker m;
    m.arm(marker, stamp);
    EXPECT_TRUE(m.mark(block_from, new_bytes().data() + block_from, block_to - block_from));
    // Left as a kill leaves it: the marker naming the block.
    const int kept = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
    std::string copy(8192 + 4096, '\0');
    copy.resize(static_cast<std::size_t>(::pread(kept, copy.data(), copy.size(), 0)));
    ::close(kept);
    m.close();
    dir.write("T.$$W", copy);
  }

  // The table as a write cut at the first multiple of 4,096 inside a record
  // of the block leaves it.
  std::string cut_at_a_page() const {
    std::string bytes = old_bytes();
    std::size_t page = (block_from / 4096 + 1) * 4096;
    while ((page - header) % record == 0) page += 4096;
    EXPECT_LT(page, block_to);
    take(bytes, new_bytes(), block_from, page);
    return bytes;
  }

  std::optional<app::CutWriteFound> found;
  void find() {
    rt::RuntimeScope scope;
    rt::DBUSEAREA({false, rt::Value(), table, "T", false, false});
    found = app::find_cut_write(table, backup);
    if (found->verdict == app::CutWriteFound::Verdict::put_back) app::put_back(*found, table, backup);
    else if (found->verdict == app::CutWriteFound::Verdict::none) app::forget_cut_write(table);
    rt::DBCLOSEALL({});
  }
};

using Verdict = app::CutWriteFound::Verdict;

TEST(CutWrite, TheBlockIsPutBackOnlyWhenItHasACutRecordAndEveryPieceIsTheBackupsOrThePasss) {
  struct Case {
    const char* what;
    std::uint32_t first, last;
    std::function<void(Folder&)> arrange;
    Verdict verdict;
    const char* why = "";  // words of the stop
  } cases[] = {
      {"a record cut at a page", 11, 40, [](Folder& f) { rewrite(f.table, f.cut_at_a_page()); }, Verdict::put_back},
      {"the last record cut", count - 29, count, [](Folder& f) { rewrite(f.table, f.cut_at_a_page()); },
       Verdict::put_back},
      {"the write made whole", 11, 40,
       [](Folder& f) {
         std::string bytes = old_bytes();
         take(bytes, new_bytes(), f.block_from, f.block_to);
         rewrite(f.table, bytes);
       },
       Verdict::none},
      {"the write never begun", 11, 40, [](Folder&) {}, Verdict::none},
      {"an empty marker", 11, 40, [](Folder& f) { f.dir.write("T.$$W", ""); }, Verdict::none},
      {"a record changed since", 11, 40,
       [](Folder& f) {
         std::string bytes = f.cut_at_a_page();
         bytes[offset_of(35) + 5] = 'X';
         rewrite(f.table, bytes);
       },
       Verdict::stop, "records 35 to 35 of"},
      {"the table written since", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.table.c_str(), later, 0), 0);
       },
       Verdict::stop, "was written since"},
      {"a backup made since", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         std::filesystem::remove(f.backup);
         f.dir.write("T.$$$", old_bytes());
       },
       Verdict::stop, "is not the backup that pass made"},
      {"a backup of another size", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         ::truncate(f.backup.c_str(), static_cast<off_t>(old_bytes().size() - record));
       },
       Verdict::stop, "is not the backup that pass made"},
      {"no backup", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         std::filesystem::remove(f.backup);
       },
       Verdict::stop, "is not there to put them back from"},
      {"an earlier version's marker", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         f.dir.write("T.$$W", "QUORVAN WRITE MARKER: writing " + std::to_string(f.block_from) + " " +
                                  std::to_string(f.block_to - f.block_from) + "\n");
       },
       Verdict::stop, "does not say which pass"},
      {"a link in the marker's place", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         std::filesystem::remove(f.marker);
         std::filesystem::create_symlink("T.$$$", f.marker);
       },
       Verdict::stop, "not a write marker of this program's"},
      {"a marker cut short", 11, 40,
       [](Folder& f) {
         rewrite(f.table, f.cut_at_a_page());
         std::string bytes = dbftest::read_file(f.marker);
         f.dir.write("T.$$W", bytes.substr(0, 4096 + 4));  // half of its first sum
       },
       Verdict::stop, "not a write marker of this program's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f(c.first, c.last);
    c.arrange(f);
    const std::string before = dbftest::read_file(f.table);
    const bool marked = std::filesystem::exists(f.marker);
    // The put-back reaches the disk before the marker goes.
    static bool marker_at_sync;
    static std::string marker_path;
    marker_path = f.marker;
    marker_at_sync = false;
    const auto previous = rt::dbf::TableFile::replace_sync_call([](int fd) {
      marker_at_sync = std::filesystem::exists(marker_path);
      return ::fdatasync(fd);
    });
    f.find();
    rt::dbf::TableFile::replace_sync_call(previous);
    ASSERT_EQ(f.found->verdict, c.verdict) << f.found->why;
    const std::string after = dbftest::read_file(f.table);
    switch (c.verdict) {
      case Verdict::put_back:
        EXPECT_EQ(after, old_bytes()) << "every record of the block as it was before the pass";
        EXPECT_EQ(f.found->records.first_record, c.first);
        EXPECT_EQ(f.found->records.last_record, c.last);
        EXPECT_TRUE(marker_at_sync) << "synced before the marker went";
        EXPECT_FALSE(std::filesystem::exists(f.marker));
        break;
      case Verdict::none:
        EXPECT_EQ(after, before) << "nothing to put back";
        EXPECT_FALSE(std::filesystem::exists(f.marker));
        break;
      case Verdict::stop:
        EXPECT_EQ(after, before) << "nothing changed";
        EXPECT_EQ(std::filesystem::exists(f.marker), marked) << "the marker stays";
        EXPECT_NE(f.found->why.find(c.why), std::string::npos) << f.found->why;
        break;
    }
  }
}

apptest::Ran replace(std::vector<std::string> args) {
  return apptest::run_command(app::replace_command, args);
}

// The command stops with status 2 on a marker it cannot trust, and a restore
// that was cut short is told as a restore.
TEST(CutWrite, TheCommandStopsOnAMarkerItCannotTrustAndTellsAKilledRestoreAsOne) {
  {
    Folder f(11, 40);
    rewrite(f.table, f.cut_at_a_page());
    const std::string before = dbftest::read_file(f.table);
    std::string bytes = before;
    bytes[offset_of(35) + 5] = 'X';
    rewrite(f.table, bytes);
    const apptest::Ran r = replace({"--overwrite-backup", f.table, "NOTES", "old", "new"});
    EXPECT_EQ(r.status, app::exit_refused) << r.err;
    EXPECT_NE(r.err.find("records 11 to 40"), std::string::npos) << r.err;
    EXPECT_EQ(dbftest::read_file(f.table), bytes);
    EXPECT_EQ(dbftest::read_file(f.backup), old_bytes()) << "the backup of that pass is kept";
  }
  {
    Folder f(1, count);
    rt::dbf::MarkerStamp stamp;
    const int fd = ::open(f.table.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(rt::dbf::stamp_for(fd, f.backup, rt::dbf::MarkerStamp::restore, stamp));
    ::close(fd);
    const int marker = ::open(f.marker.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_TRUE(rt::dbf::write_block_marker(marker, stamp, header, nullptr, count * record));
    ::close(marker);
    const apptest::Ran r = replace({"--overwrite-backup", f.table, "NOTES", "old", "new"});
    EXPECT_EQ(r.status, app::exit_refused) << r.err;
    EXPECT_NE(r.err.find("A restore of"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("The last pass"), std::string::npos) << r.err;
  }
}

// The command marks its writes: a write that fails half way leaves the
// marker naming what it wrote, and the next run puts the cut record back
// before its pass, saying so only once it has; when the put-back itself
// fails it says so, and nothing of "put back".
TEST(CutWrite, TheCommandMarksItsWritesAndSaysPutBackOnlyOnceItIs) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", old_bytes());
  const std::size_t limit = offset_of(30) + record / 2;  // the write stops inside record 30
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rt::replace_copy_sync_call([](int fd) {
      struct stat st {};
      const int done = ::fsync(fd);
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        struct rlimit l {offset_of(30) + record / 2, offset_of(30) + record / 2};
        ::setrlimit(RLIMIT_FSIZE, &l);
      }
      return done;
    });
    std::vector<std::string> args = {table, "NOTES", "old", "new"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ::_exit(app::replace_command(static_cast<int>(argv.size()), argv.data()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), app::exit_write_fault);
  const std::string cut = dbftest::read_file(table);
  ASSERT_EQ(cut.substr(limit), old_bytes().substr(limit));
  ASSERT_NE(cut.substr(offset_of(30), record), old_bytes().substr(offset_of(30), record)) << "record 30 cut";
  ASSERT_EQ(rt::dbf::read_write_marker(dir.file("T.$$W"), header, old_bytes().size() - 1).kind,
            rt::dbf::MarkerSays::Kind::block)
      << "the failed write left its marker";

  // The put-back fails at its sync: no word of it done, the marker kept.
  const auto previous = rt::dbf::TableFile::replace_sync_call([](int) {
    errno = EIO;
    return -1;
  });
  const apptest::Ran failed = replace({"--overwrite-backup", table, "NOTES", "old", "new"});
  rt::dbf::TableFile::replace_sync_call(previous);
  EXPECT_EQ(failed.status, app::exit_write_fault) << failed.err;
  EXPECT_EQ(failed.err.find("were put back"), std::string::npos) << failed.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("T.$$W")));
  rewrite(table, cut);  // as the cut write left it, for the run that works

  // Then it is put back, said, and the pass made.
  const apptest::Ran again = replace({"--overwrite-backup", table, "NOTES", "old", "new"});
  EXPECT_EQ(again.status, app::exit_done) << again.err;
  EXPECT_NE(again.err.find("were put back from"), std::string::npos) << again.err;
  EXPECT_EQ(dbftest::read_file(table).substr(header), new_bytes().substr(header));
  EXPECT_FALSE(std::filesystem::exists(dir.file("T.$$W")));
}

// A numbered pass cut inside a record: its marker names the set's backup,
// and the next run puts the block back from that set, not from NAME.$$$.
TEST(CutWrite, ANumberedPassIsPutBackFromItsOwnSet) {
  Folder f(10, 40);
  ::unlink(f.backup.c_str());
  const std::string set_backup = f.dir.write("T.$$$.1", old_bytes());
  // The marker of a pass made with set 1.
  const int fd = ::open(f.table.c_str(), O_RDONLY | O_CLOEXEC);
  rt::dbf::MarkerStamp stamp;
  ASSERT_TRUE(rt::dbf::stamp_for(fd, set_backup, rt::dbf::MarkerStamp::pass, stamp));
  ::close(fd);
  {
    rt::dbf::WriteMarker m;
    m.arm(f.marker, stamp);
    ASSERT_TRUE(m.mark(f.block_from, new_bytes().data() + f.block_from, f.block_to - f.block_from));
    const std::string kept = dbftest::read_file(f.marker);
    m.close();
    f.dir.write("T.$$W", kept);
  }
  rewrite(f.table, f.cut_at_a_page());
  const apptest::Ran r = replace({"--backup=numbered", f.table, "NOTES", "old", "new"});
  EXPECT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_NE(r.err.find("were put back from " + set_backup), std::string::npos) << r.err;
  EXPECT_EQ(dbftest::read_file(f.dir.file("T.$$$.2")), old_bytes()) << "set 2 holds the table as it was put back";
}

}  // namespace

namespace {

using apptest::enter;
using apptest::Step;
using apptest::text;

// The screens ask before they put anything back: "Leave it" leaves the table
// and the marker as they are and goes back to the list; "Put back" puts the
// block back and says so.
TEST(CutWriteScreens, AskBeforePuttingBack) {
  for (const bool put : {false, true}) {
    SCOPED_TRACE(put ? "put back" : "left");
    Folder f(11, 40);
    const std::string cut = f.cut_at_a_page();
    rewrite(f.table, cut);
    rt::RuntimeScope scope;
    apptest::InFolder in(f.dir.path());
    std::vector<Step> steps = {{"Veldrane", {}},
                               {"T.DBF", enter},
                               {"Enter a Filter (optional):", enter},
                               {"was cut short while it wrote records 11 to", enter},
                               {"Put them back from T.$$$?", text(put ? "P" : "L")}};
    if (put) steps.push_back({"they were put back from T.$$$", enter});
    if (put) steps.push_back({"backup file EXISTS!", {27}});
    steps.push_back({"T.DBF", {27}});
    steps.push_back({"Abort", text("a")});
    apptest::Script script(steps);
    app::REPLACE({});
    EXPECT_TRUE(script.finished()) << "the program ended at step " << script.at();
    EXPECT_EQ(dbftest::read_file(f.table), put ? old_bytes() : cut);
    EXPECT_EQ(std::filesystem::exists(f.marker), !put);
  }
}

}  // namespace
