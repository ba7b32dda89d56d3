// Variables by name. Slots are allocated one by one and never move, so C++ code
// may hold a Value& to a variable for as long as the variable lives; a released
// slot stays allocated (hidden) until its frame goes.
#include "runtime/lang/memvar.hpp"

#include <algorithm>
#include <cctype>

#include "runtime/lang/current.hpp"

namespace rt {

namespace {
// Two names that agree in their first ten characters are one variable, so raising this would split
// names that share a slot today.
constexpr std::size_t significant_length = 10;

// The comparison ignores case, and at most one prefix is taken off.
std::string_view without_prefix(std::string_view name) {
  auto starts = [&](std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    return true;
  };
  if (starts("M->")) return name.substr(3);
  if (starts("MEMVAR->")) return name.substr(8);
  return name;
}
}  // namespace

Memvars::Memvars() { frames_.emplace_back(); }

std::string Memvars::key(std::string_view name) {
  name = without_prefix(name);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string k(name.substr(0, significant_length));
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

Memvars::Slot* Memvars::find_slot(const std::string& k) {
  // Both loops run backwards, so the newest private wins, even over an older one in the same
  // frame. Released slots are passed over, which is how a hidden namesake shows again.
  for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame)
    for (auto slot = frame->rbegin(); slot != frame->rend(); ++slot)
      if (!(*slot)->released && (*slot)->name == k) return slot->get();
  auto pub = publics_.find(k);
  if (pub != publics_.end() && !pub->second->released) return pub->second.get();
  return nullptr;
}

Value* Memvars::find(std::string_view name) {
  Slot* slot = find_slot(key(name));
  // The slot's own value is returned without following a reference; only assign does that.
  return slot ? &slot->value : nullptr;
}

bool Memvars::is_public(std::string_view name) const {
  auto pub = publics_.find(key(name));
  return pub != publics_.end() && !pub->second->released;
}

Value& Memvars::declare_public(std::string_view name) {
  std::string k = key(name);
  auto& slot = publics_[k];
  if (!slot) slot = std::make_unique<Slot>(Slot{k, Value(false)});
  // A released public is revived in its old slot, so a Value& taken earlier still points at the
  // live variable.
  if (slot->released) {
    slot->released = false;
    slot->value = Value(false);
  }
  return slot->value;
}

Value& Memvars::declare_private(std::string_view name, Value initial) {
  std::string k = key(name);
  // There is no check for a namesake in this frame: a second declaration adds a second slot that
  // hides the first.
  frames_.back().push_back(std::make_unique<Slot>(Slot{k, std::move(initial)}));
  return frames_.back().back()->value;
}

Value& Memvars::assign(std::string_view name, Value value) {
  std::string k = key(name);
  if (Slot* slot = find_slot(k)) {
    // A parameter passed by reference holds a reference: the assignment goes
    // to the caller's variable it is bound to.
    Value& target = slot->value.deref();
    target = std::move(value);
    return target;
  }
  return declare_private(k, std::move(value));
}

void Memvars::release(std::string_view name) {
  if (Slot* slot = find_slot(key(name))) {
    slot->released = true;
    // Clearing the value here gives up its contents at once, although the slot itself stays until
    // its frame goes.
    slot->value = Value{};
  }
}

void Memvars::push_frame() { frames_.emplace_back(); }

void Memvars::pop_frame() {
  // The outermost frame stays even when pops outnumber pushes, so frames_.back() is valid at any
  // time.
  if (frames_.size() > 1) frames_.pop_back();
}

Memvars& memvars() { return Current<Memvars>::get(); }

PrivateFrame::PrivateFrame() : PrivateFrame(memvars()) {}
// The store is remembered, so the destructor pops the same one it pushed to, whatever memvars()
// returns by then.
PrivateFrame::PrivateFrame(Memvars& vars) : vars_(vars) { vars_.push_frame(); }
PrivateFrame::~PrivateFrame() { vars_.pop_frame(); }

Value __MXRELEAS(const Args& args) {
  // Arguments that are not texts are skipped without an error.
  for (int i = 0; i < args.count(); ++i)
    if (args[i].is_text()) memvars().release(args[i].text());
  return Value("");
}

}  // namespace rt
