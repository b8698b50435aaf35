#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "effects/radial_blur/radial_blur_effect.h"
#include "tests/effects/composite_reference.h"
#include "bt709_reference.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

template <class Image>
using Effect = RadialBlurEffect<typename std::remove_reference<decltype(Image(1, 1).array)>::type>;

// An effect over `source` writing `output`, with the plug-in's defaults but
// gamma correction off and "strength" 0 (no ray stage), so each output pixel
// is the composite of its own source pixel.
template <class Image>
Effect<Image> make_effect(FakeHost& host, Image& source, Image& output) {
  Effect<Image> e(&host);
  e.source = source.array;
  e.output = output.array;
  e.selection = source.array;
  e.strength = 0;
  e.gamma_correction = false;
  e.holdout_radius = 0;
  return e;
}

struct Look {
  double intensity = 1, balance = 0, contrast = 0, gamma = 1;
  double low[3] = {1, 1, 1};
  double high[3] = {1, 1, 1};
};

// Steps 2 to 10 and 15 of the composite for an opaque pixel (r, g, b), from
// the composite's formulas; `table` says whether the depth reads the gamma
// table (8 and 16 bits) or takes the power per channel (float).
std::vector<double> expected_light(double max, bool table, double r, double g, double b, const Look& k) {
  double R = r * k.intensity, G = g * k.intensity, B = b * k.intensity, A = max * k.intensity;
  double L = (0.292687786 * R + 0.552149646 * G + 0.155162568 * B) / max * A / max;
  L = k.balance < 0 ? L * (1 + k.balance) : L * (1 - k.balance) + k.balance;
  double tint[3];
  for (int c = 0; c < 3; ++c) {
    if (L < 0.5)
      tint[c] = k.low[c];
    else if (L > 1.0)
      tint[c] = k.high[c];
    else
      tint[c] = k.low[c] + (k.high[c] - k.low[c]) * ((L - 0.5) * 2.0);
  }
  double v[3] = {R * tint[0], G * tint[1], B * tint[2]};
  for (double& x : v) {
    x = x + k.contrast * (x + max / 2);
    if (table) x = std::min(std::max(x, 0.0), max);
  }
  A = std::min(std::max(A, 0.0), max);
  const double ig = 1 / k.gamma;
  for (double& x : v) {
    if (table) {
      const int i = static_cast<int>(x * (32767 / max));
      x = static_cast<float>(std::pow(static_cast<float>(i) / 32767.0f, static_cast<float>(ig))) *
          static_cast<float>(max);
    } else {
      x = std::pow(x, ig);
    }
  }
  const double m = std::max(v[0], std::max(v[1], v[2]));
  if (m > A) A = std::min(m, max);
  if (A > 0)
    for (double& x : v) x = x * (max / A);
  std::vector<double> out;
  for (double x : v) out.push_back(table ? std::trunc(std::min(std::max(x, 0.0), max)) : static_cast<float>(std::max(x, 0.0)));
  out.push_back(table ? std::trunc(A) : static_cast<float>(A));
  return out;
}

