// Box blur with real-valued half-widths: the outermost row and column of the
// window count with the fractional part of the radius. Optionally in linear
// light; honours the premultiplied state of source and output.
#pragma once

#include <emmintrin.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>

#include "filters/edge_mode.h"
#include "filters/linear_light.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// C_Exact selects how colour goes to and from linear light:
//   1  to_linear on every pixel read and from_linear on every pixel written,
//      only with gamma correction;
//   0  through the decode table on read and the encode table on write, always
//      (without gamma correction the tables are identity ramps).
// Both forms fill the two tables. The blur slides running sums down the
// columns and along the rows, so its cost per pixel does not depend on the
// radius; it runs on the host's threads (see Schedule below).
//
// The four channels of a sum travel as two SSE2 lane pairs, (red, green) and
// (blue, alpha); every lane sees exactly the double operations, in exactly the
// order, of the one-channel-at-a-time formulas written next to them (the one
// shortcut, for whole radii on integer channels, is explained at slide).
template <class C_Image, class C_ImageOut, int C_Exact>
class BoxBlurFilter : public QuorvandelFilter {
 public:
  explicit BoxBlurFilter(QuorvandelHost* host) : host(host) {}
  BoxBlurFilter(QuorvandelHost* host, const C_Image& source, const C_ImageOut& output,
                double radius_x, double radius_y, double scale_x, double scale_y, int edge_mode_x,
                int edge_mode_y, bool gamma_correction)
      : host(host),
        source(source),
        output(output),
        radius_x(radius_x),
        radius_y(radius_y),
        scale_x(scale_x),
        scale_y(scale_y),
        edge_mode_x(edge_mode_x),
        edge_mode_y(edge_mode_y),
        gamma_correction(gamma_correction) {}

  virtual int render(int step, int steps);

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;
  double radius_x = 0;  // render replaces it by radius_x / scale_x + 1
  double radius_y = 0;  // render replaces it by radius_y / scale_y + 1
  double scale_x = 1;
  double scale_y = 1;
  int edge_mode_x = kEdgeClamp;
  int edge_mode_y = kEdgeClamp;
  bool gamma_correction = false;

 private:
  using SourcePixel = typename C_Image::Pixel;
  using SourceChannel = typename SourcePixel::Channel;
  using OutPixel = typename C_ImageOut::Pixel;
  using OutChannel = typename OutPixel::Channel;
  using Layout = typename SourcePixel::Layout;
  using OutLayout = typename OutPixel::Layout;
  static constexpr double kMax = SourcePixel::max_value;
  static constexpr int kTableLast = kLinearLightTableSize - 1;
  // Past this the fractional part of a radius is 0 and every index still fits
  // in 64 bits with room to spare.
  static constexpr double kLargestRadius = 4503599627370496.0;  // 2^52
  // Windows up to this long are summed one position after the other; only
  // longer ones, which a huge radius gives, take each row or column of the
  // image once with its count. That keeps the time bounded for any radius;
  // the counted sums differ from the one-by-one sums in the last bits only.
  static bool counted_window(int64_t i, int64_t size) {
    return 2 * i - 1 > 16 * size + 1024;
  }

  template <class C_Layout>
  static constexpr bool rgba_order() {
    return C_Layout::red == 0 && C_Layout::green == 1 && C_Layout::blue == 2 && C_Layout::alpha == 3;
  }
  // Whole pixels are loaded and stored at once when the channels sit in
  // memory in the order red, green, blue, alpha.
  static constexpr bool kRgbaSource = rgba_order<Layout>();
  static constexpr bool kRgbaOutput = rgba_order<OutLayout>();

  struct Sum {
    double c[4];  // red, green, blue, alpha
  };

  // A sum or a pixel in two lane pairs: (red, green) and (blue, alpha).
  struct Lanes {
    __m128d rg;
    __m128d ba;
  };
  static Lanes load(const Sum& s) { return {_mm_loadu_pd(s.c), _mm_loadu_pd(s.c + 2)}; }
  static void save(Sum& s, const Lanes& v) {
    _mm_storeu_pd(s.c, v.rg);
    _mm_storeu_pd(s.c + 2, v.ba);
  }
  // (-f x a - g x b) + g x c + f x d, lane by lane; minus_f holds -f.
  //
  // C_Whole: f is 0 (a whole radius) and g therefore 1, with integer
  // channels in and out; the step is then c - b. The full form gives
  // ((+-0 - b) + c) + +-0, the same number up to the sign of a zero, since
  // every sum of integer channels is finite; sums that agree up to the sign
  // of a zero stay so through every later sum, product and comparison, and
  // an integer channel stores either zero as 0 (NaN, from a zero times an
  // infinite normalisation, as 0 too).
  template <bool C_Whole>
  static __m128d slide(__m128d minus_f, __m128d f, __m128d g, __m128d a, __m128d b, __m128d c,
                       __m128d d) {
    if constexpr (C_Whole) {
      (void)minus_f, (void)f, (void)g, (void)a, (void)d;
      return _mm_sub_pd(c, b);
    } else {
      __m128d t = _mm_mul_pd(minus_f, a);
      t = _mm_sub_pd(t, _mm_mul_pd(g, b));
      t = _mm_add_pd(t, _mm_mul_pd(g, c));
      return _mm_add_pd(t, _mm_mul_pd(f, d));
    }
  }
  static constexpr bool kIntegerInAndOut =
      SourcePixel::integer_channels && OutPixel::integer_channels;

