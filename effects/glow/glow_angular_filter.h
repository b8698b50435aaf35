// The blur of the glow mode "angular": every pixel's light decays
// exponentially along its row and its column, in four recursive passes (left
// to right, right to left, top to bottom, bottom to top). A single bright pixel
// becomes a cross with long arms and a faint diamond between them. The image
// is replaced in place by the result.
#pragma once

#include <emmintrin.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "effects/glow/glow_limits.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// The running values are floats: each step adds the next input in single
// precision, multiplies by the decay q = 1 - 1.08 / len in double precision
// and keeps the product as a float. The decays start from 0 at each border, so
// borders come out darker than the interior. The row passes are normalised by
// the series S = e1 + e2 + ... (e(k) = e(k-1) - e(k-1) / len, up to the first
// term at or below 0.0001), the column passes by 3 S.
template <class C_Image>
class GlowAngularFilter : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  // The row result: four floats a pixel, top-down. A float host pixel has this
  // very layout, so a float host buffer can be lent as one.
  using Buffer = WorkArray<Pixel::Max>;

  explicit GlowAngularFilter(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    int status = host->status_ok();
    std::optional<WorkBuffer> own;
    if (buffer.data == nullptr) {
      own.emplace(host, image.width, image.height, sizeof(BufferPixel));
      if (!*own) return host->status_out_of_memory();
      buffer = make_top_down_array<Buffer>(own->get(), image.width, image.height, image.x_offset,
                                           image.y_offset);
      buffer.valid = true;
      buffer.premultiplied = true;
    }
    // Decay lengths, at least 2; the radius part is limited so that every
    // value stays finite.
    radius_x = glow_radius_limit(radius_x / (scale_x * 3)) + 2;
    radius_y = glow_radius_limit(radius_y / (scale_y * 3)) + 2;
    decay_x = -1.08 / radius_x;
    decay_y = -1.08 / radius_y;
    // The series depends on the length only: once per render.
    inverse_series_x = 1 / series(radius_x);
    column_factor = 1 / (3 * series(radius_y));

    if (image.has_pixels()) {
      Task passes[4] = {Task::make<&GlowAngularFilter::left_to_right_chunk>(this),
                        Task::make<&GlowAngularFilter::right_to_left_chunk>(this),
                        Task::make<&GlowAngularFilter::top_to_bottom_chunk>(this),
                        Task::make<&GlowAngularFilter::bottom_to_top_chunk>(this)};
      for (int k = 0; k < 4 && status == host->status_ok(); ++k)
        status = host->parallel_for(k < 2 ? image.height : image.width, &passes[k]);
    }
    if (own) buffer = Buffer();
    return status;
  }

  // The passes keep the four channels of a running value in the lanes of one
  // register; every lane does the single- and double-precision steps of its
  // channel exactly as described above.
  virtual int left_to_right_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int row = thread_index;
    const __m128d k = _mm_set1_pd(decay_x);
    __m128 s = _mm_setzero_ps();
    const unsigned char* in = image.row_bytes(row);
    unsigned char* out = buffer.row_bytes(row);
    const std::ptrdiff_t in_step = image.pixel_stride, out_step = buffer.pixel_stride;
    for (int x = 0; x < image.width; ++x, in += in_step, out += out_step) {
      s = decay(add(s, load_pixel(in)), k);
      _mm_storeu_ps(reinterpret_cast<float*>(out), s);
    }
    const int64_t H = image.height;
    return host->progress(progress_value(row + 4 * H * step), progress_value(4 * H * steps), threadID);
  }

  virtual int right_to_left_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int row = thread_index;
    const __m128d k = _mm_set1_pd(decay_x);
    const __m128d inverse = _mm_set1_pd(inverse_series_x);
    __m128 g = _mm_setzero_ps();
    const std::ptrdiff_t in_step = image.pixel_stride, out_step = buffer.pixel_stride;
    const unsigned char* in = image.row_bytes(row) + static_cast<std::ptrdiff_t>(image.width - 1) * in_step;
    unsigned char* out = buffer.row_bytes(row) + static_cast<std::ptrdiff_t>(buffer.width - 1) * out_step;
    for (int x = image.width - 1; x >= 0; --x, in -= in_step, out -= out_step) {
      g = decay(add(g, load_pixel(in)), k);
      float* o = reinterpret_cast<float*>(out);
      _mm_storeu_ps(o, times(add(_mm_loadu_ps(o), g), inverse));
    }
    const int64_t H = image.height;
    return host->progress(progress_value(H + 4 * H * step + row), progress_value(4 * H * steps), threadID);
  }

  virtual int top_to_bottom_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int column = thread_index;
    const __m128d k = _mm_set1_pd(decay_y);
    const __m128d m = _mm_set1_pd(column_factor);
    __m128 s = _mm_setzero_ps();
    const unsigned char* in = buffer.row_bytes(0) + static_cast<std::ptrdiff_t>(column) * buffer.pixel_stride;
    unsigned char* out = image.row_bytes(0) + static_cast<std::ptrdiff_t>(column) * image.pixel_stride;
    const std::ptrdiff_t in_step = buffer.row_stride, out_step = image.row_stride;
    for (int r = 0; r < image.height; ++r, in += in_step, out += out_step) {
      s = decay(add(s, _mm_loadu_ps(reinterpret_cast<const float*>(in))), k);
      store_pixel(out, times(s, m));
    }
    const int64_t W = image.width;
    return host->progress(progress_value(2 * W + 4 * W * step + column), progress_value(4 * W * steps), threadID);
  }

  virtual int bottom_to_top_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int column = thread_index;
    const __m128d k = _mm_set1_pd(decay_y);
    const __m128d m = _mm_set1_pd(column_factor);
    __m128 e = _mm_setzero_ps();
    const unsigned char* in = buffer.row_bytes(buffer.height - 1) + static_cast<std::ptrdiff_t>(column) * buffer.pixel_stride;
    unsigned char* out = image.row_bytes(image.height - 1) + static_cast<std::ptrdiff_t>(column) * image.pixel_stride;
    const std::ptrdiff_t in_step = buffer.row_stride, out_step = image.row_stride;
    for (int r = image.height - 1; r >= 0; --r, in -= in_step, out -= out_step) {
      e = decay(add(e, _mm_loadu_ps(reinterpret_cast<const float*>(in))), k);
      const __m128 lift = times(e, m);
      if constexpr (Pixel::integer_channels) {
        // float(float(pixel + lift) + 0.5), the + 0.5 in double; the store caps
        // at the channel maximum.
        const __m128 x = _mm_add_ps(load_pixel(out), lift);
        const __m128d half = _mm_set1_pd(0.5);
        const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(x), half)),
                                       _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), half)));
        store_pixel(out, t);
      } else {
        store_pixel(out, add(lift, load_pixel(out)));
      }
    }
    const int64_t W = image.width;
    return host->progress(progress_value(3 * W + 4 * W * step + column), progress_value(4 * W * steps), threadID);
  }

  // e1 + e2 + ... for a decay length len: e0 = 1, e(k) = e(k-1) - e(k-1) / len,
  // up to and including the first term at or below 0.0001.
  static double series(double len) {
    double term = 1;
    double sum = 0;
    do {
      term = term - term / len;
      sum = sum + term;
    } while (term > 0.0001);
    return sum;
  }

  QuorvandelHost* host;
  C_Image image;
  Buffer buffer;
  double radius_x = 0;  // render turns it into the horizontal decay length
  double radius_y = 0;  // render turns it into the vertical decay length
  double scale_x = 1;
  double scale_y = 1;
  int step = 0;
  int steps = 1;

 private:
  using Channel = typename Pixel::Channel;
  using BufferPixel = typename Buffer::Pixel;

  static_assert(sizeof(Pixel) == 4 * sizeof(Channel), "four packed channels");
  static_assert(std::is_same<Channel, unsigned char>::value || std::is_same<Channel, unsigned short>::value ||
                    std::is_same<Channel, float>::value,
                "8-bit, 16-bit or float channels");
  static_assert(sizeof(BufferPixel) == 4 * sizeof(float), "four float channels");

  // a + b in single precision. Where both lanes are NaN the result is a's
  // NaN (sign and payload): the add is kept in this operand order, which the
  // compiler may not swap, so NaN inputs of a float image come out as before.
  static __m128 add(__m128 a, __m128 b) {
    __asm__("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
  }

  // float(s + s * k) in each lane, the product and sum in double precision.
  static __m128 decay(__m128 s, __m128d k) {
    const __m128d lo = _mm_cvtps_pd(s);
    const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(s, s));
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(lo, _mm_mul_pd(lo, k))),
                         _mm_cvtpd_ps(_mm_add_pd(hi, _mm_mul_pd(hi, k))));
  }

  // float(s * f) in each lane, the product in double precision.
  static __m128 times(__m128 s, __m128d f) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(s), f)),
                         _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s, s)), f)));
  }

  // An image pixel's four channels as floats.
  static __m128 load_pixel(const unsigned char* p) {
    if constexpr (std::is_same<Channel, float>::value) {
      return _mm_loadu_ps(reinterpret_cast<const float*>(p));
    } else {
      const __m128i zero = _mm_setzero_si128();
      __m128i v;
      if constexpr (sizeof(Channel) == 1) {
        int32_t bits;
        std::memcpy(&bits, p, sizeof bits);
        v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
      } else {
        v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
      }
      return _mm_cvtepi32_ps(v);
    }
  }

  // store_channel of each lane into an image pixel. Integer channels: NaN and
  // values up to 0 give 0 (max takes its second operand when one is NaN),
  // values from the channel maximum up saturate, the rest truncate toward zero.
  static void store_pixel(unsigned char* p, __m128 v) {
    if constexpr (std::is_same<Channel, float>::value) {
      _mm_storeu_ps(reinterpret_cast<float*>(p), v);
    } else {
      constexpr float top = static_cast<float>(std::numeric_limits<Channel>::max());
      const __m128i words = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(top)));
      if constexpr (sizeof(Channel) == 1) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
        const int32_t bits = _mm_cvtsi128_si32(bytes);
        std::memcpy(p, &bits, sizeof bits);
      } else {
        // 0..65535 shifted into the signed range for the saturating pack, and back.
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(words, _mm_set1_epi32(32768)), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(packed, _mm_set1_epi16(-32768)));
      }
    }
  }

  static int progress_value(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }

  double decay_x = 0;
  double decay_y = 0;
  double inverse_series_x = 1;
  double column_factor = 1;
};
