// The box of changes and the question at each change. A value's characters
// lie in the cells as in the progress box (wide ones in two columns, marks in
// none, CR and LF as their PC glyphs); the cells under a mark take the box's
// enhanced colour, which stands out in the colour and the monochrome settings
// alike.
#include "app/screens/change_view.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "app/job/summary.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/layout.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace app {

namespace {

constexpr std::u32string_view ellipsis = U"...";
constexpr int ellipsis_columns = 3;
constexpr std::string_view old_label = "Old: ", new_label = "New: ";
constexpr int label_columns = 5;

// The box of changes: rows 3 to 22 (its shadow stays within rows 2 to 23),
// the heading on its first line, four changes a blank line apart, the keys
// on its last line.
constexpr int list_top = 3, list_left = 1, list_bottom = 22, list_right = 78;
constexpr int list_text = 3, list_width = 74;
constexpr int heading_row = 4, first_change_row = 6, change_stride = change_rows + 1, per_page = 4;
constexpr int list_keys_row = 21;

// The question's box, over the progress boxes of the pass.
constexpr int ask_top = 8, ask_left = 2, ask_bottom = 16, ask_right = 77;
constexpr int ask_text = 4, ask_width = 72;

// A character of a value as it is drawn.
struct ShownChar {
  char32_t ch;
  int columns;
  bool marked;
};

// Where the replacements went in one of the values, as byte ranges.
struct ByteRange {
  std::size_t at, size;
};

std::vector<ByteRange> ranges_in(std::span<const Mark> marks, bool old_value) {
  std::vector<ByteRange> ranges;
  for (const Mark& m : marks) ranges.push_back(old_value ? ByteRange{m.old_at, m.old_size} : ByteRange{m.new_at, m.new_size});
  return ranges;
}

// The characters of `value`, each marked when a range covers its first byte
// (a mark that joins a character goes with it); `first_mark` is set to the
// first character at or after the first range's start.
std::vector<ShownChar> characters(std::string_view value, const std::vector<ByteRange>& ranges,
                                  const rt::CodePage& page, std::size_t& first_mark) {
  std::vector<rt::Decoded> decoded;
  page.decode(value, decoded);
  std::vector<ShownChar> chars;
  chars.reserve(decoded.size());
  first_mark = ranges.empty() ? 0 : decoded.size();
  std::size_t offset = 0, next = 0;
  for (const rt::Decoded& d : decoded) {
    while (next < ranges.size() && ranges[next].at + ranges[next].size <= offset) ++next;
    if (!ranges.empty() && first_mark == decoded.size() && offset >= ranges.front().at) first_mark = chars.size();
    const int columns = rt::char_columns(d.ch);
    bool marked = next < ranges.size() && ranges[next].at <= offset;
    if (columns == 0 && !chars.empty()) marked = chars.back().marked;
    chars.push_back({d.ch, columns, marked});
    offset += d.bytes;
  }
  return chars;
}

int columns_of(const std::vector<ShownChar>& chars, std::size_t begin, std::size_t end) {
  int columns = 0;
  for (std::size_t i = begin; i < end; ++i) columns += chars[i].columns;
  return columns;
}

// The characters that show in `width` columns: all when they fit; else from
// a little before the first mark, so that the first replacement is in view,
// with "..." where text is left out.
struct Window {
  std::size_t begin = 0, end = 0;
  bool cut_start = false, cut_end = false;
};

Window window_of(const std::vector<ShownChar>& chars, std::size_t first_mark, int width) {
  if (columns_of(chars, 0, chars.size()) <= width) return {0, chars.size(), false, false};
  const int lead = std::min(10, width / 4);  // the columns before the first mark
  std::size_t begin = std::min(first_mark, chars.size());
  for (int columns = 0; begin > 0 && columns + chars[begin - 1].columns <= lead; --begin)
    columns += chars[begin - 1].columns;
  while (begin > 0 && begin < chars.size() && chars[begin].columns == 0) --begin;  // not a mark without its character
  Window w{begin, chars.size(), begin > 0, false};
  int room = width - (w.cut_start ? ellipsis_columns : 0);
  if (columns_of(chars, begin, chars.size()) <= room) return w;
  w.cut_end = true;
  room -= ellipsis_columns;
  int used = 0;
  for (w.end = begin; w.end < chars.size() && used + chars[w.end].columns <= room; ++w.end) used += chars[w.end].columns;
  return w;
}

// The part of a long value (a memo may hold megabytes) that can show around
// its first mark: at most eight bytes a column on either side of it, so that
// drawing it costs the same whatever its length. On a double-byte page a
// character can be found only from the start, so the part starts there; in
// UTF-8 it starts where a character does. `ranges` are moved to the part.
std::string_view part_to_show(std::string_view value, std::vector<ByteRange>& ranges, int width,
                              const rt::CodePage& page) {
  const std::size_t reach = 8 * static_cast<std::size_t>(std::max(width, 1));
  const std::size_t at = ranges.empty() ? 0 : ranges.front().at;
  const std::size_t mark_end = ranges.empty() ? 0 : ranges.front().at + ranges.front().size;
  std::size_t from = at > reach && (!page.multibyte() || page.utf8()) ? at - reach : 0;
  while (page.utf8() && from > 0 && (static_cast<unsigned char>(value[from]) & 0xC0) == 0x80) --from;
  const std::size_t to = std::min(value.size(), mark_end + reach);
  for (ByteRange& r : ranges) r.at = r.at >= from ? r.at - from : 0;
  return value.substr(from, to - from);
}

// A value on its line after its label, in `width` columns in all.
void draw_value(std::string_view label, std::string_view whole, std::vector<ByteRange> ranges, int row, int col,
                int width, std::uint8_t attr, std::uint8_t marked, const rt::CodePage& page) {
  rt::Screen& screen = rt::ui().screen;
  screen.put_text(row, col, label, attr);
  const int value_width = std::max(width - label_columns, 0);
  const std::string_view value = part_to_show(whole, ranges, value_width, page);
  std::size_t first_mark = 0;
  const std::vector<ShownChar> chars = characters(value, ranges, page, first_mark);
  const Window w = window_of(chars, first_mark, value_width);

  std::vector<rt::ScreenCell> cells;
  const auto add = [&](std::u32string_view text, std::uint8_t text_attr) {
    const std::vector<rt::ScreenCell> more =
        rt::text_cells(text, text_attr, value_width - static_cast<int>(cells.size()));
    cells.insert(cells.end(), more.begin(), more.end());
  };
  if (w.cut_start) add(ellipsis, attr);
  std::u32string run;  // characters of one attribute
  bool run_marked = false;
  for (std::size_t i = w.begin; i < w.end; ++i) {
    if (chars[i].marked != run_marked && !run.empty()) {
      add(run, run_marked ? marked : attr);
      run.clear();
    }
    run_marked = chars[i].marked;
    run += chars[i].ch;
  }
  add(run, run_marked ? marked : attr);
  if (w.cut_end) add(ellipsis, attr);

  const int value_col = col + label_columns;
  screen.put_cells(row, value_col, cells);
  for (int i = static_cast<int>(cells.size()); i < value_width; ++i) screen.put(row, value_col + i, ' ', attr);
}

// `left` and `right` on one line of `width` columns, `right` against its end.
std::string two_ends(std::string_view left, std::string_view right, int width) {
  const std::size_t room = right.size() < static_cast<std::size_t>(width) ? width - right.size() : 0;
  return toolkit::addspace(left, room > 0 ? room - 1 : 0) + (room > 0 ? " " : "") + std::string(right);
}

void put_line(int row, int col, int width, std::string_view text, std::uint8_t attr) {
  rt::ui().screen.put_text(row, col, toolkit::addspace(text, static_cast<std::size_t>(width)), attr);
}

void put_centred(int row, int col, int width, std::string_view text, std::uint8_t attr) {
  put_line(row, col, width, toolkit::CENTR({std::string(text), width}).text(), attr);
}

// A box in the pop-up colour for its lifetime, the cursor hidden. The screen
// under it, the colour and the cursor come back when it goes, also when a
// stop request ends the wait for a key.
class PopupBox {
 public:
  PopupBox(int top, int left, int bottom, int right) {
    toolkit::INITSUP({});
    handle_ = toolkit::MAKEBOX({top, left, bottom, right, toolkit::setting("C_POPCOL")});
    cursor_ = rt::SETCURSOR({0});
    plain_ = rt::ui().color.standard;
    marked_ = rt::ui().color.enhanced;
  }
  ~PopupBox() {
    try {
      rt::SETCURSOR({cursor_});
      toolkit::UNBOX({handle_});
    } catch (...) {
      // Going away as the program stops: the screen is of no more use.
    }
  }
  PopupBox(const PopupBox&) = delete;
  PopupBox& operator=(const PopupBox&) = delete;
  std::uint8_t plain() const { return plain_; }
  std::uint8_t marked() const { return marked_; }

