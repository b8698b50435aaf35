// The built highlight_fx bundle in the headless host (in the 32-bit line under
// qemu-i386): identity, what the host is told of the parameters, enabled
// states, renders at the three depths, and the memory and abort paths.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "tests/effects/abort_rows.h"
#include "tests/effects/plugin_host_fixture.h"
#include "tests/effects/plugin_test_helpers.h"

namespace {

using qvhost::Depth;

constexpr int kW = 64, kH = 48;
// The trails' lines lean by a millionth per pixel; the 8- and 16-bit stores
// truncate.
constexpr double kTrail = 0.01;

double max_of(Depth depth) { return depth == Depth::Byte ? 255 : depth == Depth::Short ? 65535 : 1; }

class HighlightPlugin : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_HIGHLIGHT_BUNDLE"; }

  // Black, opaque, with one white pixel at (px, py) (host coordinates, y up).
  static void bright_pixel(qvhost::Image& img, int px, int py) {
    const double max = max_of(img.depth());
    img.fill(0, 0, 0, max);
    for (int c = 0; c < 4; ++c) img.set(px, py, c, max);
  }
};

TEST_F(HighlightPlugin, IdentityAndTheParametersTheHostSees) {
  qvhost::Plugin& plugin = load();
  expect_identity(plugin, "com.quorvandel.openFX.Highlight", "QV Highlight");
  EXPECT_FALSE(plugin.create_instance(kOfxImageEffectContextFilter).has_overlay());

  qvhost::Effect& fx = plugin.describe_in_context(kOfxImageEffectContextFilter);
  // The 45 entries but the six group ends and the layer (a clip).
  const std::vector<std::string> expected = {
      "show", "radius", "amount", "gamma", "streak count", "angle", "blend mode", "selection group",
      "selection enable", "lightness group", "lightness start", "lightness end", "lightness climax",
      "lightness soften", "lightness offset", "hue group", "hue start", "hue end", "hue climax", "hue soften",
      "hue offset", "saturation group", "saturation start", "saturation end", "saturation climax",
      "saturation soften", "saturation offset", "channel group", "channel enable", "channel red",
      "channel green", "channel blue", "channel alpha", "bias group", "bias enable", "bias hue",
      "bias saturation", "bias lightness"};
  EXPECT_EQ(parameter_names(fx), expected);
  EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "selection layer"}));

  qvhost::PropertySet& count = fx.param("streak count").properties();
  EXPECT_EQ(fx.param("streak count").type(), kOfxParamTypeInteger);
  EXPECT_EQ(count.get_int(kOfxParamPropDefault), 7);
  EXPECT_EQ(count.get_int(kOfxParamPropMin), 1);
  EXPECT_EQ(count.get_int(kOfxParamPropMax), 100);
  EXPECT_EQ(count.get_int(kOfxParamPropDisplayMin), 1);
  EXPECT_EQ(count.get_int(kOfxParamPropDisplayMax), 20);
  EXPECT_EQ(fx.param("angle").properties().get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
  EXPECT_EQ(fx.param("blend mode").properties().get_int(kOfxParamPropDefault), 2);  // "screen", 0-based
  EXPECT_EQ(fx.param("show").properties().get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(fx.param("radius").properties().get_double(kOfxParamPropDefault), 20.0);
  EXPECT_EQ(fx.param("radius").properties().get_double(kOfxParamPropMax), DBL_MAX);
  EXPECT_EQ(fx.param("radius").properties().get_double(kOfxParamPropDisplayMax), 150.0);
  EXPECT_EQ(fx.param("amount").properties().get_double(kOfxParamPropDefault), 4.0);
  EXPECT_EQ(fx.param("gamma").properties().get_double(kOfxParamPropMax), DBL_MAX);
  EXPECT_EQ(fx.param("selection enable").properties().get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(fx.param("lightness start").properties().get_double(kOfxParamPropDefault), 200.0);
  EXPECT_EQ(fx.param("hue offset").properties().get_double(kOfxParamPropDisplayMax), 255.0);
  EXPECT_EQ(fx.param("hue offset").properties().get_double(kOfxParamPropMax), DBL_MAX);
}

// "show" x the three enable boxes, driven by any parameter change and by the
// layer clip's change.
TEST_F(HighlightPlugin, EnabledStatesFollowShowAndTheEnableBoxes) {
  struct Case {
    int show;  // 0-based on the host
    bool selection, channel, bias;
  };
  const std::vector<std::string> normal_only = {"radius", "amount", "gamma", "streak count", "blend mode"};
  for (bool by_clip : {false, true}) {
    qvhost::Instance& fx = instance();
    for (Case c : {Case{0, false, false, false}, Case{0, true, true, false}, Case{1, true, true, true},
                   Case{2, false, true, true}, Case{0, true, false, true}, Case{2, true, false, false},
                   Case{0, true, true, true}}) {
      fx.param("show").set_choice(c.show);
      fx.param("selection enable").set_bool(c.selection);
      fx.param("channel enable").set_bool(c.channel);
      fx.param("bias enable").set_bool(c.bias);
      if (by_clip) {
        fx.clip("selection layer").set_image(image(Depth::Byte, 4, 4));
        fx.instance_changed("selection layer", kOfxTypeClip);
      } else {
        fx.instance_changed("amount");
      }
      const bool normal = c.show == 0;
      for (const std::string& n : normal_only) EXPECT_EQ(fx.param(n).enabled(), normal) << n;
      expect_selection_block_states(fx, normal, c.selection, c.channel, c.bias);
      for (const char* n : {"show", "angle"}) EXPECT_TRUE(fx.param(n).enabled()) << n;
    }
  }
}

// A white pixel on black, "(none) replace", "amount" 1: the streak k pixels
// along a trail has all four channels Max x w x (1 - d)^k (w = 2 x scale /
// (radius x N), d = scale / radius), so the written alpha is that and the
// colour about Max (premultiplied: about alpha); pixels off the trails stay
// transparent black. The scale is the pixel scale of the trail's axis, each
// rounded to single precision: pixel aspect / render scale x along rows, 1 /
// render scale y along columns. "angle" 0 points the first streak up; "angle"
// 90 turns it to the right.
TEST_F(HighlightPlugin, ABrightPixelGivesOneTrailPerStreak) {
  const int px = 30, py = 20;
  struct Case {
    int streaks;
    double angle;
    std::vector<std::pair<int, int>> trails;  // unit steps, host coordinates (y up)
    double render_scale_x = 1, render_scale_y = 1, pixel_aspect = 1;
  };
  const std::vector<std::pair<int, int>> all = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  const std::vector<std::pair<int, int>> four = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    for (const Case& k : {Case{4, 0, four}, Case{1, 0, {{0, 1}}}, Case{1, 90, {{1, 0}}}, Case{2, 90, {{1, 0}, {-1, 0}}},
                          Case{4, 0, four, 0.37, 0.37, 1}, Case{4, 0, four, 0.6, 0.37, 1.25},
                          Case{2, 90, {{1, 0}, {-1, 0}}, 0.37, 0.6, 0.8}}) {
      SCOPED_TRACE(::testing::Message() << "render scale " << k.render_scale_x << " x " << k.render_scale_y
                                        << ", pixel aspect " << k.pixel_aspect);
      const bool scaled = k.render_scale_x != 1 || k.render_scale_y != 1 || k.pixel_aspect != 1;
      if (scaled && depth == Depth::Short) continue;  // the scales are the same at every depth
      qvhost::Instance& fx = instance();
      const double radius = 8;
      fx.set_project({kW * k.pixel_aspect / k.render_scale_x, kH / k.render_scale_y}, {0, 0}, {}, k.pixel_aspect);
      fx.param("streak count").set_int(k.streaks);
      fx.param("angle").set_double(k.angle);
      fx.param("radius").set_double(radius);
      fx.param("amount").set_double(1);
      fx.param("blend mode").set_choice(22);  // "(none) replace"
      qvhost::ImageDesc d_image = image(depth, kW, kH);
      d_image.pixel_aspect = k.pixel_aspect;
      d_image.render_scale = {k.render_scale_x, k.render_scale_y};
      bright_pixel(fx.clip("Source").set_image(d_image), px, py);
      qvhost::RenderOptions options;
      options.render_scale = OfxPointD{k.render_scale_x, k.render_scale_y};
      ASSERT_EQ(fx.render(options), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const double max = max_of(depth);
      const double scale_x = static_cast<float>(k.pixel_aspect / k.render_scale_x);
      const double scale_y = static_cast<float>(1 / k.render_scale_y);
      double centre = 0;
      for (auto t : k.trails) centre += 2 * (t.first != 0 ? scale_x : scale_y) / (radius * k.streaks);
      for (auto [sx, sy] : all) {
        bool lit = false;
        for (auto t : k.trails) lit = lit || (t.first == sx && t.second == sy);
        const double scale = sx != 0 ? scale_x : scale_y;
        const double w = 2 * scale / (radius * k.streaks), d = scale / radius;
        for (int step = 1; step <= 6; ++step) {
          const int x = px + sx * step, y = py + sy * step;
          const double alpha = lit ? max * w * std::pow(1 - d, step) : 0.0;
          ASSERT_NEAR(out.get(x, y, 3), alpha, kTrail * max + (depth == Depth::Float ? 0 : 1))
              << "depth " << max << ", " << k.streaks << " streaks at " << k.angle << ", step " << sx << "," << sy
              << " x " << step;
          if (lit) {
            ASSERT_NEAR(out.get(x, y, 0), out.get(x, y, 3), kTrail * max + 1);  // about Max, premultiplied
          }
        }
      }
      EXPECT_NEAR(out.get(px, py, 3), max * centre, kTrail * max + 1);
    }
  }
}

// One streak at an angle whose sign shows: its trail leaves the bright pixel
// toward the host's (sin a x scale_y, cos a x scale_x) (x right, y up), so in
// the row k above the pixel the light centres on column px + k x tan, tan =
// sin a x scale_y / (cos a x scale_x): "angle" 30 leans it right, -30 left.
// The lines carry the pixel bilinearly, which keeps the centre of each row.
TEST_F(HighlightPlugin, AnAngleTurnsTheStreakClockwise) {
  constexpr double kCentre = 0.2;  // pixels
  const int px = 30, py = 20;
  struct Case {
    double angle, render_scale_x, render_scale_y;
  };
  for (Case k : {Case{30, 1, 1}, Case{-30, 1, 1}, Case{30, 0.6, 0.37}, Case{-25, 0.37, 0.6}}) {
    SCOPED_TRACE(::testing::Message() << "angle " << k.angle << ", render scale " << k.render_scale_x << " x "
                                      << k.render_scale_y);
    qvhost::Instance& fx = instance();
    fx.set_project({kW / k.render_scale_x, kH / k.render_scale_y}, {0, 0});
    fx.param("streak count").set_int(1);
    fx.param("angle").set_double(k.angle);
    fx.param("radius").set_double(30);
    fx.param("amount").set_double(1);
    fx.param("blend mode").set_choice(22);  // "(none) replace"
    qvhost::ImageDesc d = image(Depth::Float, kW, kH);
    d.render_scale = {k.render_scale_x, k.render_scale_y};
    bright_pixel(fx.clip("Source").set_image(d), px, py);
    qvhost::RenderOptions options;
    options.render_scale = OfxPointD{k.render_scale_x, k.render_scale_y};
    ASSERT_EQ(fx.render(options), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    const double a = k.angle * 3.141592653589793 / 180;
    const double scale_x = static_cast<float>(1 / k.render_scale_x), scale_y = static_cast<float>(1 / k.render_scale_y);
    const double tan = std::sin(a) * scale_y / (std::cos(a) * scale_x);
    for (int step = 2; step <= 6; ++step) {
      double sum = 0, moment = 0;
      for (int x = 0; x < kW; ++x) {
        sum += out.get(x, py + step, 3);
        moment += x * out.get(x, py + step, 3);
      }
      ASSERT_GT(sum, 0) << step;
      EXPECT_NEAR(moment / sum, px + step * tan, kCentre) << "row " << step << " above";
    }
  }
}

// "selected footage" and "selection only" write the selection stage, as
// premultiplied values: the white pixel (weight 1) and black elsewhere, with
// alpha Max everywhere for "selection only". A selection layer at another
// depth counts as not connected.
TEST_F(HighlightPlugin, ShowingTheSelection) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    for (int show : {1, 2}) {
      qvhost::Instance& fx = instance();
      fx.param("show").set_choice(show);
      bright_pixel(fx.clip("Source").set_image(image(depth, kW, kH)), 5, 7);
      const Depth other = depth == Depth::Float ? Depth::Byte : Depth::Float;
      qvhost::Image& layer = fx.clip("selection layer").set_image(image(other, kW, kH));
      layer.fill(max_of(other), max_of(other), max_of(other), max_of(other));
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const double max = max_of(depth);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const double v = x == 5 && y == 7 ? max : 0;
          for (int c = 0; c < 3; ++c) ASSERT_EQ(out.get(x, y, c), v) << x << "," << y;
          ASSERT_EQ(out.get(x, y, 3), show == 2 ? max : v) << x << "," << y;
        }
    }
  }
}

