// The terminal's look and the lone-Esc wait, worked out from environment
// texts, and the charset of the locale.
#include "runtime/terminal/terminal_settings.hpp"

#include <langinfo.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <string_view>

namespace rt {

TerminalLook terminal_look(const char* term, const char* colorterm, const char* no_color) {
  const std::string_view t = term ? term : "";
  const std::string_view ct = colorterm ? colorterm : "";
  TerminalLook look;
  // TERM is looked at before COLORTERM, so a console with TERM=linux and COLORTERM=truecolor still
  // gets eight colours.
  if (t == "linux") {
    look.colors = ColorMode::colors8;
    look.shapes = CursorShapes::linux_console;
  } else if (t == "dumb") {
    look.colors = ColorMode::monochrome;
    look.shapes = CursorShapes::none;
  } else if (ct == "truecolor" || ct == "24bit") {
    look.colors = ColorMode::truecolor;
  }
  // Comes last so that it overrides the colours chosen above; the cursor shapes stay as TERM set
  // them.
  if (no_color && *no_color) look.colors = ColorMode::monochrome;
  return look;
}

int esc_timeout_ms(const char* setting) {
  if (!setting || !*setting) return kDefaultEscMs;
  const char* end = setting + std::strlen(setting);
  int ms = 0;
  auto [p, ec] = std::from_chars(setting, end, ms);
  // Requiring p == end turns down "50ms", which parses as 50 but leaves text over; "-1" parses and
  // fails the range; a number too big for int sets ec.
  if (ec != std::errc() || p != end || ms < 0 || ms > kMaxEscMs) return kDefaultEscMs;
  return ms;
}

std::string locale_charset() {
  // A program starts in the "C" locale, so without this call nl_langinfo() would not reflect the
  // user's environment.
  std::setlocale(LC_CTYPE, "");
  const char* name = ::nl_langinfo(CODESET);
  return name && *name ? std::string(name) : std::string("ANSI_X3.4-1968");
}

}  // namespace rt
