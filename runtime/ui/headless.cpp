// The headless console's key script and its waits on the runtime's clock.
#include "runtime/ui/headless.hpp"

#include "runtime/lang/clock.hpp"

namespace rt {

void HeadlessBackend::present(const Screen&, bool now) {
  if (now) ++frames_;
}

void HeadlessBackend::type(std::initializer_list<int> keys) {
  for (int key : keys) script_.push_back({key, 0});
}

void HeadlessBackend::type_text(std::string_view text) {
  for (char c : text) script_.push_back({static_cast<unsigned char>(c), 0});
}

void HeadlessBackend::pause(double seconds) {
  if (seconds > 0) script_.push_back({0, seconds});
}

void HeadlessBackend::read_keys(std::deque<int>& keys, double seconds) {
  Clock& clock = rt::clock();
  const double deadline = seconds > 0 ? clock.now() + seconds : 0;
  while (true) {
    if (script_.empty() && seconds != 0 && on_dry) on_dry();
    if (script_.empty()) {
      if (seconds < 0) throw ScriptRanDry();
      if (seconds > 0) clock.sleep_until(deadline);
      return;
    }
    Step& step = script_.front();
    if (step.pause <= 0) {
      keys.push_back(step.key);
      script_.pop_front();
      return;
    }
    // A pause: the time passes while the program waits, up to its limit.
    if (seconds == 0) return;
    const double left = seconds < 0 ? step.pause : deadline - clock.now();
    if (left < step.pause) {
      step.pause -= left;
      clock.sleep_until(deadline);
      return;
    }
    clock.sleep_for(step.pause);
    script_.pop_front();
  }
}

}  // namespace rt
