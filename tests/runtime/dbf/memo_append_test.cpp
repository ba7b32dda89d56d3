// The appended memos' writes: every byte lands where it belongs whatever the
// start's alignment and the sizes sent, with O_DIRECT and without; a write
// that fails is raised and fails every write after it; and a memo file that
// takes more than one write's worth of new memos reads back whole, also a memo
// still on its way when it is read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "memo_builder.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/memo_append.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/lang/error.hpp"
#include "table_builder.hpp"

namespace {

using rt::dbf::MemoAppend;
using rt::dbf::TableFile;

// Bytes of a run that tell one place from another.
std::string pattern_bytes(std::size_t length, std::size_t seed) {
  std::string s(length, '\0');
  for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
  return s;
}

struct DirectSetting {
  explicit DirectSetting(bool on) : before(MemoAppend::allow_direct(on)) {}
  ~DirectSetting() { MemoAppend::allow_direct(before); }
  bool before;
};

TEST(MemoAppend, EveryByteLandsAtItsPlaceWhateverTheAlignmentAndTheSizes) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t start;                // bytes in the file before the first append
    std::vector<std::size_t> sends;   // bytes added before each send_some()
  } cases[] = {
      {"aligned start, one large run", 4096, {5 * MiB}},
      {"a dBASE III file: the start inside a page", 512, {4 * MiB + 3, 4 * MiB + 4093, 10}},
      {"an odd start and runs shorter than a page", 100, {10, 4000, 95, 6 * MiB}},
      {"runs that end on a page and past it", 8192, {4096, 4096 * 3 + 1, 9 * MiB + 17}},
      {"a memo larger than every run before it", 640, {100, 17 * MiB}},
  };
  for (bool direct : {true, false}) {
    DirectSetting setting(direct);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (direct ? ", O_DIRECT allowed" : ", no O_DIRECT"));
      dbftest::ScratchDir dir;
      const std::string before = pattern_bytes(c.start, 1);
      const std::string path = dir.write("T.FPT", before);
      TableFile file;
      ASSERT_EQ(file.open(path, false, TableFile::Lock::exclusive), TableFile::Opened::ok);
      std::string expected = before;
      {
        MemoAppend append(file);
        append.start_at(c.start);
        for (std::size_t i = 0; i < c.sends.size(); ++i) {
          const std::string run = pattern_bytes(c.sends[i], i + 2);
          append.bytes().append(run);
          expected += run;
          append.send_some();
          EXPECT_LE(append.settled_to(), expected.size());
        }
        append.finish();
        EXPECT_EQ(append.written_to(), expected.size());
        EXPECT_EQ(append.settled_to(), expected.size()) << "nothing waits after finish()";
      }
      file.close();
      EXPECT_TRUE(dbftest::read_file(path) == expected) << "the file differs from the bytes appended";
    }
  }
}

// Runs `body` in a child whose files may not grow past `limit` bytes (with
// SIGXFSZ ignored, a write past it fails with EFBIG); returns its exit code.
int with_file_size_limit(rlim_t limit, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit l {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) ::_exit(98);
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 97;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(MemoAppend, AFailedWriteIsRaisedAndFailsEveryWriteAfterIt) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "O_DIRECT allowed" : "no O_DIRECT");
    DirectSetting setting(direct);
    dbftest::ScratchDir dir;
    const std::string path = dir.write("T.FPT", std::string(512, '\0'));
    const int code = with_file_size_limit(2 << 20, [&] {
      TableFile file;
      if (file.open(path, false, TableFile::Lock::exclusive) != TableFile::Opened::ok) return 10;
      MemoAppend append(file);
      append.start_at(512);
      bool raised = false;
      try {
        append.bytes().append(pattern_bytes(5 << 20, 3));
        append.send_some();
        append.finish();
      } catch (const rt::Error& e) {
        raised = e.description().find("File too large") != std::string::npos;
        if (!raised) std::fprintf(stderr, "raised: %s\n", e.description().c_str());
      }
      if (!raised) return 11;
      try {
        append.finish();
        return 12;  // a later write must not pass as if the bytes were there
      } catch (const rt::Error&) {
      }
      return 0;
    });
    EXPECT_EQ(code, 0) << "10 no open, 11 no fault raised, 12 a later finish() passed";
  }
}

TEST(MemoAppend, AMemoFileWithManyNewMemosReadsBackWholeAlsoAMemoOnItsWay) {
  for (const dbftest::MemoKind& kind : dbftest::memo_kinds()) {
    SCOPED_TRACE(kind.name);
    dbftest::ScratchDir dir;
    const dbftest::MemoTable t = dbftest::memo_table(kind, {"old one"});
    const std::string path = dir.write("T.DBF", t.table);
    dir.write(std::string("T.") + kind.extension, t.memo);
    std::vector<std::uint32_t> blocks;
    std::vector<std::string> texts;
    {
      auto table = rt::dbf::Table::open(path, {});
      rt::dbf::MemoFile& memo = table->memo();
      // About 12 MB of new memos: several writes of their own.
      for (int i = 0; i < 40000; ++i) {
        texts.push_back(pattern_bytes(200 + i % 300, static_cast<std::size_t>(i)));
        blocks.push_back(memo.append(texts.back()));
        if (i == 20000) {
          EXPECT_EQ(memo.read(blocks[19990]).bytes, texts[19990]) << "a memo just sent";
        }
      }
      EXPECT_EQ(memo.read(blocks[5]).bytes, texts[5]);
      EXPECT_EQ(memo.read(blocks.back()).bytes, texts.back()) << "a memo still waiting";
      memo.commit();
    }
    auto table = rt::dbf::Table::open(path, {.shared = true, .read_only = true});
    rt::dbf::MemoFile& memo = table->memo();
    EXPECT_EQ(std::uint64_t{memo.next_free()} * memo.block_size(), dbftest::read_file(memo.path()).size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (memo.read(blocks[i]).bytes != texts[i]) {
        ADD_FAILURE() << "memo " << i << " at block " << blocks[i] << " reads back otherwise";
        break;
      }
  }
}

}  // namespace