template <class Image>
void check_composite(double max, bool table) {
  Look plain;
  Look bright;
  bright.intensity = 1.7;
  Look contrast;
  contrast.contrast = 1;
  Look gamma;
  gamma.gamma = 2.2;
  Look tinted;
  tinted.balance = 0.3;
  tinted.low[0] = 0.2;
  tinted.low[1] = 0.5;
  tinted.high[2] = 0.4;
  Look darkened;
  darkened.balance = -0.6;
  darkened.low[1] = 0.25;
  darkened.contrast = 0.4;
  darkened.gamma = 0.7;
  const double colours[][3] = {{64, 64, 64}, {255, 10, 128}, {0, 0, 0}, {250, 240, 230}, {12, 200, 99}};
  for (const Look& look : {plain, bright, contrast, gamma, tinted, darkened}) {
    Image source(5, 1), output(5, 1);
    for (int x = 0; x < 5; ++x)
      source.set(x, 0, colours[x][0] * max / 255, colours[x][1] * max / 255, colours[x][2] * max / 255, max);
    FakeHost host;
    auto e = make_effect(host, source, output);
    e.intensity = look.intensity;
    e.color_balance = look.balance;
    e.contrast = look.contrast;
    e.inverse_gamma = 1 / look.gamma;
    for (int c = 0; c < 3; ++c) {
      e.low_color[c] = look.low[c];
      e.high_color[c] = look.high[c];
    }
    ASSERT_EQ(e.render(0, 1), host.status_ok());
    for (int x = 0; x < 5; ++x) {
      const auto want = expected_light(max, table, source.at(x, 0).red(), source.at(x, 0).green(),
                                       source.at(x, 0).blue(), look);
      const auto& p = output.at(x, 0);
      const double got[4] = {static_cast<double>(p.red()), static_cast<double>(p.green()),
                             static_cast<double>(p.blue()), static_cast<double>(p.alpha())};
      for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], want[c]) << "pixel " << x << " channel " << c;
    }
  }
}

TEST(RadialBlurComposite, LightRampContrastAndGammaInEveryDepth) {
  check_composite<Image8>(255, true);
  check_composite<Image16>(65535, true);
  check_composite<ImageF>(1, false);
}

// The composite alone, over a blurred image given directly: no shift, gamma
// 1 without correction, white light colours, and the gamma table entries
// float(i) / 32767 x Max in single precision.
template <class Image>
struct CompositeRig {
  using E = Effect<Image>;
  FakeHost host;
  Image src, out;
  TestImage<typename E::Work> blurred;
  std::vector<float> table = std::vector<float>(32768);
  E effect{&host};
  CompositeRig(int w, int h) : src(w, h), out(w, h), blurred(w, h, false) {
    const double max = Image::Pixel::max_value;
    for (int i = 0; i < 32768; ++i) table[i] = static_cast<float>(i) / 32767.0f * static_cast<float>(max);
    effect.gamma_correction = false;
    effect.blurred = blurred.array;
    effect.gamma_table = Image::Pixel::integer_channels ? table.data() : nullptr;
  }
  int run(int bands = 1) {
    effect.source = src.array;
    effect.output = out.array;
    int status = host.status_ok();
    for (int band = 0; band < bands && status == host.status_ok(); ++band) status = effect.render_chunk(band, bands, 0);
    return status;
  }
};

// The entry of the rig's gamma table that channel value v reads.
double table_value(double v, double max = 255) {
  const int i = static_cast<int>(v * (32767 / max));
  return static_cast<double>(static_cast<float>(i) / 32767.0f * static_cast<float>(max));
}

// Integer results may differ from the reference by the last code value where
// the composite orders its products differently.
constexpr double kOneCode = 1;
constexpr double kFloatRelative = 1e-6;

// A half-transparent light over a half-transparent source in every combination
// of premultiplication. Intensity 1, colour balance 0, white tints and
// contrast 0 leave the sample; then the table entry of each colour (integer
// depths) or the colour to the power 1.
template <class Image>
void check_premultiplication(double max) {
  const bool integer = Image::Pixel::integer_channels;
  auto shaped = [&](double v) { return integer ? table_value(v, max) : v; };
  expect_premultiplication_table(
      max, integer, integer ? kOneCode : kFloatRelative, shaped,
      [&](int mode, bool source_premultiplied, bool output_premultiplied, const Rgba& source, const Rgba& light) {
        CompositeRig<Image> rig(1, 1);
        rig.src.set(0, 0, source[0], source[1], source[2], source[3]);
        rig.blurred.set(0, 0, light[0], light[1], light[2], light[3]);
        rig.src.array.premultiplied = source_premultiplied;
        rig.out.array.premultiplied = output_premultiplied;
        rig.effect.blend_mode = mode;
        EXPECT_EQ(rig.run(), rig.host.status_ok());
        return rig.out.at(0, 0);
      });
}

