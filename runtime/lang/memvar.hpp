// Variables by name: the publics, and a stack of private frames, one per running
// routine. A private hides namesakes beneath it and vanishes when its routine
// returns; assigning a name nobody declared updates the visible variable or makes
// a private of the current routine. Names are upper case, ten characters count.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/lang/value.hpp"

namespace rt {

class Memvars {
 public:
  Memvars();
  Memvars(const Memvars&) = delete;
  Memvars& operator=(const Memvars&) = delete;

  // The name as the store keeps it: without "M->" or "MEMVAR->", upper case, cut
  // to its first ten characters.
  static std::string key(std::string_view name);

  // The visible variable of that name: the innermost private, else the public.
  Value* find(std::string_view name);
  bool is_public(std::string_view name) const;

  // PUBLIC: a new public starts as false; an existing public keeps its value.
  Value& declare_public(std::string_view name);
  // PRIVATE: a new variable of the current routine, hiding any namesake.
  Value& declare_private(std::string_view name, Value initial = {});
  // Assignment to a name: the visible variable (through it to the caller's
  // variable when it is a parameter passed by reference), or a new private of
  // the current routine.
  Value& assign(std::string_view name, Value value);
  // __MXRELEAS: the visible variable of that name goes; a namesake it hid shows again.
  void release(std::string_view name);

  void push_frame();
  void pop_frame();
  std::size_t depth() const { return frames_.size(); }

 private:
  struct Slot {
    std::string name;
    Value value;
    bool released = false;
  };
  using Frame = std::vector<std::unique_ptr<Slot>>;

  Slot* find_slot(const std::string& key);

  std::unordered_map<std::string, std::unique_ptr<Slot>> publics_;
  // frames_[0] is the program's outermost frame, never popped.
  std::vector<Frame> frames_;
};

// The private frame of one routine: opened at its start, dropped when it returns.
class PrivateFrame {
 public:
  PrivateFrame();
  explicit PrivateFrame(Memvars& vars);
  ~PrivateFrame();
  PrivateFrame(const PrivateFrame&) = delete;
  PrivateFrame& operator=(const PrivateFrame&) = delete;

 private:
  Memvars& vars_;
};

// __MXRELEAS(name, ...): releases each variable named.
Value __MXRELEAS(const Args& args);

// The variables of the current run.
Memvars& memvars();

}  // namespace rt
