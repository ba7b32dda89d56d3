// __COPYFILE: a whole, identical copy with the source's permissions, or, on
// any failure, an error with the target as it was and no temporary file left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/files/files.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/table_builder.hpp"
#include "tests/support/unprivileged.hpp"

namespace {

using rt::Value;

// While it lives, the copy's fsync notes, for each descriptor it is called on,
// which file that is, how long, and which file the target's name then names.
class CopySyncWatch {
 public:
  // One record for each descriptor the copy syncs. Files are told apart by inode number, because a
  // rename changes a file's name but not its inode.
  struct Sync {
    ino_t file;
    bool folder;
    off_t size;
    ino_t target_then;  // 0 while the name names nothing
  };
  // The hook is handed nothing but a descriptor, so the target's name and the records are static
  // and shared by every watch: keep one alive at a time. Clearing the list here gives each watch a
  // fresh start.
  explicit CopySyncWatch(std::string target) : previous_(rt::replace_copy_sync_call(&CopySyncWatch::sync)) {
    target_() = std::move(target);
    seen().clear();
  }
  // The records outlive the watch and stay readable through seen() until the next watch clears
  // them.
  ~CopySyncWatch() { rt::replace_copy_sync_call(previous_); }
  CopySyncWatch(const CopySyncWatch&) = delete;
  CopySyncWatch& operator=(const CopySyncWatch&) = delete;
  static std::vector<Sync>& seen() {
    static std::vector<Sync> syncs;
    return syncs;
  }