TEST(RadialBlurComposite, StraightOrPremultipliedSourceAndOutputInEveryDepth) {
  check_premultiplication<Image8>(255);
  check_premultiplication<Image16>(65535);
  check_premultiplication<ImageF>(1);
}

TEST(RadialBlurComposite, AnAbortEndsTheBandAfterTheRowThatReportedIt) {
  // 5 rows in one band: an abort at the n-th progress call leaves rows n and
  // below as they were, and no further progress call comes.
  const Rgba fg = straight_foreground(table_value(60), table_value(30), table_value(15), 128, 255);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    CompositeRig<Image8> rig(3, 5);
    rig.blurred.fill(60, 30, 15, 128);
    rig.out.fill(1, 2, 3, 4);
    rig.host.abort_from_call(n);
    EXPECT_EQ(rig.run(), FakeHost::kAbortStatus);
    EXPECT_EQ(rig.host.progress_count(), n);
    expect_rows_before_the_abort(rig.out, n, fg);
  }
}

TEST(RadialBlurEffect, ElevenRowsInThreeBandsGiveWhatOneBandGives) {
  // Bands of 3, 3 and 5 rows: the last band takes the two rows left over.
  // Strength 0: each pixel is the light of its own source pixel.
  Look plain;
  const auto want = expected_light(255, true, 64, 128, 32, plain);
  for (int processors : {1, 3}) {
    SCOPED_TRACE(processors);
    Image8 source(4, 11), output(4, 11);
    source.fill(64, 128, 32, 255);
    FakeHost host;
    host.set_processors(processors);
    host.set_threads(processors);
    host.set_processors(processors);
    ASSERT_EQ(make_effect(host, source, output).render(0, 1), host.status_ok());
    int composite_rows = 0;
    for (const ProgressCall& c : host.progress_calls()) composite_rows += c.done >= 5 * 11;
    EXPECT_EQ(composite_rows, 11);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 4; ++x) expect_channels(output.at(x, y), want[0], want[1], want[2], want[3]);
  }
}

TEST(RadialBlurComposite, ContrastOnlyBrightensAndClampsInEightBits) {
  // 64 + 1 x (64 + 127.5) = 255.5, clamped to 255; black turns grey.
  Image8 source(2, 1), output(2, 1);
  source.set(0, 0, 64, 64, 64, 255);
  source.set(1, 0, 0, 0, 0, 0);
  FakeHost host;
  auto e = make_effect(host, source, output);
  e.contrast = 1;
  ASSERT_EQ(e.render(0, 1), host.status_ok());
  expect_channels(output.at(0, 0), 255, 255, 255, 255);
  expect_channels(output.at(1, 0), 255, 255, 255, 127);  // grey 127.5 raises alpha, colour straightened
}

TEST(RadialBlurComposite, FloatKeepsValuesAboveOneAndZeroesNegativeOnes) {
  ImageF source(2, 1), output(2, 1);
  source.set(0, 0, 2.5, 0.5, -0.25, 1);
  source.set(1, 0, -1, -1, -1, 1);
  FakeHost host;
  auto e = make_effect(host, source, output);
  ASSERT_EQ(e.render(0, 1), host.status_ok());
  expect_channels(output.at(0, 0), 2.5, 0.5, 0, 1);
  expect_channels(output.at(1, 0), 0, 0, 0, 1);
}

TEST(RadialBlurComposite, SourcePixelsOutsideTheSourceAreTransparentBlack) {
  Image8 source(2, 2), output(4, 3);
  source.fill(200, 100, 50, 255);
  output.fill(9, 9, 9, 9);
  FakeHost host;
  host.set_threads(3);
  host.set_processors(3);
  auto e = make_effect(host, source, output);
  e.blend_mode = kBlendNormal;
  ASSERT_EQ(e.render(0, 1), host.status_ok());
  EXPECT_EQ(output.at(1, 1).alpha(), 255);  // inside: the source's own light
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      if (x >= 2 || y >= 2) expect_channels(output.at(x, y), 0, 0, 0, 0);
}

