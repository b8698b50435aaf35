// The built volumetrics_fx bundle in the headless host: identity, what the
// host is told of the parameters, enabled states, the origin overlay, renders
// at the three depths, and the memory, abort and odd-input paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/abort_rows.h"
#include "effects/composite_reference.h"
#include "effects/point_overlay_check.h"
#include "host/headless_host.h"
#include "ofxOld.h"
#include "tests/effects/plugin_host_fixture.h"
#include "tests/effects/plugin_test_helpers.h"

namespace {

constexpr double kTolerance = 1e-9;
// Rays summed in float over a uniform picture, against the picture's value.
constexpr double kUniformFloat = 1e-5;

using qvhost::Depth;

double max_of(Depth depth) { return depth == Depth::Byte ? 255 : depth == Depth::Short ? 65535 : 1; }

class VolumetricsPlugin : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_VOLUMETRICS_BUNDLE"; }

  // Colour bars and a bright spot, opaque, identical at every depth (8-bit steps).
  static void paint(qvhost::Image& img) {
    const double max = max_of(img.depth());
    const OfxRectI b = img.bounds();
    for (int y = b.y1; y < b.y2; ++y)
      for (int x = b.x1; x < b.x2; ++x) {
        const int i = x - b.x1, j = y - b.y1;
        img.set(x, y, 0, ((i * 37 + j * 11) % 256) / 255.0 * max);
        img.set(x, y, 1, ((i * 5 + j * 53) % 256) / 255.0 * max);
        img.set(x, y, 2, (i > 10 && i < 16 && j > 4 && j < 9) ? max : 26 / 255.0 * max);
        img.set(x, y, 3, max);
      }
  }
};

TEST_F(VolumetricsPlugin, IdentityAndTheParametersTheHostSees) {
  qvhost::Plugin& plugin = load();
  expect_identity(plugin, "com.quorvandel.openFX.Volumetrics", "QV Volumetrics");

  qvhost::Effect& fx = plugin.describe_in_context(kOfxImageEffectContextFilter);
  const std::vector<std::string> names = parameter_names(fx);
  // Every row but the group ends and the layer (a clip).
  const std::vector<std::string> expected = {
      "show", "origin", "intensity", "ray length", "radius", "contrast", "gamma", "mode", "blend mode",
      "light color group", "low color", "high color", "color balance", "selection group", "selection enable",
      "lightness group", "lightness start", "lightness end", "lightness climax", "lightness soften",
      "lightness offset", "hue group", "hue start", "hue end", "hue climax", "hue soften", "hue offset",
      "saturation group", "saturation start", "saturation end", "saturation climax", "saturation soften",
      "saturation offset", "channel group", "channel enable", "channel red", "channel green", "channel blue",
      "channel alpha", "bias group", "bias enable", "bias hue", "bias saturation", "bias lightness"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "selection layer"}));

  EXPECT_EQ(fx.param("origin").type(), kOfxParamTypeDouble2D);
  EXPECT_EQ(fx.param("origin").properties().get_string(kOfxParamPropDoubleType),
            kOfxParamDoubleTypeNormalisedXYAbsolute);
  EXPECT_EQ(fx.param("low color").type(), kOfxParamTypeRGB);
  EXPECT_EQ(fx.param("blend mode").properties().get_int(kOfxParamPropDefault), 1);  // "max weight", 0-based
  EXPECT_EQ(fx.param("mode").properties().get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(fx.param("intensity").properties().get_double(kOfxParamPropDefault), 2.0);
  EXPECT_EQ(fx.param("intensity").properties().get_double(kOfxParamPropMax), DBL_MAX);
  EXPECT_EQ(fx.param("ray length").properties().get_double(kOfxParamPropMax), 1.0);
  EXPECT_EQ(fx.param("gamma").properties().get_double(kOfxParamPropMax), 9999);
  EXPECT_EQ(fx.param("gamma").properties().get_double(kOfxParamPropDisplayMax), 3);
  EXPECT_EQ(fx.param("radius").properties().get_double(kOfxParamPropDefault), 5.0);
  EXPECT_EQ(fx.param("lightness offset").properties().get_string(kOfxParamPropDoubleType),
            kOfxParamDoubleTypeAngle);
  EXPECT_EQ(fx.param("selection enable").properties().get_string(kOfxPropLabel), "enable");
  EXPECT_EQ(fx.param("light color group").properties().get_string(kOfxPropLabel), "-> Light Color...");
}

