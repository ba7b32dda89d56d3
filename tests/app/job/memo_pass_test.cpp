// A pass over a memo field from the command line, in each memo format: the
// memos changed as a character field's values would be, but with no width;
// both files backed up first; a memo file that cannot be used refused before
// any backup; a damaged memo stopping the pass before it changes it; and a
// kill at any moment leaving every record pointing to its old memo or its new
// one, each whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/command/restore_command.hpp"
#include "app/job/cut_write.hpp"
#include "app/job/memo_backup.hpp"
#include "app/job/pass_engine.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/memo_append.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/memo_builder.hpp"

namespace {

using dbftest::MemoKind;

struct Ran {
  int status;
  std::string out, err;
};

Ran replace(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = app::replace_command(static_cast<int>(argv.size()), argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Each record's memo ("(none)" for none), and its pointer bytes.
struct Memos {
  std::vector<std::string> texts, pointers;
  std::uint32_t next_free = 0;
  std::uint64_t furthest = 0;  // the end of the furthest memo a record points to, in blocks
};
Memos memos_of(const std::string& table) {
  Memos m;
  std::unique_ptr<rt::dbf::Table> t = rt::dbf::Table::open(table, {.shared = true, .read_only = true});
  rt::dbf::MemoFile& memo = t->memo();
  m.next_free = memo.next_free();
  const rt::dbf::Field& notes = t->layout().fields[1];
  for (std::uint32_t r = 1; r <= t->record_count(); ++r) {
    t->go(r);
    const std::string_view pointer = t->bytes(notes);
    const std::uint32_t block = memo.block_of(pointer, notes);
    m.pointers.emplace_back(pointer);
    m.texts.push_back(block == 0 ? "(none)" : std::string(memo.read(block).bytes));
    if (block != 0)
      m.furthest = std::max<std::uint64_t>(m.furthest, block + (m.texts.back().size() + 8) / memo.block_size() + 1);
  }
  t->close();
  return m;
}

struct Folder {
  dbftest::ScratchDir dir;
  std::string table, memo;
  dbftest::MemoTable bytes;
  Folder(const MemoKind& kind, const std::vector<std::string>& memos, const std::vector<bool>& deleted = {})
      : bytes(dbftest::memo_table(kind, memos, deleted)) {
    table = dir.write("T.DBF", bytes.table);
    memo = dir.write(std::string("T.") + kind.extension, bytes.memo);
  }
};

const std::string long_memo = [] {
  std::string s;
  for (int i = 0; i < 60; ++i) s += "Street " + std::to_string(i) + "\r\n";
  return s;
}();

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST(MemoPass, EachFormatGetsItsMemosReplacedWithNoWidthAndBothFilesBackedUp) {
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    Folder f(kind, {"1 Street\r\nLeeds", "", "no match here", long_memo, "Street"}, {false, false, false, false, true});
    const Memos before = memos_of(f.table);
    const Ran r = replace({f.table, "NOTES", "Street", "Street Road"});
    ASSERT_EQ(r.status, app::exit_done) << r.err;
    EXPECT_NE(r.out.find("5 records visited, 3 memos changed (1 of them marked deleted); code page 1252 (language driver 0x57); backups "), std::string::npos)
        << r.out;
    EXPECT_EQ(dbftest::read_file(f.dir.file("T.$$$")), f.bytes.table);
    EXPECT_EQ(dbftest::read_file(f.dir.file("T.$$T")), f.bytes.memo);
    const Memos after = memos_of(f.table);
    EXPECT_EQ(after.texts, (std::vector<std::string>{"1 Street Road\r\nLeeds", "(none)", "no match here",
                                                     replaced(long_memo, "Street", "Street Road"), "Street Road"}));
    EXPECT_EQ(after.pointers[2], before.pointers[2]) << "a memo without a match keeps its blocks";
    EXPECT_EQ(after.pointers[1], before.pointers[1]);
    const std::string memo = dbftest::read_file(f.memo);
    EXPECT_EQ(memo.substr(512, f.bytes.memo.size() - 512), f.bytes.memo.substr(512)) << "old blocks untouched";
    EXPECT_EQ(after.next_free * std::uint64_t{kind.block_size}, memo.size());
  }
}

TEST(MemoPass, TheRulesOfACharacterFieldHoldForAMemo) {
  const MemoKind& kind = dbftest::memo_kinds()[2];  // FoxPro 2
  struct {
    const char* what;
    std::vector<std::string> memos;
    std::vector<std::string> args;  // after TABLE
    std::vector<std::string> after;
  } cases[] = {
      {"a filter", {"a", "aa", "a"}, {"NOTES", "a", "b", "-f", "NAME = 'R2'"}, {"a", "bb", "a"}},
      {"a filter on the memo's text", {"x1", "x2", ""}, {"NOTES", "x", "y", "-f", "'2' $ NOTES .OR. EMPTY(NOTES)"},
       {"x1", "y2", "(none)"}},
      {"literal line ends", {"one\r\ntwo", "x", "a\r\nb\r\nc"}, {"NOTES", "--literal", "CHR(13)+CHR(10)", " "},
       {"one two", "x", "a b c"}},
      {"ignore case and whole words", {"Street street STREET", "Streets", "x"}, {"NOTES", "-i", "-w", "street", "St."},
       {"St. St. St.", "Streets", "x"}},
      {"a pattern with groups", {"Ann Lee", "Bo Li", "x"}, {"NOTES", "-E", "^(\\w+) (\\w+)$", "\\2, \\1"},
       {"Lee, Ann", "Li, Bo", "x"}},
      {"a text that grows", {"xa", "", "b"}, {"NOTES", "x", std::string(3000, 'y')},
       {std::string(3000, 'y') + "a", "(none)", "b"}},
      {"a memo emptied", {"gone", "", "b"}, {"NOTES", "gone", ""}, {"", "(none)", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f(kind, c.memos);
    std::vector<std::string> args{f.table};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = replace(args);
    ASSERT_EQ(r.status, app::exit_done) << r.err;
    EXPECT_EQ(memos_of(f.table).texts, c.after);
  }
}

TEST(MemoPass, ADryRunWritesNothingAndItsJsonSaysItIsAMemo) {
  Folder f(dbftest::memo_kinds()[3], {"Street", "x"});
  const Ran r = replace({"-n", "--json", f.table, "NOTES", "Street", "St."});
  ASSERT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_NE(r.out.find("\"changed\":1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"memo\":true,\"memo_backup\":null"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"record\":1,\"old\":\"Street\",\"new\":\"St.\",\"cut\":false}"), std::string::npos) << r.out;
  EXPECT_EQ(dbftest::read_file(f.table), f.bytes.table);
  EXPECT_EQ(dbftest::read_file(f.memo), f.bytes.memo);
  EXPECT_FALSE(exists(f.dir.file("T.$$$")));
  EXPECT_FALSE(exists(f.dir.file("T.$$T")));
}

TEST(MemoPass, AMemoFileThatCannotBeUsedIsRefusedBeforeAnyBackupAndTheCharacterFieldsStillWork) {
  struct {
    const char* what;
    const char* said;
  } cases[] = {
      {"missing", "cannot be used: it is missing; nothing was changed"},
      {"empty", "cannot be used: it is empty; nothing was changed"},
      // Its next memo would be written a terabyte on, and the backup after
      // that pass would copy the terabyte.
      {"a next free block far past the end",
       "looks damaged: its header's next free block is 2,147,483,647, past the file's end at block 2; "
       "nothing was changed"},
  };
  for (const auto& c : cases) {
    const std::string what = c.what;
    SCOPED_TRACE(what);
    Folder f(dbftest::memo_kinds()[0], {"Street"});
    if (what == "missing")
      std::remove(f.memo.c_str());
    else if (what == "empty")
      f.dir.write("T.DBT", "");
    else
      f.dir.write("T.DBT", dbftest::MemoBuilder::le32(0x7FFFFFFF) + f.bytes.memo.substr(4));
    const Ran r = replace({f.table, "NOTES", "Street", "St."});
    EXPECT_EQ(r.status, app::exit_refused);
    EXPECT_NE(r.err.find("field NOTES is a memo field: The memo file " + f.memo), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(exists(f.dir.file("T.$$$")));
    EXPECT_FALSE(exists(f.dir.file("T.$$T")));
    EXPECT_EQ(replace({f.table, "NAME", "R1", "Q1"}).status, app::exit_done);
  }
}

TEST(MemoPass, AnOlderMemoBackupIsReplacedOnlyWhenAsked) {
  Folder f(dbftest::memo_kinds()[0], {"Street"});
  f.dir.write("T.$$T", "older");
  Ran r = replace({f.table, "NOTES", "Street", "St."});
  EXPECT_EQ(r.status, app::exit_backup_exists);
  EXPECT_NE(r.err.find("the memo file's backup "), std::string::npos) << r.err;
  EXPECT_FALSE(exists(f.dir.file("T.$$$")));
  r = replace({"--overwrite-backup", f.table, "NOTES", "Street", "St."});
  EXPECT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_EQ(dbftest::read_file(f.dir.file("T.$$T")), f.bytes.memo);
}

TEST(MemoPass, ADamagedMemoStopsThePassBeforeItIsChanged) {
  const MemoKind& kind = dbftest::memo_kinds()[1];  // dBASE IV
  Folder f(kind, {"Street", "Street", "Street"});
  std::string memo = f.bytes.memo;
  memo[2 * kind.block_size] = 'x';  // the second memo loses its mark
  f.dir.write("T.DBT", memo);
  const Ran r = replace({f.table, "NOTES", "Street", "St."});
  EXPECT_EQ(r.status, app::exit_write_fault);
  EXPECT_NE(r.err.find("at record 2 (1 record before it changed)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the memo at block 2 does not begin with the mark FF FF 08 00"), std::string::npos) << r.err;
  std::unique_ptr<rt::dbf::Table> t = rt::dbf::Table::open(f.table, {.shared = true, .read_only = true});
  const rt::dbf::Field& notes = t->layout().fields[1];
  t->go(2);
  EXPECT_EQ(t->bytes(notes), dbftest::memo_pointer(kind, 2)) << "record 2 still points to its memo";
  t->go(1);
  EXPECT_NE(t->bytes(notes), dbftest::memo_pointer(kind, 1)) << "record 1 was done";
}

TEST(MemoPass, WhatAMemoCannotHoldAndMemosThatAreNotTextAreLeftAlone) {
  for (bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "a dry run" : "a real run");
    Folder f(dbftest::memo_kinds()[0], {"a", "b"});
    std::vector<std::string> args{"--literal", f.table, "NOTES", "b", "CHR(26)"};
    if (dry_run) args.insert(args.begin(), "-n");
    const Ran r = replace(args);
    EXPECT_EQ(r.status, app::exit_write_fault);
    EXPECT_NE(r.err.find("at record 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a dBASE III memo cannot hold the byte 0x1A"), std::string::npos) << r.err;
    EXPECT_EQ(dbftest::read_file(f.memo), f.bytes.memo);
  }
  {
    // FoxPro picture and object memos holding the search text.
    const MemoKind& kind = dbftest::memo_kinds()[2];
    dbftest::MemoBuilder m(kind.format, kind.block_size);
    dbftest::TableBuilder t(kind.version);
    t.field("NAME", 'C', 8).field("NOTES", 'M', 10);
    t.record({"P", dbftest::memo_pointer(kind, m.add("Street", 0))});
    t.record({"O", dbftest::memo_pointer(kind, m.add("Street", 2))});
    t.record({"T", dbftest::memo_pointer(kind, m.add("Street", 1))});
    dbftest::ScratchDir dir;
    const std::string table = dir.write("T.DBF", t.bytes());
    dir.write("T.FPT", m.bytes());
    const Ran r = replace({table, "NOTES", "Street", "St."});
    EXPECT_EQ(r.status, app::exit_done) << r.err;
    EXPECT_NE(r.out.find("3 records visited, 1 memo changed"), std::string::npos) << r.out;
    EXPECT_EQ(memos_of(table).pointers[0], dbftest::memo_pointer(kind, 8));
    EXPECT_EQ(memos_of(table).pointers[1], dbftest::memo_pointer(kind, 9));
  }
}

// The replacement gives some memos the text they hold: they are no change,
// and nothing is appended for them.
TEST(MemoPass, AMemoGivenItsOwnTextIsNeitherAppendedNorCounted) {
  struct {
    const char* what;
    std::vector<std::string> args;  // after TABLE
  } cases[] = {
      {"the search text for itself", {"NOTES", "Street", "Street"}},
      {"in either case, the same letters", {"NOTES", "-i", "street", "Street"}},
      {"a pattern whose groups give the same", {"NOTES", "-E", "(S)(treet)", "\\1\\2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f(dbftest::memo_kinds()[1], {"1 Street", "no match", "Street Street"});
    const Memos before = memos_of(f.table);
    std::vector<std::string> args{f.table};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = replace(args);
    ASSERT_EQ(r.status, app::exit_done) << r.err;
    EXPECT_NE(r.out.find("3 records visited, 0 memos changed"), std::string::npos) << r.out;
    EXPECT_EQ(dbftest::read_file(f.memo), f.bytes.memo) << "a memo was appended";
    EXPECT_EQ(memos_of(f.table).pointers, before.pointers);
  }
}

namespace {

// A memo file of one memo of `text`, and one "short" after it, as a folder.
struct LongMemoFolder {
  dbftest::ScratchDir dir;
  std::string table, memo, memo_bytes;
  LongMemoFolder(const MemoKind& kind, const std::string& text) {
    const dbftest::MemoTable bytes = dbftest::memo_table(kind, {text, "short"});
    table = dir.write("T.DBF", bytes.table);
    memo = dir.write(std::string("T.") + kind.extension, bytes.memo);
    memo_bytes = bytes.memo;
  }
};

}  // namespace

// The longest memo is the one the memo file is read with: a new memo up to
// it is written and reads back; one past it is refused at its record, in a
// dry run too, before anything is written, and the memo file still reads.
TEST(MemoPass, AMemoPastTheLongestIsRefusedAtItsRecordBeforeAnythingIsWritten) {
  const std::size_t longest = rt::dbf::max_memo_bytes;
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    struct {
      const char* what;
      std::size_t grown_to;
      bool dry_run;
    } cases[] = {
        {"to the longest", longest, false},
        {"a byte past it", longest + 1, false},
        {"a byte past it, in a dry run", longest + 1, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      LongMemoFolder f(kind, std::string(c.grown_to - 3, 'x') + "ab");
      std::vector<std::string> args{f.table, "NOTES", "ab", "abc"};
      if (c.dry_run) args.insert(args.begin(), "-n");
      const Ran r = replace(args);
      if (c.grown_to == longest) {
        ASSERT_EQ(r.status, app::exit_done) << r.err;
        EXPECT_EQ(memos_of(f.table).texts.at(0), std::string(c.grown_to - 3, 'x') + "abc");
        continue;
      }
      EXPECT_EQ(r.status, app::exit_write_fault);
      EXPECT_NE(r.err.find("at record 1 (no record was changed): The new memo cannot be stored in " + f.memo +
                           ": a memo can be at most 16 MiB (16,777,216 bytes) long"),
                std::string::npos)
          << r.err.substr(0, 400);
      EXPECT_TRUE(dbftest::read_file(f.memo) == f.memo_bytes) << "the memo file was written";
      EXPECT_EQ(memos_of(f.table).texts.at(1), "short");
    }
  }
}

// Every search of a long memo replaced by a longer text would make a text of
// gigabytes: it is built only as far as the longest memo and refused, within
// an address space far smaller than the whole text.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

TEST(MemoPass, ATextPastTheLongestMemoIsNotBuiltWhole) {
  if (address_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for a limit of the address space";
  LongMemoFolder f(dbftest::memo_kinds()[2], std::string(rt::dbf::max_memo_bytes, 'x'));
  const std::string err = f.dir.file("err.txt");
  const dbftest::ChildEnd end = dbftest::run_in_child([&] {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    // What the process has mapped so far, and a gigabyte: the whole text
    // would take four.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages == 0) return 98;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    struct rlimit l {limit, limit};
    if (::setrlimit(RLIMIT_AS, &l) != 0) return 97;
    std::vector<std::string> args = {f.table, "NOTES", "x", std::string(256, 'y')};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return app::replace_command(static_cast<int>(argv.size()), argv.data());
  });
  const std::string said = dbftest::read_file(err);
  ASSERT_TRUE(end.exited) << "signal " << end.signal << ": " << said;
  EXPECT_EQ(end.code, app::exit_write_fault) << said;
  EXPECT_NE(said.find("a memo can be at most 16 MiB"), std::string::npos) << said;
  EXPECT_TRUE(dbftest::read_file(f.memo) == f.memo_bytes);
}

TEST(MemoPass, RestoringPutsBothFilesBack) {
  Folder f(dbftest::memo_kinds()[2], {"Street", "x"});
  // Through `quorvan restore`, with the table held while both go back.
  ASSERT_EQ(replace({f.table, "NOTES", "Street", "St."}).status, app::exit_done);
  ASSERT_NE(dbftest::read_file(f.memo), f.bytes.memo);
  const apptest::Ran r = apptest::run_command(app::restore_command, {f.table});
  EXPECT_EQ(r.status, app::exit_done) << r.err;
  EXPECT_NE(r.out.find("its memo file from"), std::string::npos) << r.out;
  EXPECT_EQ(dbftest::read_file(f.table), f.bytes.table);
  EXPECT_EQ(dbftest::read_file(f.memo), f.bytes.memo);
}

// SIGKILL at random moments of a pass over 20,000 memos: every time each
// record points to its old memo or its new one, whole, and none past the
// header's next free block. The next open puts back a block of records a
// kill cut, as for a character field.
TEST(MemoPassKilled, AtRandomMomentsEachMemoIsOldOrNew) {
  const MemoKind& kind = dbftest::memo_kinds()[0];  // dBASE III: the largest blocks
  std::vector<std::string> old_memos, new_memos;
  for (int i = 0; i < 20000; ++i) {
    old_memos.push_back("memo " + std::to_string(i) + " at old Street, old town " + std::string(i % 700, 'o'));
    new_memos.push_back(replaced(old_memos.back(), "old", "a new"));
  }
  // Records of 1 KB: the pass writes them in several blocks.
  const dbftest::MemoTable bytes = dbftest::memo_table(kind, old_memos, {}, 1000);
  dbftest::ScratchDir dir;
  const std::string table = dir.file("T.DBF");
  const auto start = [&] {
    dir.write("T.DBF", bytes.table);
    dir.write("T.DBT", bytes.memo);
    for (const char* name : {"T.$$$", "T.$$T", "T.$$W"}) std::remove(dir.file(name).c_str());
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (std::getenv("SHOWERR") == nullptr) ::dup2(null, 2);
      std::string args[] = {table, "NOTES", "old", "a new"};
      char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
      ::_exit(app::replace_command(4, argv));
    }
    return pid;
  };
  const auto wait_for = [](pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  const auto began = std::chrono::steady_clock::now();
  const int whole = wait_for(start());
  const auto pass = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << whole;
  ASSERT_EQ(memos_of(table).texts, new_memos);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> moment(0, pass.count());
  int part_done = 0;
  for (int kill = 1; kill <= 20; ++kill) {
    const pid_t pid = start();
    const std::int64_t at = moment(random);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    dbftest::wait_for_writers(table);
    if (exists(dir.file("T.$$$"))) {
      // The next open: a block of records a kill cut is put back first.
      rt::RuntimeScope scope;
      rt::DBUSEAREA({false, rt::Value(), table, "T", false, false});
      app::put_back_cut_write(table, dir.file("T.$$$"));
      rt::DBCLOSEALL({});
    }
    const Memos m = memos_of(table);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < m.texts.size(); ++i) {
      if (m.texts[i] == new_memos[i]) ++changed;
      else
        ASSERT_EQ(m.texts[i], old_memos[i]) << "kill " << kill << " at " << at << " us, record " << i + 1;
    }
    EXPECT_LE(m.furthest, m.next_free) << "kill " << kill << ": a record points past the next free block";
    if (changed > 0 && changed < m.texts.size()) ++part_done;
  }
  std::printf("[          ] 20 kills, %d with the pass part done (a pass takes %lld us)\n", part_done,
              static_cast<long long>(pass.count()));
}

}  // namespace

namespace {

// The memo file stops taking writes while the new memos of a large pass are
// on their way (a file size limit just past its old end; the backups fit): the
// pass stops with the fault, and no record points to a new memo, the header
// of the memo file is as it was and every memo reads as before. Both ways the
// new memos are written: with O_DIRECT and without.
TEST(MemoPass, AMemoFileThatStopsTakingWritesLeavesEveryRecordWithItsOldMemo) {
  const MemoKind& kind = dbftest::memo_kinds()[2];  // FoxPro
  std::vector<std::string> old_memos;
  for (int i = 0; i < 30000; ++i) old_memos.push_back("Street " + std::to_string(i) + " " + std::string(200, 'x'));
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "O_DIRECT allowed" : "no O_DIRECT");
    Folder f(kind, old_memos);
    const Memos before = memos_of(f.table);
    const std::string err = f.dir.file("err.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
      rt::dbf::MemoAppend::allow_direct(direct);
      ::signal(SIGXFSZ, SIG_IGN);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      const rlim_t limit = f.bytes.memo.size() + 65536;
      struct rlimit l {limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &l) != 0) ::_exit(98);
      std::vector<std::string> args = {f.table, "NOTES", "Street", "Road"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      ::_exit(app::replace_command(static_cast<int>(argv.size()), argv.data()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), app::exit_write_fault);
    const std::string said = dbftest::read_file(err);
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    EXPECT_NE(said.find("T.FPT"), std::string::npos) << said;
    EXPECT_EQ(dbftest::read_file(f.table), f.bytes.table) << "no record points to a new memo";
    EXPECT_EQ(dbftest::read_file(f.memo).substr(0, 512), f.bytes.memo.substr(0, 512)) << "the header is as it was";
    const Memos after = memos_of(f.table);
    EXPECT_EQ(after.next_free, before.next_free);
    EXPECT_TRUE(after.texts == before.texts) << "a memo reads otherwise";
  }
}

}  // namespace

namespace {

// Answers the changes it is asked about in turn, and keeps the memo file as
// it was when the first write was announced.
class MemoAnswers final : public app::PassWatcher {
 public:
  MemoAnswers(std::vector<app::Answer> answers, std::string memo) : answers_(std::move(answers)), memo_(std::move(memo)) {}
  app::Answer ask(const app::SeenChange& change) override {
    asked.emplace_back(change.before);
    return asked.size() <= answers_.size() ? answers_[asked.size() - 1] : app::Answer::replace;
  }
  void first_write() override { memo_at_first_write = dbftest::read_file(memo_); }
  std::vector<std::string> asked;
  std::string memo_at_first_write;

 private:
  std::vector<app::Answer> answers_;
  std::string memo_;
};

}  // namespace

// Asked at each change, a memo pass writes the memos answered yes and no
// other; the first write is announced with the memo file still as it was.
TEST(MemoPass, AMemoAskedAboutIsWrittenOrLeftAsAnswered) {
  using A = app::Answer;
  for (const MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    Folder f(kind, {"a Street", "b Street", "c Street", "d Street"});
    rt::RuntimeScope scope;
    rt::DBUSEAREA({false, rt::Value(), f.table, "T", false, false});
    app::PassJob job{.field = *rt::workarea().field_index("NOTES"),
                     .search = app::Operand("Street", false),
                     .replacement = app::Operand("St.", false),
                     .page = rt::CodePage("CP1252"),
                     .ask_each = true};
    MemoAnswers watcher({A::replace, A::skip, A::stop}, f.memo);
    const app::PassTally tally = app::run_pass(job, watcher);
    ASSERT_FALSE(tally.fault) << tally.fault->description();
    ASSERT_FALSE(app::close_after_pass());
    EXPECT_EQ(watcher.asked, (std::vector<std::string>{"a Street", "b Street", "c Street"}));
    EXPECT_EQ(watcher.memo_at_first_write, f.bytes.memo) << "announced before the first memo was appended";
    EXPECT_EQ(memos_of(f.table).texts, (std::vector<std::string>{"a St.", "b Street", "c Street", "d Street"}));
    EXPECT_EQ(tally.changed, 1u);
    EXPECT_EQ(tally.skipped, 1u);
    EXPECT_TRUE(tally.stopped_before);
  }
}