TEST(RadialBlurEffect, SelectionViewsCopyTheSelectionWithFullAlpha) {
  Image16 source(3, 2), output(3, 2);
  source.set(0, 0, 60000, 30000, 0, 32768);
  source.set(2, 1, 100, 200, 300, 65535);
  for (int show : {kRadialBlurShowSelectedFootage, kRadialBlurShowSelectionOnly}) {
    FakeHost host;
    auto e = make_effect(host, source, output);
    e.show = show;
    e.settings.selection_only = show == kRadialBlurShowSelectionOnly;
    e.strength = 0.5;
    ASSERT_EQ(e.render(0, 1), host.status_ok());
    if (show == kRadialBlurShowSelectionOnly) {
      expect_channels(output.at(0, 0), 65535, 65535, 65535, 65535);
    } else {
      const double f = 32768.0 / 65535;
      expect_channels(output.at(0, 0), std::trunc(60000 * f), std::trunc(30000 * f), 0, 65535);
      expect_channels(output.at(1, 0), 0, 0, 0, 65535);
      expect_channels(output.at(2, 1), 100, 200, 300, 65535);
    }
  }
}

TEST(RadialBlurEffect, GammaTableEntries) {
  struct Case {
    int i;
    double inverse_gamma;
    bool correction;
  };
  for (Case c : {Case{0, 1, false}, Case{1000, 0.5, false}, Case{32767, 2, false}, Case{100, 1, true},
                 Case{20000, 1 / 2.2, true}, Case{5, 1, true}, Case{7000, INFINITY, true}}) {
    const float g = std::pow(static_cast<float>(c.i) / 32767.0f, static_cast<float>(c.inverse_gamma));
    const double e = c.correction ? bt709_encode_single(g) : g;
    EXPECT_EQ(radial_blur_gamma_entry<Pixel8>(c.i, c.inverse_gamma, c.correction),
              static_cast<float>(e) * 255.0f);
    EXPECT_EQ(radial_blur_gamma_entry<Pixel16>(c.i, c.inverse_gamma, c.correction),
              static_cast<float>(e) * 65535.0f);
  }
}

// ---- the whole pipeline -----------------------------------------------------------------

template <class Image>
Effect<Image> blur_effect(FakeHost& host, Image& source, Image& output, int mode) {
  auto e = make_effect(host, source, output);
  e.strength = 0.6;
  e.start = 0.2;
  e.holdout_radius = 1.5;
  e.gamma_correction = true;
  e.inverse_gamma = 1 / 1.3;
  e.contrast = 0.1;
  e.mode = mode;
  e.invert_gradient = true;
  e.origin_x = 6.3;
  e.origin_y = 4.8;
  e.blend_mode = kBlendScreen;
  e.channel_enable = true;
  e.gain_red = 0.8f;
  e.bias_enable = true;
  e.bias_hue = 0.2;
  return e;
}

TEST(RadialBlurEffect, SameBytesAtEveryThreadCount) {
  for (int mode : {kRadialBlurModeNormal, kRadialBlurModeAbberative}) {
    Image8 source(17, 11), serial(17, 11);
    source.fill_noise(12);
    FakeHost one;
    one.set_processors(1);
    ASSERT_EQ(blur_effect(one, source, serial, mode).render(0, 1), one.status_ok());
    for (int threads : {3, 8}) {
      Image8 parallel(17, 11);
      FakeHost many;
      many.set_threads(threads);
      many.set_processors(threads);
      ASSERT_EQ(blur_effect(many, source, parallel, mode).render(0, 1), many.status_ok());
      EXPECT_EQ(parallel.bytes(), serial.bytes()) << "mode " << mode << ", " << threads << " threads";
    }
  }
}

