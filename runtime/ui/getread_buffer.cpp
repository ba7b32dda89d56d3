// The edit text and the editing keys: filtering typed bytes by position,
// cursor moves over the positions that take bytes, deletes within a run.
#include "runtime/ui/getread_buffer.hpp"

#include <algorithm>
#include <optional>

namespace rt {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// The byte a position keeps for a typed byte, or nothing when it refuses it.
std::optional<unsigned char> accepted(Accepts kind, unsigned char c, bool upper_letters) {
  const unsigned char u = upper(c);
  const unsigned char as_typed = upper_letters ? u : c;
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
      const bool yn = kind == Accepts::truth_yn;
      if (u == 'Y' || u == 'T') return yn ? 'Y' : 'T';
      if (u == 'N' || u == 'F') return yn ? 'N' : 'F';
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

EditBuffer::EditBuffer(std::string text, EditLayout layout) : text_(std::move(text)), layout_(std::move(layout)) {
  layout_.accepts.resize(text_.size(), Accepts::fixed);
  home();
}

bool EditBuffer::editable(int position) const {
  return position >= 0 && position < width() && layout_.accepts[static_cast<std::size_t>(position)] != Accepts::fixed;
}

// A logical's position always holds T/F (or Y/N): deleting never blanks it.
bool EditBuffer::blankable(int position) const {
  if (!editable(position)) return false;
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
  return first < 0 ? 0 : first;
}

std::pair<int, int> EditBuffer::run(int position) const {
  int begin = position, end = position;
  while (editable(begin - 1)) --begin;
  while (editable(end)) ++end;
  return {begin, end};
}

void EditBuffer::set_cursor(int position) {
  past_end_ = false;
  position = std::clamp(position, 0, std::max(width() - 1, 0));
  if (editable(position)) {
    cursor_ = position;
  } else if (int next = next_editable(position); next >= 0) {
    cursor_ = next;
  } else if (int previous = previous_editable(position); previous >= 0) {
    cursor_ = previous;
  } else {
    cursor_ = 0;
  }
}

Typed EditBuffer::type(unsigned char byte, bool insert) {
  if (!editable(cursor_)) return Typed::refused;
  auto kept = accepted(layout_.accepts[static_cast<std::size_t>(cursor_)], byte, layout_.upper_letters);
  if (!kept) {
    if (byte == '.' && layout_.point >= 0) {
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
    for (int p = end - 1; p > cursor_; --p) text_[static_cast<std::size_t>(p)] = text_[static_cast<std::size_t>(p - 1)];
  }
  text_[static_cast<std::size_t>(cursor_)] = static_cast<char>(*kept);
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
  if (int last_integer = previous_editable(point); last_integer >= 0) {
    auto [begin, end] = run(last_integer);
    std::string digits;
    for (int p = begin; p < end; ++p)
      if (text_[static_cast<std::size_t>(p)] != ' ') digits += text_[static_cast<std::size_t>(p)];
    std::string aligned = std::string(static_cast<std::size_t>(end - begin) - digits.size(), ' ') + digits;
    text_.replace(static_cast<std::size_t>(begin), aligned.size(), aligned);
  }
  if (int first_decimal = next_editable(point); first_decimal >= 0) {
    cursor_ = first_decimal;
    past_end_ = false;
  }
}

void EditBuffer::left() {
  past_end_ = false;
  if (int previous = previous_editable(cursor_); previous >= 0) cursor_ = previous;
}

void EditBuffer::right() {
  if (past_end_) return;
  if (int next = next_editable(cursor_); next >= 0) cursor_ = next;
}

void EditBuffer::home() {
  past_end_ = false;
  cursor_ = first_editable();
}

void EditBuffer::end() {
  past_end_ = false;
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
  int p = cursor_;
  while (p < width() && text_[static_cast<std::size_t>(p)] != ' ') ++p;
  while (p < width() && text_[static_cast<std::size_t>(p)] == ' ') ++p;
  if (p >= width()) {
    end();  // no word after this one
  } else {
    set_cursor(p);
  }
}

void EditBuffer::word_left() {
  past_end_ = false;
  int p = cursor_ - 1;
  while (p > 0 && text_[static_cast<std::size_t>(p)] == ' ') --p;
  while (p > 0 && text_[static_cast<std::size_t>(p - 1)] != ' ') --p;
  set_cursor(std::max(p, 0));
}

void EditBuffer::remove_at(int position) {
  if (!blankable(position)) return;
  if (!layout_.shifts) {
    text_[static_cast<std::size_t>(position)] = ' ';
    return;
  }
  const int end = run(position).second;
  for (int p = position; p + 1 < end; ++p) text_[static_cast<std::size_t>(p)] = text_[static_cast<std::size_t>(p + 1)];
  text_[static_cast<std::size_t>(end - 1)] = ' ';
}

void EditBuffer::backspace() {
  if (past_end_) {
    past_end_ = false;
    remove_at(cursor_);
    return;
  }
  int previous = previous_editable(cursor_);
  if (previous < 0) return;
  cursor_ = previous;
  remove_at(previous);
}

void EditBuffer::erase() {
  past_end_ = false;
  remove_at(cursor_);
}

void EditBuffer::clear_to_end() {
  past_end_ = false;
  for (int p = cursor_; p < width(); ++p)
    if (blankable(p)) text_[static_cast<std::size_t>(p)] = ' ';
}

void EditBuffer::clear() {
  for (int p = 0; p < width(); ++p)
    if (blankable(p)) text_[static_cast<std::size_t>(p)] = ' ';
  home();
}

}  // namespace rt
