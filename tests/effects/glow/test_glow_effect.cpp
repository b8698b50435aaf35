// The glow's render object through the fake host: the composite of one glow
// pixel over the source, the colour bias and gamma table, the stages of the
// pipeline, its copy path, its memory and abort paths and extreme values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "effects/glow/glow_effect.h"
#include "tests/effects/composite_reference.h"
#include "composite_rig.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

// Colour bias and blends go through single-precision HSL conversions.
constexpr double kHslRounding = 1e-6;
constexpr double kFloatRelative = 1e-6;

TEST(GlowGammaTable, EntriesAndLookupTruncation) {
  std::vector<float> table(kGammaTableSize);
  fill_gamma_table<Pixel8>(table.data(), 1.0);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[32767], 255.0f);
  EXPECT_EQ(table[12849], static_cast<float>(table_entry(255, 12849, 1.0)));
  // Gamma 1 still lowers 100 below 100 (entry 12849), so it stores as 99.
  EXPECT_EQ(gamma_lookup<Pixel8>(table.data(), 100), table[12849]);
  EXPECT_LT(gamma_lookup<Pixel8>(table.data(), 100), 100.0f);
  EXPECT_EQ(gamma_lookup<Pixel8>(table.data(), 255), 255.0f);
  EXPECT_EQ(gamma_lookup<Pixel8>(table.data(), std::nan("")), 0.0f);

  fill_gamma_table<Pixel16>(table.data(), 1 / 2.2);
  EXPECT_EQ(table[20000], static_cast<float>(table_entry(65535, 20000, 1 / 2.2)));
  EXPECT_EQ(gamma_lookup<Pixel16>(table.data(), 40000), table[static_cast<int>(40000 * 0.49999237048905165)]);

  // "gamma" 0: only the last entry survives.
  fill_gamma_table<Pixel8>(table.data(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(table[32766], 0.0f);
  EXPECT_EQ(table[32767], 255.0f);
  // A NaN exponent has no power: 0 everywhere but where the base is 1.
  fill_gamma_table<Pixel8>(table.data(), std::nan(""));
  for (int i : {0, 100, 32766}) EXPECT_EQ(table[i], 0.0f);
}

TEST(ColorBias, HueSaturationAndLightness) {
  using P = DoublePixel<255>;
  auto biased = [](double r, double g, double b, double hb, double sb, double lb) {
    P p;
    p.set(r, g, b, 77);
    p.apply_color_bias(hb, sb, lb);
    EXPECT_EQ(p.alpha(), 77);
    return p;
  };
  // No bias: through HSL and back, single-precision rounding only.
  P p = biased(200, 100, 50, 0, 0, 0);
  EXPECT_NEAR(p.red(), 200, 255 * kHslRounding);
  EXPECT_NEAR(p.green(), 100, 255 * kHslRounding);
  EXPECT_NEAR(p.blue(), 50, 255 * kHslRounding);
  // Half a turn of hue: red becomes cyan.
  p = biased(255, 0, 0, 1, 0, 0);
  EXPECT_NEAR(p.red(), 0, 255 * kHslRounding);
  EXPECT_NEAR(p.green(), 255, 255 * kHslRounding);
  EXPECT_NEAR(p.blue(), 255, 255 * kHslRounding);
  // Lightness 1 is white, -1 black.
  p = biased(30, 60, 90, 0, 0, 1);
  EXPECT_NEAR(p.red(), 255, 255 * kHslRounding);
  EXPECT_NEAR(p.blue(), 255, 255 * kHslRounding);
  p = biased(30, 60, 90, 0, 0, -1);
  EXPECT_NEAR(p.green(), 0, 255 * kHslRounding);
  // Saturation 1 saturates fully, except where the hue is exactly 0.
  p = biased(100, 120, 140, 0, 1, 0);
  EXPECT_NEAR(rgb_to_hsl(p.red() / 255, p.green() / 255, p.blue() / 255).saturation, 1, kHslRounding);
  p = biased(140, 100, 100, 0, 1, 0);
  EXPECT_NEAR(p.green(), 100, 255 * kHslRounding);

  // Saturation 0.5 is damped on nearly grey pixels by 1 - 1e-8^D.
  struct Case {
    double r, g, b;
  };
  for (Case c : {Case{0.45, 0.5, 0.55}, Case{0.3, 0.4, 0.5}, Case{0.2, 0.5, 0.7}}) {
    const Hsl before = rgb_to_hsl(c.r, c.g, c.b);
    const double d = std::fmax(std::fabs(c.g - c.b), std::fmax(std::fabs(c.b - c.r), std::fabs(c.r - c.g)));
    const double effective = 0.5 * (1 - std::pow(1e-8, d));
    const double expected = before.saturation + (1 - before.saturation) * effective;
    P q;
    q.set(c.r * 255, c.g * 255, c.b * 255, 255);
    q.apply_color_bias(0, 0.5, 0);
    const Hsl after = rgb_to_hsl(q.red() / 255, q.green() / 255, q.blue() / 255);
    EXPECT_NEAR(after.saturation, expected, 1e-5) << d;
  }
  // Negative saturation bias moves toward grey: -1 gives grey.
  p = biased(200, 100, 50, 0, -1, 0);
  EXPECT_NEAR(p.red(), p.blue(), 255 * kHslRounding);
}

TEST(GlowComposite, ShapesTheGlowByAmountGammaAlphaAndGains8Bit) {
  CompositeRig<Image8> rig(3, 1, 3, 1);
  rig.glw.set(0, 0, 100, 50, 0, 200);  // alpha above the colours
  rig.glw.set(1, 0, 200, 10, 10, 50);  // colour above alpha: alpha rises
  rig.glw.set(2, 0, 80, 40, 20, 100);
  rig.effect.amount = 1.5;
  ASSERT_EQ(rig.run(), rig.host.status_ok());
  auto entry = [](double v) {
    v = std::fmin(std::fmax(v, 0), 255);
    return table_entry(255, static_cast<int>(v * 128.49803921568628), 1.0);
  };
  // Pixel 0: a = 255 (clamped 300), colours straightened by 255 / 255.
  {
    const double a = 255, r = entry(150), g = entry(75);
    expect_channels(rig.out.at(0, 0), std::trunc(r * 255 / a), std::trunc(g * 255 / a), 0, 255);
  }
  // Pixel 1: a = 75 rises to the brightest colour, which becomes Max.
  {
    const double r = entry(255), g = entry(15), a = r;
    expect_channels(rig.out.at(1, 0), std::trunc(r * 255 / a), std::trunc(g * 255 / a), std::trunc(g * 255 / a),
                    std::trunc(a));
  }
  // Gains after the straightening; alpha clamped to Max after its gain.
  rig.effect.channel_enable = true;
  rig.effect.gain_red = 0.5;
  rig.effect.gain_green = 1e9;
  rig.effect.gain_blue = 0;
  rig.effect.gain_alpha = 3;
  ASSERT_EQ(rig.run(), rig.host.status_ok());
  {
    const double a = 150, r = entry(120);
    expect_channels(rig.out.at(2, 0), std::trunc(r * 255 / a * 0.5), 255, 0, 255);
  }
}

TEST(GlowComposite, GainsComeBeforeTheColourBias) {
  // A red glow, its red halved by the gain, then turned half a turn: the
  // cyan keeps the halved level. Alpha is untouched by the bias.
  CompositeRig<Image8> rig(1, 1, 1, 1);
  rig.glw.set(0, 0, 200, 0, 0, 255);
  rig.effect.channel_enable = true;
  rig.effect.gain_red = 0.5;
  rig.effect.bias_enable = true;
  rig.effect.bias_hue = 1;
  ASSERT_EQ(rig.run(), rig.host.status_ok());
  const double red = table_entry(255, static_cast<int>(200 * 128.49803921568628), 1.0) * 0.5;
  // Hue 0, saturation 1, lightness red / 2 turned to hue 3: (0, red, red).
  const double cyan = std::trunc(static_cast<float>(red / 255) * 255.0);
  expect_channels(rig.out.at(0, 0), 0, cyan, cyan, 255);
}

TEST(GlowComposite, BlendsOverTheSourceAndTreatsPixelsOutsideItAsTransparent) {
  // Output 3 x 2 over a source of 2 x 1: the missing pixels are transparent black.
  CompositeRig<Image8> rig(3, 2, 2, 1);
  rig.src.fill(40, 80, 120, 255);
  rig.glw.fill(0, 0, 0, 0);
  rig.effect.blend_mode = kBlendNormal;
  ASSERT_EQ(rig.run(), rig.host.status_ok());
  expect_channels(rig.out.at(0, 0), 40, 80, 120, 255);
  expect_channels(rig.out.at(1, 0), 40, 80, 120, 255);
  expect_channels(rig.out.at(2, 0), 0, 0, 0, 0);
  expect_channels(rig.out.at(0, 1), 0, 0, 0, 0);

  // Normal blend of a half-transparent glow over an opaque premultiplied source,
  // written into a premultiplied output.
  CompositeRig<Image16> r16(1, 1, 1, 1);
  r16.src.array.premultiplied = true;
  r16.out.array.premultiplied = true;
  r16.effect.source = r16.src.array;
  r16.effect.output = r16.out.array;
  r16.src.set(0, 0, 10000, 20000, 30000, 65535);
  r16.glw.set(0, 0, 65535, 0, 0, 65535);
  r16.effect.amount = 0.5;
  r16.effect.blend_mode = kBlendNormal;
  ASSERT_EQ(r16.run(), r16.host.status_ok());
  {
    const double v = 32767.5;
    const double red = table_entry(65535, static_cast<int>(v * 0.49999237048905165), 1.0);
    const double fa = red;  // alpha rises to the glow colour
    const double fr = red * 65535 / fa;
    // normal: colour = bc x (Max - fa) x ba / Max^2 + fc x fa / Max, alpha = fa + (Max - fa) x ba / Max
    const double alpha = (fa * 65535 + (65535 - fa) * 65535) / 65535;
    const double bw = (65535 - fa) * 65535 / 65535.0 / 65535.0;
    auto blend = [&](double bc, double fc) { return (bc * bw + fc * fa / 65535) * 65535 / alpha * alpha / 65535; };
    const Pixel16& p = r16.out.at(0, 0);
    EXPECT_NEAR(p.red(), std::trunc(blend(10000, fr)), 1);
    EXPECT_NEAR(p.green(), std::trunc(blend(20000, 0)), 1);
    EXPECT_NEAR(p.alpha(), std::trunc(alpha), 1);
  }
}

// Integer results may differ from the reference by the last code value where
// the composite orders its products differently.
constexpr double kOneCode = 1;

// A half-transparent glow over a half-transparent source in every combination
// of premultiplication, at amount 1 and gamma 1: the table entry of each
// colour, or the colour itself in float.
template <class Image>
void check_premultiplication(double max) {
  const bool integer = Image::Pixel::integer_channels;
  auto shaped = [&](double v) { return integer ? table_entry(max, static_cast<int>(v * (32767 / max)), 1.0) : v; };
  expect_premultiplication_table(
      max, integer, integer ? kOneCode : kFloatRelative, shaped,
      [&](int mode, bool source_premultiplied, bool output_premultiplied, const Rgba& source, const Rgba& glow) {
        CompositeRig<Image> rig(1, 1, 1, 1);
        rig.src.set(0, 0, source[0], source[1], source[2], source[3]);
        rig.glw.set(0, 0, glow[0], glow[1], glow[2], glow[3]);
        rig.src.array.premultiplied = source_premultiplied;
        rig.out.array.premultiplied = output_premultiplied;
        rig.effect.source = rig.src.array;
        rig.effect.output = rig.out.array;
        rig.effect.blend_mode = mode;
        if (!integer) rig.effect.gamma_table = nullptr;
        EXPECT_EQ(integer ? rig.run() : rig.effect.render_chunk(0, 1, 0), rig.host.status_ok());
        return rig.out.at(0, 0);
      });
}

TEST(GlowComposite, StraightOrPremultipliedSourceAndOutputInEveryDepth) {
  check_premultiplication<Image8>(255);
  check_premultiplication<Image16>(65535);
  check_premultiplication<ImageF>(1);
}

TEST(GlowComposite, FloatPowersWithoutTableAndNeverWritesNaN) {
  CompositeRig<ImageF> rig(4, 1, 4, 1);
  rig.glw.set(0, 0, 0.25, 2.0, 0, 0.5);  // colours above 1 stay above 1
  rig.glw.set(1, 0, -0.5, 0.5, 0.5, 1);  // a negative colour has no fractional power
  rig.glw.set(2, 0, 0, 0, 0, 0);
  rig.glw.set(3, 0, 0.5, 0.5, 0.5, 0.5);
  rig.effect.gamma_table = nullptr;
  rig.effect.inverse_gamma = 0.5;
  rig.effect.blend_mode = kBlendReplace;
  ASSERT_EQ(rig.effect.render_chunk(0, 1, 0), rig.host.status_ok());
  const PixelFloat& p0 = rig.out.at(0, 0);
  EXPECT_NEAR(p0.red(), std::sqrt(0.25), kFloatRelative);
  EXPECT_NEAR(p0.green(), std::sqrt(2.0), kFloatRelative);
  EXPECT_EQ(p0.alpha(), 1.0f);  // raised to the brightest colour, at most 1
  EXPECT_EQ(rig.out.at(1, 0).red(), 0.0f);

  // Extreme values: an infinite power and gains far beyond 1 over a screen blend.
  rig.src.fill(0.5, 0.5, 0.5, 1);
  rig.effect.inverse_gamma = 1e300;  // "gamma" near 0
  rig.effect.amount = 1e308;
  rig.effect.channel_enable = true;
  rig.effect.gain_red = rig.effect.gain_green = rig.effect.gain_blue = rig.effect.gain_alpha = 1e9;
  rig.effect.bias_enable = true;
  rig.effect.bias_saturation = 0.5f;
  for (int mode = 1; mode <= 23; ++mode) {
    rig.effect.blend_mode = mode;
    ASSERT_EQ(rig.effect.render_chunk(0, 1, 0), rig.host.status_ok());
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(rig.out.at(x, 0).channel[c])) << mode << " " << x;
  }
}

