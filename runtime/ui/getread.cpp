// The field editor's routines and the modal read: entering an entry, the keys
// that move between entries or end the read, hot keys, and drawing the
// entries. Every value goes to its variable by the entry's name.
#include "runtime/ui/getread.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/getread_field.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/layout.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

namespace {

namespace key {
constexpr int home = 1, ctrl_right = 2, page_down = 3, right = 4, up = 5, end = 6, del = 7, backspace = 8, tab = 9,
              enter = 13, page_up = 18, left = 19, ctrl_u = 21, insert = 22, ctrl_w = 23, down = 24, ctrl_y = 25,
              ctrl_left = 26, escape = 27, ctrl_home = 29, shift_tab = 271;
}

std::string upper_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

Value* entry_variable(const GetEntry& entry, std::string_view operation) {
  Value* variable = memvars().find(entry.name);
  if (!variable)
    throw Error(Error::Kind::unknown_name, "Unknown variable " + entry.name + " for an entry",
                {.operation = std::string(operation)});
  return variable;
}

void check_editable(const GetEntry& entry, const Value& value, std::string_view operation) {
  if (is_editable(value)) return;
  throw Error(Error::Kind::type_mismatch,
              "Cannot edit " + entry.name + ": it holds " + std::string(type_name(value.type())) +
                  ", and an entry edits a text, a number, a date or a logical",
              {.operation = std::string(operation)});
}

// A text or memo is table text: it shows in the text page, one cell for each
// of its positions. Numbers, dates and logicals are the program's own bytes.
bool is_table_text(const Value& value) { return value.is_string(); }

// Draws the text over the entry's columns, blank after it: a character that
// does not fit whole at the entry's end shows as a blank.
void draw(const GetEntry& entry, std::string_view text, std::uint8_t attr, bool table_text) {
  Screen& screen = ui().screen;
  int written = 0;
  if (table_text) {
    written = screen.put_text(entry.row, entry.col, text, attr, text_page(), entry.columns);
  } else {
    for (; written < entry.columns && written < static_cast<int>(text.size()); ++written)
      screen.put(entry.row, entry.col + written, static_cast<std::uint8_t>(text[static_cast<std::size_t>(written)]), attr);
  }
  for (int i = written; i < entry.columns; ++i) screen.put(entry.row, entry.col + i, ' ', attr);
}

// The columns an entry takes: those of its text (each position one column,
// but wide characters two and marks none), or the scroll width of "@S<n>".
int entry_columns(std::string_view text, const Picture& picture, bool table_text) {
  const int columns = table_text ? text_columns(text_page().decode(text)) : static_cast<int>(text.size());
  return picture.scroll_width > 0 ? std::min(picture.scroll_width, columns) : columns;
}

int next_key() {
  int key = 0;
  while (key == 0) key = ui().keyboard.read(-1);
  return key;
}

// The entry the cursor is in.
struct Field {
  const GetEntry* entry = nullptr;
  Picture picture;
  Value original;             // when the cursor came in: Esc and Ctrl-U give it back
  std::string original_text;
  Value shape;                // the value last loaded: the type and shape edited text reads back as
  std::string loaded_text;
  EditBuffer buffer;
  int offset = 0;             // the first position shown, when the text is wider than the entry
  bool fresh = true;          // no key taken yet: a number's first character replaces it
};

enum class Leave { next, previous, first, end, escape, killed };

class ModalRead {
 public:
  ModalRead(GetList& list, std::vector<GetEntry> entries, ReadCaller caller)
      : list_(list), entries_(std::move(entries)), caller_(std::move(caller)),
        cursor_before_(ui().screen.cursor()) {
    list_.begin_read(state_);
  }
  ~ModalRead() {
    list_.end_read();
    Screen& screen = ui().screen;
    screen.set_position(cursor_before_.row, cursor_before_.col);
    screen.set_cursor_visible(cursor_before_.visible);
    screen.set_cursor_block(cursor_before_.block);
  }
  ModalRead(const ModalRead&) = delete;
  ModalRead& operator=(const ModalRead&) = delete;

  bool run() {
    std::size_t index = 0;
    while (index < entries_.size()) {
      Field field = enter(entries_[index]);
      const Leave leave = edit(field, index == 0);
      show_left(field);
      switch (leave) {
        case Leave::next: ++index; break;
        case Leave::previous: --index; break;
        case Leave::first: index = 0; break;
        case Leave::end:
        case Leave::escape:
        case Leave::killed: return updated_;
      }
    }
    return updated_;
  }

