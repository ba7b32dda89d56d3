// keyecho: a small program on the real terminal backend for the end-to-end
// tests. It draws known cells (all 256 bytes, a few attributes) and shows every
// key it reads as its code; the test scripts look at it through tmux.
//
// Rows 0-3: the bytes 0-255, 64 a row, in 0x07. Row 5: eight X cells in each
// attribute of kAttributes, one sample every 10 columns. Row 10 "KEY <code>",
// row 11 "N <keys read>", row 12 "LAST <up to 12 codes>", row 13 "PID <pid>".
// Ends on 'q' twice (status 0) or on a stop signal (128 + the signal).
// --slow-stop: after a stop request it goes on for 10 s ("STOPPING" on row 14).
// --fail-keys: 'X' throws an exception to the top (status 1), 'T' calls
// std::terminate, 'O' recurses until the stack overflows.
// --busy: 'B' starts a loop like a replace pass: it counts on row 15 ("BUSY
// <n>") and draws frames, never reading a key, until a stop signal comes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/runtime.hpp"
#include "runtime/terminal/signals.hpp"
#include "runtime/terminal/terminal_backend.hpp"
#include "runtime/ui/console.hpp"
#include "runtime/ui/headless.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/screen.hpp"

namespace {

constexpr std::uint8_t kAttributes[] = {0x07, 0x1F, 0x4E, 0x70, 0x0C, 0x8F, 0xF0, 0x2A};

void write_row(int row, const std::string& text) {
  rt::Screen& screen = rt::ui().screen;
  for (int col = 0; col < rt::kScreenCols; ++col) {
    const std::uint8_t ch = col < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[col]) : ' ';
    screen.put(row, col, ch, 0x07);
  }
}

void draw_cells() {
  rt::Screen& screen = rt::ui().screen;
  screen.clear(0x07);
  for (int b = 0; b < 256; ++b) screen.put(b / 64, b % 64, static_cast<std::uint8_t>(b), 0x07);
  int col = 0;
  for (std::uint8_t attr : kAttributes) {
    for (int i = 0; i < 8; ++i) screen.put(5, col + i, 'X', attr);
    col += 10;
  }
  write_row(13, "PID " + std::to_string(::getpid()));
}

[[noreturn]] void terminate_now() noexcept { std::terminate(); }

// Always true, but the compiler cannot know: the recursion below is neither
// proven endless (a warning) nor turned into a loop.
volatile bool g_deeper = true;

// Each frame holds a buffer the next call reads, and the sum is taken after
// the call returns, so no call is a tail call.
[[gnu::noinline]] int overflow_stack(const volatile char* outer) {
  volatile char frame[512];
  frame[0] = static_cast<char>(outer ? outer[0] + 1 : 1);
  if (!g_deeper) return frame[0];
  return overflow_stack(frame) + frame[0];
}

// A pass over a table that never ends: frames offered all the time, keys
// never read, the stop request looked at after each "record".
int busy_pass() {
  for (long n = 1;; ++n) {
    if (rt::stop_requested()) return 128 + rt::stop_signal();
    write_row(15, "BUSY " + std::to_string(n));
    rt::ui().backend->present(rt::ui().screen, false);
    ::usleep(1000);
  }
}

int run(bool slow_stop, bool fail_keys, bool busy) {
  draw_cells();
  std::deque<int> last;
  long count = 0;
  int previous = 0;
  write_row(10, "KEY");
  write_row(11, "N 0");
  while (true) {
    int key = 0;
    try {
      key = static_cast<int>(rt::INKEY({rt::Value(0)}).num());
    } catch (const rt::StopRequested&) {
      // The keyboard gives up its wait once a stop signal has come.
    }
    if (rt::stop_requested()) {
      if (slow_stop) {
        // A program busy finishing its record: a second stop signal must
        // not have to wait for it.
        write_row(14, "STOPPING");
        rt::ui().backend->present(rt::ui().screen, true);
        rt::clock().sleep_for(10);
      }
      return 128 + rt::stop_signal();
    }
    if (key == 0) continue;
    ++count;
    last.push_back(key);
    if (last.size() > 12) last.pop_front();
    std::string codes = "LAST";
    for (int k : last) codes += ' ' + std::to_string(k);
    write_row(10, "KEY " + std::to_string(key));
    write_row(11, "N " + std::to_string(count));
    write_row(12, codes);
    if (key == 'q' && previous == 'q') return 0;
    if (fail_keys && key == 'X') throw std::runtime_error("keyecho: failing on purpose");
    if (fail_keys && key == 'T') terminate_now();
    if (fail_keys && key == 'O') return overflow_stack(nullptr);
    if (busy && key == 'B') return busy_pass();
    previous = key;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool slow_stop = false, fail_keys = false, busy = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--slow-stop") == 0) slow_stop = true;
    else if (std::strcmp(argv[i], "--fail-keys") == 0) fail_keys = true;
    else if (std::strcmp(argv[i], "--busy") == 0) busy = true;
    else {
      std::fprintf(stderr, "usage: keyecho [--slow-stop] [--fail-keys] [--busy]\n");
      return 2;
    }
  }
  rt::Runtime runtime;
  try {
    auto terminal = std::make_unique<rt::TerminalBackend>();
    rt::ui().color_display = terminal->is_color();
    rt::install_clock(std::make_unique<rt::SteadyClock>());
    rt::ui().backend = std::move(terminal);
    const int status = run(slow_stop, fail_keys, busy);
    rt::ui().backend = std::make_unique<rt::HeadlessBackend>();  // gives the terminal back
    return status;
  } catch (const std::exception& e) {
    rt::ui().backend = std::make_unique<rt::HeadlessBackend>();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
