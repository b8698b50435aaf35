// Pieces the ray filters share: the buffer slots of a ray, the selection
// weight, progress in 64-bit arithmetic, the walk over the rays of a side, the
// normalizing pass and the order of the render passes.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "filters/ray_accumulation.h"
#include "filters/ray_geometry.h"
#include "filters/clear_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Four double channels, the 32-byte slot of the sample and sum buffers.
struct RaySlot {
  double c[4];
};

// Slot k of a ray buffer; the buffers keep two slots before index 0.
inline RaySlot& ray_slot(RaySlot* buffer, int k) { return buffer[k + 2]; }

// A sum buffer read at a fractional index t: linear between floor(t) and
// floor(t) + 1. Every index the filters read lies between -2 and the ray's
// last slot.
__attribute__((always_inline)) inline double ray_sum_at(const RaySlot* buffer, double t, int c) {
  const int i = ray_floor_index(t);
  const double u = ray_fraction(t, i);
  const RaySlot* p = buffer + (i + 2);
  return (1 - u) * p[0].c[c] + u * p[1].c[c];
}

// ray_sum_at(buffer, b, c) - ray_sum_at(buffer, a, c) for the four channels,
// as the pairs (0, 1) and (2, 3).
__attribute__((always_inline)) inline void ray_sum_between(const RaySlot* buffer, double a, double b, __m128d* c01,
                                                           __m128d* c23) {
  const int ia = ray_floor_index(a), ib = ray_floor_index(b);
  const double ua = ray_fraction(a, ia), ub = ray_fraction(b, ib);
  const double* pa = buffer[ia + 2].c;
  const double* pb = buffer[ib + 2].c;
  const __m128d va = _mm_set1_pd(ua), wa = _mm_set1_pd(1 - ua);
  const __m128d vb = _mm_set1_pd(ub), wb = _mm_set1_pd(1 - ub);
  const __m128d sb01 = _mm_add_pd(_mm_mul_pd(wb, _mm_loadu_pd(pb)), _mm_mul_pd(vb, _mm_loadu_pd(pb + 4)));
  const __m128d sb23 = _mm_add_pd(_mm_mul_pd(wb, _mm_loadu_pd(pb + 2)), _mm_mul_pd(vb, _mm_loadu_pd(pb + 6)));
  const __m128d sa01 = _mm_add_pd(_mm_mul_pd(wa, _mm_loadu_pd(pa)), _mm_mul_pd(va, _mm_loadu_pd(pa + 4)));
  const __m128d sa23 = _mm_add_pd(_mm_mul_pd(wa, _mm_loadu_pd(pa + 2)), _mm_mul_pd(va, _mm_loadu_pd(pa + 6)));
  *c01 = _mm_sub_pd(sb01, sa01);
  *c23 = _mm_sub_pd(sb23, sa23);
}

// The sample of a ray position, (1 - g) x p0 + g x p1 per channel in double,
// from two pixels of four float channels, as the pairs (0, 1) and (2, 3).
__attribute__((always_inline)) inline void ray_sample(const float* p0, const float* p1, double g, __m128d* c01,
                                                      __m128d* c23) {
  const __m128 a = _mm_loadu_ps(p0), b = _mm_loadu_ps(p1);
  const __m128d wa = _mm_set1_pd(1 - g), wb = _mm_set1_pd(g);
  *c01 = _mm_add_pd(_mm_mul_pd(wa, _mm_cvtps_pd(a)), _mm_mul_pd(wb, _mm_cvtps_pd(b)));
  *c23 = _mm_add_pd(_mm_mul_pd(wa, _mm_cvtps_pd(_mm_movehl_ps(a, a))),
                    _mm_mul_pd(wb, _mm_cvtps_pd(_mm_movehl_ps(b, b))));
}

// Adds the sample of a ray position to running sums, as the pairs (0, 1) and
// (2, 3): s + (1 - g) x p0, then + g x p1, per channel in double, from two
// pixels of four float channels.
__attribute__((always_inline)) inline void ray_add_sample(const float* p0, const float* p1, double g, __m128d* s01,
                                                          __m128d* s23) {
  const __m128 a = _mm_loadu_ps(p0), b = _mm_loadu_ps(p1);
  const __m128d u = _mm_set1_pd(1 - g), v = _mm_set1_pd(g);
  *s01 = _mm_add_pd(_mm_add_pd(*s01, _mm_mul_pd(_mm_cvtps_pd(a), u)), _mm_mul_pd(_mm_cvtps_pd(b), v));
  *s23 = _mm_add_pd(_mm_add_pd(*s23, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), u)),
                    _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(b, b)), v));
}