// A "selection layer" whose bounds start elsewhere than the source's, by
// unequal amounts in x and in y (5 and 3 in the render's top-down frame), is
// read at each pixel's own place: its one white pixel at host
// (9, 4) is the only one "selection only" shows white (Max in the colour,
// alpha the opaque source's); the layer's black and the pixels outside it
// select nothing.
TEST_F(HighlightPlugin, ASelectionLayerPlacedApartIsReadAtEachPixelsPlace) {
  const int w = 32, h = 16;
  for (Depth depth : {Depth::Byte, Depth::Float}) {
    qvhost::Instance& fx = instance();
    fx.set_project({double(w), double(h)}, {0, 0});
    fx.param("show").set_choice(2);
    const double max = max_of(depth);
    fx.clip("Source").set_image(image(depth, w, h)).fill(0, 0, 0, max);
    qvhost::Image& layer = fx.clip("selection layer").set_image(image(depth, 20, 14, 5, -1));
    layer.fill(0, 0, 0, max);
    for (int c = 0; c < 4; ++c) layer.set(9, 4, c, max);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double v = x == 9 && y == 4 ? max : 0;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out.get(x, y, c), v) << x << "," << y;
        ASSERT_EQ(out.get(x, y, 3), max) << x << "," << y;
      }
  }
}

