// The whole replace program at full size: app::REPLACE driven on the headless
// console by a key script through its screens, on tables of 100,000 and
// 1,000,000 records, next to cp of the same file. bench/replace_vs_cp.sh runs it.
//
// Each run: the title screen, the table picked, an empty filter, the backup
// (PEOPLE.$$$), the form (NOTES, literal F, "Street", "St."), the pass, and "N"
// to "Do another replacement?". The stamps taken at the screens split the run:
//   backup_s  the filter's Enter to the form: the backup copy (synced), the
//             exclusive open, the form drawn
//   pass_s    the form's keys to the last record's key poll: the check of the
//             form and the pass over every record
//   close_s   the last record to "Do another replacement?": the table written
//             back and synced, the sound cue, the question drawn
//   window_s  pass_s + close_s: the form's keys to the question
//   write_s   the form's keys to the table's last change (its mtime): the
//             pass and the writes of the close, without its sync; the same
//             measure replace_tmux.py takes of the real binary
//   cue_s     virtual time the sound cue before the question waits (the real
//             clock waits it out; the virtual one takes no time for it)
// The benchmark's own time is the whole REPLACE call, start-up to closing banner.
//
// Tables are kept in $QUORVAN_BENCH_DIR (default: a fresh folder under $TMPDIR
// or /tmp, removed at exit) as REPLACE<records>.DBF; the program works on a
// copy in the subfolder "program". Layout: NAME C30, CITY C20, NOTES C60,
// AMOUNT N10.2, BORN D8, ACTIVE L1; 30% of NOTES hold "Street".
#include <benchmark/benchmark.h>

#include "bench/bench_folder.hpp"
#include "bench/cp_baseline.hpp"
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/screens/replace.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"
#include "runtime/lang/dates.hpp"
#include "runtime/runtime.hpp"
#include "runtime/terminal/cp437.hpp"
#include "runtime/ui/headless.hpp"
#include "tools/table_writer.hpp"


