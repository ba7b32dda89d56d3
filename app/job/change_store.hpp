// The screens' list of changes, kept on disk: every change a pass counts is
// appended to a nameless temporary file as it comes, and read back one at a
// time when the box of changes shows it, so that a pass over millions of
// records (memo values of megabytes) needs no more memory than a few buffers.
// A write that fails never fails the pass: the store keeps the changes it
// holds whole, takes no more, and says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/job/change_list.hpp"
#include "app/job/pass_engine.hpp"
#include "runtime/dbf/worker.hpp"

namespace app {

class ChangeStore final : public ChangeLog, public ChangeList {
 public:
  // Its files go to $TMPDIR, else /tmp (or to `folder`). They have no name
  // from the start (or lose it at once), so that nothing is left behind by a
  // kill or a crash, and a child process inherits none of them. When they
  // cannot be made, the store keeps nothing and fault() says why.
  ChangeStore();
  explicit ChangeStore(const std::string& folder);
  ~ChangeStore() override;
  // The store moved from holds nothing and takes nothing.
  ChangeStore(ChangeStore&& other) noexcept;
  ChangeStore& operator=(ChangeStore&& other) noexcept;
  ChangeStore(const ChangeStore&) = delete;
  ChangeStore& operator=(const ChangeStore&) = delete;

  // Appends the change, through the store's buffer: a change costs a copy;
  // a full buffer is written by a thread of the store's own while the pass
  // goes on in the other one (the kernel's work of taking in the bytes then
  // costs the pass nothing).
  void changed(const SeenChange& change) override;
  // The changes that can be read back.
  std::uint64_t size() const override;
  // Works while changes are still being added and after; raises rt::Error
  // when the change cannot be read back (or is not in the list).
  StoredChange at(std::uint64_t index) const override;

  // Every change the store was given, kept or not.
  std::uint64_t offered() const { return offered_; }
  // Keeps the first `most` changes only, and counts the rest: a pass that
  // keeps its changes only for a look afterwards then costs the same on a
  // table of any size.
  void keep_at_most(std::uint64_t most) { most_ = most; }
  // Whether changes were given past that.
  bool left_out() const { return offered_ > most_ && !fault_; }
  // Why the store took no more changes: "the list of changes could not be
  // kept past change 1200: File too large"; none while it takes them all.
  const std::optional<std::string>& fault() const { return fault_; }

  // Whether the files are made nameless (O_TMPFILE) where the folder's file
  // system can (the default), or named and unlinked at once. For the tests.
  static void make_nameless(bool allowed);

 private:
  // A file descriptor of the store's own, closed with it.
  class Scratch {
   public:
    Scratch() = default;
    explicit Scratch(int fd) : fd_(fd) {}
    ~Scratch();
    Scratch(Scratch&& other) noexcept;
    Scratch& operator=(Scratch&& other) noexcept;
    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }

   private:
    int fd_ = -1;
  };

  struct Span {
    std::uint64_t start = 0, end = 0;
  };

  // A full buffer on its way to the data file, and then the ends of the
  // changes it finishes (with every one before them not yet written) to the
  // index file: what the write did is left here for settle().
  struct Flight {
    const char* bytes = nullptr;
    std::size_t size = 0, written = 0;
    std::vector<std::uint64_t> ends;
    std::size_t ends_written = 0;
    int data_errnum = 0, index_errnum = 0;
  };

  bool put(const void* bytes, std::size_t size);
  bool put_marks(const SeenChange& change);
  bool hand_off();
  void settle();
  void settle_to_read() const;
  void data_failed(int errnum);
  void stop(const std::string& reason);
  std::uint64_t end_of(std::uint64_t index) const;
  Span span_of(std::uint64_t index) const;
  std::string bytes_of(Span span, std::uint64_t index) const;
  void read_file(const Scratch& file, void* into, std::size_t size, std::uint64_t at) const;

  std::string folder_;
  Scratch data_, index_;
  // The data file: `data_on_file_` bytes written, then `buffered_` bytes in
  // the buffer, which the file's next bytes will be.
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t data_on_file_ = 0;
  // The bytes handed to writes, those in flight among them: where the
  // buffer's bytes will lie in the file.
  std::uint64_t data_sent_ = 0;
  // Where each change ends in the data file: entries 0 to
  // `ends_on_file_` - 1 in the index file, the rest in `ends_`. The index
  // file holds only ends of changes whose bytes are all in the data file.
  std::vector<std::uint64_t> ends_;
  std::uint64_t ends_on_file_ = 0;
  std::uint64_t kept_ = 0;
  std::uint64_t offered_ = 0;
  std::uint64_t most_ = UINT64_MAX;
  std::optional<std::string> fault_;
  // The buffer written while the other fills, and its write.
  std::unique_ptr<char[]> spare_;
  std::unique_ptr<Flight> flight_;
  bool flying_ = false;
  // Last: it goes first, waiting for the write in flight.
  std::unique_ptr<rt::dbf::Worker> worker_;
};

}  // namespace app