TEST(GlowComposite, BandsCoverEveryRowOnceAndReportTheLastStage) {
  CompositeRig<Image8> rig(2, 7, 2, 7);
  rig.glw.fill(255, 255, 255, 255);
  rig.effect.gamma_table = rig.table.data();
  fill_gamma_table<Pixel8>(rig.table.data(), 1);
  for (int band = 0; band < 3; ++band) ASSERT_EQ(rig.effect.render_chunk(band, 3, 0), rig.host.status_ok());
  std::vector<int> done;
  for (const ProgressCall& c : rig.host.progress_calls()) {
    EXPECT_EQ(c.total, 6 * 7);
    done.push_back(c.done);
  }
  EXPECT_EQ(done, (std::vector<int>{35, 36, 37, 38, 39, 40, 41}));  // bands of 2, 2 and 3 rows
  for (int y = 0; y < 7; ++y) expect_channels(rig.out.at(1, y), 255, 255, 255, 255);
}

TEST(GlowComposite, AnAbortEndsTheBandAfterTheRowThatReportedIt) {
  // 5 rows in one band: an abort at the n-th progress call leaves rows n and
  // below as they were, and no further progress call comes.
  auto entry = [](double v) { return table_entry(255, static_cast<int>(v * 128.49803921568628), 1.0); };
  const Rgba fg = straight_foreground(entry(60), entry(30), entry(15), 128, 255);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    CompositeRig<Image8> rig(3, 5, 3, 5);
    rig.glw.fill(60, 30, 15, 128);
    rig.out.fill(1, 2, 3, 4);
    rig.host.abort_from_call(n);
    EXPECT_EQ(rig.run(), FakeHost::kAbortStatus);
    EXPECT_EQ(rig.host.progress_count(), n);
    expect_rows_before_the_abort(rig.out, n, fg);
  }
}

