// The list chooser's window, its moves, its key loop with the handler's calls,
// and ACHOICE's reading of its arguments. The handler's own policy (wrapping,
// first-letter jumps) is the caller's.
#include "runtime/ui/achoice.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "runtime/lang/error.hpp"
#include "runtime/lang/transform.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/layout.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

namespace {

namespace key = keycode;

// Keys that stand for a character: those an item can begin with.
bool is_character_key(int k) { return k >= 32 && k <= 255; }

// Folds a to z only: bytes above 127 come back unchanged, so an accented letter matches only the
// very same byte.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

class ListChooser {
 public:
  explicit ListChooser(const ListRequest& request)
      : request_(request),
        count_(static_cast<int>(request.items.size())),
        height_(request.window.bottom - request.window.top + 1),
        width_(request.window.right - request.window.left + 1) {}

  int run();

 private:
  enum class Outcome { go_on, abort, select };

  bool selectable(int item) const {
    return item >= static_cast<int>(request_.selectable.size()) || request_.selectable[static_cast<std::size_t>(item)];
  }
  // The nearest selectable item from `item` on in `step`'s direction, `item` included.
  std::optional<int> selectable_from(int item, int step) const {
    // A start outside the list, -1 or count_, ends the loop at once and gives nullopt.
    for (; item >= 0 && item < count_; item += step) {
      if (selectable(item)) return item;
    }
    return std::nullopt;
  }
  std::optional<int> next_starting_with(int k) const;

  void draw();
  void show_whole_below(const std::u32string* whole);
  void keep_visible();
  void move_to(int item);
  void page(int step);
  void go_first();
  void go_last();

  Outcome handle(int k);
  Outcome handle_without_handler(int k);
  Outcome ask(ListMode mode);

