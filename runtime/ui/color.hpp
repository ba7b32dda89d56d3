// Colour settings: the runtime's colour text ("W/B,GR+/R,,,W/N") and the five
// attributes it stands for. An attribute is one video byte, 16 x background +
// foreground. Drawing with them is the screen's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

struct ColorSetting {
  std::uint8_t standard = 0x07;    // W/N
  std::uint8_t enhanced = 0x70;    // N/W: highlighted choice, field being edited
  std::uint8_t border = 0x00;      // N/N
  std::uint8_t background = 0x00;  // N/N
  std::uint8_t unselected = 0x70;  // N/W: entries not being edited

  // A new setting from colour text: pairs "foreground/background" separated by
  // commas, names in any case, "+" before or after a foreground name for its
  // bright half, "*" for a bright (blinking) background; an empty or missing
  // pair keeps that colour of `base`. nullopt when the text cannot be read.
  static std::optional<ColorSetting> parse(std::string_view text, const ColorSetting& base);
  // The runtime's own form: upper-case names, "+" after a bright foreground,
  // "*" after a bright background, all five pairs.
  std::string format() const;

  bool operator==(const ColorSetting&) const = default;
};

// One attribute as "FG/BG" in the runtime's form ("GR+/R").
std::string format_color_pair(std::uint8_t attribute);

}  // namespace rt
