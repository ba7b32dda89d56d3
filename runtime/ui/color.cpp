// Reading and writing colour text: names to colour indexes and back. Which
// setting is current, and drawing with it, belong to the runtime and the screen.
#include "runtime/ui/color.hpp"

#include <array>
#include <cctype>

namespace rt {

namespace {

constexpr int bright = 8;

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A colour name made of B, G and R in any order, or N or W; nullopt for anything
// else. An empty name is black, so "/B" reads as N/B and "W/" as W/N.
std::optional<int> colour_index(std::string_view name) {
  if (name.empty()) return 0;
  if (name.size() == 1) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (c == 'N') return 0;
    if (c == 'W') return 7;
  }
  int bits = 0;
  for (char ch : name) {
    int bit = 0;
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case 'B': bit = 1; break;
      case 'G': bit = 2; break;
      case 'R': bit = 4; break;
      default: return std::nullopt;
    }
    if (bits & bit) return std::nullopt;  // "BB" names nothing
    bits |= bit;
  }
  return bits;
}

// One "fg/bg" pair as an attribute; nullopt when it cannot be read.
std::optional<std::uint8_t> parse_pair(std::string_view pair) {
  bool blink = false;
  std::string rest;
  for (char c : pair) {
    if (c == '*')
      blink = true;
    else
      rest += c;
  }
  std::string_view fg = rest;
  std::string_view bg;
  bool has_bg = false;
  if (auto slash = fg.find('/'); slash != std::string_view::npos) {
    bg = fg.substr(slash + 1);
    fg = fg.substr(0, slash);
    has_bg = true;
    if (bg.find('/') != std::string_view::npos) return std::nullopt;
  }

  // "+" may stand before or after the foreground name, but not inside it.
  bool light = false;
  fg = trim_blanks(fg);
  while (!fg.empty() && fg.front() == '+') light = true, fg.remove_prefix(1);
  while (!fg.empty() && fg.back() == '+') light = true, fg.remove_suffix(1);
  fg = trim_blanks(fg);
  bg = trim_blanks(bg);
  if (fg.find('+') != std::string_view::npos || bg.find('+') != std::string_view::npos) return std::nullopt;

  int fore = 0;
  int back = 0;
  char single = fg.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(fg[0]))) : 0;
  if (single == 'U' || single == 'I' || single == 'X') {
    // Whole-pair names from monochrome screens; they take no background name.
    if (has_bg) return std::nullopt;
    if (single == 'U') fore = 1;        // underline: shown as blue on black
    if (single == 'I') back = 7;        // inverse: black on white
  } else {
    auto f = colour_index(fg);
    auto b = colour_index(bg);
    if (!f || !b) return std::nullopt;
    fore = *f;
    back = *b;
  }
  if (light) fore += bright;
  if (blink) back += bright;
  return static_cast<std::uint8_t>(back * 16 + fore);
}

std::string colour_name(int index) {
  static constexpr std::array<const char*, 8> names = {"N", "B", "G", "BG", "R", "BR", "GR", "W"};
  return names[static_cast<std::size_t>(index & 7)];
}

}  // namespace

std::optional<ColorSetting> ColorSetting::parse(std::string_view text, const ColorSetting& base) {
  ColorSetting result = base;
  std::array<std::uint8_t*, 5> slots = {&result.standard, &result.enhanced, &result.border, &result.background,
                                        &result.unselected};
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view pair = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    if (!trim_blanks(pair).empty()) {
      auto attribute = parse_pair(pair);
      if (!attribute) return std::nullopt;
      // Pairs past the fifth name no colour of ours; they only have to be readable.
      if (index < slots.size()) *slots[index] = *attribute;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
    ++index;
  }
  return result;
}

std::string format_color_pair(std::uint8_t attribute) {
  int fore = attribute & 0x0F;
  int back = attribute >> 4;
  std::string out = colour_name(fore);
  if (fore & bright) out += '+';
  out += '/';
  out += colour_name(back);
  if (back & bright) out += '*';
  return out;
}

std::string ColorSetting::format() const {
  return format_color_pair(standard) + ',' + format_color_pair(enhanced) + ',' + format_color_pair(border) + ',' +
         format_color_pair(background) + ',' + format_color_pair(unselected);
}

}  // namespace rt
