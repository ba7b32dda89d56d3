// Fields found once, and the fast paths of the common filters.
//
// A name or ALIAS->NAME node keeps the slot its field was found in, with the
// field access's generation then; a read in another generation (another
// table, another access) finds the name again.
//
// The fast paths are comparisons (= == != < <= > >=) and $ whose two operands
// are each a text constant, a field, or UPPER() of a field: 'STREET' $
// UPPER(NOTES), CITY = 'LEEDS', UPPER(NAME) == 'SMITH', NAME $ 'AB'; and
// .NOT., .AND. and .OR. of fast nodes. They are chosen when the expression is
// compiled. Evaluated, they read a character
// field as a view of the record's bytes, upper-case it into a buffer the node
// keeps (one-byte pages through a table of 256 bytes), and judge by the same
// rules as the general evaluator (compare_texts), so the verdict is the same.
// When an operand is something else on this evaluation (the name is a
// variable, the field is not a character field, the access keeps no slots),
// they give no verdict and the general evaluator takes the node from its
// start: nothing but fields was read, so nothing changes by reading them
// again, and any error is the general evaluator's own.
#pragma once

#include <optional>

#include "runtime/expr/ast.hpp"
#include "runtime/lang/fields.hpp"

namespace rt::expr {

// Marks the comparisons and $ of the tree under `root` that take a fast path.
void choose_fast_paths(Node& root);

// The verdict of a node marked fast, or nullopt when the general evaluator
// must decide it. Raises nothing of its own (only what reading a field may).
std::optional<bool> fast_verdict(const Node& n);

// The slot of the field a name or ALIAS->NAME node stands for in `fields`,
// looked up only when the generation has changed since the last time.
const FieldAccess::Slot& field_slot(const Node& n, FieldAccess& fields);

}  // namespace rt::expr
