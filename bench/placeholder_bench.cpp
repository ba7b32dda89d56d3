// Benchmarks of the runtime's hot paths; later issues add the table pass.
#include <benchmark/benchmark.h>

#include "runtime/lang/value.hpp"

static void BM_ValueCopyShortText(benchmark::State& state) {
  rt::Value v("Main Street 12");
  for (auto _ : state) {
    rt::Value copy = v;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ValueCopyShortText);