 private:
  Field enter(const GetEntry& entry) {
    state_.current = entry.name;
    Field field;
    field.entry = &entry;
    field.picture = parse_picture(entry.picture);
    field.original = entry_variable(entry, "READMODAL")->deref();
    check_editable(entry, field.original, "READMODAL");
    load(field, field.original);
    field.original_text = field.loaded_text;
    return field;
  }

  void load(Field& field, const Value& value) {
    const int cursor = field.buffer.cursor();
    field.shape = value;
    field.buffer = edit_buffer(value, field.picture);
    field.buffer.set_cursor(cursor);
    field.loaded_text = field.buffer.text();
  }

  Leave edit(Field& field, bool first_entry) {
    EditBuffer& buffer = field.buffer;
    while (!state_.killed) {
      show(field);
      const int pressed = next_key();
      const bool fresh = std::exchange(field.fresh, false);
      if (auto handler = ui().keyboard.handler(pressed)) {
        hot_key(field, *handler);
        continue;
      }
      switch (pressed) {
        case key::enter:
        case key::down:
        case key::tab:
          if (accept(field)) return Leave::next;
          break;
        case key::up:
        case key::shift_tab:
          if (!first_entry && accept(field)) return Leave::previous;
          break;
        case key::ctrl_home:
          if (!first_entry && accept(field)) return Leave::first;
          break;
        case key::page_down:
        case key::page_up:
        case key::ctrl_w:
          if (accept(field)) return Leave::end;
          break;
        case key::escape: write(*field.entry, field.original); return Leave::escape;
        case key::insert: insert_ = !insert_; break;
        case key::left: buffer.left(); break;
        case key::right: buffer.right(); break;
        case key::home: buffer.home(); break;
        case key::end: buffer.end(); break;
        case key::ctrl_left: buffer.word_left(); break;
        case key::ctrl_right: buffer.word_right(); break;
        case key::backspace: buffer.backspace(); break;
        case key::del: buffer.erase(); break;
        case key::ctrl_y: buffer.clear_to_end(); break;
        case key::ctrl_u:
          field.shape = field.original;
          buffer = edit_buffer(field.original, field.picture);
          field.fresh = true;
          break;
        default:
          if (auto character = character_of(pressed)) {
            type_character(field, *character, fresh);
          } else if (pressed >= 32 && pressed <= 255) {
            const char byte = static_cast<char>(pressed);  // a byte of the text page
            type(field, std::string_view(&byte, 1), fresh);
          }
          break;  // other control keys and unbound special keys do nothing
      }
    }
    return Leave::killed;
  }

  void ring() {
    if (list_.bell) list_.bell();
    else ui().backend->bell();
  }

  // A character key goes in as the text page's bytes for it; a character the
  // page cannot hold is refused, and the program is told which.
  void type_character(Field& field, char32_t character, bool fresh) {
    const CodePage& page = text_page();
    const EncodeResult encoded = page.encode(std::u32string_view(&character, 1));
    if (encoded.unencodable || encoded.bytes.empty() || (!page.multibyte() && encoded.bytes.size() != 1)) {
      field.fresh = fresh;  // nothing was typed
      ring();
      if (list_.refused_character) list_.refused_character(character);
      return;
    }
    type(field, encoded.bytes, fresh);
  }

  void type(Field& field, std::string_view character, bool fresh) {
    if (fresh && field.shape.is_number()) {
      EditBuffer cleared = field.buffer;
      cleared.clear();
      if (cleared.type(character, insert_) == Typed::taken) field.buffer = std::move(cleared);
      else field.fresh = true;  // a refused byte is not the first character
      return;
    }
    if (field.buffer.type(character, insert_) == Typed::no_room) ring();
  }

  // Writes the edited value into the variable; false (and nothing written) when
  // the text gives no value.
  bool accept(Field& field) {
    const std::string text = field.buffer.text();
    if (text == field.loaded_text) return true;  // nothing edited since the variable was read
    std::optional<Value> value =
        text == field.original_text ? field.original : value_of_text(field.shape, text, field.picture);
    if (!value) return false;
    write(*field.entry, std::move(*value));
    updated_ = true;
    return true;
  }

  void write(const GetEntry& entry, Value value) { entry_variable(entry, "READMODAL")->deref() = std::move(value); }

