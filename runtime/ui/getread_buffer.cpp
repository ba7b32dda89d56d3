// The edit text and the editing keys: filtering typed bytes by position,
// cursor moves over the positions that take bytes, deletes within a run.
#include "runtime/ui/getread_buffer.hpp"

#include <algorithm>
#include <optional>

#include "runtime/ui/layout.hpp"

namespace rt {

namespace {

using Unit = char32_t;

// Packs up to four bytes, the first one highest: 0x82 0xA0 becomes 0x82A0. Bytes past the fourth
// are dropped, since a unit holds 32 bits.
Unit pack(std::string_view bytes) {
  Unit u = 0;
  for (std::size_t k = 0; k < bytes.size() && k < 4; ++k) u = (u << 8) | static_cast<unsigned char>(bytes[k]);
  return u;
}

// Undoes pack(), telling the number of bytes from the size of the unit: 0x82A0 gives two. A zero
// unit still gives one byte, so no position vanishes from the text.
void append_unit(std::string& out, Unit u) {
  int bytes = u < 0x100 ? 1 : u < 0x10000 ? 2 : u < 0x1000000 ? 3 : 4;
  while (bytes-- > 0) out += static_cast<char>((u >> (8 * bytes)) & 0xFF);
}

bool is_digit(Unit c) { return c >= '0' && c <= '9'; }
// ASCII letters, as ever on one-byte pages; a multi-byte page's characters
// are all taken for letters.
bool is_letter(Unit c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x100; }

Unit upper(Unit c, const CodePage& page) {
  // ASCII is folded here without the page; other units go through it as bytes.
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  std::string bytes;
  append_unit(bytes, c);
  return pack(page.upper(bytes));
}

// The unit a position keeps for a typed one, or nothing when it refuses it.
std::optional<Unit> accepted(Accepts kind, Unit c, const EditLayout& layout) {
  const Unit u = upper(c, layout.page);
  const Unit as_typed = layout.upper_letters ? u : c;
  switch (kind) {
    case Accepts::fixed: return std::nullopt;
    case Accepts::any: return as_typed;
    case Accepts::upper: return u;
    case Accepts::digit:
      if (is_digit(c)) return c;
      return std::nullopt;
    case Accepts::digit_sign:
      if (is_digit(c) || c == ' ' || c == '+' || c == '-') return c;
      return std::nullopt;
    case Accepts::numeral:
      if (is_digit(c) || c == ' ' || c == '+' || c == '-' || c == '.') return c;
      return std::nullopt;
    case Accepts::letter:
      if (is_letter(c)) return as_typed;
      return std::nullopt;
    case Accepts::alnum:
      if (is_letter(c) || is_digit(c)) return as_typed;
      return std::nullopt;
    case Accepts::logical:
      if (u == 'T' || u == 'F' || u == 'Y' || u == 'N') return u;
      return std::nullopt;
    case Accepts::yes_no:
      if (u == 'Y' || u == 'N') return u;
      return std::nullopt;
    case Accepts::truth_tf:
    case Accepts::truth_yn: {
      // The letter is translated, not just checked: "y" typed at a T/F position is kept as T, and
      // "f" at a Y/N position as N.
      const bool yn = kind == Accepts::truth_yn;
      if (u == 'Y' || u == 'T') return yn ? 'Y' : 'T';
      if (u == 'N' || u == 'F') return yn ? 'N' : 'F';
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

EditBuffer::EditBuffer(std::string text, EditLayout layout) : layout_(std::move(layout)) {
  const bool multibyte = layout_.page.multibyte();
  for (std::size_t at = 0; at < text.size();) {
    // At least one byte is taken each time, or a reported length of 0 would keep this loop from
    // ending.
    const std::size_t length = multibyte ? std::max<std::size_t>(1, layout_.page.char_length(text, at)) : 1;
    text_ += pack(std::string_view(text).substr(at, length));
    at += length;
  }
  // One kind per position, so that accepts can be indexed by any position of the text: missing
  // kinds become literals, surplus ones are dropped. home() reads them, so this comes first.
  layout_.accepts.resize(text_.size(), Accepts::fixed);
  home();
}

std::string EditBuffer::text() const { return slice(0, width()); }

std::string EditBuffer::slice(int from, int count) const {
  std::string bytes;
  from = std::clamp(from, 0, width());
  // The end is cut to the text: with width 10, from 8 and count 5 give positions 8 and 9. A
  // negative count gives an empty slice.
  const int to = std::clamp(from + std::max(count, 0), from, width());
  for (int p = from; p < to; ++p) append_unit(bytes, text_[static_cast<std::size_t>(p)]);
  return bytes;
}

Typed EditBuffer::type(unsigned char byte, bool insert) {
  const char c = static_cast<char>(byte);
  return type(std::string_view(&c, 1), insert);
}

int EditBuffer::columns(int position) const {
  if (position < 0 || position >= width()) return 0;
  const Unit u = text_[static_cast<std::size_t>(position)];
  if (u < 0x80) return 1;
  std::string bytes;
  append_unit(bytes, u);
  const std::u32string shown = layout_.page.decode(bytes);
  // A unit the page decodes to nothing still counts one column; 0 would make joins() take it for a
  // mark.
  return shown.empty() ? 1 : char_columns(shown.front());
}

int EditBuffer::columns(int from, int count) const {
  int sum = 0;
  for (int p = std::max(from, 0); p < std::min(from + count, width()); ++p) sum += columns(p);
  return sum;
}

// A mark that joins the character before it is no place for the cursor.
bool EditBuffer::joins(int position) const { return position > 0 && columns(position) == 0; }

// The range check comes first, so callers may probe one step outside the text, as run() does at -1
// and width().
bool EditBuffer::takes(int position) const {
  return position >= 0 && position < width() && layout_.accepts[static_cast<std::size_t>(position)] != Accepts::fixed;
}

bool EditBuffer::editable(int position) const { return takes(position) && !joins(position); }

// A logical's position always holds T/F (or Y/N): deleting never blanks it.
bool EditBuffer::blankable(int position) const {
  if (!takes(position)) return false;
  Accepts kind = layout_.accepts[static_cast<std::size_t>(position)];
  return kind != Accepts::truth_tf && kind != Accepts::truth_yn;
}

int EditBuffer::next_editable(int position) const {
  for (int p = position + 1; p < width(); ++p)
    if (editable(p)) return p;
  return -1;
}

int EditBuffer::previous_editable(int position) const {
  for (int p = position - 1; p >= 0; --p)
    if (editable(p)) return p;
  return -1;
}

int EditBuffer::first_editable() const {
  int first = next_editable(-1);
  // With no editable position the cursor still rests at 0, which is why type() tests the position
  // again.
  return first < 0 ? 0 : first;
}

// Literals end a run: in "12/34" with a fixed slash, position 3 gives {3, 5}. Joining marks belong
// to the run, as takes() is asked and not editable().
std::pair<int, int> EditBuffer::run(int position) const {
  int begin = position, end = position;
  while (takes(begin - 1)) --begin;
  while (takes(end)) ++end;
  return {begin, end};
}

void EditBuffer::set_cursor(int position) {
  past_end_ = false;
  position = std::clamp(position, 0, std::max(width() - 1, 0));
  if (editable(position)) {
    // Positions to the right are preferred: from the slash of "12/34" the cursor lands on 3, and
    // goes left only when nothing editable follows.
    cursor_ = position;
  } else if (int next = next_editable(position); next >= 0) {
    cursor_ = next;
  } else if (int previous = previous_editable(position); previous >= 0) {
    cursor_ = previous;
  } else {
    cursor_ = 0;
  }
}

Typed EditBuffer::type(std::string_view character, bool insert) {
  if (!editable(cursor_) || character.empty() || character.size() > 4) return Typed::refused;
  const Unit unit = pack(character);
  // Whether the position takes the character is settled before room is checked, so a wrong
  // character in a full entry is refused, not no_room.
  auto kept = accepted(layout_.accepts[static_cast<std::size_t>(cursor_)], unit, layout_);
  if (!kept) {
    // Only a position that refuses the point gets here; a numeral position stores it as text.
    if (unit == '.' && layout_.point >= 0) {
      jump_past_point();
      return Typed::taken;
    }
    return Typed::refused;
  }
  // Past the last position there is nothing left to type over. A logical's
  // one position holds a choice, not typed text: the last letter typed counts.
  if (past_end_ && blankable(cursor_)) return Typed::no_room;
  if (insert && layout_.shifts) {
    const int end = run(cursor_).second;
    if (text_[static_cast<std::size_t>(end - 1)] != ' ') return Typed::no_room;  // it would be pushed out
    // Copies from the right end, so each unit is read before it is overwritten. In the run "12  "
    // with the cursor at 1, typing 9 gives "192 ". Literals and later runs do not move.
    for (int p = end - 1; p > cursor_; --p) text_[static_cast<std::size_t>(p)] = text_[static_cast<std::size_t>(p - 1)];
  }
  text_[static_cast<std::size_t>(cursor_)] = *kept;
  if (int next = next_editable(cursor_); next >= 0) {
    cursor_ = next;
  } else {
    past_end_ = true;  // the entry is full: the cursor waits on its last position
  }
  return Typed::taken;
}

// "123  " before the point becomes "  123", so that the number reads as typed.
void EditBuffer::jump_past_point() {
  const int point = layout_.point;
  // With no integer position before the point there is nothing to align, and only the cursor
  // moves.
  if (int last_integer = previous_editable(point); last_integer >= 0) {
    auto [begin, end] = run(last_integer);
    std::u32string digits;
    for (int p = begin; p < end; ++p)
      if (text_[static_cast<std::size_t>(p)] != ' ') digits += text_[static_cast<std::size_t>(p)];
    // Blanks between digits go too: "1 2 " becomes "  12". The padding keeps the length of the
    // run, so positions still match their kinds.
    std::u32string aligned = std::u32string(static_cast<std::size_t>(end - begin) - digits.size(), U' ') + digits;
    text_.replace(static_cast<std::size_t>(begin), aligned.size(), aligned);
  }
  if (int first_decimal = next_editable(point); first_decimal >= 0) {
    cursor_ = first_decimal;
    past_end_ = false;
  }
}

void EditBuffer::left() {
  past_end_ = false;
  // From past the end this goes to the position before the last, because cursor_ already stands on
  // the last one.
  if (int previous = previous_editable(cursor_); previous >= 0) cursor_ = previous;
}

void EditBuffer::right() {
  if (past_end_) return;
  // On the last position nothing changes, and past_end_ stays false: a byte typed there in
  // overwrite still replaces the one shown.
  if (int next = next_editable(cursor_); next >= 0) cursor_ = next;
}

void EditBuffer::home() {
  past_end_ = false;
  cursor_ = first_editable();
}

void EditBuffer::end() {
  past_end_ = false;
  // The whole row is scanned, so blanks inside the text do not stop it: "A B " puts the cursor at
  // 3. Literals do not count as filled.
  int last_filled = -1;
  for (int p = 0; p < width(); ++p)
    if (editable(p) && text_[static_cast<std::size_t>(p)] != ' ') last_filled = p;
  if (last_filled < 0) {
    cursor_ = first_editable();
  } else if (int after = next_editable(last_filled); after >= 0) {
    cursor_ = after;
  } else {
    cursor_ = last_filled;
    past_end_ = true;
  }
}

void EditBuffer::word_right() {
  past_end_ = false;
  // Literals count as part of a word here, since only blanks are tested. In "AB CD" the cursor
  // goes from 0 to 3.
  int p = cursor_;
  while (p < width() && text_[static_cast<std::size_t>(p)] != ' ') ++p;
  while (p < width() && text_[static_cast<std::size_t>(p)] == ' ') ++p;
  if (p >= width()) {
    end();  // no word after this one
  } else {
    // The word may begin with a literal, which set_cursor() steps off.
    set_cursor(p);
  }
}

void EditBuffer::word_left() {
  past_end_ = false;
  // First back over blanks, then to the start of the word: in "AB CD" from 3 to 0. At position 0 p
  // is -1, neither loop runs, and the cursor stays.
  int p = cursor_ - 1;
  while (p > 0 && text_[static_cast<std::size_t>(p)] == ' ') --p;
  while (p > 0 && text_[static_cast<std::size_t>(p - 1)] != ' ') --p;
  set_cursor(std::max(p, 0));
}

// The character at `position` goes with the marks that join it.
void EditBuffer::remove_at(int position) {
  if (!blankable(position)) return;
  // Closing the gap in a date would move digits into other places, so only this position is
  // blanked.
  if (!layout_.shifts) {
    text_[static_cast<std::size_t>(position)] = ' ';
    return;
  }
  const int end = run(position).second;
  int count = 1;
  while (position + count < end && joins(position + count)) ++count;
  // The rest of the run closes up by count and blanks fill its end, so the width holds: a
  // character, its mark and "X" become "X" and two blanks.
  for (int p = position; p + count < end; ++p)
    text_[static_cast<std::size_t>(p)] = text_[static_cast<std::size_t>(p + count)];
  for (int p = end - count; p < end; ++p) text_[static_cast<std::size_t>(p)] = ' ';
}

void EditBuffer::backspace() {
  // Past the end the byte to delete is under the cursor, so the cursor does not step back first.
  if (past_end_) {
    past_end_ = false;
    remove_at(cursor_);
    return;
  }
  int previous = previous_editable(cursor_);
  if (previous < 0) return;
  // The previous position may lie across a literal; then it is that earlier run which closes up,
  // and the one the cursor left stays as it is.
  cursor_ = previous;
  remove_at(previous);
}

void EditBuffer::erase() {
  past_end_ = false;
  remove_at(cursor_);
}

void EditBuffer::clear_to_end() {
  past_end_ = false;
  // Goes on through later runs, not just the cursor's own; literals and logical values stay, and
  // so does the cursor.
  for (int p = cursor_; p < width(); ++p)
    if (blankable(p)) text_[static_cast<std::size_t>(p)] = ' ';
}

void EditBuffer::clear() {
  for (int p = 0; p < width(); ++p)
    if (blankable(p)) text_[static_cast<std::size_t>(p)] = ' ';
  // Also resets past_end_, without which the emptied entry would answer no_room.
  home();
}

}  // namespace rt
