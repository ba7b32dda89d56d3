// The runtime's state for one run of the program: the variables, the colour
// setting, the files, and the seam to the tables. One Runtime is current at a
// time; tests make a fresh one with RuntimeScope.
#pragma once

#include "runtime/color.hpp"
#include "runtime/fields.hpp"
#include "runtime/files.hpp"
#include "runtime/memvar.hpp"

namespace rt {

struct Runtime {
  Memvars vars;
  ColorSetting color;
  bool color_display = true;  // what ISCOLOR() answers
  FileTable files;
  FieldAccess* fields = nullptr;  // the table engine, when there is one
};

// The current runtime.
Runtime& runtime();

// Makes a fresh runtime current for its lifetime, then puts the previous back.
class RuntimeScope {
 public:
  RuntimeScope();
  ~RuntimeScope();
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
  Runtime& get() { return *own_; }

 private:
  std::unique_ptr<Runtime> own_;
  Runtime* previous_;
};

}  // namespace rt
