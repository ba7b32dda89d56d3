// The evaluator's front door: compiling, evaluating, code blocks, and TYPE().
#include "runtime/expr/expr.hpp"

#include <exception>

#include "runtime/expr/depth.hpp"
#include "runtime/expr/eval.hpp"
#include "runtime/expr/fast.hpp"
#include "runtime/expr/lexer.hpp"
#include "runtime/expr/parser.hpp"
#include "runtime/lang/error.hpp"

namespace rt {

namespace {

// A code block made from expression text: "{|| " + source + "}".
class CompiledBlock final : public Callable {
 public:
  explicit CompiledBlock(Expression expression) : expression_(std::move(expression)) {}
  Value call(const Args&) const override { return expression_.evaluate(); }
  std::optional<bool> logical() const override { return expression_.fast_logical(); }
  std::string source() const override { return "{|| " + expression_.source() + "}"; }

 private:
  Expression expression_;
};

}  // namespace

Expression::Expression(std::string_view source, CompileOptions options)
    : program_(expr::parse(source, options.fast_paths)) {}

Value Expression::evaluate() const {
  if (const std::optional<bool> verdict = fast_logical()) return Value(*verdict);
  return expr::run(program_, *program_->root, nullptr);
}

std::optional<bool> Expression::fast_logical() const {
  // A fast root reads fields and nothing else: no run inside it to count.
  const expr::Node& root = *program_->root;
  if (root.fast && expr::EvaluationDepth::fits(root)) return expr::fast_verdict(root);
  return std::nullopt;
}

const std::string& Expression::source() const { return program_->source; }

void Expression::refuse_unknown_functions() const {
  if (!program_->calls_unknown_function) return;
  throw Error(Error::Kind::unknown_name,
              "Unknown function " + program_->unknown_function + "() at column " +
                  std::to_string(program_->unknown_function_column) + " of " + expr::quoted_source(program_->source));
}

Block compile(std::string_view source, CompileOptions options) {
  return Block{std::make_shared<CompiledBlock>(Expression(source, options))};
}

Value evaluate(std::string_view source) { return Expression(source).evaluate(); }

std::string type_of(std::string_view source) {
  std::shared_ptr<const expr::Program> program;
  try {
    program = expr::parse(source);
  } catch (...) {
    return "UE";
  }
  if (program->calls_unknown_function) return "UI";
  // Inside an evaluation, the text may be the one under way: answering "U" for
  // the depth refused would let each level above answer too, and the text
  // that evaluates itself would never be reported.
  const bool inside_an_evaluation = expr::EvaluationDepth::active();
  try {
    return std::string(1, expr::run(program, *program->root, nullptr).type());
  } catch (const expr::NestingTooDeep&) {
    if (inside_an_evaluation) throw;
    return "U";
  } catch (...) {
    return "U";
  }
}

Value TYPE(const Args& args) {
  if (!args[0].is_string()) return Value("U");
  return Value(type_of(args[0].text()));
}

}  // namespace rt
