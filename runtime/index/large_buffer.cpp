// Large buffers mapped from the system, in large pages where it offers them.
#include "runtime/index/large_buffer.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace rt::index {

namespace {

constexpr std::size_t large_page = std::size_t{2} << 20;

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes < large_page) {  // too small for a large page: plain memory
    data_ = new char[bytes == 0 ? 1 : bytes]();
    return;
  }
  mapped_ = (bytes + large_page - 1) / large_page * large_page;
  void* at = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(at, mapped_, MADV_HUGEPAGE);  // a hint: without it the buffer is the same, only slower to fill
#endif
  data_ = static_cast<char*>(at);
}

LargeBuffer::~LargeBuffer() { release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void LargeBuffer::release() {
  if (!data_) return;
  if (mapped_) ::munmap(data_, mapped_);
  else delete[] data_;
  data_ = nullptr;
}

}  // namespace rt::index
