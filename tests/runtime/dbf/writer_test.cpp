// The writer process: it writes what it is given from the shared memory, a
// writer that has died is replaced rather than trusted, a kill of the
// program's process group leaves it to finish its write, it keeps no file of
// the program open but the table's, and none is left once the table closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <fstream>
#include <thread>

#include "runtime/dbf/table.hpp"
#include "runtime/dbf/writer.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using dbftest::TableBuilder;

constexpr std::size_t page = 4096;

class WriterProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.map(3 * page));
    for (std::size_t i = 0; i < memory.size(); ++i) memory.data()[i] = static_cast<char>('a' + i % 26);
    path = dir.write("F", std::string(3 * page, '.'));
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    writer.stop();
    if (fd >= 0) ::close(fd);
  }

  // A write across two pages, from byte 100 of the memory to byte 50 of the file.
  std::optional<rt::dbf::Written> write_across_pages() {
    return writer.write(fd, 50, memory, memory.data() + 100, page + 7);
  }
  std::string expected_file() const {
    std::string bytes(3 * page, '.');
    bytes.replace(50, page + 7, memory.data() + 100, page + 7);
    return bytes;
  }

  // Until the process has ended (a zombie, not yet reaped by the writer).
  static void wait_until_ended(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "writer " << pid << " did not end";
  }

  dbftest::ScratchDir dir;
  std::string path;
  int fd = -1;
  rt::dbf::SharedMemory memory;
  rt::dbf::WriterProcess writer;
};

TEST_F(WriterProcessTest, WritesWhatItIsGivenAndEndsWhenStopped) {
  std::optional<rt::dbf::Written> w = write_across_pages();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->bytes, page + 7);
  EXPECT_EQ(w->error, 0);
  EXPECT_EQ(dbftest::read_file(path), expected_file());

  const pid_t pid = writer.pid();
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, ::getpid());
  writer.stop();
  EXPECT_FALSE(writer.running());
  EXPECT_EQ(::kill(pid, 0), -1) << "the writer is ended and reaped";
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(WriterProcessTest, AWriterKilledBetweenWritesIsReplaced) {
  ASSERT_TRUE(write_across_pages().has_value());
  const pid_t killed = writer.pid();
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  wait_until_ended(killed);

  memory.data()[100] = 'Z';  // this write's bytes, not the first one's
  std::optional<rt::dbf::Written> w = write_across_pages();
  ASSERT_TRUE(w.has_value()) << "a new writer took the job";
  EXPECT_TRUE(w->bytes_known);
  EXPECT_EQ(w->bytes, page + 7);
  EXPECT_NE(writer.pid(), killed);
  EXPECT_EQ(dbftest::read_file(path), expected_file());
}

