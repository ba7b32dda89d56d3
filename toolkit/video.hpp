// The direct video routines under the boxes: PRNT, BXX, XBXX and IMBOX write
// character/attribute cells straight into the screen, never through the
// screen output and never moving the cursor; fill_rect and video_segment.
#pragma once

#include <cstdint>

#include "runtime/lang/value.hpp"

namespace toolkit {

// A box or region: rows top to bottom, columns left to right, inclusive.
struct Rect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  bool operator==(const Rect&) const = default;
};

// A numeric argument of the drawing routines as a whole number: anything that
// is not a number (a missing argument), and NaN, read as 0. Cut to +-1e6, far
// off the screen, so that sums of coordinates never overflow.
int screen_number(const rt::Value& v);

// XBXX's clamping of a box to the screen, in this order and each test with the
// values already clamped: a top off the screen becomes 0, a left off it 0, a
// bottom off it or above the top 24, a right off it or left of the left 79.
Rect clamp_box(Rect box);

// PRNT(row, column, text, attribute): the characters of text in consecutive
// cells from (row, column) in the attribute; text that passes column 79 goes on
// at column 0 of the next row and stops after the last row. Cells off the screen
// are skipped. Returns NIL.
rt::Value PRNT(const rt::Args& args);
// BXX(top, left, bottom, right, attribute, position, shadow attribute, frame):
// draws a box at once, with its shadow toward the corner `position` names
// (1, 3, 7, 9 as on the numeric keypad; any other none). Returns NIL.
rt::Value BXX(const rt::Args& args);
// XBXX(the same, delay): draws the box opening from its centre outwards,
// pausing ceil(delay / 5) steps after each ring. Returns NIL.
rt::Value XBXX(const rt::Args& args);
// IMBOX(top, left, bottom, right, cells, delay): writes saved cells (character
// and attribute bytes, row by row) back over the region with a wipe from the
// edges inwards, pausing delay steps after each cell. Only the cells the bytes
// cover are written. Returns NIL.
rt::Value IMBOX(const rt::Args& args);

// Sets every cell of the rectangle to the attribute and, when character is not
// 0, to the character. Cells off the screen are left out.
void fill_rect(int top, int left, int bottom, int right, std::uint8_t attribute, std::uint8_t character);

// The segment of text video memory: 0xB800, as this console always shows a
// colour-capable text mode (a monochrome adapter's would be 0xB000).
std::uint16_t video_segment();

// The longest an animation (one XBXX or IMBOX) may last, in seconds.
inline constexpr double longest_animation = 0.15;

// The pace of the box animations in this run: how long one pause step lasts
// (0: the boxes open and close at once), and the pause time asked for and not
// yet slept.
struct Animation {
  double step = 0;
  double owed = 0;
};
Animation& animation();

// Sets the pause step for its lifetime (the program's for the run, a test's
// for a case), then puts the one before back.
class AnimationStep {
 public:
  explicit AnimationStep(double step);
  ~AnimationStep();
  AnimationStep(const AnimationStep&) = delete;
  AnimationStep& operator=(const AnimationStep&) = delete;

 private:
  double saved_;
};

// Waits `steps` pause steps of the box animations, showing the screen first
// so that the steps can be seen (the backend throttles the frames). Pauses
// shorter than a millisecond are added up and slept together: a sleep that
// short costs more than it waits.
void pause_steps(int steps);
// Sleeps what the pauses still owe (at the end of an animation).
void settle_pauses();

// Paces one animation: for its lifetime one pause step lasts
// min(animation().step, longest_animation / total_steps), so that the
// animation's `total_steps` pause steps together take at most longest_animation.
// Puts the step length back when it ends.
class AnimationPace {
 public:
  explicit AnimationPace(long long total_steps);
  ~AnimationPace();
  AnimationPace(const AnimationPace&) = delete;
  AnimationPace& operator=(const AnimationPace&) = delete;

 private:
  double saved_;
};

}  // namespace toolkit
