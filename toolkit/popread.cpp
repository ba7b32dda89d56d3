// The pop-up entry form and the two sizing routines beside it. The form's
// parameters are privates of the call, the variables bound by reference to the
// caller's, so the field editor edits the caller's variables through "M->V<k>".
#include "toolkit/popread.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "runtime/expr/expr.hpp"
#include "runtime/lang/dates.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/numbers.hpp"
#include "runtime/lang/transform.hpp"
#include "runtime/ui/getread.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/video.hpp"

namespace toolkit {

namespace {

constexpr int max_entries = 5;
constexpr int max_width = 75;

// The length of a prompt as the screen output writes it.
int prompt_length(const rt::Value& prompt) {
  return static_cast<int>((prompt.is_string() ? prompt.text() : rt::transform(prompt, "")).size());
}

int current_row() { return rt::ui().screen.cursor().row; }

// Steps 12 to 15 of the form: entries discarded, cursor hidden, colour and
// screen put back.
void take_down(const rt::Value& old_colour, const rt::Value& box) {
  rt::getlist().take();
  rt::SETCURSOR({0});
  rt::SETCOLOR({old_colour});
  UNBOX({box});
}

// An error that leaves the form half-way (a variable that cannot be edited, a
// fault in a hot-key routine) still takes the form down: its entries would
// otherwise wait in GETLIST for the caller's next read, bound to names that go
// with this call, and the box would stay on the screen.
class TakeDownOnError {
 public:
  TakeDownOnError(const rt::Value& old_colour, const rt::Value& box)
      : old_colour_(old_colour), box_(box), exceptions_(std::uncaught_exceptions()) {}
  ~TakeDownOnError() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      take_down(old_colour_, box_);
    } catch (...) {
      // The error on its way out is the one to report.
    }
  }
  TakeDownOnError(const TakeDownOnError&) = delete;
  TakeDownOnError& operator=(const TakeDownOnError&) = delete;

 private:
  const rt::Value& old_colour_;
  const rt::Value& box_;
  int exceptions_;
};

// The form's parameters BELOW, M1, V1, P1 ... P6, private to the call. A
// variable passed by reference is bound to the caller's; one passed by value
// is edited as a copy. M, V and P are indexed by the triple's number.
struct Parameters {
  bool below = false;
  std::array<rt::Value*, 7> m{}, v{}, p{};
};

Parameters declare_parameters(const rt::Args& args) {
  rt::Memvars& vars = rt::memvars();
  Parameters params;
  const rt::Value& below = vars.declare_private("BELOW", args[0]);
  params.below = below.is_logical() && below.logical();
  for (int k = 1; k <= 6; ++k) {
    const int at = 3 * k - 2;
    const std::string n = std::to_string(k);
    rt::Value* caller_slot = args.ref(at + 1);
    params.m[k] = &vars.declare_private("M" + n, args[at]);
    params.v[k] = &vars.declare_private("V" + n, caller_slot ? rt::ref(*caller_slot) : args[at + 1]);
    params.p[k] = &vars.declare_private("P" + n, args[at + 2]);
  }
  return params;
}

// The entries, triples first to last, and the box's corner where a position
// triple gave one.
struct Entries {
  int first = 1;
  int last = 0;
  bool placed = false;
  int top = 0, left = 0;
  int count() const { return last - first + 1; }
};

// Step 3: a first triple with a number for its prompt places the box.
Entries count_entries(int arguments, const Parameters& params) {
  Entries entries;
  int count = arguments - 1;
  if (params.m[1]->is_number()) {
    count -= 3;
    entries.first = 2;
    entries.placed = params.v[1]->is_number();
    entries.top = screen_number(*params.m[1]);
    entries.left = screen_number(*params.v[1]);
  }
  entries.last = entries.first + std::clamp(count / 3, 0, max_entries) - 1;
  return entries;
}

// Step 4: the widest need of an entry, capped.
int form_width(const Parameters& params, const Entries& entries) {
  int width = 4;
  for (int k = entries.first; k <= entries.last; ++k) {
    const int prompt = prompt_length(*params.m[k]);
    int value = screen_number(VARLEN({*params.v[k]}));
    // An entry that scrolls ("@S<n>") takes its window's columns.
    if (params.p[k]->is_string())
      if (const int window = rt::parse_picture(params.p[k]->text()).scroll_width; window > 0)
        value = std::min(value, window);
    const int need = params.below ? std::max(prompt, value) + 2 : prompt + value + 4;
    width = std::max(width, need);
  }
  return std::min(width, max_width);
}

