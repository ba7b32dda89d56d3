// The list of changes kept in temporary files: every change comes back byte
// for byte, while changes are still coming and after; a write that fails
// keeps what is whole and says so; nothing is left on disk or handed to a
// child process.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/job/change_store.hpp"
#include "runtime/lang/error.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using app::ChangeStore;
using app::StoredChange;

void give(ChangeStore& store, const StoredChange& c) {
  store.changed({.record = c.record, .deleted = c.deleted, .cut = c.cut, .before = c.before, .after = c.after,
                 .marks = c.marks});
}

// What differs between the change read back and the one given; "" for nothing.
std::string differs(const StoredChange& got, const StoredChange& want) {
  std::string out;
  if (got.record != want.record) out += " record " + std::to_string(got.record);
  if (got.deleted != want.deleted) out += " deleted";
  if (got.cut != want.cut) out += " cut";
  if (got.before != want.before) out += " before (" + std::to_string(got.before.size()) + " bytes)";
  if (got.after != want.after) out += " after (" + std::to_string(got.after.size()) + " bytes)";
  if (got.marks.size() != want.marks.size()) return out + " " + std::to_string(got.marks.size()) + " marks";
  for (std::size_t m = 0; m < got.marks.size(); ++m) {
    const app::Mark &g = got.marks[m], &w = want.marks[m];
    if (g.old_at != w.old_at || g.old_size != w.old_size || g.new_at != w.new_at || g.new_size != w.new_size)
      out += " mark " + std::to_string(m);
  }
  return out;
}

// What the store says when change `index` cannot be read; "" when it can.
std::string read_fault(const ChangeStore& store, std::uint64_t index, const StoredChange& want) {
  try {
    return differs(store.at(index), want);
  } catch (const rt::Error& e) {
    return e.description();
  }
}

std::string every_byte() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

// A memo value of 1 MiB (past the store's buffer), bytes of every kind.
std::string big_memo() {
  std::string memo;
  while (memo.size() < (std::size_t{1} << 20)) memo += every_byte() + "\r\nline\r\n";
  memo.resize(std::size_t{1} << 20);
  return memo;
}

TEST(ChangeStoreTest, EveryChangeComesBackAsItWasGiven) {
  const std::string memo = big_memo();
  const std::vector<StoredChange> changes = {
      {1, false, false, "Main Street", "Main St.", {{5, 6, 5, 3}}},
      {2, false, false, "", "", {}},                              // both values empty
      {3, true, false, "gone", "", {{0, 4, 0, 0}}},                // a deleted record, replaced by nothing
      {4, false, true, every_byte(), every_byte() + every_byte(), {}},  // bytes 0x00-0xFF, cut
      {5, false, false, "a\r\nb\nc\r", "a\nb\r\nc", {{1, 2, 1, 1}, {3, 1, 2, 2}, {5, 1, 5, 1}}},
      {6, true, true, memo, memo.substr(1000) + "end", {{0, 1000, 0, 0}, {(1 << 20) - 3, 3, (1 << 20) - 1000, 3}}},
      {7, false, false, std::string(1, '\0'), std::string(3, '\0'), {{0, 1, 0, 3}}},
      {4294967295u, false, false, "last record", "LAST RECORD", {}},
      {8, false, false, "many", std::string(4000, 'x'), std::vector<app::Mark>(1000, {0, 4, 4, 4})},
      // New values that share a start or an end with the old, or all of it.
      {9, false, false, "aaaa", "aaaaaa", {{4, 0, 4, 2}}},
      {10, false, false, "abcXabc", "abc", {}},
      {11, false, true, "same", "same", {}},
      {12, false, false, "the tail end", "end", {}},
      {13, false, false, "end", "the tail end", {}},
      {14, false, false, "abXab", "abYab", {{2, 1, 2, 1}}},
  };
  dbftest::ScratchDir dir;
  ChangeStore store(dir.path());
  for (const StoredChange& c : changes) give(store, c);
  ASSERT_FALSE(store.fault()) << *store.fault();
  ASSERT_EQ(store.size(), changes.size());
  EXPECT_EQ(store.offered(), changes.size());
  for (std::size_t i = changes.size(); i-- > 0;) EXPECT_EQ(read_fault(store, i, changes[i]), "") << "change " << i;
  for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(read_fault(store, i, changes[i]), "") << "change " << i;
}

