// The field-name hot key. The runtime's field editor calls the bound block
// with the routine's name, a line and READVAR(); the handler answers by
// putting the picked name and Enter in the keyboard buffer.
#include "app/screens/field_key.hpp"

#include <string_view>
#include <vector>

#include "runtime/dbf/routines.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/getread.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/picklist.hpp"

namespace app {

namespace {

constexpr int alt_f = 289;

// The picked name and Enter as keys: ASCII as its byte, any other character
// of the table's code page as a character key, so that a name in other
// letters reaches the entry whole on any code page.
std::vector<int> keys_of(std::string_view name) {
  std::vector<rt::Decoded> characters;
  rt::text_page().decode(name, characters);
  std::vector<int> keys;
  std::size_t at = 0;
  for (const rt::Decoded& d : characters) {
    const unsigned char first = static_cast<unsigned char>(name[at]);
    // A byte the page does not define goes in as the byte it is.
    if (d.ch == rt::replacement_character && d.bytes == 1) keys.push_back(first);
    else keys.push_back(d.ch < 0x80 ? static_cast<int>(d.ch) : rt::character_key(d.ch));
    at += d.bytes;
  }
  keys.push_back('\r');
  return keys;
}

}  // namespace

rt::Value L_DB_LIST(const rt::Args& args) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();
  vars.declare_private("P1", args[0]);
  const bool bind = args[0].is_logical() && args[0].logical();
  rt::Value& retval = vars.declare_private("RETVAL", rt::Value(bind));
  if (bind) {
    rt::SETKEY({alt_f, rt::Value(rt::Block::native([](const rt::Args& a) { return LIST_DB(a); }))});
  } else {
    rt::SETKEY({alt_f});
  }
  return retval;
}

rt::Value LIST_DB(const rt::Args&) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();
  rt::Value& testvar =
      vars.declare_private("TESTVAR", rt::RIGHT({rt::UPPER({rt::TRIM({rt::READVAR({})})}), 2}));
  if (testvar.text() != "V1") return rt::Value("");

  const int count = static_cast<int>(rt::FCOUNT({}).num());
  rt::Value& fields = vars.declare_private("FIELDS", rt::Value::array(static_cast<std::size_t>(count)));
  rt::Value& fdesc = vars.declare_private("FDESC", rt::Value::array(static_cast<std::size_t>(count)));
  rt::AFIELDS({fields});
  rt::AFIELDS({fdesc});
  // The types come from the field descriptors: a name that is not a plain
  // identifier (TEST."-:! or a name in Cyrillic letters) cannot be evaluated
  // to find its field's type, and such a field must still be pickable.
  rt::Value& ftype = vars.declare_private("FTYPE", rt::Value::array(fields.array()->size()));
  rt::AFIELDS({rt::Value(), ftype});
  // A memo field shows its type beside its name: "NOTES (memo)".
  for (std::size_t i = 0; i < ftype.array()->size(); ++i) {
    const rt::Value& type = (*ftype.array())[i];
    rt::Value& shown = (*fdesc.array())[i];
    if (type.is_text() && type.text() == "M" && shown.is_text()) shown = rt::Value(shown.text() + " (memo)");
  }

  rt::Value& choice = vars.declare_private("CHOICE", rt::Value(0));
  rt::Value& element = vars.declare_private("ELEMENT", rt::Value(0));
  while (true) {
    choice = toolkit::MCHOICE({fdesc, 4, 59, 13, 77, "[Select a Field]"}, rt::text_page());
    element = choice;
    if (choice.num() == 0) return rt::Value(0);
    const std::size_t at = static_cast<std::size_t>(element.num()) - 1;
    const rt::Value& type = (*ftype.array())[at];
    if (!type.is_text() || (type.text() != "C" && type.text() != "M")) {
      toolkit::MSG({"Sorry - field type must be CHARACTER!"});
      continue;
    }
    rt::Value& retval = vars.declare_private("RETVAL", (*fields.array())[at]);
    rt::ui().keyboard.replace_typeahead(keys_of(retval.text()));
    return rt::Value("");
  }
}

}  // namespace app
