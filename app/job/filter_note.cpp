// Looking for "=" against a short text in a filter's tree.
#include "app/job/filter_note.hpp"

#include <algorithm>
#include <memory>

#include "runtime/expr/ast.hpp"
#include "runtime/expr/parser.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

// The width of the widest character field the node reads, or 0.
std::size_t widest_text_field(const rt::expr::Node& node, const rt::dbf::Layout& layout) {
  // Zero stands for no character field read; since no length is below 0, such an expression never
  // counts as a prefix comparison.
  std::size_t widest = 0;
  if (node.kind == rt::expr::Kind::name || node.kind == rt::expr::Kind::field) {
    const std::string key = rt::dbf::field_key(node.name);
    for (const rt::dbf::Field& f : layout.fields)
      if (f.type == 'C' && rt::dbf::field_key(f.name) == key) widest = std::max<std::size_t>(widest, f.width);
  }
  // Kids are searched too, so a field inside a function call or a concatenation still counts.
  for (const rt::expr::NodePtr& kid : node.kids)
    if (kid) widest = std::max(widest, widest_text_field(*kid, layout));
  return widest;
}

bool holds_prefix_comparison(const rt::expr::Node& node, const rt::dbf::Layout& layout) {
  if (node.kind == rt::expr::Kind::equal && node.kids.size() == 2 && node.kids[0] && node.kids[1]) {
    const rt::expr::Node& right = *node.kids[1];
    // The text must be strictly shorter: against a field 20 wide, "L" (1 < 20) counts, while a
    // text of 20 characters does not. Only a constant on the right is looked at, so a constant on
    // the left gives no note.
    if (right.kind == rt::expr::Kind::constant && right.constant.is_text() &&
        right.constant.text().size() < widest_text_field(*node.kids[0], layout))
      return true;
  }
  // The comparison may sit under other operators, so the whole tree is walked until one is found.
  for (const rt::expr::NodePtr& kid : node.kids)
    if (kid && holds_prefix_comparison(*kid, layout)) return true;
  return false;
}

}  // namespace

bool compares_only_a_prefix(std::string_view filter, const rt::dbf::Layout& layout) {
  if (filter.empty()) return false;
  try {
    const std::shared_ptr<const rt::expr::Program> program = rt::expr::parse(filter, false);
    return program && program->root && holds_prefix_comparison(*program->root, layout);
  } catch (const rt::Error&) {
    return false;
  }
}

}  // namespace app
