// Fault notices of the replace program: MSG shows at most nine lines of at most
// 76 characters, so long descriptions are wrapped at blanks.
#include "app/screens/notices.hpp"

#include <vector>

#include "toolkit/dialogs.hpp"

namespace app {

namespace {

constexpr std::size_t line_width = 70;

void wrap(std::string_view text, std::vector<rt::Value>& lines) {
  while (!text.empty()) {
    std::size_t end = std::min(text.size(), line_width);
    if (end < text.size()) {
      const std::size_t blank = text.rfind(' ', end);
      if (blank != std::string_view::npos && blank > 0) end = blank;
    }
    lines.push_back(rt::Value(std::string(text.substr(0, end))));
    text.remove_prefix(end);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
}

}  // namespace

void show_fault(std::string_view what_failed, const rt::Error& error, std::string_view then) {
  std::vector<rt::Value> lines;
  wrap(what_failed, lines);
  lines.push_back(rt::Value(""));
  wrap(error.description(), lines);
  if (!then.empty()) {
    lines.push_back(rt::Value(""));
    wrap(then, lines);
  }
  if (lines.size() > 9) lines.resize(9);
  toolkit::MSG(rt::Args(std::move(lines)));
}

void show_note(std::string_view text) {
  std::vector<rt::Value> lines;
  wrap(text, lines);
  if (lines.size() > 9) lines.resize(9);
  toolkit::MSG(rt::Args(std::move(lines)));
}

}  // namespace app
