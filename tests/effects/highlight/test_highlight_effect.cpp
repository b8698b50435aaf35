// The highlight bloom's render object through the filter tests' fake host:
// the gamma table, the composite's cases and bands, what "show" writes,
// refused memory and repeatable bytes on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/highlight/highlight_effect.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

// Float stores of products formed in double.
constexpr double kFloatStore = 1e-6;

// Table entry of value v at gamma 1: index int(v x 32767 / Max) (ends for
// values outside 0..Max), entry Max x q with q = i / 32767 in single
// precision, the product in double, stored as float.
double table_at_gamma_1(double v, double max) {
  const int i = !(v > 0) ? 0 : v >= max ? 32767 : static_cast<int>(v * (32767.0 / max));
  const float q = static_cast<float>(i) / 32767.0f;
  return static_cast<float>(max * static_cast<double>(q));
}

TEST(HighlightGammaTable, GammaOneIsLinearAndGammaZeroAStep) {
  for (double max : {255.0, 65535.0}) {
    std::vector<float> table(kGammaTableSize);
    if (max == 255.0)
      fill_gamma_table_single_power<Pixel8>(table.data(), 1.0);
    else
      fill_gamma_table_single_power<Pixel16>(table.data(), 1.0);
    for (int i : {0, 1, 2, 12849, 16384, 32766, 32767}) {
      const float q = static_cast<float>(i) / 32767.0f;
      EXPECT_EQ(table[i], static_cast<float>(max * static_cast<double>(q))) << i;
    }
    // "gamma" 0: an infinite exponent.
    if (max == 255.0)
      fill_gamma_table_single_power<Pixel8>(table.data(), std::numeric_limits<double>::infinity());
    else
      fill_gamma_table_single_power<Pixel16>(table.data(), std::numeric_limits<double>::infinity());
    for (int i = 0; i < 32767; ++i) ASSERT_EQ(table[i], 0.0f) << i;
    EXPECT_EQ(table[32767], static_cast<float>(max));
  }
  // The power itself in single precision: gamma 2 at q = 0.3 (i = 9830).
  std::vector<float> table(kGammaTableSize);
  fill_gamma_table_single_power<Pixel8>(table.data(), 0.5);
  const float q = 9830.0f / 32767.0f;
  EXPECT_EQ(table[9830], static_cast<float>(255.0 * static_cast<double>(powf(q, 0.5f))));
}

template <class C_Pixel>
struct Composite {
  using Array = HostArray<C_Pixel>;
  using Effect = HighlightEffect<Array, Array>;
  using Work = typename Effect::Work;
  static constexpr double kMax = C_Pixel::max_value;

  FakeHost host;
  TestImage<Array> source;
  TestImage<Array> output;
  TestImage<Work> work;
  std::vector<float> table;
  Effect effect;

  Composite(int w, int h) : source(w, h), output(w, h), work(w, h, false), table(kGammaTableSize), effect(&host) {
    fill_gamma_table_single_power<C_Pixel>(table.data(), 1.0);
    effect.source = source.array;
    effect.output = output.array;
    effect.work = work.array;
    effect.gamma_table = table.data();
    effect.inverse_gamma = 1.0;
    effect.amount = 1.0;
    effect.blend_mode = kBlendReplace;
    output.fill(1, 2, 3, 4);
  }
  int run(int band = 0, int bands = 1) {
    effect.source = source.array;
    effect.output = output.array;
    return effect.render_chunk(band, bands, 0);
  }
};

