// The field editor's edit text: a fixed row of positions, each a literal that
// stays as it is or a place that takes typed characters of one kind, with the
// cursor on it and the editing keys acting on it. A position holds one byte,
// or on a multi-byte code page one whole character (its bytes). Keys, screen
// and variables are getread.cpp's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/codepage/codepage.hpp"

namespace rt {

// What one position of an entry takes.
enum class Accepts : std::uint8_t {
  fixed,       // a literal of the template: never edited, the cursor passes over it
  any,         // any byte
  upper,       // any byte, letters upper-cased (template "!")
  digit,       // 0-9 (template "9" of a text, the digits of a date)
  digit_sign,  // 0-9, blank, + and - (template "#" of a text, a number's placeholders)
  numeral,     // 0-9, blank, + - and the point: a number without a template
  letter,      // letters (template "A")
  alnum,       // letters and digits (template "N")
  logical,     // T F Y N in upper case (template "L")
  yes_no,      // Y N in upper case (template "Y")
  truth_tf,    // a logical value shown T/F: Y y T t give "T", N n F f give "F"
  truth_yn,    // a logical value shown Y/N
};

struct EditLayout {
  std::vector<Accepts> accepts;  // one per position of the text
  bool upper_letters = false;    // "@!": typed letters in upper case
  // Deleting and inserting move the bytes after the cursor (text, numbers);
  // otherwise each position stands alone (dates, logicals).
  bool shifts = true;
  // A number template's decimal point: typing "." jumps past it, the digits
  // before it right-aligned. -1 when there is none.
  int point = -1;
  // The code page of the text: upper case is its, and on a multi-byte page
  // each position is a character.
  CodePage page = CodePage::cp437();
};

// What became of a typed byte.
enum class Typed : std::uint8_t {
  taken,
  refused,  // the position does not take that byte
  no_room,  // the entry is full: the byte would overwrite or push out the last one
};

class EditBuffer {
 public:
  EditBuffer() = default;
  // `text` has one character per position of the layout (one byte, on a
  // one-byte page); the cursor starts home.
  EditBuffer(std::string text, EditLayout layout);

  // The bytes of every position, and of `count` positions from `from`.
  std::string text() const;
  std::string slice(int from, int count) const;
  int width() const { return static_cast<int>(text_.size()); }
  int cursor() const { return cursor_; }
  // The screen columns of the character at `position`: 0 for a mark that
  // joins the character before it, 2 for a wide character. The cursor never
  // stops on a mark: it moves over a character and its marks as one.
  int columns(int position) const;
  // The columns of `count` positions from `from`.
  int columns(int from, int count) const;
  // Puts the cursor at `position`, or at the nearest position that takes bytes.
  void set_cursor(int position);

  // A typed byte at the cursor: in overwrite it replaces the byte there, in
  // insert (where the entry shifts) the bytes from the cursor move right. The
  // cursor moves right; on the last position it stays, standing past it. No
  // byte typed ever loses one already there: past the last position (after a
  // byte was typed there, or End on a full entry), and in insert when the last
  // byte of the run is not blank, the entry has no room and stays as it is. A
  // logical's T/F (Y/N) is the one exception: a new letter changes the choice.
  Typed type(unsigned char byte, bool insert);
  // The same for a whole character of the page: the bytes `encode` gave for it.
  Typed type(std::string_view character, bool insert);
  void left();
  void right();
  void home();
  // After the last non-blank byte; on the last position when that one is filled.
  void end();
  void word_left();
  void word_right();
  // Deletes the byte left of the cursor; right after a byte was typed on the
  // last position (or End on a full entry) it is that byte which goes.
  void backspace();
  void erase();  // Del: the byte at the cursor
  void clear_to_end();
  // Every position that takes bytes blank, the cursor home.
  void clear();

 private:
  bool joins(int position) const;
  bool takes(int position) const;     // a position that is no literal of the template
  bool editable(int position) const;  // one the cursor may stand on
  bool blankable(int position) const;
  int next_editable(int position) const;  // -1 when none
  int previous_editable(int position) const;
  int first_editable() const;
  // The run of adjacent editable positions holding `position`: [begin, end).
  std::pair<int, int> run(int position) const;
  void remove_at(int position);
  void jump_past_point();

  // One unit per position: its character's bytes packed, the first one
  // highest (a multi-byte character's first byte is never below 0x80, so the
  // packing reads back unambiguously). ASCII is its own byte.
  std::u32string text_;
  EditLayout layout_;
  int cursor_ = 0;
  // The cursor stands just past the last position, shown on it: a byte was
  // typed there, or End found the entry full.
  bool past_end_ = false;
};

}  // namespace rt
