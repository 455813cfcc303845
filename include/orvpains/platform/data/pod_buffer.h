// A growable array of plain values for the column storage (private to the data layer).
//
// Small arrays live on the heap. From 1 MiB on, an array lives in memory mapped for it
// alone and grows by remapping: its pages are not copied when it grows, the room reserved
// ahead costs address space only until it is written, and freeing it hands the memory
// back to the system at once. So a column that grows to N bytes costs about N bytes,
// where a vector growing by doubling may hold up to three times N while it moves.
// Not thread-safe; copies are deep. Raises std::bad_alloc when memory runs out.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace orv::ado::detail {

template <class T>
class PodBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodBuffer() = default;
  PodBuffer(const PodBuffer& other) { *this = other; }
  PodBuffer(PodBuffer&& other) noexcept { swap(other); }
  PodBuffer& operator=(const PodBuffer& other) {
    if (this != &other) {
      clear();
      reserve(other.size_);
      if (other.size_) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
      size_ = other.size_;
    }
    return *this;
  }
  PodBuffer& operator=(PodBuffer&& other) noexcept {
    if (this != &other) {
      PodBuffer gone;
      swap(gone);
      swap(other);
    }
    return *this;
  }
  ~PodBuffer() { Release(); }

  void swap(PodBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void push_back(T value) {
    if (size_ == capacity_) Grow(size_ + 1);
    data_[size_++] = value;
  }
  // Appends `n` values from `values`.
  void append(const T* values, size_t n) {
    if (n == 0) return;
    if (size_ + n > capacity_) Grow(size_ + n);
    std::memcpy(data_ + size_, values, n * sizeof(T));
    size_ += n;
  }
  // Grows (with `value`) or shrinks to `n` values.
  void resize(size_t n, T value = T{}) {
    if (n > capacity_) Grow(n);
    for (size_t i = size_; i < n; ++i) data_[i] = value;
    size_ = n;
  }
  void assign(size_t n, T value) {
    size_ = 0;
    resize(n, value);
  }
  void reserve(size_t n) {
    if (n > capacity_) Grow(n, true);
  }
  // Empties the array and frees its memory.
  void clear() { Release(); }

 private:
  static constexpr size_t kMapBytes = size_t{1} << 20;

  static size_t PageRound(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
  }

  void Grow(size_t at_least, bool exact = false) {
    size_t capacity = exact ? at_least : std::max({at_least, capacity_ * 2, size_t{8}});
    size_t bytes = capacity * sizeof(T);
    if (bytes < kMapBytes) {
      void* p = std::realloc(data_, bytes);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
    } else {
      bytes = PageRound(bytes);
      void* p;
      if (mapped_) {
        p = mremap(data_, PageRound(capacity_ * sizeof(T)), bytes, MREMAP_MAYMOVE);
      } else {
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
          if (size_) std::memcpy(p, data_, size_ * sizeof(T));
          std::free(data_);
        }
      }
      if (p == MAP_FAILED) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      mapped_ = true;
    }
    capacity_ = bytes / sizeof(T);
  }

  void Release() {
    if (mapped_) {
      munmap(data_, PageRound(capacity_ * sizeof(T)));
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace orv::ado::detail