// A source whose bounds start apart from the output's (both axes, both signs,
// unequal amounts): the selection, the streaks and the composite all work at
// each output pixel's place in the render's coordinates. Its one coloured
// bright pixel at host (px, py) gives the trails of ABrightPixelGivesOne-
// TrailPerStreak at that same place, in its own colour: premultiplied output
// colour = alpha x the pixel's colour / Max. "selected footage" and "selection
// only" land there too: the pixel's colour (or white) at (px, py), the source's
// alpha where the source covers the output and transparent black where it
// does not; with the selection off "selected footage" is the source itself.
TEST_F(HighlightPlugin, ASourcePlacedApartIsReadAtEachPixelsPlace) {
  const int w = 32, h = 24, px = 16, py = 12;
  const double colour[3] = {1.0, 0.6, 0.25};  // of Max; lightness 0.625
  struct Place {
    int dx, dy;  // source bounds minus output bounds, host coordinates
  };
  const double radius = 8;
  const int streaks = 4;
  for (Depth depth : {Depth::Byte, Depth::Float}) {
    const double max = max_of(depth);
    qvhost::Instance& fx = instance();
    fx.set_project({double(w), double(h)}, {0, 0});
    fx.param("streak count").set_int(streaks);
    fx.param("radius").set_double(radius);
    fx.param("amount").set_double(1);
    fx.param("blend mode").set_choice(22);  // "(none) replace"
    fx.param("lightness start").set_double(100);
    for (Place k : {Place{6, 4}, Place{-5, -3}, Place{7, -4}, Place{-6, 5}}) {
      for (int mode = 0; mode < 4; ++mode) {  // "normal", the two shows, "selected footage" unselected
        SCOPED_TRACE(::testing::Message() << "max " << max << ", source at " << k.dx << "," << k.dy << ", mode "
                                          << mode);
        fx.param("show").set_choice(mode == 3 ? 1 : mode);  // counted from 0 here
        fx.param("selection enable").set_bool(mode != 3);
        qvhost::Image& src = fx.clip("Source").set_image(image(depth, w, h, k.dx, k.dy));
        src.fill(0, 0, 0, max);
        for (int c = 0; c < 3; ++c) src.set(px, py, c, colour[c] * max);
        fx.clip("Output").set_image(image(depth, w, h));
        ASSERT_EQ(fx.render(), kOfxStatOK);
        const qvhost::Image& out = *fx.clip("Output").image();
        auto covered = [&](int x, int y) { return x >= k.dx && x < k.dx + w && y >= k.dy && y < k.dy + h; };
        if (mode == 0) {
          const double d = 1 / radius, weight = 2 / (radius * streaks);
          for (auto [sx, sy] : {std::pair<int, int>{0, 1}, {-1, 0}, {0, -1}, {1, 0}})
            for (int step = 0; step <= 6; ++step) {
              const int x = px + sx * step, y = py + sy * step;
              const double alpha = step == 0 ? max * streaks * weight : max * weight * std::pow(1 - d, step);
              ASSERT_NEAR(out.get(x, y, 3), alpha, kTrail * max + 1) << "step " << sx << "," << sy << " x " << step;
              for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out.get(x, y, c), alpha * colour[c], kTrail * max + 1)
                    << "channel " << c << ", step " << sx << "," << sy << " x " << step;
            }
          EXPECT_EQ(out.get(px + 3, py + 3, 3), 0);  // off the trails
          continue;
        }
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const bool bright = x == px && y == py, in = covered(x, y);
            const double alpha = mode == 1 ? (bright ? max : 0) : in ? max : 0;
            for (int c = 0; c < 3; ++c) {
              const double v = !bright ? 0 : mode == 2 ? max : colour[c] * max;
              ASSERT_NEAR(out.get(x, y, c), v, depth == Depth::Byte ? 1 : 1e-6) << x << "," << y << " channel " << c;
            }
            ASSERT_EQ(out.get(x, y, 3), alpha) << x << "," << y;
          }
      }
    }
  }
}

