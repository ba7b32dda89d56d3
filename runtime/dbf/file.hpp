// One open table file: the single descriptor that holds the table's lock, the
// memory its record window lives in, and reads and writes that either do all
// that was asked or raise an rt::Error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/dbf/write_marker.hpp"
#include "runtime/dbf/writer.hpp"

namespace rt::dbf {

class TableFile {
 public:
  enum class Lock { shared, exclusive };
  enum class Opened { ok, locked };

  TableFile() = default;
  ~TableFile();  // closes without reporting; call close() to hear of faults
  TableFile(TableFile&& other) noexcept;
  TableFile& operator=(TableFile&& other) noexcept;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens `path` and takes its lock without waiting. `locked` when another
  // holder's lock refuses ours (the file is then not open); any other fault is
  // an rt::Error naming the file.
  Opened open(const std::string& path, bool read_only, Lock lock);

  bool is_open() const { return fd_ >= 0; }
  // The descriptor that holds the lock: all I/O on the file goes through it.
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  std::uint64_t size() const;
  // Whether `dev`/`ino` is this very file (another name for it included).
  bool is(dev_t dev, ino_t ino) const { return is_open() && dev == dev_ && ino == ino_; }

  // Reads up to `length` bytes at `offset`; the number read (less at the end).
  std::size_t read_some(std::uint64_t offset, void* into, std::size_t length) const;
  // Reads exactly `length` bytes; a file that ends first is damaged.
  void read(std::uint64_t offset, void* into, std::size_t length) const;
  // Memory for the record window, `bytes` long, made once: a write from it
  // that crosses a page goes through the writer process (runtime/dbf/writer.hpp).
  char* window(std::size_t bytes);
  // Writes `length` bytes at `offset`: all of them, or as many as the file
  // took before the fault that stopped it.
  using Written = dbf::Written;
  Written write_some(std::uint64_t offset, const void* from, std::size_t length) const;
  // From now on every write that a kill could cut (one that crosses a page)
  // is named by the write marker at `path` while it is made (the first such
  // write makes it), stamped with the table and its backup at `backup`, as
  // they are now; the marker is removed at the close. Raises when the backup
  // cannot be examined.
  void mark_writes(const std::string& path, const std::string& backup);
  // Starts writing `length` bytes of the record window at `offset` and goes
  // on without waiting: a write that crosses a page is handed to the writer
  // process (named by the write marker first, as write_some does), any other
  // one is made at once. finish_write() waits for it and tells what it did;
  // one write is under way at a time, and none other is made meanwhile. The
  // bytes must stay as they are until it is finished. A write made whole is
  // started on its way to the disk (start_writeback).
  void start_write(std::uint64_t offset, const char* from, std::size_t length) const;
  Written finish_write() const;
  // Writes exactly `length` bytes, or raises the fault.
  void write(std::uint64_t offset, const void* from, std::size_t length) const;
  // Asks the kernel to start writing that range to the disk now, without
  // waiting for it; a later sync() then has less left to wait for.
  void start_writeback(std::uint64_t offset, std::size_t length) const;
  void sync() const;  // fdatasync

  // The call sync() makes: fdatasync, or, in a test, one that also notes when
  // it was made (what the file held by then). Returns the one it replaces.
  using SyncCall = int (*)(int fd);
  static SyncCall replace_sync_call(SyncCall call);
  // Closes, releasing the lock; raises a fault that close reports (a network
  // file system may report a failed write only here). The window stays.
  void close();
  // Closes without reporting anything; the window stays.
  void let_go();

 private:
  Written write_across_pages(std::uint64_t offset, const char* at, std::size_t length) const;
  // A write that crosses a page, made in this process: marked first, and the
  // marker told after what it did.
  Written write_here(std::uint64_t offset, const char* at, std::size_t length) const;
  // The marker the writer is to mark its jobs in (none when writes are not
  // marked); false, with errno set, when its file cannot be made.
  bool writer_marker(WriterProcess::Marker& marker) const;

  // The write start_write() began.
  struct Pending {
    bool active = false;
    bool sent = false;  // to the writer, whose answer is still to come
    std::uint64_t offset = 0;
    const char* from = nullptr;
    std::size_t length = 0;
    Written done;  // what it did, when it is not the writer's to tell
  };

  int fd_ = -1;
  std::string path_;
  bool read_only_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  SharedMemory window_;
  mutable WriterProcess writer_;  // started by the first write that needs it
  mutable WriteMarker marker_;    // armed by mark_writes()
  mutable Pending pending_;
};

}  // namespace rt::dbf
