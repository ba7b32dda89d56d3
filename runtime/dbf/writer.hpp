// The writes of a table's changed records, made so that killing the program
// cannot leave a record half written.
//
// The kernel may cut a write short at a page boundary when the process that
// makes it is killed (SIGKILL, which nothing can hold off), and a record that
// straddles that boundary would be left half old, half new. So a write that
// crosses a page is handed to a writer process: a child that shares the
// record window's memory, writes from it through its own copy of the table's
// descriptor and answers how far it got. Killing the program does not kill
// it: it finishes the write under way, holding the table's lock (its copy of
// the descriptor) until it is done, sees that nobody is left to give it work,
// and ends. It is started by the first such write and lives until the table
// is closed, so a pass over a large table costs one process, not one a block.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/dbf/write_marker.hpp"

namespace rt::dbf {

// What a write did: all `length` bytes, or as many as the file took before
// the fault that stopped it (`error`, an errno value).
struct Written {
  std::size_t bytes = 0;
  int error = 0;
  bool bytes_known = true;  // false when the writer ended before it could tell
};

// Writes `length` bytes at `offset` in this process, retrying short writes.
Written write_at(int fd, std::uint64_t offset, const char* from, std::size_t length);
// Asks the kernel to start writing that range to the disk now, without
// waiting for it, so that a later fdatasync has less left to wait for. The
// writer does so after each write it makes.
void start_writeback(int fd, std::uint64_t offset, std::size_t length);

// Memory that a writer process started after it was made shares with the
// program: the record window. Zero-filled; the size is fixed when it is made.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Maps `bytes` (none for 0); false, with errno set, when that fails.
  bool map(std::size_t bytes);
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool holds(const char* from, std::size_t length) const {
    return data_ != nullptr && from >= data_ && length <= size_ &&
           from - data_ <= static_cast<std::ptrdiff_t>(size_ - length);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The write marker a writer marks its jobs in (its descriptor, -1 for none,
// and its stamp): each job before its write, and after it, that it is done,
// or, when the write failed, what it wrote.
struct WriterMarker {
  int fd = -1;
  MarkerStamp stamp;
};

class WriterProcess {
 public:
  WriterProcess() = default;
  ~WriterProcess() { stop(); }
  WriterProcess(WriterProcess&& other) noexcept;
  WriterProcess& operator=(WriterProcess&& other) noexcept;
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  using Marker = WriterMarker;
  // Writes the `length` bytes of `memory` at `from` to `fd` at `offset`
  // through the writer, started first when none runs for that descriptor,
  // memory and marker. nullopt when no writer could take the job (none could
  // be started, or it had ended): nothing was written, and the caller writes
  // another way.
  std::optional<Written> write(int fd, std::uint64_t offset, const SharedMemory& memory, const char* from,
                               std::size_t length, const Marker& marker = Marker());
  // The two halves of write(), so that the program can go on while the
  // writer works: send() hands the job over (false when no writer could take
  // it, as for write()), receive() waits for what it did. One job at a time:
  // each send() is followed by its receive() before the next.
  bool send(int fd, std::uint64_t offset, const SharedMemory& memory, const char* from, std::size_t length,
            const Marker& marker = Marker());
  Written receive();
  // Ends the writer and waits for it; the next write starts another, which
  // runs with the limits (a file size limit, say) the program has then.
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  bool start(int fd, const SharedMemory& memory, const Marker& marker);
  bool hand_over(const void* job, std::size_t size);  // false when the writer has ended

  pid_t pid_ = -1;
  int channel_ = -1;               // the program's end of the socket pair the jobs go through
  int fd_ = -1;                    // the descriptor the writer writes to
  const char* memory_ = nullptr;  // the memory it writes from
  Marker marker_;                  // the marker it marks its jobs in
};

}  // namespace rt::dbf
