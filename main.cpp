// quorvan: reads the command line, puts the runtime on the real terminal,
// clock and speaker, and runs the replace program. However it ends, the table
// is closed and the terminal given back before the process exits.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/codepage_setting.hpp"
#include "app/command_line.hpp"
#include "app/replace.hpp"
#include "app/usage.hpp"
#include "app/version.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/lang/printable.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sound/sound.hpp"
#include "runtime/terminal/terminal_backend.hpp"
#include "runtime/ui/console.hpp"
#include "runtime/ui/error_report.hpp"
#include "runtime/ui/headless.hpp"
#include "toolkit/video.hpp"

namespace {

std::string title() { return std::string(app::program_name()) + ' ' + std::string(app::program_version()); }

// The pause step of the box animations; QUORVAN_ANIMATION=0 turns them off.
double animation_step() {
  const char* setting = std::getenv("QUORVAN_ANIMATION");
  return setting && std::strcmp(setting, "0") == 0 ? 0 : 0.002;
}

// The clock and the speaker come first: a sound log that cannot be used is
// told on stderr before the terminal's alternate screen would cover it.
rt::TerminalBackend& install_terminal() {
  rt::install_clock(std::make_unique<rt::SteadyClock>());
  rt::install_speaker(rt::make_speaker_from_environment(rt::clock()));
  auto terminal = std::make_unique<rt::TerminalBackend>();
  rt::TerminalBackend& backend = *terminal;
  rt::ui().color_display = terminal->is_color();
  rt::ui().backend = std::move(terminal);
  return backend;
}

// Closes what is open (a fault then only goes to stderr) and gives the
// terminal back; whatever touches the screen afterwards reaches the headless
// console. Messages on stderr go through printable(): they may hold a table's
// file name, which anyone who can write to the folder chooses.
void finish() {
  try {
    rt::DBCLOSEALL({});
  } catch (const std::exception& e) {
    rt::ui().backend = std::make_unique<rt::HeadlessBackend>();
    std::fprintf(stderr, "quorvan: %s\n", rt::printable(e.what()).c_str());
    return;
  }
  rt::ui().backend = std::make_unique<rt::HeadlessBackend>();
}

// The folder given on the command line becomes the current one.
bool start_in(const char* folder) {
  struct stat st {};
  if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    const bool is_file = ::stat(folder, &st) == 0;
    std::fprintf(stderr, "quorvan: %s: %s\n", rt::printable(folder).c_str(),
                 is_file ? "not a folder (to change one table from a script: quorvan replace TABLE FIELD SEARCH "
                           "REPLACEMENT)"
                         : "no such folder");
    return false;
  }
  if (::chdir(folder) != 0) {
    std::fprintf(stderr, "quorvan: cannot start in %s: %s\n", rt::printable(folder).c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", title().c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("%s\n%s", title().c_str(), app::help_text().c_str());
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "replace") == 0) return app::replace_command(argc - 2, argv + 2);
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "quorvan: unknown argument '%s' (usage: quorvan [FOLDER], quorvan replace ..., or quorvan --help)\n",
                 rt::printable(argv[argc > 2 && argv[1][0] != '-' ? 2 : 1]).c_str());
    return 2;
  }
  if (argc == 2 && !start_in(argv[1])) return 2;
  if (const std::string fault = app::codepage_setting_fault(); !fault.empty()) {
    std::fprintf(stderr, "quorvan: %s\n", fault.c_str());
    return 2;
  }
  // A file size limit (ulimit -f) must make a write fail with a message, not
  // end the program in the middle of a table.
  ::signal(SIGXFSZ, SIG_IGN);
  rt::Runtime runtime;
  toolkit::AnimationStep pace(animation_step());
  try {
    rt::TerminalBackend& terminal = install_terminal();
    app::REPLACE({});
    // The closing banner stays in view after the program has left.
    terminal.keep_on_exit(rt::ui().screen);
    finish();
    return 0;
  } catch (const rt::StopRequested&) {
    finish();
    return 1;
  } catch (const rt::QuitRequested&) {
    finish();
    return 1;
  } catch (const rt::Error& e) {
    finish();
    std::fprintf(stderr, "quorvan: %s\n", rt::printable(e.description()).c_str());
    return 1;
  } catch (const std::exception& e) {
    finish();
    std::fprintf(stderr, "quorvan: %s\n", rt::printable(e.what()).c_str());
    return 1;
  }
}