TEST_F(VolumetricsPlugin, OverlayEverywhereButOnNuke) {
  expect_overlay_everywhere_but_on_nuke(
      [this](const qvhost::HostConfig& config) -> qvhost::Instance& { return instance(config); });
}

#ifdef QV_HOST_HAS_GL
TEST_F(VolumetricsPlugin, OverlayDrawsAtTheOriginAndDragsIt) {
  expect_origin_overlay_draws_and_drags(instance());
  // A project that is not the frame: its own size and an offset.
  expect_origin_overlay_draws_and_drags(instance(), {500, 360}, {70, -40});
}
#endif

TEST_F(VolumetricsPlugin, EnabledStatesFollowShowAndTheEnableBoxes) {
  struct Case {
    int show;  // 0-based on the host
    bool selection, channel, bias;
  };
  const std::vector<std::string> normal_only = {"origin",     "intensity",  "ray length",   "radius",
                                                "contrast",   "gamma",      "mode",         "blend mode",
                                                "low color",  "high color", "color balance"};
  // Driven by a parameter change (any name) and by connecting the layer.
  for (bool by_clip : {false, true}) {
    qvhost::Instance& fx = instance();
    for (Case c : {Case{0, false, false, false}, Case{0, true, true, false}, Case{1, true, true, true},
                   Case{2, false, true, true}, Case{0, true, false, true}, Case{2, true, false, false}}) {
      fx.param("show").set_choice(c.show);
      fx.param("selection enable").set_bool(c.selection);
      fx.param("channel enable").set_bool(c.channel);
      fx.param("bias enable").set_bool(c.bias);
      if (by_clip) {
        fx.clip("selection layer").set_image(image(Depth::Byte, 4, 4));
        fx.instance_changed("selection layer", kOfxTypeClip);
      } else {
        fx.instance_changed("hue soften");
      }
      const bool normal = c.show == 0;
      for (const std::string& n : normal_only) EXPECT_EQ(fx.param(n).enabled(), normal) << n;
      expect_selection_block_states(fx, normal, c.selection, c.channel, c.bias);
      EXPECT_TRUE(fx.param("show").enabled());
    }
  }
}

// Expected 8-bit and 16-bit value of channel value v through the composite's
// gamma table at gamma 1: entry int(v x 32767 / Max) is Max x q with q the
// single-precision i / 32767, stored as float; the store truncates.
double through_table(double v, double max) {
  const int i = v <= 0 ? 0 : v >= max ? 32767 : static_cast<int>(v * (32767.0 / max));
  const float q = static_cast<float>(i) / 32767.0f;
  const float entry = static_cast<float>(max * static_cast<double>(q));
  return std::trunc(static_cast<double>(entry));
}

// No rays (ray length 0), intensity 1, no falloff (a vast radius), white
// light, the light replacing the source: each depth gives the source back as
// its gamma arithmetic says (float: exactly, HDR values included).
TEST_F(VolumetricsPlugin, ANeutralSetUpGivesTheSourceBack) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    for (int mode : {0, 1}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      fx.param("ray length").set_double(0);
      fx.param("intensity").set_double(1);
      fx.param("radius").set_double(1e30);
      fx.param("blend mode").set_choice(22);  // "(none) replace"
      qvhost::Image& src = fx.clip("Source").set_image(image(depth, 12, 7));
      paint(src);
      if (depth == Depth::Float) src.set(3, 2, 0, 2.5), src.set(4, 2, 1, 7.0);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const double max = max_of(depth);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x)
          for (int c = 0; c < 4; ++c) {
            const double v = src.get(x, y, c);
            const double expected = depth == Depth::Float || c == 3 ? v : through_table(v, max);
            ASSERT_EQ(out.get(x, y, c), expected) << x << "," << y << " " << c << " depth " << max;
          }
    }
  }
}

