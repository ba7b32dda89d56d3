// quorvan: reads the command line, puts the runtime on the real terminal,
// clock and speaker, and runs the replace program. However it ends, the table
// is closed and the terminal given back before the process exits.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/replace.hpp"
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

const char* const help_text =
    "Usage: quorvan [--help | --version]\n"
    "\n"
    "Searches and replaces text inside one character field of every record of a\n"
    "dBASE table (.DBF) in the current folder. Before anything is changed the\n"
    "table is copied to NAME.$$$ beside it; the table is then opened for\n"
    "exclusive use (with retries when another program holds it).\n"
    "\n"
    "Screens and keys:\n"
    "  file list      Up/Down/PgUp/PgDn/Home/End move, a letter jumps, Enter picks, Esc leaves\n"
    "  forms          type to overwrite, Ins toggles insert, Left/Right/Home/End,\n"
    "                 Backspace, Del, Ctrl-Y clears to the end, Ctrl-U undoes,\n"
    "                 Enter/Tab/Down next entry, Up/Shift-Tab back, PgDn ends, Esc leaves\n"
    "  field name     Alt-F lists the table's fields\n"
    "  questions      Left/Right choose, Enter takes, or the first letter of a choice\n"
    "  during a pass  Esc asks whether to stop\n"
    "\n"
    "Search text: a tilde (~) stands for a blank. With \"Literal\" set to T, a text\n"
    "holding CHR() is an expression, e.g. CHR(13)+CHR(10) for a line break.\n"
    "\n"
    "Environment:\n"
    "  LOCALPATH, NETPATH   working folders (LOCALPATH may hold COLORS.MEM)\n"
    "  QUORVAN_SOUND        auto (default), audio, pcspkr, bell or off\n"
    "  QUORVAN_SOUND_LOG    a file that gets a line for every tone played\n"
    "  QUORVAN_ANIMATION    0 turns the box animations off\n"
    "  QUORVAN_ESC_MS       how long Esc waits for the rest of a key (default 50)\n"
    "  NO_COLOR             monochrome screens\n";

// The pause step of the box animations; QUORVAN_ANIMATION=0 turns them off.
double animation_step() {
  const char* setting = std::getenv("QUORVAN_ANIMATION");
  return setting && std::strcmp(setting, "0") == 0 ? 0 : 0.002;
}

rt::TerminalBackend& install_terminal() {
  auto terminal = std::make_unique<rt::TerminalBackend>();
  rt::TerminalBackend& backend = *terminal;
  rt::ui().color_display = terminal->is_color();
  rt::install_clock(std::make_unique<rt::SteadyClock>());
  rt::ui().backend = std::move(terminal);
  rt::install_speaker(rt::make_speaker_from_environment(rt::clock()));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", title().c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("%s\n%s", title().c_str(), help_text);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "quorvan: unknown argument '%s' (usage: quorvan [--help | --version])\n",
                 rt::printable(argv[1]).c_str());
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
