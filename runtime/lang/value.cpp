// Dynamic values and argument lists: the small amount of behaviour they carry.
#include "runtime/lang/value.hpp"

#include <utility>

namespace rt {

namespace {

// Adapts a C++ function to the Callable interface, so Block::operator() can run it through the
// same code pointer as other callables.
class NativeBlock final : public Callable {
 public:
  explicit NativeBlock(std::function<Value(const Args&)> fn) : fn_(std::move(fn)) {}
  Value call(const Args& args) const override { return fn_(args); }

 private:
  std::function<Value(const Args&)> fn_;
};

// Static, because Args::operator[] returns this by reference and it must outlive the call.
const Value& nil_value() {
  static const Value nil;
  return nil;
}

}  // namespace

// A block without code yields NIL instead of failing.
Value Block::operator()(const Args& args) const { return code ? code->call(args) : Value{}; }
Value Block::operator()() const { return (*this)(Args{}); }
Block Block::native(std::function<Value(const Args&)> fn) {
  return Block{std::make_shared<NativeBlock>(std::move(fn))};
}

Value Value::array(std::size_t size) { return Value(std::make_shared<std::vector<Value>>(size)); }
Value Value::array(std::vector<Value> elements) {
  return Value(std::make_shared<std::vector<Value>>(std::move(elements)));
}

char Value::type() const {
  struct Letter {
    char operator()(const Nil&) const { return 'U'; }
    char operator()(const std::string&) const { return 'C'; }
    char operator()(const Number&) const { return 'N'; }
    char operator()(const Date&) const { return 'D'; }
    char operator()(bool) const { return 'L'; }
    char operator()(const Memo&) const { return 'M'; }
    char operator()(const Array&) const { return 'A'; }
    char operator()(const Block&) const { return 'B'; }
    char operator()(const Ref&) const { return 'U'; }  // a dangling reference
  };
  // Dereferencing first makes a reference report its target's letter.
  return std::visit(Letter{}, deref().v_);
}

// A memo gives its bytes; a value that is neither text nor memo makes std::get throw
// std::bad_variant_access, so check type() first.
const std::string& Value::text() const {
  const Value& v = deref();
  if (auto* memo = std::get_if<Memo>(&v.v_)) return memo->bytes;
  return std::get<std::string>(v.v_);
}

const Value& Value::deref() const {
  const Value* v = this;
  // A reference is never taken to a reference (rt::ref follows it first), but a
  // chain costs nothing to follow safely.
  for (int hops = 0; hops < 16; ++hops) {
    auto* r = std::get_if<Ref>(&v->v_);
    if (!r || !r->target) return *v;
    v = r->target;
  }
  return *v;
}

// as_const selects the const overload; without it this function would call itself forever.
Value& Value::deref() { return const_cast<Value&>(std::as_const(*this).deref()); }

// An index outside the list reads as NIL, so TRANSFORM sees an omitted picture and a NIL one
// alike.
const Value& Args::operator[](int index) const {
  if (index < 0 || index >= count()) return nil_value();
  return values_[static_cast<std::size_t>(index)].deref();
}

Value* Args::ref(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return values_[static_cast<std::size_t>(index)].ref_target();
}

// The value is dropped when ref() gives null, as it does for an index out of range.
void Args::assign(int index, Value value) const {
  if (Value* target = ref(index)) *target = std::move(value);
}

std::string_view type_name(char type_letter) {
  switch (type_letter) {
    case 'C': return "text";
    case 'N': return "number";
    case 'D': return "date";
    case 'L': return "logical";
    case 'M': return "memo";
    case 'A': return "array";
    case 'B': return "code block";
    // Covers 'U' and every unlisted letter.
    default: return "NIL";
  }
}

}  // namespace rt