// ---- pipeline ----------------------------------------------------------------------

template <class Image>
struct PipelineRig {
  using Array = decltype(Image(1, 1).array);
  FakeHost host;
  Image src, out;
  GlowEffect<Array> effect{&host};
  PipelineRig(int w, int h) : src(w, h), out(w, h) {
    src.fill_noise(21);
    effect.source = src.array;
    effect.output = out.array;
    effect.selection = src.array;
    effect.radius_x = 3;
    effect.radius_y = 2;
  }
};

// Which of the six steps the progress calls fell into.
std::set<int> stages(const FakeHost& host) {
  std::set<int> s;
  for (const ProgressCall& c : host.progress_calls())
    if (c.total != 100) s.insert(static_cast<int>(std::floor(6.0 * c.done / c.total)));
  return s;
}

TEST(GlowPipeline, StagesWithAndWithoutRotationInEveryMode) {
  for (int mode = 1; mode <= 5; ++mode)
    for (double angle : {0.0, 0.5}) {
      SCOPED_TRACE(mode * 10 + (angle != 0));
      PipelineRig<Image16> rig(9, 6);
      rig.host.set_threads(3);
      rig.host.set_processors(3);
      rig.effect.glow_mode = mode;
      rig.effect.angle = angle;
      ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
      EXPECT_EQ(rig.host.live_blocks(), 0);
      const std::set<int> expected = angle != 0 ? std::set<int>{0, 2, 3, 4, 5} : std::set<int>{0, 3, 5};
      const std::set<int> seen = stages(rig.host);
      if (mode <= kGlowModeAngular) {
        EXPECT_EQ(seen, expected);
      } else {
        // The box and aberration blurs count their passes by rules of their own.
        for (int s : expected) EXPECT_EQ(seen.count(s), 1u) << s;
      }
    }
}

