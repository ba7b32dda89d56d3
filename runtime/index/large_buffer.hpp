// Room for the tens of megabytes a rebuild of a large index holds at once
// (its keys, their items in sorting), zero-filled. Mapped from the system in
// one piece and, where the system has them, in large pages: the first touch of
// each small page of a plain allocation costs the system a fault, and for
// 100 MB those faults took as long as sorting the keys.
#pragma once

#include <cstddef>

namespace rt::index {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(std::size_t bytes);  // raises std::bad_alloc when there is no room
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // 0: allocated with new
};

// A zero-filled array of `count` T (a type of plain bytes) in a LargeBuffer.
template <class T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t count) : buffer_(count * sizeof(T)), count_(count) {}
  T* data() const { return reinterpret_cast<T*>(buffer_.data()); }
  T& operator[](std::size_t i) const { return data()[i]; }
  std::size_t size() const { return count_; }

 private:
  LargeBuffer buffer_;
  std::size_t count_ = 0;
};

}  // namespace rt::index