// One pixel through the composite: the streak value times "amount", clamped
// (8 and 16 bits: all four channels to 0..Max; float: alpha to 0..1), the
// gamma (the table, or the power), alpha raised to the brightest colour, the
// colour made straight, the gains, then the blend and the store.
TEST(HighlightComposite, OnePixelCases) {
  struct Case {
    const char* what;
    double work[4];
    double amount;
    bool gains;
  };
  // 8-bit with "(none) replace": expected from the steps written out.
  auto eight_bit = [](const double* w, double amount, bool gains, double* out) {
    const double gain[4] = {0.5, 2, 1, 1.5};
    double v[4];
    for (int c = 0; c < 4; ++c) {
      double x = w[c] * amount;
      if (!(x == x)) x = 0;
      v[c] = x < 0 ? 0 : x > 255 ? 255 : x;
    }
    for (int c = 0; c < 3; ++c) v[c] = table_at_gamma_1(v[c], 255);
    const double m = std::fmax(v[0], std::fmax(v[1], v[2]));
    if (m > v[3]) v[3] = m < 255 ? m : 255;
    if (v[3] > 0)
      for (int c = 0; c < 3; ++c) v[c] = v[c] * (255 / v[3]);
    for (int c = 0; c < 4; ++c) {
      const double x = gains ? v[c] * gain[c] : v[c];
      out[c] = x <= 0 ? 0 : x >= 255 ? 255 : std::trunc(x);
    }
  };
  const double nan = std::nan("");
  for (const Case& k : {Case{"zero pixel", {0, 0, 0, 0}, 4, false},
                        Case{"amount", {25, 10, 5, 30}, 4, false},
                        Case{"clamp before the gamma, alpha raised", {100, 50, 10, 50}, 4, false},
                        Case{"gains on", {25, 10, 5, 30}, 4, true},
                        Case{"not a number", {nan, 60, nan, nan}, 1, false}}) {
    Composite<Pixel8> t(1, 1);
    t.work.set(0, 0, k.work[0], k.work[1], k.work[2], k.work[3]);
    t.effect.amount = k.amount;
    t.effect.channel_enable = k.gains;
    t.effect.channel_gain[0] = 0.5, t.effect.channel_gain[1] = 2, t.effect.channel_gain[2] = 1;
    t.effect.channel_gain[3] = 1.5;
    t.source.set(0, 0, 90, 90, 90, 255);
    ASSERT_EQ(t.run(), t.host.status_ok());
    double e[4];
    eight_bit(k.work, k.amount, k.gains, e);
    SCOPED_TRACE(k.what);
    expect_channels(t.output.at(0, 0), e[0], e[1], e[2], e[3]);
  }
  // The same "amount" case with the gains set but switched off.
  {
    Composite<Pixel8> t(1, 1);
    t.work.set(0, 0, 25, 10, 5, 30);
    t.effect.amount = 4;
    t.effect.channel_gain[0] = 0.5;
    ASSERT_EQ(t.run(), t.host.status_ok());
    const double a = 120, r = table_at_gamma_1(100, 255), g = table_at_gamma_1(40, 255), b = table_at_gamma_1(20, 255);
    expect_channels(t.output.at(0, 0), std::trunc(r * (255 / a)), std::trunc(g * (255 / a)), std::trunc(b * (255 / a)), a);
  }
  // 16 bits: alpha raised to the brightest colour, which becomes Max.
  {
    Composite<Pixel16> t(1, 1);
    t.work.set(0, 0, 30000, 1000, 0, 10000);
    ASSERT_EQ(t.run(), t.host.status_ok());
    const double r = table_at_gamma_1(30000, 65535), g = table_at_gamma_1(1000, 65535);
    expect_channels(t.output.at(0, 0), std::trunc(r * (65535 / r)), std::trunc(g * (65535 / r)), 0, std::trunc(r));
  }
}

