// The table loops at full size, next to cp of the same file: "Street" replaced
// by "St." in NOTES in every record and written back in place, on the uniform
// and the varied table (bench/bench_table.h) of 100,000 and 1,000,000 records
// ($QUORVAN_BENCH_RECORDS, e.g. "1000000,10000000", sets the sizes).
// bench/table_vs_cp.sh runs these and prints the ratios.
//
//   BM_EngineAlone   the table engine by itself (bench::engine_alone): no
//                    operands, no watcher, no code page
//   BM_Pass          the pass the program runs, app::run_pass with the command
//                    line's watcher cost and no screen (bench::headless_pass)
//   BM_PassTenPairs  the pass with ten pairs on NOTES (--pairs), one walk
//   BM_PassThreeFields  the pass over NAME, CITY and NOTES, one walk
//   BM_CpTable       cp of the table as a process, and cp + fdatasync
//   BM_TableScan     reading alone, through the engine
// Both loops open the table for exclusive use, and close it (last window,
// date, fdatasync) inside the timed part; counters split open + pass and close.
//
// Tables go to $QUORVAN_BENCH_DIR (default: a fresh folder under $TMPDIR or
// /tmp, removed at exit) as MASTER<records>.DBF and MASTER<records>V.DBF
// (varied); tables of the right size left there by an earlier run are reused.
#include <benchmark/benchmark.h>

#include "bench/bench_folder.hpp"
#include "bench/bench_table.h"
#include "bench/cp_baseline.hpp"
#include "bench/passes.hpp"
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"
#include "runtime/runtime.hpp"


namespace {

bench::Folder& bench_dir() {
  static bench::Folder dir("quorvan-bench");
  return dir;
}

// The record counts to measure: $QUORVAN_BENCH_RECORDS, or 100,000 and 1,000,000.
std::vector<std::int64_t> sizes() {
  std::vector<std::int64_t> out;
  const char* chosen = std::getenv("QUORVAN_BENCH_RECORDS");
  std::stringstream list(chosen && *chosen ? chosen : "100000,1000000");
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) out.push_back(std::stoll(item));
  return out;
}

// The pristine table of that size and kind, built once per run.
const std::string& master(std::uint32_t records, bool varied) {
  static std::map<std::pair<std::uint32_t, bool>, std::string> built;
  auto [it, fresh] = built.try_emplace(
      {records, varied}, bench_dir().file("MASTER" + std::to_string(records) + (varied ? "V" : "") + ".DBF"));
  // A table left by an earlier run in $QUORVAN_BENCH_DIR is reused; it is
  // never written to (each pass works on a copy).
  std::error_code missing;
  std::uintmax_t size = std::filesystem::file_size(it->second, missing);
  if (fresh && (missing || size != bench_table_size(records)) &&
      bench_write_table(it->second.c_str(), records, varied ? 1 : 0) != 0)
    std::abort();
  return it->second;
}

double peak_rss_mib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One of the two loops, timed from the open to the end of the close, each
// iteration on a fresh (synced) copy of the pristine table.
template <class Loop>
void rewrite(benchmark::State& state, Loop loop) {
  const auto records = static_cast<std::uint32_t>(state.range(0));
  const std::string& pristine = master(records, state.range(1) != 0);
  const std::string work = bench_dir().file("WORK.DBF");
  double pass_s = 0, close_s = 0;
  std::uint64_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rt::copy_file(pristine, work);  // every pass starts from the same table
    rt::RuntimeScope scope;
    state.ResumeTiming();
    rt::WorkArea& area = rt::workarea();
    auto start = std::chrono::steady_clock::now();
    area.use(work, "", false);
    changed = loop(area);
    pass_s += seconds_since(start);
    start = std::chrono::steady_clock::now();
    area.close();  // the last window's write, the date, fdatasync
    close_s += seconds_since(start);
  }
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["pass_s"] = benchmark::Counter(pass_s, benchmark::Counter::kAvgIterations);
  state.counters["close_sync_s"] = benchmark::Counter(close_s, benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BENCH_RECORD_LENGTH * records);
  std::filesystem::remove(work);
}

void table_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "varied"});
  for (std::int64_t n : sizes())
    for (std::int64_t varied : {0, 1}) b->Args({n, varied});
}

// The engine alone; "changed" counts the records holding the search text.
void BM_EngineAlone(benchmark::State& state) {
  rewrite(state, [](rt::WorkArea& area) { return bench::engine_alone(area, "NOTES", "Street", "St."); });
}
BENCHMARK(BM_EngineAlone)->Apply(table_args)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass, as the command line runs it without its backup copy.
void BM_Pass(benchmark::State& state) {
  rewrite(state, [&state](rt::WorkArea& area) -> std::uint64_t {
    const app::PassTally tally = bench::headless_pass(area, "NOTES", "Street", "St.", rt::CodePage::cp437());
    if (tally.fault) state.SkipWithError(tally.fault->description().c_str());
    return tally.changed;
  });
}
BENCHMARK(BM_Pass)->Apply(table_args)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten pairs on NOTES in one walk: "Street" -> "St." first, then nine that
// find nothing in most records (each a search of every value).
void BM_PassTenPairs(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"Street", "St."}};
  for (int i = 1; i < 10; ++i) pairs.push_back({"Lane" + std::to_string(i), "Ln" + std::to_string(i)});
  rewrite(state, [&](rt::WorkArea& area) -> std::uint64_t {
    const app::PassTally tally = bench::headless_fields_pass(area, {"NOTES"}, pairs, rt::CodePage::cp437());
    if (tally.fault) state.SkipWithError(tally.fault->description().c_str());
    return tally.changed;
  });
}
BENCHMARK(BM_PassTenPairs)->Apply(table_args)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three fields in one walk, "Street" -> "St." in NAME, CITY and NOTES.
void BM_PassThreeFields(benchmark::State& state) {
  rewrite(state, [&](rt::WorkArea& area) -> std::uint64_t {
    const app::PassTally tally =
        bench::headless_fields_pass(area, {"NAME", "CITY", "NOTES"}, {{"Street", "St."}}, rt::CodePage::cp437());
    if (tally.fault) state.SkipWithError(tally.fault->description().c_str());
    return tally.changed;
  });
}
BENCHMARK(BM_PassThreeFields)->Apply(table_args)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp of the same file, as a process, as the user would run it.
void BM_CpTable(benchmark::State& state) {
  bench::cp_baseline(state, master(static_cast<std::uint32_t>(state.range(0)), false), bench_dir().file("COPY.DBF"),
                     BENCH_RECORD_LENGTH);
}
BENCHMARK(BM_CpTable)
    ->ArgNames({"records", "sync"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::int64_t n : sizes())
        for (std::int64_t sync : {0, 1}) b->Args({n, sync});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading alone: the floor under the rewrite.
void BM_TableScan(benchmark::State& state) {
  const std::string& pristine = master(static_cast<std::uint32_t>(state.range(0)), false);
  std::size_t found = 0;
  for (auto _ : state) {
    rt::WorkArea area;
    area.use(pristine, "", true, true);
    std::size_t notes = *area.field_index("NOTES");
    found = 0;
    for (; !area.eof(); area.skip())
      found += area.field_bytes(notes).find("Street") != std::string_view::npos;
    area.close();
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BENCH_RECORD_LENGTH * state.range(0));
}
BENCHMARK(BM_TableScan)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::int64_t n : sizes()) b->Arg(n);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
