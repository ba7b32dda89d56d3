// The restore command, step by step: the table held for exclusive use (five
// attempts half a second apart, or attempts for --wait's seconds), the backup checked to be a table of the
// table's own layout, its bytes written into the held table, the table cut
// to the backup's size and synced, and the write marker removed.
//
// The bytes go into the table through the descriptor that holds its lock:
// a copy renamed over the table would be a new file, and another program
// waiting for the old one's lock would get it and open the replaced file, or
// write into a name no longer the table's. While the bytes go in, the write
// marker names the table's records, so a kill half way leaves a marker that
// the next open answers by putting the records back from the backup (which
// this command never changes) and a restore made again finishes the job.
#include "app/command/restore_command.hpp"

#include "app/job/backup_sets.hpp"
#include "app/job/memo_backup.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/files/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/job/names.hpp"
#include "app/job/open_table.hpp"
#include "runtime/dbf/bytes.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/printable.hpp"

namespace app {

namespace {

struct Refusal {
  int status;
  std::string message;
};

const char* const usage =
    "usage: quorvan restore [--list | --from=N] [--wait=SECONDS] [--] TABLE (quorvan restore --help tells more)";

// The head of a file read through `fd`, and its layout; a file that is not a
// table (or not one this program reads) is refused with the reader's words.
rt::dbf::Layout layout_of(int fd, const std::string& path, std::uint64_t size, const char* what) {
  std::string head(std::min<std::uint64_t>(size, rt::dbf::max_header_read), '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Refusal{exit_write_fault, std::string("the ") + what + " " + rt::printable(path) +
                                                    " cannot be read: " + std::strerror(n < 0 ? errno : EIO)};
    got += static_cast<std::size_t>(n);
  }
  try {
    return rt::dbf::read_layout(rt::dbf::ByteView(head, path), size, path);
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, std::string("the ") + what + " is not a table that can be used: " +
                                    rt::printable(e.description()) + "; nothing was changed"};
  }
}

bool same_fields(const rt::dbf::Layout& a, const rt::dbf::Layout& b) {
  if (a.version != b.version || a.header_length != b.header_length || a.record_length != b.record_length ||
      a.fields.size() != b.fields.size())
    return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const rt::dbf::Field &x = a.fields[i], &y = b.fields[i];
    if (x.name != y.name || x.type != y.type || x.offset != y.offset || x.width != y.width ||
        x.decimals != y.decimals)
      return false;
  }
  return true;
}

std::uint64_t size_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// One attempt at the table's exclusive lock; true when it is held.
bool hold(rt::dbf::TableFile& file, const std::string& table) {
  try {
    return file.open(table, false, rt::dbf::TableFile::Lock::exclusive) == rt::dbf::TableFile::Opened::ok;
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, rt::printable(e.description()) + "; nothing was changed"};
  }
}

// --wait=SECONDS: attempts at the table's exclusive lock for that long. A
// stop signal meanwhile ends the command as it would any time before the
// marker is made: nothing has been changed yet.
rt::dbf::TableFile held_within(const std::string& table, double seconds) {
  rt::dbf::TableFile file;
  rt::SteadyClock clock;
  if (attempt_for(seconds, clock, [&] { return hold(file, table); }, [] { return false; }) != Attempts::succeeded)
    throw Refusal{exit_table_held, rt::printable(table) + " is held by another program (waited " +
                                       seconds_said(seconds) + "); nothing was changed"};
  return file;
}

