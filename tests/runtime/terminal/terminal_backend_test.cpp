// The terminal backend on a pseudo-terminal: raw mode and its restore (also
// from exits that run no destructor), keys through the terminal driver, the
// frame and poll pacing on a clock the test moves, resizes (and the keys typed
// while the screen is too small), stop signals and crashes.
#include "runtime/terminal/terminal_backend.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/terminal/signals.hpp"
#include "runtime/terminal/terminal_settings.hpp"
#include "runtime/ui/screen.hpp"
#include "tests/runtime/terminal/pty_fixture.hpp"

namespace {

using rt::ColorMode;
using rt::CursorShapes;

// ------------------------------------------------------------- the settings

struct LookCase {
  const char* term;
  const char* colorterm;
  const char* no_color;
  rt::TerminalLook want;
};

TEST(TerminalSettings, LookFromTheEnvironment) {
  const LookCase cases[] = {
      {"xterm-256color", nullptr, nullptr, {ColorMode::colors16, CursorShapes::decscusr}},
      {"tmux-256color", "", nullptr, {ColorMode::colors16, CursorShapes::decscusr}},
      {"xterm-256color", "truecolor", nullptr, {ColorMode::truecolor, CursorShapes::decscusr}},
      {"screen-256color", "24bit", nullptr, {ColorMode::truecolor, CursorShapes::decscusr}},
      {"xterm", "yes", nullptr, {ColorMode::colors16, CursorShapes::decscusr}},
      {"linux", nullptr, nullptr, {ColorMode::colors8, CursorShapes::linux_console}},
      {"linux", "truecolor", nullptr, {ColorMode::colors8, CursorShapes::linux_console}},
      {"dumb", nullptr, nullptr, {ColorMode::monochrome, CursorShapes::none}},
      {"xterm-256color", "truecolor", "1", {ColorMode::monochrome, CursorShapes::decscusr}},
      {"linux", nullptr, "yes", {ColorMode::monochrome, CursorShapes::linux_console}},
      {"xterm-256color", "truecolor", "", {ColorMode::truecolor, CursorShapes::decscusr}},  // empty: unset
      {nullptr, nullptr, nullptr, {ColorMode::colors16, CursorShapes::decscusr}},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + (c.term ? c.term : "(unset)") + " COLORTERM=" +
                 (c.colorterm ? c.colorterm : "(unset)") + " NO_COLOR=" + (c.no_color ? c.no_color : "(unset)"));
    EXPECT_EQ(rt::terminal_look(c.term, c.colorterm, c.no_color), c.want);
  }
}

