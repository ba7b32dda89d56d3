// What the environment says about the terminal: its colours and cursor shapes
// (TERM, COLORTERM, NO_COLOR) and how long a lone Esc waits (QUORVAN_ESC_MS):
// pure functions of the texts given, reading the environment is the caller's;
// and the locale's charset.
#pragma once

#include <string>

#include "runtime/terminal/renderer.hpp"

namespace rt {

struct TerminalLook {
  ColorMode colors = ColorMode::colors16;
  CursorShapes shapes = CursorShapes::decscusr;
  bool operator==(const TerminalLook&) const = default;
};

// Null pointers stand for unset variables. NO_COLOR (not empty) or TERM=dumb
// give monochrome; TERM=linux (the console) eight colours and its own cursor
// shapes; COLORTERM truecolor or 24bit the exact palette; anything else 16.
TerminalLook terminal_look(const char* term, const char* colorterm, const char* no_color);

inline constexpr int kDefaultEscMs = 50;
inline constexpr int kMaxEscMs = 5000;
// QUORVAN_ESC_MS: a whole number of milliseconds 0-5000; anything else, or
// nothing, gives the default.
int esc_timeout_ms(const char* setting);

// The charset of the user's locale (setlocale(LC_CTYPE, "") and
// nl_langinfo(CODESET)): "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"...
std::string locale_charset();

}  // namespace rt
