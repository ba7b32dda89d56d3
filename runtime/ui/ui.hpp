// The state of the screen and keyboard for one run: the cells, the colour
// setting, the keys, the backend that shows them, and what the menu and the
// field editor keep between calls. One Ui is current at a time (see
// runtime/lang/current.hpp); the headless console serves until a real
// terminal is installed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "runtime/ui/color.hpp"
#include "runtime/ui/console.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/menu.hpp"
#include "runtime/ui/screen.hpp"

namespace rt {

class GetList;  // runtime/ui/getread.hpp

struct Ui {
  Ui();
  ~Ui();

  ColorSetting color;
  bool color_display = true;  // what ISCOLOR() answers: the backend's installer says
  Screen screen;
  Keyboard keyboard;
  std::unique_ptr<Backend> backend;  // the headless console until a terminal is installed
  std::vector<MenuPrompt> prompts;   // put up by __ATPROMPT, waiting for __MENUTO
  // A key a menu has no use for is handed here when it is set (a program's
  // own key beside a question, such as a look at what was done); the menu
  // then goes on.
  std::function<void(int)> menu_other_key;
  std::shared_ptr<GetList> getlist;  // the field editor's entries, made when first used
};

// The screen and keyboard of the current run.
Ui& ui();

}  // namespace rt