TEST(TerminalSettings, EscTimeout) {
  const struct {
    const char* setting;
    int want;
  } cases[] = {
      {nullptr, 50}, {"", 50}, {"25", 25}, {"0", 0},     {"5000", 5000}, {"5001", 50},
      {"-1", 50},    {"abc", 50}, {"20ms", 50}, {" 20", 50}, {"99999999999", 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    EXPECT_EQ(rt::esc_timeout_ms(c.setting), c.want);
  }
}

using ptytest::ends_with;
using ptytest::kArriveMs;
using ptytest::same_mode;
using ptytest::TerminalBackendTest;

// ------------------------------------------------------- raw mode and back

TEST_F(TerminalBackendTest, RawModeWhileItLivesAndTheUsersModeAfter) {
  {
    rt::TerminalBackend b(slave_, options());
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
    const struct {
      const char* name;
      tcflag_t flags;
      tcflag_t bit;
    } off[] = {
        {"ICANON", raw.c_lflag, ICANON}, {"ECHO", raw.c_lflag, ECHO},
        {"IEXTEN", raw.c_lflag, IEXTEN}, {"IXON", raw.c_iflag, IXON}, {"ICRNL", raw.c_iflag, ICRNL},
        {"OPOST", raw.c_oflag, OPOST},
    };
    for (const auto& f : off) EXPECT_EQ(f.flags & f.bit, 0u) << f.name << " is still on";
    // Signals from keys: Ctrl-Z alone suspends.
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_EQ(raw.c_cc[VSUSP], 0x1A);
    EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(output(), rt::Renderer::enter_sequence());
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(same_mode(after, cooked_));
  EXPECT_EQ(output(), rt::Renderer(ColorMode::colors16, CursorShapes::decscusr).leave_sequence());
}

TEST_F(TerminalBackendTest, NotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  try {
    rt::TerminalBackend b(fds[0], options());
    ADD_FAILURE() << "a pipe was taken for a terminal";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("no terminal: ", 0), 0u) << e.what();
  }
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(TerminalBackendTest, OneTerminalAtATime) {
  rt::TerminalBackend first(slave_, options());
  EXPECT_THROW(rt::TerminalBackend(slave_, options()), std::logic_error);
  // The first one is unharmed: its keys still come.
  type("k");
  EXPECT_EQ(keys(first, 1), std::vector<int>{'k'});
}

TEST_F(TerminalBackendTest, SignalHandlersAreBackAfterward) {
  const int signals[] = {SIGTERM, SIGPIPE, SIGSEGV, SIGTSTP, SIGCONT};
  struct sigaction before[std::size(signals)] {};
  for (std::size_t i = 0; i < std::size(signals); ++i) ::sigaction(signals[i], nullptr, &before[i]);
  stack_t stack_before{};
  ASSERT_EQ(::sigaltstack(nullptr, &stack_before), 0);
  {
    rt::TerminalBackend b(slave_, options());
    struct sigaction pipe_now {};
    ::sigaction(SIGPIPE, nullptr, &pipe_now);
    EXPECT_EQ(pipe_now.sa_handler, SIG_IGN);
    stack_t crash_stack{};
    ASSERT_EQ(::sigaltstack(nullptr, &crash_stack), 0);
    EXPECT_FALSE(crash_stack.ss_flags & SS_DISABLE);
    EXPECT_NE(crash_stack.ss_sp, stack_before.ss_sp);
  }
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    SCOPED_TRACE(signals[i]);
    struct sigaction after {};
    ::sigaction(signals[i], nullptr, &after);
    EXPECT_EQ(after.sa_handler, before[i].sa_handler);
  }
  // Not left pointing at memory that is gone.
  stack_t stack_after{};
  ASSERT_EQ(::sigaltstack(nullptr, &stack_after), 0);
  EXPECT_EQ(stack_after.ss_sp, stack_before.ss_sp);
  EXPECT_EQ(stack_after.ss_size, stack_before.ss_size);
  EXPECT_EQ(stack_after.ss_flags & SS_DISABLE, stack_before.ss_flags & SS_DISABLE);
}

// Ways out of a program that run no destructor: the terminal comes back all
// the same. Each runs in a child process that shares the pseudo-terminal.
struct ExitCase {
  const char* name;
  void (*leave)();
  bool (*status_ok)(int);
};

void second_stop_signal() {
  std::raise(SIGTERM);
  std::raise(SIGTERM);
}
void exit_without_destructors() { std::exit(3); }
void terminate_now() { std::terminate(); }
void crash() { std::raise(SIGSEGV); }

// Always true, though the compiler cannot know it: the recursion is neither
// proven endless nor made a loop.
volatile bool g_deeper = true;
// The sum after the call keeps it from being a tail call.
[[gnu::noinline]] int use_up_the_stack(const volatile char* outer) {
  volatile char frame[512];
  frame[0] = static_cast<char>(outer ? outer[0] + 1 : 1);
  if (!g_deeper) return frame[0];
  return use_up_the_stack(frame) + frame[0];
}
void stack_overflow() { use_up_the_stack(nullptr); }

TEST_F(TerminalBackendTest, TerminalComesBackFromExitsWithoutDestructors) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this pseudo-terminal
  const ExitCase cases[] = {
      {"a second stop signal", second_stop_signal, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 128 + SIGTERM; }},
      {"exit()", exit_without_destructors, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 3; }},
      {"std::terminate", terminate_now, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGABRT; }},
      // Killed by SIGSEGV, or by a sanitizer's report of it: either way.
      {"a crash", crash, [](int s) { return s != 0; }},
      // No stack left for the handler, unless it has one of its own.
      {"a stack overflow", stack_overflow, [](int s) { return s != 0; }},
  };
  const std::string leave(rt::Renderer(ColorMode::colors16, CursorShapes::decscusr).leave_sequence());
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          rt::TerminalBackend b(slave_, options());
          c.leave();
          std::_Exit(99);  // not reached
        },
        c.status_ok, "");
    termios after{};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(same_mode(after, cooked_));
    const std::string out = output();
    EXPECT_TRUE(ends_with(out, leave)) << out;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked_), 0);
  }
}

