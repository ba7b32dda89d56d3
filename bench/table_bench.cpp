// The replace pass at full size: every record read, "Street" replaced by "St."
// in NOTES and written back, on tables of 100,000 and 1,000,000 records, next to
// cp of the same file. bench/table_vs_cp.sh runs these and prints the ratio.
//
// Tables go to $QUORVAN_BENCH_DIR (default: a fresh folder under $TMPDIR or
// /tmp, removed at exit). Layout: NAME C30, CITY C20, NOTES C60, AMOUNT N10.2,
// BORN D8, ACTIVE L1: 130-byte records; 30% of NOTES hold "Street".
#include <benchmark/benchmark.h>

#include "bench/bench_folder.hpp"
#include "bench/cp_baseline.hpp"
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"


namespace {

bench::Folder& bench_dir() {
  static bench::Folder dir("quorvan-bench");
  return dir;
}

void put_le(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// Writes the table in 1 MiB pieces, so building it needs no more memory than that.
void build_table(const std::string& path, std::uint32_t records) {
  struct F {
    const char* name;
    char type;
    int width, decimals;
  } fields[] = {{"NAME", 'C', 30, 0},   {"CITY", 'C', 20, 0}, {"NOTES", 'C', 60, 0},
                {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}};
  const std::size_t n = std::size(fields), header = 32 + 32 * n + 1, record = 130;
  std::string head(header, '\0');
  head[0] = 0x03;
  head[1] = 124, head[2] = 1, head[3] = 1;
  put_le(head, 4, records, 4);
  put_le(head, 8, header, 2);
  put_le(head, 10, record, 2);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = 32 + 32 * i;
    std::memcpy(&head[at], fields[i].name, std::strlen(fields[i].name));
    head[at + 11] = fields[i].type;
    head[at + 16] = static_cast<char>(fields[i].width);
    head[at + 17] = static_cast<char>(fields[i].decimals);
  }
  head[header - 1] = 0x0D;

  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(head.data(), 1, head.size(), out);
  std::string chunk;
  char line[256];
  for (std::uint32_t i = 0; i < records; ++i) {
    const char* notes =
        i % 10 < 3 ? "Delivery to 12 Main Street, back door" : "Delivery to the depot, ring twice";
    std::snprintf(line, sizeof line, " %-30.30s%-20.20s%-60.60s%10.2f%04u%02u%02u%c",
                  ("Customer " + std::to_string(i)).c_str(), "Springfield", notes, (i % 100000) / 100.0,
                  1950 + i % 50, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F');
    chunk.append(line, record);
    if (chunk.size() >= (1u << 20)) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      chunk.clear();
    }
  }
  chunk += '\x1A';
  std::fwrite(chunk.data(), 1, chunk.size(), out);
  if (std::fclose(out) != 0) std::abort();
}

// The pristine table of that size, built once per run.
const std::string& master(std::uint32_t records) {
  static std::map<std::uint32_t, std::string> built;
  auto [it, fresh] =
      built.try_emplace(records, bench_dir().file("MASTER" + std::to_string(records) + ".DBF"));
  // A table left by an earlier run in $QUORVAN_BENCH_DIR is reused; it is
  // never written to (each pass works on a copy).
  std::error_code missing;
  std::uintmax_t size = std::filesystem::file_size(it->second, missing);
  if (fresh && (missing || size != 32 + 6 * 32 + 1 + std::uintmax_t{130} * records + 1))
    build_table(it->second, records);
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

// The replace program's pass, as it uses the typed API.
std::size_t replace_pass(rt::WorkArea& area) {
  std::size_t notes = *area.field_index("NOTES");
  std::size_t changed = 0;
  std::string replaced;
  for (area.go_top(); !area.eof(); area.skip()) {
    std::string_view v = area.field_bytes(notes);
    std::size_t at = v.find("Street");
    if (at == std::string_view::npos) continue;
    replaced.clear();
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = v.find("Street", from)) {
      replaced.append(v.substr(from, at - from)).append("St.");
      from = at + 6;
    }
    replaced.append(v.substr(from));
    area.put_field_bytes(notes, replaced);
    ++changed;
  }
  return changed;
}

void BM_TableRewrite(benchmark::State& state) {
  auto records = static_cast<std::uint32_t>(state.range(0));
  const std::string& pristine = master(records);
  std::string work = bench_dir().file("WORK.DBF");
  double pass_s = 0, close_s = 0;
  std::size_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rt::copy_file(pristine, work);  // every pass starts from the same table
    state.ResumeTiming();
    rt::WorkArea area;
    auto start = std::chrono::steady_clock::now();
    area.use(work);
    changed = replace_pass(area);
    pass_s += seconds_since(start);
    start = std::chrono::steady_clock::now();
    area.close();  // the last window's write, the date, fdatasync
    close_s += seconds_since(start);
  }
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["pass_s"] = benchmark::Counter(pass_s, benchmark::Counter::kAvgIterations);
  state.counters["close_sync_s"] = benchmark::Counter(close_s, benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 130 * records);
  std::filesystem::remove(work);
}
BENCHMARK(BM_TableRewrite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp of the same file, as a process, as the user would run it.
void BM_CpTable(benchmark::State& state) {
  bench::cp_baseline(state, master(static_cast<std::uint32_t>(state.range(0))), bench_dir().file("COPY.DBF"), 130);
}
BENCHMARK(BM_CpTable)
    ->ArgNames({"records", "sync"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading alone: the floor under the rewrite.
void BM_TableScan(benchmark::State& state) {
  const std::string& pristine = master(static_cast<std::uint32_t>(state.range(0)));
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 130 * state.range(0));
}
BENCHMARK(BM_TableScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