TEST(GlowPipeline, ElevenRowsInThreeBandsGiveWhatOneBandGives) {
  // Bands of 3, 3 and 5 rows: the last band takes the two rows left over.
  // Radius 0 and an opaque source: the glow is the source, shaped by the
  // gamma table of gamma 1 and replacing it.
  auto entry = [](double v) { return std::trunc(table_entry(255, static_cast<int>(v * 128.49803921568628), 1.0)); };
  for (int processors : {1, 3}) {
    SCOPED_TRACE(processors);
    PipelineRig<Image8> rig(4, 11);
    rig.src.fill(200, 100, 50, 255);
    rig.effect.radius_x = rig.effect.radius_y = 0;
    rig.effect.blend_mode = kBlendReplace;
    rig.host.set_processors(processors);
    rig.host.set_threads(processors);
    rig.host.set_processors(processors);
    ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
    int composite_rows = 0;
    for (const ProgressCall& c : rig.host.progress_calls()) composite_rows += c.total == 6 * 11 && c.done >= 5 * 11;
    EXPECT_EQ(composite_rows, 11);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 4; ++x) expect_channels(rig.out.at(x, y), entry(200), entry(100), entry(50), 255);
  }
}

TEST(GlowPipeline, TheRotatedFrameIsTheBoundingBoxOfTheTurnedOutput) {
  // W' = max(trunc|w cos + h sin|, trunc|h sin - w cos|) and
  // H' = max(trunc|w sin + h cos|, trunc|w sin - h cos|). The stages show the
  // frame in their progress totals: the turn and the row pass of the standard
  // glow count H' rows, its column pass W' columns; selection, turn back and
  // composite count the h rows of the output.
  const int w = 9, h = 6;
  for (double angle : {0.5, 1.5707963267948966, 2.0, -3.0, 1e6}) {
    SCOPED_TRACE(angle);
    const double sn = std::sin(angle), cs = std::cos(angle);
    const int rot_w = static_cast<int>(std::fmax(std::trunc(std::fabs(w * cs + h * sn)), std::trunc(std::fabs(h * sn - w * cs))));
    const int rot_h = static_cast<int>(std::fmax(std::trunc(std::fabs(w * sn + h * cs)), std::trunc(std::fabs(w * sn - h * cs))));
    PipelineRig<Image8> rig(w, h);
    rig.effect.angle = angle;
    ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
    std::set<int> totals;
    for (const ProgressCall& c : rig.host.progress_calls()) totals.insert(c.total);
    EXPECT_EQ(totals, (std::set<int>{6 * h, 6 * rot_h, 12 * rot_h, 12 * rot_w}));
  }
}

