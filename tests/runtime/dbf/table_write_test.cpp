// Writing: only assigned bytes and the header's date change, changes reach the
// file when the pointer leaves their window and when the table closes, and the
// disk before a commit or close returns; a failed write or sync is an error and
// not a loss, whose message says what the file holds; and a process killed
// mid-pass leaves every record whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <ostream>
#include <random>
#include <thread>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using dbftest::TableBuilder;
using rt::Value;

// NAME C8, NOTES C12, AMOUNT N6.2; every third record's NOTES holds "Street";
// some records deleted; bytes after the terminator that must survive.
struct Fixture {
  std::string image;
  std::size_t header_length, record_length, notes_offset = 1 + 8;
  int records;
};

Fixture street_table(int records) {
  TableBuilder b;
  b.field("NAME", 'C', 8).field("NOTES", 'C', 12).field("AMOUNT", 'N', 6, 2);
  b.after_descriptors(std::string("\0keep\xff", 6));
  for (int i = 0; i < records; ++i)
    b.record({"n" + std::to_string(i), (i % 3 == 0 ? "Street " : "Road ") + std::to_string(i), "1.50"},
             i % 7 == 3);
  return {b.bytes(), b.header_length(), b.record_length(), 9, records};
}

std::string street_to_st(std::string notes) {
  for (std::size_t at; (at = notes.find("Street")) != std::string::npos;) notes.replace(at, 6, "St.");
  return notes;
}

// What the file must be after the pass: NOTES replaced, everything else kept.
std::string expected_after_pass(const Fixture& f) {
  std::string image = f.image;
  for (int i = 0; i < f.records; ++i) {
    std::size_t at = f.header_length + i * f.record_length + f.notes_offset;
    std::string notes = street_to_st(image.substr(at, 12));
    notes.resize(12, ' ');
    image.replace(at, 12, notes);
  }
  return image;
}

// The program's pass, through the typed API.
void pass(rt::WorkArea& area) {
  std::size_t notes = *area.field_index("NOTES");
  for (area.go_top(); !area.eof(); area.skip()) {
    std::string_view v = area.field_bytes(notes);
    if (v.find("Street") != std::string_view::npos) area.put_field_bytes(notes, street_to_st(std::string(v)));
  }
}