// A straight (not premultiplied) source is selected by its premultiplied
// colour: white at alpha 180 (lightness 180 / 255, below the "lightness start"
// 200) is not selected, white at alpha 240 is. "selection only" writes the
// weight x Max as colour and alpha x (alpha / Max) as alpha; "selected
// footage" the source's channels x (alpha / Max) x weight, truncated in 8-bit.
TEST_F(HighlightPlugin, AStraightSourceIsSelectedByItsPremultipliedColour) {
  const int w = 6, h = 4;
  for (int show : {1, 2}) {
    qvhost::Instance& fx = instance();
    fx.set_project({double(w), double(h)}, {0, 0});
    fx.param("show").set_choice(show);
    qvhost::ImageDesc d = image(Depth::Byte, w, h);
    d.premultiplication = kOfxImageUnPreMultiplied;
    qvhost::Image& src = fx.clip("Source").set_image(d);
    src.fill(0, 0, 0, 255);
    for (int c = 0; c < 3; ++c) {
      src.set(1, 1, c, 255);
      src.set(4, 2, c, 255);
    }
    src.set(1, 1, 3, 180);
    src.set(4, 2, 3, 240);
    fx.clip("Output").set_image(d);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(::testing::Message() << "show " << show << " at " << x << "," << y);
        const double alpha = src.get(x, y, 3), a = alpha * (1.0 / 255);
        const bool selected = x == 4 && y == 2;
        const double colour = show == 2 ? (selected ? 255 : 0) : std::trunc(src.get(x, y, 0) * a * selected);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.get(x, y, c), colour);
        EXPECT_EQ(out.get(x, y, 3), std::trunc(alpha * a * (show == 2 || selected)));
      }
  }
}