  // The handler sees the edited text in the variable and may change it; the
  // entry shows what the variable holds afterwards. Text that gives no value
  // (a date that does not exist) is kept as typed unless the handler changed
  // the variable.
  void hot_key(Field& field, const Block& handler) {
    const bool saved = accept(field);
    const std::string held = entry_text(entry_variable(*field.entry, "READMODAL")->deref(), field.picture);
    handler(Args{Value(caller_.routine), Value(caller_.line), Value(field.entry->name)});
    const Value now = entry_variable(*field.entry, "READMODAL")->deref();
    check_editable(*field.entry, now, "READMODAL");
    if (saved || entry_text(now, field.picture) != held) load(field, now);
  }

  // The entry from its first position shown: the cursor stays in view, on
  // the first cell of its character, and the view never runs past the end.
  void show(Field& field) {
    const EditBuffer& buffer = field.buffer;
    const int view = field.entry->columns;
    const int cursor = buffer.cursor();
    if (cursor < field.offset) field.offset = cursor;
    while (field.offset < cursor && buffer.columns(field.offset, cursor - field.offset + 1) > view) ++field.offset;
    while (field.offset > 0 && buffer.columns(field.offset - 1, buffer.width()) <= view) --field.offset;
    draw(*field.entry, buffer.slice(field.offset, buffer.width() - field.offset), ui().color.enhanced,
         is_table_text(field.shape));
    Screen& screen = ui().screen;
    const int at = std::min(buffer.columns(field.offset, cursor - field.offset), std::max(view - 1, 0));
    screen.set_position(field.entry->row, field.entry->col + at);
    screen.set_cursor_visible(true);
    screen.set_cursor_block(insert_);
  }

  // The entry as it stays once left: the variable's value, from its start.
  void show_left(const Field& field) {
    const Value* variable = memvars().find(field.entry->name);
    const bool table_text = variable && is_editable(variable->deref()) ? is_table_text(variable->deref())
                                                                       : is_table_text(field.shape);
    const std::string text = variable && is_editable(variable->deref()) ? entry_text(variable->deref(), field.picture)
                                                                        : field.buffer.text();
    draw(*field.entry, text, ui().color.unselected, table_text);
  }

  GetList& list_;
  std::vector<GetEntry> entries_;
  ReadCaller caller_;
  ReadState state_;
  CursorState cursor_before_;
  bool insert_ = false;  // every read starts in overwrite
  bool updated_ = false;
};

}  // namespace

std::vector<GetEntry> GetList::take() { return std::exchange(pending_, {}); }

void GetList::kill() {
  pending_.clear();
  if (ReadState* read = active()) read->killed = true;
}

GetList& getlist() {
  std::shared_ptr<GetList>& list = ui().getlist;
  if (!list) list = std::make_shared<GetList>();
  return *list;
}

bool read_modal(const ReadCaller& caller) {
  GetList& list = getlist();
  std::vector<GetEntry> entries = list.take();
  if (entries.empty()) return false;
  ModalRead read(list, std::move(entries), caller);
  return read.run();
}

Value __GET(const Args& args) {
  if (!args[1].is_string()) argument_error("__GET", 2, "a variable name", args[1]);
  if (!args[2].is_nil() && !args[2].is_string()) argument_error("__GET", 3, "a picture or NIL", args[2]);
  Screen& screen = ui().screen;
  GetEntry entry{.name = upper_name(args[1].text()),
                 .picture = args[2].is_nil() ? std::string() : args[2].text(),
                 .row = screen.cursor().row,
                 .col = screen.cursor().col};
  const Value& value = entry_variable(entry, "__GET")->deref();
  check_editable(entry, value, "__GET");
  const Picture picture = parse_picture(entry.picture);
  const std::string text = entry_text(value, picture);
  const bool table_text = is_table_text(value);
  entry.columns = entry_columns(text, picture, table_text);
  draw(entry, text, ui().color.unselected, table_text);
  screen.set_position(entry.row, entry.col + entry.columns);
  getlist().add(std::move(entry));
  return Value("");
}

Value READMODAL(const Args&) { return Value(read_modal()); }

Value __KILLREAD(const Args&) {
  getlist().kill();
  return Value("");
}

Value READVAR(const Args&) {
  const ReadState* read = getlist().active();
  return Value(read ? read->current : std::string());
}

}  // namespace rt
