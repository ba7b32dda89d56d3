// The terminal device itself: finding it, raw mode, whole writes, the window
// size, and putting the terminal back the way the user had it - also from the
// places no destructor reaches (signal handlers, exit, std::terminate) and
// for as long as the process is stopped.
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

#include "runtime/terminal/renderer.hpp"

namespace rt {

// The terminal's file descriptors; closed at the end when they were opened here.
struct TtyFds {
  int in = -1;   // keys are read here, and the terminal's mode is set here
  int out = -1;  // frames are written here
  bool owned = false;

  TtyFds(int in_fd, int out_fd, bool owns) : in(in_fd), out(out_fd), owned(owns) {}
  TtyFds(TtyFds&& other) noexcept : in(other.in), out(other.out), owned(other.owned) { other.owned = false; }
  TtyFds& operator=(TtyFds&&) = delete;
  ~TtyFds();
};

// The controlling terminal (/dev/tty), or standard input and output when they
// are terminals. std::runtime_error "no terminal: ..." otherwise.
TtyFds open_terminal();

// The raw mode made from the user's `mode`: keys arrive as bytes (no signals
// from Ctrl-C/Ctrl-Z/Ctrl-\, no flow control from Ctrl-S/Ctrl-Q, Enter as CR,
// no echo); reads never wait (the caller polls). Async-signal-safe.
termios raw_mode_of(const termios& mode);

// Puts the terminal into raw mode and returns the mode it had.
// std::runtime_error ("no terminal: ...") when `fd` is not a terminal.
termios enter_raw_mode(int fd);

// Writes all of `bytes`, going on after partial writes, EINTR and EAGAIN.
// False when the terminal is gone (or stays blocked for seconds while the fd
// is non-blocking). Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

// The window size; nullopt when the terminal does not tell.
std::optional<TerminalSize> window_size(int fd);

// Records how to give the terminal back: `leave` written to `out`, `saved`
// set on `in`; and how to take it again after a stop: raw mode from `saved`,
// `enter` written. Both texts must stay valid while armed (the renderer's are
// static).
void arm_terminal_restore(int in, int out, const termios& saved, std::string_view enter, std::string_view leave);
// Gives the terminal back if armed, once: any later call does nothing.
// Async-signal-safe; true when this call did it.
bool restore_terminal_now() noexcept;
// True while a restore is armed.
bool terminal_restore_armed() noexcept;

// Around a stop of the process (SIGTSTP, SIGSTOP), async-signal-safe both.
// Gives the terminal back as restore_terminal_now() does, but to be taken
// again; true when it was armed.
bool give_terminal_back_for_stop() noexcept;
// True from give_terminal_back_for_stop() until the terminal is taken again.
bool terminal_given_back_for_stop() noexcept;
// After the process goes on: raw mode and `enter` again, when the terminal
// was given back for the stop, and also when it was kept (a SIGSTOP cannot be
// caught, and the shell may have set its own mode meanwhile). True when it
// did; the screen must then be drawn whole.
bool take_terminal_after_stop() noexcept;

}  // namespace rt
