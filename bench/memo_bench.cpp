// A pass over a memo field against the same pass over a character field:
// 1,000,000 records, each with 200 bytes of text holding "Street" once, in a
// character field NOTES C(200), or in a memo field NOTES M of a FoxPro table
// (.FPT, blocks of 64 bytes, FoxPro's default) or a dBASE III one (.DBT,
// blocks of 512). One run each (the tables are copied fresh before it, not
// timed): bench::headless_pass over every record, every value changed, and
// the close that writes and syncs the table (and the memo file). The memo
// pass reads each memo and writes a new one at the end of the memo file, so
// it moves more bytes than the character pass: 256 or 512 for 200.
//   build/bench/quorvan_bench --benchmark_filter=MemoVsCharacter
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_folder.hpp"
#include "bench/passes.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/files/files.hpp"
#include "runtime/runtime.hpp"

namespace {

constexpr std::uint32_t records = 1000000;
constexpr std::size_t text_length = 200;

enum class Kind { character, foxpro_memo, dbase3_memo };

std::string text_of(std::uint32_t i) {
  std::string t = "Record " + std::to_string(i) + " lives at " + std::to_string(i % 977) + " Street, ";
  while (t.size() < text_length) t += "and so on ";
  t.resize(text_length);
  return t;
}

void put_u32le(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put_u32be(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void write_all(int fd, const std::string& bytes) {
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
}

// T.DBF (and T.FPT or T.DBT) in `folder`, written straight: NAME C(10), NOTES.
void make_tables(const bench::Folder& folder, Kind kind) {
  const bool memo = kind != Kind::character;
  const std::uint32_t notes_width = memo ? 10 : text_length;
  const std::uint32_t record_length = 1 + 10 + notes_width;
  const std::uint32_t header_length = 32 + 2 * 32 + 1;
  std::string header(header_length, '\0');
  header[0] = static_cast<char>(kind == Kind::character ? 0x03 : kind == Kind::foxpro_memo ? 0xF5 : 0x83);
  header[1] = 126, header[2] = 1, header[3] = 1;
  put_u32le(header, 4, records);
  header[8] = static_cast<char>(header_length & 0xFF), header[9] = static_cast<char>(header_length >> 8);
  header[10] = static_cast<char>(record_length & 0xFF), header[11] = static_cast<char>(record_length >> 8);
  const auto descriptor = [&](int n, const char* name, char type, std::uint32_t width) {
    std::snprintf(&header[32 + 32 * n], 11, "%s", name);
    header[32 + 32 * n + 11] = type;
    header[32 + 32 * n + 16] = static_cast<char>(width);
  };
  descriptor(0, "NAME", 'C', 10);
  descriptor(1, "NOTES", memo ? 'M' : 'C', notes_width);
  header[header_length - 1] = 0x0D;

  const std::uint32_t block_size = kind == Kind::foxpro_memo ? 64 : 512;
  const int table = ::open(folder.file("T.DBF").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int memo_file =
      memo ? ::open(folder.file(kind == Kind::foxpro_memo ? "T.FPT" : "T.DBT").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                    0644)
           : -1;
  write_all(table, header);
  std::uint32_t next_block = 512 / block_size;
  std::string memo_header(512, '\0');
  if (memo) write_all(memo_file, memo_header);
  std::string rows, memos;
  for (std::uint32_t i = 1; i <= records; ++i) {
    std::string name = "N" + std::to_string(i);
    name.resize(10, ' ');
    rows += ' ' + name;
    if (!memo) {
      rows += text_of(i);
    } else {
      std::string pointer = std::to_string(next_block);
      rows += std::string(10 - pointer.size(), ' ') + pointer;
      std::string block;
      if (kind == Kind::foxpro_memo) {
        block.assign(8, '\0');
        put_u32be(block, 0, 1);
        put_u32be(block, 4, text_length);
        block += text_of(i);
      } else {
        block = text_of(i) + "\x1A\x1A";
      }
      block.resize((block.size() + block_size - 1) / block_size * block_size, '\0');
      next_block += static_cast<std::uint32_t>(block.size() / block_size);
      memos += block;
    }
    if (rows.size() > (std::size_t{8} << 20)) write_all(table, rows), rows.clear();
    if (memos.size() > (std::size_t{8} << 20)) write_all(memo_file, memos), memos.clear();
  }
  write_all(table, rows);
  ::close(table);
  if (memo) {
    write_all(memo_file, memos);
    if (kind == Kind::foxpro_memo)
      put_u32be(memo_header, 0, next_block), memo_header[6] = 0, memo_header[7] = static_cast<char>(block_size);
    else
      put_u32le(memo_header, 0, next_block);
    if (::pwrite(memo_file, memo_header.data(), 512, 0) != 512) std::abort();
    ::close(memo_file);
  }
}

void MemoVsCharacter(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  bench::Folder folder("quorvan-memo-bench");
  make_tables(folder, kind);
  const char* memo_name = kind == Kind::foxpro_memo ? "T.FPT" : "T.DBT";
  for (auto _ : state) {
    state.PauseTiming();
    rt::copy_file(folder.file("T.DBF"), folder.file("W.DBF"));
    if (kind != Kind::character)
      rt::copy_file(folder.file(memo_name), folder.file(std::string("W") + (memo_name + 1)));
    rt::RuntimeScope scope;
    rt::DBUSEAREA({false, rt::Value(), folder.file("W.DBF"), "W", false, false});
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    state.ResumeTiming();
    const app::PassTally tally =
        bench::headless_pass(rt::workarea(), "NOTES", "Street", "Road", rt::CodePage("437"));
    rt::DBCLOSEALL({});
    state.PauseTiming();
    ::getrusage(RUSAGE_SELF, &after);
    const auto ms = [](const timeval& a, const timeval& b) {
      return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_usec - a.tv_usec) / 1e3;
    };
    // The kernel's share: for a memo pass mostly the new pages its memos take.
    state.counters["user_ms"] = ms(before.ru_utime, after.ru_utime);
    state.counters["system_ms"] = ms(before.ru_stime, after.ru_stime);
    state.ResumeTiming();
    if (tally.changed != records) state.SkipWithError("not every record changed");
  }
  state.SetLabel(kind == Kind::character ? "character field C(200)"
                 : kind == Kind::foxpro_memo ? "memo field, .FPT of 64-byte blocks"
                                             : "memo field, .DBT of 512-byte blocks");
}
BENCHMARK(MemoVsCharacter)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
