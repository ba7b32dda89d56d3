// Signals while the terminal is ours: a stop request (SIGINT, SIGTERM, SIGHUP)
// and a resize (SIGWINCH) are only recorded by the handlers, which wake the
// terminal's key wait through a self-pipe. The program asks stop_requested().
// A stop of the process (SIGTSTP) and crashes give the terminal back at once.
#pragma once

#include <signal.h>

#include <cstddef>

namespace rt {

// True once a stop signal came (or the terminal went away): the program
// finishes the record in progress, closes its table and ends.
bool stop_requested();
// The signal that asked to stop; 0 when none did.
int stop_signal();
// Asks to stop as if `signal` had come (the terminal was lost), unless a stop
// is already pending.
void request_stop(int signal);
// Forgets a stop request: the program asked the user and goes on after all.
void clear_stop_request();

// The handlers, installed for as long as the guard lives (one at a time; the
// terminal backend owns it). A second stop signal while the first is still
// pending does not wait for the program: the handler puts the terminal back
// and ends the process with 128 + the signal. Crashes (SIGSEGV, SIGABRT, ...)
// put the terminal back before the previous handling of the signal goes on;
// they run on a stack of their own (for the thread that made the guard), so
// that a stack overflow does so too. SIGTSTP gives the terminal back and stops
// the process; SIGCONT takes the terminal again. SIGPIPE is ignored while the
// guard lives.
class SignalGuard {
 public:
  SignalGuard();  // std::logic_error when another guard lives
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Readable when a signal came; drain() empties it.
  int wake_fd() const { return wake_read_; }
  void drain();
  // True once after each SIGWINCH and each time the process went on after a
  // stop: the size may be new, and the screen must be drawn whole.
  bool take_redraw();

 private:
  void make_crash_stack();
  void drop_crash_stack();

  int wake_read_ = -1;
  int wake_write_ = -1;
  void* crash_stack_ = nullptr;  // its lowest page is the guard
  std::size_t crash_stack_bytes_ = 0;
  stack_t previous_stack_{};
};

}  // namespace rt
