// The current runtime: one per process by default, replaceable by tests.
#include "runtime/runtime.hpp"

#include "runtime/headless.hpp"

namespace rt {

namespace {
Runtime& default_runtime() {
  static Runtime instance;
  return instance;
}
Runtime* current = nullptr;
}  // namespace

Runtime::Runtime()
    : clock(std::make_unique<VirtualClock>()),
      backend(std::make_unique<HeadlessBackend>()),
      speaker(std::make_unique<RecordingSpeaker>(*clock)) {}
Runtime::~Runtime() = default;

void pause_steps(int steps) {
  Runtime& rt = runtime();
  if (steps <= 0 || rt.animation_step <= 0) return;
  rt.backend->present(rt.screen, false);
  rt.pause_owed += steps * rt.animation_step;
  if (rt.pause_owed >= 0.001) settle_pauses();
}

void settle_pauses() {
  Runtime& rt = runtime();
  if (rt.pause_owed <= 0) return;
  rt.clock->sleep_for(rt.pause_owed);
  rt.pause_owed = 0;
}

Runtime& runtime() { return current ? *current : default_runtime(); }

RuntimeScope::RuntimeScope() : own_(std::make_unique<Runtime>()), previous_(current) { current = own_.get(); }
RuntimeScope::~RuntimeScope() {
  // The runtime ends while it is still current, so whatever its parts do as
  // they close (a table flushing) reaches this runtime, not the previous one.
  own_.reset();
  current = previous_;
}

}  // namespace rt