TEST(GlowPipeline, WithoutSelectionAndZeroRadiusTheGlowIsTheSource) {
  // Radius 0 standard blur and replace: the output is the selection result
  // (premultiplied source) shaped by the composite.
  PipelineRig<ImageF> rig(5, 4);
  rig.src.fill(0.5, 0.25, 0.125, 0.5);
  rig.out.array.premultiplied = false;  // a straight float output
  rig.effect.output = rig.out.array;
  rig.effect.radius_x = rig.effect.radius_y = 0;
  rig.effect.blend_mode = kBlendReplace;
  for (int mode : {kGlowModeStandard, kGlowModeBox}) {
    rig.effect.glow_mode = mode;
    ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
    // Selection: (0.25, 0.125, 0.0625, 0.25); straightened by 1 / 0.25.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        const PixelFloat& p = rig.out.at(x, y);
        EXPECT_NEAR(p.red(), 1.0, kFloatRelative) << mode;
        EXPECT_NEAR(p.green(), 0.5, kFloatRelative);
        EXPECT_NEAR(p.blue(), 0.25, kFloatRelative);
        EXPECT_NEAR(p.alpha(), 0.25, kFloatRelative);
      }
  }
}

TEST(GlowPipeline, ShowCopiesTheSelectionWithOpaqueAlpha) {
  for (int show : {kGlowShowSelectedFootage, kGlowShowSelectionOnly}) {
    PipelineRig<Image8> rig(4, 3);
    rig.src.fill(200, 100, 50, 128);
    rig.effect.show = show;
    rig.effect.settings.selection_only = show == kGlowShowSelectionOnly;
    ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
    const double f = 128.0 / 255;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        if (show == kGlowShowSelectionOnly)
          expect_channels(rig.out.at(x, y), 255, 255, 255, 255);
        else
          expect_channels(rig.out.at(x, y), std::trunc(200 * f), std::trunc(100 * f), std::trunc(50 * f), 255);
      }
    int opaque_rows = 0;
    for (const ProgressCall& c : rig.host.progress_calls()) opaque_rows += c.done == 100 && c.total == 100;
    EXPECT_EQ(opaque_rows, 3);
    EXPECT_EQ(rig.host.live_blocks(), 0);
  }
}

