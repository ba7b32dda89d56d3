// The tree-walking evaluator. Every error it raises names the fault, the
// operator or function, the types concerned, and the column in the source.
#include "runtime/expr/eval.hpp"

#include "runtime/lang/text_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/expr/depth.hpp"
#include "runtime/expr/fast.hpp"
#include "runtime/expr/lexer.hpp"
#include "runtime/expr/parser.hpp"
#include "runtime/lang/dates.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/fields.hpp"
#include "runtime/lang/memvar.hpp"

namespace rt::expr {

namespace {

// The dates the runtime reads and writes: the years 100 to 9999.
double first_julian_day() { return date_from_ymd(100, 1, 1).julian; }
double last_julian_day() { return date_from_ymd(9999, 12, 31).julian; }

// Whether comparison `kind` holds for two operands in that order (<0, 0, >0).
bool holds(Kind kind, int order) {
  // Callers settle $ before coming here, so the default branch stands for >= alone; a new
  // comparison kind needs a case of its own or it would be judged as >=.
  switch (kind) {
    case Kind::equal:
    case Kind::exact_equal: return order == 0;
    case Kind::not_equal: return order != 0;
    case Kind::less: return order < 0;
    case Kind::less_equal: return order <= 0;
    case Kind::greater: return order > 0;
    default: return order >= 0;
  }
}

class Evaluator;

// A code block written in an expression: it keeps the whole program alive.
class BlockLiteral final : public Callable {
 public:
  BlockLiteral(std::shared_ptr<const Program> program, const Node& node)
      : program_(std::move(program)), node_(node) {}
  Value call(const Args& args) const override;
  // Gives the text of the whole expression the block was written in, not just the block's own part
  // of it.
  std::string source() const override { return program_->source; }

 private:
  std::shared_ptr<const Program> program_;
  // Points into the tree that program_ owns, so the node must belong to that program; without the
  // shared pointer beside it, a block kept after its expression is gone would refer to freed
  // memory.
  const Node& node_;
};

// Walks one tree for one run. A macro's text or a block's body gets an Evaluator of its own
// through run(), so its errors quote the right source and its params are its own.
class Evaluator {
 public:
  Evaluator(const std::shared_ptr<const Program>& program, const std::vector<Value>* params)
      : program_(program), params_(params) {}

  Value eval(const Node& n) {
    switch (n.kind) {
      case Kind::constant: return n.constant;
      case Kind::text_macro: return substitute_macros(n.constant.text());
      case Kind::name: return name(n);
      case Kind::field: return field(n);
      case Kind::memvar: return memvar(n);
      // A parameter beyond the list, or one read with no list at all, gives a default Value
      // instead of an error.
      case Kind::param: return params_ && n.param_index < static_cast<int>(params_->size())
                                   ? (*params_)[static_cast<std::size_t>(n.param_index)]
                                   : Value{};
      case Kind::call: return call(n);
      // Raised only when the walk gets here, before the arguments are evaluated: .F. .AND.
      // NOSUCH() gives false without an error.
      case Kind::unknown_call: fail(Error::Kind::unknown_name, "Unknown function " + n.name + "()", n);
      case Kind::iif: return iif(n);
      case Kind::macro_name: return macro_name(n);
      // The text comes from an expression, and no cache node is passed, so it is parsed at every
      // evaluation.
      case Kind::macro_expr: return macro_text(eval(*n.kids[0]), n, nullptr);
      case Kind::negate: return negate(n);
      // Hands the number back with its width and decimals as they were, where negate() resets the
      // width.
      case Kind::unary_plus: {
        Value v = eval(*n.kids[0]);
        if (!v.is_number()) unary_mismatch(n, v);
        return v;
      }
      case Kind::not_: return Value(!logical_operand(n, eval(*n.kids[0])));
      // && leaves the right operand unevaluated and its type unchecked when the left one is false:
      // .F. .AND. 5 is false, while .T. .AND. 5 is a type mismatch. .OR. does the same after a
      // true left operand.
      case Kind::and_: return Value(logical_operand(n, eval(*n.kids[0])) && logical_operand(n, eval(*n.kids[1])));
      case Kind::or_: return Value(logical_operand(n, eval(*n.kids[0])) || logical_operand(n, eval(*n.kids[1])));
      case Kind::add: return add(n, eval(*n.kids[0]), eval(*n.kids[1]));
      case Kind::subtract: return subtract(n, eval(*n.kids[0]), eval(*n.kids[1]));
      case Kind::multiply:
      case Kind::divide:
      case Kind::modulo:
      case Kind::power: return arithmetic(n, eval(*n.kids[0]), eval(*n.kids[1]));
      case Kind::equal:
      case Kind::exact_equal:
      case Kind::not_equal:
      case Kind::less:
      case Kind::less_equal:
      case Kind::greater:
      case Kind::greater_equal:
        // No verdict means that an operand turned out not to be a character field of the current
        // record; the general path below then evaluates both operands afresh. .NOT., .AND. and
        // .OR. nodes can be marked fast too, but this walk gets to their fast parts through their
        // kids.
        if (n.fast)
          if (const std::optional<bool> verdict = fast_verdict(n)) return Value(*verdict);
        return Value(compare(n, eval(*n.kids[0]), eval(*n.kids[1])));
      case Kind::contains:
        if (n.fast)
          if (const std::optional<bool> verdict = fast_verdict(n)) return Value(*verdict);
        return contains(n, eval(*n.kids[0]), eval(*n.kids[1]));
      case Kind::index: return index(n);
      case Kind::array: {
        std::vector<Value> items;
        items.reserve(n.kids.size());
        for (const auto& kid : n.kids) items.push_back(eval(*kid));
        return Value::array(std::move(items));
      }
      // Nothing in the block is evaluated here; its body runs when the block is called.
      case Kind::block: return Value(Block{std::make_shared<BlockLiteral>(program_, n)});
      // Each expression is evaluated in order for its effects, and the last one gives the value.
      case Kind::list: {
        Value last;
        for (const auto& kid : n.kids) last = eval(*kid);
        return last;
      }
    }
    return Value{};
  }

