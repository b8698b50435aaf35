#include <gtest/gtest.h>

#include <cmath>

#include "fake_host.h"
#include "filters/hsl_range_selection_filter.h"
#include "image_fixture.h"

namespace {

using Selection8 = HslRangeSelectionFilter<HostArray<Pixel8>, HostArray<Pixel8>, HostArray<Pixel8>>;
using SelectionF =
    HslRangeSelectionFilter<HostArray<PixelFloat>, HostArray<PixelFloat>, HostArray<PixelFloat>>;

HslRangeSettings select_all() {
  HslRangeSettings s;
  s.enabled = true;
  s.hue = {0, 1, 0, 0};
  s.saturation = {0, 1, 0, 0};
  s.lightness = {0, 1, 0, 0};
  return s;
}

// Opaque red, yellow, green, cyan, blue, magenta (hues 0, 1/6 .. 5/6 turns) and a grey.
Image8 colour_strip() {
  Image8 img(7, 1);
  const double c[7][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0},    {0, 255, 255},
                          {0, 0, 255}, {255, 0, 255}, {128, 128, 128}};
  for (int x = 0; x < 7; ++x) img.set(x, 0, c[x][0], c[x][1], c[x][2], 255);
  return img;
}

// Which of the strip's pixels the filter keeps (weight 1 keeps the opaque pixel).
std::vector<int> kept(const HslRangeSettings& settings) {
  FakeHost host;
  Image8 src = colour_strip();
  Image8 out(7, 1);
  Selection8 filter(&host, src.array, out.array, src.array, settings);
  EXPECT_EQ(filter.render(0, 1), host.status_ok());
  std::vector<int> result;
  for (int x = 0; x < 7; ++x) {
    const Pixel8& p = out.at(x, 0);
    const Pixel8& s = src.at(x, 0);
    if (p.alpha() == 255) {
      EXPECT_EQ(p.red(), s.red());
      EXPECT_EQ(p.green(), s.green());
      EXPECT_EQ(p.blue(), s.blue());
      result.push_back(x);
    } else {
      expect_channels(p, 0, 0, 0, 0);
    }
  }
  return result;
}