// "selection only" writes the weight as grey: from the selection layer when
// one is connected at the source's depth, else from the source. A layer at
// another depth counts as not connected.
TEST_F(VolumetricsPlugin, SelectionOnlyWeighsTheLayerOrTheSource) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    const double max = max_of(depth);
    // Source: dark left half, bright right half; layer: the opposite.
    auto halves = [max](qvhost::Image& img, bool bright_left) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
          const double v = (x < 5) == bright_left ? max : 0.1 * max;
          for (int c = 0; c < 3; ++c) img.set(x, y, c, v);
          img.set(x, y, 3, max);
        }
    };
    for (int layer : {0, 1, 2}) {  // none, same depth, another depth
      qvhost::Instance& fx = instance();
      fx.param("show").set_choice(2);
      fx.param("selection enable").set_bool(true);
      fx.param("lightness start").set_double(128);
      halves(fx.clip("Source").set_image(image(depth, 10, 4)), false);
      if (layer > 0) {
        const Depth other = depth == Depth::Float ? Depth::Byte : Depth::Float;
        qvhost::Image& sel = fx.clip("selection layer").set_image(image(layer == 1 ? depth : other, 10, 4));
        const double sel_max = max_of(sel.depth());
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 10; ++x) {
            for (int c = 0; c < 3; ++c) sel.set(x, y, c, x < 5 ? sel_max : 0.1 * sel_max);
            sel.set(x, y, 3, sel_max);
          }
      }
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const bool from_layer = layer == 1;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
          const double weight = (x < 5) == from_layer ? 1 : 0;
          for (int c = 0; c < 3; ++c) ASSERT_EQ(out.get(x, y, c), weight * max) << x << " layer " << layer;
          ASSERT_EQ(out.get(x, y, 3), max);
        }
    }
  }
}

// A uniform picture stays uniform through either kind of ray; with no falloff
// the output is that colour's light everywhere.
TEST_F(VolumetricsPlugin, AUniformSourceGivesUniformLight) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    for (int mode : {0, 1}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      fx.param("intensity").set_double(1);
      fx.param("radius").set_double(1e30);
      fx.param("origin").set_doubles({0.37, 0.62});
      fx.param("blend mode").set_choice(22);
      fx.set_project({24, 16}, {0, 0});
      const double max = max_of(depth);
      qvhost::Image& src = fx.clip("Source").set_image(image(depth, 24, 16));
      src.fill(0.6 * max, 0.4 * max, 0.2 * max, max);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
          for (int c = 0; c < 4; ++c) {
            const double v = src.get(x, y, c);
            // Integer depths: the light is v within float rounding, which the
            // table and the truncating store may take one step down.
            const double slack = depth == Depth::Float ? v * kUniformFloat : 1.0 + kTolerance;
            const double expected = depth == Depth::Float || c == 3 ? v : through_table(v, max);
            ASSERT_NEAR(out.get(x, y, c), expected, slack) << x << "," << y << " " << c << " mode " << mode;
          }
    }
  }
}

TEST_F(VolumetricsPlugin, RefusedMemoryIsTheMemoryErrorAndAbortsEndAsDone) {
  for (int show : {0, 2}) {
    for (int mode : {0, 1}) {
      int requests = 0;
      {
        qvhost::Instance& fx = instance();
        fx.param("mode").set_choice(mode);
        fx.param("show").set_choice(show);
        paint(fx.clip("Source").set_image(image(Depth::Short, 16, 9)));
        host->reset_fault_counters();
        ASSERT_EQ(fx.render(), kOfxStatOK);
        requests = static_cast<int>(host->memory().image_requests);
        EXPECT_EQ(host->memory().live_image_blocks, 0u);
      }
      ASSERT_GE(requests, show == 0 ? (mode == 0 ? 5 : 3) : 2);
      for (int k = 1; k <= requests; ++k) {
        qvhost::Instance& fx = instance();
        fx.param("mode").set_choice(mode);
        fx.param("show").set_choice(show);
        paint(fx.clip("Source").set_image(image(Depth::Short, 16, 9)));
        qvhost::Image& out = fx.clip("Output").set_image(image(Depth::Short, 16, 9));
        out.fill(1, 2, 3, 4);
        host->faults().refuse_image_memory_at = k;
        host->reset_fault_counters();
        EXPECT_EQ(fx.render(), kOfxStatErrMemory) << k;
        EXPECT_EQ(host->memory().live_image_blocks, 0u);
        EXPECT_TRUE(fx.held_images().empty());
        for (int y = 0; y < 9; ++y)
          for (int x = 0; x < 16; ++x) ASSERT_EQ(out.get(x, y, 3), 4) << "output untouched, request " << k;
      }
    }
  }
  // An abort before the composite leaves the output untouched; any abort ends
  // the render as done with every block given back.
  for (int mode : {0, 1}) {
    for (int n : {1, 2, 5, 12, 30, 60}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      paint(fx.clip("Source").set_image(image(Depth::Byte, 16, 9)));
      qvhost::Image& out = fx.clip("Output").set_image(image(Depth::Byte, 16, 9));
      out.fill(1, 2, 3, 4);
      host->faults().abort_from_query = n;
      host->reset_fault_counters();
      EXPECT_EQ(fx.render(), kOfxStatOK) << n;
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
      if (n == 1) {
        for (int y = 0; y < 9; ++y)
          for (int x = 0; x < 16; ++x) ASSERT_EQ(out.get(x, y, 3), 4);
      }
    }
  }
}