// Sample k of a ray at minor coordinate m into slot s and *c01, *c23 when its
// pixel lies inside (the caller's test; the minor index is m converted to int,
// the floor or the truncation as that test allows), else the slot's old value.
// major_row is the row (or column) of the position's major index.
__attribute__((always_inline)) inline void ray_sample_or_keep(double* s, bool inside, double m, int minor_size,
                                                              const unsigned char* major_row,
                                                              std::ptrdiff_t minor_stride, __m128d* c01,
                                                              __m128d* c23) {
  if (inside) {
    const int f = static_cast<int>(m);
    const double g = ray_fraction(m, f);
    const int f1 = f == minor_size - 1 ? f : f + 1;
    ray_sample(reinterpret_cast<const float*>(major_row + f * minor_stride),
               reinterpret_cast<const float*>(major_row + f1 * minor_stride), g, c01, c23);
    _mm_storeu_pd(s, *c01);
    _mm_storeu_pd(s + 2, *c23);
  } else {
    *c01 = _mm_loadu_pd(s);
    *c23 = _mm_loadu_pd(s + 2);
  }
}

// Byte strides of an image along a ray's major axis (rows when major_y, else
// columns) and across it.
template <class C_Image>
void ray_strides(const C_Image& image, bool major_y, std::ptrdiff_t* major, std::ptrdiff_t* minor) {
  *major = major_y ? image.row_stride : image.pixel_stride;
  *minor = major_y ? image.pixel_stride : image.row_stride;
}

// Whether ray_selection_weight reads the selection (else it is 1).
template <class C_ImageSelection>
bool ray_selection_used(const C_ImageSelection& selection, int source_w, int source_h) {
  return selection.has_pixels() && selection.width >= source_w && selection.height >= source_h;
}

// Slots of a ray buffer for a w x h image: every position plus two extra
// slots at each end and room for the interpolation's second index.
inline std::int64_t ray_buffer_slots(int w, int h) { return static_cast<std::int64_t>(w > h ? w : h) + 6; }

// Host progress for 64-bit counts: totals beyond an int are scaled down.
inline int ray_progress(QuorvandelHost* host, std::int64_t done, std::int64_t total, int threadID) {
  while (total > INT_MAX) {
    done /= 2;
    total /= 2;
  }
  return host->progress(static_cast<int>(done), static_cast<int>(total), threadID);
}

// Selection weight at a position: 1 without a selection image; with one that
// covers the source's pixel grid, the luminance times alpha of the selection
// read like the samples (at the major index, between minor indices f and f1
// with fraction g), divided by Max.
template <class C_ImageSelection>
double ray_selection_weight(const C_ImageSelection& selection, int source_w, int source_h, bool major_y,
                            int major, int f, int f1, double g) {
  if (!selection.has_pixels() || selection.width < source_w || selection.height < source_h) return 1.0;
  using Pixel = typename C_ImageSelection::Pixel;
  using Double = typename Pixel::DoublePixel;
  const Pixel& p0 = major_y ? selection.pixel(f, major) : selection.pixel(major, f);
  const Pixel& p1 = major_y ? selection.pixel(f1, major) : selection.pixel(major, f1);
  Double d;
  for (int c = 0; c < 4; ++c)
    d.channel[c] = (1 - g) * static_cast<double>(p0.channel[c]) + g * static_cast<double>(p1.channel[c]);
  const double factor = Pixel::integer_channels ? 1.0 / Pixel::max_value : 1.0;
  return d.luminance_alpha() * factor;
}

// The progress units of a ray filter, counted by every thread of a pass without
// loss. Only 32-bit words are made atomic (the 32-bit x86 line has no plain 64-bit
// atomic addition): a pass counts in a 32-bit word, which end_pass folds into the
// 64-bit total on the calling thread between passes. One pass counts at most a ray
// per border pixel or a row per image row, far below 2^32.
class RayProgressCounter {
 public:
  // The units counted before this one (passes folded and this pass), then one more.
  std::int64_t next() { return done_ + pass_.fetch_add(1, std::memory_order_relaxed); }
  // After a pass (no pass running): its count joins the total.
  void end_pass() { done_ += pass_.exchange(0, std::memory_order_relaxed); }
  void reset() {
    done_ = 0;
    pass_.store(0, std::memory_order_relaxed);
  }
  std::int64_t total() const { return done_ + pass_.load(std::memory_order_relaxed); }

 private:
  std::int64_t done_ = 0;
  std::atomic<std::uint32_t> pass_{0};
};

// The ray filters below share their passes through these members of the
// filter (C_Filter):
//   host, buffer, accumulation (the accumulation array), progress_total,
//   step, steps (fields of the filter's render);
//   ray_source() and ray_output(): the arrays the rays read and the
//   normalization writes (may be the same);
//   ray_origin_column() and ray_origin_row(): the origin in ray_source()'s
//   own columns and rows;
//   ray_progress_done(): the RayProgressCounter all passes count in;
//   Geometry: how a ray reaches its positions (ray_geometry.h);
//   sides: the RayAccumulation<Accumulation>* of the running passes.