// Every report asks the host whether to abort: the selection's rows, the
// clearing, the lines and the normalised rows of each streak, the copy back
// and the composite's rows, which alone write the 8-bit output. An abort at
// any of them stops the render there (no report after it but the render's own)
// and leaves the composite's later rows untouched; in float, where the stages
// work in the output, no report follows either.
TEST_F(HighlightPlugin, AnAbortAtAnyReportStopsTheWork) {
  const int w = 12, h = 9;
  qvhost::HostConfig one;
  one.cpu_count = 1;
  for (Depth depth : {Depth::Byte, Depth::Float}) {
    qvhost::Instance& fx = instance(one);
    fx.set_project({double(w), double(h)}, {0, 0});
    fx.param("streak count").set_int(2);
    fx.param("angle").set_double(30);
    fx.param("radius").set_double(5);
    bright_pixel(fx.clip("Source").set_image(image(depth, w, h)), 4, 5);
    qvhost::Image& out = fx.clip("Output").set_image(image(depth, w, h));
    int queries = 0;
    for (int k = 0; k == 0 || k < queries; ++k) {
      SCOPED_TRACE(::testing::Message() << "abort at query " << k);
      out.fill(1, 2, 3, 4);
      host->faults().abort_from_query = k;
      host->reset_fault_counters();
      ASSERT_EQ(fx.render(), kOfxStatOK);
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
      if (k == 0) {
        // The selection's h rows, the clearing's h, per streak (w - 1) +
        // (h - 1) lines (two sides lie beyond its vanishing point) and h
        // normalised rows, the copy's h, the composite's h, the render's own.
        queries = host->abort_queries();
        EXPECT_EQ(queries, 4 * h + 2 * ((w - 1) + (h - 1) + h) + 1);
        continue;
      }
      if (depth == Depth::Byte)
        expect_abort_stopped_the_render(*host, out, k, queries);
      else
        EXPECT_EQ(host->abort_queries(), k + 1);
    }
  }
}