 private:
  static std::string& target_() {
    static std::string name;
    return name;
  }
  // Stands in for the copy's fsync, yet still runs the real one and passes its result back, so the
  // copy goes on as usual. A descriptor that cannot be examined fails the sync and leaves no
  // record.
  static int sync(int fd) {
    struct stat st, named;
    if (::fstat(fd, &st) != 0) return -1;
    const ino_t then = ::stat(target_().c_str(), &named) == 0 ? named.st_ino : 0;
    // Noted before the real fsync runs, so the size and the target are those at the moment the
    // copy asked for it.
    seen().push_back({st.st_ino, S_ISDIR(st.st_mode), st.st_size, then});
    return ::fsync(fd);
  }
  rt::CopySyncCall previous_;
};

// Bytes that are not all alike, so a misplaced block shows.
std::string pattern_bytes(std::size_t size) {
  std::string s(size, '\0');
  // The seed is fixed, so equal sizes give equal bytes; a test may call this again instead of
  // keeping the first string.
  std::uint32_t x = 12345;
  for (char& c : s) {
    // Unsigned arithmetic wraps at 32 bits by definition. From 12345 the first value is
    // 3554416254, whose top byte is 211.
    x = x * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat after short periods:
    // its lowest byte would come round again every 256 steps, and a block moved by that much would
    // look right.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

class CopyFileTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;

  // Sorted so that the whole list can be compared at once; a temporary file left behind shows up
  // as an extra name.
  std::vector<std::string> sorted_names() const {
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    return names;
  }
  void full_disk_copy(bool kernel_copy);
  // Expects a copy to fail with a file error whose description contains `named`. An `os_code` of 0
  // means that the system's code is not checked.
  void expect_copy_error(const std::string& source, const std::string& target, int os_code,
                         const std::string& named) {
    try {
      rt::__COPYFILE({source, target});
      ADD_FAILURE() << "copied " << source << " to " << target;
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::file);
      if (os_code) {
        EXPECT_EQ(e.os_code(), os_code) << e.description();
      }
      EXPECT_NE(e.description().find(named), std::string::npos) << e.description();
    }
  }
};

TEST_F(CopyFileTest, ACopyIsByteIdenticalWithTheSourcesPermissions) {
  struct {
    const char* what;
    // The 17 bytes beyond 3 MiB in the third case keep the size from being a whole number of large
    // blocks, so the last one is partial.
    std::size_t size;
    mode_t mode;
    bool target_exists;
  } cases[] = {
      {"empty", 0, 0644, false},
      {"small over an existing target", 1000, 0600, true},
      {"several read blocks", (std::size_t{3} << 20) + 17, 0640, false},
      {"read-only source", 4096, 0444, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pattern_bytes(c.size);
    // The same name is written again in every round, which is why the round ends by giving the
    // source mode 0644 back: a mode of 0444 would stop an ordinary user from opening it for
    // writing.
    std::string source = dir.write("SOURCE.DBF", bytes);
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
    std::string target = dir.file("SOURCE.$$$");
    if (c.target_exists) dir.write("SOURCE.$$$", "old contents");
    EXPECT_TRUE(rt::__COPYFILE({source, target}).is_nil());
    EXPECT_EQ(dbftest::read_file(target), bytes);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(sorted_names(), (std::vector<std::string>{"SOURCE.$$$", "SOURCE.DBF"}));
    ::unlink(target.c_str());
    ::chmod(source.c_str(), 0644);
  }
}

TEST_F(CopyFileTest, FailuresLeaveTheTargetAsItWasAndNoTemporaryFile) {
  std::string source = dir.write("SOURCE.DBF", pattern_bytes(5000));
  std::string existing = dir.write("OLD.$$$", "old contents");
  // A path that goes on below a plain file is refused with ENOTDIR, unlike a missing folder, which
  // gives ENOENT.
  dir.write("PLAIN", "a file, not a folder");
  struct {
    const char* what;
    std::string source, target;
    int os_code;
    std::string named;
  } cases[] = {
      {"target folder missing", source, dir.file("missing/SOURCE.$$$"), ENOENT, dir.file("missing")},
      {"target folder is a file", source, dir.file("PLAIN/SOURCE.$$$"), ENOTDIR, dir.file("PLAIN")},
      {"source missing", dir.file("GONE.DBF"), existing, ENOENT, dir.file("GONE.DBF")},
      {"source is a folder", dir.path(), existing, 0, dir.path()},
      {"target is a folder", source, dir.path(), EISDIR, dir.path()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_copy_error(c.source, c.target, c.os_code, c.named);
    EXPECT_EQ(dbftest::read_file(existing), "old contents");
    EXPECT_EQ(sorted_names(), (std::vector<std::string>{"OLD.$$$", "PLAIN", "SOURCE.DBF"}));
  }
}

// Permission bits do not stop root: the copy is made as the user nobody there.
TEST_F(CopyFileTest, AnUnwritableTargetFolder) {
  std::string source = dir.write("SOURCE.DBF", "bytes");
  ASSERT_EQ(::mkdir(dir.file("locked").c_str(), 0555), 0);
  // The result tells the outcomes apart: 0 for the expected refusal, 1 if the copy was made, 2 for
  // some other error. The text in `say` is what the checks below read as `run.said`.
  const testing_support::Unprivileged run = testing_support::run_unprivileged(dir.path(), [&](std::string& say) {
    try {
      rt::__COPYFILE({source, dir.file("locked/SOURCE.$$$")});
      say = "copied";
      return 1;
    } catch (const rt::Error& e) {
      say = e.description();
      return e.kind() == rt::Error::Kind::file && e.os_code() == EACCES ? 0 : 2;
    }
  });
  EXPECT_TRUE(run.ok()) << run.code << ": " << run.said;
  EXPECT_NE(run.said.find(dir.file("locked")), std::string::npos) << run.said;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("locked")));
}

// A target that another copy of the program makes while this copy is under
// way (here: as the copy is synced, just before it would be moved into place)
// is kept when the copy must not replace one, and replaced when it may.
std::string g_made_meanwhile;
// Makes the target at the first sync only, then clears the name. The folder is synced after the
// rename, and making the file again at that point would overwrite the finished copy with "theirs".
int sync_and_make_target(int fd) {
  if (!g_made_meanwhile.empty()) std::ofstream(g_made_meanwhile, std::ios::binary) << "theirs";
  g_made_meanwhile.clear();
  return ::fsync(fd);
}

TEST_F(CopyFileTest, ATargetMadeMeanwhileIsReplacedOnlyWhenThatIsAllowed) {
  const std::string source = dir.write("SOURCE.DBF", pattern_bytes(70000));
  const std::string target = dir.file("SOURCE.$$$");
  // Until the hook is put back at the end, use EXPECT and not ASSERT: a failed ASSERT returns from
  // the test at once and would leave this hook in force for later tests.
  const rt::CopySyncCall previous = rt::replace_copy_sync_call(sync_and_make_target);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "may replace" : "must not replace");
    ::unlink(target.c_str());
    g_made_meanwhile = target;
    if (replace) {
      EXPECT_TRUE(rt::__COPYFILE({source, target, true}).is_nil());
      EXPECT_EQ(dbftest::read_file(target), pattern_bytes(70000));
    } else {
      try {
        rt::__COPYFILE({source, target, false});
        ADD_FAILURE() << "the copy replaced a target made meanwhile";
      } catch (const rt::Error& e) {
        // EEXIST shows that the refusal came from the file made during the sync, since the name
        // was unlinked before the copy began.
        EXPECT_EQ(e.os_code(), EEXIST) << e.description();
      }
      EXPECT_EQ(dbftest::read_file(target), "theirs");
    }
    EXPECT_EQ(sorted_names(), (std::vector<std::string>{"SOURCE.$$$", "SOURCE.DBF"}));
  }
  rt::replace_copy_sync_call(previous);
}

