// The direct video routines: text, boxes drawn at once or opening from the
// centre, saved cells wiped back in from the edges, and the pacing of the
// animations. "Video memory" is the runtime's screen; off the screen nothing
// is ever written.
#include "toolkit/video.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lang/clock.hpp"
#include "runtime/lang/current.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/settings.hpp"

namespace toolkit {

namespace {

constexpr int last_row = rt::kScreenRows - 1;
constexpr int last_col = rt::kScreenCols - 1;

rt::Screen& screen() { return rt::ui().screen; }

// The low 8 bits of a whole number, as the attribute byte takes them.
std::uint8_t low_byte(double n) {
  if (!std::isfinite(n)) return 0;
  double m = std::fmod(std::trunc(n), 256.0);
  if (m < 0) m += 256.0;
  return static_cast<std::uint8_t>(m);
}

std::uint8_t attribute(const rt::Value& v) { return v.is_number() ? low_byte(v.num()) : 0; }

// A negative shadow attribute stands for 7.
std::uint8_t shadow_attribute(const rt::Value& v) {
  if (!v.is_number() || std::isnan(v.num())) return 0;
  return std::trunc(v.num()) < 0 ? 7 : low_byte(v.num());
}

std::string_view text_or_empty(const rt::Value& v) { return v.is_string() ? std::string_view(v.text()) : ""; }

// The nine frame characters, read by their position from 1: corners, edges,
// sides and the fill. An empty frame is the default one; a shorter one takes its
// missing characters from the default.
class Frame {
 public:
  explicit Frame(const rt::Value& v) : chars_(text_or_empty(v).substr(0, default_frame.size())) {
    chars_ += default_frame.substr(chars_.size());
  }
  std::uint8_t operator()(int position) const { return static_cast<std::uint8_t>(chars_[position - 1]); }