// Float: only alpha is clamped after "amount" (HDR colour stays above 1), the
// power per channel, alpha raised at most to 1; the store keeps colours above
// 1 and writes negative ones (and NaN) as 0.
TEST(HighlightComposite, FloatKeepsHdrAndClearsNegativeColour) {
  Composite<PixelFloat> t(3, 1);
  t.work.set(0, 0, 0.4, 0.1, 0.2, 0.2);    // amount 4: (1.6, 0.4, 0.8, alpha 0.8 -> 1)
  t.work.set(1, 0, std::nan(""), 0.5, 0, std::nan(""));  // NaN: 0 before any power
  t.work.set(2, 0, 0.1, 0.1, 0.1, 0.1);
  t.effect.amount = 4;
  t.effect.inverse_gamma = 0.5;
  ASSERT_EQ(t.run(), t.host.status_ok());
  const auto& p0 = t.output.at(0, 0);
  EXPECT_NEAR(p0.red(), std::sqrt(1.6), kFloatStore);
  EXPECT_NEAR(p0.green(), std::sqrt(0.4), kFloatStore);
  EXPECT_NEAR(p0.blue(), std::sqrt(0.8), kFloatStore);
  EXPECT_EQ(p0.alpha(), 1.0f);
  // (0, 2, 0, 0) after amount: alpha raised to sqrt(2) capped at 1, colour x 1 / 1.
  const auto& p1 = t.output.at(1, 0);
  EXPECT_EQ(p1.red(), 0.0f);
  EXPECT_NEAR(p1.green(), std::sqrt(2.0), kFloatStore);
  EXPECT_EQ(p1.blue(), 0.0f);
  EXPECT_EQ(p1.alpha(), 1.0f);
  // (0.4, 0.4, 0.4, 0.4): sqrt 0.632 raises alpha, colour becomes 1.
  const auto& p2 = t.output.at(2, 0);
  EXPECT_NEAR(p2.red(), 1.0, kFloatStore);
  EXPECT_NEAR(p2.alpha(), std::sqrt(0.4), kFloatStore);

  // A zero streak blended "normal" gives the source: a negative colour is
  // written as 0, one above 1 as it is.
  Composite<PixelFloat> n(1, 1);
  n.effect.blend_mode = kBlendNormal;
  n.source.set(0, 0, -0.5, 2.5, 0.3, 1);
  ASSERT_EQ(n.run(), n.host.status_ok());
  EXPECT_EQ(n.output.at(0, 0).red(), 0.0f);
  EXPECT_NEAR(n.output.at(0, 0).green(), 2.5, kFloatStore);
  EXPECT_NEAR(n.output.at(0, 0).blue(), 0.3, kFloatStore);
  EXPECT_EQ(n.output.at(0, 0).alpha(), 1.0f);
}

// A zero streak blended "normal" over a half-transparent source: the source
// is made straight when it is premultiplied, and the result premultiplied
// when the output is.
TEST(HighlightComposite, PremultipliedAndStraightSourceAndOutput) {
  struct Case {
    bool source_premultiplied, output_premultiplied;
    double source[4], expected[4];
  };
  for (const Case& k : {Case{true, false, {0.2, 0.1, 0.05, 0.5}, {0.4, 0.2, 0.1, 0.5}},
                        Case{true, true, {0.2, 0.1, 0.05, 0.5}, {0.2, 0.1, 0.05, 0.5}},
                        Case{false, true, {0.4, 0.2, 0.1, 0.5}, {0.2, 0.1, 0.05, 0.5}},
                        Case{false, false, {0.4, 0.2, 0.1, 0.5}, {0.4, 0.2, 0.1, 0.5}}}) {
    Composite<PixelFloat> t(1, 1);
    t.effect.blend_mode = kBlendNormal;
    t.source.set(0, 0, k.source[0], k.source[1], k.source[2], k.source[3]);
    t.source.array.premultiplied = k.source_premultiplied;
    t.output.array.premultiplied = k.output_premultiplied;
    ASSERT_EQ(t.run(), t.host.status_ok());
    const auto& p = t.output.at(0, 0);
    EXPECT_NEAR(p.red(), k.expected[0], kFloatStore);
    EXPECT_NEAR(p.green(), k.expected[1], kFloatStore);
    EXPECT_NEAR(p.blue(), k.expected[2], kFloatStore);
    EXPECT_NEAR(p.alpha(), k.expected[3], kFloatStore);
  }
  // An output pixel the source does not cover blends over transparent black.
  Composite<Pixel8> t(3, 2);
  t.source = TestImage<HostArray<Pixel8>>(2, 1);
  t.source.fill(200, 200, 200, 255);
  t.effect.blend_mode = kBlendNormal;
  ASSERT_EQ(t.run(), t.host.status_ok());
  expect_channels(t.output.at(2, 0), 0, 0, 0, 0);
  expect_channels(t.output.at(0, 1), 0, 0, 0, 0);
  expect_channels(t.output.at(1, 0), 200, 200, 200, 255);

  // Bounds that start apart: output (x, y) is common (4 + x, 8 + y), the
  // source's (x, y) common (5 + x, 7 + y); so output (1, 0) shows source
  // (0, 1), output (0, 0) lies left of the source and output row 1 below it.
  Composite<Pixel8> o(3, 2);
  o.source = TestImage<HostArray<Pixel8>>(3, 2);
  o.source.fill(90, 90, 90, 255);
  o.source.set(0, 1, 10, 20, 30, 255);
  o.source.array.x_offset = 5;
  o.source.array.y_offset = 7;
  o.output.array.x_offset = 4;
  o.output.array.y_offset = 8;
  o.effect.blend_mode = kBlendNormal;
  ASSERT_EQ(o.run(), o.host.status_ok());
  expect_channels(o.output.at(1, 0), 10, 20, 30, 255);
  expect_channels(o.output.at(2, 0), 90, 90, 90, 255);
  expect_channels(o.output.at(0, 0), 0, 0, 0, 0);
  for (int x = 0; x < 3; ++x) expect_channels(o.output.at(x, 1), 0, 0, 0, 0);
}