 private:
  [[noreturn]] void fail(Error::Kind kind, const std::string& what, const Node& n, ErrorDetails details = {}) const {
    throw Error(kind,
                what + " at column " + std::to_string(n.column) + " of " + quoted_source(program_->source),
                std::move(details));
  }

  static std::string type_words(const Value& v) { return std::string(type_name(v.type())); }

  [[noreturn]] void mismatch(const Node& n, const Value& a, const Value& b) const {
    fail(Error::Kind::type_mismatch, "Type mismatch: " + n.name + " of " + type_words(a) + " and " + type_words(b),
         n, {.operation = n.name});
  }
  [[noreturn]] void unary_mismatch(const Node& n, const Value& v) const {
    fail(Error::Kind::type_mismatch, "Type mismatch: " + n.name + " of " + type_words(v), n,
         {.operation = n.name});
  }

  bool logical_operand(const Node& n, const Value& v) const {
    if (!v.is_logical()) unary_mismatch(n, v);
    return v.logical();
  }

  // The current record's value of the field a name or ALIAS->NAME node
  // stands for, found once per generation of the field access.
  static std::optional<Value> field_value(const Node& n) {
    // Without field access there is no field to find, and name() goes on to the variables.
    FieldAccess* fields = field_access();
    if (!fields) return std::nullopt;
    // The slot is kept in the node and looked up again only when the generation has changed. A
    // slot of kind none also saves the search, while by_name asks by alias and name each time.
    const FieldAccess::Slot& slot = field_slot(n, *fields);
    switch (slot.kind) {
      case FieldAccess::Slot::Kind::field: return fields->slot_value(slot.index);
      case FieldAccess::Slot::Kind::none: return std::nullopt;
      case FieldAccess::Slot::Kind::by_name: break;
    }
    return fields->field(n.alias, n.name);
  }

  // NAME: a field of the current record, else a variable.
  Value name(const Node& n) {
    if (auto v = field_value(n)) return std::move(*v);
    if (const Value* v = memvars().find(n.name)) return *v;
    fail(Error::Kind::unknown_name, "Unknown name " + n.name + " (no field or variable of that name)", n);
  }

  // Unlike name(), this never falls back to a variable, so a missing field is an error even when a
  // variable has that name.
  Value field(const Node& n) {
    if (auto v = field_value(n)) return std::move(*v);
    const std::string shown = (n.alias.empty() ? std::string("FIELD") : n.alias) + "->" + n.name;
    fail(Error::Kind::unknown_name, "Unknown field " + shown, n);
  }

  // Skips the fields, which is how a variable hidden by a field of the same name is reached.
  Value memvar(const Node& n) {
    if (const Value* v = memvars().find(n.name)) return *v;
    fail(Error::Kind::unknown_name, "Unknown variable M->" + n.name, n);
  }

