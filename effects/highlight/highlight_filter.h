// The highlight bloom's streaks: for each of N directions evenly spaced round
// the circle, the light of every pixel is carried along parallel lines and
// fades with distance; the sum of all directions replaces the image.
#pragma once

#include <emmintrin.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "filters/clear_image_filter.h"
#include "filters/copy_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "filters/ray_accumulation.h"
#include "filters/ray_filter_support.h"
#include "filters/ray_geometry.h"

// The vanishing point of a streak in one direction: a coordinate of about a
// million pixels times the pixel scale. Scales above about 2147 carry it
// beyond the int range, so it is limited to that range before it is
// truncated; NaN (an infinite scale along a zero sine) reads as 0.
inline int highlight_vanishing_coordinate(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// The decay (min(1, scale / radius)) or the weight (min(2, 2 x scale /
// (radius x N))) per step of a streak: capped from above, a quotient that is
// not a number stays so (the composite clears it before any lookup).
inline double highlight_capped(double quotient, double cap) { return quotient > cap ? cap : quotient; }

// C_Image is the float work array of the depth (four float channels); the
// filter reads the selected highlights from it and leaves the summed streaks
// in it. Every streak is a line pass over the four image sides (four
// iterations of the parallel loop adding into one accumulation array through
// RayAccumulation, so the result is the same at every thread count) and a
// normalisation that adds the weighted mean into `result`.
template <class C_Image>
class HighlightFilter : public QuorvandelFilter, public RaySideTasks<HighlightFilter<C_Image>> {
 public:
  using WorkPixel = typename C_Image::Pixel;
  using Accumulation = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 1, WorkPixel::Max>, false, false>;
  using Result = PixelArray<typename WorkPixel::FloatPixel, false, false>;
  using Geometry = LineRayGeometry;
  static_assert(std::is_same<typename WorkPixel::Channel, float>::value && sizeof(WorkPixel) == 4 * sizeof(float),
                "work pixels of four float channels");

  HighlightFilter(QuorvandelHost* host, const C_Image& image, double radius, int streak_count, double angle,
                  double scale_x, double scale_y)
      : host(host),
        image(image),
        radius(radius),
        streak_count(streak_count),
        angle(angle),
        scale_x(scale_x),
        scale_y(scale_y) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    accumulation_buffer = nullptr;
    result_buffer = nullptr;
    const int w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || image.data == nullptr) return host->status_ok();
    const std::int64_t n = streak_count > 0 ? streak_count : 0;
    progress_total = h + n * (2 * (static_cast<std::int64_t>(w) + h) + 2 * static_cast<std::int64_t>(h));
    progress_done.reset();

    // Both blocks go back on every way out. Rows are addressed with an int
    // stride, so wider images cannot be had (a negative width is refused).
    WorkBuffer accumulation_memory(host, static_cast<std::int64_t>(w) * 20 <= INT_MAX ? w : -1, h, 20);
    if (!accumulation_memory) return host->status_out_of_memory();
    WorkBuffer result_memory(host, w, h, 16);
    if (!result_memory) return host->status_out_of_memory();
    accumulation_buffer = accumulation_memory.get();
    result_buffer = result_memory.get();
    const int status = run_passes();
    accumulation_buffer = nullptr;
    result_buffer = nullptr;
    return status;
  }

  // The lines of part thread_index of the streak streak_index (a run of the
  // lines of the sides 0 top, 1 right, 2 bottom, 3 left, in that order),
  // reporting progress once per line (also for a line without steps).
  int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int part = thread_index;
    int status = host->status_ok();
    for_each_part_line(part, [&](const LineRayPath& path) {
      if (path.count > 0) cast(part, path);
      status = ray_report(*this, threadID);
      return status == host->status_ok();
    });
    return status;
  }

  // The parts the shared passes run at the same time: the lines of the
  // streak's sides in order, cut into runs of about equal steps, so that a
  // streak along a row or column (one side doing nearly all the work) still
  // spreads over the processors.
  int ray_part_count() const { return kRayParts; }

  template <class F>
  void ray_visit_part(int part, F&& visit) {
    for_each_part_line(part, [&](const LineRayPath& path) {
      if (path.count > 0) visit(path);
      return true;
    });
  }

  // Normalisation of band thread_index of thread_iterations bands of rows:
  // the weighted mean of every cell is added to `result` and the cell
  // emptied for the next streak.
  int normalize_chunk(int thread_index, int thread_iterations, int threadID) {
    int status = host->status_ok();
    const int h = image.height, w = image.width;
    const auto [first, end] = row_band(thread_index, thread_iterations, h);
    // The first streak adds to a `result` of zeros (+0: the sum keeps its
    // value, a -0 product turns +0) without reading it; the last leaves the
    // cells as they are, as no streak follows.
    const bool first_streak = streak_index == 0, last_streak = streak_index == streak_count - 1;
    for (int y = first; y < end; ++y) {
      auto* a = accumulation.row(y);
      auto* out = result.row(y);
      for (int x = 0; x < w; ++x, a = accumulation.next(a), out = result.next(out)) {
        const float weight = a->weight;
        const double factor = weight != 0 ? 1.0 / weight : 0.0;
        for (int c = 0; c < 4; ++c) {
          const double sum = first_streak ? 0.0 : static_cast<double>(out->channel[c]);
          out->channel[c] = static_cast<float>(sum + a->channel[c] * factor);
        }
        if (!last_streak) {
          for (int c = 0; c < 4; ++c) a->channel[c] = 0;
          a->weight = 0;
        }
      }
      status = ray_report(*this, threadID);
      if (status != host->status_ok()) break;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image image;
  double radius;
  int streak_count;
  double angle;
  double scale_x;
  double scale_y;
  void* accumulation_buffer = nullptr;
  void* result_buffer = nullptr;
  Accumulation accumulation;
  Result result;
  int streak_index = 0;
  int step = 0;
  int steps = 1;
  std::int64_t progress_total = 0;
  RayProgressCounter progress_done;

  // What the shared ray passes read: the lines of a streak run from its
  // vanishing point (in the image's own columns and rows) to the border.
  const C_Image& ray_source() const { return image; }
  int ray_origin_column() const { return vanishing_x; }
  int ray_origin_row() const { return vanishing_y; }
  RayProgressCounter& ray_progress_done() { return progress_done; }

 private:
  int run_passes() {
    const int w = image.width, h = image.height;
    accumulation = make_top_down_array<Accumulation>(accumulation_buffer, w, h, image.x_offset, image.y_offset);
    accumulation.premultiplied = true;
    result = make_top_down_array<Result>(result_buffer, w, h, image.x_offset, image.y_offset);
    result.premultiplied = true;

    int status = host->status_ok();
    // The first streak's normalisation writes every pixel of `result`, so it
    // is cleared only when no streak runs.
    if (streak_count < 1) {
      ClearImageFilter<Result> clear_result(host, result);
      status = clear_result.render(step, steps);
    }
    if (status == host->status_ok()) {
      ClearImageFilter<Accumulation> clear_accumulation(host, accumulation);
      status = clear_accumulation.render(step, steps);
    }
    // One side-bit map for all streaks, cleared between them.
    RayAccumulation<Accumulation> shared(host);
    if (status == host->status_ok() && streak_count > 0 && !shared.prepare(accumulation))
      status = host->status_out_of_memory();
    for (int i = 0; i < streak_count && status == host->status_ok(); ++i) {
      streak_index = i;
      set_up_streak(i);
      if (i > 0) shared.restart();
      sides = &shared;
      status = ray_sides_pass(*this, shared);
      sides = nullptr;
      if (status != host->status_ok()) break;
      Task task = Task::make<&HighlightFilter::normalize_chunk>(this);
      status = host->parallel_for(h, &task);
      progress_done.end_pass();
    }
    if (status == host->status_ok()) {
      CopyImageFilter<Result, C_Image> copy(host, result, image, kAlphaFromSource, 0, 0);
      status = copy.render(step + 1, steps);
    }
    return status;
  }

  // Calls visit(path) for the lines of part `part` in order while it returns true.
  template <class F>
  void for_each_part_line(int part, F&& visit) {
    const int w = image.width, h = image.height;
    for (std::int64_t line = part_begin[part]; line < part_begin[part + 1]; ++line) {
      int side = 0;
      while (line >= side_end[side]) ++side;
      const int i = static_cast<int>(line - (side > 0 ? side_end[side - 1] : 0));
      int tx, ty;
      ray_target(side, i, w, h, &tx, &ty);
      if (!visit(Geometry::path(vanishing_x, vanishing_y, w, h, tx, ty))) return;
    }
  }

  // The lines of the streak numbered side after side (a side without lines
  // when the vanishing point lies beyond it), cut into kRayParts runs of
  // about equal work: the steps of the lines plus one per line.
  void cut_parts() {
    const int w = image.width, h = image.height;
    std::int64_t lines = 0, work = 0;
    for (int side = 0; side < 4; ++side) {
      if (!ray_side_skipped(side, vanishing_x, vanishing_y, w, h)) {
        const int rays = ray_side_count(side, w, h);
        for (int i = 0; i < rays; ++i) {
          int tx, ty;
          ray_target(side, i, w, h, &tx, &ty);
          work += 1 + Geometry::path(vanishing_x, vanishing_y, w, h, tx, ty).count;
        }
        lines += rays;
      }
      side_end[side] = lines;
    }
    part_begin[0] = 0;
    std::int64_t line = 0, done = 0;
    for (int part = 1; part < kRayParts; ++part) {
      const std::int64_t goal = work * part / kRayParts;
      while (line < lines && done < goal) {
        int side = 0;
        while (line >= side_end[side]) ++side;
        int tx, ty;
        ray_target(side, static_cast<int>(line - (side > 0 ? side_end[side - 1] : 0)), w, h, &tx, &ty);
        done += 1 + Geometry::path(vanishing_x, vanishing_y, w, h, tx, ty).count;
        ++line;
      }
      part_begin[part] = line;
    }
    part_begin[kRayParts] = lines;
  }

  // The vanishing point, decay and weight of streak i.
  void set_up_streak(int i) {
    const double theta = static_cast<double>(i) * 6.283185307179586 / static_cast<double>(streak_count) + angle;
    // The column comes from scale_y and the row from scale_x: the streak
    // turns with the picture as the host shows it.
    vanishing_x = highlight_vanishing_coordinate((999999 * std::sin(theta)) * scale_y);
    vanishing_y = highlight_vanishing_coordinate((999999 * std::cos(theta)) * scale_x);
    const double n = streak_count;
    decay_x = highlight_capped(scale_x / radius, 1.0);
    weight_x = highlight_capped(2 * scale_x / (radius * n), 2.0);
    decay_y = highlight_capped(scale_y / radius, 1.0);
    weight_y = highlight_capped(2 * scale_y / (radius * n), 2.0);
    cut_parts();
  }

  // One line, from the far end inside the image to its border pixel: at each
  // step inside, the interpolated sample joins the running sums, which are
  // laid on the step's two cells with the weight and the interpolation
  // shares; at every step, inside or not, the sums fade by 1 - d.
  void cast(int part, const LineRayPath& path) {
    const int minor_size = path.major_y ? image.width : image.height;
    const double fade = 1 - (path.major_y ? decay_y : decay_x);
    const double weight = path.major_y ? weight_y : weight_x;
    std::ptrdiff_t major_stride, minor_stride;
    ray_strides(image, path.major_y, &major_stride, &minor_stride);
    const typename RayAccumulation<Accumulation>::RayAdder adder = sides->adder(part, path.major_y);
    const __m128d keep = _mm_set1_pd(fade);
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    for (int k = 0; k < path.count; ++k) {
      const int major = path.first + k * path.step;
      int f = 0;
      double g = 0;
      if (LineRayGeometry::floor_inside(path.minor_at(major), minor_size, &f, &g)) {
        const int f1 = f == minor_size - 1 ? f : f + 1;
        const unsigned char* row = image.data + major * major_stride;
        ray_add_sample(reinterpret_cast<const float*>(row + f * minor_stride),
                       reinterpret_cast<const float*>(row + f1 * minor_stride), g, &s01, &s23);
        const __m128d wu = _mm_set1_pd(weight * (1 - g)), wv = _mm_set1_pd(weight * g);
        adder.add_values(major, f, _mm_mul_pd(s01, wu), _mm_mul_pd(s23, wu), static_cast<float>(1 - g));
        adder.add_values(major, f1, _mm_mul_pd(s01, wv), _mm_mul_pd(s23, wv), static_cast<float>(g));
      }
      s01 = _mm_mul_pd(s01, keep);
      s23 = _mm_mul_pd(s23, keep);
    }
  }

  RayAccumulation<Accumulation>* sides = nullptr;
  int vanishing_x = 0;
  int vanishing_y = 0;
  double decay_x = 1.0, weight_x = 2.0, decay_y = 1.0, weight_y = 2.0;
  std::int64_t side_end[4] = {};                // lines of the sides up to each one's end
  std::int64_t part_begin[kRayParts + 1] = {};  // first line of each part, then the count
  friend class RaySideTasks<HighlightFilter<C_Image>>;
};