 private:
  rt::Value handle_, cursor_;
  std::uint8_t plain_ = 0, marked_ = 0;
};

int next_key() { return static_cast<int>(rt::INKEY({0}).num()); }

SeenChange view_of(const StoredChange& c) { return {c.record, c.deleted, c.cut, c.before, c.after, c.marks}; }

// "5-8 of 37", "1 of 1"; nothing for no change.
std::string where_the_view_is(std::uint64_t top, std::uint64_t count) {
  if (count == 0) return {};
  const std::uint64_t last = std::min(top + per_page, count);
  return (last == top + 1 ? grouped(last) : grouped(top + 1) + "-" + grouped(last)) + " of " + grouped(count);
}

// The page of changes from `top` on, each read as it is drawn.
void draw_page(const ChangeList& list, std::uint64_t count, std::uint64_t top, const BrowseTexts& texts,
               const PopupBox& box, const rt::CodePage& page) {
  put_line(heading_row, list_text, list_width, two_ends(texts.heading, where_the_view_is(top, count), list_width),
           box.plain());
  toolkit::fill_rect(heading_row + 1, list_left + 1, list_keys_row - 1, list_right - 1, box.plain(), ' ');
  if (count == 0) put_centred((first_change_row + list_keys_row) / 2, list_text, list_width, texts.empty, box.plain());
  for (int k = 0; k < per_page && top + k < count; ++k) {
    const int row = first_change_row + k * change_stride;
    try {
      draw_change(view_of(list.at(top + k)), row, list_text, list_width, box.plain(), box.marked(), page);
    } catch (const rt::Error& fault) {
      put_line(row, list_text, list_width, "Change " + grouped(top + k + 1) + " could not be read: " + fault.description(),
               box.plain());
    }
  }
  put_centred(list_keys_row, list_text, list_width, texts.keys, box.plain());
}

}  // namespace

