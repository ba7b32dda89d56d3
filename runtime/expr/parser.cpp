// The expression parser: precedence climbing over a table of binding powers.
// Each parse function carries the rule it reads. Nesting is counted as it is
// parsed and every node knows its depth, so no input can build a tree deeper
// than max_depth.
#include "runtime/expr/parser.hpp"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/expr/depth.hpp"
#include "runtime/expr/fast.hpp"
#include "runtime/expr/lexer.hpp"
#include "runtime/lang/error.hpp"

namespace rt::expr {

namespace {

// Turns expression text into a tree of nodes inside a Program. The Parser constructor cuts the
// text into tokens, and run descends from expression through binary, unary, postfix and primary,
// which come back to expression for what stands in brackets. The methods share one position in the
// token list and the parameter names of the block being read, and they build nodes through make,
// which sets the depth. A syntax or depth error throws and abandons the parse, while an unknown
// function is noted in the Program and parsing goes on. Fast paths are marked last, on the
// finished tree.
struct BinaryOp {
  Token token;
  std::string_view text;  // for Token::op
  Kind kind;
  int left_power;   // how strongly it binds to what stands on its left
  // One more than left_power, which makes equal operators group from the left. In 10 - 4 - 3 the
  // right side of the first minus needs 10 and the second minus has 9, so 4 is taken alone and the
  // result is (10 - 4) - 3 = 3.
  int right_power;  // the least power an operator inside its right operand needs
};

// Lowest first. All binary operators group from the left, "**" and "^" too.
constexpr BinaryOp binary_ops[] = {
    {Token::or_, "", Kind::or_, 1, 2},
    {Token::and_, "", Kind::and_, 3, 4},
    {Token::op, "=", Kind::equal, 7, 8},
    {Token::op, "==", Kind::exact_equal, 7, 8},
    {Token::op, "!=", Kind::not_equal, 7, 8},
    {Token::op, "<>", Kind::not_equal, 7, 8},
    {Token::op, "#", Kind::not_equal, 7, 8},
    {Token::op, "<", Kind::less, 7, 8},
    {Token::op, "<=", Kind::less_equal, 7, 8},
    {Token::op, ">", Kind::greater, 7, 8},
    {Token::op, ">=", Kind::greater_equal, 7, 8},
    {Token::op, "$", Kind::contains, 7, 8},
    {Token::op, "+", Kind::add, 9, 10},
    {Token::op, "-", Kind::subtract, 9, 10},
    {Token::op, "*", Kind::multiply, 11, 12},
    {Token::op, "/", Kind::divide, 11, 12},
    {Token::op, "%", Kind::modulo, 11, 12},
    {Token::op, "**", Kind::power, 13, 14},
    {Token::op, "^", Kind::power, 13, 14},
};

// .NOT. applies to a whole comparison: !A = B is !(A = B).
constexpr int not_operand_power = 5;

// Tokens other than Token::op match by kind alone, as .AND. and .OR. have no text in the table.
// Null means the token is no binary operator, which ends the loop in binary.
const BinaryOp* find_binary(const Lexeme& t) {
  for (const auto& op : binary_ops)
    if (op.token == t.kind && (t.kind != Token::op || op.text == t.text)) return &op;
  return nullptr;
}

// The pieces one after the other. Built with append: GCC 12 at -O2 and above
// sees a false overlap (-Wrestrict) in operator+ of a literal and a temporary.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (auto piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (auto piece : pieces) out.append(piece);
  return out;
}

std::string describe(const Lexeme& t) {
  switch (t.kind) {
    case Token::end: return "end of text";
    case Token::number: return t.text;
    case Token::text: return "text";
    case Token::name: return t.text;
    case Token::logical: return joined({".", t.text, "."});
    case Token::and_: return ".AND.";
    case Token::or_: return ".OR.";
    case Token::macro: return "'&'";
    default: return joined({"'", t.text, "'"});
  }
}

class Parser {
 public:
  // Lexing happens here, so a bad character or an unclosed text throws before parsing starts.
  // tokens_ is not changed afterwards, which keeps the Lexeme references held by the parse methods
  // valid.
  explicit Parser(std::string_view source) : source_(source), tokens_(tokenize(source)) {}

  std::shared_ptr<const Program> run(bool fast_paths) {
    auto program = std::make_shared<Program>();
    program->source = std::string(source_);
    if (peek().kind == Token::end) syntax_error("expression expected", peek().column, source_);
    program->root = expression();
    // expression stops at the first token it cannot use: in A B it returns after A, and the rest
    // must be refused here.
    if (peek().kind != Token::end) unexpected("end of text");
    if (fast_paths) choose_fast_paths(*program->root);
    program->calls_unknown_function = calls_unknown_function_;
    program->unknown_function = unknown_function_;
    program->unknown_function_column = unknown_function_column_;
    return program;
  }

