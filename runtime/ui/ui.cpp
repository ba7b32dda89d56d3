// The current screen and keyboard state.
#include "runtime/ui/ui.hpp"

#include "runtime/lang/current.hpp"
#include "runtime/ui/getread.hpp"
#include "runtime/ui/headless.hpp"

namespace rt {

Ui::Ui() : backend(std::make_unique<HeadlessBackend>()) {}
Ui::~Ui() = default;

Ui& ui() { return Current<Ui>::get(); }

}  // namespace rt