// H rows in n bands of H / n rows, the last band taking the rest; each band
// writes and reports only its rows (stage 2 of 3), and an abort stops its band
// after the row it finished.
TEST(HighlightComposite, BandsOfRows) {
  Composite<Pixel8> t(3, 10);
  t.work.fill(50, 50, 50, 50);
  const std::vector<std::vector<int>> bands = {{0, 1}, {2, 3}, {4, 5}, {6, 7, 8, 9}};
  for (int band = 0; band < 4; ++band) {
    const size_t before = t.host.progress_calls().size();
    ASSERT_EQ(t.run(band, 4), t.host.status_ok());
    const std::vector<ProgressCall> calls = t.host.progress_calls();
    ASSERT_EQ(calls.size() - before, bands[band].size());
    for (size_t i = 0; i < bands[band].size(); ++i) {
      EXPECT_EQ(calls[before + i].done, 2 * 10 + bands[band][i]);
      EXPECT_EQ(calls[before + i].total, 3 * 10);
    }
    for (int y = 0; y < 10; ++y)
      EXPECT_EQ(t.output.at(0, y).alpha() != 4, y <= bands[band].back()) << "band " << band << " row " << y;
  }
  Composite<Pixel8> a(3, 10);
  a.host.abort_from_call(2);
  EXPECT_EQ(a.run(3, 4), FakeHost::kAbortStatus);
  EXPECT_EQ(a.host.progress_count(), 2);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(a.output.at(0, y).alpha() != 4, y == 6 || y == 7) << y;
}

template <class C_Pixel>
struct Pipeline {
  using Array = HostArray<C_Pixel>;
  static constexpr double kMax = C_Pixel::max_value;
  TestImage<Array> source;
  TestImage<Array> output;

  Pipeline(int w, int h) : source(w, h), output(w, h) {
    source.fill_noise(5);
    source.set(w / 2, h / 2, kMax, kMax, kMax, kMax);
    output.fill(1, 2, 3, 4);
  }
  int run(FakeHost& host, int show, int streaks = 3) {
    HighlightEffect<Array, Array> e(&host);
    e.source = source.array;
    e.output = output.array;
    e.selection = source.array;
    e.show = show;
    e.streak_count = streaks;
    e.radius = 6;
    e.selection_settings.enabled = true;
    e.selection_settings.lightness = {0.5, 1.0, 1.0, 0.0};
    e.selection_settings.hue = {0.0, 1.0, 1.0, 0.0};
    e.selection_settings.saturation = {0.0, 1.0, 1.0, 0.0};
    e.selection_settings.selection_only = show == kHighlightShowSelectionOnly;
    return e.render(0, 1);
  }
};