template <class Image>
void refuse_each_allocation() {
  for (int mode = 1; mode <= 4; ++mode)
    for (double angle : {0.0, 1.0}) {
      // Count the allocations of a whole render, then refuse each in turn.
      int count;
      {
        PipelineRig<Image> rig(6, 5);
        rig.effect.glow_mode = mode;
        rig.effect.angle = angle;
        ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
        count = rig.host.allocation_count();
      }
      for (int k = 1; k <= count; ++k) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(angle) + " " + std::to_string(k));
        PipelineRig<Image> rig(6, 5);
        rig.out.fill(1, 0, 1, 0);
        const auto before = rig.out.bytes();
        rig.effect.glow_mode = mode;
        rig.effect.angle = angle;
        rig.host.refuse_allocation(k);
        EXPECT_EQ(rig.effect.render(0, 1), rig.host.status_out_of_memory());
        EXPECT_EQ(rig.host.live_blocks(), 0);
        EXPECT_FALSE(rig.host.foreign_release());
        // The pipeline's own buffers come first, before any pixel is written:
        // A, the gamma table and B; the float instance has no table, and no B
        // when it can work in the output image itself.
        const bool is_float = !Image::Pixel::integer_channels;
        const int own = is_float ? (angle == 0 ? 1 : 2) : 3;
        if (k <= own) {
          EXPECT_EQ(rig.out.bytes(), before);
        }
      }
    }
}

TEST(GlowPipeline, EveryRefusedAllocationIsOutOfMemoryWithNothingLeaked) {
  refuse_each_allocation<Image8>();
  refuse_each_allocation<Image16>();
  refuse_each_allocation<ImageF>();
}

// An abort at every progress call, so at a report in every pass of every
// stage: the selection, the rotation, each pass of the glow mode's blur (the
// standard's rows and columns, the angular's four directions, the box's
// priming rows and output rows, the aberration's rows and columns), the
// rotation back and the composite; with "show" 2 the selection, the copy and
// the opaque alpha rows.
template <class Image>
void abort_at_each_call(bool output_is_work, int mode, int show) {
  auto rig_for = [&](PipelineRig<Image>& rig) {
    rig.effect.angle = 0.3;
    rig.effect.glow_mode = mode;
    rig.effect.show = show;
  };
  int calls;
  {
    PipelineRig<Image> rig(5, 4);
    rig_for(rig);
    ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
    calls = rig.host.progress_count();
  }
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE(std::to_string(mode) + " show " + std::to_string(show) + " abort at " + std::to_string(k));
    PipelineRig<Image> rig(5, 4);
    rig.out.fill(0, 1, 0, 1);
    rig_for(rig);
    rig.host.abort_from_call(k);
    EXPECT_EQ(rig.effect.render(0, 1), FakeHost::kAbortStatus);
    EXPECT_EQ(rig.host.live_blocks(), 0);
    // Nothing ran after the aborted call.
    EXPECT_EQ(rig.host.progress_count(), k);
    if (output_is_work) continue;
    // Only the composite (done 5 x 4 + y of 6 x 4) or the copy (done 4 + y of
    // 2 x 4, then the alpha rows of 100) writes the output, row by row from
    // the top: rows below the one that reported the abort keep theirs.
    const ProgressCall last = rig.host.progress_calls().back();
    int written = 0;
    if (show == kGlowShowNormal && last.total == 6 * 4 && last.done >= 5 * 4) written = last.done - 5 * 4 + 1;
    if (show != kGlowShowNormal && last.total == 2 * 4 && last.done >= 4) written = last.done - 4 + 1;
    if (show != kGlowShowNormal && last.total == 100) written = 4;
    for (int y = written; y < 4; ++y)
      for (int x = 0; x < 5; ++x) expect_channels(rig.out.at(x, y), 0, 1, 0, 1);
  }
}