 private:
  std::string chars_;
};

Rect box_argument(const rt::Args& args) {
  return {screen_number(args[0]), screen_number(args[1]), screen_number(args[2]), screen_number(args[3])};
}

// Columns from..to of a row, character and attribute, as far as they lie on the screen.
void put_cells(int row, int from, int to, std::uint8_t ch, std::uint8_t attr) {
  if (row < 0 || row > last_row) return;
  for (int col = std::max(from, 0); col <= std::min(to, last_col); ++col) screen().put(row, col, ch, attr);
}

// The character of one cell; the cell keeps its attribute.
void put_char(int row, int col, std::uint8_t ch) { screen().put(row, col, ch, screen().cell(row, col).attr); }

void fill_outline(const Rect& r, std::uint8_t attr, std::uint8_t ch) {
  fill_rect(r.top, r.left, r.top, r.right, attr, ch);
  fill_rect(r.top, r.left, r.bottom, r.left, attr, ch);
  fill_rect(r.bottom, r.left, r.bottom, r.right, attr, ch);
  fill_rect(r.top, r.right, r.bottom, r.right, attr, ch);
}

// The shadow: the box shifted one row and one column toward the corner the
// position names, less the box itself. The cells keep their characters.
void draw_shadow(const Rect& b, int position, std::uint8_t attr) {
  switch (position) {
    case 1:  // below and left
      fill_rect(b.top + 1, b.left - 1, b.bottom + 1, b.left - 1, attr, 0);
      fill_rect(b.bottom + 1, b.left, b.bottom + 1, b.right - 1, attr, 0);
      break;
    case 3:  // below and right
      fill_rect(b.top + 1, b.right + 1, b.bottom + 1, b.right + 1, attr, 0);
      fill_rect(b.bottom + 1, b.left + 1, b.bottom + 1, b.right + 1, attr, 0);
      break;
    case 7:  // above and left
      fill_rect(b.top - 1, b.left - 1, b.top - 1, b.right - 1, attr, 0);
      fill_rect(b.top, b.left - 1, b.bottom - 1, b.left - 1, attr, 0);
      break;
    case 9:  // above and right
      fill_rect(b.top - 1, b.left + 1, b.top - 1, b.right + 1, attr, 0);
      fill_rect(b.top, b.right + 1, b.bottom - 1, b.right + 1, attr, 0);
      break;
    default:
      break;
  }
}

// XBXX step 3, the line phase, without pauses: the centre line grows until
// the growing rectangle is as far from the box's top edge as from its left edge.
void grow_centre_line(Rect& growing, const Rect& box, std::uint8_t attr, std::uint8_t fill) {
  auto& [r1, c1, r2, c2] = growing;
  const auto [top, left, bottom, right] = box;
  const int dr = r1 - top;
  const int dc = c1 - left;
  if (dc > dr) {
    while (c1 - left > dr) {
      c1 = std::max(left, c1 - 1);
      c2 = std::min(right, c2 + 1);
      fill_rect(r1, c1, r2, c1, attr, fill);
      fill_rect(r1, c2, r2, c2, attr, fill);
    }
  } else if (dr > dc) {
    while (r1 - top > dc) {
      r1 = std::max(top, r1 - 1);
      r2 = std::min(bottom, r2 + 1);
      fill_rect(r1, c1, r1, c2, attr, fill);
      fill_rect(r2, c1, r2, c2, attr, fill);
    }
  }
}

// XBXX step 4, the ring phase. Each ring grows every side that has not reached
// the box by one, so there are as many rings as the farthest side is from the
// box, with a pause after each.
void grow_rings(Rect& growing, const Rect& box, std::uint8_t attr, std::uint8_t fill, int delay) {
  auto& [r1, c1, r2, c2] = growing;
  const auto [top, left, bottom, right] = box;
  const int steps = (delay + 4) / 5;  // counting from 0 in steps of 5 while below delay
  const int rings = std::max({r1 - top, c1 - left, bottom - r2, right - c2});
  AnimationPace pace(static_cast<long long>(rings) * steps);
  while (growing != box) {
    fill_outline(growing, attr, fill);
    r1 = std::max(top, r1 - 1);
    c1 = std::max(left, c1 - 1);
    r2 = std::min(bottom, r2 + 1);
    c2 = std::min(right, c2 + 1);
    pause_steps(steps);
  }
}

// XBXX step 6: the frame characters over the cells' attribute.
void put_frame_characters(const Rect& box, const Frame& frame) {
  const auto [top, left, bottom, right] = box;
  put_char(top, left, frame(1));
  if (right - left > 1)
    for (int col = left + 1; col <= right - 1; ++col) put_char(top, col, frame(2));
  put_char(top, right, frame(3));
  put_char(bottom, left, frame(7));
  if (right - left > 1)
    for (int col = left + 1; col <= right - 1; ++col) put_char(bottom, col, frame(6));
  put_char(bottom, right, frame(5));
  if (bottom - top > 1) {
    for (int row = top + 1; row <= bottom - 1; ++row) {
      put_char(row, left, frame(8));
      put_char(row, right, frame(4));
    }
  }
}

// Saved cells laid over a region W cells wide and H high: the cell of region
// row i, column j is the byte pair from 2 * (i * W + j), character then
// attribute, with its glyph from the text's trailer when it has one.
struct SavedCells {
  SavedCells(const Rect& r, std::string_view b)
      : region(r), width(static_cast<long long>(r.right) - r.left + 1),
        height(static_cast<long long>(r.bottom) - r.top + 1), saved(b) {}

  // Region cell (i, j) can be written back: it lies on the screen and the bytes reach it.
  bool reaches(long long i, long long j) const {
    const long long row = region.top + i, col = region.left + j;
    if (row < 0 || row > last_row || col < 0 || col > last_col) return false;
    return i * width + j < static_cast<long long>(saved.cells());
  }
  void write_back(long long i, long long j) const {
    screen().put(static_cast<int>(region.top + i), static_cast<int>(region.left + j),
                 saved.cell(static_cast<std::size_t>(i * width + j)));
  }

