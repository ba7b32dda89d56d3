// Alt+letter key codes, by the PC scan code of the letter's key.
#include "runtime/ui/keys.hpp"

#include <string_view>

namespace rt {

int keycode::alt_letter(char letter) {
  // The three letter rows of a PC keyboard; scan codes run along each row.
  struct Row {
    std::string_view letters;
    int first;
  };
  static constexpr Row kRows[] = {{"qwertyuiop", 272}, {"asdfghjkl", 286}, {"zxcvbnm", 300}};
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  for (const Row& row : kRows) {
    std::size_t i = row.letters.find(letter);
    if (i != std::string_view::npos) return row.first + static_cast<int>(i);
  }
  return 0;
}

}  // namespace rt