// A render gives the same bytes whatever the number of processors the host
// offers (the composite's bands and the four sides of the straight rays).
TEST_F(VolumetricsPlugin, EveryProcessorCountGivesTheSameBytes) {
  for (Depth depth : {Depth::Byte, Depth::Float}) {
    for (int mode : {0, 1}) {
      std::vector<std::vector<double>> results;
      for (unsigned cpus : {1u, 4u, 8u}) {
        qvhost::HostConfig config;
        config.cpu_count = cpus;
        qvhost::Instance& fx = instance(config);
        fx.param("mode").set_choice(mode);
        fx.param("origin").set_doubles({0.62, 0.3});
        fx.param("radius").set_double(0.7);
        fx.set_project({40, 24}, {0, 0});
        paint(fx.clip("Source").set_image(image(depth, 40, 24)));
        ASSERT_EQ(fx.render(), kOfxStatOK);
        const qvhost::Image& out = *fx.clip("Output").image();
        std::vector<double> v;
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c) v.push_back(out.get(x, y, c));
        results.push_back(v);
      }
      for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "mode " << mode;
    }
  }
}

// The origin is a point of the project: a source whose bounds start elsewhere
// than at (0, 0), in a project moved by the same amount, must light the same
// pixels, so the renders match byte for byte.
TEST_F(VolumetricsPlugin, TheOriginFollowsTheSourceBounds) {
  struct Corner {
    int x, y;
  };
  for (int mode : {0, 1}) {
    std::vector<std::vector<double>> results;
    for (Corner corner : {Corner{0, 0}, Corner{5, 10}, Corner{-4, -6}, Corner{0, 7}}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      fx.param("origin").set_doubles({0.31, 0.43});
      fx.param("radius").set_double(0.8);
      fx.set_project({30, 20}, {static_cast<double>(corner.x), static_cast<double>(corner.y)});
      qvhost::ImageDesc desc = image(Depth::Byte, 30, 20, corner.x, corner.y);
      paint(fx.clip("Source").set_image(desc));
      qvhost::Image& out = fx.clip("Output").set_image(desc);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      std::vector<double> v;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
          for (int c = 0; c < 4; ++c) v.push_back(out.get(corner.x + x, corner.y + y, c));
      results.push_back(v);
    }
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "bounds " << i;
  }
}

// A host that ignores the no-tiles declaration hands a source and an output
// of different sizes: nothing is read or written outside an image, and a
// source pixel that does not exist is transparent black.
TEST_F(VolumetricsPlugin, SourceAndOutputOfDifferentSizes) {
  struct Size {
    int sw, sh, ow, oh;
  };
  for (Size s : {Size{12, 6, 20, 10}, Size{20, 10, 12, 6}, Size{12, 10, 20, 4}}) {
    for (int mode : {0, 1}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      fx.param("blend mode").set_choice(0);  // "normal": reads the source under the light
      paint(fx.clip("Source").set_image(image(Depth::Float, s.sw, s.sh)));
      fx.clip("Output").set_image(image(Depth::Float, s.ow, s.oh));
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int y = 0; y < s.oh; ++y)
        for (int x = 0; x < s.ow; ++x)
          for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(out.get(x, y, c)));
    }
  }
}