TEST_F(CopyFileTest, TheReadWriteLoopCopiesAsWell) {
  // 2621443 bytes, three more than 2.5 MiB, so the loop has to end on a short read.
  std::string bytes = pattern_bytes((std::size_t{5} << 20) / 2 + 3);
  std::string source = dir.write("SOURCE.DBF", bytes);
  rt::copy_file(source, dir.file("SOURCE.$$$"), rt::Existing::replace, false);
  EXPECT_EQ(dbftest::read_file(dir.file("SOURCE.$$$")), bytes);
}

// The copy is on the disk before its rename makes it the target, and the
// folder, which holds the rename, after.
TEST_F(CopyFileTest, TheCopyReachesTheDiskBeforeItReplacesTheTarget) {
  const std::string bytes = pattern_bytes(100000);
  const std::string source = dir.write("SOURCE.DBF", bytes);
  const std::string target = dir.file("SOURCE.$$$");
  struct stat folder;
  ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
  for (bool kernel_copy : {true, false})
    for (bool target_exists : {false, true}) {
      SCOPED_TRACE(std::string(kernel_copy ? "kernel copy" : "read/write loop") +
                   (target_exists ? ", over an older target" : ""));
      if (target_exists) dir.write("SOURCE.$$$", "old contents");
      // Built anew for each combination, after the older target is written, so the records hold
      // this copy's syncs alone.
      CopySyncWatch watch(target);
      rt::copy_file(source, target, rt::Existing::replace, kernel_copy);
      struct stat copy;
      // The rename keeps the inode, so the number the target has now is the one the copy had under
      // its temporary name when it was synced.
      ASSERT_EQ(::stat(target.c_str(), &copy), 0);
      const std::vector<CopySyncWatch::Sync>& seen = CopySyncWatch::seen();
      // Finds the earliest sync of a file, so the checks below are about the first time each was
      // synced.
      auto synced = [&](ino_t file) {
        return std::find_if(seen.begin(), seen.end(), [&](const CopySyncWatch::Sync& s) { return s.file == file; });
      };
      auto of_copy = synced(copy.st_ino);
      ASSERT_NE(of_copy, seen.end()) << "the copy was never synced";
      EXPECT_FALSE(of_copy->folder);
      EXPECT_EQ(of_copy->size, static_cast<off_t>(bytes.size())) << "synced before it was whole";
      // At that moment the name should give 0, or the older target's inode. The older file still
      // exists while the copy is written, so the two cannot share a number.
      EXPECT_NE(of_copy->target_then, copy.st_ino) << "synced after the rename";
      auto of_folder = synced(folder.st_ino);
      ASSERT_NE(of_folder, seen.end()) << "the folder was never synced";
      EXPECT_EQ(of_folder->target_then, copy.st_ino) << "the folder synced before the rename";
      ::unlink(target.c_str());
    }
}

TEST_F(CopyFileTest, ADiskThatFillsMidCopyLeavesTheOldTarget) {
  for (bool kernel_copy : {true, false}) {
    SCOPED_TRACE(kernel_copy ? "kernel copy" : "read/write loop");
    full_disk_copy(kernel_copy);
  }
}

void CopyFileTest::full_disk_copy(bool kernel_copy) {
  // 2 MiB is far beyond the 64 KiB limit set below, so the failure comes after part of the copy
  // has been written.
  std::string source = dir.write("SOURCE.DBF", pattern_bytes(std::size_t{2} << 20));
  std::string target = dir.write("SOURCE.$$$", "old contents");
  // RLIMIT_FSIZE makes writes past 64 KiB fail (EFBIG), as a full disk would.
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered too, and an ordinary process cannot raise it again; in a child it
    // ends with the child and leaves the other tests alone.
    rlimit l{65536, 65536};
    // The exit codes say what went wrong: 10 the limit could not be set, 11 the copy succeeded, 12
    // the error had another code or named another file.
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 10;
    try {
      rt::copy_file(source, target, rt::Existing::replace, kernel_copy);
      return 11;
    } catch (const rt::Error& e) {
      // The error has to name the target the caller asked for, not the temporary file the write
      // failed on.
      return e.os_code() == EFBIG && e.filename() == target ? 0 : 12;
    }
  });
  // The exit code means something only if the child ended by itself, so this is asserted first.
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(dbftest::read_file(target), "old contents");
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"SOURCE.$$$", "SOURCE.DBF"}));
}