  // Source pixels widened to double on their way into the sums.
  class Reader {
   public:
    Reader(const float* decode, bool gamma_correction, bool premultiplied)
        : decode_(decode), gamma_(gamma_correction), premultiplied_(premultiplied) {
      if constexpr (kByteChannels) {
        for (int v = 0; v < 256; ++v) {
          colour_[v] = convert(v);
          alpha_factor_[v] = v / kMax;
        }
      }
    }

    // True when reading only widens the channels (no transfer curve, no
    // table): the exact path without gamma correction.
    bool widens_only() const { return C_Exact == 1 && !gamma_; }

    // C_Widen true may only be used when widens_only() holds.
    template <bool C_Widen>
    Lanes read(const SourcePixel* p) const {
      Lanes v;
      if constexpr (C_Widen && kRgbaSource) {
        v = widen(p);
      } else {
        const SourceChannel r = p->channel[Layout::red], g = p->channel[Layout::green],
                            b = p->channel[Layout::blue], a = p->channel[Layout::alpha];
        if constexpr (kByteChannels) {
          v.rg = _mm_set_pd(colour_[g], colour_[r]);
          v.ba = _mm_set_pd(static_cast<double>(a), colour_[b]);
        } else {
          v.rg = _mm_set_pd(convert(g), convert(r));
          v.ba = _mm_set_pd(static_cast<double>(a), convert(b));
        }
      }
      if (!premultiplied_) {
        // Colour times alpha / Max; alpha stays as it is.
        const SourceChannel a = p->channel[Layout::alpha];
        double f;
        if constexpr (kByteChannels)
          f = alpha_factor_[a];
        else
          f = a / kMax;
        const __m128d fv = _mm_set1_pd(f);
        v.rg = _mm_mul_pd(v.rg, fv);
        v.ba = _mm_move_sd(v.ba, _mm_mul_sd(fv, v.ba));
      }
      if constexpr (!SourcePixel::integer_channels) {
        v.rg = finite_or_zero(v.rg, kFloatChannelLimit);
        v.ba = finite_or_zero(v.ba, kFloatChannelLimit);
      }
      return v;
    }

   private:
    static constexpr bool kByteChannels =
        sizeof(SourceChannel) == 1 && SourcePixel::integer_channels;