// A kill -9 of the program's process group (a supervisor's, or a shell's for
// its job) ends the program with a write handed over and not yet made: the
// writer, in a group of its own, still makes it whole. The writer is stopped
// before it is handed the write and let go on after the kill, so that the
// kill always comes first; the program's lock on the file, which the writer's
// copy of the descriptor holds, says when it has ended.
TEST(WriterProcessGroupTest, AKillOfTheProgramsGroupLeavesTheWriterToFinishItsWrite) {
  dbftest::ScratchDir dir;
  const std::string path = dir.write("F", std::string(3 * page, '.'));
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program: nothing but the system and the writer's calls from here.
    ::close(report[0]);
    if (::setpgid(0, 0) != 0) ::_exit(10);
    rt::dbf::SharedMemory memory;
    if (!memory.map(3 * page)) ::_exit(11);
    for (std::size_t i = 0; i < memory.size(); ++i) memory.data()[i] = static_cast<char>('a' + i % 26);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) ::_exit(12);
    rt::dbf::WriterProcess writer;
    if (!writer.write(fd, 0, memory, memory.data(), 1)) ::_exit(13);  // the writer starts
    const pid_t started = writer.pid();
    if (::kill(started, SIGSTOP) != 0) ::_exit(14);
    if (!writer.send(fd, 50, memory, memory.data() + 100, page + 7)) ::_exit(15);
    if (::write(report[1], &started, sizeof started) != static_cast<ssize_t>(sizeof started)) ::_exit(16);
    while (true) ::pause();
  }
  ::close(report[1]);
  pid_t writer = -1;
  const ssize_t got = ::read(report[0], &writer, sizeof writer);
  ::close(report[0]);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof writer)) << "the program did not hand the write over";
  ASSERT_EQ(::kill(-program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ::kill(writer, SIGCONT);  // no such process when the kill took the writer too
  dbftest::wait_for_writers(path);

  std::string expected(3 * page, '.');
  expected[0] = 'a';
  for (std::size_t i = 0; i < page + 7; ++i) expected[50 + i] = static_cast<char>('a' + (100 + i) % 26);
  EXPECT_EQ(dbftest::read_file(path), expected) << "the write handed over was not made, or not whole";
}

// A writer forked while another table is open must not keep that table's
// descriptor, or closing the table would not release its lock.
TEST(WriterProcessTableTest, ATableClosedWhileAnotherIsWrittenIsFreeAtOnce) {
  dbftest::ScratchDir dir;
  TableBuilder b;
  b.field("NOTES", 'C', 200);
  for (int i = 0; i < 100; ++i) b.record({"old"});
  const std::string first = dir.write("A.DBF", b.bytes()), second = dir.write("B.DBF", b.bytes());

  auto a = rt::dbf::Table::open(first, {});
  ASSERT_NE(a, nullptr);
  auto written = rt::dbf::Table::open(second, {}, 50 * b.record_length());
  ASSERT_NE(written, nullptr);
  const rt::dbf::Field& notes = written->layout().fields[0];
  for (written->go(1); !written->at_end(); written->next()) written->put(notes, "new");  // two windows of 10 KB

  a->close();
  a.reset();
  auto again = rt::dbf::Table::open(first, {});
  EXPECT_NE(again, nullptr) << "A.DBF is still locked by a copy of its descriptor";
  written->close();
  EXPECT_EQ(dbftest::read_file(second).substr(b.header_length() + 99 * b.record_length() + 1, 4), "new ");
}

// The writer lives from the first block written to the close, also when the
// table's descriptor is one of the standard three (a program started with
// its input closed).
TEST(WriterProcessTableTest, AWriterServesTheTableUntilItIsClosedAndNoneIsLeft) {
  dbftest::ScratchDir dir;
  TableBuilder b;
  b.field("NOTES", 'C', 200);
  for (int i = 0; i < 100; ++i) b.record({"old"});
  for (const bool input_closed : {false, true}) {
    SCOPED_TRACE(input_closed ? "input closed" : "input open");
    const std::string path = dir.write("T.DBF", b.bytes());
    dbftest::ChildEnd end = dbftest::run_in_child([&] {
      if (input_closed) ::close(STDIN_FILENO);
      auto table = rt::dbf::Table::open(path, {});
      if (!table) return 11;
      if (input_closed && table->descriptor() != STDIN_FILENO) return 12;
      const rt::dbf::Field& notes = table->layout().fields[0];
      for (table->go(1); !table->at_end(); table->next()) table->put(notes, "new");
      int status = 0;
      if (::waitpid(-1, &status, WNOHANG) != 0) return 13;  // the step past the end wrote through a writer, still there
      table->close();
      // No child of this process is left, running or waiting to be reaped.
      return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD ? 0 : 14;
    });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(dbftest::read_file(path).substr(b.header_length() + 99 * b.record_length() + 1, 4), "new ");
  }
}

// A writer killed while its job waits (stopped first, so that the kill comes
// before it has written a byte) tells nothing of how far it got: the write is
// made again in the program, whole, and nothing is reported as a fault.
TEST(WriterProcessTableTest, AWriterKilledInTheMiddleOfAJobHasItsWriteMadeAgain) {
  dbftest::ScratchDir dir;
  TableBuilder b;
  b.field("NOTES", 'C', 200);
  for (int i = 0; i < 100; ++i) b.record({"old"});
  const std::string path = dir.write("T.DBF", b.bytes());
  dbftest::ChildEnd end = dbftest::run_in_child([&] {
    auto table = rt::dbf::Table::open(path, {}, 50 * b.record_length());
    if (!table) return 11;
    const rt::dbf::Field& notes = table->layout().fields[0];
    for (table->go(1); table->recno() <= 50; table->next()) table->put(notes, "first");  // the writer starts
    pid_t writer = -1;  // the writer: this process's only child
    std::ifstream("/proc/self/task/" + std::to_string(::getpid()) + "/children") >> writer;
    if (writer < 0 || ::kill(writer, SIGSTOP) != 0) return 13;
    std::thread killer([writer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(writer, SIGKILL);
    });
    try {
      for (; !table->at_end(); table->next()) table->put(notes, "second");
      table->close();
    } catch (...) {
      killer.join();
      return 14;  // reported as a fault
    }
    killer.join();
    return 0;
  });
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  const std::string now = dbftest::read_file(path);
  EXPECT_EQ(now.substr(b.header_length() + 1, 5), "first");
  EXPECT_EQ(now.substr(b.header_length() + 99 * b.record_length() + 1, 6), "second");
}

}  // namespace
