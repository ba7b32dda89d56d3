// The headless console: a backend with no terminal, for tests and benchmarks.
// Keys come from a script, one at a time as a person would type them, with
// pauses that move the virtual clock on; when the script runs dry while the
// program waits for a key, a hook lets the test look at the screen and answer.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "runtime/ui/console.hpp"

namespace rt {

// Thrown when the program waits for a key without limit and the script, even
// after the hook, has none: the test would otherwise hang.
class ScriptRanDry : public std::runtime_error {
 public:
  ScriptRanDry() : std::runtime_error("the key script ran dry while the program waited for a key") {}
};

class HeadlessBackend final : public Backend {
 public:
  void present(const Screen& screen, bool now) override;
  void read_keys(std::deque<int>& keys, double seconds) override;
  void bell() override { ++bells_; }
  // How many times the bell rang.
  int bells() const { return bells_; }

  // Appends keys to the script.
  void type(std::initializer_list<int> keys);
  void type_text(std::string_view text);
  // Appends a pause: the next key arrives that many seconds later.
  void pause(double seconds);
  std::size_t scripted() const { return script_.size(); }

  // Called when the program waits for a key and the script is empty.
  std::function<void()> on_dry;

  // How many frames were shown with now = true (before key waits).
  int frames() const { return frames_; }

 private:
  struct Step {
    int key = 0;
    double pause = 0;  // > 0: a pause, not a key
  };
  std::deque<Step> script_;
  int frames_ = 0;
  int bells_ = 0;
};

}  // namespace rt