  Value call(const Node& n) {
    std::vector<Value> values;
    values.reserve(n.kids.size());
    for (const auto& kid : n.kids) values.push_back(eval(*kid));
    // The arguments are evaluated before the try, so an error in one of them keeps its own column;
    // inside, it would be placed a second time, at the call.
    try {
      return n.function(Args(std::move(values)));
    } catch (const NestingTooDeep&) {
      throw;  // placed where it was refused, in the innermost text
    } catch (const Error& e) {
      // The function's own message, placed in the source.
      fail(e.kind(), e.description(), n,
           {.operation = e.operation(), .filename = e.filename(), .os_code = e.os_code()});
    }
  }

  Value iif(const Node& n) {
    Value condition = eval(*n.kids[0]);
    if (!condition.is_logical()) {
      fail(Error::Kind::type_mismatch, "Type mismatch: " + n.name + " needs a logical condition, got " +
                                           type_words(condition),
           n, {.operation = n.name});
    }
    // Only the chosen branch is evaluated, so IIF(X = 0, 0, 1 / X) does not divide when X is 0.
    return eval(*n.kids[condition.logical() ? 1 : 2]);
  }

  // "&NAME" and "&NAME." inside a text: each text variable's value is put in;
  // anything else after "&" stays as it is.
  std::string substitute_macros(const std::string& text) const {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] != '&') {
        out += text[i++];
        continue;
      }
      std::size_t end = i + 1;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      // A name needs at least one character and may not begin with a digit, so "& " and "&1" are
      // not looked up at all.
      const Value* v = end > i + 1 && !std::isdigit(static_cast<unsigned char>(text[i + 1]))
                           ? memvars().find(std::string_view(text).substr(i + 1, end - i - 1))
                           : nullptr;
      // Only the "&" is copied and the scan goes on right after it, so in "&&NAME" the first "&"
      // stays and the second still starts a macro.
      if (!v || !v->is_text()) {
        out += text[i++];
        continue;
      }
      // The value goes straight to the output and is not scanned again: an "&" inside it stays as
      // text, and a variable that names itself cannot loop.
      out += v->text();
      if (out.size() > max_text_length) text_too_long("&", static_cast<double>(out.size()));
      // One period ends the name and is dropped. With CITY holding "LEEDS", "&CITY.S" gives
      // "LEEDSS" and "&CITY..TXT" gives "LEEDS.TXT".
      i = end < text.size() && text[end] == '.' ? end + 1 : end;
    }
    return out;
  }

  Value macro_name(const Node& n) {
    // Looks among the variables alone; a field of that name is not considered.
    const Value* v = memvars().find(n.name);
    if (!v) fail(Error::Kind::unknown_name, "Unknown variable " + n.name + " in macro &" + n.name, n);
    return macro_text(*v, n, &n);
  }

  // Compiles a macro's text (reusing the last compilation while the text stays
  // the same) and evaluates it.
  Value macro_text(const Value& text, const Node& n, const Node* cache) {
    if (!text.is_text()) {
      fail(Error::Kind::type_mismatch, "Type mismatch: & of " + type_words(text) + " (a text is needed)", n,
           {.operation = "&"});
    }
    // A pointer of its own, not a reference to the cached one: if the text's evaluation comes back
    // to this node with another text, the cache is replaced, and this copy keeps the running tree
    // alive.
    std::shared_ptr<const Program> program;
    if (cache && cache->macro_program && cache->macro_text == text.text()) {
      program = cache->macro_program;
    } else {
      // Parsed before the cache is touched, so a text that fails to parse leaves the last good
      // pair of text and program in place.
      program = parse(text.text());
      if (cache) {
        cache->macro_text = text.text();
        cache->macro_program = program;
      }
    }
    // Runs without params: the text of a macro inside a block cannot read the block's parameters.
    return run(program, *program->root, nullptr);
  }

  Value negate(const Node& n) {
    Value v = eval(*n.kids[0]);
    if (!v.is_number()) unary_mismatch(n, v);
    Number num = v.number();
    num.value = -num.value;
    // A computed number carries width -1, as the results of the other operators do; the decimals
    // are kept.
    num.width = -1;
    return Value(num);
  }

  // A negative count is taken as 0, so that it cannot lower a sum of decimals: -1 and 2 would
  // otherwise give a product one decimal instead of two.
  static int decimals(const Value& v) { return std::max(0, v.number().decimals); }

  Value add(const Node& n, const Value& a, const Value& b) {
    if (a.is_number() && b.is_number())
      return Value::number(a.num() + b.num(), -1, std::max(decimals(a), decimals(b)));
    if (a.is_string() && b.is_string()) {
      // Checked on the sizes before joining, so a text over the limit is never built.
      check_text_length("+", static_cast<double>(a.text().size() + b.text().size()));
      return Value(a.text() + b.text());
    }
    if (a.is_date() && b.is_number()) return date_plus(n, a.date(), b.num());
    if (a.is_number() && b.is_date()) return date_plus(n, b.date(), a.num());
    mismatch(n, a, b);
  }

  Value subtract(const Node& n, const Value& a, const Value& b) {
    if (a.is_number() && b.is_number())
      return Value::number(a.num() - b.num(), -1, std::max(decimals(a), decimals(b)));
    if (a.is_string() && b.is_string()) {
      // Text minus text: the left text's trailing blanks move to the end.
      const std::string& left = a.text();
      // For "AB  " minus "CD", kept becomes 2 and the result is "ABCD" with two blanks after it,
      // as long as both texts together. An all-blank left text has kept 0.
      std::size_t kept = left.find_last_not_of(' ');
      kept = kept == std::string::npos ? 0 : kept + 1;
      check_text_length("-", static_cast<double>(left.size() + b.text().size()));
      std::string out = left.substr(0, kept);
      out += b.text();
      out.append(left.size() - kept, ' ');
      return Value(std::move(out));
    }
    if (a.is_date() && b.is_number()) return date_plus(n, a.date(), -b.num());
    if (a.is_date() && b.is_date()) {
      // An empty date has no place in the count of days, so a difference with one is 0 rather than
      // a number made from its julian value.
      if (a.date().empty() || b.date().empty()) return Value(0);
      return Value(a.date().julian - b.date().julian);
    }
    mismatch(n, a, b);
  }

  // A date moved by whole days. The empty date stays empty.
  Value date_plus(const Node& n, Date d, double days) {
    if (d.empty()) return Value(d);
    // The fraction is cut toward zero: adding 1.9 moves one day on, adding -1.9 one day back.
    // Working in double lets a huge count reach the range check without overflowing an integer.
    const double julian = static_cast<double>(d.julian) + std::trunc(days);
    // Written as "not inside" so that a NaN, which fails both comparisons, is refused too; the
    // cast to 32 bits below relies on this.
    if (!(julian >= first_julian_day() && julian <= last_julian_day())) {
      fail(Error::Kind::argument, "Date out of range: " + n.name + " gives no date between the years 100 and 9999", n,
           {.operation = n.name});
    }
    return Value(Date{static_cast<std::int32_t>(julian)});
  }

  // * / % ** ^ on numbers. A product has the decimals of both factors; a
  // quotient or a power at least two (as with SET DECIMALS TO 2).
  Value arithmetic(const Node& n, const Value& a, const Value& b) {
    if (!a.is_number() || !b.is_number()) mismatch(n, a, b);
    const double x = a.num(), y = b.num();
    switch (n.kind) {
      // 1.25 * 0.5 has 2 + 1 decimals and shows 0.625 in full.
      case Kind::multiply: return Value::number(x * y, -1, decimals(a) + decimals(b));
      case Kind::divide:
        if (y == 0) zero_divide(n, a);
        return Value::number(x / y, -1, std::max({2, decimals(a), decimals(b)}));
      case Kind::modulo:
        if (y == 0) zero_divide(n, a);
        // The remainder takes the sign of the left operand: -7 % 3 is -1.
        return Value::number(std::fmod(x, y), -1, std::max(decimals(a), decimals(b)));
      default: {
        const double result = std::pow(x, y);
        // A negative number to a fractional power, such as -8 ** 0.5, ends here.
        if (std::isnan(result)) {
          fail(Error::Kind::argument, "Numeric error: " + n.name + " gives no number for these operands", n,
               {.operation = n.name});
        }
        // A whole base to a whole power of 0 or more needs no decimals: 2 ** 10 is 1024 with none,
        // but 2 ** -1 is 0.5 with two.
        const bool whole = y >= 0 && std::trunc(y) == y && decimals(a) == 0;
        return Value::number(result, -1, whole ? 0 : std::max({2, decimals(a), decimals(b)}));
      }
    }
  }

  [[noreturn]] void zero_divide(const Node& n, const Value&) const {
    fail(Error::Kind::zero_divide, "Zero divide: " + n.name + " by zero", n,
         {.operation = n.name, .can_default = true});
  }

  // = == != < <= > >=. NIL equals NIL and nothing else; other comparisons need
  // two values of one type.
  bool compare(const Node& n, const Value& a, const Value& b) {
    const bool equality = n.kind == Kind::equal || n.kind == Kind::exact_equal || n.kind == Kind::not_equal;
    // Settled before the type checks, which would refuse NIL: NIL != 5 is true, while NIL < 5 goes
    // on to a type mismatch.
    if (equality && (a.is_nil() || b.is_nil())) {
      const bool same = a.is_nil() && b.is_nil();
      return n.kind == Kind::not_equal ? !same : same;
    }
    // The fast paths end in the same function, which keeps their verdicts and these alike.
    if (a.is_string() && b.is_string()) return compare_texts(n.kind, a.text(), b.text());
    int order = 0;
    if (a.is_number() && b.is_number()) {
      order = a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
    } else if (a.is_date() && b.is_date()) {
      order = a.date().julian < b.date().julian ? -1 : a.date().julian > b.date().julian ? 1 : 0;
    } else if (a.is_logical() && b.is_logical()) {
      // False sorts before true.
      order = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    } else if (n.kind == Kind::exact_equal && a.is_array() && b.is_array()) {
      // Compares which array it is, not the elements, so two arrays with equal contents differ.
      // Only == is allowed; = on arrays is a type mismatch.
      return a.array() == b.array();
    } else {
      mismatch(n, a, b);
    }
    return holds(n.kind, order);
  }

  // A $ B: A occurs in B.
  Value contains(const Node& n, const Value& a, const Value& b) {
    if (!a.is_string() || !b.is_string()) mismatch(n, a, b);
    return Value(compare_texts(Kind::contains, a.text(), b.text()));
  }

  Value index(const Node& n) {
    Value container = eval(*n.kids[0]);
    Value subscript = eval(*n.kids[1]);
    // Both parts are evaluated before either is checked, so an error inside the subscript is
    // reported ahead of a container that is no array.
    if (!container.is_array()) {
      fail(Error::Kind::type_mismatch, "Type mismatch: [] of " + type_words(container) + " (an array is needed)", n);
    }
    if (!subscript.is_number()) {
      fail(Error::Kind::type_mismatch, "Type mismatch: [] with a " + type_words(subscript) + " subscript", n);
    }
    const auto& items = *container.array();
    // The fraction is dropped first: 2.9 picks the second element, and 0.5 becomes 0 and is out of
    // bounds.
    const double i = std::trunc(subscript.num());
    // Tested as a double so that a NaN or a huge subscript is refused before the cast to an index.
    if (!(i >= 1 && i <= static_cast<double>(items.size()))) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.0f", i);
      fail(Error::Kind::argument,
           std::string("Bound error: subscript ") + shown + " of an array of " + std::to_string(items.size()), n);
    }
    return items[static_cast<std::size_t>(i) - 1];
  }

  // A reference, not a share of the ownership: the caller of run() must hold its pointer unchanged
  // until the walk is over.
  const std::shared_ptr<const Program>& program_;
  const std::vector<Value>* params_;
};