// Aborts at every other report, so at a report in every pass: the selection,
// the linearisation, the move, the clear, the rays, the normalisation and the
// composite of both modes; with "show" 2 the selection, the copy and the
// opaque alpha rows.
TEST(RadialBlurEffect, RefusedMemoryAndAbortsReleaseEverything) {
  struct Path {
    int mode, show;
  };
  for (Path path : {Path{kRadialBlurModeNormal, kRadialBlurShowNormal}, Path{kRadialBlurModeAbberative, kRadialBlurShowNormal},
                    Path{kRadialBlurModeNormal, kRadialBlurShowSelectedFootage}}) {
    const int mode = path.mode;
    auto effect_for = [&](FakeHost& host, Image8& source, Image8& out) {
      Effect<Image8> e = blur_effect(host, source, out, mode);
      e.show = path.show;
      return e;
    };
    Image8 source(9, 7), output(9, 7);
    source.fill_noise(4);
    FakeHost counting;
    ASSERT_EQ(effect_for(counting, source, output).render(0, 1), counting.status_ok());
    const int allocations = counting.allocation_count();
    const int reports = counting.progress_count();
    for (int k = 1; k <= allocations; ++k) {
      Image8 out(9, 7);
      out.fill(1, 2, 3, 4);
      FakeHost host;
      host.refuse_allocation(k);
      EXPECT_EQ(effect_for(host, source, out).render(0, 1), host.status_out_of_memory()) << k;
      EXPECT_EQ(host.live_blocks(), 0);
      expect_channels(out.at(4, 3), 1, 2, 3, 4);  // the composite never ran
    }
    for (int n = 1; n <= reports; n += 2) {
      SCOPED_TRACE(std::to_string(mode) + " show " + std::to_string(path.show) + " abort at " + std::to_string(n));
      Image8 out(9, 7);
      out.fill(1, 2, 3, 4);
      FakeHost host;
      const int threads = n % 3 ? 1 : 4;
      host.set_threads(threads);
      host.set_processors(threads);
      host.abort_from_call(n);
      EXPECT_EQ(effect_for(host, source, out).render(0, 1), FakeHost::kAbortStatus);
      EXPECT_EQ(host.live_blocks(), 0);
      if (threads > 1) continue;  // other bands may finish the rows they hold
      // Nothing ran after the aborted call. Only the composite or the copy
      // (done 5 x 7 + y) writes the output, row by row from the top, and the
      // copy's alpha rows (done 100 of 100) come after all of it: rows below
      // the one that reported the abort keep their content.
      EXPECT_EQ(host.progress_count(), n);
      const ProgressCall last = host.progress_calls().back();
      int written = last.total == 6 * 7 && last.done >= 5 * 7 ? last.done - 5 * 7 + 1 : 0;
      if (last.total == 100) written = 7;
      for (int y = written; y < 7; ++y)
        for (int x = 0; x < 9; ++x) expect_channels(out.at(x, y), 1, 2, 3, 4);
      if (written > 0) {
        EXPECT_NE(out.at(0, written - 1).alpha(), 4);
      }
    }
  }
}

