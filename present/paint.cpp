// The standard screen painter. It draws nothing itself: the toolkit's boxes and
// video routines do, in the colours of the settings.
#include "present/paint.hpp"

#include <string>

#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/transform.hpp"
#include "runtime/ui/screen.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace present {

namespace {

const std::string screen_frame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";  // ┌─┐│┘─└│ and a blank
const std::string fill_frame(9, '\xB0');                               // ░ nine times
const std::string title_frame(9, ' ');
const std::string default_centre_line = "\xC4";                        // ─

rt::Value standard() { return toolkit::STANDARD({}); }


void title_box(int top) {
  toolkit::BXX({top, 20, 13, 59, standard(), 3, toolkit::setting("C_SHADATT"), title_frame});
}

void print_centred(int row, const rt::Value& text) {
  toolkit::PRNT({row, 22, toolkit::CENTR({text, 37}), standard()});
}

}  // namespace

rt::Value PAINT(const rt::Args& args) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();
  const int numparam = args.count();
  const rt::Value maintitle = args[0];
  const rt::Value subtitle = args[1];
  const rt::Value centrline =
      numparam >= 3 ? rt::Value(args[2].is_string() ? args[2].text() : rt::transform(args[2], ""))
                    : rt::Value(default_centre_line);
  toolkit::INITSUP({});

  toolkit::XBXX({0, 0, 24, 79, standard(), 0, 0, screen_frame, 200});
  toolkit::XBXX({1, 1, 23, 78, standard(), 0, 0, fill_frame, 200});
  rt::DEVPOS({24, 63});
  rt::DEVOUT({"[Veldrane]"});

  // OLDCOLOR is the caller's variable of that name when it has one.
  vars.assign("OLDCOLOR", rt::SETCOLOR({}));
  // A colour file may leave C_POPCOL without a colour text (one that holds no
  // such entry, or one of another type): the titles then keep the current
  // colour, as MAKEBOX does for its boxes, instead of ending the program.
  const rt::Value popcol = toolkit::setting("C_POPCOL");
  if (popcol.is_text()) rt::SETCOLOR({popcol});
  switch (numparam) {
    case 1:
      title_box(11);
      print_centred(12, maintitle);
      break;
    case 2:
    case 3:
      title_box(9);
      print_centred(10, maintitle);
      toolkit::PRNT({11, 21, rt::REPLICATE({centrline, 38}), standard()});
      print_centred(12, subtitle);
      break;
    default:
      break;
  }
  rt::SETCOLOR({*vars.find("OLDCOLOR")});
  return rt::Value("");
}

}  // namespace present