void draw_change(const SeenChange& change, int row, int col, int width, std::uint8_t attr, std::uint8_t marked,
                 const rt::CodePage& page) {
  std::string heading = "Record " + grouped(change.record);
  if (change.deleted) heading += " (deleted)";
  if (change.cut) heading += " (cut at the field's width)";
  put_line(row, col, width, heading, attr);
  draw_value(old_label, change.before, ranges_in(change.marks, true), row + 1, col, width, attr, marked, page);
  draw_value(new_label, change.after, ranges_in(change.marks, false), row + 2, col, width, attr, marked, page);
}

BrowseEnd browse_changes(const ChangeList& list, const BrowseTexts& texts, const rt::CodePage& page) {
  const PopupBox box(list_top, list_left, list_bottom, list_right);
  const std::uint64_t count = list.size();
  const std::uint64_t last_top = count > per_page ? count - per_page : 0;
  std::uint64_t top = 0;
  draw_page(list, count, top, texts, box, page);
  for (;;) {
    const std::uint64_t was = top;
    switch (next_key()) {
      case rt::keycode::kUp: top = top > 0 ? top - 1 : 0; break;
      case rt::keycode::kDown: top = std::min(top + 1, last_top); break;
      case rt::keycode::kPgUp: top = top > per_page ? top - per_page : 0; break;
      case rt::keycode::kPgDn: top = std::min(top + per_page, last_top); break;
      case rt::keycode::kHome: top = 0; break;
      case rt::keycode::kEnd: top = last_top; break;
      case rt::keycode::kEnter: return BrowseEnd::accept;
      case rt::keycode::kEsc: return BrowseEnd::back;
      default: break;
    }
    if (top != was) draw_page(list, count, top, texts, box, page);
  }
}

Answer ask_about_change(const SeenChange& change, std::uint64_t count_so_far, const rt::CodePage& page) {
  const PopupBox box(ask_top, ask_left, ask_bottom, ask_right);
  const std::string so_far =
      count_so_far == 1 ? std::string("1 record replaced so far") : grouped(count_so_far) + " records replaced so far";
  put_line(ask_top + 1, ask_text, ask_width, two_ends("Replace this?", so_far, ask_width), box.plain());
  draw_change(change, ask_top + 3, ask_text, ask_width, box.plain(), box.marked(), page);
  put_centred(ask_bottom - 1, ask_text, ask_width, "Y = replace   N = skip   A = all the rest   Q or Esc = stop",
              box.plain());
  for (;;) {
    switch (next_key()) {
      case 'Y': case 'y': return Answer::replace;
      case 'N': case 'n': return Answer::skip;
      case 'A': case 'a': return Answer::replace_all;
      case 'Q': case 'q': case rt::keycode::kEsc: return Answer::stop;
      default: rt::ui().backend->bell();
    }
  }
}

}  // namespace app
