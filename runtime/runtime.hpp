// The runtime's state for one run of the program: the variables, the colour
// setting, the files, and the seam to the tables. One Runtime is current at a
// time; tests make a fresh one with RuntimeScope.
#pragma once

#include <memory>

#include "runtime/clock.hpp"
#include "runtime/color.hpp"
#include "runtime/console.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/fields.hpp"
#include "runtime/files.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/memvar.hpp"
#include "runtime/menu.hpp"
#include "runtime/screen.hpp"
#include "runtime/sound.hpp"

namespace rt {

class GetList;  // runtime/getread.hpp

struct Runtime {
  Runtime();
  ~Runtime();

  Memvars vars;
  ColorSetting color;
  bool color_display = true;  // what ISCOLOR() answers: the backend's installer says
  Screen screen;
  Keyboard keyboard;
  std::unique_ptr<Clock> clock;      // a virtual clock until main() installs the real one
  std::unique_ptr<Backend> backend;  // the headless console until main() installs the terminal
  std::unique_ptr<Speaker> speaker;  // a recorder on the clock until main() installs the real one
  double animation_step = 0;         // seconds one pause step of the box animations lasts
  double pause_owed = 0;             // pause time asked for and not yet slept
  FileTable files;
  WorkArea workarea;                // the current work area and its table
  FieldAccess* fields = &workarea;  // the table engine, when there is one
  std::vector<MenuPrompt> prompts;   // put up by __ATPROMPT, waiting for __MENUTO
  std::shared_ptr<GetList> getlist;  // the field editor's entries, made when first used
};

// Waits `steps` pause steps of the box animations, showing the screen first
// so that the steps can be seen (the backend throttles the frames). Pauses
// shorter than a millisecond are added up and slept together: a sleep that
// short costs more than it waits.
void pause_steps(int steps);
// Sleeps what the pauses still owe (at the end of an animation).
void settle_pauses();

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
