// The rebuild of an index over the whole benchmark table, next to the pass
// over the same table (BM_Pass in table_bench.cpp): an .NDX of UPPER(NAME)
// (character, 30 bytes), an .NDX of AMOUNT (numeric), an .NTX of NAME and an
// .NTX of AMOUNT (10.2), each from the index's header to the new file synced
// and renamed over the old one, the old one copied to its backup.
// bench/reindex_vs_pass.sh runs these with BM_Pass and prints the ratios.
//
//   BM_Rebuild/records:N/key:K   K = 0 NDX UPPER(NAME), 1 NDX AMOUNT,
//                                2 NTX NAME, 3 NTX AMOUNT
// The table is the uniform one of bench/bench_table.h ($QUORVAN_BENCH_RECORDS
// sets the sizes, as for table_bench.cpp), opened read-only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_folder.hpp"
#include "bench/bench_table.h"
#include "runtime/dbf/workarea.hpp"
#include "runtime/index/header.hpp"
#include "runtime/index/rebuild.hpp"
#include "runtime/runtime.hpp"

namespace {

bench::Folder& index_dir() {
  static bench::Folder dir("quorvan-index-bench");
  return dir;
}

std::vector<std::int64_t> sizes() {
  std::vector<std::int64_t> out;
  const char* chosen = std::getenv("QUORVAN_BENCH_RECORDS");
  std::stringstream list(chosen && *chosen ? chosen : "100000,1000000");
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) out.push_back(std::stoll(item));
  return out;
}

void put16(std::string& f, std::size_t at, unsigned v) {
  f[at] = static_cast<char>(v);
  f[at + 1] = static_cast<char>(v >> 8);
}

// An index of no keys with the header the rebuild starts from.
std::string empty_index(int key) {
  std::string f(2048, '\0');
  if (key < 2) {  // NDX: root page 1, 2 pages
    const unsigned length = key == 0 ? 30 : 8, entry = (length + 8 + 3) / 4 * 4;
    f[0] = 1, f[4] = 2;
    put16(f, 12, length);
    put16(f, 14, 504 / entry);
    put16(f, 16, key == 0 ? 0 : 1);
    put16(f, 18, entry);
    f.replace(24, key == 0 ? 11 : 6, key == 0 ? "UPPER(NAME)" : "AMOUNT");
  } else {  // NTX: root at 1024
    const unsigned length = key == 2 ? 30 : 10;
    put16(f, 0, 6);
    put16(f, 4, 1024);
    put16(f, 12, length + 8);
    put16(f, 14, length);
    put16(f, 16, key == 2 ? 0 : 2);
    put16(f, 18, 1022 / (length + 10) - 1);
    f.replace(22, key == 2 ? 4 : 6, key == 2 ? "NAME" : "AMOUNT");
  }
  return f;
}

void BM_Rebuild(benchmark::State& state) {
  const auto records = static_cast<std::uint32_t>(state.range(0));
  const int key = static_cast<int>(state.range(1));
  const std::string table = index_dir().file("MASTER" + std::to_string(records) + ".DBF");
  std::error_code missing;
  if (std::filesystem::file_size(table, missing) != bench_table_size(records) || missing)
    if (bench_write_table(table.c_str(), records, 0) != 0) std::abort();
  const rt::index::Format format = key < 2 ? rt::index::Format::ndx : rt::index::Format::ntx;
  const std::string index = index_dir().file(key < 2 ? "KEY.NDX" : "KEY.NTX");
  std::uint64_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::FILE* out = std::fopen(index.c_str(), "wb");
      const std::string bytes = empty_index(key);
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    rt::RuntimeScope scope;
    rt::workarea().use(table, "", true, true);
    state.ResumeTiming();
    const rt::index::KeyHeader header = rt::index::read_header(index, format).keys.at(0);
    keys = rt::index::rebuild(index, format, header, rt::workarea(), index_dir().file("KEY.$$$"),
                              rt::Existing::replace);
    state.PauseTiming();
    rt::workarea().close();
    state.ResumeTiming();
  }
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_Rebuild)
    ->ArgNames({"records", "key"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::int64_t n : sizes())
        for (std::int64_t key : {0, 1, 2, 3}) b->Args({n, key});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