TEST_F(VolumetricsPlugin, ExtremeTypedValuesRenderWithoutNaN) {
  struct Case {
    const char* name;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {{"intensity", {1.7e308}}, {"gamma", {0}},         {"gamma", {9999}},
                                   {"contrast", {1e308}},     {"radius", {1e308}},   {"radius", {0}},
                                   {"origin", {1e300, -1e300}}, {"origin", {-3e9, 0.5}}, {"channel red", {1e300}}};
  for (const Case& c : cases) {
    for (Depth depth : {Depth::Float, Depth::Byte}) {
      for (int mode : {0, 1}) {
        qvhost::Instance& fx = instance();
        fx.param("mode").set_choice(mode);
        fx.param("channel enable").set_bool(true);
        fx.param("gamma").set_double(0.5);
        if (c.values.size() == 1)
          fx.param(c.name).set_double(c.values[0]);
        else
          fx.param(c.name).set_doubles(c.values);
        qvhost::Image& src = fx.clip("Source").set_image(image(depth, 20, 14));
        paint(src);
        if (depth == Depth::Float) src.set(2, 2, 0, -3.0);  // a power of a negative light has no real value
        ASSERT_EQ(fx.render(), kOfxStatOK) << c.name;
        const qvhost::Image& out = *fx.clip("Output").image();
        for (int y = 0; y < 14; ++y)
          for (int x = 0; x < 20; ++x)
            for (int ch = 0; ch < 4; ++ch) ASSERT_FALSE(std::isnan(out.get(x, y, ch))) << c.name;
      }
    }
  }
}

// Every float parameter at 0 and at the ends of its hard range (the largest
// finite values, beyond single precision), with the enable boxes off and on,
// over a float picture up to 100 and over an 8-bit one, a 1 x 1 picture too
// (no rays: its light is 0): finite input never gives NaN, and a light of 0
// leaves the source as it is however large the gains.
TEST_F(VolumetricsPlugin, HardRangeEndsNeverGiveNaN) {
  struct Row {
    std::string name;
    double value, default_value;
  };
  std::vector<Row> table;
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  qvhost::Instance& fx = instance(one_processor);
  for (const std::string& n : fx.param_names()) {
    if (fx.param(n).type() != kOfxParamTypeDouble) continue;
    const qvhost::PropertySet& p = fx.param(n).properties();
    const double lo = p.get_double(kOfxParamPropMin), hi = p.get_double(kOfxParamPropMax);
    for (double v : {0.0, lo, hi})
      if (v >= lo && v <= hi) table.push_back({n, v, p.get_double(kOfxParamPropDefault)});
  }
  ASSERT_GE(table.size(), 60u);
  struct Picture {
    Depth depth;
    int w, h;
  };
  for (const auto& [name, value, default_value] : table) {
    for (Picture pic : {Picture{Depth::Float, 9, 7}, Picture{Depth::Byte, 9, 7}, Picture{Depth::Float, 1, 1},
                        Picture{Depth::Byte, 1, 1}}) {
      for (int mode : {0, 1}) {
        if (pic.w == 1 && mode == 1) continue;  // smooth rays leave a lone pixel as it is
        for (bool enables : {false, true}) {
          fx.param("mode").set_choice(mode);
          fx.param("blend mode").set_choice(mode == 0 ? 1 : 0);  // "max weight", "normal"
          for (const char* box : {"channel enable", "bias enable", "selection enable"}) fx.param(box).set_bool(enables);
          fx.param(name).set_double(value);
          fx.set_project({static_cast<double>(pic.w), static_cast<double>(pic.h)}, {0, 0});
          qvhost::Image& src = fx.clip("Source").set_image(image(pic.depth, pic.w, pic.h));
          fx.clip("Output").set_image(image(pic.depth, pic.w, pic.h));
          const double max = max_of(pic.depth);
          for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
              const double scale = pic.depth == Depth::Float ? 100.0 : max;
              src.set(x, y, 0, std::fmod(0.37 * x + 0.11 * y, 1.0) * scale);
              src.set(x, y, 1, x == y ? scale : 0.0);
              src.set(x, y, 2, std::fmod(0.53 * y + 0.07 * x, 1.0) * scale);
              src.set(x, y, 3, x == 1 ? 0.0 : max);
            }
          ASSERT_EQ(fx.render(), kOfxStatOK) << name << " " << value;
          const qvhost::Image& out = *fx.clip("Output").image();
          char where[160];
          std::snprintf(where, sizeof where, "%s %g, max %g, %dx%d, mode %d, enables %d", name.c_str(), value, max,
                        pic.w, pic.h, mode, enables);
          for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
              for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(out.get(x, y, c))) << where << " at " << x << "," << y;
          // One pixel, straight rays: no ray at all, so the light is 0, 0, 0, 0
          // and "max weight" (w = brightest colour x alpha = 0) keeps the
          // opaque source exactly. Only "ray length" 0 (no rays: the light is
          // the selected source) and a contrast above 0 (light of nothing:
          // v + (v + Max / 2) x contrast) give light there.
          const bool lit = (name == "contrast" && value > 0) || (name == "ray length" && value == 0);
          if (pic.w == 1 && mode == 0 && !lit) {
            for (int c = 0; c < 4; ++c) ASSERT_EQ(out.get(0, 0, c), src.get(0, 0, c)) << where << " channel " << c;
          }
        }
      }
    }
    fx.param(name).set_double(default_value);
  }
}

