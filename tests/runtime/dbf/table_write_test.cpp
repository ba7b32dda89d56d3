// Writing: only assigned bytes and the header's date change, changes reach the
// file when the pointer leaves their window and when the table closes, a failed
// write is an error and not a loss, and a process killed mid-pass leaves every
// record whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>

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

std::string today_bytes() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return {char(t.tm_year & 0xFF), char(t.tm_mon + 1), char(t.tm_mday)};
}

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
    area.close();
    std::string want = expected_after_pass(f);
    want.replace(1, 3, today_bytes());
    EXPECT_EQ(dbftest::read_file(path), want);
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
  area.close();
  std::string want = expected_after_pass(f);
  want.replace(1, 3, today_bytes());
  EXPECT_EQ(dbftest::read_file(path), want);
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