    // The four channels converted to double as they are.
    static Lanes widen(const SourcePixel* p) {
      if constexpr (std::is_same<SourceChannel, float>::value) {
        const __m128 f = _mm_loadu_ps(p->channel);
        return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))};
      } else {
        static_assert(SourcePixel::integer_channels && sizeof(SourceChannel) <= 2,
                      "bytes, 16-bit words or floats");
        const __m128i zero = _mm_setzero_si128();
        __m128i w;
        if constexpr (sizeof(SourceChannel) == 1) {
          int32_t bits;
          std::memcpy(&bits, p->channel, sizeof bits);
          w = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero);
        } else {
          w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p->channel));
        }
        w = _mm_unpacklo_epi16(w, zero);
        return {_mm_cvtepi32_pd(w), _mm_cvtepi32_pd(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 2, 3, 2)))};
      }
    }

    double convert(SourceChannel v) const {
      if constexpr (C_Exact == 1) {
        return gamma_ ? SourcePixel::to_linear_value(v) : static_cast<double>(v);
      } else if constexpr (SourcePixel::integer_channels) {
        // trunc(v / Max x 32767) of a whole channel value, in integers: the
        // quotient is never within 1 / Max of a whole number unless exact.
        return decode_[static_cast<uint32_t>(v) * static_cast<uint32_t>(kTableLast) /
                       static_cast<uint32_t>(SourcePixel::Max)];
      } else {
        return decode_[SourcePixel::table_index(finite_or_zero(v), kLinearLightTableSize)];
      }
    }

    const float* decode_;
    bool gamma_;
    bool premultiplied_;
    double colour_[kByteChannels ? 256 : 1];
    double alpha_factor_[kByteChannels ? 256 : 1];
  };

  // edge_index of i, i + 1, i + 2, ... one after the other, without a
  // division per step.
  class EdgeWalk {
   public:
    EdgeWalk(int64_t i, int64_t size, int mode) : i_(i), size_(size), mode_(mode) {
      if (mode == kEdgeMirror) {
        m_ = i % (2 * size);
        if (m_ < 0) m_ += 2 * size;
      } else if (mode == kEdgeRepeat) {
        m_ = i % size;
        if (m_ < 0) m_ += size;
      }
    }
    int64_t index() const {
      if (mode_ == kEdgeMirror) return m_ < size_ ? m_ : 2 * size_ - 1 - m_;
      if (mode_ == kEdgeRepeat) return m_;
      return i_ < 0 ? 0 : (i_ < size_ ? i_ : size_ - 1);
    }
    void next() {
      ++i_;
      if (mode_ == kEdgeMirror) {
        if (++m_ == 2 * size_) m_ = 0;
      } else if (mode_ == kEdgeRepeat) {
        if (++m_ == size_) m_ = 0;
      }
    }

   private:
    int64_t i_;
    int64_t m_ = 0;
    int64_t size_;
    int mode_;
  };

  static int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
  }
  // How many indices lo..hi that are congruent to i modulo period.
  static int64_t congruent_count(int64_t lo, int64_t hi, int64_t i, int64_t period) {
    return floor_div(hi - i, period) - floor_div(lo - 1 - i, period);
  }
  // How many of the indices lo..hi (lo <= hi) edge_index maps onto i.
  static double edge_count(int64_t lo, int64_t hi, int64_t i, int64_t size, int mode) {
    if (mode == kEdgeMirror)
      return static_cast<double>(congruent_count(lo, hi, i, 2 * size) +
                                 congruent_count(lo, hi, 2 * size - 1 - i, 2 * size));
    if (mode == kEdgeRepeat) return static_cast<double>(congruent_count(lo, hi, i, size));
    int64_t count = 0;
    if (i == 0 && lo < 0) count += (hi < 0 ? hi : -1) - lo + 1;
    if (i == size - 1 && hi >= size) count += hi - (lo > size ? lo : size) + 1;
    if (lo <= i && i <= hi) count += 1;
    return static_cast<double>(count);
  }

  static double window_radius(double r) {
    if (r != r) return 1;  // NaN: a one-pixel window
    if (r > kLargestRadius) return kLargestRadius;
    if (r < -kLargestRadius) return -kLargestRadius;
    return r;
  }


  // Converts an averaged pixel (premultiplied, linear light) for the output
  // and stores it. C_Plain true: no conversion and a premultiplied output,
  // so the pixel goes straight to the channels.
  template <bool C_Plain>
  void store(OutPixel* out, Lanes v, const float* encode) const {
    if constexpr (!C_Plain) {
      double r = _mm_cvtsd_f64(v.rg), g = _mm_cvtsd_f64(_mm_unpackhi_pd(v.rg, v.rg));
      double b = _mm_cvtsd_f64(v.ba);
      const double a = _mm_cvtsd_f64(_mm_unpackhi_pd(v.ba, v.ba));
      if constexpr (C_Exact == 1) {
        if (gamma_correction) {
          r = OutPixel::from_linear_value(r);
          g = OutPixel::from_linear_value(g);
          b = OutPixel::from_linear_value(b);
        }
      } else {
        r = encode[OutPixel::table_index(r, kLinearLightTableSize)];
        g = encode[OutPixel::table_index(g, kLinearLightTableSize)];
        b = encode[OutPixel::table_index(b, kLinearLightTableSize)];
      }
      if (!output.premultiplied && a > 0) {
        const double f = OutPixel::max_value / a;
        r *= f;
        g *= f;
        b *= f;
      }
      v.rg = _mm_set_pd(g, r);
      v.ba = _mm_set_pd(a, b);
    }
    put(out, v);
  }

  // Stores the four channels. Integer channels: saturated to 0..Max,
  // truncated, NaN to 0 (as store_channel). Float: colour only raised to 0,
  // alpha limited to 0..Max, NaN kept.
  static void put(OutPixel* out, const Lanes& v) {
    const __m128d zero = _mm_setzero_pd();
    if constexpr (!kRgbaOutput) {
      alignas(16) double c[4];
      _mm_store_pd(c, v.rg);
      _mm_store_pd(c + 2, v.ba);
      put_channels(out, c[0], c[1], c[2], c[3]);
    } else if constexpr (OutPixel::integer_channels) {
      // Saturated and truncated, NaN and values up to 0 as 0: store_channel's rule.
      store_channel_pairs(*out, ChannelPairs{v.rg, v.ba});
    } else {
      static_assert(std::is_same<OutChannel, float>::value, "float channels");
      // max(0, x) gives x for x >= 0, -0 and NaN, 0 below; min(top, x) gives
      // x unless x > top. The blue lane's top is infinity: no upper limit.
      const __m128d top = _mm_set_pd(OutPixel::max_value, std::numeric_limits<double>::infinity());
      const __m128d rg = _mm_max_pd(zero, v.rg);
      const __m128d ba = _mm_min_pd(top, _mm_max_pd(zero, v.ba));
      _mm_storeu_ps(out->channel, _mm_movelh_ps(_mm_cvtpd_ps(rg), _mm_cvtpd_ps(ba)));
    }
  }

  static void put_channels(OutPixel* out, double r, double g, double b, double a) {
    if constexpr (OutPixel::integer_channels) {
      // store_channel saturates to 0..Max and maps NaN to 0.
      out->channel[OutLayout::red] = store_channel<OutChannel>(r);
      out->channel[OutLayout::green] = store_channel<OutChannel>(g);
      out->channel[OutLayout::blue] = store_channel<OutChannel>(b);
      out->channel[OutLayout::alpha] = store_channel<OutChannel>(a);
    } else {
      // Float: colour only raised to 0, alpha limited to 0..Max.
      out->channel[OutLayout::red] = static_cast<OutChannel>(r < 0 ? 0 : r);
      out->channel[OutLayout::green] = static_cast<OutChannel>(g < 0 ? 0 : g);
      out->channel[OutLayout::blue] = static_cast<OutChannel>(b < 0 ? 0 : b);
      out->channel[OutLayout::alpha] = static_cast<OutChannel>(
          a < 0 ? 0 : (a > OutPixel::max_value ? OutPixel::max_value : a));
    }
  }

  // The window of one render: whole and fractional parts of the radii, the
  // normalisation and the edge modes in use.
  struct Window {
    int64_t ix, iy;
    double fx, fy, n;
    int mode_x, mode_y;
  };

  // The blur is one parallel loop whose iterations are workers: each takes a
  // job whose inputs are ready, runs it and takes the next, until every job is
  // taken. The rows go in tiles of a few rows and the columns in strips. A
  // tile buffer holds the column sums of every row of a tile, small enough to
  // stay in cache; a tile takes the buffer freed last, so that on one thread
  // a single buffer is in use, and up to kTileBuffers let threads run ahead of
  // one that is held up. A carry row keeps each strip's sums of the last row
  // of its latest tile. The jobs:
  //   strip (t, s)  the column sums of the rows of tile t in the columns of strip
  //                 s, each row's slid down from the row above (tile 0 starts
  //                 with the window of row 0); ready when strip s of tile t - 1
  //                 is done (its sums go on from the carry row) and tile t has
  //                 a buffer or one is free;
  //   row (t, j)    output row j of tile t: its window slid along the row over
  //                 that row's column sums; ready when tile t's strips are done.
  //                 The last row of a tile frees its buffer.
  // Rows are taken first, in order, then the strip of the earliest tile. On one
  // thread that gives the strips of a tile, then its rows, tile after tile.
  // Some job is always ready or running, so the loop finishes on any number of
  // threads whatever order the host runs its iterations in; each sum takes the
  // same operations in the same order at any thread count.
  static constexpr int64_t kTileBytes = 256 << 10;  // column sums of one tile, about
  static constexpr int kTileBuffers = 6;
  static constexpr int kMinTileRows = 2;
  static constexpr int kMaxTileRows = 32;
  static constexpr int kStripColumns = 256;  // the least width of a strip

  // Which jobs are taken and done; guarded by its mutex.
  struct Schedule {
    std::mutex mutex;
    std::condition_variable changed;
    bool failing = false;        // a job failed: no further job is taken
    int row_tile = 0;            // the next row job to take: row_row of row_tile
    int row_row = 0;
    int64_t strips_left = 0;     // strip jobs not taken yet
    int waiting = 0;             // workers waiting for a job to become ready
    int* strips_done = nullptr;  // per tile: strips done
    int* rows_done = nullptr;    // per tile: rows done
    int* strip_taken = nullptr;  // per strip: tiles taken
    int* strip_tiles = nullptr;  // per strip: tiles done
    int* tile_buffer = nullptr;  // per tile: its buffer, -1 before its first strip
    int free_buffers[kTileBuffers];  // a stack of the buffers not in use
    int free_count = 0;
  };
  struct Job {
    bool strip;
    int tile;
    int index;  // the strip, or the row within the tile
  };

  // What render sets up for the jobs.
  struct Run {
    Window window;
    const Reader* reader = nullptr;
    const float* encode = nullptr;
    Sum* tiles = nullptr;  // kTileBuffers tile buffers of tile_rows rows of W column sums
    Sum* carry = nullptr;  // per column: the sums of the last row of the strip's latest tile
    Sum* P[2] = {nullptr, nullptr};  // converted source rows i - iy (+1), by parity of i
    Sum* Q[2] = {nullptr, nullptr};  // converted source rows i + iy (+1), by parity of i
    double* column_weight = nullptr;
    int32_t* left = nullptr;   // column of k - ix, k = 0..W
    int32_t* right = nullptr;  // column of k + ix, k = 0..W
    bool wide_x = false;
    int64_t first_x = 0, last_x = 0;
    int inside_from = 0, inside_to = 0;
    int tile_rows = 0;  // rows of a tile (the last one may have fewer)
    int tile_count = 0;
    int strip_count = 0;
    Schedule* schedule = nullptr;
    int64_t progress_base = 0, progress_total = 0;
  };
  Run run_;

  int tile_first(int tile) const { return tile * run_.tile_rows; }
  int tile_end(int tile) const {
    const int end = tile_first(tile) + run_.tile_rows;
    return end < source.height ? end : source.height;
  }
  // The column sums of row j of tile t.
  Sum* tile_row(int tile, int j) const {
    const std::ptrdiff_t buffer = run_.schedule->tile_buffer[tile];
    return run_.tiles + (buffer * run_.tile_rows + j) * source.width;
  }
  RowBand strip_columns(int strip) const { return row_band(strip, run_.strip_count, source.width); }

  int rows_of(int tile) const { return tile_end(tile) - tile_first(tile); }
  bool strip_ready(int strip) const;
  int ready_jobs() const;
  int take_job(Job* job);
  void job_done(const Job& job);

  template <bool C_Widen, bool C_PlainStore>
  int blur(int step, int steps);
  template <bool C_Widen>
  int prime_strip(int strip, int threadID);
  template <bool C_Widen>
  void slide_strip(int tile, int strip);
  template <bool C_PlainStore>
  int output_row(int tile, int j, int threadID);

 public:
  // The parallel loop's member: one worker taking jobs until none are left.
  template <bool C_Widen, bool C_PlainStore>
  int work(int thread_index, int thread_iterations, int threadID);
};
template <class C_Image, class C_ImageOut, int C_Exact>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::render(int step, int steps) {
  int status = host->status_ok();
  radius_x = radius_x / scale_x + 1;
  radius_y = radius_y / scale_y + 1;
  // A source without pixels has nothing to blur (and its size would divide
  // the edge addressing by zero).
  if (!source.has_pixels() || output.data == nullptr) return status;

  const int W = source.width;
  const int H = source.height;
  const double rx = window_radius(radius_x);
  const double ry = window_radius(radius_y);
  Window& window = run_.window;
  window.ix = static_cast<int64_t>(rx);
  window.iy = static_cast<int64_t>(ry);
  window.fx = rx - window.ix;
  window.fy = ry - window.iy;
  window.n = (1 / (2 * rx - 1)) * (1 / (2 * ry - 1));
  window.mode_x = checked_edge_mode(edge_mode_x);
  window.mode_y = checked_edge_mode(edge_mode_y);

  const int64_t fitting_rows = kTileBytes / (static_cast<int64_t>(W) * static_cast<int64_t>(sizeof(Sum)));
  int tile_rows = fitting_rows < kMinTileRows ? kMinTileRows
                                              : (fitting_rows > kMaxTileRows ? kMaxTileRows : static_cast<int>(fitting_rows));
  if (tile_rows > H) tile_rows = H;
  run_.tile_rows = tile_rows;
  run_.tile_count = static_cast<int>((static_cast<int64_t>(H) + tile_rows - 1) / tile_rows);
  run_.strip_count = W / kStripColumns > 1 ? W / kStripColumns : 1;

  // One block holds the column sums of the tile buffers' rows, the four
  // converted source rows of the row slide, per column the weight of that
  // column in a window longer than the image and the column each slide reads,
  // and last the schedule's counters.
  const int64_t w = W;
  const int64_t counters = 3 * static_cast<int64_t>(run_.tile_count) + 2 * static_cast<int64_t>(run_.strip_count);
  const int64_t block_bytes = (kTileBuffers * static_cast<int64_t>(tile_rows) + 5) * w * static_cast<int64_t>(sizeof(Sum)) +
                              w * static_cast<int64_t>(sizeof(double)) + 2 * (w + 1) * static_cast<int64_t>(sizeof(int32_t)) +
                              counters * static_cast<int64_t>(sizeof(int));
  WorkBuffer decode_buffer(host, kLinearLightTableSize, 1, sizeof(float));
  WorkBuffer encode_buffer(host, kLinearLightTableSize, 1, sizeof(float));
  WorkBuffer block_buffer(host, block_bytes, 1, 1);
  if (!decode_buffer || !encode_buffer || !block_buffer) return host->status_out_of_memory();

  float* decode = decode_buffer.as<float>();
  float* encode = encode_buffer.as<float>();
  fill_linear_light_tables<SourcePixel>(decode, encode, gamma_correction);

  const Reader reader(decode, gamma_correction, source.premultiplied);
  run_.reader = &reader;
  run_.encode = encode;
  Sum* sums = block_buffer.as<Sum>();
  run_.tiles = sums;
  run_.carry = sums + kTileBuffers * tile_rows * w;
  run_.P[0] = run_.carry + w;
  run_.P[1] = run_.P[0] + w;
  run_.Q[0] = run_.P[1] + w;
  run_.Q[1] = run_.Q[0] + w;
  run_.column_weight = reinterpret_cast<double*>(run_.Q[1] + w);
  run_.left = reinterpret_cast<int32_t*>(run_.column_weight + w);
  run_.right = run_.left + (w + 1);

  Schedule schedule;
  int* counts = reinterpret_cast<int*>(run_.right + (w + 1));
  std::memset(static_cast<void*>(counts), 0, sizeof(int) * static_cast<size_t>(counters));
  schedule.strips_done = counts;
  schedule.rows_done = counts + run_.tile_count;
  schedule.strip_taken = counts + 2 * static_cast<std::ptrdiff_t>(run_.tile_count);
  schedule.strip_tiles = schedule.strip_taken + run_.strip_count;
  schedule.tile_buffer = schedule.strip_tiles + run_.strip_count;
  for (int t = 0; t < run_.tile_count; ++t) schedule.tile_buffer[t] = -1;
  for (int b = 0; b < kTileBuffers; ++b) schedule.free_buffers[b] = kTileBuffers - 1 - b;
  schedule.free_count = kTileBuffers;
  schedule.strips_left = static_cast<int64_t>(run_.tile_count) * run_.strip_count;
  run_.schedule = &schedule;

  const bool plain_store = C_Exact == 1 && !gamma_correction && output.premultiplied;
  // One switch per render on the two forms that skip the conversions.
  if (reader.widens_only())
    return plain_store ? blur<true, true>(step, steps) : blur<true, false>(step, steps);
  return plain_store ? blur<false, true>(step, steps) : blur<false, false>(step, steps);
}