TEST(GlowPipeline, AbortAtAnyProgressCallEndsTheRender) {
  for (int mode : {kGlowModeStandard, kGlowModeAngular, kGlowModeBox, kGlowModeAbberative}) {
    abort_at_each_call<Image8>(false, mode, kGlowShowNormal);
    abort_at_each_call<ImageF>(true, mode, kGlowShowNormal);  // the float glow may work in the output image
  }
  abort_at_each_call<Image8>(false, kGlowModeStandard, kGlowShowSelectedFootage);
}

TEST(GlowPipeline, ExtremeValuesRenderFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double radius_x, radius_y, amount, inverse_gamma, angle, gain;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0, 1},          {1e300, 1e300, 1, 1, 0, 1}, {1e300, 0, 1e308, 1, 0.7, 1},
      {inf, inf, 1, inf, 0, 1e9},  {4, 4, 1e308, 1e300, 1e6, 1e9}, {std::nan(""), 2, 1, 1, std::nan(""), 1},
      {2, 2, inf, std::nan(""), inf, inf},
  };
  for (const Case& c : cases)
    for (int mode = 1; mode <= 4; ++mode) {
      SCOPED_TRACE(mode);
      PipelineRig<ImageF> rig(7, 5);
      rig.effect.glow_mode = mode;
      rig.effect.radius_x = c.radius_x;
      rig.effect.radius_y = c.radius_y;
      rig.effect.amount = c.amount;
      rig.effect.inverse_gamma = c.inverse_gamma;
      rig.effect.angle = c.angle;
      rig.effect.channel_enable = true;
      rig.effect.gain_red = rig.effect.gain_alpha = c.gain;
      ASSERT_EQ(rig.effect.render(0, 1), rig.host.status_ok());
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(std::isnan(rig.out.at(x, y).channel[ch]));

      // 8 bits over an opaque source: "screen" (the default blend mode) of a
      // glow clamped to 0..Max never darkens the source and keeps it opaque.
      PipelineRig<Image8> rig8(7, 5);
      for (Pixel8& p : rig8.src.pixels) p.set(p.red(), p.green(), p.blue(), 255);
      rig8.effect.glow_mode = mode;
      rig8.effect.radius_x = c.radius_x;
      rig8.effect.radius_y = c.radius_y;
      rig8.effect.amount = c.amount;
      rig8.effect.inverse_gamma = c.inverse_gamma;
      rig8.effect.angle = c.angle;
      ASSERT_EQ(rig8.effect.render(0, 1), rig8.host.status_ok());
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
          const Pixel8& s = rig8.src.at(x, y);
          const Pixel8& o = rig8.out.at(x, y);
          EXPECT_GE(o.red(), s.red());
          EXPECT_GE(o.green(), s.green());
          EXPECT_GE(o.blue(), s.blue());
          EXPECT_EQ(o.alpha(), 255);
        }
      // The first case is an ordinary one: radius 0 keeps the (opaque)
      // source as the glow, the gamma table of gamma 1 shapes it to F, and
      // screen gives F + B x (1 - F / 255).
      if (&c == &cases[0] && mode == kGlowModeStandard) {
        const Pixel8& s = rig8.src.at(3, 2);
        auto screen = [](double b) {
          const double f = table_entry(255, static_cast<int>(b * 128.49803921568628), 1.0);
          return std::trunc(f + b * (1 - f * (1 / 255.0)));
        };
        expect_channels(rig8.out.at(3, 2), screen(s.red()), screen(s.green()), screen(s.blue()), 255);
      }
    }
}

}  // namespace