// ------------------------------------------------------------------- keys

TEST_F(TerminalBackendTest, KeysComeThroughTheDriverUntouched) {
  rt::TerminalBackend b(slave_, options());
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> want;
  } cases[] = {
      {"Up", "\x1b[A", {rt::keycode::kUp}},
      {"Enter", "\r", {rt::keycode::kEnter}},
      {"Ctrl-C", "\x03", {rt::keycode::kEsc}},             // no SIGINT: VINTR is off
      {"Ctrl-Z", "\x1a" "a", {'a'}},                      // the driver's: it suspends, no key
      {"Ctrl-Left", "\x1b[1;5D", {rt::keycode::kCtrlLeft}},  // still 26
      {"Ctrl-\\", "\x1c", {rt::keycode::kF1}},             // no SIGQUIT: VQUIT is off
      {"Ctrl-S Ctrl-Q", "\x13\x11", {19, 17}},              // no flow control: IXON is off
      {"Ctrl-V a", "\x16" "a", {rt::keycode::kIns, 'a'}},  // no literal-next: IEXTEN is off
      {"Ctrl-O", "\x0f", {15}},                             // no output discard
      {"Backspace", "\x7f", {rt::keycode::kBackspace}},
      {"Alt-f", "\x1b" "f", {289}},
      {"UTF-8 e acute and a box line", "\xc3\xa9\xe2\x94\x82", {rt::character_key(U'é'), rt::character_key(U'│')}},
      {"several at once", "ab\x1b[5;5~", {'a', 'b', rt::keycode::kCtrlPgUp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(c.bytes);
    EXPECT_EQ(keys(b, c.want.size()), c.want);
  }
}

TEST_F(TerminalBackendTest, LoneEscAfterItsWait) {
  rt::TerminalBackend b(slave_, options());
  type("\x1b");
  std::deque<int> got;
  b.read_keys(got, -1);  // returns once the wait of 20 ms is over
  EXPECT_EQ(std::vector<int>(got.begin(), got.end()), std::vector<int>{rt::keycode::kEsc});
}

TEST_F(TerminalBackendTest, LimitedWaitEndsWithoutKeys) {
  rt::TerminalBackend b(slave_, options());
  std::deque<int> got;
  b.read_keys(got, 0.05);
  EXPECT_TRUE(got.empty());
}

TEST_F(TerminalBackendTest, QuickLooksForKeysArePaced) {
  rt::TerminalBackend b(slave_, options());
  std::deque<int> got;
  b.read_keys(got, 0);  // looks now: nothing there
  EXPECT_TRUE(got.empty());
  type("a");
  wait_input_queued();
  pace_ += rt::TerminalBackend::kPollGapMs - 1;
  b.read_keys(got, 0);  // too soon after the last look: not asked
  EXPECT_TRUE(got.empty());
  pace_ += 1;
  b.read_keys(got, 0);
  EXPECT_EQ(std::vector<int>(got.begin(), got.end()), std::vector<int>{'a'});
}

// ----------------------------------------------------------------- frames

TEST_F(TerminalBackendTest, TheBellGoesOutWithTheNextFrameOnce) {
  rt::TerminalBackend b(slave_, options());
  output();  // the enter sequence
  rt::Screen screen;
  b.present(screen, true);
  output();
  b.bell();
  EXPECT_EQ(output(), "") << "not before a frame";
  b.present(screen, true);  // nothing changed: only the bell
  EXPECT_EQ(output(), "\a");
  b.present(screen, true);
  EXPECT_EQ(output(), "") << "rung once";
  screen.put(0, 0, 'Q', 0x07);
  b.bell();
  const std::string frame = (b.present(screen, true), output());
  EXPECT_NE(frame.find('Q'), std::string::npos);
  EXPECT_EQ(frame.back(), '\a') << "after the cells";
}

TEST_F(TerminalBackendTest, FramesArePacedUnlessAskedForNow) {
  rt::TerminalBackend b(slave_, options());
  output();  // the enter sequence
  rt::Screen screen;
  screen.put(0, 0, 'A', 0x07);
  b.present(screen, false);  // the first frame always goes
  EXPECT_NE(output().find('A'), std::string::npos);

  screen.put(0, 0, 'B', 0x07);
  pace_ += rt::TerminalBackend::kFrameMs - 1;
  b.present(screen, false);
  EXPECT_EQ(output(), "");
  pace_ += 1;
  b.present(screen, false);
  EXPECT_NE(output().find('B'), std::string::npos);

  screen.put(0, 0, 'C', 0x07);
  b.present(screen, true);  // no time has passed, but a key wait follows
  EXPECT_NE(output().find('C'), std::string::npos);

  pace_ += 1000;
  b.present(screen, true);  // nothing changed
  EXPECT_EQ(output(), "");
}

TEST_F(TerminalBackendTest, ResizeRedrawsWhileWaitingForAKey) {
  rt::TerminalBackend b(slave_, options());
  rt::Screen screen;
  screen.put(0, 0, 'A', 0x07);
  b.present(screen, true);
  output();

  const struct {
    int rows, cols;
    std::string want;
  } cases[] = {
      {30, 100, "\x1b[3;11HA"},  // centred: 2 rows and 10 columns over
      {15, 60, "Please enlarge the terminal to at least 80x25 (now 60x15)"},
      {25, 80, "\x1b[1;1HA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    set_size(c.rows, c.cols);
    std::raise(SIGWINCH);
    std::deque<int> got;
    b.read_keys(got, 0.05);
    const std::string out = output();
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    EXPECT_EQ(b.size(), (rt::TerminalSize{c.rows, c.cols}));
  }
}

TEST_F(TerminalBackendTest, KeysTypedWhileTheScreenIsHiddenAreDropped) {
  rt::TerminalBackend b(slave_, options());
  rt::Screen screen;
  b.present(screen, true);
  set_size(15, 60);
  std::raise(SIGWINCH);
  std::deque<int> got;
  b.read_keys(got, 0.05);  // the request to enlarge the terminal goes up
  type("ab");
  b.read_keys(got, 0.05);
  EXPECT_TRUE(got.empty());
  // Typed while the request showed, read only after the window grew again.
  type("c\x1b[A");
  wait_input_queued();
  set_size(25, 80);
  std::raise(SIGWINCH);
  b.read_keys(got, 0.05);
  EXPECT_TRUE(got.empty());
  type("d");
  EXPECT_EQ(keys(b, 1), std::vector<int>{'d'});
}

TEST_F(TerminalBackendTest, ResizeRedrawsAtTheNextFrameToo) {
  rt::TerminalBackend b(slave_, options());
  rt::Screen screen;
  screen.put(0, 0, 'A', 0x07);
  b.present(screen, true);
  output();
  set_size(30, 100);
  std::raise(SIGWINCH);
  b.present(screen, false);  // unchanged and too soon, but the old frame is misplaced
  EXPECT_NE(output().find("\x1b[3;11HA"), std::string::npos);
}

// ---------------------------------------------------------- stop signals

TEST_F(TerminalBackendTest, StopSignalEndsTheKeyWait) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    rt::TerminalBackend b(slave_, options());
    // A key waiting too: a wait that ignored the stop would return with it
    // instead of hanging the test.
    type("z");
    wait_input_queued();
    std::raise(sig);
    EXPECT_TRUE(rt::stop_requested());
    EXPECT_EQ(rt::stop_signal(), sig);
    std::deque<int> got;
    b.read_keys(got, -1);
    EXPECT_TRUE(got.empty());
    rt::clear_stop_request();
    EXPECT_EQ(keys(b, 1), std::vector<int>{'z'});
  }
}

