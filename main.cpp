// quorvan: starts the program on the real terminal and clock. Until the replace
// program lands it shows who it is and waits for a key; --version needs no terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/version.hpp"
#include "runtime/console.hpp"
#include "runtime/headless.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/runtime.hpp"
#include "runtime/screen.hpp"
#include "runtime/terminal/signals.hpp"
#include "runtime/terminal/terminal_backend.hpp"

namespace {

std::string title() { return std::string(app::program_name()) + ' ' + std::string(app::program_version()); }

// The pause step of the box animations; QUORVAN_ANIMATION=0 turns them off.
double animation_step() {
  const char* setting = std::getenv("QUORVAN_ANIMATION");
  return setting && std::strcmp(setting, "0") == 0 ? 0 : 0.002;
}

void install_terminal() {
  rt::Runtime& r = rt::runtime();
  auto terminal = std::make_unique<rt::TerminalBackend>();
  r.color_display = terminal->is_color();
  r.clock = std::make_unique<rt::SteadyClock>();
  r.backend = std::move(terminal);
  r.animation_step = animation_step();
}

// Gives the terminal back (the backend's destructor does it); whatever still
// touches the screen afterwards reaches the headless console.
void restore_terminal() { rt::runtime().backend = std::make_unique<rt::HeadlessBackend>(); }

void placeholder_screen() {
  rt::SCROLL({});
  rt::DEVPOS({rt::Value(11), rt::Value(30)});
  rt::DEVOUT({rt::Value(title())});
  rt::DEVPOS({rt::Value(13), rt::Value(28)});
  rt::DEVOUT({rt::Value("Press any key to leave.")});
  while (rt::INKEY({rt::Value(0)}).num() == 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", title().c_str());
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "usage: quorvan [--version]\n");
    return 2;
  }
  try {
    install_terminal();
    placeholder_screen();
    restore_terminal();
    return 0;
  } catch (const rt::StopRequested&) {
    // Stopped by a signal: the terminal is given back and the status is 1.
    restore_terminal();
    return 1;
  } catch (const std::exception& e) {
    restore_terminal();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