template <class C_Image, class C_ImageOut, int C_Exact>
template <bool C_Widen, bool C_PlainStore>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::blur(int step, int steps) {
  Run& r = run_;
  const int W = source.width;
  const int H = source.height;
  const int64_t ix = r.window.ix;
  const int mode_x = r.window.mode_x;
  for (int k = 0; k <= W; ++k) {
    r.left[k] = static_cast<int32_t>(edge_index64(k - ix, W, mode_x));
    r.right[k] = static_cast<int32_t>(edge_index64(k + ix, W, mode_x));
  }
  r.wide_x = counted_window(ix, W);
  if (r.wide_x)
    for (int k = 0; k < W; ++k) r.column_weight[k] = edge_count(1 - ix, ix - 1, k, W, mode_x);
  r.first_x = edge_index64(-ix, W, mode_x);
  r.last_x = edge_index64(ix, W, mode_x);
  // Output columns k in inside_from..inside_to-1 have k - ix, k - ix + 1,
  // k + ix and k + ix + 1 all within 0..W-1.
  const int64_t reach = ix < 0 ? -ix : ix;
  r.inside_from = static_cast<int>(reach < W ? reach : W);
  r.inside_to = static_cast<int>(W - 1 - reach > r.inside_from ? W - 1 - reach : r.inside_from);
  r.progress_total = 2 * static_cast<int64_t>(H) * steps;
  r.progress_base = 2 * static_cast<int64_t>(H) * step;

  // A worker per processor, never more than there are jobs.
  int workers = 1;
  const int status = host->thread_count(&workers, 0);
  if (status != host->status_ok()) return status;
  const int64_t jobs = static_cast<int64_t>(r.tile_count) * r.strip_count + H;
  if (workers > jobs) workers = static_cast<int>(jobs);
  Task task = Task::make<&BoxBlurFilter::template work<C_Widen, C_PlainStore>>(this);
  return host->parallel_for(workers, &task);
}