// Memory refused at any of the first requests (the work buffer, the gamma
// table, the streaks' accumulation array) is the memory error, and every
// block goes back; the 8-bit output stays untouched (the float instance works
// in the output and leaves its intermediate picture there). An abort at the
// first query ends the render as done, nothing reported after it.
TEST_F(HighlightPlugin, RefusedMemoryAndAborts) {
  for (Depth depth : {Depth::Byte, Depth::Float}) {
    for (int k : {1, 2, 3}) {
      qvhost::Instance& fx = instance();
      fx.param("streak count").set_int(2);
      bright_pixel(fx.clip("Source").set_image(image(depth, kW, kH)), 9, 9);
      qvhost::Image& out = fx.clip("Output").set_image(image(depth, kW, kH));
      out.fill(1, 2, 3, 4);
      host->faults().refuse_image_memory_at = k;
      host->reset_fault_counters();
      EXPECT_EQ(fx.render(), kOfxStatErrMemory) << k;
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
      EXPECT_TRUE(fx.held_images().empty());
      if (depth != Depth::Byte) continue;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 4; ++c) ASSERT_EQ(out.get(x, y, c), c + 1) << "request " << k;
    }
    qvhost::HostConfig one;
    one.cpu_count = 1;
    qvhost::Instance& fx = instance(one);
    bright_pixel(fx.clip("Source").set_image(image(depth, kW, kH)), 9, 9);
    qvhost::Image& out = fx.clip("Output").set_image(image(depth, kW, kH));
    out.fill(1, 2, 3, 4);
    host->faults().abort_from_query = 1;
    host->reset_fault_counters();
    EXPECT_EQ(fx.render(), kOfxStatOK);
    EXPECT_EQ(host->abort_queries(), 2);  // the aborted report and the render's own
    EXPECT_EQ(host->memory().live_image_blocks, 0u);
    if (depth != Depth::Byte) continue;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(out.get(x, y, 3), 4);
  }
}

}  // namespace