// A sparse file (a memo file whose header once named a block far on, say)
// copies as the bytes it holds: its holes stay holes in the copy, which is as
// long as the source and reads the same. Through a descriptor, its offset is
// left as it was.
TEST_F(CopyFileTest, ASparseSourceGivesASparseCopy) {
  constexpr off_t MiB = off_t{1} << 20;
  struct {
    const char* what;
    off_t length;
    std::vector<off_t> data;  // where 4 KiB of bytes are written
  } cases[] = {
      {"data, a hole, data, a hole to the end", 1024 * MiB, {0, 512 * MiB}},
      {"a hole, then data to the end", 256 * MiB + 4096, {256 * MiB}},
      {"all hole", 1024 * MiB, {}},
  };
  const std::string some = pattern_bytes(4096);
  for (bool kernel_copy : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (kernel_copy ? ", kernel copy" : ", read/write loop"));
      const std::string source = dir.write("T.FPT", "");
      const std::string target = dir.file("T.$$T");
      {
        const int fd = ::open(source.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (off_t at : c.data) ASSERT_EQ(::pwrite(fd, some.data(), some.size(), at), 4096);
        // Extends the file to its full length without writing, which leaves a hole after the last
        // data. In the second case the length is already 256 MiB + 4096, so nothing is added and
        // the file ends in data.
        ASSERT_EQ(::ftruncate(fd, c.length), 0);
        ::close(fd);
      }
      struct stat st {};
      ASSERT_EQ(::stat(source.c_str(), &st), 0);
      // st_blocks counts units of 512 bytes. At most 8 KiB were written, so more than 1 MiB in use
      // means that the gaps were stored as real blocks and the test has nothing to measure.
      if (st.st_blocks * 512 > MiB) GTEST_SKIP() << "this file system keeps no holes";
      const int in = ::open(source.c_str(), O_RDONLY);
      ASSERT_GE(in, 0);
      // An offset other than 0 shows both faults: a copy that starts at the descriptor's position
      // and one that moves it.
      ASSERT_EQ(::lseek(in, 123, SEEK_SET), 123);
      rt::copy_file(in, source, target, rt::Existing::replace, kernel_copy);
      EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 123) << "the descriptor's offset moved";
      ::close(in);
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, c.length);
      EXPECT_LE(st.st_blocks * 512, MiB) << "the holes were copied as zeros";
      const int out = ::open(target.c_str(), O_RDONLY);
      ASSERT_GE(out, 0);
      std::string read(4096, '\0');
      for (off_t at : c.data) {
        ASSERT_EQ(::pread(out, read.data(), read.size(), at), 4096);
        // Compared inside EXPECT_TRUE so that a failure prints the offset and not two blocks of 4
        // KiB.
        EXPECT_TRUE(read == some) << "the bytes at " << at << " differ";
      }
      // 100 MiB lies in a hole in all three cases: between the data at 0 and 512 MiB, before the
      // data at 256 MiB, and in the file with no data.
      ASSERT_EQ(::pread(out, read.data(), read.size(), 100 * MiB), 4096);
      EXPECT_EQ(read, std::string(4096, '\0'));
      ::close(out);
      ::unlink(target.c_str());
    }
}

TEST_F(CopyFileTest, TheOpenTableCopiesWithItsPendingChangesAndIsNeverReplaced) {
  std::string image = dbftest::TableBuilder().field("NAME", 'C', 8).record({"old"}).bytes();
  std::string table = dir.write("T.DBF", image);
  rt::WorkArea& area = rt::workarea();
  ASSERT_TRUE(area.use(table));
  // Assigned but not yet closed or committed by the test; the copy made next must contain it all
  // the same.
  area.assign(0, Value("pending"));
  rt::__COPYFILE({table, dir.file("T.$$$")});
  EXPECT_NE(dbftest::read_file(dir.file("T.$$$")).find("pending"), std::string::npos);

  std::string other = dir.write("OTHER.DBF", "not a table");
  // No system code is expected here, only an error that names the open table.
  expect_copy_error(other, table, 0, table);
  area.close();
  // A DBF header starts with a type byte and the three-byte date of the last update, so the first
  // four bytes are left out. The rest must match, which also shows that the refused copy left the
  // table alone.
  EXPECT_EQ(dbftest::read_file(table).substr(4), dbftest::read_file(dir.file("T.$$$")).substr(4));
}

}  // namespace