// Calls visit(path) for every ray of one side that has positions.
template <class C_Geometry, class F>
void ray_visit_side(int side, int origin_x, int origin_y, int w, int h, F&& visit) {
  if (ray_side_skipped(side, origin_x, origin_y, w, h)) return;
  const int rays = ray_side_count(side, w, h);
  for (int i = 0; i < rays; ++i) {
    int tx, ty;
    ray_target(side, i, w, h, &tx, &ty);
    const typename C_Geometry::Path path = C_Geometry::path(origin_x, origin_y, w, h, tx, ty);
    if (path.count > 0) visit(path);
  }
}

// One progress unit of a ray filter's passes: reported as done of the
// filter's stage, then counted.
template <class C_Filter>
int ray_report(C_Filter& filter, int threadID) {
  return ray_progress(filter.host, filter.ray_progress_done().next() + filter.step * filter.progress_total,
                      filter.steps * filter.progress_total, threadID);
}

// Casts the rays of one side (0 top, 1 right, 2 bottom, 3 left) of a ray
// filter, calling cast(path) for each ray that has positions and reporting
// progress once per ray (also for a ray without positions); stops at the
// first status other than ok.
template <class C_Filter, class F>
int ray_cast_side(C_Filter& filter, int side, int threadID, F&& cast) {
  using Geometry = typename C_Filter::Geometry;
  QuorvandelHost* host = filter.host;
  const int w = filter.ray_source().width, h = filter.ray_source().height;
  const int ox = filter.ray_origin_column(), oy = filter.ray_origin_row();
  int status = host->status_ok();
  if (ray_side_skipped(side, ox, oy, w, h)) return status;
  const int rays = ray_side_count(side, w, h);
  for (int i = 0; i < rays; ++i) {
    int tx, ty;
    ray_target(side, i, w, h, &tx, &ty);
    const typename Geometry::Path path = Geometry::path(ox, oy, w, h, tx, ty);
    if (path.count > 0) cast(path);
    status = ray_report(filter, threadID);
    if (status != host->status_ok()) break;
  }
  return status;
}

// Divides a ray filter's accumulated colour by the weight for slice
// thread_index of thread_iterations slices of rows; a pixel without weight
// becomes 0.
template <class C_Filter>
int ray_normalize_rows(C_Filter& filter, int thread_index, int thread_iterations, int threadID) {
  QuorvandelHost* host = filter.host;
  int status = host->status_ok();
  const auto& output = filter.ray_output();
  const int h = filter.ray_source().height, w = filter.ray_source().width;
  const auto [first, end] = row_band(thread_index, thread_iterations, h);
  for (int y = first; y < end; ++y) {
    auto* a = filter.accumulation.row(y);
    auto* out = output.row(y);
    for (int x = 0; x < w; ++x, a = filter.accumulation.next(a), out = output.next(out)) {
      const float weight = a->weight;
      const double factor = weight != 0 ? 1.0 / weight : 0.0;
      for (int c = 0; c < 4; ++c) out->channel[c] = static_cast<float>(a->channel[c] * factor);
    }
    status = ray_report(filter, threadID);
    if (status != host->status_ok()) break;
  }
  return status;
}

// The loop members a ray filter hands to the parallel loop besides its own
// render_chunk: the normalization, the four sides one after another on one
// thread, and the two passes that find which sides reach which pixels.
template <class C_Filter>
class RaySideTasks {
 public:
  int normalize_chunk(int thread_index, int thread_iterations, int threadID) {
    return ray_normalize_rows(self(), thread_index, thread_iterations, threadID);
  }

  int sides_in_order(int /*thread_index*/, int /*thread_iterations*/, int threadID) {
    C_Filter& filter = self();
    const int parts = filter.ray_part_count();
    for (int part = 0; part < parts; ++part) {
      const int status = filter.render_chunk(part, parts, threadID);
      if (status != filter.host->status_ok()) return status;
    }
    return filter.host->status_ok();
  }

  // The parts the passes below run at the same time (thread_index): the four
  // sides. A filter that splits its sides further gives its own
  // ray_part_count, ray_visit_part and render_chunk for parts.
  int ray_part_count() const { return 4; }

  // Calls visit(path) for every ray of part `part` that has positions.
  template <class F>
  void ray_visit_part(int part, F&& visit) {
    C_Filter& filter = self();
    ray_visit_side<typename C_Filter::Geometry>(part, filter.ray_origin_column(), filter.ray_origin_row(),
                                                filter.ray_source().width, filter.ray_source().height, visit);
  }

