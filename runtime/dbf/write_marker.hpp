// The write marker: a small file beside the table that names the block of
// records being written, while it is written.
//
// A write of a block that crosses a page can be cut short at a page boundary
// when the process making it is killed, and the writer process that makes such
// writes survives a kill of the program, but not a kill of both at once (a
// kill of the whole group, `pkill -9`, a cgroup's end). So before such a write
// the marker names the block (its offset and length in the table), and after
// it the marker says nothing is under way. A kill loses no write already
// made, so the marker needs no sync of its own: after any kill of any of the
// processes the marker names the block that may be cut, or none. The next
// open of the table puts that block back from the table's backup, which holds
// its bytes as they were before the pass (app/cut_write.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rt::dbf {

struct MarkedBlock {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

class WriteMarker {
 public:
  WriteMarker() = default;
  ~WriteMarker();
  WriteMarker(WriteMarker&& other) noexcept;
  WriteMarker& operator=(WriteMarker&& other) noexcept;
  WriteMarker(const WriteMarker&) = delete;
  WriteMarker& operator=(const WriteMarker&) = delete;

  // The marker is to be at `path`: it is made by the first mark().
  void arm(const std::string& path);
  bool armed() const { return !path_.empty(); }
  // Names the block about to be written; false, with errno set, when the
  // marker could not be made or written (the write must then not be made).
  bool mark(std::uint64_t offset, std::uint64_t length);
  // Says the block named was written whole.
  void clear();
  // Removes the marker when no block it names can be cut; a marker still
  // naming one (a write that failed) stays for the next open to see. The
  // marker is no longer armed.
  void close();

 private:
  bool put(const char* line);
  std::string path_;
  int fd_ = -1;
  bool naming_ = false;  // it names a block
};

// The marker's file beside the table: the table's name up to its last dot,
// then ".$$W" (T.DBF: T.$$W).
std::string write_marker_name(const std::string& table);

// What the marker at `path` says: nothing (no marker, or one naming no
// block), a block inside the records (from `records_offset` to
// `records_end`), or something that is no marker of ours or names a block
// outside them (`foreign`): nothing is guessed from that.
struct MarkerSays {
  enum class Kind { nothing, block, foreign } kind = Kind::nothing;
  MarkedBlock block;
};
MarkerSays read_write_marker(const std::string& path, std::uint64_t records_offset, std::uint64_t records_end);

}  // namespace rt::dbf