Value BlockLiteral::call(const Args& args) const {
  std::vector<Value> params;
  params.reserve(node_.params.size());
  // One value for each declared parameter, in order; further arguments are ignored.
  for (std::size_t i = 0; i < node_.params.size(); ++i) params.push_back(args[static_cast<int>(i)]);
  Value last;
  // Each expression is a run of its own over the same params, and the last one's value is the
  // block's.
  for (const auto& expression : node_.kids) last = run(program_, *expression, &params);
  return last;
}

}  // namespace

Value run(const std::shared_ptr<const Program>& program, const Node& node, const std::vector<Value>* params) {
  // Every way evaluation comes back into itself comes through here; walking
  // `node` goes no deeper than its depth.
  const EvaluationDepth depth(*program, node);
  return Evaluator(program, params).eval(node);
}

bool compare_texts(Kind kind, std::string_view left, std::string_view right) {
  if (kind == Kind::contains) {
    // Needed because a search for an empty text would report a match at position 0.
    if (left.empty()) return false;
    // On a multi-byte page a match starts and ends on characters.
    const CodePage& page = text_page();
    return (page.multibyte() ? page.find(right, left) : right.find(left)) != std::string_view::npos;
  }
  // Length counts here: "AB " == "AB" is false, though "AB " = "AB" is true.
  if (kind == Kind::exact_equal) return left == right;
  return holds(kind, compare_texts_inexact(left, right));
}

// The operands cannot be swapped: "AB" against "ABC" gives -1, but "ABC" against "AB" gives 0.
// That makes it unfit as an ordering for a sort.
int compare_texts_inexact(std::string_view left, std::string_view right) {
  const std::size_t n = std::min(left.size(), right.size());
  // memcmp compares bytes as unsigned, so those from 0x80 up sort after ASCII. It is skipped for
  // zero bytes because an empty view may hold a null pointer.
  const int c = n ? std::memcmp(left.data(), right.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  // Equal as far as both go: a left text at least as long as the right one
  // equals it; a shorter one sorts first.
  return left.size() < right.size() ? -1 : 0;
}

}  // namespace rt::expr