  const ListRequest& request_;
  const int count_;
  const int height_;
  const int width_;
  int first_selectable_ = 0;
  int last_selectable_ = 0;
  int current_ = 0;
  int top_ = 0;  // the item on the window's first row
  // The screen's last row, while a cut name shows whole on it (a flag and a
  // text rather than an optional: GCC's -O3 takes an optional text for one
  // that may be read before it is set).
  bool bottom_row_saved_ = false;
  std::string bottom_row_;
};

// A character key names the item's first character in either case: its bytes
// in the items' code page, upper-cased there, against the item's first
// character upper-cased the same way. A byte key is the first byte, as ever.
std::optional<int> ListChooser::next_starting_with(int k) const {
  const CodePage& page = request_.page;
  std::string wanted;
  if (auto character = character_of(k)) {
    const EncodeResult encoded = page.encode(std::u32string_view(&*character, 1));
    if (encoded.unencodable || encoded.bytes.empty()) return std::nullopt;
    wanted = page.upper(encoded.bytes);
  } else if (is_character_key(k)) {
    wanted = std::string(1, fold(static_cast<char>(k)));
  } else {
    return std::nullopt;
  }
  const bool by_byte = wanted.size() == 1 && static_cast<unsigned char>(wanted[0]) < 0x80;
  // From the item after the highlight round to the highlight itself.
  for (int i = 1; i <= count_; ++i) {
    const int item = (current_ + i) % count_;
    const std::string& text = request_.items[static_cast<std::size_t>(item)];
    if (!selectable(item) || text.empty()) continue;
    if (by_byte ? fold(text.front()) == wanted[0] : page.upper(text.substr(0, page.char_length(text, 0))) == wanted)
      return item;
  }
  return std::nullopt;
}

namespace {

// Its start and its end (a file's extension) stay, "…" stands for the middle,
// in `width` columns; characters are never cut in half.
std::u32string cut_in_the_middle(const std::u32string& text, int width) {
  const int tail_columns = (width - 1) / 2;
  const int head_columns = width - 1 - tail_columns;
  std::size_t tail = text.size();
  for (int used = 0; tail > 0;) {
    const int w = char_columns(text[tail - 1]);
    if (used + w > tail_columns) break;
    used += w;
    --tail;
  }
  while (tail < text.size() && char_columns(text[tail]) == 0) ++tail;  // no mark without its letter
  const std::u32string head = text.substr(0, fitting_prefix(text, head_columns));
  const int gap = head_columns - text_columns(head);  // a wide character that did not fit
  return head + std::u32string(static_cast<std::size_t>(gap), U' ') + U'\u2026' + text.substr(tail);
}

}  // namespace

// A name cut in the window shows whole on the screen's last row while it is
// highlighted, so that two names cut alike can be told apart; the row is put
// back when the highlight moves to a name shown whole, and when the list ends.
void ListChooser::show_whole_below(const std::u32string* whole) {
  Screen& screen = ui().screen;
  constexpr int row = kScreenRows - 1;
  if (!whole) {
    if (bottom_row_saved_) screen.restore(row, 0, row, kScreenCols - 1, bottom_row_);
    bottom_row_saved_ = false;
    return;
  }
  if (!bottom_row_saved_) bottom_row_ = screen.save(row, 0, row, kScreenCols - 1);
  else screen.restore(row, 0, row, kScreenCols - 1, bottom_row_);
  bottom_row_saved_ = true;
  const std::u32string shown = text_columns(*whole) > kScreenCols - 2 ? cut_in_the_middle(*whole, kScreenCols - 2)
                                                                      : *whole;
  const std::u32string line = U" " + shown + U" ";
  const int col = (kScreenCols - text_columns(line)) / 2;
  screen.put_cells(row, col, text_cells(line, ui().color.enhanced, kScreenCols));
}

void ListChooser::draw() {
  Ui& rt = ui();
  const ListWindow& w = request_.window;
  // Only the part of the window on the screen is drawn.
  const int first_row = std::max(0, -w.top), end_row = std::min(height_, kScreenRows - w.top);
  bool highlight_cut = false;
  std::u32string highlighted;
  for (int row = first_row; row < end_row; ++row) {
    const int item = top_ + row;
    std::uint8_t attr = rt.color.standard;
    std::u32string text;
    if (item < count_) {
      text = request_.page.decode(request_.items[static_cast<std::size_t>(item)]);
      if (item == current_) attr = rt.color.enhanced;
      else if (!selectable(item)) attr = rt.color.unselected;
    }
    if (request_.mark_cut && text_columns(text) > width_ && width_ > 1) {
      if (item == current_) highlight_cut = true, highlighted = text;
      text = cut_in_the_middle(text, width_);
    }
    std::vector<ScreenCell> cells = text_cells(text, attr, width_);
    cells.resize(static_cast<std::size_t>(width_), ScreenCell{' ', attr, 0});
    rt.screen.put_cells(w.top + row, w.left, cells);
  }
  if (request_.mark_cut) show_whole_below(highlight_cut ? &highlighted : nullptr);
  rt.screen.set_position(w.top + current_ - top_, w.left);
}

// First keeps the window within the list (10 items in 4 rows: top_ at most 6; a list shorter than
// the window: 0), then shifts it just far enough to show current_. Callers may therefore leave any
// rough value in top_.
void ListChooser::keep_visible() {
  top_ = std::clamp(top_, 0, std::max(0, count_ - height_));
  if (current_ < top_) top_ = current_;
  if (current_ >= top_ + height_) top_ = current_ - height_ + 1;
}

void ListChooser::move_to(int item) {
  current_ = item;
  keep_visible();
}

// A window's height on, the window scrolling with the highlight so that it
// keeps its row where the list allows. The caller has made sure the highlight
// is not already at that end.
void ListChooser::page(int step) {
  const int target = std::clamp(current_ + step * height_, 0, count_ - 1);
  // An unselectable target is passed over in the direction of the move first, then back towards
  // the old highlight. From item 3 with a height of 5 the target is 8: 8, 9 and on are tried, then
  // 7, 6 and so on.
  current_ = selectable_from(target, step).value_or(selectable_from(target, -step).value_or(current_));
  // May run past either end of the list; keep_visible() brings it back.
  top_ += step * height_;
  keep_visible();
}

void ListChooser::go_first() {
  // Starting from the top brings unselectable items above the first selectable one into view too,
  // as far as the height allows.
  top_ = 0;
  move_to(first_selectable_);
}

void ListChooser::go_last() {
  // Negative when the list is shorter than the window; move_to() raises it to 0 through
  // keep_visible().
  top_ = count_ - height_;
  move_to(last_selectable_);
}

ListChooser::Outcome ListChooser::ask(ListMode mode) {
  // With top_ 5 and current_ 7 the handler is given position 8 and row 2.
  const int answer = request_.handler(mode, current_ + 1, current_ - top_);
  switch (answer) {
    case static_cast<int>(ListAnswer::abort): return Outcome::abort;
    case static_cast<int>(ListAnswer::select): return Outcome::select;
    case static_cast<int>(ListAnswer::jump):
      // The key is not passed to ask(), so it is taken from the keyboard. If it is no character,
      // or no item begins with it, the highlight stays.
      if (auto item = next_starting_with(ui().keyboard.last_key())) move_to(*item);
      return Outcome::go_on;
    default: return Outcome::go_on;
  }
}

ListChooser::Outcome ListChooser::handle_without_handler(int k) {
  switch (k) {
    case key::kEnter: return Outcome::select;
    case key::kEsc:
    case key::kLeft:
    case key::kRight: return Outcome::abort;
    default:
      if (auto item = next_starting_with(k)) move_to(*item);
      return Outcome::go_on;
  }
}

ListChooser::Outcome ListChooser::handle(int k) {
  const bool has_handler = static_cast<bool>(request_.handler);
  // The ends are the outermost selectable items, not 0 and count_ - 1: with item 0 unselectable,
  // Up on item 1 already counts as being at the first.
  const bool at_first = current_ == first_selectable_;
  const bool at_last = current_ == last_selectable_;
  switch (k) {
    case key::kUp:
    case key::kPgUp:
      if (at_first) return has_handler ? ask(ListMode::above_first) : Outcome::go_on;
      // The search always finds an item here, because first_selectable_ lies above current_ when
      // at_first is false; Down relies on last_selectable_ in the same way.
      if (k == key::kUp) move_to(*selectable_from(current_ - 1, -1));
      else page(-1);
      return Outcome::go_on;
    case key::kDown:
    case key::kPgDn:
      if (at_last) return has_handler ? ask(ListMode::below_last) : Outcome::go_on;
      if (k == key::kDown) move_to(*selectable_from(current_ + 1, 1));
      else page(1);
      return Outcome::go_on;
    case key::kHome:
    case key::kCtrlPgUp: go_first(); return Outcome::go_on;
    case key::kEnd:
    case key::kCtrlPgDn: go_last(); return Outcome::go_on;
    default: return has_handler ? ask(ListMode::key_exception) : handle_without_handler(k);
  }
}

int ListChooser::run() {
  if (height_ < 1 || width_ < 1) return 0;
  struct BottomRowBack {
    ListChooser& list;
    ~BottomRowBack() { list.show_whole_below(nullptr); }
  } bottom_row_back{*this};
  const auto first = selectable_from(0, 1);
  if (!first) {
    draw();
    return 0;
  }
  first_selectable_ = *first;
  last_selectable_ = *selectable_from(count_ - 1, -1);
  const int start = request_.first >= 1 && request_.first <= count_ ? request_.first - 1 : 0;
  current_ = selectable_from(start, 1).value_or(last_selectable_);
  top_ = current_ < height_ ? 0 : current_;
  keep_visible();

  Keyboard& keyboard = ui().keyboard;
  // Only a key that this list has read and handled earns an idle call: before
  // it, the last key is whatever ended the previous dialog, and a handler that
  // looks at the last key whatever the mode would act on it.
  bool idle_due = false;
  while (true) {
    draw();
    Outcome outcome;
    if (request_.handler && idle_due && keyboard.peek() == 0) {
      idle_due = false;
      outcome = ask(ListMode::idle);
    } else {
      outcome = handle(keyboard.read(-1));
      idle_due = true;
    }
    if (outcome == Outcome::abort) return 0;
    if (outcome == Outcome::select) return current_ + 1;
  }
}

// Reads one window edge. Fractions are cut towards zero, so 24.9 gives 24. Clamping comes before
// the cast because converting a double outside int's range is undefined; the limit also keeps the
// height and width sums well within int.
int edge(const Args& args, int index, int missing) {
  const Value& v = args[index];
  if (v.is_nil()) return missing;
  if (!v.is_number() || std::isnan(v.num())) argument_error("ACHOICE", index + 1, "a number", v);
  return static_cast<int>(std::clamp(std::trunc(v.num()), -1e6, 1e6));
}

std::string shown(const Value& item) {
  switch (item.type()) {
    case 'C':
    case 'M': return item.text();
    case 'N':
    case 'D':
    case 'L': return transform(item, "");
    default: return {};
  }
}

// Only an explicit false inside an array bars an item; other elements, and items past the array's
// end, stay selectable. {true, false} over 4 items gives true, false, true, true.
std::vector<bool> selectable_flags(const Value& setting, std::size_t count) {
  if (setting.is_logical()) return std::vector<bool>(count, setting.logical());
  std::vector<bool> flags(count, true);
  if (!setting.is_array()) return flags;
  const std::vector<Value>& given = *setting.array();
  for (std::size_t i = 0; i < count && i < given.size(); ++i) {
    if (given[i].is_logical() && !given[i].logical()) flags[i] = false;
  }
  return flags;
}

}  // namespace

