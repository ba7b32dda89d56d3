// Fault notices of the replace program: MSG shows at most nine lines of at most
// 76 characters, so long descriptions are wrapped at blanks.
#include "app/screens/notices.hpp"

#include <algorithm>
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
  std::vector<rt::Value> heading, fault, after;
  wrap(what_failed, heading);
  wrap(error.description(), fault);
  if (!then.empty()) wrap(then, after);
  // At most nine lines: what is said after the fault (what became of the
  // table) always shows; a long heading or fault (a long filter named in
  // them) is cut, and says so with "...".
  constexpr std::size_t most = 9;
  const std::size_t room = most - 1 - (after.empty() ? 0 : after.size() + 1);
  const auto cut = [](std::vector<rt::Value>& lines, std::size_t keep) {
    if (lines.size() <= keep) return;
    lines.resize(keep);
    if (keep > 0) lines.back() = rt::Value(lines.back().text() + "...");
  };
  cut(heading, std::max<std::size_t>(1, room / 2));
  cut(fault, room - heading.size());
  std::vector<rt::Value> lines = heading;
  lines.push_back(rt::Value(""));
  lines.insert(lines.end(), fault.begin(), fault.end());
  if (!after.empty()) {
    lines.push_back(rt::Value(""));
    lines.insert(lines.end(), after.begin(), after.end());
  }
  if (lines.size() > most) lines.resize(most);
  toolkit::MSG(rt::Args(std::move(lines)));
}

void show_note(std::string_view text) {
  std::vector<rt::Value> lines;
  wrap(text, lines);
  if (lines.size() > 9) lines.resize(9);
  toolkit::MSG(rt::Args(std::move(lines)));
}

}  // namespace app