// Source, output and "selection layer" bounds that start apart. Output column
// x and row y (rows counted from the top) show the source's column x and row
// y: its pixel, the selection layer's pixel at that pixel's place, the light
// array's pixel (x, y) whose rays start at the origin in the source's columns
// and rows, and the falloff measured from that origin. So moving the output's
// bounds alone changes no byte of what it holds, in every "show", both ray
// modes, with and without the layer; and "selection only" puts the layer's
// one white pixel, host (6, 9), where the source's host pixel (6, 9) lands:
// source column 6 - 3 = 3, row 13 - 1 - 9 = 3 (top-down), i.e. output host
// pixel (7 + 3, 10 - 1 - 3) = (10, 6).
TEST_F(VolumetricsPlugin, EverythingLandsInTheSourcesFrameWhereverTheOutputStarts) {
  constexpr int kW = 12, kH = 8;
  const OfxRectI source_bounds = {3, 5, 3 + kW, 5 + kH};
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  for (int show : {0, 1, 2}) {
    for (int mode : {0, 1}) {
      for (bool layer : {false, true}) {
        std::vector<std::vector<double>> results;
        for (OfxPointI out_corner : {OfxPointI{3, 5}, OfxPointI{7, 2}, OfxPointI{-4, 9}}) {
          SCOPED_TRACE(::testing::Message() << "show " << show << " mode " << mode << " layer " << layer
                                            << " output at " << out_corner.x << "," << out_corner.y);
          qvhost::Instance& fx = instance(one_processor);
          fx.param("show").set_choice(show);
          fx.param("mode").set_choice(mode);
          fx.param("blend mode").set_choice(0);  // "normal": the source under the light
          fx.param("origin").set_doubles({0.3, 0.6});
          fx.param("radius").set_double(0.6);
          fx.param("selection enable").set_bool(true);
          fx.param("lightness start").set_double(128);
          fx.set_project({kW, kH}, {3, 5});
          qvhost::Image& src = fx.clip("Source").set_image(
              image(Depth::Float, kW, kH, source_bounds.x1, source_bounds.y1));
          paint(src);
          if (layer) {
            qvhost::Image& sel = fx.clip("selection layer").set_image(image(Depth::Float, 20, 20, -2, 1));
            sel.fill(0, 0, 0, 1);
            for (int c = 0; c < 3; ++c) sel.set(6, 9, c, 1.0);
          }
          qvhost::Image& out =
              fx.clip("Output").set_image(image(Depth::Float, kW, kH, out_corner.x, out_corner.y));
          ASSERT_EQ(fx.render(), kOfxStatOK);
          std::vector<double> v;
          for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kW; ++i)
              for (int c = 0; c < 4; ++c) v.push_back(out.get(out_corner.x + i, out_corner.y + j, c));
          results.push_back(v);
          if (show == 2 && layer && out_corner.x == 7) {
            for (int y = 2; y < 2 + kH; ++y)
              for (int x = 7; x < 7 + kW; ++x)
                ASSERT_EQ(out.get(x, y, 0), x == 10 && y == 6 ? 1.0 : 0.0) << x << "," << y;
          }
        }
        for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "output bounds " << i;
      }
    }
  }
}