struct Date {
  int year, month, day;
  bool operator==(const Date&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Date& d) {
  return out << d.year << '-' << d.month << '-' << d.day;
}

Date local_date(std::time_t moment) {
  std::tm t{};
  localtime_r(&moment, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// The last-update date a header holds: years since 1900, month, day.
Date header_date(const std::string& image) {
  return {1900 + static_cast<unsigned char>(image.at(1)), static_cast<unsigned char>(image.at(2)),
          static_cast<unsigned char>(image.at(3))};
}

// Closes the area, checks that the header's last-update date is the local date
// when the close began or when it ended (they differ only across midnight),
// and returns the file with that date put back as `before` has it, for the
// rest to be compared byte for byte.
std::string close_and_check_date(rt::WorkArea& area, const std::string& path, const std::string& before) {
  const std::time_t began = std::time(nullptr);
  area.close();
  const std::time_t ended = std::time(nullptr);
  std::string now = dbftest::read_file(path);
  const Date written = header_date(now);
  EXPECT_TRUE(written == local_date(began) || written == local_date(ended))
      << "written " << written << ", the close ran from " << local_date(began) << " to " << local_date(ended);
  now.replace(1, 3, before, 1, 3);
  return now;
}

// While it lives, the table's fdatasync notes what the file held when it was
// called (read through the descriptor being synced), or fails with `fail_with`.
class SyncWatch {
 public:
  SyncWatch() : previous_(rt::dbf::TableFile::replace_sync_call(&SyncWatch::sync)) {
    seen().clear();
    fail_with = 0;
  }
  ~SyncWatch() {
    rt::dbf::TableFile::replace_sync_call(previous_);
    fail_with = 0;
  }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;
  static std::vector<std::string>& seen() {
    static std::vector<std::string> images;
    return images;
  }
  static inline int fail_with = 0;

 private:
  static int sync(int fd) {
    if (fail_with != 0) {
      errno = fail_with;
      return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    std::string image(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) return -1;
    seen().push_back(std::move(image));
    return ::fdatasync(fd);
  }
  rt::dbf::TableFile::SyncCall previous_;
};

class TableWriteTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::WorkArea& area = rt::workarea();
  dbftest::ScratchDir dir;
};

TEST_F(TableWriteTest, APassChangesOnlyTheAssignedBytesAndTheDate) {
  for (std::size_t window_records : {1, 4, 100, 1000}) {
    SCOPED_TRACE(window_records);
    Fixture f = street_table(50);
    std::string path = dir.write("T.DBF", f.image);
    area.set_window_bytes(window_records * f.record_length);
    ASSERT_TRUE(area.use(path));
    pass(area);
    EXPECT_EQ(close_and_check_date(area, path, f.image), expected_after_pass(f));
  }
}

TEST_F(TableWriteTest, WalkingBackwardsAcrossWindowsWritesEveryChange) {
  Fixture f = street_table(40);
  std::string path = dir.write("T.DBF", f.image);
  area.set_window_bytes(3 * f.record_length);
  ASSERT_TRUE(area.use(path));
  std::size_t notes = *area.field_index("NOTES");
  area.go_bottom();
  for (; !area.bof(); area.skip(-1)) {
    std::string v(area.field_bytes(notes));
    area.put_field_bytes(notes, street_to_st(v));
  }
  EXPECT_EQ(close_and_check_date(area, path, f.image), expected_after_pass(f));
}

TEST_F(TableWriteTest, AnUnchangedTableKeepsItsDateAndEveryByte) {
  Fixture f = street_table(10);
  std::string path = dir.write("T.DBF", f.image);
  ASSERT_TRUE(area.use(path));
  for (; !area.eof(); area.skip()) {
    area.assign(0, area.field_value(0));  // the same value again changes nothing
    (void)area.field_value(1);
  }
  area.close();
  EXPECT_EQ(dbftest::read_file(path), f.image);
}

// A value is stored blank-filled to the field's width: one that is the start
// of the old value still changes the field, and only bytes that end up as
// they were leave the table (and its date) untouched.
TEST_F(TableWriteTest, AssigningStoresTheWholeFieldAndOnlyAChangeIsWritten) {
  TableBuilder b;
  b.field("NAME", 'C', 12).field("CITY", 'C', 6);
  b.record({"JOHN SMITH", "PARIS"});
  const std::string image = b.bytes();
  const std::size_t name_at = b.header_length() + 1;
  struct {
    const char* what;
    std::string value;
    std::string stored;  // the record's NAME and CITY after the close
  } cases[] = {
      {"the start of the old value", "JOHN ", "JOHN        PARIS "},
      {"nothing", "", "            PARIS "},
      {"the old value", "JOHN SMITH", "JOHN SMITH  PARIS "},
      {"the old value with its blanks", "JOHN SMITH  ", "JOHN SMITH  PARIS "},
      {"longer, cut at the width", "JOHN SMITH JUNIOR", "JOHN SMITH JPARIS "},
      {"longer, the old value once cut", "JOHN SMITH  SR", "JOHN SMITH  PARIS "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("T.DBF", image);
    ASSERT_TRUE(area.use(path));
    area.put_field_bytes(0, c.value);
    if (c.stored == image.substr(name_at, 18)) {
      area.close();
      EXPECT_EQ(dbftest::read_file(path), image) << "nothing changed, not even the date";
    } else {
      std::string want = image;
      want.replace(name_at, 18, c.stored);
      EXPECT_EQ(close_and_check_date(area, path, image), want);
    }
  }
}

// Changes anywhere in a window are written back, in whatever order the records
// were changed: when the pointer leaves the window, and so before the close.
TEST_F(TableWriteTest, EveryChangeInAWindowIsWrittenWhateverTheOrder) {
  const Fixture f = street_table(20);
  const std::vector<std::vector<std::uint32_t>> orders = {{3, 5}, {5, 3}, {6, 2, 4}, {4, 6, 2}, {8, 1}};
  for (const std::vector<std::uint32_t>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    const std::string path = dir.write("T.DBF", f.image);
    area.set_window_bytes(8 * f.record_length);  // records 1 to 8
    ASSERT_TRUE(area.use(path));
    std::string want = f.image;
    for (std::uint32_t r : order) {
      area.go_to(r);
      area.put_field_bytes(0, "changed");
      want.replace(f.header_length + (r - 1) * f.record_length + 1, 8, "changed ");
    }
    area.go_to(15);  // another window
    EXPECT_EQ(dbftest::read_file(path), want);
    area.close();
  }
}

TEST_F(TableWriteTest, ClosingWritesBackAndTheTableOpensAgain) {
  Fixture f = street_table(3);
  std::string path = dir.write("T.DBF", f.image);
  for (auto close : {+[] { rt::DBCLOSEALL({}); }, +[] { rt::DBCLOSEAREA({}); }}) {
    rt::DBUSEAREA({false, Value(), path, Value(), false, false});
    rt::field_access()->assign_field("", "NAME", Value("changed"));  // still in the window
    close();
    EXPECT_EQ(dbftest::read_file(path).substr(f.header_length + 1, 8), "changed ");
    rt::DBUSEAREA({false, Value(), path, Value(), false, false});
    EXPECT_EQ(rt::field_access()->field("", "NAME")->text(), "changed ");
    rt::field_access()->assign_field("", "NAME", Value("n0"));
    close();
  }
}

TEST_F(TableWriteTest, OpeningAnotherTableClosesTheFirstWithItsChanges) {
  Fixture f = street_table(3);
  std::string first = dir.write("FIRST.DBF", f.image);
  std::string second = dir.write("SECOND.DBF", f.image);
  ASSERT_TRUE(area.use(first));
  area.assign(0, Value("first"));
  ASSERT_TRUE(area.use(second));
  EXPECT_EQ(dbftest::read_file(first).substr(f.header_length + 1, 8), "first   ");
  EXPECT_EQ(area.alias(), "SECOND");
  // ... and let go of its lock.
  EXPECT_TRUE(dbftest::LockHolder(first, rt::dbf::OpenMode{}).holds());
}

// The changes are on the disk when a commit or close returns: the last
// fdatasync comes after the last write (the date's, at the close).
TEST_F(TableWriteTest, CommitAndCloseReturnOnceTheChangesAreOnTheDisk) {
  const Fixture f = street_table(6);
  struct {
    const char* what;
    void (*finish)(rt::WorkArea&);
  } cases[] = {
      {"commit", [](rt::WorkArea& a) { a.commit(); }},
      {"close", [](rt::WorkArea& a) { a.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("T.DBF", f.image);
    area.set_window_bytes(2 * f.record_length);
    ASSERT_TRUE(area.use(path));
    {
      SyncWatch watch;
      area.put_field_bytes(0, "first");
      area.go_to(5);
      area.put_field_bytes(0, "last");
      c.finish(area);
      const std::string now = dbftest::read_file(path);
      EXPECT_NE(now, f.image);
      ASSERT_FALSE(SyncWatch::seen().empty()) << "never synced";
      EXPECT_EQ(SyncWatch::seen().back(), now) << "written after the last sync";
    }
    area.close();
  }
}

// After a failed fdatasync the kernel may have dropped the pages it could not
// write, so the fault is not forgotten: a commit's is told again at the close,
// and the table is let go rather than written again.
TEST_F(TableWriteTest, AFailedSyncIsToldAndTheTableLetGo) {
  const Fixture f = street_table(3);
  for (bool commit_first : {false, true}) {
    SCOPED_TRACE(commit_first ? "commit, then close" : "close");
    const std::string path = dir.write("T.DBF", f.image);
    ASSERT_TRUE(area.use(path));
    area.put_field_bytes(0, "lost?");
    SyncWatch watch;
    SyncWatch::fail_with = EIO;
    if (commit_first) {
      try {
        area.commit();
        ADD_FAILURE() << "the commit's failed sync went unnoticed";
      } catch (const rt::Error& e) {
        EXPECT_EQ(e.os_code(), EIO) << e.description();
      }
      EXPECT_TRUE(area.in_use());
      SyncWatch::fail_with = 0;  // the close's own sync would succeed
    }
    try {
      area.close();
      ADD_FAILURE() << "the failed sync went unnoticed at the close";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.os_code(), EIO) << e.description();
      EXPECT_EQ(e.filename(), path);
    }
    SyncWatch::fail_with = 0;
    EXPECT_FALSE(area.in_use());
    EXPECT_TRUE(dbftest::LockHolder(path, rt::dbf::OpenMode{}).holds()) << "the lock is let go";
  }
}

TEST_F(TableWriteTest, TheEndOfTheRuntimeClosesTheTable) {
  Fixture f = street_table(3);
  std::string path = dir.write("T.DBF", f.image);
  {
    rt::RuntimeScope program;
    ASSERT_TRUE(rt::workarea().use(path));
    rt::workarea().assign(0, Value("at exit"));
  }
  EXPECT_EQ(dbftest::read_file(path).substr(f.header_length + 1, 8), "at exit ");
  EXPECT_TRUE(dbftest::LockHolder(path, rt::dbf::OpenMode{}).holds());
}

TEST_F(TableWriteTest, AFailedWriteIsAnErrorAndTheChangesAreKeptForAnotherTry) {
  Fixture f = street_table(20);
  std::string path = dir.write("T.DBF", f.image);
  // Past RLIMIT_FSIZE a write fails with EFBIG, as one to a full disk fails
  // with ENOSPC. The limit is at a window boundary: windows of 4 records, so
  // the first window's write succeeds and the second's fails.
  std::size_t limit = f.header_length + 4 * f.record_length;
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit l{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 10;
    // Kept from its destructor, which would only report the same fault again.
    rt::WorkArea& child = *new rt::WorkArea;
    child.set_window_bytes(4 * f.record_length);
    if (!child.use(path)) return 11;
    std::size_t name = *child.field_index("NAME");
    try {
      for (; !child.eof(); child.skip()) child.put_field_bytes(name, "new");
      return 12;  // the failure went unnoticed
    } catch (const rt::Error& e) {
      if (e.kind() != rt::Error::Kind::file || e.os_code() != EFBIG || e.filename() != path) return 13;
    }
    try {
      child.close();
      return 14;  // the changes were dropped silently
    } catch (const rt::Error& e) {
      if (e.os_code() != EFBIG || !child.in_use()) return 15;
    }
    return 0;
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  // The file is whole: its size and header as they were, the first window written.
  std::string now = dbftest::read_file(path);
  ASSERT_EQ(now.size(), f.image.size());
  EXPECT_EQ(now.substr(0, f.header_length), f.image.substr(0, f.header_length));
  for (int r = 0; r < f.records; ++r)
    EXPECT_EQ(now.substr(f.header_length + r * f.record_length + 1, 8),
              r < 4 ? "new     " : "n" + std::to_string(r) + std::string(7 - std::to_string(r).size(), ' '))
        << r;
}

// What the message of a failed write says the file holds. Each case runs in a
// child process, where a file size limit (past which writes fail with EFBIG,
// as they fail with ENOSPC on a full disk) cannot reach the test; windows of 4
// records, and the records changed in the order the case says.
TEST_F(TableWriteTest, AFailedWriteSaysWhichChangesAreInTheFile) {
  const Fixture f = street_table(20);
  const std::size_t records_at = f.header_length, length = f.record_length;
  auto limit = [](std::size_t bytes) {
    rlimit l{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) throw std::runtime_error("setrlimit failed");
  };
  auto forward = [](rt::WorkArea& a) {
    for (a.go_top(); !a.eof(); a.skip()) a.put_field_bytes(0, "new");
  };
  struct Case {
    const char* what;
    std::function<void(rt::WorkArea&)> steps;  // the close follows
    std::string where;
  } cases[] = {
      {"the first window, at its first byte",
       [&](rt::WorkArea& a) {
         limit(records_at);
         forward(a);
       },
       "none of the changes are written: every record is as it was"},
      {"a later window, at its first byte",
       [&](rt::WorkArea& a) {
         limit(records_at + 4 * length);
         forward(a);
       },
       "the changes to the records before record 5 are written, and the records from it on are as they were"},
      {"inside a record",
       [&](rt::WorkArea& a) {
         limit(records_at + 5 * length + 3);
         forward(a);
       },
       "the changes to the records before record 6 are written, record 6 is only partly written, and the "
       "records after it are as they were"},
      {"the first window, after walking back from the end",
       [&](rt::WorkArea& a) {
         for (a.go_bottom(); !a.bof(); a.skip(-1)) a.put_field_bytes(0, "new");
         limit(records_at);  // the window of records 1 to 4 is still to be written
       },
       "this write changed no record (the changes to records 4 to 20 were written before it)"},
      {"a second try that gets less far than the first",
       [&](rt::WorkArea& a) {
         limit(records_at + 5 * length + 3);
         try {
           forward(a);
         } catch (const rt::Error&) {
         }
         limit(records_at + 4 * length + 3);
       },
       "the changes to the records before record 5 are written, record 5 is only partly written, and the "
       "records after it are as this write found them (the changes to records 1 to 6 were written before it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("T.DBF", f.image);
    int told[2];  // the child tells the message through a pipe, which no size limit stops
    ASSERT_EQ(::pipe(told), 0);
    dbftest::ChildEnd end = dbftest::run_in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Kept from its destructor, which would only report the same fault again.
      rt::WorkArea& child = *new rt::WorkArea;
      child.set_window_bytes(4 * length);
      if (!child.use(path)) return 11;
      std::string message = "no fault";
      try {
        c.steps(child);
        child.close();
      } catch (const rt::Error& e) {
        message = e.description();
      }
      return ::write(told[1], message.data(), message.size()) == static_cast<ssize_t>(message.size()) ? 0 : 12;
    });
    ::close(told[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) message.append(buffer, std::size_t(n));
    ::close(told[0]);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(message, "Cannot write " + path + ": File too large; " + c.where);
  }
}

TEST_F(TableWriteTest, AProcessKilledMidPassLeavesEveryRecordOldOrNew) {
  Fixture f = street_table(40);
  std::string path = dir.write("T.DBF", f.image);
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    rt::RuntimeScope program;
    rt::WorkArea& child = rt::workarea();
    child.set_window_bytes(4 * f.record_length);
    if (!child.use(path)) return 11;
    child.set_filter(rt::Block::native([&child](const rt::Args&) {
                       if (child.recno() == 23) ::raise(SIGKILL);
                       return Value(true);
                     }),
                     "");
    pass(child);
    return 12;
  });
  ASSERT_EQ(end.signal, SIGKILL);
  std::string now = dbftest::read_file(path);
  std::string after = expected_after_pass(f);
  ASSERT_EQ(now.size(), f.image.size());
  EXPECT_EQ(now.substr(0, f.header_length), f.image.substr(0, f.header_length));  // date untouched too
  for (int r = 0; r < f.records; ++r) {
    std::size_t at = f.header_length + r * f.record_length;
    std::string record = now.substr(at, f.record_length);
    bool is_old = record == f.image.substr(at, f.record_length);
    bool is_new = record == after.substr(at, f.record_length);
    EXPECT_TRUE(is_old || is_new) << "record " << r + 1;
    // Windows 1-4 .. 17-20 were written before record 23 was reached.
    if (r < 20) {
      EXPECT_TRUE(is_new) << "record " << r + 1;
    }
  }
}

// The kernel cuts a write short at a page boundary when the process making it
// is killed, so one write of a whole window, killed at a random moment, would
// leave the record across that boundary half new. Killed at random moments of
// writing back a 64 MiB window, the table still has each record old or new.
TEST_F(TableWriteTest, AKillWhileAWindowIsWrittenBackLeavesEachRecordOldOrNew) {
  constexpr unsigned width = 200;  // records of 201 bytes straddle pages
  constexpr std::size_t window = std::size_t{64} << 20;
  TableBuilder b;
  b.field("NOTES", 'C', width);
  const std::uint32_t count = window / (width + 1);
  std::string image = b.bytes();  // no records yet: the header and the end marker
  image.insert(b.header_length(), std::string(" ") + std::string(width, 'o'));
  for (std::uint32_t have = 1; have < count; have = std::min(count, have * 2))  // doubling the records
    image.insert(b.header_length(), image, b.header_length(), std::size_t{std::min(have, count - have)} * (width + 1));
  dbftest::put_u32(image, 4, count);
  const std::string path = dir.file("T.DBF");

  // A child changes every record in memory and tells; the step past the last
  // record writes them back in one write, and the child tells again.
  struct Child {
    pid_t pid;
    int told;  // the read end of the pipe the child tells through
  };
  auto start = [&] {
    dir.write("T.DBF", image);
    int tell[2];
    if (::pipe(tell) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid != 0) {
      ::close(tell[1]);
      return Child{pid, tell[0]};
    }
    rt::RuntimeScope program;
    rt::WorkArea& child = rt::workarea();
    child.set_window_bytes(window);
    if (!child.use(path)) ::_exit(11);
    const std::size_t notes = *child.field_index("NOTES");
    for (; !child.eof(); child.skip()) {
      child.put_field_bytes(notes, std::string(width, 'n'));
      if (child.recno() == count) (void)!::write(tell[1], "!", 1);
    }
    (void)!::write(tell[1], "!", 1);
    ::_exit(0);  // the write, not the close, is what this is about
  };
  auto heard = [](const Child& c) {
    char byte;
    return ::read(c.told, &byte, 1) == 1;
  };
  auto finish = [](const Child& c) {
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(c.told);
    return status;
  };
  auto mixed_records = [&](const std::string& now) {
    int mixed = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
      std::string_view rec(now.data() + b.header_length() + std::size_t{r} * (width + 1), width + 1);
      if (rec.find('o') != std::string_view::npos && rec.find('n') != std::string_view::npos) ++mixed;
    }
    return mixed;
  };

  // How long the write takes.
  Child whole = start();
  ASSERT_TRUE(heard(whole));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(heard(whole));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_EQ(finish(whole), 0);
  const std::string written = dbftest::read_file(path);
  ASSERT_EQ(std::count(written.begin() + b.header_length(), written.end(), 'o'), 0) << "every record changed";

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> moment(0, took.count());
  for (int kill = 1; kill <= 10; ++kill) {
    Child c = start();
    ASSERT_TRUE(heard(c));
    const std::int64_t at = moment(random);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(c.pid, SIGKILL);
    finish(c);
    dbftest::wait_for_writers(path);
    const std::string now = dbftest::read_file(path);
    ASSERT_EQ(now.size(), image.size());
    EXPECT_EQ(now.substr(4, b.header_length() - 4), image.substr(4, b.header_length() - 4));
    EXPECT_EQ(mixed_records(now), 0) << "kill " << kill << " at " << at << " us of " << took.count();
  }
}

}  // namespace
