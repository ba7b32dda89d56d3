// Holding a write marker against the table and its backup, and putting back
// the block a killed pass was writing.
#include "app/job/cut_write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/job/backup_sets.hpp"
#include "app/job/summary.hpp"
#include "runtime/dbf/errors.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

using rt::dbf::MarkerSays;
using rt::dbf::marker_piece;

// A table written this long after its marker was written last was written
// by someone else: the cut write itself comes within moments of its mark.
constexpr long written_since_seconds = 10;

std::string records_named(const CutWrite& cut) {
  return "records " + grouped(cut.first_record) + " to " + grouped(cut.last_record);
}

// Exactly `length` bytes of `fd` at `offset`; a file that ends first raises.
void read_exactly(int fd, const std::string& path, std::uint64_t offset, char* into, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, into + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rt::dbf::os_failure("read", path, errno);
    if (n == 0) rt::dbf::damaged(path, "the file ends before the records a write marker names");
    got += static_cast<std::size_t>(n);
  }
}

CutWriteFound stop(const CutWrite& records, std::string why) {
  return {CutWriteFound::Verdict::stop, records, std::move(why), {}};
}

CutWriteFound stop_with(const std::string& backup, const CutWrite& records, std::string why) {
  return {CutWriteFound::Verdict::stop, records, std::move(why), backup};
}

// How the records of a block stand against the backup and the pass.
struct Standing {
  std::uint32_t first_neither = 0, last_neither = 0;  // records holding neither's bytes
  std::uint32_t cut = 0;                               // records holding some of each
};

// Each piece of the records `cut` holds, from `table` and `backup`, as the
// backup holds it (old), as the pass wrote it (new: its sum is the marker's),
// or neither. Bytes of those records outside the block the marker names must
// be the backup's: the write did not reach them.
Standing stand(const CutWrite& cut, const rt::dbf::Layout& layout, const MarkerSays& says, int table,
               const std::string& table_path, int backup, const std::string& backup_path) {
  const std::uint64_t start = layout.header_length + std::uint64_t{cut.first_record - 1} * layout.record_length;
  const std::uint64_t end = layout.header_length + std::uint64_t{cut.last_record} * layout.record_length;
  const std::uint64_t block_end = says.block.offset + says.block.length;
  Standing s;
  // Per record of the block: 1 some old-only bytes, 2 some new-only, 4 neither.
  std::vector<unsigned char> kinds(cut.last_record - cut.first_record + 1, 0);
  constexpr std::size_t chunk = 1u << 20;  // a multiple of the piece
  std::vector<char> now(chunk), then(chunk);
  for (std::uint64_t at = start; at < end;) {
    const std::uint64_t chunk_end = std::min(end, (at / chunk + 1) * chunk);
    const std::size_t n = static_cast<std::size_t>(chunk_end - at);
    read_exactly(table, table_path, at, now.data(), n);
    read_exactly(backup, backup_path, at, then.data(), n);
    for (std::uint64_t piece = at; piece < chunk_end;) {
      std::uint64_t next = std::min(chunk_end, (piece / marker_piece + 1) * marker_piece);
      if (piece < says.block.offset) next = std::min(next, says.block.offset);
      if (piece < block_end) next = std::min(next, block_end);
      const std::size_t from = static_cast<std::size_t>(piece - at), length = static_cast<std::size_t>(next - piece);
      const bool old = std::memcmp(now.data() + from, then.data() + from, length) == 0;
      bool fresh = false;
      if (piece >= says.block.offset && piece < block_end) {
        const std::uint64_t index = piece / marker_piece - says.block.offset / marker_piece;
        fresh = rt::dbf::piece_sum(now.data() + from, length) == says.sums[index];
      }
      const unsigned char kind = old && fresh ? 0 : old ? 1 : fresh ? 2 : 4;
      const std::uint64_t first = (piece - layout.header_length) / layout.record_length;
      const std::uint64_t last = (next - 1 - layout.header_length) / layout.record_length;
      for (std::uint64_t r = first; r <= last; ++r) {
        // In a piece that is neither, the records whose bytes there are the
        // backup's are told apart from those that are not.
        unsigned char of_record = kind;
        if (kind == 4) {
          const std::uint64_t a = std::max(piece, layout.header_length + r * layout.record_length);
          const std::uint64_t b = std::min(next, layout.header_length + (r + 1) * layout.record_length);
          if (std::memcmp(now.data() + (a - at), then.data() + (a - at), static_cast<std::size_t>(b - a)) == 0)
            of_record = 1;
        }
        kinds[r - (cut.first_record - 1)] |= of_record;
      }
      piece = next;
    }
    at = chunk_end;
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::uint32_t record = cut.first_record + static_cast<std::uint32_t>(i);
    if (kinds[i] & 4) {
      if (s.first_neither == 0) s.first_neither = record;
      s.last_neither = record;
    } else if (kinds[i] == 3) {
      ++s.cut;
    }
  }
  return s;
}

