// The two loops the table benchmarks time, shared by bench/table_bench.cpp
// (Google Benchmark, in one process) and bench/pass_probe.cpp (one run a
// process, for bench/pass_vs_c.sh):
//
//   engine_alone   the table engine by itself: the work area's typed API
//                  walked from the top, "Street" found in NOTES with
//                  string_view::find and the new value put back. No operands,
//                  no watcher, no code page: the floor the engine gives.
//   the pass       app::run_pass, the loop the screens and `quorvan replace`
//                  run, with HeadlessWatcher, which costs per record what the
//                  command line's watcher costs (every 256 records a look at a
//                  signal flag; the progress bar is off, as when
//                  stderr is not a terminal). The operands, the code page's
//                  find, the change test and the tally are the program's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/job/literal.hpp"
#include "app/job/pass_engine.hpp"
#include "runtime/dbf/workarea.hpp"

namespace bench {

inline std::size_t engine_alone(rt::WorkArea& area, std::string_view field, std::string_view search,
                                std::string_view replacement) {
  const std::size_t index = *area.field_index(field);
  std::size_t matched = 0;  // records holding the search text
  std::string replaced;
  for (area.go_top(); !area.eof(); area.skip()) {
    std::string_view v = area.field_bytes(index);
    std::size_t at = v.find(search);
    if (at == std::string_view::npos) continue;
    replaced.clear();
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = v.find(search, from)) {
      replaced.append(v.substr(from, at - from)).append(replacement);
      from = at + search.size();
    }
    replaced.append(v.substr(from));
    area.put_field_bytes(index, replaced);  // the table writes only what differs
    ++matched;
  }
  return matched;
}

// What the command line's watcher costs without its terminal.
class HeadlessWatcher final : public app::PassWatcher {
 public:
  std::uint32_t stride() const override { return 256; }
  bool after(std::uint32_t) override { return stop_.load(std::memory_order_relaxed) == 0; }

 private:
  std::atomic<int> stop_{0};
};

// The job `quorvan replace TABLE FIELD SEARCH REPLACEMENT` gives the pass (no
// --literal: both texts as given).
inline app::PassTally headless_pass(rt::WorkArea& area, std::string_view field, const std::string& search,
                                    const std::string& replacement, const rt::CodePage& page,
                                    const app::MatchWays& ways = {}) {
  app::PassJob job{.field = *area.field_index(field),
                   .search = app::Operand(search, false),
                   .replacement = app::Operand(replacement, false),
                   .page = page,
                   .matcher = app::make_matcher(ways, page)};
  HeadlessWatcher watcher;
  return app::run_pass(job, watcher);
}

// The job `quorvan replace --pairs=FILE TABLE FIELDS` gives the pass: each of
// `fields` with every pair, in order, in one walk.
inline app::PassTally headless_fields_pass(rt::WorkArea& area, const std::vector<std::string>& fields,
                                           const std::vector<std::pair<std::string, std::string>>& pairs,
                                           const rt::CodePage& page) {
  app::PassJob job{.search = app::Operand("", false), .replacement = app::Operand("", false), .page = page};
  for (const std::string& name : fields) {
    app::PassField field{.field = *area.field_index(name)};
    for (const auto& [search, replacement] : pairs)
      field.pairs.push_back(
          {app::Operand(search, false), app::Operand(replacement, false), app::make_matcher({}, page)});
    job.fields.push_back(std::move(field));
  }
  HeadlessWatcher watcher;
  return app::run_pass(job, watcher);
}

}  // namespace bench