// A change made from its number, so that 200,000 of them need no memory to
// check: values of 1 to 50 bytes, some with a mark.
StoredChange numbered(std::uint64_t i) {
  StoredChange c;
  c.record = static_cast<std::uint32_t>(i + 1);
  c.deleted = i % 3 == 0;
  c.cut = i % 5 == 0;
  c.before = std::string(i % 40, static_cast<char>('a' + i % 26)) + std::to_string(i);
  c.after = "\r\n" + std::to_string(i * 7);
  if (i % 4 == 0) c.marks = {{i % 40, 1, 0, 2}};
  return c;
}

// Read back while changes are added (each one just given, still in the
// buffers, and now and then an older one long written), then a sample of all
// and the last.
TEST(ChangeStoreTest, ChangesReadBackWhileTheyAreAddedAndAfter) {
  constexpr std::uint64_t count = 200000;
  const std::string memo = big_memo();
  dbftest::ScratchDir dir;
  ChangeStore store(dir.path());
  std::string faults;
  const auto check = [&](std::uint64_t i) {
    const std::string fault = read_fault(store, i, numbered(i));
    if (!fault.empty() && faults.size() < 1000) faults += "change " + std::to_string(i) + ":" + fault + "\n";
  };
  StoredChange big = numbered(count / 2);
  big.before = memo;  // one value past the buffer in the middle of the run
  for (std::uint64_t i = 0; i < count; ++i) {
    give(store, i == count / 2 ? big : numbered(i));
    ASSERT_EQ(store.size(), i + 1);
    if (i != count / 2) check(i);
    if (i % 997 == 0 && i / 2 != count / 2) check(i / 2);
  }
  for (std::uint64_t i = 0; i < count; i += 1009)
    if (i != count / 2) check(i);
  check(count - 1);
  EXPECT_EQ(read_fault(store, count / 2, big), "");
  EXPECT_EQ(faults, "");
  EXPECT_FALSE(store.fault());
  EXPECT_EQ(store.offered(), count);
}

// Runs `body` in a child process whose files may grow to `limit` bytes (a
// write past it fails with EFBIG instead of killing it) and hands back what
// the child wrote to `out`: "" when every check held.
std::string in_child_with_file_limit(rlim_t limit, const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit l {limit, limit};
    std::string said = ::setrlimit(RLIMIT_FSIZE, &l) == 0 ? "" : "setrlimit failed";
    try {
      if (said.empty()) said = body();
    } catch (const std::exception& e) {
      said = std::string("raised: ") + e.what();
    }
    (void)!::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child did not end well)";
  return said;
}

// A write past the file size limit, from a run of small changes or from a
// memo value past the buffer: the pass goes on, the changes whose bytes all
// reached the file stay readable, and the store says how far it kept them.
// A change of two values of 500 bytes with nothing in common, of a record
// from 128 to 16383, takes 1,010 bytes in the file (10 for its record number,
// flags and lengths), so 99 fit in 100,000 bytes.
TEST(ChangeStoreTest, AFailedWriteKeepsTheChangesHeldWholeAndSaysSo) {
  const std::string memo = big_memo();
  const StoredChange plain{1, false, false, std::string(500, 'o'), std::string(500, 'n'), {}};
  StoredChange with_memo = plain;
  with_memo.after = memo;
  const struct {
    const char* what;
    std::uint64_t plain_before;  // plain changes, then
    bool memo;                   // one with a 1 MiB value, then
    std::uint64_t plain_after;   // more plain ones
    std::uint64_t kept;
  } cases[] = {
      {"small changes past the limit", 1200, false, 0, 99},
      {"a memo value past the limit", 10, true, 5, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dbftest::ScratchDir dir;
    const std::string said = in_child_with_file_limit(100000, [&]() -> std::string {
      ChangeStore store(dir.path());
      std::uint64_t given = 0;
      const auto give_plain = [&](std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i, ++given) {
          StoredChange one = plain;
          one.record = static_cast<std::uint32_t>(given + 1000);
          give(store, one);
        }
      };
      give_plain(c.plain_before);
      if (c.memo) give(store, with_memo), ++given;
      give_plain(c.plain_after);
      std::string out;
      if (store.offered() != given) out += "offered " + std::to_string(store.offered()) + "; ";
      if (store.size() != c.kept) out += "kept " + std::to_string(store.size()) + "; ";
      const std::string fault = store.fault().value_or("none");
      if (fault != "the list of changes could not be kept past change " + std::to_string(store.size()) +
                       ": File too large")
        out += "fault: " + fault + "; ";
      for (std::uint64_t i = 0; i < store.size(); ++i) {
        StoredChange want = plain;
        want.record = static_cast<std::uint32_t>(i + 1000);
        const std::string read = read_fault(store, i, want);
        if (!read.empty()) return out + "change " + std::to_string(i) + ": " + read;
      }
      const std::string past = read_fault(store, store.size(), plain);
      if (past.find("has no change") == std::string::npos) out += "read past the kept: " + past;
      return out;
    });
    EXPECT_EQ(said, "");
  }
}

