// The terminal backend: the frame throttle, the key wait (poll on the terminal
// and the signal pipe, with the decoder's lone-Esc deadline), redraws after a
// resize or a stop, and raw mode from construction to destruction.
#include "runtime/terminal/terminal_backend.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "runtime/terminal/terminal_settings.hpp"
#include "runtime/ui/screen.hpp"

namespace rt {
namespace {

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The pacing clock is read on every frame a pass offers: the coarse monotonic
// clock costs a few nanoseconds and its millisecond or so of grain is plenty
// for a 16 ms throttle.
std::int64_t coarse_ms() {
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return steady_ms();
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TerminalLook look_for(const TerminalOptions& options) {
  const TerminalLook env = terminal_look(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  return {options.colors.value_or(env.colors), options.shapes.value_or(env.shapes)};
}

int esc_ms_for(const TerminalOptions& options) {
  static const int from_env = esc_timeout_ms(std::getenv("QUORVAN_ESC_MS"));
  return options.esc_ms.value_or(from_env);
}

// The longest wait read_keys() takes in one go (a month): keeps the
// millisecond arithmetic far from overflow for INKEY(1e300).
constexpr double kMaxWaitSeconds = 30.0 * 24 * 3600;
// Bytes read in one pump at most, so that a flood of input cannot keep the
// program from its screen.
constexpr std::size_t kMaxReadPerPump = 64 * 1024;

}  // namespace

TerminalBackend::TerminalBackend() : TerminalBackend(open_terminal(), TerminalOptions{}) {}

TerminalBackend::TerminalBackend(int tty_fd, TerminalOptions options)
    : TerminalBackend(TtyFds(tty_fd, tty_fd, false), std::move(options)) {}

TerminalBackend::TerminalBackend(TtyFds fds, TerminalOptions options)
    : fds_(std::move(fds)),
      colors_(look_for(options).colors),
      renderer_(colors_, look_for(options).shapes, options.charset ? *options.charset : locale_charset()),
      decoder_(esc_ms_for(options)),
      pace_ms_(std::move(options.pace_ms)) {
  const termios saved = enter_raw_mode(fds_.in);
  arm_terminal_restore(fds_.in, fds_.out, saved, Renderer::enter_sequence(), renderer_.leave_sequence());
  update_size();
  write_out(Renderer::enter_sequence());
}

TerminalBackend::~TerminalBackend() {
  restore_terminal_now();
  if (kept_on_exit_ && !lost_) write_all(fds_.out, renderer_.lines(*kept_on_exit_));
}

void TerminalBackend::keep_on_exit(const Screen& screen) { kept_on_exit_ = screen.cells(); }

std::int64_t TerminalBackend::pace_now() const { return pace_ms_ ? pace_ms_() : coarse_ms(); }

void TerminalBackend::update_size() {
  // A terminal that does not tell its size is taken to fit the screen.
  size_ = window_size(fds_.out).value_or(window_size(fds_.in).value_or(TerminalSize{}));
}

void TerminalBackend::write_out(std::string_view bytes) {
  if (lost_ || bytes.empty()) return;
  if (!write_all(fds_.out, bytes)) lost();
}

void TerminalBackend::lost() {
  lost_ = true;
  request_stop(SIGHUP);
}

void TerminalBackend::draw(const ScreenCells& cells, const CursorState& cursor) {
  write_out(renderer_.render(cells, cursor, size_));
  if (&cells != &shown_cells_) shown_cells_ = cells;
  shown_cursor_ = cursor;
  drawn_ = true;
}

void TerminalBackend::present(const Screen& screen, bool now) {
  present_frame(screen, now);
  if (bell_) {
    bell_ = false;
    write_out("\a");
  }
}

void TerminalBackend::present_frame(const Screen& screen, bool now) {
  bool whole = false;  // after a resize or a stop
  if (signals_.take_redraw()) {
    update_size();
    renderer_.invalidate();
    whole = true;
  }
  if (!whole && drawn_ && shown_screen_ == &screen && screen.version() == shown_version_) return;
  const std::int64_t t = pace_now();
  if (!now && !whole && drawn_ && t - last_frame_ms_ < kFrameMs) return;
  draw(screen.cells(), screen.cursor());
  shown_screen_ = &screen;
  shown_version_ = screen.version();
  last_frame_ms_ = t;
}

void TerminalBackend::redraw_now() {
  update_size();
  renderer_.invalidate();
  // The program may be waiting for a key and draw nothing until one comes:
  // the last frame goes up again at once, whole, placed for the size now.
  if (drawn_) draw(shown_cells_, shown_cursor_);
}

void TerminalBackend::read_keys(std::deque<int>& keys, double seconds) {
  if (stop_requested() || lost_) return;
  if (seconds == 0) {
    // A pass may look for a key once per record: the terminal is asked only
    // every few milliseconds, so a million looks are not a million syscalls.
    const std::int64_t t = pace_now();
    if (polled_ && t - last_poll_ms_ < kPollGapMs) return;
    polled_ = true;
    last_poll_ms_ = t;
    pump(keys, 0);
    return;
  }
  const bool limited = seconds > 0;
  const std::int64_t deadline =
      limited ? steady_ms() + static_cast<std::int64_t>(std::min(seconds, kMaxWaitSeconds) * 1000.0 + 0.5) : 0;
  while (!stop_requested() && !lost_) {
    const std::int64_t t = steady_ms();
    std::int64_t wait = limited ? std::max<std::int64_t>(0, deadline - t) : -1;
    if (auto esc = decoder_.ms_until_timeout(t)) wait = wait < 0 ? *esc : std::min<std::int64_t>(wait, *esc);
    pump(keys, static_cast<int>(std::min<std::int64_t>(wait, INT_MAX)));
    if (!keys.empty()) return;
    if (limited && steady_ms() >= deadline) return;
  }
}

void TerminalBackend::pump(std::deque<int>& keys, int wait_ms) {
  pollfd fds[2] = {{fds_.in, POLLIN, 0}, {signals_.wake_fd(), POLLIN, 0}};
  const int n = ::poll(fds, 2, wait_ms);
  if (n < 0 && errno != EINTR && errno != EAGAIN) {
    lost();
    return;
  }
  if (n > 0 && (fds[1].revents & POLLIN)) signals_.drain();
  // Keys first, with the size the user saw as they typed them: a key typed
  // while the screen was hidden and read only once the window is large again
  // is still dropped.
  const std::size_t before = keys.size();
  if (n > 0 && fds[0].revents) read_input(keys, fds[0].revents & (POLLHUP | POLLERR | POLLNVAL));
  for (int key : decoder_.timeout(steady_ms())) keys.push_back(key);
  // While the terminal is too small for the screen the user sees only the
  // request to enlarge it: keys then would act on a screen nobody sees.
  if (too_small()) keys.resize(before);
  if (signals_.take_redraw()) redraw_now();
}

bool TerminalBackend::too_small() const { return size_.rows < kScreenRows || size_.cols < kScreenCols; }

void TerminalBackend::read_input(std::deque<int>& keys, bool hung_up) {
  char buf[4096];
  std::size_t total = 0;
  while (total < kMaxReadPerPump) {
    const ssize_t n = ::read(fds_.in, buf, sizeof buf);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      for (int key : decoder_.feed({buf, static_cast<std::size_t>(n)}, steady_ms())) keys.push_back(key);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more: all there was (or another reader of the terminal was
    // quicker), unless the terminal hung up.
    if (n == 0 && !hung_up) return;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    lost();  // end of file after a hangup, EIO
    return;
  }
}

bool TerminalBackend::stop_requested() const { return rt::stop_requested(); }

}  // namespace rt
