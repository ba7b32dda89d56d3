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

#include "app/command/command_line.hpp"
#include "app/command/program_call.hpp"
#include "app/command/restore_command.hpp"
#include "app/command/usage.hpp"
#include "app/command/version.hpp"
#include "app/screens/replace.hpp"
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
  const app::ProgramCall call = app::read_program_call({argv, static_cast<std::size_t>(argc)});
  switch (call.action) {
    case app::ProgramCall::Action::version:
      std::fputs(app::version_text().c_str(), stdout);
      return 0;
    case app::ProgramCall::Action::help:
      std::printf("%s\n%s", title().c_str(), app::help_text().c_str());
      return 0;
    case app::ProgramCall::Action::replace_help:
      std::fputs(app::replace_help_text().c_str(), stdout);
      return 0;
    case app::ProgramCall::Action::restore_help:
      std::fputs(app::restore_help_text().c_str(), stdout);
      return 0;
    case app::ProgramCall::Action::restore:
      return app::restore_command(argc - call.replace_args, argv + call.replace_args);
    case app::ProgramCall::Action::replace:
      return app::replace_command(argc - call.replace_args, argv + call.replace_args);
    case app::ProgramCall::Action::refused:
      std::fprintf(stderr, "quorvan: %s\n", call.refusal.c_str());
      return 2;
    case app::ProgramCall::Action::screens:
      break;
  }
  if (call.folder && !start_in(call.folder->c_str())) return 2;
  if (const std::string fault = app::screens_codepage_fault(); !fault.empty()) {
    std::fprintf(stderr, "quorvan: %s\n", fault.c_str());
    return 2;
  }
  // A file size limit (ulimit -f) must make a write fail with a message, not
  // end the program in the middle of a table.
  ::signal(SIGXFSZ, SIG_IGN);
  rt::Runtime runtime;
  toolkit::AnimationStep pace(animation_step());
  try {
    if (const std::string fault = app::screens_open_times_file(); !fault.empty())
      std::fprintf(stderr, "quorvan: QUORVAN_TIMES: %s; no times are written\n", rt::printable(fault).c_str());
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
