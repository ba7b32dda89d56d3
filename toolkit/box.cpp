// MAKEBOX and UNBOX, and the layout of the box handle between them: the colour
// setting before (characters 1-30), the saved region (31-38) and its cells.
// Drawing and writing cells back are the direct video routines' (video.hpp).
#include "toolkit/box.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lang/memvar.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace toolkit {

namespace {

constexpr std::size_t colour_length = 30;
constexpr std::size_t header_length = colour_length + 8;  // the colour and four region numbers

// The region MAKEBOX saves: the box and its shadow, cut to the screen.
Rect saved_region(const Rect& b, int position) {
  switch (position) {
    case 1:
      return {b.top, std::max(0, b.left - 1), std::min(24, b.bottom + 1), b.right};
    case 3:
      return {b.top, b.left, std::min(24, b.bottom + 1), std::min(79, b.right + 1)};
    case 7:
      return {std::max(0, b.top - 1), std::max(0, b.left - 1), b.bottom, b.right};
    case 9:
      return {std::max(0, b.top - 1), b.left, b.bottom, std::min(79, b.right + 1)};
    default:
      return b;
  }
}

// A region number of the handle: two characters, right-justified.
std::string two_characters(int n) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < 2 ? 2 - digits.size() : 0, ' ') + digits;
}

// Reads one back: blanks, an optional minus sign, then digits to the end.
std::optional<int> read_region_number(std::string_view two) {
  std::size_t at = two.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  const bool negative = two[at] == '-';
  if (negative) ++at;
  if (at == two.size()) return std::nullopt;
  int n = 0;
  for (; at < two.size(); ++at) {
    if (two[at] < '0' || two[at] > '9') return std::nullopt;
    n = 10 * n + (two[at] - '0');
  }
  return negative ? -n : n;
}

struct BoxHandle {
  std::string colour;
  Rect region;
  std::string cells;
};

std::optional<BoxHandle> read_handle(const rt::Value& box) {
  if (!box.is_string() || box.text().size() < header_length) return std::nullopt;
  const std::string_view text = box.text();
  int numbers[4];
  for (int k = 0; k < 4; ++k) {
    auto n = read_region_number(text.substr(colour_length + 2 * k, 2));
    if (!n) return std::nullopt;
    numbers[k] = *n;
  }
  std::string_view colour = text.substr(0, colour_length);
  colour = colour.substr(0, colour.find_last_not_of(' ') + 1);
  return BoxHandle{std::string(colour), {numbers[0], numbers[1], numbers[2], numbers[3]},
                   std::string(text.substr(header_length))};
}

}  // namespace

rt::Value MAKEBOX(const rt::Args& args) {
  rt::PrivateFrame privates;
  INITSUP({});
  // The box as XBXX draws it, so that the saved region holds every cell drawn.
  const Rect box = clamp_box({screen_number(args[0]), screen_number(args[1]), screen_number(args[2]),
                              screen_number(args[3])});
  // Without a position given, the shadow falls toward C_SHADPOS.
  const int position = screen_number(args[5].is_number() ? args[5] : setting("C_SHADPOS"));
  // Saved first, before anything is drawn: the box and its shadow.
  const Rect region = saved_region(box, position);
  const std::string text = two_characters(region.top) + two_characters(region.left) +
                           two_characters(region.bottom) + two_characters(region.right) +
                           rt::ui().screen.save(region.top, region.left, region.bottom, region.right);
  // The box colour becomes current; the handle keeps the one before.
  const rt::Value box_color = args[4].is_text() ? args[4] : rt::SETCOLOR({});
  const rt::Value before = rt::SETCOLOR({box_color});
  std::string handle = ADDSPACE({before, static_cast<int>(colour_length)}).text() + text;
  // Drawn in the standard colour of the box colour, now current.
  std::vector<rt::Value> draw = {box.top, box.left, box.bottom, box.right, STANDARD({}),
                                 position, setting("C_SHADATT"), setting("C_FRAME")};
  const rt::Value& xplode = setting("C_XPLODE");
  if (xplode.is_logical() && xplode.logical()) {
    draw.push_back(50);
    XBXX(rt::Args(std::move(draw)));
  } else {
    BXX(rt::Args(std::move(draw)));
  }
  return rt::Value(std::move(handle));
}

rt::Value UNBOX(const rt::Args& args) {
  rt::PrivateFrame privates;
  INITSUP({});
  if (args.count() == 5) {
    // Raw saved cells over a region.
    IMBOX({args[1], args[2], args[3], args[4], args[0], 20});
  } else if (args.count() == 2) {
    // Raw saved cells over the whole screen.
    IMBOX({0, 0, 24, 79, args[0], 20});
  } else if (auto handle = read_handle(args[0])) {
    // A box handle: its cells back, then the colour setting of before.
    const Rect& r = handle->region;
    IMBOX({r.top, r.left, r.bottom, r.right, std::move(handle->cells), 20});
    rt::SETCOLOR({handle->colour});
  }
  return rt::Value("");
}

}  // namespace toolkit
