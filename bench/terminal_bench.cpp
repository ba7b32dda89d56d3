// A pass that rewrites one 40-character row per record and offers a frame after
// each (and, with keys:1, looks for a key): the headless console against the
// real backend on a pseudo-terminal, which its throttle keeps within 1.5x.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <thread>

#include "runtime/terminal/terminal_backend.hpp"
#include "runtime/ui/headless.hpp"
#include "runtime/ui/screen.hpp"

namespace {

constexpr int kRecords = 100000;
constexpr int kRowWidth = 40;

// One record: the row shows a counter-like pattern that changes every time.
void rewrite_row(rt::Screen& screen, int record) {
  for (int c = 0; c < kRowWidth; ++c)
    screen.put(12, 20 + c, static_cast<std::uint8_t>('0' + (record + c) % 10), 0x1F);
}

// range(0) 1: a look for a key after each record too, as a pass that lets
// Esc break it off does.
void run_pass(benchmark::State& state, rt::Backend& backend) {
  const bool look_for_keys = state.range(0) != 0;
  rt::Screen screen;
  std::deque<int> keys;
  int record = 0;
  for (auto _ : state) {
    rewrite_row(screen, record++);
    backend.present(screen, false);
    if (look_for_keys) backend.read_keys(keys, 0);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RowPerRecord_Headless(benchmark::State& state) {
  rt::HeadlessBackend backend;
  run_pass(state, backend);
}

// A pseudo-terminal whose other end is read as fast as the backend writes,
// as a terminal emulator would.
class DrainedPty {
 public:
  DrainedPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("no pseudo-terminal");
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &ws);
    reader_ = std::thread([this] {
      char buf[65536];
      pollfd p{master_, POLLIN, 0};
      while (!done_) {
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        bytes_ += n;
      }
    });
  }
  ~DrainedPty() {
    done_ = true;
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  long bytes() const { return bytes_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> done_{false};
  std::atomic<long> bytes_{0};
  std::thread reader_;
};

void BM_RowPerRecord_Terminal(benchmark::State& state) {
  DrainedPty pty;
  rt::TerminalOptions options;
  options.colors = rt::ColorMode::colors16;
  {
    rt::TerminalBackend backend(pty.slave(), options);
    run_pass(state, backend);
  }
  // About what reached the terminal (the last bytes may still be on the way).
  state.counters["bytes_written"] = static_cast<double>(pty.bytes());
}

BENCHMARK(BM_RowPerRecord_Headless)->ArgName("keys")->Arg(0)->Arg(1)->Iterations(kRecords);
BENCHMARK(BM_RowPerRecord_Terminal)->ArgName("keys")->Arg(0)->Arg(1)->Iterations(kRecords);

}  // namespace
