// The signal handlers: they record, wake the key wait through the self-pipe,
// and put the terminal back only where the program cannot (a second stop, a
// crash). Everything they touch is a lock-free atomic or async-signal-safe.
#include "runtime/terminal/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/terminal/tty.hpp"

namespace rt {
namespace {

std::atomic<int> g_stop{0};
std::atomic<bool> g_resize{false};
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_guard_alive{false};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in signal handlers");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

struct Previous {
  int signal = 0;
  struct sigaction action {};
  bool replaced = false;
};
// Stop, crash, SIGWINCH and SIGPIPE.
Previous g_previous[std::size(kStopSignals) + std::size(kCrashSignals) + 2];

const struct sigaction* previous_of(int sig) {
  for (const Previous& p : g_previous)
    if (p.signal == sig) return &p.action;
  return nullptr;
}

void wake() {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe is awake already
}

void on_stop(int sig) {
  const int saved_errno = errno;
  int none = 0;
  if (!g_stop.compare_exchange_strong(none, sig)) {
    // The program is still finishing after the first request: the user wants
    // out now.
    restore_terminal_now();
    ::_exit(128 + sig);
  }
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  g_resize.store(true);
  wake();
  errno = saved_errno;
}

void on_crash(int sig) {
  restore_terminal_now();
  // Whatever handled the signal before (the default core dump, a sanitizer's
  // report) goes on as soon as this handler returns.
  if (const struct sigaction* prev = previous_of(sig)) ::sigaction(sig, prev, nullptr);
  ::raise(sig);
}

}  // namespace

bool stop_requested() { return g_stop.load(std::memory_order_relaxed) != 0; }
int stop_signal() { return g_stop.load(); }

void request_stop(int signal) {
  int none = 0;
  g_stop.compare_exchange_strong(none, signal);
  wake();
}

void clear_stop_request() { g_stop.store(0); }

SignalGuard::SignalGuard() {
  if (g_guard_alive.exchange(true)) throw std::logic_error("only one terminal can be in use at a time");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    g_guard_alive.store(false);
    throw std::system_error(err, std::generic_category(), "cannot make the signal pipe");
  }
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  g_wake_fd.store(wake_write_);
  g_resize.store(false);

  std::size_t slot = 0;
  auto install = [&](int sig, void (*handler)(int)) {
    Previous& p = g_previous[slot++];
    p.signal = sig;
    p.replaced = false;
    if (::sigaction(sig, nullptr, &p.action) != 0) return;
    // A signal ignored by whoever started us (nohup, trap '' INT) stays ignored.
    if (!(p.action.sa_flags & SA_SIGINFO) && p.action.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Restarted system calls: the table's reads and writes must not fail with
    // EINTR because the window changed. poll() and nanosleep() still wake.
    sa.sa_flags = SA_RESTART;
    p.replaced = ::sigaction(sig, &sa, nullptr) == 0;
  };
  for (int sig : kStopSignals) install(sig, on_stop);
  for (int sig : kCrashSignals) install(sig, on_crash);
  install(SIGWINCH, on_resize);
  install(SIGPIPE, SIG_IGN);
}

SignalGuard::~SignalGuard() {
  for (Previous& p : g_previous) {
    if (p.replaced) ::sigaction(p.signal, &p.action, nullptr);
    p = Previous{};
  }
  g_wake_fd.store(-1);
  g_resize.store(false);
  ::close(wake_read_);
  ::close(wake_write_);
  g_guard_alive.store(false);
}

void SignalGuard::drain() {
  char buf[64];
  while (::read(wake_read_, buf, sizeof buf) > 0) {
  }
}

bool SignalGuard::take_resize() { return g_resize.load(std::memory_order_relaxed) && g_resize.exchange(false); }

}  // namespace rt
