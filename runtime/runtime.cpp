// The current runtime: one per process by default, replaceable by tests.
#include "runtime/runtime.hpp"

namespace rt {

namespace {
Runtime& default_runtime() {
  static Runtime instance;
  return instance;
}
Runtime* current = nullptr;
}  // namespace

Runtime& runtime() { return current ? *current : default_runtime(); }

RuntimeScope::RuntimeScope() : own_(std::make_unique<Runtime>()), previous_(current) { current = own_.get(); }
RuntimeScope::~RuntimeScope() { current = previous_; }

}  // namespace rt