// Five attempts at the table's exclusive lock, half a second apart.
rt::dbf::TableFile held_table(const std::string& table) {
  rt::dbf::TableFile file;
  for (int attempt = 1;; ++attempt) {
    try {
      if (file.open(table, false, rt::dbf::TableFile::Lock::exclusive) == rt::dbf::TableFile::Opened::ok)
        return file;
    } catch (const rt::Error& e) {
      throw Refusal{exit_refused, rt::printable(e.description()) + "; nothing was changed"};
    }
    if (attempt == 5)
      throw Refusal{exit_table_held, rt::printable(table) +
                                         " is held by another program (5 attempts, half a second apart); "
                                         "nothing was changed"};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// The backup's bytes into the table, from the start, in blocks.
void copy_into(int from, const rt::dbf::TableFile& table, std::uint64_t size, const std::string& backup) {
  std::vector<char> block(8u << 20);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    const ssize_t n = ::pread(from, block.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw rt::Error(rt::Error::Kind::file,
                      "the backup " + backup + " cannot be read: " + std::strerror(n < 0 ? errno : EIO),
                      {.operation = "read", .filename = backup});
    table.write(at, block.data(), static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
}

bool has_memo_field(const rt::dbf::Layout& layout) {
  for (const rt::dbf::Field& field : layout.fields)
    if (rt::dbf::is_memo_field(field)) return true;
  return false;
}

// What is to be put back: the backup's header and records (and the end mark
// after them), never bytes past them, which are no part of a table.
std::uint64_t table_bytes(int from, const rt::dbf::Layout& saved, std::uint64_t size) {
  std::uint64_t keep = std::min<std::uint64_t>(size, saved.records_end());
  char end = 0;
  if (size > keep && ::pread(from, &end, 1, static_cast<off_t>(keep)) == 1 && end == '\x1A') ++keep;
  return keep;
}

// Every memo pointer of the records to be put back names a memo inside the
// memo file that will be beside them: one past its end (a memo file of
// another pass, or one cut short) is refused before anything is changed.
void check_memo_pointers(int from, const rt::dbf::Layout& saved, const std::string& memo_path,
                         const std::string& backup) {
  try {
    std::unique_ptr<rt::dbf::MemoFile> memo = rt::dbf::MemoFile::open_file(memo_path, saved, true, true);
    std::vector<char> record(saved.record_length);
    for (std::uint32_t i = 1; i <= saved.record_count; ++i) {
      const std::uint64_t at = saved.header_length + std::uint64_t{i - 1} * saved.record_length;
      if (::pread(from, record.data(), record.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(record.size()))
        throw Refusal{exit_write_fault, "the backup " + rt::printable(backup) + " cannot be read"};
      for (const rt::dbf::Field& field : saved.fields) {
        if (!rt::dbf::is_memo_field(field)) continue;
        const std::uint32_t block = memo->block_of(std::string_view(record.data() + field.offset, field.width), field);
        if (block != 0) (void)memo->read(block);
      }
    }
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, "the records of the backup " + rt::printable(backup) + " do not fit the memo file " +
                                    rt::printable(memo_path) + " that would be beside them: " +
                                    rt::printable(e.description()) + "; nothing was changed"};
  }
}

// The backup, open for reading; a FIFO in its place (O_NONBLOCK) is refused,
// not waited on.
int open_backup(const std::string& table, const std::string& backup) {
  struct stat st {};
  if (::stat(table.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw Refusal{exit_refused, "no such table: " + rt::printable(table)};
  const int from = ::open(backup.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (from < 0)
    throw Refusal{exit_refused, "the backup " + rt::printable(backup) + " cannot be opened: " + std::strerror(errno)};
  if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(from);
    throw Refusal{exit_refused, "the backup " + rt::printable(backup) + " is not a file"};
  }
  return from;
}

// The memo file to be beside the records: NAME.$$T (or the set's NAME.$$T.N)
// when that pass made one
// (a table without a memo field has none, and gets no memo file), else the
// one there now; the records' memo pointers must lie inside it. The memo
// backup to put back ("" for none) and where it goes.
struct MemoPlace {
  std::string backup, file;
};
MemoPlace memo_to_put_back(int from, const std::string& table, const std::string& backup,
                           const std::string& memo_backup, const rt::dbf::Layout& saved) {
  if (!has_memo_field(saved)) return {};
  struct stat st {};
  const bool memo_saved = ::stat(memo_backup.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::string memo = rt::dbf::find_memo_file(table, saved);
  if (memo_saved && memo.empty()) memo = rt::dbf::memo_file_name(table, saved);  // gone: the name its format gives
  if (memo_saved || !memo.empty()) check_memo_pointers(from, saved, memo_saved ? memo_backup : memo, backup);
  return {memo_saved ? memo_backup : std::string(), memo};
}

// The write marker, naming the whole table as a restore's, before a byte goes in.
rt::dbf::WriteMarker mark_the_restore(const rt::dbf::TableFile& held, const std::string& table,
                                      const std::string& backup, const rt::dbf::Layout& saved) {
  rt::dbf::WriteMarker marker;
  rt::dbf::MarkerStamp stamp;
  if (!rt::dbf::stamp_for(held.descriptor(), backup, rt::dbf::MarkerStamp::restore, stamp))
    throw Refusal{exit_write_fault, "the backup " + rt::printable(backup) + " cannot be examined: " +
                                        std::strerror(errno) + "; nothing was changed"};
  marker.arm(rt::dbf::write_marker_name(table), stamp);
  if (!marker.mark(saved.header_length, nullptr, saved.records_end() - saved.header_length))
    throw Refusal{exit_write_fault, "the write marker beside " + rt::printable(table) +
                                        " cannot be made: " + std::strerror(errno) + "; nothing was changed"};
  return marker;
}

// The backup's first `keep` bytes into the held table, cut there and synced,
// the memo file's backup put back while the table is still held (complete or
// not at all), and only then the marker cleared. A fault leaves the marker:
// the next open says the restore was cut short.
void put_in(int from, rt::dbf::TableFile& held, std::uint64_t keep, const MemoPlace& memo,
            rt::dbf::WriteMarker& marker, const std::string& table, const std::string& backup) {
  try {
    copy_into(from, held, keep, backup);
    if (::ftruncate(held.descriptor(), static_cast<off_t>(keep)) != 0)
      throw rt::Error(rt::Error::Kind::file, table + " cannot be cut to the backup's size: " + std::strerror(errno),
                      {.operation = "write", .filename = table});
    held.sync();
    if (!memo.backup.empty()) rt::copy_file(memo.backup, memo.file);
    marker.clear();
    marker.close();  // the table is whole again: a marker of an earlier pass is superseded too
    held.close();
  } catch (const rt::Error& e) {
    throw Refusal{exit_write_fault, "the restore stopped: " + rt::printable(e.description()) + "; the backup " +
                                        rt::printable(backup) + " is as it was, and the restore can be made again"};
  }
}

// The steps of a restore: the backup opened, the table held, the backup
// checked against it, the memo file chosen and checked, the marker made,
// the bytes put in, and what was done said.
int restore(const std::string& table, const std::string& backup, const std::string& memo_backup,
            const std::optional<double>& wait) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } from{open_backup(table, backup)};
  rt::dbf::TableFile held = wait ? held_within(table, *wait) : held_table(table);
  const std::uint64_t size = size_of(from.fd);
  const rt::dbf::Layout saved = layout_of(from.fd, backup, size, "backup");
  const rt::dbf::Layout now = layout_of(held.descriptor(), table, held.size(), "table");
  if (!same_fields(saved, now))
    throw Refusal{exit_refused, "the backup " + rt::printable(backup) + " is not a table of the layout of " +
                                    rt::printable(table) + " (its fields differ); nothing was changed"};
  const std::uint64_t keep = table_bytes(from.fd, saved, size);
  const MemoPlace memo = memo_to_put_back(from.fd, table, backup, memo_backup, saved);
  rt::dbf::WriteMarker marker = mark_the_restore(held, table, backup, saved);
  put_in(from.fd, held, keep, memo, marker, table, backup);
  std::printf("%s: restored from %s (%u %s)%s; the backup is kept\n", rt::printable(table).c_str(),
              rt::printable(backup).c_str(), saved.record_count, saved.record_count == 1 ? "record" : "records",
              memo.backup.empty() ? "" : (", its memo file from " + rt::printable(memo.backup)).c_str());
  if (keep < size)
    std::fprintf(stderr, "quorvan: note: %s has %llu bytes past its records; they were left out\n",
                 rt::printable(backup).c_str(), static_cast<unsigned long long>(size - keep));
  return exit_done;
}

// The local time a file was last written, as a set's record gives a time.
std::string written_at(const struct stat& st) {
  std::tm local {};
  ::localtime_r(&st.st_mtim.tv_sec, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool is_file(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode); }

// One line of --list for numbered set `number`: its number, when it was
// made and what its pass did, as its record says, and its files.
std::string set_line(const std::string& table, unsigned number) {
  const BackupSet set = backup_set(table, number);
  struct stat st {};
  const std::optional<SetRecord> record = read_set_record(set.record);
  std::string line = std::to_string(number) + "  ";
  if (record) {
    line += record->made + "  " + rt::printable(record->field) + ": \"" + rt::printable(record->search) +
            "\" -> \"" + rt::printable(record->replacement) + "\", " +
            (record->changed ? std::to_string(*record->changed) + (*record->changed == 1 ? " record" : " records") +
                                   " changed"
                             : std::string("the pass did not finish"));
  } else {
    line += "(" + rt::printable(name_of(set.record)) + ", which says what its pass did, is missing)";
  }
  if (!is_file(set.table_backup, st)) return line + "; its table backup " + rt::printable(name_of(set.table_backup)) +
                                             " is missing: it cannot be restored";
  line += "; " + rt::printable(name_of(set.table_backup));
  if (is_file(set.memo_backup, st)) line += ", " + rt::printable(name_of(set.memo_backup));
  return line;
}

// restore --list: the numbered sets, newest first, then the plain NAME.$$$.
int list_sets(const std::string& table) {
  const std::vector<unsigned> numbers = backup_set_numbers(table);
  const std::string plain = backup_name(table);
  struct stat st {};
  const bool has_plain = is_file(plain, st);
  if (numbers.empty() && !has_plain) {
    std::printf("%s has no backups\n", rt::printable(table).c_str());
    return exit_done;
  }
  std::printf("backups of %s, newest set first (quorvan restore --from=N %s puts set N back):\n",
              rt::printable(table).c_str(), rt::printable(table).c_str());
  for (unsigned number : numbers) std::printf("%s\n", set_line(table, number).c_str());
  if (has_plain)
    std::printf("%s  %s  the backup of the last pass without --backup=numbered (quorvan restore %s puts it back)\n",
                rt::printable(name_of(plain)).c_str(), written_at(st).c_str(), rt::printable(table).c_str());
  return exit_done;
}

// --from=N: the set's number, digits with no leading zero.
unsigned set_number(const std::string& given) {
  if (given.empty() || given.size() > 9 || given[0] == '0' || given.find_first_not_of("0123456789") != std::string::npos)
    throw Refusal{exit_refused, "--from takes the number of a backup set (restore --list shows them), not " +
                                    rt::printable(given) + "; " + usage};
  return static_cast<unsigned>(std::stoul(given));
}

// restore --from=N: set N's backups put back, as the plain one's are.
int restore_set(const std::string& table, unsigned number, const std::optional<double>& wait) {
  const BackupSet set = backup_set(table, number);
  struct stat st {};
  if (::lstat(set.table_backup.c_str(), &st) != 0)
    throw Refusal{exit_refused, "there is no backup set " + std::to_string(number) + " of " + rt::printable(table) +
                                    " (" + rt::printable(set.table_backup) +
                                    " is not there; quorvan restore --list shows the sets)"};
  return restore(table, set.table_backup, set.memo_backup, wait);
}

// --wait=SECONDS or --wait SECONDS: its seconds, or bad usage.
double wait_option(std::string_view arg, int& i, int argc, char** argv) {
  std::string text;
  if (arg.starts_with("--wait=")) text = std::string(arg.substr(7));
  else if (arg != "--wait") throw Refusal{exit_refused, "unknown option " + rt::printable(arg) + "; " + usage};
  else if (i + 1 >= argc) throw Refusal{exit_refused, "--wait needs a value; " + std::string(usage)};
  else text = argv[++i];
  if (const std::optional<double> seconds = wait_seconds_of(text)) return *seconds;
  throw Refusal{exit_refused, wait_value_refused(text) + "; " + usage};
}

}  // namespace

std::string restore_help_text() {
  return "usage: quorvan restore [--list | --from=N] [--wait=SECONDS] [--] TABLE\n"
         "\n"
         "Puts the backup NAME.$$$ (beside TABLE, made by the last pass) back as the table:\n"
         "the table is opened for exclusive use (five attempts half a second apart), the\n"
         "backup's bytes are written into it and synced to the disk, and the backup is kept.\n"
         "A backup that is not a table of the table's layout is refused. The memo file's\n"
         "backup NAME.$$T goes back with it only when every memo the backup's records point\n"
         "to lies inside it; a table without a memo field gets no memo file.\n"
         "\n"
         "--list           the backup sets that replace --backup=numbered kept (NAME.$$$.N,\n"
         "                 NAME.$$T.N), newest first: each one's number, when it was made and\n"
         "                 what its pass did; then NAME.$$$, if it is there\n"
         "--from=N         put set N back (NAME.$$$.N, and NAME.$$T.N as above), as NAME.$$$ is\n"
         "\n"
         "Exit status: 0 done; 1 a write that failed (the restore can be made again);\n"
         "2 bad usage, no such table or backup, or a backup that does not fit the table;\n"
         "4 another program holds the table.\n"
         "\n"
         "--wait=SECONDS tries for the table for that long instead (0 to 86400, such as\n"
         "30 or 2.5; 0 makes one attempt), for a script run beside the table's program.\n";
}

int restore_command(int argc, char** argv) {
  try {
    std::vector<std::string> operands;
    bool options_end = false, list = false;
    std::string from;
    std::optional<double> wait;
    for (int i = 0; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (options_end || arg.empty() || arg[0] != '-' || arg == "-") operands.emplace_back(arg);
      else if (arg == "--") options_end = true;
      else if (arg == "-h" || arg == "--help") {
        std::fputs(restore_help_text().c_str(), stdout);
        return exit_done;
      } else if (arg == "--list") {
        list = true;
      } else if (arg.starts_with("--from=")) {
        from = std::string(arg.substr(7));
        if (from.empty()) throw Refusal{exit_refused, "--from takes the number of a backup set; " + std::string(usage)};
      } else if (arg == "--from") {
        if (i + 1 >= argc) throw Refusal{exit_refused, "--from needs a value; " + std::string(usage)};
        from = argv[++i];
      } else if (arg.starts_with("--wait")) {
        wait = wait_option(arg, i, argc, argv);
      } else {
        throw Refusal{exit_refused, "unknown option " + rt::printable(arg) + "; " + usage};
      }
    }
    if (operands.size() != 1)
      throw Refusal{exit_refused, "expected one TABLE, got " + std::to_string(operands.size()) + "; " + usage};
    if (list && !from.empty())
      throw Refusal{exit_refused, "--list shows the sets and --from puts one back: give one of them; " +
                                      std::string(usage)};
    if (list) return list_sets(operands[0]);
    if (!from.empty()) return restore_set(operands[0], set_number(from), wait);
    return restore(operands[0], backup_name(operands[0]), memo_backup_name(operands[0]), wait);
  } catch (const Refusal& r) {
    std::fprintf(stderr, "quorvan: %s\n", r.message.c_str());
    return r.status;
  }
}

}  // namespace app
