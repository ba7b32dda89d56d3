// One timed run of a table loop in a process of its own, for
// bench/pass_vs_c.sh (which times processes side by side with the C yardstick
// and cp, and takes each one's peak memory):
//
//   quorvan_pass_probe engine TABLE           the table engine alone (bench/passes.hpp)
//   quorvan_pass_probe pass TABLE [FILTER]    app::run_pass, no screen, as `quorvan replace`
//                                             runs it, without its backup copy
//   quorvan_pass_probe ways WAYS TABLE        the same with the ways of matching in WAYS:
//                                             plain, or any of i (ignore case), w (whole
//                                             words), E (the search "Street" as a pattern)
//
// Both replace "Street" by "St." in NOTES in place. The table is opened as the
// command line opens it (for exclusive use, through SNET_USE), with the
// command line's code page choice (the table's: its language driver or a .cpg
// file beside it), the filter turned from UTF-8 into that page and the page
// set for UPPER() as the command sets them, and closed as it closes it
// (DBCLOSEALL: the last window written, the date, fdatasync). Prints one JSON
// object: {"page":NAME,"visited":N,"changed":N,"open_s":S,"pass_s":S,"close_s":S,"seconds":S},
// seconds = open + pass + close; visited and changed are the pass's tally (for
// engine: visited 0, changed = records holding the search text).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/job/open_table.hpp"
#include "bench/passes.hpp"
#include "runtime/dbf/codepage.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/runtime.hpp"

namespace {

using Stopwatch = std::chrono::steady_clock;

double seconds_between(Stopwatch::time_point from, Stopwatch::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int probe(const std::string& mode, const std::string& table, const std::string& filter, const app::MatchWays& ways) {
  rt::Runtime runtime;
  rt::install_clock(std::make_unique<rt::SteadyClock>());
  const auto start = Stopwatch::now();
  if (!app::open_with_attempts(table, "T", 5, 0.5)) {
    std::fprintf(stderr, "quorvan_pass_probe: %s is held by another program\n", table.c_str());
    return 1;
  }
  rt::WorkArea& area = rt::workarea();
  const rt::CodePage page = rt::dbf::table_codepage(table, area.table().layout().language_driver).page;
  rt::set_text_page(page);  // UPPER() in the filter, as the command line sets it
  if (!filter.empty()) {
    const rt::EncodeResult in_page = page.encode_utf8(filter);
    if (in_page.unencodable) {
      std::fprintf(stderr, "quorvan_pass_probe: the filter cannot be written in %s\n", page.name().c_str());
      return 2;
    }
    rt::DBSETFILTE({rt::Value(rt::compile(in_page.bytes)), in_page.bytes});
    rt::DBGOTOP({});
  }
  const auto opened = Stopwatch::now();
  std::uint64_t visited = 0, changed = 0;
  if (mode == "engine") {
    changed = bench::engine_alone(area, "NOTES", "Street", "St.");
  } else {
    const app::PassTally tally = bench::headless_pass(area, "NOTES", "Street", "St.", page, ways);
    if (tally.fault) {
      std::fprintf(stderr, "quorvan_pass_probe: %s\n", tally.fault->description().c_str());
      return 1;
    }
    visited = tally.visited;
    changed = tally.changed;
  }
  const auto passed = Stopwatch::now();
  rt::DBCLOSEALL({});
  const auto closed = Stopwatch::now();
  std::printf("{\"page\":\"%s\",\"visited\":%llu,\"changed\":%llu,\"open_s\":%.6f,\"pass_s\":%.6f,\"close_s\":%.6f,\"seconds\":%.6f}\n",
              page.name().c_str(), static_cast<unsigned long long>(visited), static_cast<unsigned long long>(changed),
              seconds_between(start, opened), seconds_between(opened, passed), seconds_between(passed, closed),
              seconds_between(start, closed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool engine = argc == 3 && std::strcmp(argv[1], "engine") == 0;
  const bool pass = (argc == 3 || argc == 4) && std::strcmp(argv[1], "pass") == 0;
  const bool ways = argc == 4 && std::strcmp(argv[1], "ways") == 0;
  if (!engine && !pass && !ways) {
    std::fprintf(stderr, "usage: quorvan_pass_probe engine TABLE | pass TABLE [FILTER] | ways WAYS TABLE\n");
    return 2;
  }
  try {
    if (ways) {
      const std::string_view named = argv[2];
      const app::MatchWays chosen{.ignore_case = named.find('i') != std::string_view::npos,
                                  .whole_words = named.find('w') != std::string_view::npos,
                                  .pattern = named.find('E') != std::string_view::npos};
      return probe("pass", argv[3], "", chosen);
    }
    return probe(argv[1], argv[2], argc == 4 ? argv[3] : "", {});
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "quorvan_pass_probe: %s\n", e.description().c_str());
    return 1;
  }
}
