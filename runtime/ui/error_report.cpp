// The error report's box: drawn with the screen's own cells (the runtime has
// no toolkit under it), bright white on red so it cannot be taken for one of
// the program's dialogs; its text in the page the locale reads file names in.
#include "runtime/ui/error_report.hpp"

#include <algorithm>

#include "runtime/ui/file_names.hpp"
#include "runtime/ui/menu.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

namespace {

constexpr std::uint8_t box_attr = 0x4F;   // W+/R
constexpr std::size_t text_width = 60;

// Cuts a text into lines of at most `width`, at blanks where it can.
void wrap(const std::string& text, std::size_t width, std::vector<std::string>& lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    // A line may end at a blank sitting exactly at `end`: with width 8, "File not found" finds the
    // blank at index 8 and gives "File not" and "found". A word longer than `width` is cut at
    // `width`. The width must be at least 1, or `start` would stay on the same character.
    std::size_t end = std::min(text.size(), start + width);
    if (end < text.size()) {
      const std::size_t blank = text.rfind(' ', end);
      // A blank before `start` lies in a line already pushed; taking it would move `start`
      // backwards and repeat text.
      if (blank != std::string::npos && blank > start) end = blank;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
}

void draw_frame(Screen& screen, int top, int left, int bottom, int right) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      std::uint8_t ch = ' ';
      // Later tests override earlier ones: sides replace the top and bottom edges, then corners
      // replace both.
      if (r == top || r == bottom) ch = 0xCD;  // ═
      if (c == left || c == right) ch = 0xBA;  // ║
      if (r == top && c == left) ch = 0xC9;
      if (r == top && c == right) ch = 0xBB;
      if (r == bottom && c == left) ch = 0xC8;
      if (r == bottom && c == right) ch = 0xBC;
      screen.put(r, c, ch, box_attr);
    }
}

}  // namespace

std::vector<std::string> error_report_lines(const Error& error, std::size_t width) {
  std::vector<std::string> lines;
  wrap(error.description(), width, lines);
  if (!error.operation().empty()) wrap("Operation: " + error.operation(), width, lines);
  if (!error.filename().empty()) wrap("File: " + error.filename(), width, lines);
  // Twelve lines make a box of 17 rows, which fits the 25 of the screen. The operation and file
  // come last, so a long description pushes them out first.
  if (lines.size() > 12) lines.resize(12);
  return lines;
}

ErrorChoice report_error(const Error& error) {
  Ui& rt = ui();
  Screen& screen = rt.screen;
  const std::vector<std::string> lines = error_report_lines(error, text_width);
  const ColorSetting colour_before = rt.color;
  const CursorState cursor_before = screen.cursor();

  std::vector<std::pair<std::string, ErrorChoice>> choices{{" Quit ", ErrorChoice::quit}};
  if (error.can_retry()) choices.push_back({" Retry ", ErrorChoice::retry});
  if (error.can_default()) choices.push_back({" Default ", ErrorChoice::use_default});

  std::size_t widest = 0;  // the longest line, or the row of choices
  for (const auto& choice : choices) widest += choice.first.size() + 1;
  for (const auto& line : lines) widest = std::max(widest, line.size());
  const int width = static_cast<int>(widest) + 4;
  const int height = static_cast<int>(lines.size()) + 5;
  const int top = std::max(0, (kScreenRows - height) / 2);
  const int left = std::max(0, (kScreenCols - width) / 2);
  const int bottom = top + height - 1, right = left + width - 1;
  const std::string saved = screen.save(top, left, bottom, right);

  draw_frame(screen, top, left, bottom, right);
  const std::string title = " Error ";
  for (std::size_t i = 0; i < title.size(); ++i)
    screen.put(top, left + 2 + static_cast<int>(i), static_cast<std::uint8_t>(title[i]), box_attr);
  // The lines name files more than anything: shown as the locale reads names.
  const CodePage names = file_name_page();
  for (std::size_t k = 0; k < lines.size(); ++k)
    screen.put_text(top + 2 + static_cast<int>(k), left + 2, lines[k], box_attr, names, width - 4);

  std::vector<MenuPrompt> prompts;
  int col = left + 2;
  for (const auto& choice : choices) {
    prompts.push_back({bottom - 1, col, choice.first});
    col += static_cast<int>(choice.first.size()) + 1;
  }
  rt.color = *ColorSetting::parse("W+/R,R/W", rt.color);
  screen.set_cursor_visible(false);
  for (const MenuPrompt& p : prompts) write_prompt(p, rt.color.standard);
  int answer = 0;
  while (answer == 0) answer = run_menu(prompts, 1);

  screen.restore(top, left, bottom, right, saved);
  rt.color = colour_before;
  screen.set_position(cursor_before.row, cursor_before.col);
  screen.set_cursor_visible(cursor_before.visible);
  return choices[static_cast<std::size_t>(answer - 1)].second;
}

}  // namespace rt