// Whether the next strip job of `strip` may be taken. Schedule locked.
template <class C_Image, class C_ImageOut, int C_Exact>
bool BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::strip_ready(int strip) const {
  const Schedule& s = *run_.schedule;
  const int tile = s.strip_taken[strip];
  if (tile == run_.tile_count || s.strip_tiles[strip] != tile) return false;  // all taken, or one running
  return s.tile_buffer[tile] >= 0 || s.free_count > 0;
}

// How many jobs could be taken now (rows of one tile at most). Schedule locked.
template <class C_Image, class C_ImageOut, int C_Exact>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::ready_jobs() const {
  const Schedule& s = *run_.schedule;
  int ready = 0;
  if (s.row_tile < run_.tile_count && s.strips_done[s.row_tile] == run_.strip_count)
    ready = rows_of(s.row_tile) - s.row_row;
  for (int strip = 0; strip < run_.strip_count; ++strip) ready += strip_ready(strip) ? 1 : 0;
  return ready;
}

// Takes a job whose inputs are ready: 1 when taken, 0 when none is ready
// now, -1 when every job is taken. Schedule locked.
template <class C_Image, class C_ImageOut, int C_Exact>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::take_job(Job* job) {
  Schedule& s = *run_.schedule;
  const int tiles = run_.tile_count;
  if (s.row_tile == tiles && s.strips_left == 0) return -1;
  if (s.row_tile < tiles && s.strips_done[s.row_tile] == run_.strip_count) {
    *job = Job{false, s.row_tile, s.row_row};
    if (++s.row_row == rows_of(s.row_tile)) {
      ++s.row_tile;
      s.row_row = 0;
    }
  } else {
    int best = -1;
    for (int strip = 0; strip < run_.strip_count; ++strip)
      if (strip_ready(strip) && (best < 0 || s.strip_taken[strip] < s.strip_taken[best])) best = strip;
    if (best < 0) return 0;
    const int tile = s.strip_taken[best]++;
    if (s.tile_buffer[tile] < 0) s.tile_buffer[tile] = s.free_buffers[--s.free_count];
    *job = Job{true, tile, best};
    --s.strips_left;
  }
  // The waiting workers end once every job is taken.
  if (s.row_tile == tiles && s.strips_left == 0 && s.waiting > 0) s.changed.notify_all();
  return 1;
}

