// The seam between the expression evaluator and the tables: how a name in an
// expression reaches a field of the current record. The table engine implements
// it; the evaluator asks it first and falls back to the variables.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/lang/current.hpp"
#include "runtime/lang/value.hpp"

namespace rt {

class FieldAccess {
 public:
  virtual ~FieldAccess() = default;
  // The value of field `name` in the current record of the work area called
  // `alias` (the current work area when alias is empty); nullopt when that area
  // has no open table or the table no such field.
  virtual std::optional<Value> field(std::string_view alias, std::string_view name) = 0;
  // Stores `value` in that field; false when there is no such field.
  virtual bool assign_field(std::string_view alias, std::string_view name, const Value& value) = 0;
};

// The field access of the current run, if a table engine was put in place.
inline FieldAccess* field_access() { return Current<FieldAccess>::find(); }

}  // namespace rt
