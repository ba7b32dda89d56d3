// The expression evaluator on its hot paths: a filter tested on every record,
// and a literal search text evaluated anew for every record.
#include <benchmark/benchmark.h>

#include <map>

#include "runtime/expr/expr.hpp"
#include "runtime/runtime.hpp"

namespace {

class BenchRecord : public rt::FieldAccess {
 public:
  std::optional<rt::Value> field(std::string_view alias, std::string_view name) override {
    if (!alias.empty()) return std::nullopt;
    if (name == "NAME") return name_;
    if (name == "AMOUNT") return amount_;
    return std::nullopt;
  }
  bool assign_field(std::string_view, std::string_view, const rt::Value&) override { return false; }

 private:
  rt::Value name_{"Smith                         "};
  rt::Value amount_{rt::Value::number(12.5, 10, 2)};
};

void BM_FilterExpression(benchmark::State& state) {
  rt::RuntimeScope scope;
  BenchRecord record;
  rt::Current<rt::FieldAccess> fields(record);
  rt::Expression filter("NAME = 'Smith' .AND. AMOUNT > 10");
  for (auto _ : state) benchmark::DoNotOptimize(filter.evaluate());
}
BENCHMARK(BM_FilterExpression);

void BM_LiteralSearchText(benchmark::State& state) {
  rt::RuntimeScope scope;
  rt::Expression search("CHR(13)+CHR(10)");
  for (auto _ : state) benchmark::DoNotOptimize(search.evaluate());
}
BENCHMARK(BM_LiteralSearchText);

void BM_Compile(benchmark::State& state) {
  rt::RuntimeScope scope;
  for (auto _ : state) benchmark::DoNotOptimize(rt::Expression("UPPER(NAME) = 'SMITH' .AND. AMOUNT > 10"));
}
BENCHMARK(BM_Compile);

}  // namespace