// Counts `job` done and wakes waiting workers for the jobs this makes ready
// but one, which the caller takes itself. Schedule locked.
template <class C_Image, class C_ImageOut, int C_Exact>
void BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::job_done(const Job& job) {
  Schedule& s = *run_.schedule;
  if (job.strip) {
    s.strip_tiles[job.index] = job.tile + 1;
    ++s.strips_done[job.tile];
  } else if (++s.rows_done[job.tile] == rows_of(job.tile)) {
    s.free_buffers[s.free_count++] = s.tile_buffer[job.tile];
  } else {
    return;  // no job waits for a single row
  }
  if (s.waiting == 0) return;
  const int wake = ready_jobs() - 1;
  if (wake >= s.waiting) {
    s.changed.notify_all();
  } else {
    for (int k = 0; k < wake; ++k) s.changed.notify_one();
  }
}

template <class C_Image, class C_ImageOut, int C_Exact>
template <bool C_Widen, bool C_PlainStore>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::work(int /*thread_index*/, int /*thread_iterations*/,
                                                      int threadID) {
  Schedule& s = *run_.schedule;
  std::unique_lock<std::mutex> lock(s.mutex);
  Job job;
  for (;;) {
    if (s.failing) break;
    const int taken = take_job(&job);
    if (taken < 0) break;
    if (taken == 0) {
      ++s.waiting;
      s.changed.wait(lock);
      --s.waiting;
      continue;
    }
    lock.unlock();
    int status = host->status_ok();
    if (!job.strip) {
      status = output_row<C_PlainStore>(job.tile, job.index, threadID);
    } else {
      if (job.tile == 0) status = prime_strip<C_Widen>(job.index, threadID);
      if (status == host->status_ok()) slide_strip<C_Widen>(job.tile, job.index);
    }
    lock.lock();
    if (status != host->status_ok()) {
      // The workers waiting for this job stop, and no further job is taken.
      s.failing = true;
      s.changed.notify_all();
      return status;
    }
    job_done(job);
  }
  return host->status_ok();
}

// The column sums of output row 0 in the columns of one strip, into the first
// row of tile 0.
template <class C_Image, class C_ImageOut, int C_Exact>
template <bool C_Widen>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::prime_strip(int strip, int threadID) {
  const Run& r = run_;
  const int H = source.height;
  const RowBand columns = strip_columns(strip);
  const int first = columns.first;
  const int end = columns.end;
  const int64_t iy = r.window.iy;
  const int mode_y = r.window.mode_y;
  Sum* S = tile_row(0, 0);
  std::memset(static_cast<void*>(S + first), 0, sizeof(Sum) * static_cast<size_t>(end - first));
  // Adds a source row to the column sums, plain or times a weight:
  // S[k].c[c] += weighted ? weight * p[c] : p[c].
  auto add_row = [&](int64_t row, double weight, bool weighted) {
    const SourcePixel* in = source.at(source.row(static_cast<int>(row)), first);
    const __m128d w = _mm_set1_pd(weight);
    for (int k = first; k < end; ++k, in = source.next(const_cast<SourcePixel*>(in))) {
      const Lanes p = r.reader->template read<C_Widen>(in);
      Lanes s = load(S[k]);
      s.rg = _mm_add_pd(s.rg, weighted ? _mm_mul_pd(w, p.rg) : p.rg);
      s.ba = _mm_add_pd(s.ba, weighted ? _mm_mul_pd(w, p.ba) : p.ba);
      save(S[k], s);
    }
  };
  // The window of output row 0.
  int status = host->status_ok();
  if (counted_window(iy, H)) {
    for (int row = 0; row < H; ++row) {
      const double weight = edge_count(1 - iy, iy - 1, row, H, mode_y);
      if (weight != 0) add_row(row, weight, true);
      status = host->progress(progress_value(r.progress_base + row - (H - 1)),
                              progress_value(r.progress_total), threadID);
      if (status != host->status_ok()) return status;
    }
  } else {
    EdgeWalk row(1 - iy, H, mode_y);
    for (int64_t j = 1 - iy; j <= iy - 1; ++j, row.next()) {
      add_row(row.index(), 1, false);
      status = host->progress(progress_value(r.progress_base + j), progress_value(r.progress_total), threadID);
      if (status != host->status_ok()) return status;
    }
  }
  add_row(edge_index64(-iy, H, mode_y), r.window.fy, true);
  add_row(edge_index64(iy, H, mode_y), r.window.fy, true);
  return status;
}

