// A pseudo-terminal for the terminal backend's tests: the test holds the
// master end and types or reads there; the backend gets the slave end, set up
// the way a shell leaves a terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/terminal/signals.hpp"
#include "runtime/terminal/terminal_backend.hpp"

namespace ptytest {

// Output of the backend arrives at the master a little later than it is
// written: reads wait for it, within limits that only keep a broken test
// from hanging.
constexpr int kArriveMs = 2000;
constexpr int kQuietMs = 100;

class TerminalBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    set_size(25, 80);
    // A terminal the way a shell leaves it.
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    ASSERT_EQ(::tcgetattr(slave_, &cooked_), 0);
  }
  void TearDown() override {
    rt::clear_stop_request();
    ::close(slave_);
    ::close(master_);
  }

  rt::TerminalOptions options() {
    rt::TerminalOptions o;
    o.colors = rt::ColorMode::colors16;
    o.shapes = rt::CursorShapes::decscusr;
    o.esc_ms = 20;
    o.charset = "UTF-8";
    o.pace_ms = [this] { return pace_; };
    return o;
  }

  void set_size(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

  void type(std::string_view bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

  // What the backend wrote, up to a pause of kQuietMs.
  std::string output() {
    std::string out;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, kQuietMs) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // What the backend wrote, up to the first `want` and then a pause of
  // kQuietMs; stops early only after kArriveMs without `want`.
  std::string output_until(std::string_view want) {
    std::string out;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArriveMs);
    while (out.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (::poll(&p, 1, kQuietMs) <= 0) continue;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out + output();
  }

  // Keys read with waits until `count` came (or a generous limit passed).
  std::vector<int> keys(rt::TerminalBackend& b, std::size_t count) {
    std::deque<int> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArriveMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) b.read_keys(got, 0.1);
    return {got.begin(), got.end()};
  }

  // Waits until typed bytes have reached the terminal's input queue.
  void wait_input_queued() {
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kArriveMs), 1);
  }

  int master_ = -1;
  int slave_ = -1;
  termios cooked_{};
  std::int64_t pace_ = 1000;
};

inline bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

inline bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace ptytest
