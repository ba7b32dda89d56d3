// The signal handlers: they record, wake the key wait through the self-pipe,
// and put the terminal back only where the program cannot (a second stop, a
// crash, a stop of the process). Everything they touch is a lock-free atomic
// or async-signal-safe. Crashes are handled on a stack of their own.
#include "runtime/terminal/signals.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/terminal/tty.hpp"

namespace rt {
namespace {

std::atomic<int> g_stop{0};
std::atomic<bool> g_redraw{false};
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_guard_alive{false};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in signal handlers");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// What a stop or a continue of the process lets in between: the handlers of
// these wait until the terminal is given back or taken again.
constexpr int kHeldDuringStop[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP};

struct Previous {
  int signal = 0;
  struct sigaction action {};
  bool replaced = false;
};
// Stop, crash, SIGWINCH, SIGTSTP, SIGCONT and SIGPIPE.
Previous g_previous[std::size(kStopSignals) + std::size(kCrashSignals) + 4];

// The stack the crash handlers run on: a stack overflow leaves none for
// them. Room for them and for a sanitizer's report after them; the page below
// it stays inaccessible, so that overrunning it faults instead of writing over
// whatever lies there.
constexpr std::size_t kCrashStackBytes = 256 * 1024;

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
  g_redraw.store(true);
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (take_terminal_after_stop()) {
    // Whatever the shell wrote meanwhile is on the screen, and the window
    // may have another size now.
    g_redraw.store(true);
    wake();
  }
  errno = saved_errno;
}

// SIGTSTP (kill -TSTP; in raw mode Ctrl-Z is a key, not a signal): the
// terminal goes back to the user before the process stops, here in the
// handler, since a pass in progress may not look at its keys for a while.
void on_suspend(int) {
  const int saved_errno = errno;
  give_terminal_back_for_stop();
  struct sigaction stop_now {}, ours {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  ::sigaction(SIGTSTP, &stop_now, &ours);
  sigset_t tstp, held;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &held);
  // The process stops here; SIGCONT, not held, runs on_continue before
  // raise() returns.
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &held, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  // Not stopped after all (the kernel does not stop an orphaned process
  // group): nobody else takes the terminal again.
  if (terminal_given_back_for_stop()) on_continue(SIGCONT);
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
  g_redraw.store(false);
  make_crash_stack();

  std::size_t slot = 0;
  auto install = [&](int sig, void (*handler)(int), std::span<const int> held = {}) {
    Previous& p = g_previous[slot++];
    p.signal = sig;
    p.replaced = false;
    if (::sigaction(sig, nullptr, &p.action) != 0) return;
    // A signal ignored by whoever started us (nohup, trap '' INT) stays ignored.
    if (!(p.action.sa_flags & SA_SIGINFO) && p.action.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int h : held) sigaddset(&sa.sa_mask, h);
    // Restarted system calls: the table's reads and writes must not fail with
    // EINTR because the window changed. poll() and nanosleep() still wake.
    // On the guard's own stack: a crash from a stack overflow needs it, and
    // it does the others no harm.
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    p.replaced = ::sigaction(sig, &sa, nullptr) == 0;
  };
  for (int sig : kStopSignals) install(sig, on_stop);
  for (int sig : kCrashSignals) install(sig, on_crash);
  install(SIGWINCH, on_resize);
  install(SIGTSTP, on_suspend, kHeldDuringStop);
  install(SIGCONT, on_continue, kHeldDuringStop);
  install(SIGPIPE, SIG_IGN);
}

SignalGuard::~SignalGuard() {
  for (Previous& p : g_previous) {
    if (p.replaced) ::sigaction(p.signal, &p.action, nullptr);
    p = Previous{};
  }
  drop_crash_stack();
  g_wake_fd.store(-1);
  g_redraw.store(false);
  ::close(wake_read_);
  ::close(wake_write_);
  g_guard_alive.store(false);
}

void SignalGuard::make_crash_stack() {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const std::size_t size = std::max<std::size_t>(kCrashStackBytes, SIGSTKSZ);
  void* base = ::mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // Without it the handlers still run on the program's stack: only a crash
  // from a stack overflow then leaves the terminal as it is.
  if (base == MAP_FAILED) return;
  stack_t ours{};
  ours.ss_sp = static_cast<char*>(base) + guard;
  ours.ss_size = size;
  if (::mprotect(base, guard, PROT_NONE) != 0 || ::sigaltstack(&ours, &previous_stack_) != 0) {
    ::munmap(base, guard + size);
    return;
  }
  crash_stack_ = base;
  crash_stack_bytes_ = guard + size;
}

void SignalGuard::drop_crash_stack() {
  if (!crash_stack_) return;
  // The stack in use before comes back: a sanitizer's, or none (SS_DISABLE).
  ::sigaltstack(&previous_stack_, nullptr);
  ::munmap(crash_stack_, crash_stack_bytes_);
  crash_stack_ = nullptr;
}

void SignalGuard::drain() {
  char buf[64];
  while (::read(wake_read_, buf, sizeof buf) > 0) {
  }
}

bool SignalGuard::take_redraw() { return g_redraw.load(std::memory_order_relaxed) && g_redraw.exchange(false); }

}  // namespace rt
