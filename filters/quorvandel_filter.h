// Base of every filter and render object.
#pragma once

#include <climits>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "framework/quorvandel_host.h"

// A filter holds its host pointer, its arrays and parameters by value, is started
// once by its own render(step, steps) and hands its chunk members to the host's
// parallel loop through a Task:
//   Task task = Task::make<&CopyImageFilter::render_chunk>(this);
//   return host->parallel_for(output.height, &task);
class QuorvandelFilter {
 public:
  virtual ~QuorvandelFilter() = default;
};

// The rows [first, end) of band `index` of `bands` bands over `height` rows: each band
// height / bands rows, the last one running to the last row.
struct RowBand {
  int first;
  int end;
};
inline RowBand row_band(int index, int bands, int height) {
  const int rows = height / bands;
  const int first = index * rows;
  return {first, index == bands - 1 ? height : first + rows};
}

// A progress count worked out in 64 bits, limited to the int progress takes.
inline int progress_value(int64_t v) {
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// Asks the system to back the whole 2 MB stretches of a large work block with
// large pages. A frame's work arrays are written for the first time right
// after they are taken, and a fresh block from the host costs one page fault
// per 4 KB on that first touch, which a large frame feels in time. Only a
// hint (the system may ignore it); the contents and the block stay the
// host's. Does nothing for blocks under two large pages or off Linux.
inline void advise_large_pages(void* data, int64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
  if (data == nullptr || bytes < static_cast<int64_t>(2 * kLargePage)) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + static_cast<uintptr_t>(bytes)) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// A work buffer taken from the host and given back when it goes out of scope,
// so every way out of a render releases it. Its size is width x height x bytes
// per pixel, computed in 64 bits by the host; a size the host cannot give
// leaves the buffer null (out of memory).
class WorkBuffer {
 public:
  WorkBuffer(QuorvandelHost* host, int64_t width, int64_t height, int64_t bytes_per_pixel)
      : host_(host), data_(host->allocate_image(width, height, bytes_per_pixel)) {}
  ~WorkBuffer() { host_->release(data_); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  void* get() const { return data_; }
  template <class T>
  T* as() const { return static_cast<T*>(data_); }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  QuorvandelHost* host_;
  void* data_;
};
