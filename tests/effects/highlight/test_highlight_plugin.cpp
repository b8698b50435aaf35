// The built highlight_fx bundle in the headless host (in the 32-bit line under
// qemu-i386): identity, what the host is told of the parameters, enabled
// states, renders at the three depths, and the memory and abort paths.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "host/headless_host.h"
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
// along a trail has all four channels Max x w x (1 - d)^k (w = 2 / (radius x
// N), d = 1 / radius), so the written alpha is that and the colour about Max
// (premultiplied: about alpha);
// pixels off the trails stay transparent black. "angle" 0 points the first
// streak up; "angle" 90 turns it to the right.
TEST_F(HighlightPlugin, ABrightPixelGivesOneTrailPerStreak) {
  const int px = 30, py = 20;
  struct Case {
    int streaks;
    double angle;
    std::vector<std::pair<int, int>> trails;  // unit steps, host coordinates (y up)
  };
  const std::vector<std::pair<int, int>> all = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    for (const Case& k : {Case{4, 0, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}}, Case{1, 0, {{0, 1}}},
                          Case{1, 90, {{1, 0}}}, Case{2, 90, {{1, 0}, {-1, 0}}}}) {
      qvhost::Instance& fx = instance();
      const double radius = 8;
      fx.param("streak count").set_int(k.streaks);
      fx.param("angle").set_double(k.angle);
      fx.param("radius").set_double(radius);
      fx.param("amount").set_double(1);
      fx.param("blend mode").set_choice(22);  // "(none) replace"
      bright_pixel(fx.clip("Source").set_image(image(depth, kW, kH)), px, py);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const double max = max_of(depth);
      const double w = 2 / (radius * k.streaks), d = 1 / radius;
      for (auto [sx, sy] : all) {
        bool lit = false;
        for (auto t : k.trails) lit = lit || (t.first == sx && t.second == sy);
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
      EXPECT_NEAR(out.get(px, py, 3), max * w * k.streaks, kTrail * max + 1);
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
