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
  rt::Memvars& vars = rt::memvars();
  // The parameters BELOW, M1, V1, P1 ... P6. A variable passed by reference is
  // bound to the caller's; one passed by value is edited as a copy.
  const rt::Value& below_arg = vars.declare_private("BELOW", args[0]);
  const bool below = below_arg.is_logical() && below_arg.logical();
  std::array<rt::Value*, 7> m{}, v{}, p{};
  for (int k = 1; k <= 6; ++k) {
    const int at = 3 * k - 2;
    const std::string n = std::to_string(k);
    rt::Value* caller_slot = args.ref(at + 1);
    m[k] = &vars.declare_private("M" + n, args[at]);
    v[k] = &vars.declare_private("V" + n, caller_slot ? rt::ref(*caller_slot) : args[at + 1]);
    p[k] = &vars.declare_private("P" + n, args[at + 2]);
  }

  // 1-2. The toolkit settings, and the colour setting to put back.
  INITSUP({});
  const rt::Value old_colour = rt::SETCOLOR({});

  // 3. The entries; a first triple with a number for its prompt places the box.
  int count = args.count() - 1;
  int first = 1;
  int top = 0, left = 0;
  bool placed = false;
  if (m[1]->is_number()) {
    count -= 3;
    first = 2;
    placed = v[1]->is_number();
    top = screen_number(*m[1]);
    left = screen_number(*v[1]);
  }
  const int entries = std::clamp(count / 3, 0, max_entries);
  const int last = first + entries - 1;

  // 4. The width: the widest need of an entry, capped.
  int width = 4;
  for (int k = first; k <= last; ++k) {
    const int prompt = prompt_length(*m[k]);
    const int value = screen_number(VARLEN({*v[k]}));
    const int need = below ? std::max(prompt, value) + 2 : prompt + value + 4;
    width = std::max(width, need);
  }
  width = std::min(width, max_width);

  // 5-6. The corners: centred unless placed.
  const int rows = below ? 2 * entries : entries;
  if (!placed) {
    top = (24 - rows) / 2 - 1;
    left = (79 - width) / 2 + 1;
  }
  const int right = left + width + 1;
  const int bottom = top + rows + 1;

  // 7-9. The box, in C_POPCOL, which becomes current; the cursor on.
  const rt::Value box = MAKEBOX({top, left, bottom, right, setting("C_POPCOL")});
  TakeDownOnError on_error(old_colour, box);
  rt::SETCURSOR({1});
  rt::DEVPOS({top, left});

  // 10. Each prompt, and its entry under it or beside it.
  for (int k = first; k <= last; ++k) {
    const int prompt_row = current_row() + 1;
    rt::DEVPOS({prompt_row, left + 2});
    rt::DEVOUT({*m[k]});
    if (below)
      rt::DEVPOS({current_row() + 1, left + 2});
    else
      rt::DEVPOS({prompt_row, left + 4 + prompt_length(*m[k])});
    rt::__GET({rt::Value(), "M->V" + std::to_string(k), *p[k], rt::Value(), rt::Value()});
  }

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
