// The keyboard: type-ahead, last key, key bindings, and the routines on them.
// Before any wait the screen is shown, so the user sees what the key answers.
#include "runtime/ui/keyboard.hpp"

#include <cmath>

#include "runtime/lang/error.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

int Keyboard::read(double seconds) {
  Ui& state = ui();
  state.backend->present(state.screen, seconds != 0);
  if (typeahead_.empty()) state.backend->read_keys(typeahead_, seconds);
  // A stop signal ends whatever the program was doing at its next key read.
  if (state.backend->stop_requested()) throw StopRequested();
  if (typeahead_.empty()) return 0;
  int key = typeahead_.front();
  typeahead_.pop_front();
  last_key_ = key;
  return key;
}

int Keyboard::peek() {
  if (typeahead_.empty()) ui().backend->read_keys(typeahead_, 0);
  return typeahead_.empty() ? 0 : typeahead_.front();
}

void Keyboard::replace_typeahead(std::string_view keys) {
  typeahead_.clear();
  for (char c : keys) typeahead_.push_back(static_cast<unsigned char>(c));
}

void Keyboard::replace_typeahead(const std::vector<int>& keys) { typeahead_.assign(keys.begin(), keys.end()); }

Value Keyboard::bind(int key, const Value& handler) {
  Value before;
  if (auto it = handlers_.find(key); it != handlers_.end()) before = Value(it->second);
  if (handler.is_block()) handlers_[key] = handler.block();
  else handlers_.erase(key);
  return before;
}

std::optional<Block> Keyboard::handler(int key) const {
  auto it = handlers_.find(key);
  if (it == handlers_.end()) return std::nullopt;
  return it->second;
}

Value INKEY(const Args& args) {
  double seconds = 0;
  if (args.count() > 0 && !args[0].is_nil()) {
    if (!args[0].is_number() || std::isnan(args[0].num())) argument_error("INKEY", 1, "a number", args[0]);
    // INKEY(0) waits without limit; a negative wait reads as none.
    seconds = args[0].num() == 0 ? -1 : std::max(0.0, args[0].num());
  }
  return Value(ui().keyboard.read(seconds));
}

Value LASTKEY(const Args&) { return Value(ui().keyboard.last_key()); }

Value NEXTKEY(const Args&) { return Value(ui().keyboard.peek()); }

Value SETKEY(const Args& args) {
  if (!args[0].is_number()) argument_error("SETKEY", 1, "a key code", args[0]);
  if (!args[1].is_nil() && !args[1].is_block()) argument_error("SETKEY", 2, "a code block or NIL", args[1]);
  return ui().keyboard.bind(static_cast<int>(args[0].num()), args[1]);
}

Value __KEYBOARD(const Args& args) {
  if (!args[0].is_string()) argument_error("__KEYBOARD", 1, "a text", args[0]);
  ui().keyboard.replace_typeahead(args[0].text());
  return Value("");
}

}  // namespace rt