namespace {

using Stopwatch = std::chrono::steady_clock;

double seconds_between(Stopwatch::time_point from, Stopwatch::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Seconds from `from` (the system clock) to the file's last change.
double seconds_to_mtime(std::chrono::system_clock::time_point from, const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  const double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
  return mtime - std::chrono::duration<double>(from.time_since_epoch()).count();
}

// The tables' folder, with the folder the program runs in inside it.
bench::Folder& folder() {
  static bench::Folder f("quorvan-replace");
  static const bool program_folder = (std::filesystem::create_directories(f.file("program")), true);
  (void)program_folder;
  return f;
}

// The table of that size, written with the project's own table writer once per
// run (or left by an earlier run in $QUORVAN_BENCH_DIR); never written to.
const std::string& master(std::uint32_t records) {
  static std::map<std::uint32_t, std::string> built;
  auto [it, fresh] = built.try_emplace(records, folder().file("REPLACE" + std::to_string(records) + ".DBF"));
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(it->second, missing);
  if (!fresh || (!missing && size == 32 + 6 * 32 + 1 + std::uintmax_t{130} * records + 1)) return it->second;
  rt::dbf::TableWriter out(it->second, {{"NAME", 'C', 30},
                                        {"CITY", 'C', 20},
                                        {"NOTES", 'C', 60},
                                        {"AMOUNT", 'N', 10, 2},
                                        {"BORN", 'D', 8},
                                        {"ACTIVE", 'L', 1}});
  std::vector<rt::Value> values(6, rt::Value("Springfield"));
  for (std::uint32_t i = 0; i < records; ++i) {
    values[0] = rt::Value("Customer " + std::to_string(i));
    values[2] = rt::Value(i % 10 < 3 ? "Delivery to 12 Main Street, back door" : "Delivery to the depot, ring twice");
    values[3] = rt::Value((i % 100000) / 100.0);
    values[4] = rt::Value(rt::date_from_ymd(1950 + i % 50, 1 + i % 12, 1 + i % 28));
    values[5] = rt::Value(i % 2 == 1);
    out.append(values);
  }
  out.finish();
  return it->second;
}

// The headless console, passed through, with a count of the keyboard polls
// that do not wait: the pass makes one per record, so the poll of the last
// record marks the pass's end. Costs one more virtual call per poll.
class CountingConsole final : public rt::Backend {
 public:
  rt::HeadlessBackend headless;

  void present(const rt::Screen& screen, bool now) override { headless.present(screen, now); }
  void read_keys(std::deque<int>& keys, double seconds) override {
    if (seconds == 0 && ++polls_ == stamp_at_) stamped_ = Stopwatch::now();
    headless.read_keys(keys, seconds);
  }
  // From now, the `at`-th poll is stamped.
  void count_from_here(std::uint64_t at) {
    polls_ = 0;
    stamp_at_ = at;
  }
  std::uint64_t polls() const { return polls_; }
  Stopwatch::time_point stamped() const { return stamped_; }

 private:
  std::uint64_t polls_ = 0;
  std::uint64_t stamp_at_ = 0;
  Stopwatch::time_point stamped_{};
};

std::string screen_text() {
  std::string all;
  for (int r = 0; r < rt::kScreenRows; ++r) {
    for (int c = 0; c < rt::kScreenCols; ++c) all += rt::glyph_utf8(rt::ui().screen.cell(r, c).ch);
    all += '\n';
  }
  return all;
}

// One screen of the key script: the text it must show when the program waits
// for a key, and the keys typed there ("\r" is Enter).
struct Screenful {
  const char* shows;
  std::string keys;
};

// Plays the screens at the program's key waits and notes when each showed.
// A screen without its text stops the program (the key script runs dry).
class KeyScript {
 public:
  KeyScript(CountingConsole& console, std::vector<Screenful> screens, std::uint64_t records)
      : console_(console), screens_(std::move(screens)), records_(records) {
    console_.headless.on_dry = [this] { next(); };
  }
  Stopwatch::time_point shown(std::size_t screen) const { return shown_.at(screen); }
  // When the form showed, on the system clock; the virtual clock's time from
  // the form to the question.
  std::chrono::system_clock::time_point form_on_system_clock() const { return form_system_; }
  double virtual_window() const { return virtual_window_; }
  bool finished() const { return shown_.size() == screens_.size() && fault_.empty(); }
  const std::string& fault() const { return fault_; }
  std::uint64_t polls_in_window() const { return polls_in_window_; }

  static constexpr std::size_t filter = 2, form = 3, another = 4;

 private:
  void next() {
    const auto now = Stopwatch::now();
    if (shown_.size() == screens_.size() || !fault_.empty()) return;
    const Screenful& step = screens_[shown_.size()];
    const std::string screen = screen_text();
    if (screen.find(step.shows) == std::string::npos) {
      fault_ = "expected \"" + std::string(step.shows) + "\" on the screen:\n" + screen;
      return;
    }
    if (shown_.size() == form) {
      console_.count_from_here(records_);
      form_system_ = std::chrono::system_clock::now();
      virtual_window_ = rt::clock().now();
    }
    if (shown_.size() == another) {
      polls_in_window_ = console_.polls();
      virtual_window_ = rt::clock().now() - virtual_window_;
    }
    shown_.push_back(now);
    console_.headless.type_text(step.keys);  // none: a timed wait runs out
  }

  CountingConsole& console_;
  std::vector<Screenful> screens_;
  std::uint64_t records_;
  std::vector<Stopwatch::time_point> shown_;
  std::string fault_;
  std::uint64_t polls_in_window_ = 0;
  std::chrono::system_clock::time_point form_system_{};
  double virtual_window_ = 0;
};

// Works in a folder for its lifetime, then goes back.
class InFolder {
 public:
  explicit InFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// How many records of the table have NOTES holding each text.
std::pair<std::size_t, std::size_t> notes_holding(const std::string& table, std::string_view a, std::string_view b) {
  rt::WorkArea area;
  area.use(table, "", true, true);
  const std::size_t notes = *area.field_index("NOTES");
  std::pair<std::size_t, std::size_t> found{0, 0};
  for (; !area.eof(); area.skip()) {
    found.first += area.field_bytes(notes).find(a) != std::string_view::npos;
    found.second += area.field_bytes(notes).find(b) != std::string_view::npos;
  }
  area.close();
  return found;
}

double peak_rss_mib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ReplaceProgram(benchmark::State& state) {
  const auto records = static_cast<std::uint32_t>(state.range(0));
  const std::string& pristine = master(records);
  const std::string work = folder().file("program/PEOPLE.DBF");
  const std::string backup = folder().file("program/PEOPLE.$$$");
  const std::vector<Screenful> screens = {
      {"Veldrane", ""},                      // the title screen's timed wait
      {"PEOPLE.DBF", "\r"},                  // the only table in the folder
      {"Enter a Filter (optional):", "\r"},  // none
      {"Enter field to search:", "NOTES\rF\rStreet\rSt.\r"},
      {"Do another replacement?", "N"},
  };
  double backup_s = 0, pass_s = 0, close_s = 0, window_s = 0, write_s = 0, cue_s = 0;
  std::uint64_t polls = 0;
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(backup);
    rt::copy_file(pristine, work);  // every run starts from the same table
    state.ResumeTiming();
    const auto start = Stopwatch::now();
    rt::RuntimeScope scope;
    auto console = std::make_unique<CountingConsole>();
    CountingConsole& counting = *console;
    rt::ui().backend = std::move(console);
    KeyScript script(counting, screens, records);
    {
      InFolder in(folder().file("program"));
      try {
        app::REPLACE({});
      } catch (const rt::ScriptRanDry&) {
      }
    }
    if (!script.finished() || screen_text().find("Quorvan - Brassmoor") == std::string::npos) {
      state.SkipWithError(("the program did not run to its end: " + script.fault()).c_str());
      break;
    }
    backup_s += seconds_between(script.shown(KeyScript::filter), script.shown(KeyScript::form));
    pass_s += seconds_between(script.shown(KeyScript::form), counting.stamped());
    close_s += seconds_between(counting.stamped(), script.shown(KeyScript::another));
    window_s += seconds_between(script.shown(KeyScript::form), script.shown(KeyScript::another));
    write_s += seconds_to_mtime(script.form_on_system_clock(), work);
    cue_s += script.virtual_window();
    polls = script.polls_in_window();
    state.SetIterationTime(seconds_between(start, Stopwatch::now()));
    if (!checked) {  // once: every "Street" became "St.", the backup is whole
      state.PauseTiming();
      const auto [street, st] = notes_holding(work, "Street", "St.");
      const auto [was_street, _] = notes_holding(backup, "Street", "St.");
      if (street != 0 || st != records / 10 * 3 + std::min<std::uint32_t>(records % 10, 3) ||
          was_street != st) {
        state.SkipWithError("the table or its backup is not as the pass should leave them");
        break;
      }
      checked = true;
      state.ResumeTiming();
    }
  }
  state.counters["backup_s"] = benchmark::Counter(backup_s, benchmark::Counter::kAvgIterations);
  state.counters["pass_s"] = benchmark::Counter(pass_s, benchmark::Counter::kAvgIterations);
  state.counters["close_s"] = benchmark::Counter(close_s, benchmark::Counter::kAvgIterations);
  state.counters["window_s"] = benchmark::Counter(window_s, benchmark::Counter::kAvgIterations);
  state.counters["write_s"] = benchmark::Counter(write_s, benchmark::Counter::kAvgIterations);
  state.counters["cue_s"] = benchmark::Counter(cue_s, benchmark::Counter::kAvgIterations);
  state.counters["polls"] = static_cast<double>(polls);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 130 * records);
}
BENCHMARK(BM_ReplaceProgram)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();

// cp of the same table, as a process, as the user would run it.
void BM_CpReplaceTable(benchmark::State& state) {
  bench::cp_baseline(state, master(static_cast<std::uint32_t>(state.range(0))), folder().file("COPY.DBF"), 130);
}
BENCHMARK(BM_CpReplaceTable)
    ->ArgNames({"records", "sync"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
