// The backend under the runtime's screen and keyboard: what shows the cells to
// the user and where keys come from. The real terminal and the headless test
// console implement it; the runtime never knows which one it has. Whoever
// installs a backend also tells the runtime whether it shows colour.
#pragma once

#include <deque>
#include <exception>

#include "runtime/ui/cells.hpp"

namespace rt {

class Screen;

// Thrown out of a wait for a key (or a keyboard poll) once a stop signal has
// come: the program unwinds, closes its table and restores the terminal.
class StopRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "a signal asked the program to stop"; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows the screen. `now` false lets the backend skip the frame when it drew
  // one very recently (frames are throttled so a pass that updates a box per
  // record is not slowed down by the terminal); `now` true always draws, as
  // before a wait for a key.
  virtual void present(const Screen& screen, bool now) = 0;

  // Reads keys into `keys`: `seconds` 0 takes what has arrived without
  // waiting, more than 0 waits at most that long for a key, less than 0 waits
  // without limit. May return with nothing read.
  virtual void read_keys(std::deque<int>& keys, double seconds) = 0;

  // True once something outside the program (a signal, a lost terminal) has
  // asked it to stop: the keyboard then ends the wait with StopRequested.
  virtual bool stop_requested() const { return false; }

  // The terminal's bell (BEL), rung with the next frame: the field editor's
  // answer to a key it refuses when the program gave no bell of its own.
  virtual void bell() {}
};

}  // namespace rt