  // First pass: which sides reach which pixels.
  int mark_chunk(int thread_index, int /*thread_iterations*/, int /*threadID*/) {
    C_Filter& filter = self();
    const int w = filter.ray_source().width, h = filter.ray_source().height;
    filter.ray_visit_part(thread_index, [&filter, thread_index, w, h](const auto& path) {
      filter.sides->mark_ray(thread_index, path.major_y,
                             [&](auto&& visit) { C_Filter::Geometry::positions(path, w, h, visit); });
    });
    return filter.host->status_ok();
  }

  // Second pass: how many additions of the side go to pixels that other sides reach too.
  int count_chunk(int thread_index, int /*thread_iterations*/, int /*threadID*/) {
    C_Filter& filter = self();
    const int w = filter.ray_source().width, h = filter.ray_source().height;
    filter.ray_visit_part(thread_index, [&filter, thread_index, w, h](const auto& path) {
      filter.sides->count_ray(thread_index, path.major_y,
                              [&](auto&& visit) { C_Filter::Geometry::positions(path, w, h, visit); });
    });
    return filter.host->status_ok();
  }

 private:
  C_Filter& self() { return static_cast<C_Filter&>(*this); }
};

// The four sides of a ray filter into the shared accumulation: marks and
// counts which sides reach which pixels, casts the rays (the sides at the same
// time, or one after another straight in where they overlap almost
// everywhere) and adds the deferred additions. The pixels receive their
// additions in the same order either way.
template <class C_Filter>
int ray_sides_pass(C_Filter& filter, RayAccumulation<typename C_Filter::Accumulation>& shared) {
  QuorvandelHost* host = filter.host;
  const std::int64_t w = filter.ray_source().width, h = filter.ray_source().height;
  const int parts = filter.ray_part_count();
  Task mark = Task::make<&C_Filter::mark_chunk>(&filter);
  int status = host->parallel_for(parts, &mark);
  if (status == host->status_ok()) {
    Task count = Task::make<&C_Filter::count_chunk>(&filter);
    status = host->parallel_for(parts, &count);
  }
  if (status != host->status_ok()) return status;
  if (shared.list_bytes() > w * h * 20) {
    // The sides overlap almost everywhere: one after another, straight in.
    shared.direct = true;
    Task task = Task::make<&C_Filter::sides_in_order>(&filter);
    status = host->parallel_for(1, &task);
  } else if (!shared.allocate_lists()) {
    status = host->status_out_of_memory();
  } else {
    Task task = Task::make<&C_Filter::render_chunk>(&filter);
    status = host->parallel_for(parts, &task);
  }
  filter.ray_progress_done().end_pass();
  if (status == host->status_ok()) shared.apply_lists();
  return status;
}

// The passes of a ray filter's render: marks and counts which sides reach
// which pixels, casts the rays of the four sides (one after another straight
// into the accumulation where the sides overlap almost everywhere) and
// normalizes. sides points at the shared accumulation while the passes run.
template <class C_Filter>
int ray_filter_passes(C_Filter& filter, RayAccumulation<typename C_Filter::Accumulation>*& sides, int step,
                      int steps) {
  QuorvandelHost* host = filter.host;
  filter.step = step;
  filter.steps = steps;
  filter.buffer = nullptr;
  const auto& source = filter.ray_source();
  const int w = source.width, h = source.height;
  if (w <= 0 || h <= 0 || source.data == nullptr) return host->status_ok();

  int status = host->status_ok();
  // Rows of the accumulation array are addressed with an int stride, so
  // wider images cannot be had (a negative width is refused as no memory).
  WorkBuffer memory(host, static_cast<std::int64_t>(w) * 20 <= INT_MAX ? w : -1, h, 20);
  if (!memory) return host->status_out_of_memory();
  filter.buffer = memory.get();
  filter.accumulation = make_top_down_array<typename C_Filter::Accumulation>(filter.buffer, w, h, source.x_offset,
                                                                            source.y_offset);
  filter.accumulation.premultiplied = true;
  filter.progress_total = 3 * static_cast<std::int64_t>(h) + 2 * static_cast<std::int64_t>(w);
  filter.ray_progress_done().reset();

  RayAccumulation<typename C_Filter::Accumulation> shared(host);
  sides = &shared;
  if (!shared.prepare(filter.accumulation)) status = host->status_out_of_memory();
  if (status == host->status_ok()) {
    ClearImageFilter<typename C_Filter::Accumulation> clear(host, filter.accumulation);
    status = clear.render(3 * step, 3 * steps);
  }
  if (status == host->status_ok()) status = ray_sides_pass(filter, shared);
  if (status == host->status_ok()) {
    Task task = Task::make<&C_Filter::normalize_chunk>(&filter);
    status = host->parallel_for(4, &task);
  }
  sides = nullptr;
  filter.buffer = nullptr;
  return status;
}