 private:
  const Lexeme& peek(int ahead = 0) const {
    std::size_t i = pos_ + static_cast<std::size_t>(ahead);
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Lexeme& next() {
    const Lexeme& t = peek();
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool accept(Token kind) {
    if (peek().kind != kind) return false;
    next();
    return true;
  }

  [[noreturn]] void unexpected(std::string_view expected) const {
    const Lexeme& t = peek();
    if (t.kind == Token::end) syntax_error(joined({expected, " expected"}), t.column, source_);
    if (t.kind == Token::assign) syntax_error("assignment (:=) is not allowed in an expression", t.column, source_);
    syntax_error(joined({"unexpected ", describe(t), " (", expected, " expected)"}), t.column, source_);
  }

  // A closing bracket: when the text ends first, the message points at the
  // bracket that was opened, which is where the user has to look.
  void close(Token kind, std::string_view closer, int open_column) {
    if (accept(kind)) return;
    if (peek().kind == Token::end) syntax_error(joined({"'", closer, "' expected"}), open_column, source_);
    unexpected(joined({"'", closer, "'"}));
  }

  NodePtr make(Kind kind, int column, std::vector<NodePtr> kids = {}) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->column = column;
    // Depth comes from the deepest kid and is worked out before the kids are moved into the node.
    // The check below is needed besides Nesting: 1+1+1+... is read by a loop without deeper
    // recursion, yet each plus puts the tree so far one level lower.
    for (auto& kid : kids)
      if (kid && kid->depth + 1 > node->depth) node->depth = kid->depth + 1;
    node->kids = std::move(kids);
    if (node->depth > max_depth) too_deep(column);
    return node;
  }

  [[noreturn]] void too_deep(int column) const {
    throw Error(Error::Kind::limit, too_complex_message(max_depth, column, source_), {.operation = "compile"});
  }

  // Counts the nesting of the recursive rules below.
  struct Nesting {
    Parser& p;
    explicit Nesting(Parser& parser) : p(parser) {
      // Checked on entry, before recursing further, to bound the use of the stack. A pair of round
      // brackets costs two levels, one in binary and one in unary; a run of minus signs costs one
      // for each sign.
      if (++p.nesting_ > max_depth) p.too_deep(p.peek().column);
    }
    ~Nesting() { --p.nesting_; }
  };

  // expression -> binary(0)
  NodePtr expression() { return binary(0); }

  // binary(p) -> unary { op binary(op.right_power) }   for ops with left_power >= p
  NodePtr binary(int min_power) {
    Nesting guard(*this);
    NodePtr left = unary();
    while (const BinaryOp* op = find_binary(peek())) {
      // In 1 + 2 * 3 the right side of + is binary(10), and * with 11 stays inside it, giving 1 +
      // (2 * 3). In 1 * 2 + 3 the right side is binary(12), so + with 9 is left to the outer loop.
      if (op->left_power < min_power) break;
      const int column = next().column;
      NodePtr right = binary(op->right_power);
      std::vector<NodePtr> kids;
      kids.push_back(std::move(left));
      kids.push_back(std::move(right));
      left = make(op->kind, column, std::move(kids));
      left->name = op->text.empty() ? (op->kind == Kind::and_ ? ".AND." : ".OR.") : std::string(op->text);
    }
    return left;
  }

  // unary -> ('!' | '.NOT.') binary(not_operand_power) | ('-' | '+') unary | postfix
  NodePtr unary() {
    Nesting guard(*this);
    const Lexeme& t = peek();
    if (t.kind == Token::not_) {
      const int column = next().column;
      // With power 5 the operand takes in comparisons (7) but not .AND. (3): !A = B .AND. C is
      // (!(A = B)) .AND. C.
      return wrap(Kind::not_, column, binary(not_operand_power), ".NOT.");
    }
    if (t.kind == Token::op && (t.text == "-" || t.text == "+")) {
      const bool minus = t.text == "-";
      const int column = next().column;
      // The operand is another unary, not a binary, so a sign binds tighter than the operator
      // after its operand: -2 ** 2 is (-2) ** 2, that is 4.
      return wrap(minus ? Kind::negate : Kind::unary_plus, column, unary(), minus ? "-" : "+");
    }
    return postfix(primary());
  }

  NodePtr wrap(Kind kind, int column, NodePtr kid, std::string_view name) {
    std::vector<NodePtr> kids;
    kids.push_back(std::move(kid));
    NodePtr node = make(kind, column, std::move(kids));
    node->name = std::string(name);
    return node;
  }

  // postfix -> primary { '[' expression ']' }
  NodePtr postfix(NodePtr node) {
    // Each turn wraps the node so far, so A[1][2] indexes the result of A[1]. unary applies a sign
    // after this, so -A[1] negates the element.
    while (peek().kind == Token::lbracket) {
      const int column = next().column;
      NodePtr subscript = expression();
      close(Token::rbracket, "]", column);
      std::vector<NodePtr> kids;
      kids.push_back(std::move(node));
      kids.push_back(std::move(subscript));
      node = make(Kind::index, column, std::move(kids));
    }
    return node;
  }

  // primary -> number | text | logical | name-based | '(' list ')' | '{' block-or-array '}' | macro
  NodePtr primary() {
    const Lexeme& t = peek();
    switch (t.kind) {
      case Token::number: return number();
      case Token::text: return text();
      case Token::logical: {
        NodePtr node = make(Kind::constant, next().column);
        node->constant = Value(t.text == "T");
        return node;
      }
      case Token::name: return name();
      case Token::lparen: return parenthesized();
      case Token::lbrace: return braced();
      case Token::macro: return macro();
      default: unexpected("expression");
    }
  }

  NodePtr number() {
    const Lexeme& t = next();
    NodePtr node = make(Kind::constant, t.column);
    const auto point = t.text.find('.');
    // Counted from the written digits, as the double cannot tell 1.50 from 1.5: 1.50 has 4
    // characters with the point at 1, so 4 - 1 - 1 = 2. In the same way .5 gives 1 and 12. gives
    // 0.
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(t.text.size() - point - 1);
    node->constant = Value::number(std::strtod(t.text.c_str(), nullptr), -1, decimals);
    return node;
  }

  // A text with "&" followed by a name may hold a variable to put in.
  NodePtr text() {
    const Lexeme& t = next();
    bool has_macro = false;
    // 'A&B' becomes a text_macro, while 'A & B' and 'A&' stay constants because no letter or
    // underscore follows the sign. Whether the variable exists is not looked at here.
    for (std::size_t i = t.text.find('&'); i != std::string::npos; i = t.text.find('&', i + 1)) {
      const char c = i + 1 < t.text.size() ? t.text[i + 1] : '\0';
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') has_macro = true;
    }
    NodePtr node = make(has_macro ? Kind::text_macro : Kind::constant, t.column);
    node->constant = Value(t.text);
    return node;
  }

  // name -> NAME '(' args ')' | NAME '->' NAME | NIL | NAME
  NodePtr name() {
    const Lexeme& t = next();
    if (peek().kind == Token::lparen) return call(t);
    if (peek().kind == Token::arrow) return aliased(t);
    // Left with the node's initial constant, which stands for NIL. Tested before the parameters,
    // so a block parameter cannot take over this name.
    if (t.text == "NIL") return make(Kind::constant, t.column);
    for (std::size_t i = 0; i < params_.size(); ++i) {
      if (params_[i] == t.text) {
        NodePtr node = make(Kind::param, t.column);
        node->name = t.text;
        node->param_index = static_cast<int>(i);
        return node;
      }
    }
    NodePtr node = make(Kind::name, t.column);
    node->name = t.text;
    return node;
  }

  // aliased -> ('M' | 'MEMVAR') '->' NAME | ('FIELD' | '_FIELD') '->' NAME | ALIAS '->' NAME
  NodePtr aliased(const Lexeme& alias) {
    next();  // ->
    if (peek().kind != Token::name) unexpected("a name after '->'");
    const Lexeme& t = next();
    const bool memvar = alias.text == "M" || alias.text == "MEMVAR";
    NodePtr node = make(memvar ? Kind::memvar : Kind::field, alias.column);
    node->name = t.text;
    if (!memvar && alias.text != "FIELD" && alias.text != "_FIELD") node->alias = alias.text;
    return node;
  }

  // call -> NAME '(' [ arg { ',' arg } ] ')'     an empty arg is NIL
  NodePtr call(const Lexeme& fn) {
    const int open_column = next().column;  // (
    std::vector<NodePtr> args;
    if (peek().kind != Token::rparen) {
      while (true) {
        if (peek().kind == Token::comma || peek().kind == Token::rparen) {
          args.push_back(make(Kind::constant, peek().column));
        } else {
          args.push_back(expression());
        }
        if (!accept(Token::comma)) break;
        if (peek().kind == Token::rparen) args.push_back(make(Kind::constant, peek().column));
      }
    }
    if (peek().kind != Token::rparen && peek().kind != Token::end) unexpected("',' or ')'");
    close(Token::rparen, ")", open_column);

    Kind kind = Kind::call;
    // Looked up once here and kept in the node. Null makes the node an unknown_call instead of
    // stopping the parse. IIF with two arguments stays an ordinary call to its table entry, which
    // throws when called.
    Function function = find_function(fn.text);
    if ((fn.text == "IIF" || fn.text == "IF") && args.size() == 3) {
      kind = Kind::iif;
    } else if (!function) {
      kind = Kind::unknown_call;
      note_unknown_function(fn.text, fn.column);
    }
    NodePtr node = make(kind, fn.column, std::move(args));
    node->name = fn.text;
    node->function = function;
    return node;
  }

  void note_unknown_function(const std::string& name, int column) {
    // The flag is tested before it is set, so later names do not replace the first. A call is
    // noted after its arguments are parsed: in F(G()) with both unknown, G is the one recorded.
    if (!calls_unknown_function_) unknown_function_ = name, unknown_function_column_ = column;
    calls_unknown_function_ = true;
  }

  // parenthesized -> '(' expression { ',' expression } ')'
  NodePtr parenthesized() {
    const int open_column = next().column;
    std::vector<NodePtr> items;
    items.push_back(expression());
    while (accept(Token::comma)) items.push_back(expression());
    if (peek().kind != Token::rparen && peek().kind != Token::end) unexpected("')'");
    close(Token::rparen, ")", open_column);
    // Brackets around one expression leave no node behind: (A) gives the node of A itself. Two or
    // more become a list.
    if (items.size() == 1) return std::move(items.front());
    return make(Kind::list, open_column, std::move(items));
  }

  // braced -> '{' '|' [ NAME { ',' NAME } ] '|' expression { ',' expression } '}'
  //         | '{' [ expression { ',' expression } ] '}'
  NodePtr braced() {
    const int open_column = next().column;
    if (peek().kind == Token::pipe) return block(open_column);
    std::vector<NodePtr> items;
    if (peek().kind != Token::rbrace) {
      items.push_back(expression());
      while (accept(Token::comma)) items.push_back(expression());
    }
    if (peek().kind != Token::rbrace && peek().kind != Token::end) unexpected("',' or '}'");
    close(Token::rbrace, "}", open_column);
    return make(Kind::array, open_column, std::move(items));
  }

  NodePtr block(int open_column) {
    next();  // |
    std::vector<std::string> params;
    // {|| A} arrives with two separate pipe tokens, so this loop is skipped and the block has no
    // parameters.
    while (peek().kind == Token::name) {
      params.push_back(next().text);
      if (!accept(Token::comma)) break;
    }
    if (!accept(Token::pipe)) unexpected("'|'");
    // A block's parameters hide fields and variables of the same name inside it.
    std::vector<std::string> outer = std::move(params_);
    // Copied, because the same names go into the node below. name() looks them up in params_ while
    // the body is read, so they must be in place before the first expression.
    params_ = params;
    std::vector<NodePtr> body;
    body.push_back(expression());
    while (accept(Token::comma)) body.push_back(expression());
    // Restored as soon as the body ends, so that names after the block are no longer taken for its
    // parameters.
    params_ = std::move(outer);
    if (peek().kind != Token::rbrace && peek().kind != Token::end) unexpected("',' or '}'");
    close(Token::rbrace, "}", open_column);
    NodePtr node = make(Kind::block, open_column, std::move(body));
    node->params = std::move(params);
    return node;
  }

  // macro -> '&' NAME ['.'] | '&' '(' expression ')'
  NodePtr macro() {
    const Lexeme& t = next();
    if (!t.text.empty()) {
      NodePtr node = make(Kind::macro_name, t.column);
      node->name = t.text;
      return node;
    }
    if (peek().kind != Token::lparen) unexpected("a name or '(' after '&'");
    const int open_column = next().column;
    NodePtr inner = expression();
    close(Token::rparen, ")", open_column);
    std::vector<NodePtr> kids;
    kids.push_back(std::move(inner));
    return make(Kind::macro_expr, t.column, std::move(kids));
  }

  std::string_view source_;
  std::vector<Lexeme> tokens_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
  bool calls_unknown_function_ = false;
  std::string unknown_function_;
  int unknown_function_column_ = 0;
  // Parameters of the block whose body is being read; empty outside blocks.
  std::vector<std::string> params_;
};

}  // namespace

// The Parser lives for this call alone, and source need not outlive it, since the Program holds
// its own copy. Throws rt::Error of kind syntax or limit.
std::shared_ptr<const Program> parse(std::string_view source, bool fast_paths) {
  return Parser(source).run(fast_paths);
}

}  // namespace rt::expr
