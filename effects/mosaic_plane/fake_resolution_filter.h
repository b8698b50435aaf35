// The mosaic plane's render object: the picture cut into square cells that lie
// on a virtual plane seen in perspective. Every output pixel is sampled by
// N x N sub-samples, each cast as a ray onto the plane into one cell of a grid
// as large as the output (or missing it). The accumulate pass adds the source
// colour under every landing sub-sample to its cell; the output pass gives each
// pixel the mean of its cells' averages, blended with the source by the share
// of its sub-samples that landed. An optional offset layer modulates one
// property of the plane per pixel ("alter").
#pragma once

#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "filters/matrix3.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/plane_rotation.h"
#include "filters/quorvandel_filter.h"

// What the offset layer alters (1-based choice values).
enum MosaicPlaneAlter : int {
  kMosaicAlterSize = 1,
  kMosaicAlterRotation = 2,
  kMosaicAlterPlane = 3,
  kMosaicAlterAxis = 4,
};

// C_Image is the host array of the source and the offset layer, C_ImageOut the
// host array of the output, both of one pixel depth.
template <class C_Image, class C_ImageOut>
class FakeResolutionFilter : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  using OutPixel = typename C_ImageOut::Pixel;
  using CellArray = AccumulationArray<Pixel::Max>;
  using Cell = typename CellArray::Pixel;
  static constexpr double kHalfPi = 1.5707963267948966;

  explicit FakeResolutionFilter(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) { return run_passes(step, steps, false); }
  virtual int render_with_offset_layer(int step, int steps) { return run_passes(step, steps, true); }

  virtual int accumulate_chunk(int thread_index, int thread_iterations, int threadID) {
    return accumulate_band<false>(thread_index, thread_iterations, threadID);
  }
  virtual int output_chunk(int thread_index, int thread_iterations, int threadID) {
    return output_band<false>(thread_index, thread_iterations, threadID);
  }
  virtual int accumulate_offset_chunk(int thread_index, int thread_iterations, int threadID) {
    return accumulate_band<true>(thread_index, thread_iterations, threadID);
  }
  virtual int output_offset_chunk(int thread_index, int thread_iterations, int threadID) {
    return output_band<true>(thread_index, thread_iterations, threadID);
  }

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;
  C_Image offset_image;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double orientation = 0.0;  // radians; render adds a quarter turn
  double plane = 0.0;
  double z_axis = 0.0;       // radians; render adds a quarter turn
  double share_axis = 0.0;
  double resolution = 15.0;  // render replaces it by the cell scale 1 / resolution
  double aspect = 0.0;
  double distance_factor = 0.5;
  double rotation_offset_x = 0.0;
  double rotation_offset_y = 0.0;
  double origin_offset_x = 0.0;  // render adds 0.5
  double origin_offset_y = 0.0;  // render adds 0.5
  double shear_strength = 0.0;
  int subsamples = 1;
  double pixel_scale_x = 1.0;
  double pixel_scale_y = 1.0;
  double offset_scale = 1.0;
  int alter = kMosaicAlterSize;
  void* cells = nullptr;
  CellArray cell_array;
  int step = 0;
  int steps = 1;
  std::recursive_mutex mutex;  // guards every addition to a cell

 private:
  // Values that hold for the whole frame.
  struct Frame {
    int width, height, n;
    double s, nn, distance, kx, ky, sS, cS, sS2, cS2;
  };
  // The plane of one set of angles and one cell scale.
  struct Plane {
    double sO, cO, sO2, cO2, scale;
    Matrix3 inverse{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Point3 normal;
  };
  // The plane of the current pixel of the offset passes, rebuilt only when the
  // offset value changes.
  struct PlaneCache {
    Plane plane;
    double m = 0.0;
    bool set = false;
  };
  // What a sub-sample column x contributes to every projection: the distance
  // to the origin and the viewing ray's x, for all rows alike.
  struct Column {
    double dx, px;
  };
  // One landing sub-sample of the accumulate pass: its cell and source column.
  struct Record {
    std::int32_t cell;
    std::int32_t column;
  };
  // A row's landing sub-samples while they wait to be added.
  struct WaitingRow {
    void* block = nullptr;
    std::int64_t count = 0;
  };
  // Sub-samples a row may hold in a buffer of its own (a row with more adds
  // while it projects), and rows that may wait with their buffers at once.
  static constexpr std::int64_t kMaxRecords = std::int64_t(1) << 18;
  static constexpr int kMaxWaitingRows = 32;

  int run_passes(int step_, int steps_, bool with_offset) {
    cells = nullptr;
    step = step_;
    steps = steps_;
    int n = 1;
    int status = host->thread_count(&n, output.height);
    if (status != host->status_ok()) return status;

    orientation += kHalfPi;
    z_axis += kHalfPi;
    origin_offset_x += 0.5;
    origin_offset_y += 0.5;
    resolution = 1 / (resolution > 0 ? resolution : 0.001);
    // A host that lets a value below the minimum through gets one sub-sample.
    if (subsamples < 1) subsamples = 1;

    const int w = output.width, h = output.height;
    if (output.data == nullptr || w <= 0 || h <= 0) return host->status_ok();
    if (w > INT_MAX / static_cast<int>(sizeof(Cell))) return host->status_out_of_memory();
    WorkBuffer grid(host, w, h, sizeof(Cell));
    if (!grid) return host->status_out_of_memory();
    cells = grid.get();
    WorkBuffer column_memory(host, std::int64_t(w) * subsamples, 1, sizeof(Column));
    if (!column_memory) return host->status_out_of_memory();
    columns = column_memory.as<Column>();
    fill_columns();
    WorkBuffer row_memory(host, h, 1, 1);
    if (!row_memory) return host->status_out_of_memory();
    grid_rows = row_memory.as<unsigned char>();
    std::memset(grid_rows, 0, static_cast<std::size_t>(h));
    WorkBuffer waiting_memory(host, h, 1, sizeof(WaitingRow));
    if (!waiting_memory) return host->status_out_of_memory();
    waiting = waiting_memory.as<WaitingRow>();
    for (int r = 0; r < h; ++r) waiting[r] = WaitingRow();
    turn = 0;
    adding = false;
    waiting_rows = 0;
    cell_array = make_top_down_array<CellArray>(cells, w, h, source.x_offset, source.y_offset);
    cell_array.premultiplied = true;

    {
      // One row per index: the rows add into the cells in row order (see
      // accumulate_band), so the sums do not depend on the thread count.
      Task task = with_offset ? Task::make<&FakeResolutionFilter::accumulate_offset_chunk>(this)
                              : Task::make<&FakeResolutionFilter::accumulate_chunk>(this);
      status = host->parallel_for(h, &task);
    }
    if (status == host->status_ok()) {
      Task task = with_offset ? Task::make<&FakeResolutionFilter::output_offset_chunk>(this)
                              : Task::make<&FakeResolutionFilter::output_chunk>(this);
      status = host->parallel_for(n, &task);
    }
    // Every row handed in has been added when the loop returns; a host that
    // skipped a row would leave buffers behind, given back here.
    for (int r = 0; r < h; ++r) host->release(waiting[r].block);
    cells = nullptr;
    columns = nullptr;
    grid_rows = nullptr;
    waiting = nullptr;
    return status;
  }

  void fill_columns() {
    const Frame f = frame();
    for (int j = 0; j < f.width; ++j)
      for (int l = 0; l < f.n; ++l) {
        const double x = (l + 0.5) * f.s + (j - 0.5);
        Column& c = columns[std::int64_t(j) * f.n + l];
        c.dx = (origin_x - x) * pixel_scale_x;
        c.px = (x * pixel_scale_x - pixel_scale_x * f.width * 0.5) / f.distance;
      }
  }

  Frame frame() const {
    Frame f;
    f.width = output.width;
    f.height = output.height;
    f.n = subsamples;
    f.s = 1.0 / f.n;
    f.nn = static_cast<double>(static_cast<std::int64_t>(f.n) * f.n);
    f.distance = (pixel_scale_x * f.width + pixel_scale_y * f.height) * distance_factor;
    if (aspect > 0) {
      f.kx = 1 - aspect;
      f.ky = 1 / (1 - aspect);
    } else {
      f.kx = 1 / (1 + aspect);
      f.ky = 1 + aspect;
    }
    f.sS = std::sin(share_axis);
    f.cS = std::cos(share_axis);
    f.sS2 = std::sin(share_axis + kHalfPi);
    f.cS2 = std::cos(share_axis + kHalfPi);
    return f;
  }

  static Plane make_plane(double orientation_, double plane_, double z_axis_, double scale) {
    Plane p;
    p.scale = scale;
    p.sO = std::sin(orientation_);
    p.cO = std::cos(orientation_);
    p.sO2 = std::sin(orientation_ + kHalfPi);
    p.cO2 = std::cos(orientation_ + kHalfPi);
    const PlaneRotation rotation = make_plane_rotation(plane_, z_axis_);
    p.inverse = rotation.inverse;
    p.normal = rotation.normal;
    return p;
  }

  Plane plain_plane() const { return make_plane(orientation, plane, z_axis, resolution); }

  // The plane of pixel (j, i) in the offset passes; the offset pixel is read at
  // the pixel's place in the common coordinates of `image` (the source in the
  // accumulate pass, the output in the output pass), clamped into the layer.
  template <class C_Array>
  const Plane& offset_plane(PlaneCache& cache, const C_Array& image, int j, int i) const {
    double m = 0.0;
    if (offset_image.has_pixels()) {
      std::int64_t ox = std::int64_t(image.x_offset) - offset_image.x_offset + j;
      std::int64_t oy = std::int64_t(image.y_offset) - offset_image.y_offset + i;
      ox = ox < 0 ? 0 : ox >= offset_image.width ? offset_image.width - 1 : ox;
      oy = oy < 0 ? 0 : oy >= offset_image.height ? offset_image.height - 1 : oy;
      m = offset_value(offset_image.pixel(static_cast<int>(ox), static_cast<int>(oy)));
    }
    if (!cache.set || !(m == cache.m)) {
      double o = orientation, p = plane, z = z_axis, scale = resolution;
      switch (alter) {
        case kMosaicAlterSize:
          scale = resolution / (m + 1);
          break;
        case kMosaicAlterRotation:
          o += m;
          break;
        case kMosaicAlterPlane:
          p += m;
          break;
        default:
          z += m;
          break;
      }
      cache.plane = make_plane(o, p, z, scale);
      cache.m = m;
      cache.set = true;
    }
    return cache.plane;
  }

  // offset scale x (R + G + B) / (3 Max) x A / Max, in the order and precision
  // of each depth.
  double offset_value(const Pixel& p) const {
    if constexpr (Pixel::integer_channels) {
      const int sum = int(p.red()) + int(p.green()) + int(p.blue());
      return offset_scale * (1.0 / (3.0 * Pixel::Max)) * sum * (p.alpha() / static_cast<double>(Pixel::Max));
    } else {
      const float sum = (p.red() + p.green()) + p.blue();
      return offset_scale * (1.0 / 3.0) * sum * p.alpha();
    }
  }

  // Whole part for the cell grid: truncation, minus 1 below 0 (-2.0 gives -3).
  // NaN, infinities and values beyond the int range give false.
  static bool grid_coordinate(double v, int half, int size, std::int64_t* out) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return false;
    std::int64_t f = static_cast<std::int64_t>(v);
    if (v < 0) f -= 1;
    const std::int64_t c = f + half;
    if (c < 0 || c >= size) return false;
    *out = c;
    return true;
  }

  // The cell (y x width + x) where the sub-sample of column c and row y lands,
  // or -1 when it misses. Both passes project through here, so they always agree.
  std::ptrdiff_t project(const Frame& f, const Plane& p, const Column& c, double dy, double py) const {
    const double dx = c.dx, px = c.px;
    const double den = (p.normal.x * px + p.normal.z) + p.normal.y * py;
    if (den == 0) return -1;
    const double t = (0 - (p.normal.x * dx + p.normal.y * dy)) / den;
    if (!(f.distance > 1 + t)) return -1;
    const Point3 q = Point3(dx + px * t, dy + py * t, t) * p.inverse;
    const double u = q.x * p.scale + rotation_offset_x;
    const double v = p.scale * q.y + rotation_offset_y;
    const double X = (p.sO * u + p.sO2 * v - rotation_offset_x) * f.kx;
    const double Y = (p.cO * u + p.cO2 * v + rotation_offset_y) * f.ky;
    const double g = (X - origin_x) * f.sS + (Y - origin_y) * f.cS;
    const double X2 = X + f.sS2 * g * shear_strength + origin_offset_x;
    const double Y2 = Y + g * f.cS2 * shear_strength + origin_offset_y;
    std::int64_t cx, cy;
    if (!grid_coordinate(X2, f.width / 2, f.width, &cx) || !grid_coordinate(Y2, f.height / 2, f.height, &cy))
      return -1;
    return static_cast<std::ptrdiff_t>(cy * f.width + cx);
  }

  // Calls sink(cell, j) for every landing sub-sample of the pixels j0 .. j1 - 1
  // of row i, in the order column, sub-sample row, sub-sample column.
  template <bool C_Offset, class C_Array, class C_Sink>
  void visit_columns(const Frame& f, const Plane& fixed, PlaneCache& cache, const C_Array& image, int i, int j0,
                     int j1, C_Sink&& sink) const {
    for (int j = j0; j < j1; ++j) {
      const Plane& p = C_Offset ? offset_plane(cache, image, j, i) : fixed;
      const Column* column = columns + std::int64_t(j) * f.n;
      for (int k = 0; k < f.n; ++k) {
        const double y = k * f.s + (0.5 * f.s + (i - 0.5));
        const double dy = (origin_y - y) * pixel_scale_y;
        const double py = (y * pixel_scale_y - pixel_scale_y * f.height * 0.5) / f.distance;
        for (int l = 0; l < f.n; ++l) {
          const std::ptrdiff_t c = project(f, p, column[l], dy, py);
          if (c >= 0) sink(c, j);
        }
      }
    }
  }

  // The source row i, or null where the output row lies outside the source:
  // pixels outside the source count as transparent black in both passes.
  const Pixel* source_row(int i) const {
    if (source.data == nullptr || i < 0 || i >= source.height) return nullptr;
    return source.row(i);
  }
  void source_at(const Pixel* row, int j, double* v) const {
    if (row == nullptr || j >= source.width) {
      v[0] = v[1] = v[2] = v[3] = 0.0;
      return;
    }
    const Pixel& p = *source.at(const_cast<Pixel*>(row), j);
    for (int c = 0; c < 4; ++c) v[c] = static_cast<double>(p.channel[c]);
  }
  // The grid row (cells lo .. hi - 1) the last addition went to.
  struct OpenRow {
    std::ptrdiff_t lo = 0, hi = 0;
  };
  // A grid row is cleared when the first sub-sample lands in it: most settings
  // use a small part of the grid, and the rest is never touched (a host that
  // hands out fresh memory never has to page it in).
  Cell& cell_to_add(std::ptrdiff_t c, OpenRow& open) {
    if (c < open.lo || c >= open.hi) {
      const std::ptrdiff_t w = output.width;
      const std::ptrdiff_t cy = c / w;
      if (!grid_rows[cy]) {
        std::memset(static_cast<unsigned char*>(cells) + cy * w * std::ptrdiff_t(sizeof(Cell)), 0,
                    static_cast<std::size_t>(w) * sizeof(Cell));
        grid_rows[cy] = 1;
      }
      open.lo = cy * w;
      open.hi = open.lo + w;
    }
    return reinterpret_cast<Cell*>(cells)[c];
  }
  void add_to_cell(std::ptrdiff_t c, const Pixel* row, int j, OpenRow& open) {
    Cell& cell = cell_to_add(c, open);
    if (row != nullptr && j < source.width) {
      const Pixel& p = *source.at(const_cast<Pixel*>(row), j);
      for (int ch = 0; ch < 4; ++ch) cell.channel[ch] += static_cast<float>(p.channel[ch]);
    }
    cell.weight += 1.0f;
  }

  // Rows add into the shared cells one at a time and in row order, so the
  // order of additions into every cell is that of a single thread, whatever
  // the number of threads. A row projects its sub-samples into a buffer of its
  // own (in parallel with the other rows) and hands the buffer in; whichever
  // thread hands in the row that comes next adds it and every following row
  // already handed in. No thread waits for another, except a row without a
  // buffer (it adds while it projects, when its turn has come) and a row that
  // finds too many buffers waiting. The parallel loop hands out its indices in
  // increasing order, so the row that comes next has always started.
  template <bool C_Offset>
  int accumulate_band(int thread_index, int thread_iterations, int threadID) {
    const Frame f = frame();
    const auto [first, last] = row_band(thread_index, thread_iterations, f.height);
    const Plane fixed = C_Offset ? Plane() : plain_plane();
    PlaneCache cache;
    const std::int64_t per_row = std::int64_t(f.width) * f.n * f.n;
    int status = host->status_ok();
    for (int i = first; i < last; ++i) {
      {
        std::unique_lock<std::mutex> lock(turn_mutex);
        turn_changed.wait(lock, [&] { return waiting_rows < kMaxWaitingRows || turn == i; });
      }
      void* block = per_row <= kMaxRecords ? host->allocate_image(per_row, 1, sizeof(Record)) : nullptr;
      if (block != nullptr) {
        Record* records = static_cast<Record*>(block);
        std::int64_t count = 0;
        visit_columns<C_Offset>(f, fixed, cache, source, i, 0, f.width, [&](std::ptrdiff_t c, int j) {
          records[count++] = {static_cast<std::int32_t>(c), j};
        });
        hand_in(i, block, count);
      } else {
        add_in_turn<C_Offset>(f, fixed, cache, i);
      }
      status = host->progress(i + 2 * f.height * step, 2 * f.height * steps, threadID);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  void hand_in(int row, void* block, std::int64_t count) {
    {
      std::lock_guard<std::mutex> lock(turn_mutex);
      waiting[row] = {block, count};
      ++waiting_rows;
      if (adding || turn != row) return;  // the thread adding, or the row before, takes it
      adding = true;
    }
    add_waiting_rows();
  }

  // Adds the waiting rows from the turn on, until a row has not been handed in.
  void add_waiting_rows() {
    for (;;) {
      WaitingRow next;
      int row;
      {
        std::lock_guard<std::mutex> lock(turn_mutex);
        row = turn;
        if (row >= output.height || waiting[row].block == nullptr) {
          adding = false;
          turn_changed.notify_all();
          return;
        }
        next = waiting[row];
        waiting[row] = WaitingRow();
      }
      {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const Record* records = static_cast<const Record*>(next.block);
        const Pixel* source_pixels = source_row(row);
        OpenRow open;
        for (std::int64_t r = 0; r < next.count; ++r)
          add_to_cell(records[r].cell, source_pixels, records[r].column, open);
      }
      host->release(next.block);
      std::lock_guard<std::mutex> lock(turn_mutex);
      turn = row + 1;
      --waiting_rows;
    }
  }

  // A row without a buffer: waits for its turn, adds while it projects, then
  // adds the rows handed in meanwhile.
  template <bool C_Offset>
  void add_in_turn(const Frame& f, const Plane& fixed, PlaneCache& cache, int i) {
    {
      std::unique_lock<std::mutex> lock(turn_mutex);
      turn_changed.wait(lock, [&] { return turn == i && !adding; });
      adding = true;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      const Pixel* source_pixels = source_row(i);
      OpenRow open;
      visit_columns<C_Offset>(f, fixed, cache, source, i, 0, f.width,
                              [&](std::ptrdiff_t c, int j) { add_to_cell(c, source_pixels, j, open); });
    }
    {
      std::lock_guard<std::mutex> lock(turn_mutex);
      turn = i + 1;
    }
    add_waiting_rows();
  }

  template <bool C_Offset>
  int output_band(int thread_index, int thread_iterations, int threadID) {
    const Frame f = frame();
    const auto [first, last] = row_band(thread_index, thread_iterations, f.height);
    const Plane fixed = C_Offset ? Plane() : plain_plane();
    PlaneCache cache;
    const Cell* grid = static_cast<const Cell*>(cells);
    // The average of the cell last hit: neighbouring sub-samples mostly share one.
    std::ptrdiff_t last_cell = -1;
    double average[4] = {0.0, 0.0, 0.0, 0.0};
    int status = host->status_ok();
    for (int i = first; i < last; ++i) {
      const Pixel* row = source_row(i);
      OutPixel* out = output.row(i);
      for (int j = 0; j < f.width; ++j, out = output.next(out)) {
        int hits = 0;
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        visit_columns<C_Offset>(f, fixed, cache, output, i, j, j + 1, [&](std::ptrdiff_t c, int) {
          if (c != last_cell) {
            // A cell nothing added to (possible only when source and output
            // lie apart in the offset passes) counts as a miss; so does one in
            // a grid row nothing landed in, which was never cleared.
            if (!grid_rows[c / f.width]) return;
            const Cell& cell = grid[c];
            if (cell.weight == 0) return;
            const double inv_count = 1 / static_cast<double>(cell.weight);
            for (int ch = 0; ch < 4; ++ch) average[ch] = static_cast<double>(cell.channel[ch]) * inv_count;
            last_cell = c;
          }
          ++hits;
          for (int ch = 0; ch < 4; ++ch) sum[ch] += average[ch];
        });
        const double inv = hits > 0 ? 1.0 / hits : 0.0;
        const double frac = hits / f.nn;
        double src[4];
        source_at(row, j, src);
        out->set(src[0] + (sum[0] * inv - src[0]) * frac, src[1] + (sum[1] * inv - src[1]) * frac,
                 src[2] + (sum[2] * inv - src[2]) * frac, src[3] + (sum[3] * inv - src[3]) * frac);
      }
      status = host->progress(f.height + i + 2 * f.height * step, 2 * f.height * steps, threadID);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  Column* columns = nullptr;           // per sub-sample column, from allocate; null outside render
  unsigned char* grid_rows = nullptr;  // per grid row: 1 once cleared; from allocate
  WaitingRow* waiting = nullptr;       // per row: its handed-in buffer; from allocate
  std::mutex turn_mutex;               // guards turn, adding, waiting and waiting_rows
  std::condition_variable turn_changed;
  int turn = 0;          // the row whose additions come next
  bool adding = false;   // a thread adds rows
  int waiting_rows = 0;  // rows handed in, not yet added
};