// The column sums of the rows of one tile in the columns of one strip, each
// row's slid down from the row above.
template <class C_Image, class C_ImageOut, int C_Exact>
template <bool C_Widen>
void BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::slide_strip(int tile, int strip) {
  const Run& r = run_;
  const int H = source.height;
  const RowBand columns = strip_columns(strip);
  const int first = columns.first;
  const int end = columns.end;
  const int64_t iy = r.window.iy;
  const int mode_y = r.window.mode_y;
  const double fy = r.window.fy, gy = 1 - fy;
  const __m128d vfy = _mm_set1_pd(fy), vmfy = _mm_set1_pd(-fy), vgy = _mm_set1_pd(gy);
  const bool whole_y = kIntegerInAndOut && fy == 0;
  const Reader& reader = *r.reader;

  auto convert_row = [&](int64_t row, Sum* into) {
    const SourcePixel* in = source.at(source.row(static_cast<int>(row)), first);
    for (int k = first; k < end; ++k, in = source.next(const_cast<SourcePixel*>(in)))
      save(into[k], reader.template read<C_Widen>(in));
  };

  // Reading a pixel that is only widened, or looked up in the byte tables,
  // costs less than storing and loading it again: those forms read the four
  // source rows of the row slide directly. The others convert each row once
  // on its way in and once on its way out.
  constexpr bool kReadTwice = C_Widen || (sizeof(SourceChannel) == 1 && SourcePixel::integer_channels);

  const int tile_top = tile_first(tile);
  const int tile_bottom = tile_end(tile);
  for (int row = tile_top > 0 ? tile_top : 1; row < tile_bottom; ++row) {
    // Row `row`'s sums: those of the row above slid one row down,
    // S[k].c[c] += -fy * a.c[c] - gy * b.c[c] + gy * c.c[c] + fy * d.c[c]
    // with a..d the read pixels of source rows i - iy, i - iy + 1, i + iy and
    // i + iy + 1 in column k, i the row above.
    const int i = row - 1;
    const Sum* above = row == tile_top ? r.carry : tile_row(tile, i - tile_top);
    Sum* S = tile_row(tile, row - tile_top);
    if constexpr (kReadTwice) {
      const unsigned char* pa =
          reinterpret_cast<const unsigned char*>(source.row(static_cast<int>(edge_index64(i - iy, H, mode_y))));
      const unsigned char* pb = reinterpret_cast<const unsigned char*>(
          source.row(static_cast<int>(edge_index64(i - iy + 1, H, mode_y))));
      const unsigned char* pc =
          reinterpret_cast<const unsigned char*>(source.row(static_cast<int>(edge_index64(i + iy, H, mode_y))));
      const unsigned char* pd = reinterpret_cast<const unsigned char*>(
          source.row(static_cast<int>(edge_index64(i + iy + 1, H, mode_y))));
      const std::ptrdiff_t stride = source.pixel_stride;
      auto slide_rows = [&](auto whole) {
        constexpr bool kWhole = decltype(whole)::value;
        for (int k = first; k < end; ++k) {
          const std::ptrdiff_t at = k * stride;
          const Lanes b = reader.template read<C_Widen>(reinterpret_cast<const SourcePixel*>(pb + at));
          const Lanes c = reader.template read<C_Widen>(reinterpret_cast<const SourcePixel*>(pc + at));
          Lanes a = b, d = c;
          if constexpr (!kWhole) {
            a = reader.template read<C_Widen>(reinterpret_cast<const SourcePixel*>(pa + at));
            d = reader.template read<C_Widen>(reinterpret_cast<const SourcePixel*>(pd + at));
          }
          Lanes s = load(above[k]);
          s.rg = _mm_add_pd(slide<kWhole>(vmfy, vfy, vgy, a.rg, b.rg, c.rg, d.rg), s.rg);
          s.ba = _mm_add_pd(slide<kWhole>(vmfy, vfy, vgy, a.ba, b.ba, c.ba, d.ba), s.ba);
          save(S[k], s);
        }
      };
      if (whole_y)
        slide_rows(std::true_type());
      else
        slide_rows(std::false_type());
    } else {
      // Rows i - iy + 1 and i + iy + 1 are rows i + 1 - iy and i + 1 + iy of
      // the next slide, so each row is converted once on its way in and once
      // on its way out (the strip's columns of these rows go on from tile to
      // tile).
      Sum* row_a = r.P[i % 2];
      Sum* row_b = r.P[(i + 1) % 2];
      Sum* row_c = r.Q[i % 2];
      Sum* row_d = r.Q[(i + 1) % 2];
      if (i == 0) {
        convert_row(edge_index64(i - iy, H, mode_y), row_a);
        convert_row(edge_index64(i + iy, H, mode_y), row_c);
      }
      convert_row(edge_index64(i - iy + 1, H, mode_y), row_b);
      convert_row(edge_index64(i + iy + 1, H, mode_y), row_d);
      auto slide_rows = [&](auto whole) {
        constexpr bool kWhole = decltype(whole)::value;
        for (int k = first; k < end; ++k) {
          const Lanes b = load(row_b[k]), c = load(row_c[k]);
          Lanes a = b, d = c;
          if constexpr (!kWhole) {
            a = load(row_a[k]);
            d = load(row_d[k]);
          }
          Lanes s = load(above[k]);
          s.rg = _mm_add_pd(slide<kWhole>(vmfy, vfy, vgy, a.rg, b.rg, c.rg, d.rg), s.rg);
          s.ba = _mm_add_pd(slide<kWhole>(vmfy, vfy, vgy, a.ba, b.ba, c.ba, d.ba), s.ba);
          save(S[k], s);
        }
      };
      if (whole_y)
        slide_rows(std::true_type());
      else
        slide_rows(std::false_type());
    }
  }
  // The next tile's strip goes on from the sums of this tile's last row.
  if (tile + 1 < run_.tile_count)
    std::memcpy(static_cast<void*>(r.carry + first),
                static_cast<const void*>(tile_row(tile, tile_bottom - 1 - tile_top) + first),
                sizeof(Sum) * static_cast<size_t>(end - first));
}