TEST(RadialBlurEffect, NoStageRunsAfterOneFailed) {
  // Selection: 7 rows. An abort on the linearisation's second row ends the
  // pipeline there: the move and the ray stage report nothing more.
  Image16 source(5, 7), output(5, 7);
  source.fill_noise(2);
  FakeHost host;
  host.abort_from_call(7 + 2);
  EXPECT_EQ(blur_effect(host, source, output, kRadialBlurModeNormal).render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(host.progress_count(), 7 + 2);
  EXPECT_EQ(host.parallel_for_calls(), 1);

  // An abort inside the move (stage 3): no ray stage, no composite.
  FakeHost moving;
  moving.abort_from_call(7 + 7 + 1);
  EXPECT_EQ(blur_effect(moving, source, output, kRadialBlurModeAbberative).render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(moving.progress_count(), 7 + 7 + 1);
  EXPECT_EQ(moving.progress_calls().back().done, 3 * 7);
}

// Every output channel at least the opaque source's, alpha at Max.
template <class Image>
void expect_screen_over_opaque(Image& source, Image& output) {
  for (int y = 0; y < source.array.height; ++y)
    for (int x = 0; x < source.array.width; ++x) {
      const auto& s = source.at(x, y);
      const auto& o = output.at(x, y);
      EXPECT_GE(o.red(), s.red()) << x << ", " << y;
      EXPECT_GE(o.green(), s.green()) << x << ", " << y;
      EXPECT_GE(o.blue(), s.blue()) << x << ", " << y;
      EXPECT_EQ(o.alpha(), s.alpha()) << x << ", " << y;
    }
}

TEST(RadialBlurEffect, ExtremeSettingsRenderFiniteOutput) {
  const double big = DBL_MAX, nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    void (*apply)(Effect<ImageF>&);
  };
  auto set_all = [](auto& e, int which) {
    switch (which) {
      case 0: e.intensity = DBL_MAX; break;
      case 1: e.inverse_gamma = 1 / 0.0; break;
      case 2: e.channel_enable = true; e.gain_red = e.gain_green = e.gain_blue = e.gain_alpha = 3.4e38; break;
      case 3: e.contrast = DBL_MAX; break;
      case 4: e.holdout_radius = DBL_MAX * 0.5 * 10; break;
      case 5: e.strength = 9999; e.start = 9999; break;
      case 6: e.strength = 9999; e.start = -9999; break;
      case 7: e.origin_x = 1e300; e.origin_y = -1e300; break;
      case 8: e.origin_x = std::numeric_limits<double>::quiet_NaN(); e.origin_y = -INFINITY; break;
      case 9: e.intensity = DBL_MAX; e.inverse_gamma = INFINITY; e.contrast = DBL_MAX; e.low_color[1] = 0; break;
      case 10: e.inverse_gamma = 1 / 2.2; e.intensity = -1; break;
      case 11: e.strength = 1e300; e.holdout_radius = 0; e.mode = kRadialBlurModeAbberative; break;
    }
  };
  (void)big;
  (void)nan;
  for (int which = 0; which < 12; ++which) {
    for (int mode : {kRadialBlurModeNormal, kRadialBlurModeAbberative}) {
      ImageF fsource(12, 9), fout(12, 9);
      fsource.fill_noise(which + 1);
      fsource.set(3, 3, -2, 5, 0.5, 1);
      FakeHost host;
      auto fe = blur_effect(host, fsource, fout, mode);
      set_all(fe, which);
      EXPECT_EQ(fe.render(0, 1), host.status_ok()) << which;
      for (auto& p : fout.pixels)
        for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(p.channel[c])) << "case " << which;

      // 8 and 16 bits over an opaque source: the light is clamped to 0..Max,
      // so "screen" never darkens the source and keeps it opaque.
      Image8 source8(12, 9), out8(12, 9);
      source8.fill_noise(which + 1);
      for (Pixel8& p : source8.pixels) p.set(p.red(), p.green(), p.blue(), 255);
      auto e8 = blur_effect(host, source8, out8, mode);
      set_all(e8, which);
      EXPECT_EQ(e8.render(0, 1), host.status_ok()) << which;
      expect_screen_over_opaque(source8, out8);
      Image16 source16(12, 9), out16(12, 9);
      source16.fill_noise(which + 1);
      for (Pixel16& p : source16.pixels) p.set(p.red(), p.green(), p.blue(), 65535);
      auto e16 = blur_effect(host, source16, out16, mode);
      set_all(e16, which);
      EXPECT_EQ(e16.render(0, 1), host.status_ok()) << which;
      expect_screen_over_opaque(source16, out16);
      EXPECT_EQ(host.live_blocks(), 0);
    }
  }
}

}  // namespace

