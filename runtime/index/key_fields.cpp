// Walking the parsed tree for the names an expression reads.
#include "runtime/index/key_fields.hpp"

#include <algorithm>

#include "runtime/dbf/format.hpp"
#include "runtime/expr/parser.hpp"

namespace rt::index {

namespace {

// Walks the parsed expression depth first, a node before its kids, and gathers each distinct name
// in a list shared by the whole recursion.
void collect(const expr::Node& node, std::vector<std::string>& names) {
  if (node.kind == expr::Kind::name || node.kind == expr::Kind::field) {
    std::string name = dbf::field_key(node.name);
    // A linear search keeps the order of first appearance, which a sorted set would lose.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  for (const expr::NodePtr& kid : node.kids)
    if (kid) collect(*kid, names);
}

}  // namespace

std::vector<std::string> names_read(std::string_view expression) {
  const std::shared_ptr<const expr::Program> program = expr::parse(expression, false);
  std::vector<std::string> names;
  collect(*program->root, names);
  return names;
}

}  // namespace rt::index