bool same_time(const timespec& a, std::int64_t sec, std::int64_t nsec) { return a.tv_sec == sec && a.tv_nsec == nsec; }

}  // namespace

namespace {

// The words every stop begins and ends with.
struct Words {
  std::string cut_short, look;
};
Words words_of(const CutWrite& cut, const std::string& table, const std::string& backup, const std::string& marker) {
  return {"The last pass over " + table + " was cut short while it wrote " + records_named(cut),
          " Look at " + records_named(cut) + " of " + table + " (" + backup +
              " may hold them as they were before that pass), then remove " + marker +
              " to go on with the table as it is."};
}

// A marker that names no pass's block (nothing, something foreign, a cut
// restore, one of an earlier version): its verdict; none for a pass's block.
std::optional<CutWriteFound> no_block_of_a_pass(const MarkerSays& says, const CutWrite& cut, const Words& words,
                                                const std::string& table, const std::string& backup,
                                                const std::string& marker, const std::string& again) {
  switch (says.kind) {
    case MarkerSays::Kind::nothing:
      return CutWriteFound{};
    case MarkerSays::Kind::foreign:
      return stop({}, marker + " is there, but it is not a write marker of this program's, or it is damaged, or it "
                               "names records " + table + " does not have; look at it, and remove it to go on.");
    case MarkerSays::Kind::restore:
      return stop(cut, "A restore of " + table + " from " + backup + " was cut short, and " + table +
                           " may hold some of each. Make it again (" + again +
                           "), or remove " + marker + " to go on with the table as it is.");
    case MarkerSays::Kind::unstamped:
      return stop(cut, words.cut_short + ", and " + marker + ", left by an earlier version of this program, does "
                                         "not say which pass it was, so nothing is put back." + words.look);
    case MarkerSays::Kind::block:
      break;
  }
  if (says.block.length == 0) return CutWriteFound{};
  return std::nullopt;
}

// The pass's files, as the marker names them: this table, and the backup that
// pass made. The stop when they are not; none when they are.
std::optional<CutWriteFound> not_the_pass_files(const MarkerSays& says, const CutWrite& cut, const Words& words,
                                                const struct stat& now, const rt::dbf::Layout& layout,
                                                const std::string& table, const std::string& backup,
                                                const std::string& marker) {
  const rt::dbf::MarkerStamp& stamp = says.stamp;
  struct stat saved {};
  if (now.st_dev != stamp.table_dev || now.st_ino != stamp.table_ino)
    return stop(cut, words.cut_short + ", but " + marker + " names another file of that name (" + table +
                         " was replaced since), so nothing is put back." + words.look);
  if (::stat(backup.c_str(), &saved) != 0 || !S_ISREG(saved.st_mode))
    return stop(cut, words.cut_short + ", and its backup " + backup + " is not there to put them back from. One of "
                                       "them may be written only in part; " + marker + " names them.");
  if (saved.st_dev != stamp.backup_dev || saved.st_ino != stamp.backup_ino ||
      static_cast<std::uint64_t>(saved.st_size) != stamp.backup_size ||
      !same_time(saved.st_mtim, stamp.backup_mtime_sec, stamp.backup_mtime_nsec) ||
      static_cast<std::uint64_t>(saved.st_size) < layout.records_end())
    return stop(cut, words.cut_short + ", and " + backup + " is not the backup that pass made (it was made or "
                                       "changed since), so nothing is put back." + words.look);
  return std::nullopt;
}

}  // namespace

namespace {

bool is_stamped_backup(const std::string& path, const rt::dbf::MarkerStamp& stamp) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == stamp.backup_dev && st.st_ino == stamp.backup_ino;
}

// The backup the marker's pass was made with: `plain` (NAME.$$$), or the
// table backup of the numbered set the stamp names; `plain` when none is.
std::string backup_of_the_pass(const std::string& table, const std::string& plain,
                               const rt::dbf::MarkerStamp& stamp) {
  if (is_stamped_backup(plain, stamp)) return plain;
  for (unsigned number : backup_set_numbers(table))
    if (const BackupSet set = backup_set(table, number); is_stamped_backup(set.table_backup, stamp))
      return set.table_backup;
  return plain;
}

// The command that makes a restore from `backup` again.
std::string restore_again(const std::string& table, const std::string& plain, const std::string& backup) {
  if (backup == plain) return "quorvan restore " + table;
  return "quorvan restore --from=" + backup.substr(backup.rfind('.') + 1) + " " + table;
}

}  // namespace