// Render scale (0.37, 0.61) and pixel aspect 1.5: the falloff in each axis
// takes its own pixel scale, sx = aspect / 0.37 and sy = 1 / 0.61 (single
// precision), and "radius" spans the diagonal of the source in full-resolution
// square pixels, sqrt(W^2 sx^2 + H^2 sy^2) (single precision). The origin
// (0.3, 0.6) of the 60 x 30 project lies at x = 0.3 x 60 x 0.37 / 1.5 and
// y = 12 - 0.6 x 30 x 0.61 (rows downward), each rounded to single. No rays
// ("ray length" 0), intensity 1, white light put in place of the source: each
// pixel is the opaque source (2.5, 0.4, 0.2, 1) times f = 1 - distance, the
// alpha min(2.5 f, 1) once it rises to the colour.
TEST_F(VolumetricsPlugin, TheFalloffTakesEachAxisOwnScale) {
  constexpr int kW = 20, kH = 12;
  constexpr double kRelative = 1e-6;  // one float rounding of each stored value
  const double aspect = 1.5, rx = 0.37, ry = 0.61;
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  qvhost::Instance& fx = instance(one_processor);
  fx.param("ray length").set_double(0);
  fx.param("intensity").set_double(1);
  fx.param("radius").set_double(0.9);
  fx.param("origin").set_doubles({0.3, 0.6});
  fx.param("blend mode").set_choice(22);  // "(none) replace"
  fx.set_project({60, 30}, {0, 0}, {}, aspect);
  qvhost::ImageDesc desc = image(Depth::Float, kW, kH);
  desc.pixel_aspect = aspect;
  desc.render_scale = {rx, ry};
  fx.clip("Source").set_image(desc).fill(2.5, 0.4, 0.2, 1);
  qvhost::Image& out = fx.clip("Output").set_image(desc);
  qvhost::RenderOptions options;
  options.render_scale = OfxPointD{rx, ry};
  ASSERT_EQ(fx.render(options), kOfxStatOK);

  const float sx = static_cast<float>(aspect / rx), sy = static_cast<float>(1 / ry);
  const float squares = static_cast<float>(kW * kW) * sx * sx + static_cast<float>(kH * kH) * sy * sy;
  const double R = static_cast<double>(static_cast<float>(0.9)) * std::sqrt(static_cast<double>(squares));
  const double ox = static_cast<float>(0.3 * 60 * rx / aspect), oy = static_cast<float>(kH - 0.6 * 30 * ry);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double dx = (ox - x) * sx / R, dy = (oy - y) * sy / R;
      const double d = 1 - std::sqrt(dx * dx + dy * dy);
      const double f = d > 0 ? d : 1e-4;
      const int host_y = kH - 1 - y;
      const double want[4] = {2.5 * f, 0.4 * f, 0.2 * f, std::min(2.5 * f, 1.0)};
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(out.get(x, host_y, c), want[c], want[c] * kRelative) << x << "," << y << " channel " << c;
    }
}

// An abort at every progress report of every pass stops the work there: the
// selection's rows, the sub-pixel move's rows, the straight rays' clear, rays
// and normalisation or the smooth rays' rings, and the composite's rows (or,
// for "selected footage", the selection into the output). One processor, so
// the reports come in order: no report follows the aborted one but the
// render's last, and only the composite rows reported so far are written.
TEST_F(VolumetricsPlugin, AnAbortAtAnyReportStopsThePass) {
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  for (int show : {0, 1}) {
    for (int mode : {0, 1}) {
      if (show == 1 && mode == 1) continue;  // "selected footage" draws no rays
      auto set_up = [&](qvhost::Instance& fx) -> qvhost::Image& {
        fx.param("show").set_choice(show);
        fx.param("mode").set_choice(mode);
        fx.param("origin").set_doubles({0.3, 0.6});
        fx.set_project({16, 9}, {0, 0});
        paint(fx.clip("Source").set_image(image(Depth::Byte, 16, 9)));
        qvhost::Image& out = fx.clip("Output").set_image(image(Depth::Byte, 16, 9));
        out.fill(1, 2, 3, 4);
        return out;
      };
      int queries;
      {
        qvhost::Instance& fx = instance(one_processor);
        set_up(fx);
        host->reset_fault_counters();
        ASSERT_EQ(fx.render(), kOfxStatOK);
        queries = host->abort_queries();
      }
      // Selection 9 rows (straight: then move 9, clear 9, 2 x (16 + 9) - 4
      // rays, normalisation 9; smooth: move 9, rings 2 to 12 around column 4,
      // row 3, ring 12 the first that encloses the image), composite 9, the
      // render's own last report.
      const int expected = show == 1 ? 9 + 1 : mode == 0 ? 9 + 9 + 9 + 46 + 9 + 9 + 1 : 9 + 9 + 11 + 9 + 1;
      EXPECT_EQ(queries, expected) << "show " << show << " mode " << mode;
      qvhost::Instance& fx = instance(one_processor);
      for (int k = 1; k < queries; ++k) {
        SCOPED_TRACE(::testing::Message() << "show " << show << " mode " << mode << " abort at " << k);
        qvhost::Image& out = set_up(fx);
        expect_abort_at(*host, fx, out, k, queries);
        EXPECT_EQ(host->memory().live_image_blocks, 0u);
      }
    }
  }
}