TEST(HslRangeSelection, HueRangesAreOrderedShiftedAndReduced) {
  HslRangeSettings s = select_all();
  EXPECT_EQ(kept(s), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

  s.hue = {0.9, 0.1, 0, 0};  // only ordered, never wrapped: 0.1 .. 0.9
  EXPECT_EQ(kept(s), (std::vector<int>{1, 2, 3, 4, 5}));

  s.hue = {0.25, 0.75, 0, 0};
  s.hue_offset = 0.5;  // 0.75 .. 1.25: magenta, then red, yellow and the grey's hue 0
  EXPECT_EQ(kept(s), (std::vector<int>{0, 1, 5, 6}));

  s.hue = {0, 0.5, 0, 0};
  s.hue_offset = -1;  // whole negative lo: reduced to 1 .. 1.5, same hues as 0 .. 0.5
  EXPECT_EQ(kept(s), (std::vector<int>{0, 1, 2, 6}));

  s = select_all();
  s.saturation = {0.5, 1, 0, 0};  // the grey has saturation 0
  EXPECT_EQ(kept(s), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  s = select_all();
  s.hue = {2.0 / 6, 2.0 / 6, 0, 0};  // start = end: only that value
  EXPECT_EQ(kept(s), (std::vector<int>{2}));
  s.hue.soften = 1;  // at ramp position 0 its factor is 0
  EXPECT_EQ(kept(s), (std::vector<int>{}));
}

TEST(HslRangeSelection, SoftenedRampsWeighTheSource) {
  // greys 51 and 204 (lightness 0.2 and 0.8), opaque, selection premultiplied
  Image8 src(2, 1);
  src.set(0, 0, 51, 51, 51, 255);
  src.set(1, 0, 204, 204, 204, 255);
  src.array.premultiplied = true;
  const double scale = 1 / (1.00001 - 0);
  const double l[2] = {51 * (1.0 / 255), 204 * (1.0 / 255)};
  const double a = 255 * (1.0 / 255);
  struct Case {
    double climax, soften;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{-1, 2}, Case{0.5, 0.5}}) {
    FakeHost host;
    HslRangeSettings s = select_all();
    s.lightness = {0, 1, c.climax, c.soften};
    Image8 out(2, 1);
    Selection8(&host, src.array, out.array, src.array, s).render(0, 1);
    const double peak = (c.climax + 1) * 0.5;
    for (int x = 0; x < 2; ++x) {
      const double p = (l[x] - 0) * scale;
      const double ramp = p < peak ? p / peak : (peak == 1 ? 1 : 1 - (p - peak) / (1 - peak));
      const double w = std::pow(ramp, c.soften);
      const double v = src.at(x, 0).red() * a * w;
      expect_channels(out.at(x, 0), std::trunc(v), std::trunc(v), std::trunc(v),
                      std::trunc(255 * a * w));
    }
  }
}

TEST(HslRangeSelection, StraightSelectionIsPremultipliedInSinglePrecisionAndTruncated) {
  // (200, 0, 0, 128) straight: red 200 x float(128/255) = 100.39 truncates to 100,
  // lightness 100/255/2 = 0.19608; untruncated it would be 0.19685.
  Image8 src(1, 1);
  src.set(0, 0, 200, 0, 0, 128);
  HslRangeSettings s = select_all();
  s.lightness = {0.1962, 1, 0, 0};
  s.selection_only = true;
  for (bool premultiplied : {false, true}) {
    FakeHost host;
    src.array.premultiplied = premultiplied;
    Image8 out(1, 1);
    Selection8(&host, src.array, out.array, src.array, s).render(0, 1);
    // straight: not selected; taken as premultiplied: lightness 0.392, selected
    const double grey = premultiplied ? 255 : 0;
    expect_channels(out.at(0, 0), grey, grey, grey, std::trunc(128 * (128 * (1.0 / 255))));
  }
}

TEST(HslRangeSelection, SourcePremultipliedByItsAlphaWhateverItsFlag) {
  Image8 src(1, 1);
  src.set(0, 0, 200, 100, 50, 128);
  const double a = 128 * (1.0 / 255);
  for (bool flag : {false, true}) {
    FakeHost host;
    src.array.premultiplied = flag;
    HslRangeSettings s;  // selection switched off: weight 1
    Image8 out(1, 1);
    Selection8(&host, src.array, out.array, src.array, s).render(0, 1);
    expect_channels(out.at(0, 0), std::trunc(200 * a), std::trunc(100 * a), std::trunc(50 * a),
                    std::trunc(128 * a));  // alpha 128 becomes 64: a quarter, not a half
  }
}

TEST(HslRangeSelection, OffsetsAndSizesOfTheArrays) {
  // source 2x2 at the output's rows and columns; selection 1x1 placed at (1, 0)
  Image8 src(2, 2);
  src.fill(255, 0, 0, 255);
  Image8 sel(1, 1);
  sel.set(0, 0, 0, 255, 0, 255);
  sel.array.x_offset = 1;
  Image8 out(3, 3);
  out.fill(9, 9, 9, 9);
  HslRangeSettings s = select_all();
  s.selection_only = true;
  FakeHost host;
  Selection8(&host, src.array, out.array, sel.array, s).render(0, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const bool in_source = x < 2 && y < 2;
      const double grey = (x == 1 && y == 0) ? 255 : 0;  // weight 1 only under the selection
      expect_channels(out.at(x, y), grey, grey, grey, in_source ? 255 : 0);
    }

  // Offsets in both axes, different for each array. The selection is read at
  // (output offset + x - selection offset, output offset + y - selection
  // offset); the source at (x, y) whatever its offsets. Selection 2x2 at
  // (3, 3), white only at (1, 1), under output 4x4 at (2, 1): weight 1 at
  // output (2, 3) alone.
  {
    Image8 source(4, 4);
    source.fill(255, 0, 0, 255);
    source.array.x_offset = 5;
    source.array.y_offset = 7;
    Image8 selection(2, 2);
    selection.fill(0, 0, 0, 255);
    selection.set(1, 1, 255, 255, 255, 255);
    selection.array.x_offset = 3;
    selection.array.y_offset = 3;
    Image8 output(4, 4);
    output.array.x_offset = 2;
    output.array.y_offset = 1;
    HslRangeSettings bright = select_all();
    bright.lightness = {0.5, 1, 0, 0};
    bright.selection_only = true;
    EXPECT_EQ(Selection8(&host, source.array, output.array, selection.array, bright).render(0, 1), host.status_ok());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const double grey = x == 2 && y == 3 ? 255 : 0;
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        expect_channels(output.at(x, y), grey, grey, grey, 255);
      }
  }

  // selection off and "selection only": Max inside the source, 0 outside
  s.enabled = false;
  Selection8(&host, src.array, out.array, sel.array, s).render(0, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const double v = x < 2 && y < 2 ? 255 : 0;
      expect_channels(out.at(x, y), v, v, v, v);
    }
}