// A signal handled on another thread does not interrupt the poll() of the key
// wait: only the signal pipe can wake it. (The same holds for a signal that
// comes just before the wait starts.)
class SignalsOnAnotherThread {
 public:
  explicit SignalsOnAnotherThread(std::initializer_list<int> signals) {
    sigemptyset(&set_);
    for (int sig : signals) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  // For the other thread, which starts with the mask of the test's thread.
  void unblock_here() { pthread_sigmask(SIG_UNBLOCK, &set_, nullptr); }
  ~SignalsOnAnotherThread() {
    // A signal still pending here would reach the test's thread.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_{}, old_{};
};

TEST_F(TerminalBackendTest, StopDuringTheWaitWakesIt) {
  rt::TerminalBackend b(slave_, options());
  std::atomic<bool> returned{false};
  std::deque<int> got;
  {
    SignalsOnAnotherThread blocked{SIGTERM};
    std::thread other([&] {
      blocked.unblock_here();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::raise(SIGTERM);  // handled on this thread
      // If the wait did not wake, a key ends it, and the test fails instead of hanging.
      for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!returned) type("z");
    });
    b.read_keys(got, -1);
    returned = true;
    other.join();
  }
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(rt::stop_signal(), SIGTERM);
}

TEST_F(TerminalBackendTest, ResizeDuringTheWaitRedrawsAtOnce) {
  rt::TerminalBackend b(slave_, options());
  rt::Screen screen;
  screen.put(0, 0, 'A', 0x07);
  b.present(screen, true);
  output();
  std::string redraw;
  std::deque<int> got;
  {
    SignalsOnAnotherThread blocked{SIGWINCH};
    std::thread other([&] {
      blocked.unblock_here();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      set_size(30, 100);
      std::raise(SIGWINCH);
      // The program is still waiting for a key: the redraw must come all the same.
      redraw = output();
      type("z");
    });
    b.read_keys(got, -1);
    other.join();
  }
  EXPECT_NE(redraw.find("\x1b[3;11HA"), std::string::npos) << redraw;
  EXPECT_EQ(std::vector<int>(got.begin(), got.end()), std::vector<int>{'z'});
}

TEST_F(TerminalBackendTest, SignalIgnoredByTheParentStaysIgnored) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, &before);  // as under nohup
  {
    rt::TerminalBackend b(slave_, options());
    std::raise(SIGHUP);
    EXPECT_FALSE(rt::stop_requested());
  }
  ::sigaction(SIGHUP, &before, nullptr);
}

TEST_F(TerminalBackendTest, LostTerminalAsksToStop) {
  rt::TerminalBackend b(slave_, options());
  output();
  ::close(master_);  // the terminal window closed
  master_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::deque<int> got;
  b.read_keys(got, -1);  // must not wait for ever on a terminal that is gone
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(rt::stop_requested());
  EXPECT_EQ(rt::stop_signal(), SIGHUP);
}

}  // namespace
