// The search-specification form and its validation, step by step. Besides the
// checks of the form itself, two refusals keep faults away from the pass: an
// empty search text, and a literal text that does not compile.
#include "app/screens/search_form.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/job/fields.hpp"
#include "app/job/literal.hpp"
#include "app/job/matchers.hpp"
#include "app/screens/field_key.hpp"
#include "app/screens/notices.hpp"
#include "app/screens/pass.hpp"
#include "app/screens/ways_key.hpp"
#include "present/sound.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/keyboard.hpp"
#include "toolkit/box.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/popread.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace app {

namespace {

// A variable of the form, made (or emptied) here.
rt::Value& form_variable(const char* name) { return rt::memvars().assign(name, rt::Value()); }

bool holds_chr(const rt::Value& text) { return app::holds_chr(text.text()); }

// The field the name stands for must be a character or memo field of the open table.
bool is_replaceable_field(const std::string& name) {
  auto index = find_field(name, rt::text_page());
  if (!index) return false;
  const rt::dbf::Field& field = rt::workarea().field_info(*index);
  return field.type == 'C' || rt::dbf::is_memo_field(field);
}

// A memo field's memo file must be there and readable; the fault is shown
// when it is not.
bool memo_file_can_be_used(const std::string& name) {
  auto index = find_field(name, rt::text_page());
  if (!index || !rt::dbf::is_memo_field(rt::workarea().field_info(*index))) return true;
  try {
    rt::workarea().table().memo();
    return true;
  } catch (const rt::Error& e) {
    present::MARS({2});
    show_fault("The memo field " + std::string(rt::trim_right(name)) + " cannot be searched:", e,
               "Nothing was changed.");
    return false;
  }
}

void print_centred(int row, int col, const char* text, int width) {
  toolkit::PRNT({row, col, toolkit::CENTR({text, width}), toolkit::STANDARD({})});
}

// POSSIBL_ER counts the texts without "CHR(": with both, literal mode has
// nothing to evaluate, and the user is told so for up to a minute.
bool literal_texts_hold_chr(const rt::Value& svalue, const rt::Value& rvalue, rt::Value& possibl_er) {
  possibl_er = rt::Value(holds_chr(svalue) ? 0 : 1);
  if (!holds_chr(rvalue)) possibl_er = rt::Value(possibl_er.num() + 1);
  if (possibl_er.num() != 2) return true;
  present::MARS({2});
  toolkit::MSG({60, " You have declared an invalid LITERAL search! ", "",
                " Please correct the SEARCH or REPLACE value to ",
                " conform to standard function values or do not ",
                " use LITERAL. You should be familiar with the ",
                " correct syntax of the CHR() BEFORE using this ", " function. Standard ansi/ascii applies."});
  return false;
}

// An empty search text would match nothing sensible, and a literal text must
// compile and call only functions there are: both are refused before any
// record is touched.
bool texts_can_be_used(bool literal_mode, const rt::Value& svalue, const rt::Value& rvalue) {
  if (!(literal_mode && holds_chr(svalue)) && rt::trim_right(svalue.text()).empty()) {
    present::MARS({2});
    toolkit::MSG({"The value to search for is empty: there is nothing to replace.", "",
                  "To search for a space, type a tilde (~) in its place."});
    return false;
  }
  if (!literal_mode) return true;
  for (const rt::Value* text : {&svalue, &rvalue}) {
    if (!holds_chr(*text)) continue;
    try {
      rt::Expression(rt::trim_right(text->text())).refuse_unknown_functions();
    } catch (const rt::Error& e) {
      present::MARS({2});
      show_fault(text == &svalue ? "The value to search for is not a valid expression:"
                                 : "The replacement value is not a valid expression:",
                 e, "Nothing was changed.");
      return false;
    }
  }
  return true;
}

// With Pattern on, a search text that is not an expression must compile, and
// the replacement may name only groups it has: the library's reason otherwise.
bool pattern_can_be_used(bool literal_mode, const rt::Value& svalue, const rt::Value& rvalue) {
  const MatchWays ways = screen_ways();
  if (!ways.pattern || (literal_mode && holds_chr(svalue))) return true;
  const std::string replacement = literal_mode && holds_chr(rvalue) ? std::string() : tilde_rule(rvalue.text());
  const std::optional<std::string> fault =
      pattern_fault(tilde_rule(svalue.text()), replacement, ways.ignore_case, rt::text_page());
  if (!fault) return true;
  present::MARS({2});
  std::vector<rt::Value> lines{rt::Value("The pattern cannot be used:")};
  for (std::size_t at = 0; at < fault->size() && lines.size() < 4; at += 60) lines.emplace_back(fault->substr(at, 60));
  toolkit::MSG(rt::Args(std::move(lines)));
  return false;
}

}  // namespace

