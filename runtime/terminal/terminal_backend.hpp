// The real terminal as the runtime's backend: raw mode for its lifetime, frames
// from the renderer (throttled), keys through the key decoder, resizes, stops
// and stop signals from the signal guard. It only reads the screen's cells and
// the key bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "runtime/terminal/key_decoder.hpp"
#include "runtime/terminal/renderer.hpp"
#include "runtime/terminal/signals.hpp"
#include "runtime/terminal/tty.hpp"
#include "runtime/ui/console.hpp"

namespace rt {

struct TerminalOptions {
  // From the environment (terminal_settings.hpp) when not given.
  std::optional<ColorMode> colors;
  std::optional<CursorShapes> shapes;
  std::optional<int> esc_ms;
  // The terminal's charset; the locale's (locale_charset()) when not given.
  std::optional<std::string> charset;
  // The clock, in milliseconds, that paces frames and the quick key checks;
  // a steady clock when empty. Tests give one that only moves when told.
  std::function<std::int64_t()> pace_ms;
};

class TerminalBackend final : public Backend {
 public:
  // Frames shown with `now` false come at most this often...
  static constexpr int kFrameMs = 16;
  // ...and a look for keys without waiting polls the terminal at most this often.
  static constexpr int kPollGapMs = 5;

  // The controlling terminal, with the environment's settings.
  // std::runtime_error ("no terminal: ...") when there is none.
  TerminalBackend();
  // An open terminal (one end of a pseudo-terminal, in tests and benchmarks);
  // the fd stays the caller's and must outlive the backend.
  explicit TerminalBackend(int tty_fd, TerminalOptions options = {});
  // Gives the terminal back as it was.
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Screen& screen, bool now) override;
  // Returns at once, with nothing, when a stop was requested (stop_requested()).
  // Keys typed while the terminal is too small for the screen are dropped.
  void read_keys(std::deque<int>& keys, double seconds) override;
  // A stop signal came, or the terminal went away.
  bool stop_requested() const override;
  // BEL goes out with the next present(), drawn or not.
  void bell() override { bell_ = true; }

  // Once the terminal is given back, these cells stay on its normal screen
  // (the closing banner stays in view above the shell's prompt).
  void keep_on_exit(const Screen& screen);

  // False in monochrome: what ISCOLOR() answers.
  bool is_color() const { return colors_ != ColorMode::monochrome; }
  ColorMode colors() const { return colors_; }
  TerminalSize size() const { return size_; }

 private:
  TerminalBackend(TtyFds fds, TerminalOptions options);
  std::int64_t pace_now() const;
  void present_frame(const Screen& screen, bool now);
  void draw(const ScreenCells& cells, const CursorState& cursor);
  void write_out(std::string_view bytes);
  void update_size();
  void redraw_now();  // after a resize or a stop
  // One poll of the terminal and the signal pipe, waiting at most `wait_ms`
  // (-1: without limit); decodes what came.
  void pump(std::deque<int>& keys, int wait_ms);
  void read_input(std::deque<int>& keys, bool hung_up);
  // The request to enlarge the terminal shows instead of the screen.
  bool too_small() const;
  void lost();

  TtyFds fds_;
  ColorMode colors_;
  SignalGuard signals_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::function<std::int64_t()> pace_ms_;
  TerminalSize size_{};

  // The last frame written, kept to draw again after a resize or a stop while
  // the program waits for a key.
  ScreenCells shown_cells_{};
  CursorState shown_cursor_{};
  bool drawn_ = false;
  const Screen* shown_screen_ = nullptr;  // only compared, never read
  std::uint64_t shown_version_ = 0;
  std::int64_t last_frame_ms_ = 0;
  std::int64_t last_poll_ms_ = 0;
  bool polled_ = false;
  bool lost_ = false;  // the terminal went away: nothing more is written
  bool bell_ = false;  // rung since the last present()
  std::optional<ScreenCells> kept_on_exit_;
};

}  // namespace rt
