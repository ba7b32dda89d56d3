// The seam between the expression evaluator and the tables: how a name in an
// expression reaches a field of the current record. The table engine implements
// it; the evaluator asks it first and falls back to the variables.
//
// A name can be looked up on every evaluation (field()), or found once
// (find_field()) and then read by its slot: the evaluator keeps the slot in
// the expression's tree with the generation() it was found in, and finds the
// name again when the generation has changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/lang/current.hpp"
#include "runtime/lang/value.hpp"

namespace rt {

class FieldAccess {
 public:
  // What a name stands for in the tables open now.
  struct Slot {
    enum class Kind : std::uint8_t {
      by_name,  // this access keeps no slots: ask field() on every read
      none,     // no field of that name (the name may be a variable)
      field,    // the field numbered `index`: read it with slot_value/slot_text
    };
    Kind kind = Kind::by_name;
    std::uint32_t index = 0;
  };

  FieldAccess() : generation_(next_generation()) {}
  FieldAccess(const FieldAccess&) : generation_(next_generation()) {}
  FieldAccess& operator=(const FieldAccess&) {
    fields_changed();
    return *this;
  }
  virtual ~FieldAccess() = default;

  // The value of field `name` in the current record of the work area called
  // `alias` (the current work area when alias is empty); nullopt when that area
  // has no open table or the table no such field.
  virtual std::optional<Value> field(std::string_view alias, std::string_view name) = 0;
  // Stores `value` in that field; false when there is no such field.
  virtual bool assign_field(std::string_view alias, std::string_view name, const Value& value) = 0;

  // The slot of field `name` of the area `alias`, by the rules of field(): a
  // slot of kind field exactly when field() would give a value. It stays good
  // for as long as generation() does not change. By default: by_name.
  virtual Slot find_field(std::string_view alias, std::string_view name) {
    (void)alias, (void)name;
    return {};
  }
  // The current record's value of the field in slot `index` (of kind field,
  // found in this generation): what field() gives for its name.
  virtual Value slot_value(std::uint32_t index) {
    (void)index;
    return {};
  }
  // The same value as a view of the record's bytes, when it is a text whose
  // value is those bytes (a character field); nullopt for any other field,
  // which slot_value reads. Valid until the record pointer moves.
  virtual std::optional<std::string_view> slot_text(std::uint32_t index) {
    (void)index;
    return std::nullopt;
  }

  // Changes whenever a name may come to stand for another field or for none
  // (a table opened or closed). Never the same for two accesses, nor twice for
  // one: a slot kept with its generation is never taken for another table's.
  std::uint64_t generation() const { return generation_; }

 protected:
  // The implementation calls this whenever the fields it serves change.
  void fields_changed() { generation_ = next_generation(); }

 private:
  static std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }
  std::uint64_t generation_;
};

// The field access of the current run, if a table engine was put in place.
inline FieldAccess* field_access() { return Current<FieldAccess>::find(); }

}  // namespace rt