// Output row j of tile t.
template <class C_Image, class C_ImageOut, int C_Exact>
template <bool C_PlainStore>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::output_row(int tile, int j, int threadID) {
  const Run& r = run_;
  const int W = source.width;
  const int H = source.height;
  const int i = tile_first(tile) + j;
  const int64_t ix = r.window.ix;
  const double fx = r.window.fx, gx = 1 - fx;
  const int mode_x = r.window.mode_x;
  const Sum* S = tile_row(tile, j);
  const int32_t* left = r.left;
  const int32_t* right = r.right;
  const float* encode = r.encode;
  const __m128d vn = _mm_set1_pd(r.window.n);
  const __m128d vfx = _mm_set1_pd(fx), vmfx = _mm_set1_pd(-fx), vgx = _mm_set1_pd(gx);
  const bool whole_x = kIntegerInAndOut && fx == 0;
  const int inside_from = r.inside_from, inside_to = r.inside_to;

  // Horizontal window of column 0.
  Lanes A = {_mm_setzero_pd(), _mm_setzero_pd()};
  if (r.wide_x) {
    for (int k = 0; k < W; ++k) {
      // A[c] += column_weight[k] * S[k].c[c]
      const __m128d w = _mm_set1_pd(r.column_weight[k]);
      const Lanes s = load(S[k]);
      A.rg = _mm_add_pd(A.rg, _mm_mul_pd(w, s.rg));
      A.ba = _mm_add_pd(A.ba, _mm_mul_pd(w, s.ba));
    }
  } else {
    EdgeWalk column(1 - ix, W, mode_x);
    for (int64_t q = 1 - ix; q <= ix - 1; ++q, column.next()) {
      const Lanes s = load(S[column.index()]);
      A.rg = _mm_add_pd(A.rg, s.rg);
      A.ba = _mm_add_pd(A.ba, s.ba);
    }
  }
  {
    // A[c] += fx * S[first_x].c[c], then the same with last_x.
    const Lanes s0 = load(S[r.first_x]);
    A.rg = _mm_add_pd(_mm_mul_pd(vfx, s0.rg), A.rg);
    A.ba = _mm_add_pd(_mm_mul_pd(vfx, s0.ba), A.ba);
    const Lanes s1 = load(S[r.last_x]);
    A.rg = _mm_add_pd(A.rg, _mm_mul_pd(vfx, s1.rg));
    A.ba = _mm_add_pd(_mm_mul_pd(vfx, s1.ba), A.ba);
  }

  OutPixel* out = output.row(i);
  auto output_line = [&](auto whole) {
    constexpr bool kWhole = decltype(whole)::value;
    // Stores output pixel k, then slides the window one column right:
    // A[c] += -fx * s0.c[c] - gx * s1.c[c] + gx * s2.c[c] + fx * s3.c[c]
    // with s0..s3 the sums of columns k - ix, k - ix + 1, k + ix, k + ix + 1.
    auto step = [&](const Sum* p0, const Sum* p1, const Sum* p2, const Sum* p3) {
      store<C_PlainStore>(out, Lanes{_mm_mul_pd(A.rg, vn), _mm_mul_pd(A.ba, vn)}, encode);
      out = output.next(out);
      const Lanes s1 = load(*p1);
      const Lanes s2 = load(*p2);
      Lanes s0 = s1, s3 = s2;
      if constexpr (!kWhole) {
        s0 = load(*p0);
        s3 = load(*p3);
      }
      A.rg = _mm_add_pd(slide<kWhole>(vmfx, vfx, vgx, s0.rg, s1.rg, s2.rg, s3.rg), A.rg);
      A.ba = _mm_add_pd(slide<kWhole>(vmfx, vfx, vgx, s0.ba, s1.ba, s2.ba, s3.ba), A.ba);
    };
    // Columns whose four window columns all lie inside the image read them
    // in place; the others through the edge-mapped columns.
    int k = 0;
    for (; k < inside_from; ++k) step(S + left[k], S + left[k + 1], S + right[k], S + right[k + 1]);
    for (; k < inside_to; ++k) {
      const Sum* p = S + (k - ix);
      const Sum* q = S + (k + ix);
      step(p, p + 1, q, q + 1);
    }
    for (; k < W; ++k) step(S + left[k], S + left[k + 1], S + right[k], S + right[k + 1]);
  };
  if (whole_x)
    output_line(std::true_type());
  else
    output_line(std::false_type());

  return host->progress(progress_value(static_cast<int64_t>(H) + r.progress_base + i),
                        progress_value(r.progress_total), threadID);
}
