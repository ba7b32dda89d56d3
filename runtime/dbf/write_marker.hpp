// The write marker: a small file beside the table that names the block of
// records being written, while it is written, and the pass it belongs to.
//
// A write of a block that crosses a page can be cut short at a page boundary
// when the process making it is killed, and the writer process that makes such
// writes survives a kill of the program, but not a kill of both at once (a
// kill of the whole group, `pkill -9`, a cgroup's end). So before such a write
// the marker names the block (its offset and length in the table), the pass
// (the table's and its backup's identity) and a sum of each of the block's
// pieces as the write leaves them (a piece: the block's bytes up to the next
// multiple of 4,096, where a kill may cut it); after the write it says that
// nothing is under way. Whoever makes the write marks it, the writer process
// too, so a block the writer finished is marked done even when the program is
// gone. A kill loses no write already made, so the marker needs no sync of
// its own: after any kill of any of the processes the marker names the block
// that may be cut, or none.
//
// The next open (app/cut_write.hpp) holds what it finds against both: each
// piece of the block is then as the backup holds it, as the write left it, or
// neither, and a record is cut when it holds pieces of both kinds.
//
// The file: a head of 512 bytes of text at its start, rewritten in place (one
// write inside one page, which a kill cannot cut), and the sums, eight bytes
// each, from byte 4,096 on, written before the head that names them; the
// last piece's sum is in the head, so that a write that failed part way is
// named again by the head alone.
//
// Everything here that writes the marker calls the system alone, so that the
// writer process (a child of a program that may have other threads) can too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace rt::dbf {

struct MarkedBlock {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The piece of a table a kill may cut a write at: the kernel copies a write
// page by page, and every page size is a multiple of this.
constexpr std::uint64_t marker_piece = 4096;

// The sum of a piece's bytes the marker keeps.
std::uint64_t piece_sum(const char* bytes, std::size_t length);

// What the marker says of the writes it names: whose they are.
struct MarkerStamp {
  enum Kind : std::uint32_t { pass = 1, restore = 2 };
  std::uint32_t kind = pass;
  std::uint64_t table_dev = 0, table_ino = 0, table_size = 0;
  std::uint64_t backup_dev = 0, backup_ino = 0, backup_size = 0;
  std::int64_t backup_mtime_sec = 0, backup_mtime_nsec = 0;
  bool operator==(const MarkerStamp&) const = default;
};

// The stamp of writes into the table open as `table_fd` whose backup is at
// `backup`; false, with errno set, when either cannot be examined.
bool stamp_for(int table_fd, const std::string& backup, MarkerStamp::Kind kind, MarkerStamp& stamp);

// The marker's two writes, made with the system alone: the block about to be
// written at `offset` from `bytes` (none for a restore, whose bytes are its
// backup's), or nothing under way. False, with errno set, when the marker
// could not be written.
bool write_block_marker(int fd, const MarkerStamp& stamp, std::uint64_t offset, const char* bytes,
                        std::uint64_t length);
// After a write of that block that failed: only its first `written` bytes
// are named, in one write of the head (the sums of the whole pieces are
// those in place already).
bool write_part_marker(int fd, const MarkerStamp& stamp, std::uint64_t offset, const char* bytes,
                       std::uint64_t written);
bool write_idle_marker(int fd);

class WriteMarker {
 public:
  WriteMarker() = default;
  ~WriteMarker();
  WriteMarker(WriteMarker&& other) noexcept;
  WriteMarker& operator=(WriteMarker&& other) noexcept;
  WriteMarker(const WriteMarker&) = delete;
  WriteMarker& operator=(const WriteMarker&) = delete;

  // The marker is to be at `path`, for writes of `stamp`: it is made by the
  // first write it names.
  void arm(const std::string& path, const MarkerStamp& stamp);
  bool armed() const { return !path_.empty(); }
  const MarkerStamp& stamp() const { return stamp_; }
  // Makes the file when it is not made yet; its descriptor, or -1 with errno
  // set. The writer process writes through a copy of it.
  int descriptor();
  // Names the block about to be written from `bytes`; false, with errno set,
  // when the marker could not be made or written (the write must then not be
  // made).
  bool mark(std::uint64_t offset, const char* bytes, std::uint64_t length);
  // Says the block named was written whole.
  void clear();
  // Says that of the block named only the first `bytes` were written.
  void written_in_part(std::uint64_t offset, const char* bytes, std::uint64_t length);
  // The writer process marks the writes it is handed: one is under way
  // (handed), and then it was made whole (written), so the writer has said
  // so, or it failed, and the writer's mark names what it wrote.
  void handed() { naming_ = true; }
  void written() { naming_ = false; }
  // Removes the marker when no block it names can be cut; a marker still
  // naming one (a write that failed) stays for the next open to see. The
  // marker is no longer armed.
  void close();

 private:
  std::string path_;
  MarkerStamp stamp_;
  int fd_ = -1;
  bool naming_ = false;  // it names a block
};

// The marker's file beside the table: the table's name up to its last dot,
// then ".$$W" (T.DBF: T.$$W).
std::string write_marker_name(const std::string& table);

// What the marker at `path` says:
// - nothing: no marker, an empty one, or one naming no block;
// - block: a pass's block inside the records (from `records_offset` to
//   `records_end`), with its stamp and the sums of its pieces;
// - restore: a restore of the whole table was under way;
// - unstamped: a block, named by an earlier version of this program, with
//   nothing to tell its pass by;
// - foreign: no marker of ours, a damaged one, or one naming a block outside
//   the records: nothing is guessed from that.
struct MarkerSays {
  enum class Kind { nothing, block, restore, unstamped, foreign } kind = Kind::nothing;
  MarkedBlock block;
  MarkerStamp stamp;
  std::vector<std::uint64_t> sums;  // a block's: one for each of its pieces
  timespec written{};               // when the marker was last written
};
MarkerSays read_write_marker(const std::string& path, std::uint64_t records_offset, std::uint64_t records_end);

}  // namespace rt::dbf