  Rect region;
  long long width;
  long long height;
  rt::SavedText saved;
};

// The passes of the wipe that touch the screen at all: pass k writes region rows
// k and H - 1 - k and region columns k and W - 1 - k, so only the passes that
// bring one of these onto the screen matter. A region far larger than the
// screen has only these few to walk.
std::vector<long long> passes_in_view(const SavedCells& s) {
  const long long top = s.region.top, left = s.region.left, bottom = s.region.bottom, right = s.region.right;
  const long long last_pass = (s.height + 1) / 2 - 1;
  std::vector<long long> passes;
  auto add = [&](long long from, long long to) {
    for (long long k = std::max(from, 0LL); k <= std::min(to, last_pass); ++k) passes.push_back(k);
  };
  add(-top, last_row - top);       // row k
  add(bottom - last_row, bottom);  // row H - 1 - k
  add(-left, last_col - left);     // column k
  add(right - last_col, right);    // column W - 1 - k
  std::sort(passes.begin(), passes.end());
  passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
  return passes;
}

// Walks IMBOX's wipe, calling write_back(i, j) for each region cell it writes
// back, in order; cells off the screen or past the bytes are passed over.
template <typename WriteBack>
void wipe_in(const SavedCells& s, WriteBack write_back) {
  const long long W = s.width, H = s.height;
  const long long top = s.region.top, left = s.region.left;
  // The region rows and columns that lie on the screen.
  const long long first_i = std::max(0LL, -top), last_i = std::min(H - 1, last_row - top);
  const long long first_j = std::max(0LL, -left), last_j = std::min(W - 1, last_col - left);
  auto row = [&](long long i) {
    for (long long j = first_j; j <= last_j; ++j)
      if (s.reaches(i, j)) write_back(i, j);
  };
  auto column = [&](long long j) {
    for (long long i = first_i; i <= last_i; ++i)
      if (s.reaches(i, j)) write_back(i, j);
  };
  for (long long k : passes_in_view(s)) {
    row(k);
    if (2 * k + 1 >= H) break;  // every region row is written back
    row(H - 1 - k);
    if (k <= W - 1) column(k);              // unless it lies right of the region
    if (W - 1 - k >= 0) column(W - 1 - k);  // unless it lies left of it
  }
}

}  // namespace

int screen_number(const rt::Value& v) {
  if (!v.is_number() || std::isnan(v.num())) return 0;
  return static_cast<int>(std::clamp(std::trunc(v.num()), -1e6, 1e6));
}

Rect clamp_box(Rect b) {
  if (b.top < 0 || b.top > last_row) b.top = 0;
  if (b.left < 0 || b.left > last_col) b.left = 0;
  if (b.bottom > last_row || b.bottom < b.top) b.bottom = last_row;
  if (b.right > last_col || b.right < b.left) b.right = last_col;
  return b;
}

rt::Value PRNT(const rt::Args& args) {
  rt::PrivateFrame privates;
  int row = screen_number(args[0]);
  int col = screen_number(args[1]);
  const std::string_view text = text_or_empty(args[2]);
  const std::uint8_t attr = attribute(args[3]);
  for (char ch : text) {
    if (row > last_row || col > last_col) break;  // past the last cell of the screen
    screen().put(row, col, static_cast<std::uint8_t>(ch), attr);
    if (++col > last_col) col = 0, ++row;
  }
  return {};
}

rt::Value BXX(const rt::Args& args) {
  rt::PrivateFrame privates;
  const Rect box = box_argument(args);
  const auto [t, l, b, r] = box;
  const std::uint8_t attr = attribute(args[4]);
  const int position = screen_number(args[5]);
  const std::uint8_t shadow = shadow_attribute(args[6]);
  const Frame frame(args[7]);
  rt::Screen& s = screen();

  // 1. The top row.
  s.put(t, l, frame(1), attr);
  if (r - l > 1) put_cells(t, l + 1, r - 1, frame(2), attr);
  s.put(t, r, frame(3), attr);
  // 2. The bottom row, after the top: a box of one row shows the bottom's characters.
  s.put(b, l, frame(7), attr);
  if (r - l > 1) put_cells(b, l + 1, r - 1, frame(6), attr);
  s.put(b, r, frame(5), attr);
  // 3. The sides and the inside, the right side after the left.
  if (b - t > 1) {
    for (int row = std::max(t + 1, 0); row <= std::min(b - 1, last_row); ++row) {
      s.put(row, l, frame(8), attr);
      s.put(row, r, frame(4), attr);
      put_cells(row, l + 1, r - 1, frame(9), attr);
    }
  }
  // 4. The shadow.
  draw_shadow(box, position, shadow);
  return {};
}

rt::Value XBXX(const rt::Args& args) {
  rt::PrivateFrame privates;
  // 1. The box clamped to the screen.
  const Rect box = clamp_box(box_argument(args));
  const std::uint8_t attr = attribute(args[4]);
  const int position = screen_number(args[5]);
  const std::uint8_t shadow = shadow_attribute(args[6]);
  const Frame frame(args[7]);
  const int delay = std::max(0, screen_number(args[8]));
  const std::uint8_t fill = frame(9);

  // 2. The growing rectangle starts as the centre cell.
  const int mr = box.top + (box.bottom - box.top) / 2;
  const int mc = box.left + (box.right - box.left) / 2;
  Rect growing{mr, mc, mr, mc};

  // 3. The line phase; 4. the ring phase.
  grow_centre_line(growing, box, attr, fill);
  grow_rings(growing, box, attr, fill, delay);

  // 5. The whole box's outline once more.
  fill_outline(box, attr, fill);

  // 6. The frame characters; 7. the shadow.
  put_frame_characters(box, frame);
  draw_shadow(box, position, shadow);
  return {};
}

rt::Value IMBOX(const rt::Args& args) {
  rt::PrivateFrame privates;
  // 1. The saved cells over the region.
  const SavedCells saved(box_argument(args), text_or_empty(args[4]));
  const int delay = screen_number(args[5]);

  // The pauses of step 3 come to delay steps for each cell the wipe will
  // write; counted first, so that the whole wipe can be paced.
  long long cells = 0;
  wipe_in(saved, [&](long long, long long) { ++cells; });
  AnimationPace pace(delay >= 1 ? cells * delay : 0);

  // 2. The passes, from the edges inwards; 3. a pause after each cell written.
  wipe_in(saved, [&](long long i, long long j) {
    saved.write_back(i, j);
    pause_steps(delay);
  });
  return {};
}

void fill_rect(int top, int left, int bottom, int right, std::uint8_t attribute, std::uint8_t character) {
  rt::Screen& s = screen();
  for (int row = std::max(top, 0); row <= std::min(bottom, last_row); ++row) {
    for (int col = std::max(left, 0); col <= std::min(right, last_col); ++col) {
      if (character != 0)
        s.put(row, col, character, attribute);
      else
        s.put_attr(row, col, attribute);
    }
  }
}

std::uint16_t video_segment() { return 0xB800; }

Animation& animation() { return rt::Current<Animation>::get(); }

AnimationStep::AnimationStep(double step) : saved_(animation().step) { animation().step = step; }
AnimationStep::~AnimationStep() { animation().step = saved_; }

void pause_steps(int steps) {
  Animation& pace = animation();
  if (steps <= 0 || pace.step <= 0) return;
  rt::ui().backend->present(rt::ui().screen, false);
  pace.owed += steps * pace.step;
  if (pace.owed >= 0.001) settle_pauses();
}

void settle_pauses() {
  Animation& pace = animation();
  if (pace.owed <= 0) return;
  rt::clock().sleep_for(pace.owed);
  pace.owed = 0;
}

AnimationPace::AnimationPace(long long total_steps) : saved_(animation().step) {
  if (total_steps > 0) animation().step = std::min(saved_, longest_animation / static_cast<double>(total_steps));
}

AnimationPace::~AnimationPace() {
  settle_pauses();
  animation().step = saved_;
}

}  // namespace toolkit