int choose_from_list(const ListRequest& request) { return ListChooser(request).run(); }

Value ACHOICE(const Args& args) { return ACHOICE(args, CodePage::cp437()); }

Value ACHOICE(const Args& args, const CodePage& page) {
  ListRequest request;
  request.page = page;
  request.window = {edge(args, 0, 0), edge(args, 1, 0), edge(args, 2, kScreenRows - 1), edge(args, 3, kScreenCols - 1)};
  if (!args[4].is_array()) argument_error("ACHOICE", 5, "an array", args[4]);
  for (const Value& item : *args[4].array()) {
    // Stopping, rather than skipping the NIL, keeps list positions equal to the array's own.
    if (item.is_nil()) break;
    request.items.push_back(shown(item));
  }
  request.selectable = selectable_flags(args[5], request.items.size());
  if (args[6].is_block()) {
    Block block = args[6].block();
    request.handler = [block](ListMode mode, int position, int row) {
      const Value answer = block(Args{static_cast<int>(mode), position, row});
      return answer.is_number() && std::isfinite(answer.num()) ? static_cast<int>(answer.num())
                                                               : static_cast<int>(ListAnswer::go_on);
    };
  }
  // Anything but a finite number leaves the default of 1; a number outside the list is passed on
  // and run() starts at the first item.
  if (args[7].is_number() && std::isfinite(args[7].num())) {
    request.first = static_cast<int>(std::clamp(std::trunc(args[7].num()), -1e6, 1e6));
  }
  return Value(choose_from_list(request));
}

}  // namespace rt