// A straight or premultiplied source under a straight or premultiplied
// output, in both ray modes, the light put in place of the source or laid
// over it by "normal". The selection multiplies colour and alpha by alpha
// whatever the source's flag, so a uniform source (0.8, 2.5, 0.3, 0.6) gives
// the light (0.48, 1.5, 0.18, 0.36) everywhere (the rays keep a uniform
// picture within float sums); no falloff (a vast radius), intensity 1, white
// light. The composite straightens the source only when it is premultiplied
// and premultiplies the result only when the output is.
TEST_F(VolumetricsPlugin, StraightAndPremultipliedSourceAndOutputInBothModes) {
  const Rgba source = {0.8, 2.5, 0.3, 0.6};
  const double a = source[3];
  const Rgba fg = straight_foreground(source[0] * a, source[1] * a, source[2] * a, a * a, 1.0);
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  for (int mode : {0, 1})
    for (int blend : {kBlendReplace, kBlendNormal})
      for (bool source_premultiplied : {false, true})
        for (bool output_premultiplied : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "mode " << mode << " blend " << blend << " source premultiplied "
                                            << source_premultiplied << " output premultiplied "
                                            << output_premultiplied);
          qvhost::Instance& fx = instance(one_processor);
          fx.param("mode").set_choice(mode);
          fx.param("intensity").set_double(1);
          fx.param("radius").set_double(1e30);
          fx.param("blend mode").set_choice(blend - 1);
          fx.set_project({5, 4}, {0, 0});
          qvhost::ImageDesc in = image(Depth::Float, 5, 4);
          in.premultiplication = source_premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied;
          fx.clip("Source").set_image(in).fill(source[0], source[1], source[2], source[3]);
          qvhost::ImageDesc out_desc = image(Depth::Float, 5, 4);
          out_desc.premultiplication = output_premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied;
          qvhost::Image& out = fx.clip("Output").set_image(out_desc);
          ASSERT_EQ(fx.render(), kOfxStatOK);
          const Rgba want =
              composite_reference(source, fg, blend, source_premultiplied, output_premultiplied, 1.0, false);
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
              for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(out.get(x, y, c), want[c], std::max(std::fabs(want[c]), 1.0) * kUniformFloat)
                    << x << "," << y << " channel " << c;
        }
}

// The sub-pixel move puts the origin (5.7, 3.3) on the centre of pixel (5, 3):
// the light becomes its bilinear sample at (x + 0.2, y - 0.2), the rays run,
// and the composite samples the light back at (x - 0.2, y + 0.2). On a
// picture that is linear in x and y, bilinear samples are exact, so with rays
// too short to mix in more than 1e-4 of a neighbour ("ray length" 0.01, decay
// 1e-4) every inner pixel gets its own value back; a move the wrong way in
// either axis would leave it 0.4 of a pixel's step off. The smooth rays take
// each pixel's own value at that decay (the straight ones deposit every
// interpolated position on two pixels, a blur of their own); the move is the
// same for both.
TEST_F(VolumetricsPlugin, TheSubPixelMoveAndTheCompositeShiftCancel) {
  constexpr int kW = 12, kH = 9;
  constexpr double kShortRays = 1e-4;  // relative: one neighbour's share at decay 1e-4
  auto ramp = [](int x, int y) { return 0.1 + 0.03 * x + 0.05 * y; };
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  {
    qvhost::Instance& fx = instance(one_processor);
    fx.param("mode").set_choice(1);  // "smooth"
    fx.param("ray length").set_double(0.01);
    fx.param("intensity").set_double(1);
    fx.param("radius").set_double(1e30);
    fx.param("blend mode").set_choice(22);  // "(none) replace"
    fx.param("origin").set_doubles({5.7 / kW, (kH - 3.3) / kH});
    fx.set_project({kW, kH}, {0, 0});
    qvhost::Image& src = fx.clip("Source").set_image(image(Depth::Float, kW, kH));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double v = ramp(x, y);
        src.set(x, kH - 1 - y, 0, v);  // rows counted from the top
        src.set(x, kH - 1 - y, 1, 2 * v);
        src.set(x, kH - 1 - y, 2, 0.5);
        src.set(x, kH - 1 - y, 3, 1);
      }
    const qvhost::Image& out = fx.clip("Output").set_image(image(Depth::Float, kW, kH));
    ASSERT_EQ(fx.render(), kOfxStatOK);
    for (int y = 1; y < kH - 1; ++y)
      for (int x = 1; x < kW - 1; ++x) {
        const double v = ramp(x, y);
        EXPECT_NEAR(out.get(x, kH - 1 - y, 0), v, v * kShortRays) << x << "," << y;
        EXPECT_NEAR(out.get(x, kH - 1 - y, 1), 2 * v, 2 * v * kShortRays) << x << "," << y;
      }
  }
}

}  // namespace
