// The terminal device: opening it, raw mode, whole writes, the window size, and
// the armed restore that exit paths without destructors fall back on.
#include "runtime/terminal/tty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace rt {
namespace {

std::string error_text(int err) { return std::strerror(err); }

// How long a write may stay refused (EAGAIN on a non-blocking fd) before the
// terminal counts as gone.
constexpr int kMaxBlockedMs = 5000;
constexpr int kBlockedPollMs = 100;

struct RestoreState {
  int in = -1;
  int out = -1;
  termios saved{};
  termios raw{};
  std::string_view enter;
  std::string_view leave;
};
RestoreState g_restore;
std::atomic<bool> g_armed{false};
std::atomic<bool> g_given_for_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the restore flag is read in signal handlers");

std::terminate_handler g_previous_terminate = nullptr;

void restore_at_exit() { restore_terminal_now(); }

[[noreturn]] void restore_on_terminate() {
  restore_terminal_now();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// exit() and std::terminate() run no destructors of live locals: they get
// their own hooks, once per process (both do nothing when nothing is armed).
void install_exit_hooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restore_at_exit);
  g_previous_terminate = std::set_terminate(restore_on_terminate);
}

void set_mode(const termios& mode) {
  while (::tcsetattr(g_restore.in, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

void give_back() {
  const int saved_errno = errno;
  write_all(g_restore.out, g_restore.leave);
  // Keys typed for us and not read yet must not reach the shell as commands.
  ::tcflush(g_restore.in, TCIFLUSH);
  set_mode(g_restore.saved);
  errno = saved_errno;
}

}  // namespace

TtyFds::~TtyFds() {
  if (!owned) return;
  ::close(in);
  if (out != in) ::close(out);
}

TtyFds open_terminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  const int err = errno;
  if (fd >= 0) {
    if (::isatty(fd)) return {fd, fd, true};
    ::close(fd);
  }
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return {STDIN_FILENO, STDOUT_FILENO, false};
  throw std::runtime_error("no terminal: /dev/tty cannot be opened (" + error_text(err) +
                           ") and standard input and output are not both terminals. Start it from a terminal "
                           "window.");
}

termios raw_mode_of(const termios& mode) {
  termios raw = mode;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  // Signals from keys stay on for Ctrl-Z alone, which suspends the program as
  // terminal users expect (the SIGTSTP handler gives the terminal back);
  // Ctrl-C and Ctrl-\ are keys like any other.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = 0x1A;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

termios enter_raw_mode(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0)
    throw std::runtime_error("no terminal: the settings of the terminal cannot be read (" + error_text(errno) +
                             "). Start it from a terminal window.");
  const termios raw = raw_mode_of(saved);
  int rc;
  do {
    rc = ::tcsetattr(fd, TCSANOW, &raw);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw std::runtime_error("the terminal refuses raw mode (" + error_text(errno) + ")");
  return saved;
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int blocked_ms = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      blocked_ms = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (blocked_ms >= kMaxBlockedMs) return false;
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, kBlockedPollMs);
      blocked_ms += kBlockedPollMs;
      continue;
    }
    return false;  // EIO after a hangup, EBADF, or a write of nothing
  }
  return true;
}

std::optional<TerminalSize> window_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return std::nullopt;
  return TerminalSize{ws.ws_row, ws.ws_col};
}

void arm_terminal_restore(int in, int out, const termios& saved, std::string_view enter, std::string_view leave) {
  install_exit_hooks();
  g_armed.store(false);
  g_given_for_stop.store(false);
  g_restore = {in, out, saved, raw_mode_of(saved), enter, leave};
  g_armed.store(true);
}

bool restore_terminal_now() noexcept {
  if (!g_armed.exchange(false)) return false;
  give_back();
  return true;
}

bool terminal_restore_armed() noexcept { return g_armed.load(); }

bool give_terminal_back_for_stop() noexcept {
  if (!g_armed.exchange(false)) return false;
  give_back();
  g_given_for_stop.store(true);
  return true;
}

bool terminal_given_back_for_stop() noexcept { return g_given_for_stop.load(); }

bool take_terminal_after_stop() noexcept {
  // Neither given back nor armed: the program has given the terminal back
  // for good, or not taken it yet.
  if (!g_given_for_stop.exchange(false) && !g_armed.load()) return false;
  const int saved_errno = errno;
  // In the background this stops the process again (SIGTTOU) until the
  // shell brings it to the foreground: the terminal is not ours before that.
  set_mode(g_restore.raw);
  write_all(g_restore.out, g_restore.enter);
  g_armed.store(true);
  errno = saved_errno;
  return true;
}

}  // namespace rt
