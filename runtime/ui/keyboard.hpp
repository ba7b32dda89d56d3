// The keyboard as the program sees it: the type-ahead queue, the last key
// read, and the keys bound to handlers. Keys come from the console backend;
// handlers run in the field editor, which asks handler() for them.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/lang/value.hpp"

namespace rt {

class Keyboard {
 public:
  // The next key: `seconds` 0 does not wait (0 when none waits), more than 0
  // waits at most that long, less than 0 waits for ever. A key read becomes
  // the last key.
  int read(double seconds);
  // The key that read() would give next, without taking it; 0 when none waits.
  int peek();
  int last_key() const { return last_key_; }
  void set_last_key(int key) { last_key_ = key; }
  // __KEYBOARD: the type-ahead is emptied and then holds these bytes as keys.
  void replace_typeahead(std::string_view keys);
  // The same with keys, character keys (keys.hpp) among them: how the program
  // types text whose characters are not all ASCII into an entry.
  void replace_typeahead(const std::vector<int>& keys);
  void clear_typeahead() { typeahead_.clear(); }
  // A key the program puts before the keys typed ahead, which stay: a list's
  // handler that answers a key with another must not lose the keys typed
  // after the first (a letter and Enter typed quickly).
  void put_first(int key) { typeahead_.push_front(key); }
  std::size_t pending() const { return typeahead_.size(); }

  // SETKEY: binds a key to a handler (NIL unbinds); returns the earlier binding.
  Value bind(int key, const Value& handler);
  // The handler bound to a key, if any.
  std::optional<Block> handler(int key) const;

 private:
  std::deque<int> typeahead_;
  int last_key_ = 0;
  std::map<int, Block> handlers_;
};

// INKEY([seconds]): the next key, 0 when none came. No argument: no wait;
// INKEY(0) waits without limit; INKEY(n) at most n seconds (fractions allowed).
Value INKEY(const Args& args);
// LASTKEY(): the last key read.
Value LASTKEY(const Args& args);
// NEXTKEY(): the next key without taking it, 0 when none waits.
Value NEXTKEY(const Args& args);
// SETKEY(key[, handler]): binds the key to the handler block; the key alone,
// or a NIL handler, unbinds it. Returns the handler bound before the call.
Value SETKEY(const Args& args);
// __KEYBOARD(text): replaces the type-ahead with the text's bytes as keys.
Value __KEYBOARD(const Args& args);

}  // namespace rt
