// Locking: exclusive and shared opens between two processes and within one,
// NETERR() for a lock held elsewhere, and the SET(8) default.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::Value;
using rt::dbf::OpenMode;

// These modes serve both as what a LockHolder takes and as probes: a probe whose holds() is false
// shows that the table is locked against that mode.
const OpenMode exclusive{.shared = false, .read_only = false};
const OpenMode shared{.shared = true, .read_only = false};
// shared stays false here, yet the cases below expect this mode to lock as a shared open does: a
// shared open gets in beside it, an exclusive one is refused.
const OpenMode read_only{.shared = false, .read_only = true};

// Members are initialized in the order declared, so scope comes before the work area taken from
// the runtime, and dir before path, whose initializer writes the table into it.
class TableLockTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  rt::WorkArea& area = rt::workarea();
  dbftest::ScratchDir dir;
  std::string path =
      dir.write("CUSTOMER.DBF", dbftest::TableBuilder().field("NAME", 'C', 8).record({"Ann"}).bytes());
};

TEST_F(TableLockTest, AnotherProcessHoldingTheTable) {
  struct {
    const char* what;
    OpenMode holder;
    // Each case gives a value, so no default decides the outcome.
    std::optional<bool> ours_shared;
    bool ours_read_only;
    bool refused;
  } cases[] = {
      {"exclusive against exclusive", exclusive, false, false, true},
      {"shared against exclusive", exclusive, true, false, true},
      {"exclusive against shared", shared, false, false, true},
      {"shared against shared", shared, true, false, false},
      {"exclusive against read-only", read_only, false, false, true},
      {"shared against read-only", read_only, true, false, false},
      {"read-only against exclusive", exclusive, false, true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Lives only to the end of this inner block; its destruction lets the table go, which the
      // second open after the block depends on.
      dbftest::LockHolder holder(path, c.holder);
      // Had the holder failed to get its lock, the cases that expect no refusal would pass without
      // testing anything.
      ASSERT_TRUE(holder.holds());
      bool opened = area.use(path, "", c.ours_shared, c.ours_read_only);
      EXPECT_EQ(opened, !c.refused);
      EXPECT_EQ(rt::NETERR({}).logical(), c.refused);
      EXPECT_EQ(area.in_use(), !c.refused);
      // A refused open leaves the area empty: no alias, and EOF() true.
      if (c.refused) {
        EXPECT_EQ(rt::ALIAS({}).text(), "");
        EXPECT_TRUE(rt::EOF_({}).logical());
      } else {
        EXPECT_EQ(area.field("", "NAME")->text(), "Ann     ");
      }
      area.close();
    }
    // Once the other process lets go, the same open succeeds.
    EXPECT_TRUE(area.use(path, "", c.ours_shared, c.ours_read_only));
    // The successful open also clears the NETERR() that a refused one set.
    EXPECT_FALSE(rt::NETERR({}).logical());
    area.close();
  }
}

// A program that locks the whole file with flock(2) (`flock -x T.DBF ...`)
// holds it as surely as one with a record lock.
TEST_F(TableLockTest, AWholeFileFlockHoldsTheTableToo) {
  struct {
    const char* what;
    int holder;
    std::optional<bool> ours_shared;
    bool ours_read_only;
    bool refused;
  } cases[] = {
      {"exclusive against flock -x", LOCK_EX, false, false, true},
      {"read-only against flock -x", LOCK_EX, false, true, true},
      {"shared against flock -s", LOCK_SH, true, false, false},
      {"exclusive against flock -s", LOCK_SH, false, false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A flock belongs to the open file description, not to the process, so this separate open
    // conflicts with the table's own descriptor although both are in one process. It must stay
    // open until use() has returned, since closing it drops the flock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, c.holder), 0);
    EXPECT_EQ(area.use(path, "", c.ours_shared, c.ours_read_only), !c.refused);
    area.close();
    ::close(fd);
    EXPECT_TRUE(area.use(path, "", c.ours_shared, c.ours_read_only)) << "free once the flock is let go";
    area.close();
  }
}

TEST_F(TableLockTest, TwoOpensInOneProcessConflictToo) {
  // A work area of its own beside the runtime's, with its own neterr().
  rt::WorkArea second;
  ASSERT_TRUE(area.use(path));
  EXPECT_FALSE(second.use(path));
  EXPECT_TRUE(second.neterr());
  // Asking for shared does not help, because the first open, given no mode, is exclusive.
  EXPECT_FALSE(second.use(path, "", true));
  area.close();
  EXPECT_TRUE(second.use(path));
  // A refused open in one table never disturbs the lock of the other.
  EXPECT_FALSE(area.use(path));
  second.close();
  EXPECT_TRUE(area.use(path));
}

TEST_F(TableLockTest, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  ASSERT_TRUE(area.use(path));
  // With classic POSIX locks this open/close pair would release our lock.
  (void)dbftest::read_file(path);
  // The probe comes after the other descriptor is closed: it would get the table if that close had
  // dropped the lock.
  dbftest::LockHolder holder(path, exclusive);
  EXPECT_FALSE(holder.holds());
}

TEST_F(TableLockTest, DbUseAreaFollowsSetExclusiveWhenSharedIsNil) {
  EXPECT_TRUE(rt::SET({8}).logical());
  // The fifth argument, shared, is nil here. Each later call reuses the same area and so lets the
  // former open's lock go first.
  rt::DBUSEAREA({false, Value(), path, Value(), Value(), false});
  EXPECT_FALSE(dbftest::LockHolder(path, shared).holds());  // exclusive by default

  EXPECT_TRUE(rt::SET({8, "OFF"}).logical());
  rt::DBUSEAREA({false, Value(), path, Value(), Value(), false});
  EXPECT_TRUE(dbftest::LockHolder(path, shared).holds());
  // Two probes tell the mode: a shared open admits the shared probe and refuses the exclusive one,
  // while an exclusive open refuses even the shared one.
  EXPECT_FALSE(dbftest::LockHolder(path, exclusive).holds());

  rt::DBUSEAREA({false, Value(), path, Value(), false, false});  // false means exclusive, whatever SET says
  EXPECT_FALSE(dbftest::LockHolder(path, shared).holds());
  rt::DBCLOSEALL({});
  EXPECT_TRUE(dbftest::LockHolder(path, exclusive).holds());
}

TEST_F(TableLockTest, SetExclusiveTakesLogicalOrOnOffAndReturnsThePrevious) {
  struct {
    Value setting;
    // What SET(8) reads after the step. Words count in either case and with blanks around them, so
    // "on" and " ON " both give true.
    bool now;
  } steps[] = {{"OFF", false}, {"on", true}, {false, false}, {" ON ", true}, {true, true}};
  // Starts as the default, on. The first step, "OFF", must therefore return true and leave false,
  // which the second step, "on", must return in turn.
  bool previous = true;
  for (auto& s : steps) {
    EXPECT_EQ(rt::SET({8, s.setting}).logical(), previous);
    EXPECT_EQ(rt::SET({8}).logical(), s.now);
    previous = s.now;
  }
  // An unknown word, a number and a setting number of 9 are each an error, not taken as off or
  // ignored.
  EXPECT_THROW(rt::SET({8, "maybe"}), rt::Error);
  EXPECT_THROW(rt::SET({8, 1}), rt::Error);
  EXPECT_THROW(rt::SET({9, true}), rt::Error);
  EXPECT_TRUE(rt::SET({8}).logical());  // a refused setting changes nothing
}

}  // namespace