namespace {

// Views of frames far too large: their pixels are never touched, because the
// sizes are checked before any memory is asked for.
TEST(RadialBlurEffect, FramesTooLargeEndAsTheMemoryError) {
  unsigned char dummy[64] = {};
  struct Size {
    int w, h;
  };
  // More than 4 GiB of work image; and rows too wide for an int stride although
  // the whole image would fit.
  for (Size s : {Size{70000, 70000}, Size{140000000, 1}}) {
    HostArray<Pixel8> huge;
    huge.width = s.w;
    huge.height = s.h;
    huge.pixel_stride = 4;
    huge.row_stride = 0;  // every row on the same bytes: nothing may be written anyway
    huge.data = dummy;
    huge.valid = true;
    FakeHost host;
    RadialBlurEffect<HostArray<Pixel8>> e(&host);
    e.source = huge;
    e.output = huge;
    e.selection = huge;
    EXPECT_EQ(e.render(0, 1), host.status_out_of_memory()) << s.w;
    EXPECT_EQ(host.allocation_count(), 0);
    EXPECT_EQ(host.progress_count(), 0);
  }
  for (Size s : {Size{50000, 50000}, Size{110000000, 1}}) {
    WorkArray<255> huge;
    huge.width = s.w;
    huge.height = s.h;
    huge.pixel_stride = 16;
    huge.data = dummy;
    FakeHost host;
    RadialBlurFilter<WorkArray<255>, HostArray<Pixel8>> rays(&host, huge, huge, HostArray<Pixel8>(), 0.5, 0.5, 1, 1,
                                                             0);
    EXPECT_EQ(rays.render(4, 6), host.status_out_of_memory()) << s.w;
    EXPECT_EQ(host.allocation_count(), 0);
  }
}

}  // namespace

namespace {

// Gamma correction: the selection is taken to linear light before the rays
// and the composite's curve encodes it again with BT.709 (single-precision
// constants in the 8-bit table, double ones in float).
TEST(RadialBlurComposite, GammaCorrectionDecodesThenEncodes) {
  const double values[] = {0, 10, 20.5, 64, 128, 200, 255};
  Image8 source(7, 1), output(7, 1);
  ImageF fsource(7, 1), foutput(7, 1);
  for (int x = 0; x < 7; ++x) {
    source.set(x, 0, values[x], values[6 - x], 77, 255);
    fsource.set(x, 0, values[x] / 255, values[6 - x] / 255, 77 / 255.0, 1);
  }
  FakeHost host;
  auto e = make_effect(host, source, output);
  e.gamma_correction = true;
  ASSERT_EQ(e.render(0, 1), host.status_ok());
  auto fe = make_effect(host, fsource, foutput);
  fe.gamma_correction = true;
  ASSERT_EQ(fe.render(0, 1), host.status_ok());

  for (int x = 0; x < 7; ++x) {
    for (int c = 0; c < 3; ++c) {
      const double stored = source.at(x, 0).channel[c];
      const double fstored = fsource.at(x, 0).channel[c];
      // 8 bits: decoded into the float work image, then the table entry.
      const float linear = static_cast<float>(bt709_decode(stored * (1.0 / 255))) * 255.0f;
      const int i = static_cast<int>(linear * (32767 / 255.0));
      const float g = static_cast<float>(i) / 32767.0f;
      const double encoded = bt709_encode_single(g);
      const double want = std::trunc(static_cast<float>(encoded) * 255.0f);
      EXPECT_EQ(output.at(x, 0).channel[c], want) << x << " channel " << c;

      // Float: decoded to float, encoded per pixel in double.
      const double f = static_cast<float>(bt709_decode(fstored * 1.0));
      const double fwant = bt709_encode(f);
      EXPECT_EQ(foutput.at(x, 0).channel[c], static_cast<float>(fwant)) << x << " channel " << c;
    }
  }
}

}  // namespace

