// Opening a table with retries: attempts through DBUSEAREA, each judged by
// NETERR() and by whether the work area now holds the table, with the timed
// key wait between them and the yes/no question after a failed series.
#include "toolkit/netuse.hpp"

#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/ui/keyboard.hpp"
#include "toolkit/dialogs.hpp"

namespace toolkit {

namespace {

// One attempt: the table opened in the current work area for read and write,
// for exclusive use or in the default mode, with the alias unless it is empty.
void try_to_open(const rt::Value& file, const rt::Value& ali, const rt::Value& ex_use) {
  const bool exclusive = ex_use.is_logical() && ex_use.logical();
  const bool no_alias = ali.is_nil() || (ali.is_string() && ali.text().empty());
  rt::DBUSEAREA(
      {false, rt::Value(), file, no_alias ? rt::Value() : ali, exclusive ? rt::Value(false) : rt::Value(), false});
}

// The open took: no lock refused it, and the work area really holds a table
// (the flag alone would call an open that failed some other way a success).
bool opened() { return !rt::NETERR({}).logical() && rt::workarea().in_use(); }

}  // namespace

rt::Value SNET_USE(const rt::Args& args) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();
  const rt::Value& file = vars.declare_private("FILE", args[0]);
  const rt::Value& ali = vars.declare_private("ALI", args[1]);
  const rt::Value& ex_use = vars.declare_private("EX_USE", args[2]);
  rt::Value& tries = vars.declare_private("TRIES", args[3]);
  const rt::Value& interactiv = vars.declare_private("INTERACTIV", args[4]);
  const rt::Value& ynmessage = vars.declare_private("YNMESSAGE", args[5]);
  if (!tries.is_number()) rt::argument_error("SNET_USE", 4, "a number of attempts", tries);

  // 1. The series length (TRIES itself counts down); no success yet.
  const rt::Value series = tries;
  rt::Value& returnval = vars.declare_private("RETURNVAL", false);

  // 2. Attempts while tries are left.
  while (tries.num() > 0) {
    try_to_open(file, ali, ex_use);
    if (opened()) {
      returnval = true;
      break;
    }
    rt::INKEY({0.5});
    tries = tries.num() - 1;
    if (tries.num() == 0 && interactiv.is_logical() && interactiv.logical() && MESSYN({ynmessage}).logical())
      tries = series;
  }

  // 3.
  return returnval;
}

}  // namespace toolkit
