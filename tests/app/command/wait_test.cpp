// --wait=SECONDS: the replace command tries for a table another process
// holds for that long, and gets it when it is let go in time; gives up with
// exit status 4 and the time it waited said when it is not; ends the wait at
// once, changing nothing, on a stop signal; and refuses a value that is no
// number of seconds from 0 to a day. quorvan restore takes the same value.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/command/restore_command.hpp"
#include "runtime/dbf/file.hpp"
#include "tests/app/command_support.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using apptest::Ran;

std::string street_table() {
  dbftest::TableBuilder b;
  b.field("NOTES", 'C', 20).record({"1 Main Street"}).record({"Elm Road"});
  return b.bytes();
}

// Another process holding `table`'s exclusive lock until it reads the end of
// its pipe (the test's end of it closed), or for `seconds` when given.
class Holder {
 public:
  Holder(const std::string& table, double seconds = -1) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[1]);
      rt::dbf::TableFile held;
      if (held.open(table, false, rt::dbf::TableFile::Lock::exclusive) != rt::dbf::TableFile::Opened::ok) ::_exit(1);
      if (seconds >= 0) ::usleep(static_cast<useconds_t>(seconds * 1e6));
      else for (char c; ::read(ends[0], &c, 1) > 0;) {}
      ::_exit(0);
    }
    ::close(ends[0]);
    let_go_ = ends[1];
    for (int i = 0; i < 400; ++i) {  // until the holder has it
      rt::dbf::TableFile probe;
      if (probe.open(table, true, rt::dbf::TableFile::Lock::shared) == rt::dbf::TableFile::Opened::locked) return;
      probe.let_go();
      ::usleep(5000);
    }
    ADD_FAILURE() << "the holder never held " << table;
  }
  ~Holder() {
    ::close(let_go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int let_go_ = -1;
};

Ran replace(const std::vector<std::string>& args) { return apptest::run_command(app::replace_command, args); }

TEST(Wait, ATableLetGoWithinTheWaitIsChangedAndOneHeldPastItIsLeftWithTheTimeSaid) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", street_table());
  {
    // Held for three seconds: past the default five attempts half a second
    // apart, within the five seconds asked for.
    Holder holder(table, 3.0);
    const Ran r = replace({"--wait=5", table, "NOTES", "Street", "St."});
    EXPECT_EQ(r.status, app::exit_done) << r.err;
  }
  EXPECT_NE(dbftest::read_file(table).find("1 Main St."), std::string::npos) << "the table was changed";
  dir.write("T.DBF", street_table());
  ::unlink(dir.file("T.$$$").c_str());
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--wait=0.3"},
                                                  std::vector<std::string>{"--wait", "0.3", "-n"}}) {
    Holder holder(table);
    std::vector<std::string> args = options;
    for (const char* operand : {"NOTES", "Street", "St."}) args.push_back(operand);
    args.insert(args.begin() + static_cast<long>(options.size()), table);
    const Ran r = replace(args);
    EXPECT_EQ(r.status, app::exit_table_held) << r.err;
    EXPECT_NE(r.err.find("is held by another program (waited 0.3 seconds); nothing was changed"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(dbftest::read_file(table), street_table());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"});
  // quorvan restore gives up the same way, with its backup there.
  dir.write("T.$$$", street_table());
  Holder holder(table);
  const Ran r = apptest::run_command(app::restore_command, {"--wait=0.3", table});
  EXPECT_EQ(r.status, app::exit_table_held) << r.err;
  EXPECT_NE(r.err.find("(waited 0.3 seconds)"), std::string::npos) << r.err;
}

// A stop signal while the command waits for the table ends the wait there:
// exit status 128 + the signal, the table and its folder as they were. The
// command runs in a child that ignores SIGTERM until it notes it itself, and
// the test sends one until the child ends: a wait that went on past the
// signal would end at its minute with exit status 4.
TEST(Wait, AStopSignalEndsTheWaitAtOnceAndChangesNothing) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", street_table());
  Holder holder(table);
  // Blocked across the fork, so that none reaches the child before it ignores them.
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, &before);
  const pid_t child = ::fork();
  if (child != 0) ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, SIG_IGN);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    std::vector<std::string> args = {"--wait=60", table, "NOTES", "Street", "St."};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ::_exit(app::replace_command(static_cast<int>(argv.size()), argv.data()));
  }
  int status = 0;
  for (int i = 0; i < 3000 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
    ::kill(child, SIGTERM);
    ::usleep(50 * 1000);
  }
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the command went on waiting after SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(dbftest::read_file(table), street_table());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"});
}

TEST(Wait, AValueThatIsNoNumberOfSecondsUpToADayIsRefused) {
  dbftest::ScratchDir dir;
  const std::string table = dir.write("T.DBF", street_table());
  for (const char* value : {"", "-1", "+1", "abc", "1e3", "0x10", "1.2.3", ".", "inf", "nan", "86400.5", "90000",
                            "1 ", "１"}) {
    for (auto command : {app::replace_command, app::restore_command}) {
      std::vector<std::string> args = {std::string("--wait=") + value, table};
      if (command == app::replace_command)
        for (const char* operand : {"NOTES", "Street", "St."}) args.push_back(operand);
      const Ran r = apptest::run_command(command, args);
      EXPECT_EQ(r.status, app::exit_refused) << "--wait=" << value << ": " << r.err;
      EXPECT_NE(r.err.find("--wait takes a number of seconds"), std::string::npos) << r.err;
    }
  }
  for (const char* value : {"0", "2.5", ".5", "86400"})
    EXPECT_EQ(replace({"-n", std::string("--wait=") + value, table, "NOTES", "Street", "St."}).status, app::exit_done)
        << "--wait=" << value;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"});
}

}  // namespace
