// The expression lexer: cuts expression text into tokens, each with the column
// (from 1) where it starts. It knows the three text quotes, the dotted words
// (.T. .AND. ...) and the operators; what the tokens mean is the parser's job.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt::expr {

enum class Token {
  end,
  number,    // 12, 1.5, .5
  text,      // "...", '...', [...]
  name,      // NAME, _FIELD, CHR
  logical,   // .T. .F. .Y. .N.
  and_,      // .AND.
  or_,       // .OR.
  not_,      // .NOT. and !
  op,        // + - * / % ** ^ = == != <> # < <= > >= $
  arrow,     // ->
  macro,     // &NAME or &NAME. (the text is the name), or "&" before "(" (text empty)
  lparen, rparen, lbracket, rbracket, lbrace, rbrace, comma, pipe,
  assign,    // := (refused by the parser: expressions change nothing)
};

struct Lexeme {
  Token kind = Token::end;
  std::string text;  // the operator, the name (upper case), the text's contents, the digits
  int column = 0;    // from 1; the end token's column is one past the last character
};

// Cuts `source` into tokens ending with one Token::end. Throws rt::Error
// (syntax) for a character that starts no token or a text that is not closed.
std::vector<Lexeme> tokenize(std::string_view source);

// "Syntax error: <what> at column <column> of <source>"; a long source is cut.
[[noreturn]] void syntax_error(std::string_view what, int column, std::string_view source);

// The source as messages show it: cut after 100 characters.
std::string quoted_source(std::string_view source);

}  // namespace rt::expr
