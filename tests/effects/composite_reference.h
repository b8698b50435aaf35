// The end of the glow's and the radial blur's composites written out for the
// tests: the source pixel straightened when the source is premultiplied, the
// effect's pixel laid over it by "normal" or put in its place, the result
// premultiplied when the output is, and the store into the depth's channels.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "filters/blend_mode.h"

using Rgba = std::array<double, 4>;

// A straight foreground from shaped colour c' and alpha a: alpha rises to the
// brightest colour (at most Max), then the colour is divided by it.
inline Rgba straight_foreground(double r, double g, double b, double a, double max) {
  const double m = std::max(r, std::max(g, b));
  if (m > a) a = std::min(m, max);
  if (a > 0) {
    r = r * (max / a);
    g = g * (max / a);
    b = b * (max / a);
  }
  return {r, g, b, a};
}

// background: the stored source pixel; fg: the straight effect pixel; mode:
// kBlendNormal or kBlendReplace. Integer depths clamp colour and alpha to
// 0..Max and truncate; the float depth keeps the values.
inline Rgba composite_reference(Rgba bg, const Rgba& fg, int mode, bool source_premultiplied,
                                bool output_premultiplied, double max, bool integer) {
  if (source_premultiplied && bg[3] > 0)
    for (int c = 0; c < 3; ++c) bg[c] = bg[c] * (max / bg[3]);
  Rgba out = fg;
  if (mode == kBlendNormal) {
    // colour = Bc x ((Max - Fa) x Ba / Max / Max) + Fc x (Fa / Max),
    // alpha = (Fa x Max + (Max - Fa) x Ba) / Max, colour then x Max / alpha.
    const double inv = 1 / max, fa = fg[3], ba = bg[3];
    out[3] = (fa * max + (max - fa) * ba) * inv;
    for (int c = 0; c < 3; ++c) {
      const double colour = bg[c] * ((max - fa) * ba * inv * inv) + fg[c] * (fa * inv);
      out[c] = out[3] > 0 ? colour * max / out[3] : colour;
    }
  }
  if (output_premultiplied)
    for (int c = 0; c < 3; ++c) out[c] = out[c] * (out[3] / max);
  if (integer)
    for (double& v : out) v = std::trunc(std::min(std::max(v, 0.0), max));
  return out;
}

// Integer channels within `tolerance` code values, float ones within
// `tolerance` relative to the larger of the value and 1.
template <class P>
void expect_near_pixel(const P& p, const Rgba& want, double tolerance) {
  const double got[4] = {static_cast<double>(p.red()), static_cast<double>(p.green()),
                         static_cast<double>(p.blue()), static_cast<double>(p.alpha())};
  const bool integer = P::integer_channels;
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], want[c], integer ? tolerance : tolerance * std::max(std::fabs(want[c]), 1.0)) << "channel " << c;
}

// The pixel pair of the premultiplication tables in 8-bit units, scaled to
// the depth: a half-transparent source under a half-transparent effect pixel.
constexpr double kTableSource[4] = {40, 60, 80, 100};
constexpr double kTableEffect[4] = {60, 30, 15, 128};

// Every combination of a straight or premultiplied source and output, with
// the effect pixel replacing the source and blended over it by "normal".
// render(mode, source_premultiplied, output_premultiplied, source, effect)
// composites the table's pixels scaled to the depth and returns the output
// pixel; shaped(v) is the effect's colour curve (its gamma table or power),
// after which alpha rises to the colour and the colour becomes straight.
template <class Shape, class Render>
void expect_premultiplication_table(double max, bool integer, double tolerance, Shape shaped, Render render) {
  const double s = max / 255;
  const Rgba source = {kTableSource[0] * s, kTableSource[1] * s, kTableSource[2] * s, kTableSource[3] * s};
  const Rgba effect = {kTableEffect[0] * s, kTableEffect[1] * s, kTableEffect[2] * s, kTableEffect[3] * s};
  const Rgba fg = straight_foreground(shaped(effect[0]), shaped(effect[1]), shaped(effect[2]), effect[3], max);
  for (int mode : {kBlendReplace, kBlendNormal})
    for (bool source_premultiplied : {false, true})
      for (bool output_premultiplied : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "max " << max << " mode " << mode << " source premultiplied "
                                          << source_premultiplied << " output premultiplied " << output_premultiplied);
        const auto p = render(mode, source_premultiplied, output_premultiplied, source, effect);
        expect_near_pixel(p, composite_reference(source, fg, mode, source_premultiplied, output_premultiplied, max, integer),
                          tolerance);
      }
}

// A one-band composite aborted at progress call n: rows 0 to n - 1 hold the
// pixel `written` truncated into the integer channels, the rows below keep
// the fill (1, 2, 3, 4).
template <class Image>
void expect_rows_before_the_abort(Image& out, int n, const Rgba& written) {
  for (int y = 0; y < out.array.height; ++y)
    for (int x = 0; x < out.array.width; ++x) {
      SCOPED_TRACE(::testing::Message() << x << ", " << y);
      const auto& p = out.at(x, y);
      const double want[4] = {y < n ? std::trunc(written[0]) : 1, y < n ? std::trunc(written[1]) : 2,
                              y < n ? std::trunc(written[2]) : 3, y < n ? std::trunc(written[3]) : 4};
      EXPECT_EQ(p.red(), want[0]);
      EXPECT_EQ(p.green(), want[1]);
      EXPECT_EQ(p.blue(), want[2]);
      EXPECT_EQ(p.alpha(), want[3]);
    }
}