// Steps 5-6: the corners, centred unless placed.
Rect box_corners(const Parameters& params, const Entries& entries, int width) {
  const int rows = params.below ? 2 * entries.count() : entries.count();
  int top = entries.top, left = entries.left;
  if (!entries.placed) {
    top = (24 - rows) / 2 - 1;
    left = (79 - width) / 2 + 1;
  }
  return {top, left, top + rows + 1, left + width + 1};
}

// Step 10: each prompt, and its entry under it or beside it.
void create_entries(const Parameters& params, const Entries& entries, int left) {
  for (int k = entries.first; k <= entries.last; ++k) {
    const int prompt_row = current_row() + 1;
    rt::DEVPOS({prompt_row, left + 2});
    rt::DEVOUT({*params.m[k]});
    if (params.below)
      rt::DEVPOS({current_row() + 1, left + 2});
    else
      rt::DEVPOS({prompt_row, left + 4 + prompt_length(*params.m[k])});
    rt::__GET({rt::Value(), "M->V" + std::to_string(k), *params.p[k], rt::Value(), rt::Value()});
  }
}

// VAR2CHAR's picture for a number: a "9" for each character of its default
// STR text, a "." where that text has its point.
std::string number_picture(const std::string& str_text) {
  const std::size_t point = str_text.find('.');
  if (point == std::string::npos) return std::string(str_text.size(), '9');
  return std::string(point, '9') + "." + std::string(str_text.size() - point - 1, '9');
}

}  // namespace

rt::Value POPREAD(const rt::Args& args) {
  rt::PrivateFrame frame;
  const Parameters params = declare_parameters(args);

  // 1-2. The toolkit settings, and the colour setting to put back.
  INITSUP({});
  const rt::Value old_colour = rt::SETCOLOR({});

  // 3-6. The entries, the box's width and its corners.
  const Entries entries = count_entries(args.count(), params);
  const int width = form_width(params, entries);
  const Rect corners = box_corners(params, entries, width);

  // 7-9. The box, in C_POPCOL, which becomes current; the cursor on.
  const rt::Value box = MAKEBOX({corners.top, corners.left, corners.bottom, corners.right, setting("C_POPCOL")});
  TakeDownOnError on_error(old_colour, box);
  rt::SETCURSOR({1});
  rt::DEVPOS({corners.top, corners.left});

  // 10. The prompts and their entries.
  create_entries(params, entries, corners.left);

  // 11. The read; what it says about changes is not needed.
  rt::read_modal(rt::ReadCaller{"POPREAD", 0});

  // 12-15.
  take_down(old_colour, box);
  return rt::Value("");
}

rt::Value VAR2CHAR(const rt::Args& args) {
  rt::PrivateFrame frame;
  if (!args[0].is_string()) return rt::Value();
  const std::string& var_name = args[0].text();
  // Only a value of a known type is evaluated: the others have no text form.
  const std::string type = rt::type_of(var_name);
  if (type == "C") return rt::evaluate(var_name);
  if (type == "D") return rt::DTOC({rt::evaluate(var_name)});
  if (type == "N") {
    const rt::Value number = rt::evaluate(var_name);
    return rt::TRANSFORM({number, number_picture(rt::format_number_default(number.number()))});
  }
  if (type == "L") return rt::Value(rt::evaluate(var_name).logical() ? ".T." : ".F.");
  if (type == "M") return rt::Value("");
  return rt::Value();
}

rt::Value VARLEN(const rt::Args& args) {
  rt::PrivateFrame frame;
  const rt::Value& var = args[0];
  std::size_t length = 0;
  switch (var.type()) {
    case 'C':
      length = var.text().size();
      break;
    case 'D':
      length = rt::DTOC({var}).text().size();
      break;
    case 'N':
      length = rt::format_number_default(var.number()).size();
      break;
    case 'L':
      length = 3;
      break;
    case 'M':
      length = 0;
      break;
    default:
      length = 0;
      break;  // no text form
  }
  return rt::Value(static_cast<double>(length));
}

}  // namespace toolkit
