// Sets every pixel of a float work or accumulation array to zero.
#pragma once

#include <cstddef>
#include <cstring>

#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// One row per iteration of the host's parallel loop; every byte of the row's
// pixels (width x pixel stride bytes, the weight of an accumulation pixel
// included) becomes 0.
template <class C_Image>
class ClearImageFilter : public QuorvandelFilter {
 public:
  ClearImageFilter(QuorvandelHost* host, const C_Image& image) : host(host), image(image) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    if (image.data == nullptr || image.width <= 0 || image.height <= 0) return host->status_ok();
    Task task = Task::make<&ClearImageFilter::render_chunk>(this);
    return host->parallel_for(image.height, &task);
  }

  virtual int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.pixel_stride);
    std::memset(image.row_bytes(thread_index), 0, bytes);
    const int height = image.height;
    return host->progress(thread_index + height * step, height * steps, threadID);
  }

  QuorvandelHost* host;
  C_Image image;
  int step = 0;
  int steps = 1;
};
