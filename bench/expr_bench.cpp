// The expression evaluator on its hot paths: a filter tested on every record,
// and a literal search text evaluated anew for every record.
//
//   BM_FilterExpression   a filter over a fixed record of values
//   BM_FilterOnRecord     the common filters over records served as bytes
//                         (RecordBytes), 4,096 varied records in turn: ns per
//                         evaluation. /F/2 with the fast paths; /F/1 the
//                         general evaluator, fields found once; /F/0 the
//                         general evaluator asking for each field by name on
//                         every read (an access that keeps no slots)
//   BM_FilterWalk         DBGOTOP and DBSKIP to the end of a table of 200,000
//                         records, with no filter (/-1) and with each filter,
//                         /F/1 with the fast paths, /F/0 without: ns per
//                         record; the ratio to "no filter" is what a filtered
//                         pass pays for its filter
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_folder.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/runtime.hpp"
#include "tools/table_writer.hpp"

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

// The filters measured, with what they select of the records below.
constexpr std::array<const char*, 4> filters = {
    "'STREET' $ UPPER(NOTES)",  // about 30%
    "CITY = 'LEEDS'",           // 1 in 8
    "'Street' $ NOTES",
    "UPPER(CITY) = 'LEEDS' .AND. 'STREET' $ UPPER(NOTES)",
};

const char* const cities[] = {"Leeds", "LEEDS", "York", "Bradford", "Leeds Road", "Harrogate", "Hull", "Ripon"};

// Record i's fields, as a table writer takes them: NAME C30, CITY C20,
// NOTES C60 (about 30% hold "Street" in some case), AMOUNT N10.2.
std::string city_of(std::uint32_t i) { return cities[(i * 7) % 8]; }
std::string notes_of(std::uint32_t i) {
  static const char* const words[] = {"Old Mill Lane", "Station Street", "Park Row", "14 HIGH STREET, flat 2",
                                      "The Green",     "Church Lane",    "Kirkgate", "Back street cottages",
                                      "Market Place",  "Water Lane"};
  return std::string("Deliver to ") + words[(i * 3) % 10] + " before noon";
}

// The current record of one table, as bytes laid out like the table's
// fields, blank-filled: the evaluator's view of a record without the table
// engine's positioning. With `slots` off it keeps none: each read asks by name.
class RecordBytes : public rt::FieldAccess {
 public:
  bool slots = true;

  struct Column {
    std::string name;
    std::size_t offset, width;
  };
  RecordBytes() : columns_{{"NAME", 0, 30}, {"CITY", 30, 20}, {"NOTES", 50, 60}} {
    for (std::uint32_t i = 0; i < records_.size(); ++i) {
      std::string& r = records_[i];
      r.assign(110, ' ');
      put(r, columns_[0], "Name " + std::to_string(i));
      put(r, columns_[1], city_of(i));
      put(r, columns_[2], notes_of(i));
    }
  }
  void next() { current_ = (current_ + 1) % records_.size(); }

  std::optional<rt::Value> field(std::string_view alias, std::string_view name) override {
    Slot slot = find(alias, name);
    if (slot.kind != Slot::Kind::field) return std::nullopt;
    return slot_value(slot.index);
  }
  bool assign_field(std::string_view, std::string_view, const rt::Value&) override { return false; }
  Slot find_field(std::string_view alias, std::string_view name) override {
    if (!slots) return {};
    return find(alias, name);
  }
  rt::Value slot_value(std::uint32_t index) override { return rt::Value(*slot_text(index)); }
  std::optional<std::string_view> slot_text(std::uint32_t index) override {
    const Column& c = columns_[index];
    return std::string_view(records_[current_]).substr(c.offset, c.width);
  }

 private:
  Slot find(std::string_view alias, std::string_view name) const {
    if (!alias.empty()) return {.kind = Slot::Kind::none};
    for (std::uint32_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].name == name) return {.kind = Slot::Kind::field, .index = i};
    return {.kind = Slot::Kind::none};
  }
  static void put(std::string& record, const Column& c, const std::string& text) {
    record.replace(c.offset, std::min(text.size(), c.width), text.substr(0, c.width));
  }
  std::vector<Column> columns_;
  std::array<std::string, 4096> records_;
  std::size_t current_ = 0;
};

void BM_FilterOnRecord(benchmark::State& state) {
  rt::RuntimeScope scope;
  RecordBytes record;
  rt::Current<rt::FieldAccess> fields(record);
  const char* source = filters[static_cast<std::size_t>(state.range(0))];
  const std::int64_t way = state.range(1);
  record.slots = way > 0;
  state.SetLabel(std::string(source) + (way == 2 ? "" : way == 1 ? " (general)" : " (general, by name)"));
  rt::Expression filter(source, {.fast_paths = way == 2});
  std::int64_t passed = 0;
  for (auto _ : state) {
    passed += filter.evaluate().logical();
    record.next();
  }
  state.counters["passed"] = benchmark::Counter(static_cast<double>(passed) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FilterOnRecord)->ArgsProduct({benchmark::CreateDenseRange(0, filters.size() - 1, 1), {2, 1, 0}});

// A table of 200,000 records of the fields above, written once per run.
const std::string& walk_table() {
  static bench::Folder dir("quorvan-expr-bench");
  static const std::string path = [] {
    std::string file = dir.file("WALK.DBF");
    rt::dbf::TableWriter writer(file, {{"NAME", 'C', 30}, {"CITY", 'C', 20}, {"NOTES", 'C', 60},
                                       {"AMOUNT", 'N', 10, 2}});
    for (std::uint32_t i = 0; i < 200000; ++i)
      writer.append({rt::Value("Name " + std::to_string(i)), rt::Value(city_of(i)), rt::Value(notes_of(i)),
                     rt::Value::number(i % 1000 * 1.25, 10, 2)});
    writer.finish();
    return file;
  }();
  return path;
}

// range(0): -1 for no filter, else the filter's number; range(1): the fast
// paths on or off.
void BM_FilterWalk(benchmark::State& state) {
  rt::RuntimeScope scope;
  rt::workarea().use(walk_table(), {}, true, true);
  const std::int64_t which = state.range(0);
  if (which >= 0) {
    const char* source = filters[static_cast<std::size_t>(which)];
    const bool fast = state.range(1) != 0;
    state.SetLabel(std::string(source) + (fast ? "" : " (general)"));
    rt::workarea().set_filter(rt::compile(source, {.fast_paths = fast}), source);
  } else {
    state.SetLabel("no filter");
  }
  std::int64_t records = 0, passed = 0;
  for (auto _ : state) {
    for (rt::workarea().go_top(); !rt::workarea().eof(); rt::workarea().skip()) ++passed;
    records += rt::workarea().reccount();
  }
  state.SetItemsProcessed(records);
  state.counters["ns/record"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["passed"] = benchmark::Counter(static_cast<double>(passed) / static_cast<double>(records));
}
BENCHMARK(BM_FilterWalk)
    ->Args({-1, 1})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::int64_t f = 0; f < static_cast<std::int64_t>(filters.size()); ++f) b->Args({f, 1})->Args({f, 0});
    })
    ->Unit(benchmark::kMillisecond);

}  // namespace