// "selected footage" and "selection only" copy the selection to the output
// with no streak: with the selection off, an opaque source as it is, or Max
// in all four channels; progress of stages 0 and 1 of 3 only.
TEST(HighlightPipeline, ShowingTheSelectionWritesItOnly) {
  for (int show : {kHighlightShowSelectedFootage, kHighlightShowSelectionOnly}) {
    Pipeline<Pixel8> p(6, 4);
    for (auto& px : p.source.pixels) px.set_alpha(255);
    FakeHost host;
    using Array = HostArray<Pixel8>;
    HighlightEffect<Array, Array> e(&host);
    e.source = p.source.array;
    e.output = p.output.array;
    e.selection = p.source.array;
    e.show = show;
    e.selection_settings.enabled = false;
    e.selection_settings.selection_only = show == kHighlightShowSelectionOnly;
    ASSERT_EQ(e.render(0, 1), host.status_ok());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const Pixel8& s = p.source.at(x, y);
        if (show == kHighlightShowSelectionOnly)
          expect_channels(p.output.at(x, y), 255, 255, 255, 255);
        else
          expect_channels(p.output.at(x, y), s.red(), s.green(), s.blue(), 255);
      }
    for (const ProgressCall& call : host.progress_calls()) {
      EXPECT_EQ(call.total, 3 * 4);
      EXPECT_LT(call.done, 2 * 4);
    }
    EXPECT_EQ(host.live_blocks(), 0);
  }
}

// The work buffer and the gamma table are taken whatever "show" says; a
// refusal of either (or of a block of the streaks) is the memory error with
// the output untouched and every block back. The float instance works in the
// output and takes no block of its own.
TEST(HighlightPipeline, RefusedMemoryLeavesTheOutput) {
  for (int show : {kHighlightShowNormal, kHighlightShowSelectionOnly}) {
    for (int k : {1, 2, 3, 4}) {
      Pipeline<Pixel16> p(8, 5);
      FakeHost host;
      host.refuse_allocation(k);
      const int status = p.run(host, show);
      if (show != kHighlightShowNormal && k > 2) {
        EXPECT_EQ(status, host.status_ok());
        continue;
      }
      EXPECT_EQ(status, host.status_out_of_memory()) << k;
      EXPECT_EQ(host.live_blocks(), 0);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) expect_channels(p.output.at(x, y), 1, 2, 3, 4);
    }
  }
  Pipeline<PixelFloat> f(8, 5);
  FakeHost host;
  host.refuse_all_allocations();
  EXPECT_EQ(f.run(host, kHighlightShowSelectionOnly), host.status_ok());
  EXPECT_EQ(host.allocation_count(), 0);
  EXPECT_EQ(f.run(host, kHighlightShowNormal), host.status_out_of_memory());
  EXPECT_EQ(host.allocation_count(), 1);  // the streaks' first block
}

// An empty frame (no rows, no columns or no pixels) renders nothing, asks for
// no memory and succeeds; so does the streak filter on an empty image.
TEST(HighlightPipeline, AnEmptyFrameRendersNothing) {
  using Array = HostArray<Pixel8>;
  for (auto [w, h] : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
    FakeHost host;
    host.refuse_all_allocations();
    HighlightEffect<Array, Array> e(&host);
    e.output = make_top_down_array<Array>(nullptr, w, h);
    e.source = e.output;
    e.selection = e.output;
    EXPECT_EQ(e.render(0, 1), host.status_ok()) << w << "x" << h;
    HighlightFilter<WorkArray<255>> streaks(&host, make_top_down_array<WorkArray<255>>(nullptr, w, h), 20, 7, 0, 1,
                                            1);
    EXPECT_EQ(streaks.render(1, 3), host.status_ok());
    EXPECT_EQ(host.allocation_count(), 0);
    EXPECT_EQ(host.progress_count(), 0);
  }
}

// The whole frame with the processor count fixed: the same bytes on one
// thread and on several, at every depth.
template <class C_Pixel>
void expect_same_bytes_on_threads() {
  Pipeline<C_Pixel> one(21, 13);
  FakeHost serial;
  serial.set_processors(4);
  ASSERT_EQ(one.run(serial, kHighlightShowNormal, 5), serial.status_ok());
  for (int threads : {4, 8}) {
    Pipeline<C_Pixel> many(21, 13);
    FakeHost host;
    host.set_processors(4);
    host.set_threads(threads);
    ASSERT_EQ(many.run(host, kHighlightShowNormal, 5), host.status_ok());
    EXPECT_EQ(many.output.bytes(), one.output.bytes()) << threads;
    EXPECT_EQ(host.live_blocks(), 0);
  }
}

TEST(HighlightPipeline, SameBytesOnEveryThreadCount) {
  expect_same_bytes_on_threads<Pixel8>();
  expect_same_bytes_on_threads<Pixel16>();
  expect_same_bytes_on_threads<PixelFloat>();
}

}  // namespace