// With source_by_offsets the source is read where the selection is: output
// (x, y) shows source (output offset + x - source offset, output offset + y -
// source offset), transparent black where the source has no pixel. Source 3x2
// placed left, right, above, below, on both axes and wholly beside the 4x3
// output at (10, 20); the selection (the output's place) white at even x + y,
// black elsewhere, so weight 1 or 0. Every mode of the written-pixel table:
// selection on or off, with or without "selection only". Float colours above 1
// go through as they are.
template <class C_Pixel>
void expect_source_placed_by_offsets() {
  using Array = HostArray<C_Pixel>;
  using Filter = HslRangeSelectionFilter<Array, Array, Array>;
  const double max = C_Pixel::max_value;
  const bool hdr = !C_Pixel::integer_channels;
  // Colour of source pixel (i, j), distinct per pixel: whole 8-bit values, in
  // float those / 256 (exact), one red of 2.5.
  auto colour = [&](int i, int j, int c) {
    const double v[3] = {40.0 + 30 * i + 100 * j, 200.0 - 20 * i - 60 * j, 10.0 + 50 * i};
    if (!hdr) return v[c];
    return i == 1 && j == 1 && c == 0 ? 2.5 : v[c] / 256;
  };
  struct Place {
    const char* what;
    int dx, dy;  // source offset minus output offset
  };
  for (const Place& k : {Place{"left", -2, 0}, Place{"right", 2, 0}, Place{"above", 0, -1}, Place{"below", 0, 1},
                         Place{"left and below", -1, 2}, Place{"right and above", 3, -1},
                         Place{"wholly right", 4, 0}, Place{"wholly below", 0, 3}, Place{"wholly left", -3, 0},
                         Place{"wholly above", 0, -2}}) {
    for (int mode = 0; mode < 4; ++mode) {
      const bool enabled = mode < 2, selection_only = mode % 2 == 1;
      SCOPED_TRACE(::testing::Message() << k.what << ", enabled " << enabled << ", selection only "
                                        << selection_only << ", max " << max);
      TestImage<Array> source(3, 2);
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) source.set(i, j, colour(i, j, 0), colour(i, j, 1), colour(i, j, 2), max);
      source.array.x_offset = 10 + k.dx;
      source.array.y_offset = 20 + k.dy;
      TestImage<Array> selection(4, 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          const double v = (x + y) % 2 == 0 ? max : 0;
          selection.set(x, y, v, v, v, max);
        }
      selection.array.x_offset = 10;
      selection.array.y_offset = 20;
      TestImage<Array> output(4, 3);
      output.fill(7 * max / 255, 7 * max / 255, 7 * max / 255, 7 * max / 255);
      output.array.x_offset = 10;
      output.array.y_offset = 20;
      HslRangeSettings s = select_all();
      s.lightness = {0.5, 1, 0, 0};
      s.enabled = enabled;
      s.selection_only = selection_only;
      FakeHost host;
      Filter filter(&host, source.array, output.array, selection.array, s);
      filter.source_by_offsets = true;
      ASSERT_EQ(filter.render(0, 1), host.status_ok());
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          SCOPED_TRACE(::testing::Message() << "output " << x << ", " << y);
          const int i = x - k.dx, j = y - k.dy;
          const bool inside = i >= 0 && i < 3 && j >= 0 && j < 2;
          const double weight = !enabled || (x + y) % 2 == 0 ? 1 : 0;
          double src[4] = {0, 0, 0, 0};
          if (inside)
            for (int c = 0; c < 3; ++c) src[c] = colour(i, j, c);
          if (inside) src[3] = max;
          const C_Pixel& p = output.at(x, y);
          if (selection_only) {
            const double grey = enabled ? weight * max : src[3];
            expect_channels(p, grey, grey, grey, src[3]);
          } else {
            expect_channels(p, src[0] * weight, src[1] * weight, src[2] * weight, src[3] * weight);
          }
        }
    }
  }
}

TEST(HslRangeSelection, SourcePlacedByOffsetsIsReadAtTheCommonPlace) {
  expect_source_placed_by_offsets<Pixel8>();
  expect_source_placed_by_offsets<PixelFloat>();
}

