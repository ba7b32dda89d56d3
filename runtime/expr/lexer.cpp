// The expression lexer. The one awkward case is "[": it opens a text unless it
// follows something that can be indexed (a name, a closing bracket), where it
// opens an index.
#include "runtime/expr/lexer.hpp"

#include <cctype>

#include "runtime/lang/error.hpp"

namespace rt::expr {

namespace {

// Turns source text into a token list in one pass from left to right. tokenize builds a Lexer for
// a single use; its run skips blanks and calls lex_one, which looks at the first character and
// hands over to the routine for numbers, names, dotted words, texts or macros, or pushes an
// operator itself. These routines share the position pos_ and must move it past what they read, or
// run would not end. The tokens so far decide what "[" means. Failures leave through syntax_error,
// which the parser uses too.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Tokens after which "[" indexes instead of opening a text: a name, a call,
// an index or an array literal.
bool ends_operand(const std::vector<Lexeme>& tokens) {
  // At the start nothing can be indexed, so [ABC] is a text. In A[1] the last token is a name and
  // the bracket is an index; in A + [1] it is an operator and the bracket opens a text.
  if (tokens.empty()) return false;
  Token k = tokens.back().kind;
  return k == Token::name || k == Token::rparen || k == Token::rbracket || k == Token::rbrace;
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  std::vector<Lexeme> run() {
    while (true) {
      skip_blanks();
      if (pos_ >= src_.size()) break;
      lex_one();
    }
    // The parser relies on this closing token to stop. For A+ its column is 3, one past the two
    // characters.
    tokens_.push_back({Token::end, "", static_cast<int>(src_.size()) + 1});
    return std::move(tokens_);
  }

 private:
  void skip_blanks() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r' ||
                                  src_[pos_] == '\n'))
      ++pos_;
  }

  int column() const { return static_cast<int>(pos_) + 1; }
  // Past the end this gives a zero byte, which is neither a digit nor a name character, so the
  // scanning loops stop there without a bounds test of their own.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }

  void push(Token kind, std::string text, int col) { tokens_.push_back({kind, std::move(text), col}); }

  void lex_one() {
    const int col = column();
    const char c = peek();
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return lex_number();
    if (is_name_start(c)) return lex_name();
    if (c == '.') return lex_dotted_word();
    if (c == '"' || c == '\'') return lex_text(c, c);
    if (c == '[' && !ends_operand(tokens_)) return lex_text('[', ']');
    auto two = src_.substr(pos_, 2);
    // Pairs are tried before single characters, otherwise A<=B would give < and = instead of one
    // <=.
    for (std::string_view op : {"**", "==", "!=", "<>", "<=", ">="}) {
      if (two == op) {
        pos_ += 2;
        return push(Token::op, std::string(op), col);
      }
    }
    if (two == "->") return pos_ += 2, push(Token::arrow, "->", col);
    if (two == ":=") return pos_ += 2, push(Token::assign, ":=", col);
    ++pos_;
    switch (c) {
      case '+': case '-': case '*': case '/': case '%': case '^':
      case '=': case '#': case '<': case '>': case '$':
        return push(Token::op, std::string(1, c), col);
      case '!': return push(Token::not_, "!", col);
      case '&': return lex_macro(col);
      case '(': return push(Token::lparen, "(", col);
      case ')': return push(Token::rparen, ")", col);
      case '[': return push(Token::lbracket, "[", col);
      case ']': return push(Token::rbracket, "]", col);
      case '{': return push(Token::lbrace, "{", col);
      case '}': return push(Token::rbrace, "}", col);
      case ',': return push(Token::comma, ",", col);
      case '|': return push(Token::pipe, "|", col);
      default: break;
    }
    std::string shown = std::isprint(static_cast<unsigned char>(c))
                            ? "'" + std::string(1, c) + "'"
                            : "byte " + std::to_string(static_cast<unsigned char>(c));
    syntax_error("unexpected character " + shown, col, src_);
  }

  // macro -> '&' name [ '.' ] | '&' '('
  // The token's text is the variable's name, empty for the "&(" form. A period
  // right after the name closes it and is dropped, unless it starts a dotted
  // word (&X.AND.Y).
  void lex_macro(int col) {
    if (!is_name_start(peek())) return push(Token::macro, "", col);
    const std::size_t start = pos_;
    while (is_name_char(peek())) ++pos_;
    std::string name = upper(src_.substr(start, pos_ - start));
    // In &X.AND.Y the period stays for the next token. In &X.Y no second period follows the Y, so
    // the period is dropped and Y becomes a name of its own.
    if (peek() == '.' && !starts_dotted_word()) ++pos_;
    push(Token::macro, std::move(name), col);
  }

  bool starts_dotted_word() const {
    std::size_t end = pos_ + 1;
    while (end < src_.size() && std::isalpha(static_cast<unsigned char>(src_[end]))) ++end;
    if (end >= src_.size() || src_[end] != '.' || end == pos_ + 1) return false;
    std::string word = upper(src_.substr(pos_ + 1, end - pos_ - 1));
    return word == "T" || word == "F" || word == "Y" || word == "N" || word == "AND" || word == "OR" ||
           word == "NOT";
  }

  // number -> digits [ '.' digits ] | '.' digits
  void lex_number() {
    const int col = column();
    const std::size_t start = pos_;
    while (is_digit(peek())) ++pos_;
    // A point belongs to the number unless a dotted word (1.AND.) follows it.
    if (peek() == '.' && !is_name_start(peek(1))) {
      ++pos_;
      while (is_digit(peek())) ++pos_;
    }
    // The digits are kept as written, because the parser counts the decimals from them: 1.50 must
    // stay distinct from 1.5.
    push(Token::number, std::string(src_.substr(start, pos_ - start)), col);
  }

  void lex_name() {
    const int col = column();
    const std::size_t start = pos_;
    while (is_name_char(peek())) ++pos_;
    push(Token::name, upper(src_.substr(start, pos_ - start)), col);
  }

  // .T. .F. .Y. .N. .AND. .OR. .NOT.
  void lex_dotted_word() {
    const int col = column();
    std::size_t end = pos_ + 1;
    while (end < src_.size() && std::isalpha(static_cast<unsigned char>(src_[end]))) ++end;
    if (end < src_.size() && src_[end] == '.') {
      std::string word = upper(src_.substr(pos_ + 1, end - pos_ - 1));
      // Token::end stands for no match here. .Y. and .N. are folded into T and F, so the parser
      // has one spelling to test for.
      Token kind = Token::end;
      if (word == "T" || word == "Y") kind = Token::logical, word = "T";
      else if (word == "F" || word == "N") kind = Token::logical, word = "F";
      else if (word == "AND") kind = Token::and_;
      else if (word == "OR") kind = Token::or_;
      else if (word == "NOT") kind = Token::not_;
      if (kind != Token::end) {
        pos_ = end + 1;
        return push(kind, word, col);
      }
    }
    syntax_error("unexpected '.'", col, src_);
  }

  void lex_text(char open, char close) {
    const int col = column();
    const std::size_t start = pos_ + 1;
    // The first closing character ends the text, with no escape for it: 'IT''S' gives the two
    // texts IT and S. Other quotes and line breaks inside are kept as they are.
    const std::size_t stop = src_.find(close, start);
    if (stop == std::string_view::npos) {
      syntax_error(std::string("text opened with ") + open + " is not closed (" + close + " expected)", col, src_);
    }
    pos_ = stop + 1;
    push(Token::text, std::string(src_.substr(start, stop - start)), col);
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::vector<Lexeme> tokens_;
};

}  // namespace

std::vector<Lexeme> tokenize(std::string_view source) { return Lexer(source).run(); }

// The column is counted in the full source, so it may lie beyond the part that quoted_source
// shows.
void syntax_error(std::string_view what, int column, std::string_view source) {
  throw Error(Error::Kind::syntax, "Syntax error: " + std::string(what) + " at column " + std::to_string(column) +
                                       " of " + quoted_source(source),
              {.operation = "compile"});
}

std::string quoted_source(std::string_view source) {
  constexpr std::size_t shown = 100;
  if (source.size() <= shown) return std::string(source);
  return std::string(source.substr(0, shown)) + "...";
}

}  // namespace rt::expr