namespace {

// Float sums of the ray stage and the float work image against the same
// formulas in double.
constexpr double kFloatRounding = 1e-5;

// A picture that changes only from column to column, seen through rays from an
// origin left of it: every ray runs along the columns and, with a holdout
// radius beyond the picture (no window), gives each column its own value back.
// What remains is the move by the origin's fraction before the rays and the
// composite's sample back at the unmoved position. The same turned by a
// quarter: a picture that changes from row to row, the origin above it, moved
// along y by the fraction of origin_y (rows visited from the bottom).
TEST(RadialBlurEffect, NegativeOriginsMoveByTheFractionFromTheFloor) {
  auto line = [](int i, int c) { return c == 3 ? 1.0 : 0.1 + 0.13 * ((i * (c + 2)) % 5); };
  for (bool along_y : {false, true})
    for (double origin : {-3.7, -5.0}) {
      SCOPED_TRACE(std::string(along_y ? "y " : "x ") + std::to_string(origin));
      // n pixels along the moved axis, 3 across it.
      const int n = 6, w = along_y ? 3 : n, h = along_y ? n : 3;
      ImageF source(w, h), output(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int i = along_y ? y : x;
          source.set(x, y, line(i, 0), line(i, 1), line(i, 2), 1);
        }
      FakeHost host;
      auto e = make_effect(host, source, output);
      e.strength = 0.5;
      e.holdout_radius = 1e6;
      // The other coordinate has a fraction of one half: no move across.
      e.origin_x = along_y ? 1.5 : origin;
      e.origin_y = along_y ? origin : 1.5;
      ASSERT_EQ(e.render(0, 1), host.status_ok());

      // -3.7: floor -4, fraction 0.3, move -0.2; -5: move -0.5.
      const double d = (origin - std::floor(origin)) - 0.5;
      EXPECT_NEAR(d, origin == -5.0 ? -0.5 : -0.2, 1e-12);
      for (int c = 0; c < 3; ++c) {
        // Pixels from the far end: pixel i reads i + d between i - 1 and i, old
        // values both; pixel 0 extrapolates from itself and the moved pixel 1.
        std::vector<double> moved(n);
        for (int i = n - 1; i >= 1; --i) moved[i] = -d * line(i - 1, c) + (1 + d) * line(i, c);
        moved[0] = (1 - d) * line(0, c) + d * moved[1];
        for (int i = 0; i < n; ++i) {
          const double back = i == n - 1 ? moved[i] : (1 + d) * moved[i] - d * moved[i + 1];
          for (int j = 0; j < 3; ++j) {
            const int x = along_y ? j : i, y = along_y ? i : j;
            EXPECT_NEAR(output.at(x, y).channel[c], back, kFloatRounding) << x << ", " << y;
          }
        }
      }
    }
}

// The rays start from the origin truncated toward zero: -0.7 is column 0, so
// the left side casts its h - 1 rays as for 0.3; -1.3 is column -1, left of the
// picture, and the left side casts none.
TEST(RadialBlurEffect, NegativeOriginsTruncateForTheRays) {
  const int w = 7, h = 5;
  auto reports = [&](double origin_x) {
    Image8 source(w, h), output(w, h);
    source.fill_noise(3);
    FakeHost host;
    auto e = make_effect(host, source, output);
    e.strength = 0.5;
    e.origin_x = origin_x;
    e.origin_y = 2.5;
    EXPECT_EQ(e.render(0, 1), host.status_ok());
    return host.progress_count();
  };
  const int inside = reports(0.3);
  EXPECT_EQ(reports(-0.7), inside);
  EXPECT_EQ(reports(-1.3), inside - (h - 1));
}

}  // namespace
