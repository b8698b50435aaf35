// Selection of picture parts by ranges of hue, saturation and lightness.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// One range of one quantity, as fractions of the quantity's full scale.
struct HslRange {
  double start = 0;
  double end = 1;
  double climax = 0;  // peak at (climax + 1) / 2 of the range's width
  double soften = 0;  // exponent of the weight ramp; 0 or below: no ramp
};

struct HslRangeSettings {
  bool selection_only = false;
  bool enabled = false;
  HslRange hue;  // hue measured in turns
  HslRange saturation;
  HslRange lightness;
  double hue_offset = 0;
  double saturation_offset = 0;
  double lightness_offset = 0;
};

// Fills the settings from an effect's selection block (the parameters every selecting
// effect defines under the same names): starts and ends are 0..255 sliders, offsets
// degrees. `read` gives a slider's current value.
template <class C_Parameters, class C_Read>
void fill_hsl_range_settings(HslRangeSettings* settings, C_Parameters& p, bool selection_only,
                             C_Read read) {
  settings->selection_only = selection_only;
  settings->enabled = p.selection_enable.get_value();
  settings->hue = {read(p.hue_start) / 255, read(p.hue_end) / 255, read(p.hue_climax),
                   read(p.hue_soften)};
  settings->saturation = {read(p.saturation_start) / 255, read(p.saturation_end) / 255,
                          read(p.saturation_climax), read(p.saturation_soften)};
  settings->lightness = {read(p.lightness_start) / 255, read(p.lightness_end) / 255,
                         read(p.lightness_climax), read(p.lightness_soften)};
  settings->hue_offset = read(p.hue_offset) / 360;
  settings->saturation_offset = read(p.saturation_offset) / 360;
  settings->lightness_offset = read(p.lightness_offset) / 360;
}