TypedSearch typed_search() {
  rt::Memvars& vars = rt::memvars();
  return {*vars.find("FSEARCH"), *vars.find("LITERAL"), *vars.find("SVALUE"), *vars.find("RVALUE")};
}

void put_back(const TypedSearch& typed) {
  rt::Memvars& vars = rt::memvars();
  vars.assign("FSEARCH", typed.fsearch);
  vars.assign("LITERAL", typed.literal);
  vars.assign("SVALUE", typed.svalue);
  vars.assign("RVALUE", typed.rvalue);
}

Outcome search_specification(const TypedSearch* again) {
  // 1. Start values (or what was typed before).
  rt::Value& fsearch = rt::memvars().assign("FSEARCH", rt::Value(std::string(10, ' ')));
  // The texts hold up to 254 characters and scroll under windows of 20.
  rt::Value& rvalue = rt::memvars().assign("RVALUE", rt::Value(std::string(longest_entry, ' ')));
  rt::Value& svalue = rt::memvars().assign("SVALUE", rt::Value(std::string(longest_entry, ' ')));
  rt::Value& literal = rt::memvars().assign("LITERAL", rt::Value(false));
  rt::Value& possibl_er = rt::memvars().assign("POSSIBL_ER", rt::Value(0));
  if (again) put_back(*again);

  // A pattern that cannot be used is told, and the form comes again as it was left.
  while (true) {
    // 2. The instruction box.
    rt::Value& m_box = form_variable("M_BOX");
    m_box = toolkit::MAKEBOX({2, 15, 6, 65, toolkit::setting("C_POPCOL")});
    print_centred(3, 16, "Use a Tilde ~ for a space if that is the only ", 48);
    print_centred(4, 16, "character you want to replace with or if you  ", 48);
    print_centred(5, 16, "want a space at the end of your replace string", 48);
    // 3. The hint box.
    rt::Value& m_box2 = form_variable("M_BOX2");
    m_box2 = toolkit::MAKEBOX({18, 30, 20, 50, toolkit::setting("C_POPCOL")});
    print_centred(19, 31, "ALT [F] = Fields", 18);

    // 4. The form, with Alt-F offering the fields and F2 the ways of matching.
    L_DB_LIST({true});
    {
      const WaysKey ways_key;
      toolkit::POPREAD({false, "        Enter field to search:", rt::ref(fsearch), "@!",
                        std::string("   Literal chr() search ie:\x0c :"), rt::ref(literal), "@N",
                        "Enter the value to search for:", rt::ref(svalue), "@#S20",
                        "      Enter replacement value:", rt::ref(rvalue), "@#S20"});
    }
    // 5. The hot keys and both boxes go before anything else is shown.
    L_DB_LIST({false});
    toolkit::UNBOX({m_box2});
    toolkit::UNBOX({m_box});

    // 6. Left with Esc.
    if (rt::LASTKEY({}).num() == 27) return toolkit::ABORT({}).logical() ? Outcome::end_program : Outcome::start_again;

    // 7.1 A blank field name.
    if (fsearch.text().empty() || fsearch.text()[0] == ' ')
      return toolkit::MESSYN({"  ABORT?   "}).logical() ? Outcome::end_program : Outcome::start_again;
    // 7.2 Not a character (or memo) field of the table (a mistyped name included).
    if (!is_replaceable_field(fsearch.text())) {
      present::MARS({2});
      toolkit::MSG({"Replace field must be of CHARACTER type!", "", "Convert to character type, do a replace,",
                    "then append it back to the original datafile."});
      return toolkit::MESSYN({"Do you want to try again?"}).logical() ? Outcome::start_again : Outcome::end_program;
    }
    if (!memo_file_can_be_used(fsearch.text()))
      return toolkit::MESSYN({"Do you want to try again?"}).logical() ? Outcome::start_again : Outcome::end_program;
    // 7.3 Literal mode without any expression, and the checks that keep faults
    // away from the pass.
    const bool literal_mode = literal.is_logical() && literal.logical();
    if (literal_mode && !literal_texts_hold_chr(svalue, rvalue, possibl_er)) return Outcome::start_again;
    if (!texts_can_be_used(literal_mode, svalue, rvalue)) return Outcome::start_again;
    if (!pattern_can_be_used(literal_mode, svalue, rvalue)) continue;
    // 8. Accepted.
    return Outcome::go_on;
  }
}

}  // namespace app
