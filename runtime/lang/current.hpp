// Which instance of a part's state is the current one. Each part of the
// runtime keeps its state in one object (the variables, the screen and
// keyboard, the open files, the work area, ...); deep code asks for the one
// part it uses, and the composition root (runtime/runtime.hpp) decides which
// instances are current. Tests make fresh ones for their lifetime.
#pragma once

#include <utility>

namespace rt {

template <class Part>
class Current {
 public:
  // Makes `part` current for the guard's lifetime, then puts the previous back.
  explicit Current(Part& part) noexcept : previous_(std::exchange(current_, &part)) {}
  ~Current() { current_ = previous_; }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

  // The current instance, or nullptr when none was made current.
  static Part* find() noexcept { return current_; }
  // The current instance; before any is made current, one made on first use
  // that lives to the end of the program.
  static Part& get() {
    if (!current_) {
      static Part fallback;
      return fallback;
    }
    return *current_;
  }

 private:
  static inline Part* current_ = nullptr;
  Part* previous_;
};

}  // namespace rt