// The descriptors of this process open on files in `folder`, and whether
// each is closed on exec.
std::vector<bool> descriptors_in(const std::string& folder) {
  std::vector<bool> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (gone || target.rfind(folder + "/", 0) != 0) continue;
    const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    found.push_back(flags >= 0 && (flags & FD_CLOEXEC) != 0);
  }
  return found;
}

// Made nameless (O_TMPFILE) or named and unlinked at once: while the store
// lives its folder lists nothing and its two files are closed on exec; once
// it is gone, no descriptor of them is left.
TEST(ChangeStoreTest, ItsFilesHaveNoNameAndCloseWithIt) {
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "O_TMPFILE" : "named, then unlinked");
    ChangeStore::make_nameless(nameless);
    dbftest::ScratchDir dir;
    {
      ChangeStore store(dir.path());
      const StoredChange memo{1, false, false, "old", big_memo(), {}};
      give(store, memo);  // written to the file
      give(store, memo);
      ASSERT_FALSE(store.fault()) << *store.fault();
      EXPECT_EQ(dir.names(), std::vector<std::string>{});
      EXPECT_EQ(descriptors_in(dir.path()), (std::vector<bool>{true, true})) << "two files, closed on exec";
      EXPECT_EQ(read_fault(store, 1, memo), "");
    }
    EXPECT_EQ(descriptors_in(dir.path()), std::vector<bool>{});
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
  }
  ChangeStore::make_nameless(true);
}

// A store handed on (as a screen takes the list a pass filled) reads and
// takes changes as before, with the files the old one opened; the one moved
// from holds nothing, takes nothing, and closes nothing of the other's.
TEST(ChangeStoreTest, AMovedStoreGoesOnWithItsFiles) {
  dbftest::ScratchDir dir;
  const StoredChange memo{1, false, true, big_memo(), "new", {{0, 3, 0, 3}}};
  const StoredChange small{2, true, false, "a", "b", {}};
  ChangeStore later(dir.path());
  {
    ChangeStore first(dir.path());
    give(first, memo);
    give(first, small);  // still in the buffer
    later = std::move(first);
    give(first, small);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_TRUE(first.fault());
  }
  give(later, small);
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(read_fault(later, 0, memo), "");
  EXPECT_EQ(read_fault(later, 1, small), "");
  EXPECT_EQ(read_fault(later, 2, small), "");
  const ChangeStore last(std::move(later));
  EXPECT_EQ(read_fault(last, 0, memo), "");
  EXPECT_EQ(descriptors_in(dir.path()).size(), 2u) << "the replaced store's files were closed";
}

// A folder that takes no file: the pass is not stopped, nothing is kept, and
// the store says why.
TEST(ChangeStoreTest, AFolderThatTakesNoFileKeepsNothingAndSaysSo) {
  dbftest::ScratchDir dir;
  ChangeStore store(dir.file("missing"));
  give(store, {1, false, false, "a", "b", {}});
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.offered(), 1u);
  EXPECT_EQ(store.fault().value_or(""), "the list of changes could not be kept: no temporary file can be made in " +
                                            dir.file("missing") + ": No such file or directory");
}

}  // namespace

namespace {

// A store told to keep at most a few changes keeps the first ones whole and
// counts the rest.
TEST(ChangeStoreTest, AStoreThatKeepsAtMostAFewKeepsTheFirstAndCountsTheRest) {
  dbftest::ScratchDir dir;
  ChangeStore store(dir.path());
  store.keep_at_most(3);
  std::vector<StoredChange> given;
  for (std::uint32_t r = 1; r <= 5; ++r) {
    given.push_back({r, false, false, "Street " + std::to_string(r), "St. " + std::to_string(r), {{0, 6, 0, 3}}});
    give(store, given.back());
  }
  EXPECT_EQ(store.size(), 3u);
  EXPECT_EQ(store.offered(), 5u);
  EXPECT_TRUE(store.left_out());
  EXPECT_FALSE(store.fault());
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(read_fault(store, i, given[i]), "") << i;
  EXPECT_NE(read_fault(store, 3, given[3]), "") << "the fourth was only counted";
}

}  // namespace