CutWriteFound find_cut_write(const std::string& table, const std::string& plain_backup) {
  rt::dbf::Table& held = rt::workarea().table();
  const rt::dbf::Layout& layout = held.layout();
  const std::string marker = rt::dbf::write_marker_name(table);
  const MarkerSays says = rt::dbf::read_write_marker(marker, layout.header_length, layout.records_end());
  const auto record_of = [&](std::uint64_t offset) {
    return static_cast<std::uint32_t>((offset - layout.header_length) / layout.record_length + 1);
  };
  const CutWrite cut{record_of(says.block.offset),
                     record_of(says.block.offset + (says.block.length == 0 ? 0 : says.block.length - 1))};
  const std::string backup = says.kind == MarkerSays::Kind::nothing || says.kind == MarkerSays::Kind::foreign
                                 ? plain_backup
                                 : backup_of_the_pass(table, plain_backup, says.stamp);
  const Words words = words_of(cut, table, backup, marker);
  if (std::optional<CutWriteFound> said = no_block_of_a_pass(says, cut, words, table, backup, marker,
                                                                restore_again(table, plain_backup, backup))) {
    said->backup = backup;
    return *said;
  }
  struct stat now {};
  if (::fstat(held.descriptor(), &now) != 0) rt::dbf::os_failure("examine", table, errno);
  if (std::optional<CutWriteFound> stopped = not_the_pass_files(says, cut, words, now, layout, table, backup, marker)) {
    stopped->backup = backup;
    return *stopped;
  }
  // Each record of the block: the backup's, the pass's, or neither.
  rt::dbf::TableFile from;
  if (from.open(backup, true, rt::dbf::TableFile::Lock::shared) == rt::dbf::TableFile::Opened::locked)
    rt::dbf::os_failure("read", backup, EAGAIN);
  const Standing s = stand(cut, layout, says, held.descriptor(), table, from.descriptor(), backup);
  from.let_go();
  if (s.first_neither != 0)
    return stop_with(backup, cut, words.cut_short + ", and " + records_named({s.first_neither, s.last_neither}) + " of " + table +
                         " now hold what neither that pass wrote nor " + backup + " holds: the table was written "
                         "since, so nothing is put back." + words.look);
  if (s.cut == 0) return {.backup = backup};  // each record whole: nothing to put back
  const bool same_size = static_cast<std::uint64_t>(now.st_size) == says.stamp.table_size;
  if (!same_size || now.st_mtim.tv_sec > says.written.tv_sec + written_since_seconds)
    return stop_with(backup, cut, words.cut_short + ", and " + table + " was written since, so nothing is put back." +
                                      words.look);
  return {CutWriteFound::Verdict::put_back, cut, {}, backup};
}

void put_back(const CutWriteFound& found, const std::string& table, const std::string& plain_backup) {
  const std::string& backup = found.backup.empty() ? plain_backup : found.backup;
  rt::dbf::Table& held = rt::workarea().table();
  const rt::dbf::Layout& layout = held.layout();
  const CutWrite& cut = found.records;
  const std::uint64_t offset = layout.header_length + std::uint64_t{cut.first_record - 1} * layout.record_length;
  const std::uint64_t length = std::uint64_t{cut.last_record - cut.first_record + 1} * layout.record_length;
  held.put_back(backup, offset, length);  // synced
  forget_cut_write(table);
}

void forget_cut_write(const std::string& table) { ::unlink(rt::dbf::write_marker_name(table).c_str()); }

std::optional<CutWrite> put_back_cut_write(const std::string& table, const std::string& backup) {
  const CutWriteFound found = find_cut_write(table, backup);
  switch (found.verdict) {
    case CutWriteFound::Verdict::none:
      forget_cut_write(table);  // one that names nothing, or a write each of whose records is whole
      return std::nullopt;
    case CutWriteFound::Verdict::stop:
      throw rt::Error(rt::Error::Kind::file, found.why, {.operation = "put back", .filename = table});
    case CutWriteFound::Verdict::put_back:
      break;
  }
  put_back(found, table, backup);
  return found.records;
}

std::string cut_write_question(const CutWrite& cut, const std::string& table, const std::string& backup) {
  return "The last pass over " + table + " was cut short while it wrote " + records_named(cut) +
         ", and one of them is written only in part. Put them back from " + backup +
         ", as they were before that pass?";
}

std::string cut_write_said(const CutWrite& cut, const std::string& table, const std::string& backup) {
  return "The last pass over " + table + " was cut short while it wrote " + records_named(cut) +
         ": they were put back from " + backup + " as they were before that pass.";
}

std::string cut_write_waiting_said(const CutWrite& cut, const std::string& table) {
  return "The last pass over " + table + " was cut short while it wrote " + records_named(cut) +
         "; one of them is written only in part until a pass (not a dry run) puts them back from the backup.";
}

}  // namespace app
