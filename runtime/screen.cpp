// The colour routines of the screen. The cells of the screen itself are added
// here later; reading colour text is left to color.cpp.
#include "runtime/screen.hpp"

#include "runtime/error.hpp"
#include "runtime/runtime.hpp"

namespace rt {

Value SETCOLOR(const Args& args) {
  Runtime& rt = runtime();
  std::string before = rt.color.format();
  const Value& text = args[0];
  if (text.is_text()) {
    if (auto setting = ColorSetting::parse(text.text(), rt.color)) rt.color = *setting;
  } else if (!text.is_nil()) {
    argument_error("SETCOLOR", 1, "a colour text", text);
  }
  return Value(before);
}

Value ISCOLOR(const Args&) { return Value(runtime().color_display); }

}  // namespace rt
