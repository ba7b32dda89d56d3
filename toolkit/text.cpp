// The toolkit's colour and text routines. Reading colour text and the setting in
// force are the runtime's (runtime/color.hpp, runtime/screen.hpp).
#include "toolkit/text.hpp"

#include <cmath>

#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"

namespace toolkit {

namespace {

// Each name padded with dots to four characters; the first occurrence of a name
// is its own entry, so "G" is not taken for the tail of "BG".
constexpr std::string_view colour_names = "N...B...G...BG..R...BR..GR..W...N+..B+..G+..BG+.R+..BR+.GR+.W+..";

int colour_index(std::string_view name) {
  if (name.empty()) return -1;
  std::size_t p = colour_names.find(name);
  return p == std::string_view::npos ? -1 : static_cast<int>(p / 4);
}

const std::string& text_argument(std::string_view function, int position, const rt::Value& v) {
  if (!v.is_string()) rt::argument_error(function, position, "a text", v);
  return v.text();
}

// A count argument as a whole number of characters, negative ones as none.
std::size_t length_argument(std::string_view function, int position, const rt::Value& v) {
  if (!v.is_number() || std::isnan(v.num())) rt::argument_error(function, position, "a length", v);
  double n = std::trunc(v.num());
  if (n <= 0) return 0;
  rt::check_text_length(function, n);
  return static_cast<std::size_t>(n);
}

}  // namespace

std::string addspace(std::string_view text, std::size_t length) {
  std::string out(text.substr(0, length));
  out.resize(length, ' ');
  return out;
}

std::string centr(std::string_view text) {
  std::size_t outer = text.size();
  std::size_t first = text.find_first_not_of(' ');
  std::string_view inner = first == std::string_view::npos ? std::string_view() : text.substr(first);
  inner = inner.substr(0, inner.find_last_not_of(' ') + 1);
  std::size_t spare = outer - inner.size();
  std::size_t half = spare / 2;
  std::string out(half, ' ');
  out += inner;
  out.append(half + spare % 2, ' ');
  return out;
}

std::string takeout(std::string_view text, std::string_view delimiter, double n) {
  if (!(n >= 1)) return "";
  if (delimiter.empty()) return n < 2 ? std::string(text) : "";
  char mark = delimiter[0];
  std::size_t start = 0;
  // Walk past n - 1 delimiters; fewer of them means fewer than n pieces.
  for (double k = 1; k + 1 <= n; ++k) {
    std::size_t at = text.find(mark, start);
    if (at == std::string_view::npos) return "";
    start = at + 1;
  }
  std::size_t end = text.find(mark, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

rt::Value STANDARD(const rt::Args&) {
  rt::PrivateFrame frame;
  std::string setting = rt::SETCOLOR({}).text();
  std::string pair = takeout(setting, ",", 1);
  int fg = colour_index(takeout(pair, "/", 1));
  int bg = colour_index(takeout(pair, "/", 2));
  // A bright ("*") background has no name in the table; the runtime's own
  // attribute is the right answer for it.
  if (fg < 0 || bg < 0) return rt::Value(rt::ui().color.standard);
  return rt::Value(16 * bg + fg);
}

rt::Value CENTR(const rt::Args& args) {
  rt::PrivateFrame frame;
  std::string text = text_argument("CENTR", 1, args[0]);
  if (args.count() > 1 && !args[1].is_nil()) text = addspace(text, length_argument("CENTR", 2, args[1]));
  return rt::Value(centr(text));
}

rt::Value ADDSPACE(const rt::Args& args) {
  rt::PrivateFrame frame;
  const std::string& text = text_argument("ADDSPACE", 1, args[0]);
  return rt::Value(addspace(text, length_argument("ADDSPACE", 2, args[1])));
}

rt::Value TAKEOUT(const rt::Args& args) {
  rt::PrivateFrame frame;
  const std::string& text = text_argument("TAKEOUT", 1, args[0]);
  const std::string& delimiter = text_argument("TAKEOUT", 2, args[1]);
  if (!args[2].is_number()) rt::argument_error("TAKEOUT", 3, "a number", args[2]);
  return rt::Value(takeout(text, delimiter, std::trunc(args[2].num())));
}

}  // namespace toolkit