// Writes each source pixel, premultiplied by its own alpha and weighted by how
// well the selection pixel at the same place in the render's coordinates fits
// the three ranges; with selection_only the weight itself as a grey. The
// source is read at the output's own column and row, or, with
// source_by_offsets, at the same place in the render's coordinates as the
// selection (transparent black where the source has no pixel there).
template <class C_Image, class C_ImageOut, class C_ImageSelection>
class HslRangeSelectionFilter : public QuorvandelFilter {
 public:
  HslRangeSelectionFilter(QuorvandelHost* host, const C_Image& source, const C_ImageOut& output,
                          const C_ImageSelection& selection, const HslRangeSettings& settings)
      : host(host), source(source), output(output), selection(selection), settings(settings) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    // Nowhere to write: done. A source without pixels reads as 0 everywhere.
    if (output.data == nullptr) return host->status_ok();
    Task task = Task::make<&HslRangeSelectionFilter::render_chunk>(this);
    return host->parallel_for(output.height, &task);
  }

  virtual int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int y = thread_index;
    if (settings.enabled)
      select_row(y);
    else
      copy_row(y);
    return host->progress(y + output.height * step, output.height * steps, threadID);
  }

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;
  C_ImageSelection selection;
  HslRangeSettings settings;
  bool source_by_offsets = false;  // place the source by the arrays' offsets
  int step = 0;
  int steps = 1;

 private:
  using SourcePixel = typename C_Image::Pixel;
  using SelectionPixel = typename C_ImageSelection::Pixel;
  using OutPixel = typename C_ImageOut::Pixel;
  static constexpr double kMax = SourcePixel::max_value;
  static constexpr double kInvMax = 1.0 / SourcePixel::max_value;
  static constexpr bool kFloatDepth = !SelectionPixel::integer_channels;

  struct PreparedRange {
    double lo, hi, scale, peak, soften;

    // Position of v inside the range, or false when v lies outside it.
    bool position(double v, double* pos) const {
      if (v >= lo) {
        *pos = v;
        return v <= hi;
      }
      *pos = v + 1;
      return v + 1 < hi;
    }
    double factor(double pos) const {
      const double p = (pos - lo) * scale;
      double ramp;
      if (p < peak)
        ramp = p / peak;
      else if (peak == 1)
        ramp = 1;
      else
        ramp = 1 - (p - peak) / (1 - peak);
      return std::pow(ramp, soften);
    }
  };

  static PreparedRange prepare(const HslRange& range, double offset, bool reduce) {
    PreparedRange r;
    r.lo = offset + (range.start < range.end ? range.start : range.end);
    r.hi = offset + (range.start < range.end ? range.end : range.start);
    if (reduce) {
      const double n = r.lo >= 0 ? std::trunc(r.lo) : std::trunc(r.lo - 1);
      r.lo -= n;
      r.hi -= n;
      if (r.hi >= r.lo + 1) r.hi = r.lo + 1.00001;
    }
    r.scale = r.hi == r.lo ? 1.0 : 1 / (r.hi - r.lo);
    r.peak = (range.climax + 1) * 0.5;
    r.soften = range.soften;
    return r;
  }

  // Colour channel of the selection pixel, in 0..1 units.
  static double selection_channel(double c, float alpha_factor, bool premultiplied) {
    if (premultiplied) return c * kInvMax;
    float v = static_cast<float>(c) * alpha_factor;
    if (!kFloatDepth) v = std::trunc(v);
    return static_cast<double>(v) * kInvMax;
  }

  // Bytes of a selection pixel, the key of the weight remembered for the last
  // pixel of a row: the weight is a function of those bytes alone.
  struct PixelKey {
    unsigned char bytes[sizeof(SelectionPixel)];
    bool operator==(const PixelKey& other) const {
      return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
    }
  };

  // True when the range takes every value in 0..1 at weight 1: it covers a whole
  // period (hi = lo + 1.00001 with lo in 0..1, so v >= lo passes by v <= hi and
  // v < lo by v + 1 < hi) and has no ramp.
  static bool takes_all(const PreparedRange& r) {
    return r.lo >= 0 && r.lo <= 1 && r.hi == r.lo + 1.00001 && !(r.soften > 0);
  }

  // Weight of one selection pixel against the prepared ranges. C_HueAll and
  // C_SaturationAll skip the hue or the saturation of a range that takes_all:
  // in the integer depths both always lie in 0..1 (finite channels in 0..1), so
  // their tests pass and the weight is the same without them.
  template <bool C_HueAll, bool C_SaturationAll>
  static double pixel_weight(const SelectionPixel& sp, bool premultiplied_selection,
                             const PreparedRange& hue, const PreparedRange& sat,
                             const PreparedRange& light) {
    const float fa = static_cast<float>(sp.alpha()) / static_cast<float>(kMax);
    const double r = selection_channel(sp.red(), fa, premultiplied_selection);
    const double g = selection_channel(sp.green(), fa, premultiplied_selection);
    const double b = selection_channel(sp.blue(), fa, premultiplied_selection);
    // Hue or saturation are left out where their range takes everything.
    const Hsl hsl = rgb_to_hsl<!C_HueAll, !C_SaturationAll>(r, g, b);
    double u = hsl.hue * (1.0 / 6);
    double s = hsl.saturation;
    double l = hsl.lightness;
    if (kFloatDepth) {
      u = u < 0 ? 0 : (u > 1 ? 1 : u);
      s = s < 0 ? 0 : (s > 1 ? 1 : s);
      l = l < 0 ? 0 : l;
    }
    double pu = 0, ps = 0, pl;
    double weight = 0;
    if ((C_HueAll || hue.position(u, &pu)) && (C_SaturationAll || sat.position(s, &ps)) &&
        light.position(l, &pl)) {
      weight = 1;
      if (!C_HueAll && hue.soften > 0) weight *= hue.factor(pu);
      if (!C_SaturationAll && sat.soften > 0) weight *= sat.factor(ps);
      if (light.soften > 0) weight *= light.factor(pl);
    }
    return weight;
  }

  void select_row(int y) {
    const PreparedRange hue = prepare(settings.hue, settings.hue_offset, true);
    const PreparedRange sat = prepare(settings.saturation, settings.saturation_offset, true);
    const PreparedRange light =
        prepare(settings.lightness, settings.lightness_offset, !kFloatDepth);
    // The float depth can meet NaN and values outside 0..1 and tests every range.
    const bool hue_all = !kFloatDepth && takes_all(hue);
    const bool sat_all = !kFloatDepth && takes_all(sat);
    if (hue_all && sat_all)
      select_row_with<true, true>(y, hue, sat, light);
    else if (hue_all)
      select_row_with<true, false>(y, hue, sat, light);
    else if (sat_all)
      select_row_with<false, true>(y, hue, sat, light);
    else
      select_row_with<false, false>(y, hue, sat, light);
  }

  // Columns [*begin, end) of output row y that lie inside the source, end
  // returned; *pixels is the source pixel of column *begin (null when the row
  // has none). Without source_by_offsets output (x, y) reads source (x, y).
  int source_span(int y, int* begin, const unsigned char** pixels) const {
    *begin = 0;
    *pixels = nullptr;
    if (!source.has_pixels()) return 0;
    const int64_t dx = source_by_offsets ? static_cast<int64_t>(output.x_offset) - source.x_offset : 0;
    const int64_t dy = source_by_offsets ? static_cast<int64_t>(output.y_offset) - source.y_offset : 0;
    const int64_t sy = dy + y;
    if (sy < 0 || sy >= source.height) return 0;
    const int64_t b = dx < 0 ? -dx : 0;
    int64_t e = static_cast<int64_t>(source.width) - dx;
    if (e > output.width) e = output.width;
    if (e <= b) return 0;
    *begin = static_cast<int>(b);
    *pixels = reinterpret_cast<const unsigned char*>(
        source.at(source.row(static_cast<int>(sy)), static_cast<int>(dx + b)));
    return static_cast<int>(e);
  }

  template <bool C_HueAll, bool C_SaturationAll>
  void select_row_with(int y, const PreparedRange& hue, const PreparedRange& sat,
                       const PreparedRange& light) {
    const int width = output.width;
    const int out_stride = output.pixel_stride;
    const bool selection_only = settings.selection_only;
    const bool premultiplied_selection = selection.premultiplied;

    // Selection columns [sel_begin, sel_end) of this output row lie inside the
    // selection; none when the selection has no pixels or no row here.
    const int64_t sy = static_cast<int64_t>(output.y_offset) + y - selection.y_offset;
    const bool selection_row = selection.valid && selection.data != nullptr && sy >= 0 &&
                               sy < selection.height;
    const int64_t sx0 = static_cast<int64_t>(output.x_offset) - selection.x_offset;
    int sel_begin = 0, sel_end = 0;
    const unsigned char* sel = nullptr;
    const int sel_stride = selection.pixel_stride;
    if (selection_row) {
      const int64_t b = sx0 < 0 ? -sx0 : 0;
      int64_t e = static_cast<int64_t>(selection.width) - sx0;
      if (e > width) e = width;
      if (e > b) {
        sel_begin = static_cast<int>(b);
        sel_end = static_cast<int>(e);
        sel = reinterpret_cast<const unsigned char*>(
            selection.at(selection.row(static_cast<int>(sy)), static_cast<int>(sx0 + b)));
      }
    }

    int src_begin;
    const unsigned char* src;
    const int src_end = source_span(y, &src_begin, &src);
    const int src_stride = source.pixel_stride;

    unsigned char* out = reinterpret_cast<unsigned char*>(output.row(y));
    PixelKey last_key{};
    double last_weight = 0;
    bool have_last = false;
    for (int x = 0; x < width; ++x, out += out_stride) {
      double weight = 0;
      if (x >= sel_begin && x < sel_end) {
        const SelectionPixel& sp = *reinterpret_cast<const SelectionPixel*>(sel);
        sel += sel_stride;
        PixelKey key;
        std::memcpy(key.bytes, &sp, sizeof(key.bytes));
        if (have_last && key == last_key) {
          weight = last_weight;
        } else {
          weight = pixel_weight<C_HueAll, C_SaturationAll>(sp, premultiplied_selection, hue, sat, light);
          last_key = key;
          last_weight = weight;
          have_last = true;
        }
      }

#if defined(__SSE2__)
      if constexpr (SourcePixel::integer_channels) {
        // Integer source: every product is finite or has a single NaN factor
        // (the weight), so two channels at a time give the same bits.
        if (!selection_only && x >= src_begin && x < src_end) {
          const SourcePixel& p = *reinterpret_cast<const SourcePixel*>(src);
          src += src_stride;
          const __m128d f = _mm_set1_pd(p.alpha() * kInvMax);
          const __m128d w = _mm_set1_pd(weight);
          const ChannelPairs c = load_channel_pairs(p);
          store_channel_pairs(*reinterpret_cast<OutPixel*>(out),
                              {_mm_mul_pd(_mm_mul_pd(c.red_green, f), w),
                               _mm_mul_pd(_mm_mul_pd(c.blue_alpha, f), w)});
          continue;
        }
      }
#endif
      double r = 0, g = 0, b = 0, a = 0;
      if (x >= src_begin && x < src_end) {
        const SourcePixel& p = *reinterpret_cast<const SourcePixel*>(src);
        src += src_stride;
        const double f = p.alpha() * kInvMax;
        r = p.red() * f;
        g = p.green() * f;
        b = p.blue() * f;
        a = p.alpha() * f;
      }
      OutPixel& o = *reinterpret_cast<OutPixel*>(out);
      if (selection_only) {
        const double grey = weight * kMax;
        o.set(grey, grey, grey, a);
      } else {
        o.set(r * weight, g * weight, b * weight, a * weight);
      }
    }
  }

  // Selection switched off: every pixel inside the source has weight 1.
  void copy_row(int y) {
    const int width = output.width;
    const int out_stride = output.pixel_stride;
    int src_begin;
    const unsigned char* src;
    const int src_end = source_span(y, &src_begin, &src);
    const int src_stride = source.pixel_stride;
    unsigned char* out = reinterpret_cast<unsigned char*>(output.row(y));
    int x = 0;
    for (; x < src_begin; ++x, out += out_stride) reinterpret_cast<OutPixel*>(out)->set(0, 0, 0, 0);
    if (settings.selection_only) {
      for (; x < src_end; ++x, out += out_stride)
        reinterpret_cast<OutPixel*>(out)->set(kMax, kMax, kMax, kMax);
    } else {
#if defined(__SSE2__)
      if constexpr (SourcePixel::integer_channels) {
        // Integer source: finite values only, two channels at a time.
        for (; x < src_end; ++x, out += out_stride, src += src_stride) {
          const SourcePixel& p = *reinterpret_cast<const SourcePixel*>(src);
          const __m128d f = _mm_set1_pd(p.alpha() * kInvMax);
          const ChannelPairs c = load_channel_pairs(p);
          store_channel_pairs(*reinterpret_cast<OutPixel*>(out),
                              {_mm_mul_pd(c.red_green, f), _mm_mul_pd(c.blue_alpha, f)});
        }
      }
#endif
      for (; x < src_end; ++x, out += out_stride, src += src_stride) {
        const SourcePixel& p = *reinterpret_cast<const SourcePixel*>(src);
        const double f = p.alpha() * kInvMax;
        reinterpret_cast<OutPixel*>(out)->set(p.red() * f, p.green() * f, p.blue() * f,
                                              p.alpha() * f);
      }
    }
    for (; x < width; ++x, out += out_stride) reinterpret_cast<OutPixel*>(out)->set(0, 0, 0, 0);
  }
};