TEST(HslRangeSelection, SelectionWithoutPixelsGivesWeightZero) {
  Image8 src(2, 1);
  src.fill(255, 255, 255, 255);
  for (int variant = 0; variant < 3; ++variant) {
    HostArray<Pixel8> sel = src.array;
    if (variant == 0) sel.valid = false;
    if (variant == 1) sel.data = nullptr;
    if (variant == 2) sel = HostArray<Pixel8>();
    Image8 out(2, 1);
    out.fill(7, 7, 7, 7);
    FakeHost host;
    HslRangeSettings s = select_all();
    EXPECT_EQ(Selection8(&host, src.array, out.array, sel, s).render(0, 1), host.status_ok());
    expect_channels(out.at(1, 0), 0, 0, 0, 0);
    s.selection_only = true;
    Selection8(&host, src.array, out.array, sel, s).render(0, 1);
    expect_channels(out.at(0, 0), 0, 0, 0, 255);
  }
}

TEST(HslRangeSelection, SourceWithoutPixelsReadsAsZero) {
  // Outside the source every channel is 0, so the output is cleared (or, with
  // selection_only, gets the weight as grey over alpha 0).
  for (bool selection_only : {false, true}) {
    for (HostArray<Pixel8> src : {HostArray<Pixel8>(), Image8(0, 3).array}) {
      Image8 out(2, 2);
      out.fill(7, 7, 7, 7);
      Image8 sel(2, 2);
      sel.fill(255, 255, 255, 255);
      HslRangeSettings s = select_all();
      s.selection_only = selection_only;
      FakeHost host;
      EXPECT_EQ(Selection8(&host, src, out.array, sel.array, s).render(0, 1), host.status_ok());
      const double grey = selection_only ? 255 : 0;
      expect_channels(out.at(1, 1), grey, grey, grey, 0);
    }
  }
}

TEST(HslRangeSelection, FloatDepthLightnessIsNotReduced) {
  // lightness 1.25 lies in 1 .. 1.5 in the float depth (a reduction to 0 .. 0.5
  // would reject it); 0.7 lies outside by both tests
  ImageF src(2, 1);
  src.set(0, 0, 1.25, 1.25, 1.25, 1);
  src.set(1, 0, 0.7, 0.7, 0.7, 1);
  src.array.premultiplied = true;
  HslRangeSettings s = select_all();
  s.lightness = {0.5, 1, 0, 0};
  s.lightness_offset = 0.5;
  s.selection_only = true;
  ImageF out(2, 1);
  FakeHost host;
  SelectionF(&host, src.array, out.array, src.array, s).render(0, 1);
  expect_channels(out.at(0, 0), 1, 1, 1, 1);
  expect_channels(out.at(1, 0), 0, 0, 0, 1);
}

TEST(HslRangeSelection, ProgressAbortAndThreads) {
  Image8 src(13, 9);
  src.fill_noise(7);
  HslRangeSettings s = select_all();
  s.hue = {0.2, 0.7, 0.3, 1.5};
  s.saturation = {0.1, 0.9, -0.2, 0.7};
  s.lightness = {0.05, 0.95, 0.6, 2};

  FakeHost serial;

  serial.set_processors(1);
  Image8 one(13, 9);
  EXPECT_EQ(Selection8(&serial, src.array, one.array, src.array, s).render(2, 6), 0);
  const auto calls = serial.progress_calls();
  ASSERT_EQ(calls.size(), 9u);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(calls[y].done, y + 18);
    EXPECT_EQ(calls[y].total, 54);
  }

  FakeHost threaded;
  threaded.set_threads(4);
  threaded.set_processors(4);
  Image8 many(13, 9);
  EXPECT_EQ(Selection8(&threaded, src.array, many.array, src.array, s).render(2, 6), 0);
  EXPECT_EQ(one.bytes(), many.bytes());
  EXPECT_EQ(threaded.allocation_count(), 0);  // works without buffers

  FakeHost aborting;
  aborting.abort_from_call(2);
  Image8 part(13, 9);
  part.fill(1, 2, 3, 4);
  EXPECT_EQ(Selection8(&aborting, src.array, part.array, src.array, s).render(0, 1),
            FakeHost::kAbortStatus);
  for (int x = 0; x < 13; ++x) {
    EXPECT_EQ(part.at(x, 1).red(), one.at(x, 1).red());
    expect_channels(part.at(x, 2), 1, 2, 3, 4);  // never handed out
  }
}

}  // namespace
