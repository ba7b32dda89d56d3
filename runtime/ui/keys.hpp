// The runtime's key codes (xBase codes): what INKEY() gives for each key.
// ASCII characters are their byte, control bytes their value; every other
// character typed is a character key, whatever the code page of the text it
// goes into. Keys 128-255 (put in the type-ahead as bytes by __KEYBOARD) are
// bytes of the text page.
#pragma once

#include <optional>

namespace rt {

inline constexpr int kCharacterBase = 0x200000;
inline constexpr char32_t kLastCharacter = 0x10FFFF;
constexpr int character_key(char32_t c) { return kCharacterBase + static_cast<int>(c); }
constexpr std::optional<char32_t> character_of(int key) {
  if (key < kCharacterBase || key > kCharacterBase + static_cast<int>(kLastCharacter)) return std::nullopt;
  return static_cast<char32_t>(key - kCharacterBase);
}

namespace keycode {
inline constexpr int kHome = 1;
inline constexpr int kCtrlRight = 2;
inline constexpr int kPgDn = 3;
inline constexpr int kRight = 4;
inline constexpr int kUp = 5;
inline constexpr int kEnd = 6;
inline constexpr int kDel = 7;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kPgUp = 18;
inline constexpr int kLeft = 19;
inline constexpr int kCtrlU = 21;
inline constexpr int kIns = 22;
inline constexpr int kCtrlEnd = 23;  // also Ctrl-W
inline constexpr int kDown = 24;
inline constexpr int kCtrlY = 25;
inline constexpr int kCtrlLeft = 26;
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
inline constexpr int kCtrlHome = 29;
inline constexpr int kCtrlPgDn = 30;
inline constexpr int kCtrlPgUp = 31;
inline constexpr int kShiftTab = 271;
// F2..F10 are -1..-9.
constexpr int function_key(int n) { return n == 1 ? kF1 : 1 - n; }
// Alt+letter by the PC scan code of the letter's key; 0 for a non-letter.
int alt_letter(char letter);
}  // namespace keycode

}  // namespace rt
