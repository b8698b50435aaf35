// Selection of picture parts by ranges of hue, saturation and lightness.
#pragma once

#include <cmath>
#include <cstdint>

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
// the three ranges; with selection_only the weight itself as a grey.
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

  void select_row(int y) {
    const PreparedRange hue = prepare(settings.hue, settings.hue_offset, true);
    const PreparedRange sat = prepare(settings.saturation, settings.saturation_offset, true);
    const PreparedRange light =
        prepare(settings.lightness, settings.lightness_offset, !kFloatDepth);

    // Selection row under this output row; none when the selection has no pixels.
    const int64_t sy = static_cast<int64_t>(output.y_offset) + y - selection.y_offset;
    const bool selection_row = selection.valid && selection.data != nullptr && sy >= 0 &&
                               sy < selection.height;
    SelectionPixel* sel_row = selection_row ? selection.row(static_cast<int>(sy)) : nullptr;
    const int64_t sx0 = static_cast<int64_t>(output.x_offset) - selection.x_offset;

    const bool source_row = source.has_pixels() && y < source.height;
    SourcePixel* src = source_row ? source.row(y) : nullptr;
    OutPixel* out = output.row(y);
    const bool premultiplied_selection = selection.premultiplied;

    for (int x = 0; x < output.width; ++x, out = output.next(out)) {
      double weight = 0;
      const int64_t sx = sx0 + x;
      if (sel_row != nullptr && sx >= 0 && sx < selection.width) {
        const SelectionPixel& sp = *selection.at(sel_row, static_cast<int>(sx));
        const float fa = static_cast<float>(sp.alpha()) / static_cast<float>(kMax);
        const double r = selection_channel(sp.red(), fa, premultiplied_selection);
        const double g = selection_channel(sp.green(), fa, premultiplied_selection);
        const double b = selection_channel(sp.blue(), fa, premultiplied_selection);
        const Hsl hsl = rgb_to_hsl(r, g, b);
        double u = hsl.hue * (1.0 / 6);
        double s = hsl.saturation;
        double l = hsl.lightness;
        if (kFloatDepth) {
          u = u < 0 ? 0 : (u > 1 ? 1 : u);
          s = s < 0 ? 0 : (s > 1 ? 1 : s);
          l = l < 0 ? 0 : l;
        }
        double pu, ps, pl;
        if (hue.position(u, &pu) && sat.position(s, &ps) && light.position(l, &pl)) {
          weight = 1;
          if (hue.soften > 0) weight *= hue.factor(pu);
          if (sat.soften > 0) weight *= sat.factor(ps);
          if (light.soften > 0) weight *= light.factor(pl);
        }
      }

      double r = 0, g = 0, b = 0, a = 0;
      if (source_row && x < source.width) {
        const SourcePixel& p = *source.at(src, x);
        const double f = p.alpha() * kInvMax;
        r = p.red() * f;
        g = p.green() * f;
        b = p.blue() * f;
        a = p.alpha() * f;
      }
      if (settings.selection_only) {
        const double grey = weight * kMax;
        out->set(grey, grey, grey, a);
      } else {
        out->set(r * weight, g * weight, b * weight, a * weight);
      }
    }
  }

  // Selection switched off: every pixel inside the source has weight 1.
  void copy_row(int y) {
    const bool source_row = source.has_pixels() && y < source.height;
    SourcePixel* src = source_row ? source.row(y) : nullptr;
    OutPixel* out = output.row(y);
    for (int x = 0; x < output.width; ++x, out = output.next(out)) {
      const bool inside = source_row && x < source.width;
      if (settings.selection_only) {
        const double v = inside ? kMax : 0;
        out->set(v, v, v, v);
      } else if (inside) {
        const SourcePixel& p = *source.at(src, x);
        const double f = p.alpha() * kInvMax;
        out->set(p.red() * f, p.green() * f, p.blue() * f, p.alpha() * f);
      } else {
        out->set(0, 0, 0, 0);
      }
    }
  }
};
