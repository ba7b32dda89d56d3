// The runtime's one dynamic value and the argument list of the system's routines.
// A Value is an actual value plus the tag of its type; how values are compared,
// added or printed belongs to the expression evaluator and the functions, not here.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace rt {

class Value;
class Args;

// No value: what a missing argument reads as.
struct Nil {
  bool operator==(const Nil&) const = default;
};

// A number, with the width and decimals a numeric field or a literal gives it
// (-1 when nothing gave one). Arithmetic is done on `value` alone.
struct Number {
  double value = 0;
  int width = -1;
  int decimals = -1;
};

// A calendar date as its Julian day number; 0 is the empty date.
struct Date {
  std::int32_t julian = 0;
  bool empty() const { return julian == 0; }
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;
};

// The contents of a memo field: bytes, like a text, with a type of its own.
struct Memo {
  std::string bytes;
};

// Arrays are shared: copying a Value that holds one copies the handle.
using Array = std::shared_ptr<std::vector<Value>>;

// Something that can be called with arguments: a compiled expression or a
// routine of the program handed to the runtime (a hot-key handler).
class Callable {
 public:
  virtual ~Callable() = default;
  virtual Value call(const Args& args) const = 0;
  // The logical value call() without arguments would give, when the callable
  // can tell it without making a Value (a compiled filter on a fast path, for
  // every record of a pass); nullopt when it cannot, and then call() tells.
  virtual std::optional<bool> logical() const { return std::nullopt; }
  // The source text of a compiled block ("{|| NAME = 'X'}"), empty for native ones.
  virtual std::string source() const { return {}; }
};

struct Block {
  std::shared_ptr<const Callable> code;
  Value operator()(const Args& args) const;
  Value operator()() const;
  static Block native(std::function<Value(const Args&)> fn);
};

// A variable passed by reference: the routine reads and writes the caller's slot.
struct Ref {
  Value* target = nullptr;
};

class Value {
 public:
  using Storage = std::variant<Nil, std::string, Number, Date, bool, Memo, Array, Block, Ref>;

  Value() = default;
  Value(Nil) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  Value(bool logical) : v_(logical) {}
  Value(double number) : v_(Number{number}) {}
  template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I number) : v_(Number{static_cast<double>(number), -1, 0}) {}
  Value(Number number) : v_(number) {}
  Value(Date date) : v_(date) {}
  Value(Memo memo) : v_(std::move(memo)) {}
  Value(Array array) : v_(std::move(array)) {}
  Value(Block block) : v_(std::move(block)) {}
  Value(Ref ref) : v_(ref) {}

  static Value number(double value, int width, int decimals) { return Number{value, width, decimals}; }
  static Value array(std::size_t size);  // of NILs
  static Value array(std::vector<Value> elements);

  // The type letter: C, N, D, L, M, A, B or U (NIL). A reference gives its target's.
  char type() const;

  bool is_nil() const { return std::holds_alternative<Nil>(deref().v_); }
  bool is_text() const { return std::holds_alternative<std::string>(deref().v_); }
  bool is_memo() const { return std::holds_alternative<Memo>(deref().v_); }
  bool is_number() const { return std::holds_alternative<Number>(deref().v_); }
  bool is_date() const { return std::holds_alternative<Date>(deref().v_); }
  bool is_logical() const { return std::holds_alternative<bool>(deref().v_); }
  bool is_array() const { return std::holds_alternative<Array>(deref().v_); }
  bool is_block() const { return std::holds_alternative<Block>(deref().v_); }
  bool is_ref() const { return std::holds_alternative<Ref>(v_); }
  // Text or memo: anything whose bytes the text functions take.
  bool is_string() const { return is_text() || is_memo(); }

  // The accessors below expect the type they name (check first); a reference is
  // followed. They throw std::bad_variant_access on the wrong type.
  const std::string& text() const;  // text or memo bytes
  double num() const { return std::get<Number>(deref().v_).value; }
  const Number& number() const { return std::get<Number>(deref().v_); }
  bool logical() const { return std::get<bool>(deref().v_); }
  Date date() const { return std::get<Date>(deref().v_); }
  const Array& array() const { return std::get<Array>(deref().v_); }
  const Block& block() const { return std::get<Block>(deref().v_); }
  Value* ref_target() const { return is_ref() ? std::get<Ref>(v_).target : nullptr; }

  // The value itself with any reference followed.
  const Value& deref() const;
  Value& deref();

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

// The arguments of one call of a routine. count() is the number passed (PCOUNT);
// an index past the end reads NIL; a reference argument reads as its target.
class Args {
 public:
  Args() = default;
  Args(std::initializer_list<Value> values) : values_(values) {}
  explicit Args(std::vector<Value> values) : values_(std::move(values)) {}

  int count() const { return static_cast<int>(values_.size()); }
  const Value& operator[](int index) const;
  // The caller's slot of a by-reference argument, or nullptr.
  Value* ref(int index) const;
  // Writes through a by-reference argument; does nothing for one passed by value.
  void assign(int index, Value value) const;

  const std::vector<Value>& values() const { return values_; }

 private:
  std::vector<Value> values_;
};

// A reference to a variable, for passing it to a routine that edits it in place.
inline Value ref(Value& target) { return Ref{&target.deref()}; }

// Short names of the types, for messages: "text", "number", ...
std::string_view type_name(char type_letter);

}  // namespace rt
