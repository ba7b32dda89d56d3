// A stop of the process while the terminal backend has the terminal: it gives
// the terminal back while stopped, and takes it again (raw mode, its screen
// drawn whole) once the process goes on. The backend runs in a child process
// on the test's pseudo-terminal; the test stops and continues it.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "runtime/terminal/renderer.hpp"
#include "runtime/terminal/terminal_backend.hpp"
#include "runtime/terminal/tty.hpp"
#include "runtime/ui/screen.hpp"
#include "tests/runtime/terminal/pty_fixture.hpp"

namespace {

using ptytest::kArriveMs;
using ptytest::same_mode;

// A child process running `body`, whose return value is its exit code;
// killed at the end if the test leaves it behind.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body());
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The child's next change (stopped with WUNTRACED, or ended), as a waitpid()
  // status; nullopt when none came in time.
  std::optional<int> next_change(int flags) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArriveMs);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t got = ::waitpid(pid_, &status, flags | WNOHANG);
      if (got == pid_) {
        if (!WIFSTOPPED(status)) pid_ = -1;  // reaped
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

enum class Group {
  own,       // a process group of its own in the test's session: a stop stops it
  orphaned,  // a session of its own: the kernel does not stop it for SIGTSTP
};

struct StopCase {
  const char* name;
  int signal;
  Group group;
  bool stops;
  bool given_back;  // the terminal is the user's while the process is stopped
};

class TerminalStopTest : public ptytest::TerminalBackendTest {
 protected:
  // The program in the child: one frame, then keys until 'q'.
  int run_backend(Group group) {
    if (group == Group::own ? ::setpgid(0, 0) != 0 : ::setsid() < 0) return 90;
    rt::TerminalBackend backend(slave_, options());
    rt::Screen screen;
    screen.put(0, 0, 'A', 0x07);
    backend.present(screen, true);
    std::deque<int> keys;
    while (keys.empty() || keys.back() != 'q') backend.read_keys(keys, -1);
    return 0;
  }

  termios mode() {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now;
  }
};

TEST_F(TerminalStopTest, TheTerminalIsTheUsersWhileStoppedAndTakenAgainAfter) {
  const StopCase cases[] = {
      {"SIGTSTP", SIGTSTP, Group::own, true, true},
      // Cannot be caught: the terminal stays raw until a shell sets its own
      // mode, and is made raw again when the process goes on.
      {"SIGSTOP", SIGSTOP, Group::own, true, false},
      {"SIGTSTP in an orphaned process group", SIGTSTP, Group::orphaned, false, true},
  };
  const std::string enter(rt::Renderer::enter_sequence());
  const std::string leave(rt::Renderer(rt::ColorMode::colors16, rt::CursorShapes::decscusr).leave_sequence());
  const termios raw = rt::raw_mode_of(cooked_);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Child child([&] { return run_backend(c.group); });
    ASSERT_NE(output_until("A").find('A'), std::string::npos) << "no first frame";
    ASSERT_TRUE(same_mode(mode(), raw));

    ASSERT_EQ(::kill(child.pid(), c.signal), 0);
    std::string given_back;
    if (c.stops) {
      const std::optional<int> status = child.next_change(WUNTRACED);
      ASSERT_TRUE(status && WIFSTOPPED(*status));
      given_back = output();
      EXPECT_TRUE(same_mode(mode(), c.given_back ? cooked_ : raw));
      // As a shell does when its job stops.
      ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked_), 0);
      ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    }
    const std::string again = given_back + output_until("A");
    const std::size_t left = again.find(leave);
    const std::size_t entered = again.find(enter);
    EXPECT_EQ(left != std::string::npos, c.given_back) << again;
    ASSERT_NE(entered, std::string::npos) << again;
    if (c.given_back) {
      EXPECT_LT(left, entered);
    }
    // The screen drawn whole: cleared, then its cells.
    const std::size_t cleared = again.find("\x1b[2J", entered);
    ASSERT_NE(cleared, std::string::npos) << again;
    EXPECT_NE(again.find('A', cleared), std::string::npos) << again;
    EXPECT_TRUE(same_mode(mode(), raw));

    type("q");  // read as a key: the backend has the terminal again
    const std::optional<int> status = child.next_change(0);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(same_mode(mode(), cooked_));
    EXPECT_TRUE(ptytest::ends_with(output(), leave));
  }
}

}  // namespace
