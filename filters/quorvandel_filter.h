// Base of every filter and render object.
#pragma once

#include <climits>
#include <cstdint>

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
