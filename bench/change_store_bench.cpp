// What keeping every change in a ChangeStore costs a pass, as the screens
// will: a pass over the uniform table of 1,000,000 records (bench/bench_table.h)
// in which every record changes ("Delivery" is in every NOTES; it becomes
// "Shipment"), with no list of changes and with a ChangeStore as
// PassJob::changes, writing the table or as a dry run (the screens' preview),
// with the matcher keeping its marks or not.
//
//   store   0: no list of changes; 1: a ChangeStore in $TMPDIR (else /tmp),
//           made and destroyed inside the timed part
//   marks   1: the matcher keeps where each replacement went, as the screens
//           ask it to (the marks go to the store when there is one)
//   dry     1: a dry run, which writes nothing to the table
// The time is the open and the pass; the close (the last window's write and
// fdatasync, the same with or without the store) is counted apart in
// close_sync_s; store_close_s is the part of the time the store's files take
// to close (the kernel lets their pages go). "kept" is the count the store holds (1,000,000).
//
// BM_StoreAlone is the store by itself, given as many changes of that size.
//
// Run (Release build):
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j8
//   build-rel/bench/quorvan_bench --benchmark_filter='BM_PassKeepingChanges|BM_StoreAlone'
//     --benchmark_repetitions=10 --benchmark_report_aggregates_only=true   (on the same line)
//
// The table is kept in $QUORVAN_BENCH_DIR (default: a fresh folder under
// $TMPDIR or /tmp, removed at exit) as STORE<records>.DBF, each pass on a
// fresh copy of it. $QUORVAN_BENCH_RECORDS changes the size.
#include <benchmark/benchmark.h>

#include "bench/bench_folder.hpp"
#include "bench/bench_table.h"
#include "bench/passes.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/job/change_store.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"
#include "runtime/runtime.hpp"

namespace {

bench::Folder& store_dir() {
  static bench::Folder dir("quorvan-store");
  return dir;
}

std::uint32_t records() {
  const char* chosen = std::getenv("QUORVAN_BENCH_RECORDS");
  return chosen && *chosen ? static_cast<std::uint32_t>(std::stoul(chosen)) : 1000000;
}

// The pristine uniform table, written once per run (or left by an earlier one).
const std::string& master() {
  static const std::string path = [] {
    const std::string p = store_dir().file("STORE" + std::to_string(records()) + ".DBF");
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(p, missing);
    if ((missing || size != bench_table_size(records())) && bench_write_table(p.c_str(), records(), 0) != 0)
      std::abort();
    return p;
  }();
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PassKeepingChanges(benchmark::State& state) {
  const bool store = state.range(0) != 0, marks = state.range(1) != 0, dry = state.range(2) != 0;
  const std::string work = store_dir().file("WORK.DBF");
  const rt::CodePage page = rt::CodePage::cp437();
  double close_s = 0, store_close_s = 0;
  std::uint64_t changed = 0, kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rt::copy_file(master(), work);  // every pass starts from the same table
    rt::RuntimeScope scope;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    rt::WorkArea& area = rt::workarea();
    area.use(work, "", false);
    std::optional<app::ChangeStore> changes;
    if (store) changes.emplace();
    std::vector<app::Mark> kept_marks;
    app::PassJob job{.field = *area.field_index("NOTES"),
                     .search = app::Operand("Delivery", false),
                     .replacement = app::Operand("Shipment", false),
                     .page = page,
                     .dry_run = dry,
                     .matcher = app::make_matcher({}, page),
                     .changes = changes ? &*changes : nullptr};
    if (marks) job.matcher->keep_marks(&kept_marks);
    bench::HeadlessWatcher watcher;
    const app::PassTally tally = app::run_pass(job, watcher);
    if (tally.fault) state.SkipWithError(tally.fault->description().c_str());
    changed = tally.changed;
    if (changes) {
      if (changes->fault()) state.SkipWithError(changes->fault()->c_str());
      kept = changes->size();
      const auto letting_go = std::chrono::steady_clock::now();
      changes.reset();  // its files closed, inside the time
      store_close_s += seconds_since(letting_go);
    }
    state.SetIterationTime(seconds_since(start));
    const auto closing = std::chrono::steady_clock::now();
    area.close();
    close_s += seconds_since(closing);
  }
  if (changed != records()) state.SkipWithError("not every record changed");
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["store_close_s"] = benchmark::Counter(store_close_s, benchmark::Counter::kAvgIterations);
  state.counters["close_sync_s"] = benchmark::Counter(close_s, benchmark::Counter::kAvgIterations);
  std::filesystem::remove(work);
}
BENCHMARK(BM_PassKeepingChanges)
    ->ArgNames({"store", "marks", "dry"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The store by itself, given the changes of that pass (no table, no pass):
// what each change costs it, written to its files and let go.
void BM_StoreAlone(benchmark::State& state) {
  const std::string before = "Delivery to the depot, ring twice", after = "Shipment to the depot, ring twice";
  const app::Mark mark{0, 8, 0, 8};
  const bool marks = state.range(0) != 0;
  const std::uint32_t count = records();
  for (auto _ : state) {
    app::ChangeStore store;
    for (std::uint32_t i = 1; i <= count; ++i)
      store.changed({.record = i,
                     .before = before,
                     .after = after,
                     .marks = marks ? std::span<const app::Mark>(&mark, 1) : std::span<const app::Mark>()});
    if (store.fault()) state.SkipWithError(store.fault()->c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_StoreAlone)->ArgName("marks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
