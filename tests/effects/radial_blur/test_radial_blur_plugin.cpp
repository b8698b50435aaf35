// The built radial_blur_fx bundle in the headless host: identity, what the host
// is told of the parameters, enabled states, the origin overlay, renders at the
// three depths, the diagnostic log, and the memory and abort paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effects/point_overlay_check.h"
#include "host/headless_host.h"
#include "tests/effects/abort_rows.h"
#include "tests/effects/plugin_host_fixture.h"
#include "ofxOld.h"
#include "tests/effects/plugin_test_helpers.h"

namespace {

constexpr double kTolerance = 1e-9;
// 8-bit and 16-bit renders against the float one, in units of the 8-bit step:
// each depth rounds its own gamma table and stores by truncation.
constexpr double kDepthTolerance = 3.0 / 255;
// Float output against a formula in double: the channels are stored as float.
constexpr double kFloatTolerance = 1e-6;

class RadialBlurPlugin : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_RADIAL_BLUR_BUNDLE"; }

  // A picture with a bright spot and colour bars, identical at every depth.
  static void paint(qvhost::Image& img) {
    const double max = img.depth() == qvhost::Depth::Byte ? 255 : img.depth() == qvhost::Depth::Short ? 65535 : 1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const double r = ((x * 37 + y * 11) % 256) / 255.0, g = ((x * 5 + y * 53) % 256) / 255.0;
        const double b = (x > 10 && x < 16 && y > 4 && y < 9) ? 1.0 : 0.1;
        img.set(x, y, 0, std::round(r * 255) / 255 * max);
        img.set(x, y, 1, std::round(g * 255) / 255 * max);
        img.set(x, y, 2, std::round(b * 255) / 255 * max);
        img.set(x, y, 3, max);
      }
  }
};

TEST_F(RadialBlurPlugin, IdentityAndTheParametersTheHostSees) {
  qvhost::Plugin& plugin = load();
  expect_identity(plugin, "com.quorvandel.openFX.RadialBlur", "QV Radial Blur");

  qvhost::Effect& fx = plugin.describe_in_context(kOfxImageEffectContextFilter);
  const std::vector<std::string> names = parameter_names(fx);
  // Every row but the group ends and the layer (a clip).
  const std::vector<std::string> expected = {
      "show", "origin", "intensiy", "strength", "start", "holdout radius", "contrast", "gamma",
      "gamma correction", "mode", "invert gradient", "blend mode", "light color group", "low color", "high color",
      "color balance", "selection group", "selection enable", "lightness group", "lightness start",
      "lightness end", "lightness climax", "lightness soften", "lightness offset", "hue group", "hue start",
      "hue end", "hue climax", "hue soften", "hue offset", "saturation group", "saturation start",
      "saturation end", "saturation climax", "saturation soften", "saturation offset", "channel group",
      "channel enable", "channel red", "channel green", "channel blue", "channel alpha", "bias group",
      "bias enable", "bias hue", "bias saturation", "bias lightness"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "selection layer"}));

  EXPECT_EQ(fx.param("origin").type(), kOfxParamTypeDouble2D);
  EXPECT_EQ(fx.param("low color").type(), kOfxParamTypeRGB);
  EXPECT_EQ(fx.param("high color").type(), kOfxParamTypeRGB);
  EXPECT_EQ(fx.param("gamma correction").type(), kOfxParamTypeBoolean);
  EXPECT_EQ(fx.param("blend mode").properties().get_int(kOfxParamPropDefault), 22);  // 0-based on the host
  EXPECT_EQ(fx.param("intensiy").properties().get_double(kOfxParamPropMax), DBL_MAX);
  EXPECT_EQ(fx.param("strength").properties().get_double(kOfxParamPropMax), 9999);
  EXPECT_EQ(fx.param("origin").properties().get_string(kOfxParamPropDoubleType),
            kOfxParamDoubleTypeNormalisedXYAbsolute);
  EXPECT_EQ(fx.param("lightness offset").properties().get_string(kOfxParamPropDoubleType),
            kOfxParamDoubleTypeAngle);
  EXPECT_EQ(fx.param("selection enable").properties().get_string(kOfxPropLabel), "enable");
  EXPECT_EQ(fx.param("light color group").properties().get_string(kOfxPropLabel), "-> Light Color...");
}

TEST_F(RadialBlurPlugin, OverlayEverywhereButOnNuke) {
  EXPECT_TRUE(instance().has_overlay());
  qvhost::HostConfig nuke;
  nuke.name = "uk.co.thefoundry.nuke";
  EXPECT_FALSE(instance(nuke).has_overlay());
  EXPECT_FALSE(host->descriptor().get_string(kOfxPropName).empty());
}

// "show" and "mode" as 0-based choices, and the three enable boxes.
struct States {
  int show, mode;
  bool selection, channel, bias;
};

// The enabled states the values in `c` imply.
void expect_states(qvhost::Instance& fx, const States& c) {
  const std::vector<std::string> normal_only = {
      "origin", "intensiy", "strength", "start", "holdout radius", "contrast", "gamma", "gamma correction",
      "mode", "blend mode", "low color", "high color", "color balance", "channel enable", "bias enable"};
  const std::vector<std::string> ranges = {
      "lightness start", "lightness end", "lightness climax", "lightness soften", "lightness offset",
      "hue start", "hue end", "hue climax", "hue soften", "hue offset", "saturation start", "saturation end",
      "saturation climax", "saturation soften", "saturation offset"};
  const bool normal = c.show == 0;
  for (const std::string& n : normal_only) EXPECT_EQ(fx.param(n).enabled(), normal) << n;
  EXPECT_EQ(fx.param("invert gradient").enabled(), normal && c.mode == 1);
  for (const char* n : {"channel red", "channel green", "channel blue", "channel alpha"})
    EXPECT_EQ(fx.param(n).enabled(), normal && c.channel) << n;
  for (const char* n : {"bias hue", "bias saturation", "bias lightness"})
    EXPECT_EQ(fx.param(n).enabled(), normal && c.bias) << n;
  for (const std::string& n : ranges) EXPECT_EQ(fx.param(n).enabled(), c.selection) << n;
  for (const char* n : {"show", "selection enable"}) EXPECT_TRUE(fx.param(n).enabled()) << n;
}

TEST_F(RadialBlurPlugin, EnabledStatesFollowShowModeAndTheEnableBoxes) {
  qvhost::Instance& fx = instance();
  // A fresh instance shows what its defaults imply: "show" normal, the normal
  // mode, the boxes off.
  ASSERT_FALSE(instance_changed_sent(fx));
  expect_states(fx, States{0, 0, false, false, false});

  for (States c : {States{0, 1, true, true, false}, States{1, 1, true, true, true},
                   States{2, 0, false, true, true}, States{0, 0, true, false, true},
                   States{0, 0, false, false, false}}) {
    fx.param("show").set_choice(c.show);
    fx.param("mode").set_choice(c.mode);
    fx.param("selection enable").set_bool(c.selection);
    fx.param("channel enable").set_bool(c.channel);
    fx.param("bias enable").set_bool(c.bias);
    fx.instance_changed("hue soften");  // any name recomputes every state
    expect_states(fx, c);
  }
}

// A project is loaded by setting the saved values before CreateInstance; no
// instance-changed action follows, yet the controls open greyed as the values say.
TEST_F(RadialBlurPlugin, AProjectOpensWithTheStatesItsValuesImply) {
  const States saved{2, 1, true, true, true};  // "selection only", "abberative"
  qvhost::Instance& fx = load().create_instance(kOfxImageEffectContextFilter, [&](qvhost::Instance& i) {
    i.param("show").set_choice(saved.show);
    i.param("mode").set_choice(saved.mode);
    i.param("selection enable").set_bool(saved.selection);
    i.param("channel enable").set_bool(saved.channel);
    i.param("bias enable").set_bool(saved.bias);
  });
  ASSERT_FALSE(instance_changed_sent(fx));
  expect_states(fx, saved);
}

// A host that offers pages but leaves the page order out of its effect
// descriptor: the order is only a layout hint, the plug-in describes its pages
// and parameters all the same.
TEST_F(RadialBlurPlugin, DescribesOnAHostWithPagesButNoPageOrder) {
  qvhost::HostConfig config;
  config.omitted_descriptor_properties = {kOfxPluginPropParamPageOrder};
  ASSERT_NE(config.max_pages, 0);
  qvhost::Plugin& plugin = load(config);
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    qvhost::Effect& fx = plugin.describe_in_context(context);
    EXPECT_FALSE(fx.param_set_properties().has(kOfxPluginPropParamPageOrder));
    int pages = 0;
    for (const std::string& name : fx.param_names()) pages += fx.param(name).type() == kOfxParamTypePage;
    EXPECT_GE(pages, 1);
    EXPECT_NE(fx.find_param("bias lightness"), nullptr);
  }
  EXPECT_NO_THROW(plugin.create_instance(kOfxImageEffectContextFilter));
}

#ifdef QV_HOST_HAS_GL
TEST_F(RadialBlurPlugin, OverlayDrawsAtTheOriginAndDragsIt) { expect_origin_overlay_draws_and_drags(instance()); }
TEST_F(RadialBlurPlugin, OverlayDrawsAndDragsInAProjectApartFromTheFrame) {
  expect_origin_overlay_draws_and_drags(instance(), {500, 300}, {-40, 25});
}
#endif

TEST_F(RadialBlurPlugin, TheThreeDepthsRenderTheSamePicture) {
  for (int mode : {0, 1}) {
    std::vector<std::vector<double>> results;
    for (qvhost::Depth depth : {qvhost::Depth::Float, qvhost::Depth::Byte, qvhost::Depth::Short}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      fx.param("origin").set_doubles({0.3, 0.4});
      fx.param("strength").set_double(0.8);
      fx.param("holdout radius").set_double(0.05);
      fx.param("contrast").set_double(0.2);
      fx.param("gamma").set_double(1.4);
      fx.param("blend mode").set_choice(2);  // screen
      fx.set_project({30, 20}, {0, 0});
      qvhost::Image& src = fx.clip("Source").set_image(image(depth, 30, 20));
      paint(src);
      fx.clip("Output").set_image(image(depth, 30, 20));
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const double max = depth == qvhost::Depth::Byte ? 255 : depth == qvhost::Depth::Short ? 65535 : 1;
      std::vector<double> v;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
          for (int c = 0; c < 4; ++c) v.push_back(out.get(x, y, c) / max);
      results.push_back(v);
    }
    for (size_t d = 1; d < results.size(); ++d)
      for (size_t i = 0; i < results[0].size(); ++i)
        ASSERT_NEAR(results[d][i], std::min(results[0][i], 1.0), kDepthTolerance)
            << "mode " << mode << " depth " << d << " value " << i;
  }
}

// The origin is a point of the project: a source whose bounds start elsewhere
// than at (0, 0), in a project moved by the same amount, must blur around the
// same pixel of the picture, so the renders match byte for byte. The origin's
// pixel is x = (project offset x + vx x project width) x render scale x /
// pixel aspect, and, counted up from the picture's bottom edge, (project
// offset y + vy x project height) x render scale y - bounds y1. At render
// scales unequal in x and y, a pixel aspect other than 1 and a project that
// neither starts at (0, 0) nor matches the frame, the origin (0.31, 0.43) of the
// first row (x 9.3, 8.6 above the bottom) is written back into a normalised
// value by those formulas: the picture blurs around the same pixel, up to a
// code value where the round trip leaves the last bits of the fraction apart.
TEST_F(RadialBlurPlugin, TheOriginFollowsTheSourceBounds) {
  struct Setup {
    int x1, y1;  // the bounds' first pixel
    OfxPointD size, offset;
    double pixel_aspect, render_scale_x, render_scale_y;
  };
  const Setup setups[] = {{0, 0, {30, 20}, {0, 0}, 1, 1, 1},
                          {5, 10, {30, 20}, {5, 10}, 1, 1, 1},
                          {-4, -6, {30, 20}, {-4, -6}, 1, 1, 1},
                          {0, 7, {30, 20}, {0, 7}, 1, 1, 1},
                          {4, -2, {100, 40}, {-7, 5}, 1.5, 0.37, 0.6},
                          {-5, 3, {64, 90}, {12, -3}, 0.9, 0.6, 0.37}};
  constexpr double kCodeValue = 1.0;
  std::vector<std::vector<double>> results;
  for (const Setup& s : setups) {
    SCOPED_TRACE(std::to_string(s.x1) + " " + std::to_string(s.y1) + " scale " + std::to_string(s.render_scale_x) +
                 " " + std::to_string(s.render_scale_y));
    qvhost::Instance& fx = instance();
    const double vx = ((s.x1 + 0.31 * 30) * s.pixel_aspect / s.render_scale_x - s.offset.x) / s.size.x;
    const double vy = ((s.y1 + 0.43 * 20) / s.render_scale_y - s.offset.y) / s.size.y;
    fx.param("origin").set_doubles({vx, vy});
    fx.param("strength").set_double(0.8);
    fx.param("holdout radius").set_double(0.05);
    fx.set_project(s.size, s.offset, {}, s.pixel_aspect);
    qvhost::ImageDesc desc = image(qvhost::Depth::Byte, 30, 20);
    desc.bounds = {s.x1, s.y1, s.x1 + 30, s.y1 + 20};
    desc.pixel_aspect = s.pixel_aspect;
    desc.render_scale = {s.render_scale_x, s.render_scale_y};
    qvhost::Image& src = fx.clip("Source").set_image(desc);
    qvhost::Image& out = fx.clip("Output").set_image(desc);
    // The picture of paint(), placed at the bounds.
    qvhost::ImageDesc at_zero = image(qvhost::Depth::Byte, 30, 20);
    qvhost::Image picture(at_zero);
    paint(picture);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        for (int c = 0; c < 4; ++c) src.set(s.x1 + x, s.y1 + y, c, picture.get(x, y, c));
    qvhost::RenderOptions options;
    options.render_scale = OfxPointD{s.render_scale_x, s.render_scale_y};
    ASSERT_EQ(fx.render(options), kOfxStatOK);
    std::vector<double> v;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        for (int c = 0; c < 4; ++c) v.push_back(out.get(s.x1 + x, s.y1 + y, c));
    if (results.empty()) {
      results.push_back(v);
      continue;
    }
    if (s.render_scale_x == 1 && s.render_scale_y == 1 && s.pixel_aspect == 1) {
      EXPECT_EQ(v, results[0]);
    } else {
      for (size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(v[i], results[0][i], kCodeValue) << i;
    }
  }
}

// A straight source in both modes: the selection premultiplies it by its alpha
// whatever the host says, and the composite takes it as the straight
// background. Flat colour (0.8, 0.4, 0.2) at alpha 0.5, a holdout radius beyond
// the picture (every position keeps its own sample; the move by the origin's
// half pixel and the sample back keep a flat picture) and no gamma: the light
// is (0.4, 0.2, 0.1) at alpha 0.25, raised to alpha 0.4 and straightened to
// (1, 0.5, 0.25); "normal" over the background gives premultiplied
// (0.4 + 0.6 x 0.4, ...) = (0.64, 0.32, 0.16) at alpha 0.4 + 0.5 x 0.6 = 0.7.
// A straight output holds the colour / alpha, a premultiplied one the colour.
TEST_F(RadialBlurPlugin, AStraightSourceIsTheStraightBackgroundInBothModes) {
  const double premultiplied[4] = {0.64, 0.32, 0.16, 0.7};
  for (int mode : {0, 1})
    for (bool premultiplied_output : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (premultiplied_output ? " premultiplied" : " straight") + " output");
      qvhost::Instance& fx = instance();
      fx.set_project({6, 4}, {0, 0});
      qvhost::ImageDesc d = image(qvhost::Depth::Float, 6, 4);
      d.premultiplication = kOfxImageUnPreMultiplied;
      fx.clip("Source").set_image(d).fill(0.8, 0.4, 0.2, 0.5);
      if (premultiplied_output) d.premultiplication = kOfxImagePreMultiplied;
      qvhost::Image& out = fx.clip("Output").set_image(d);
      fx.param("mode").set_choice(mode);
      fx.param("holdout radius").set_double(1e6);
      fx.param("gamma correction").set_bool(false);
      fx.param("blend mode").set_choice(0);  // "normal"
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const double a = premultiplied[3];
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
          for (int c = 0; c < 3; ++c) {
            const double expected = premultiplied_output ? premultiplied[c] : premultiplied[c] / a;
            EXPECT_NEAR(out.get(x, y, c), expected, kFloatTolerance) << x << "," << y << " " << c;
          }
          EXPECT_NEAR(out.get(x, y, 3), a, kFloatTolerance) << x << "," << y;
        }
    }
}

// A selection layer whose bounds, (3, 3) to (9, 6), start elsewhere than the
// source's, (1, 2) to (7, 4), is read where it lies: its pixel (X, Y) decides
// the source pixel (X, Y). Layer white at X 3..5 (lightness 1, in the range from
// 128), the source grey 0.4 (out of it): without blur and gamma the selected
// pixels come back, the others are transparent black.
TEST_F(RadialBlurPlugin, ASelectionLayerIsReadWhereItLies) {
  qvhost::Instance& fx = instance();
  qvhost::ImageDesc frame = image(qvhost::Depth::Float, 6, 2, 1, 2);
  fx.clip("Source").set_image(frame).fill(0.4, 0.4, 0.4, 1);
  qvhost::Image& out = fx.clip("Output").set_image(frame);
  qvhost::Image& layer = fx.clip("selection layer").set_image(image(qvhost::Depth::Float, 6, 3, 3, 3));
  layer.fill(0, 0, 0, 1);
  for (int y = 3; y < 6; ++y)
    for (int x = 3; x < 6; ++x)
      for (int c = 0; c < 3; ++c) layer.set(x, y, c, 1);
  fx.param("strength").set_double(0);
  fx.param("gamma correction").set_bool(false);
  fx.param("selection enable").set_bool(true);
  fx.param("lightness start").set_double(128);
  ASSERT_EQ(fx.render(), kOfxStatOK);
  for (int y = 2; y < 4; ++y)
    for (int x = 1; x < 7; ++x) {
      const bool selected = x >= 3 && x < 6 && y == 3;
      EXPECT_NEAR(out.get(x, y, 0), selected ? 0.4 : 0, kFloatTolerance) << x << "," << y;
      EXPECT_NEAR(out.get(x, y, 3), selected ? 1 : 0, kFloatTolerance) << x << "," << y;
    }
}

TEST_F(RadialBlurPlugin, NoBlurAndNoGammaGiveTheSourceBackInFloat) {
  qvhost::Instance& fx = instance();
  fx.param("strength").set_double(0);
  fx.param("gamma correction").set_bool(false);
  qvhost::Image& src = fx.clip("Source").set_image(image(qvhost::Depth::Float, 12, 7));
  paint(src);
  fx.clip("Output").set_image(image(qvhost::Depth::Float, 12, 7));
  ASSERT_EQ(fx.render(), kOfxStatOK);
  const qvhost::Image& out = *fx.clip("Output").image();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 12; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(out.get(x, y, c), src.get(x, y, c)) << x << "," << y << " " << c;
}

// Float highlights far above 1. Without blur and gamma the light is the source
// itself (above), so each pixel blends with itself: "screen" keeps the brighter
// colour where both exceed 1 and takes its formula elsewhere, "exclusion" gives
// 0 where its formula falls below 0. With the blur on, nothing turns negative.
TEST_F(RadialBlurPlugin, FloatHighlightsAboveOneBlendWithoutTurningNegative) {
  const int w = 12, h = 7;
  for (double highlight : {4.0, 100.0})
    for (int mode : {3, 10}) {  // "screen", "exclusion" (1-based)
      SCOPED_TRACE(std::to_string(highlight) + " mode " + std::to_string(mode));
      qvhost::Instance& fx = instance();
      fx.param("blend mode").set_choice(mode - 1);
      fx.param("gamma correction").set_bool(false);
      fx.param("strength").set_double(0);
      qvhost::Image& src = fx.clip("Source").set_image(image(qvhost::Depth::Float, w, h));
      paint_highlight(src, {4, 2, 8, 5}, highlight);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          for (int c = 0; c < 3; ++c) {
            const double v = src.get(x, y, c);
            const double expected = mode == 3 ? screen_above_one(v, v) : exclusion_above_one(v, v);
            EXPECT_NEAR(out.get(x, y, c), expected, kFloatTolerance * (1 + expected)) << x << "," << y << " " << c;
          }
          EXPECT_EQ(out.get(x, y, 3), 1) << x << "," << y;
        }

      fx.param("strength").reset_to_default();
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& blurred = *fx.clip("Output").image();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) ASSERT_GE(blurred.get(x, y, c), 0) << x << "," << y << " " << c;
    }
}

TEST_F(RadialBlurPlugin, RefusedMemoryIsTheMemoryErrorAndAbortsEndAsDone) {
  for (int mode : {0, 1}) {
    int requests = 0;
    {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      paint(fx.clip("Source").set_image(image(qvhost::Depth::Short, 16, 9)));
      host->reset_fault_counters();
      ASSERT_EQ(fx.render(), kOfxStatOK);
      requests = static_cast<int>(host->memory().image_requests);
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
    }
    ASSERT_GT(requests, 3);
    for (int k = 1; k <= requests; ++k) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode);
      paint(fx.clip("Source").set_image(image(qvhost::Depth::Short, 16, 9)));
      host->faults().refuse_image_memory_at = k;
      host->reset_fault_counters();
      EXPECT_EQ(fx.render(), kOfxStatErrMemory) << k;
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
      EXPECT_TRUE(fx.held_images().empty());
    }
    // One processor: the bands run one after the other, rows in order, so
    // that an abort leaves a known number of rows untouched. The band count
    // follows the machine's processors (at most one per row); 40 rows give
    // bands of several rows on the machines we test on.
    qvhost::HostConfig one_processor;
    one_processor.cpu_count = 1;
    int queries;
    {
      qvhost::Instance& fx = instance(one_processor);
      fx.param("mode").set_choice(mode);
      fx.set_project({16, 40}, {0, 0});  // the origin (0.5, 0.5) inside the picture
      paint(fx.clip("Source").set_image(image(qvhost::Depth::Byte, 16, 40)));
      ASSERT_EQ(fx.render(), kOfxStatOK);
      queries = host->abort_queries();
    }
    // The passes and their reports: the selection, the linearisation, the
    // sub-pixel move, the clear of the accumulation, one per ray (the origin
    // lies inside: 2 x 16 + 2 x 40 - 4 rays reach every border pixel once),
    // the normalisation and the composite, 40 rows each but the rays; the
    // render ends with one report of its own.
    const std::vector<int> passes = {40, 40, 40, 40, 2 * 16 + 2 * 40 - 4, 40, 40};
    ASSERT_EQ(queries, queries_of_passes(passes));
    for (int n : abort_points(passes)) {
      SCOPED_TRACE(n);
      qvhost::Instance& fx = instance(one_processor);
      fx.param("mode").set_choice(mode);
      fx.set_project({16, 40}, {0, 0});
      paint(fx.clip("Source").set_image(image(qvhost::Depth::Byte, 16, 40)));
      qvhost::Image& out = fx.clip("Output").set_image(image(qvhost::Depth::Byte, 16, 40));
      out.fill(1, 2, 3, 4);
      expect_abort_at(*host, fx, out, n, queries);
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
    }
  }
}

TEST_F(RadialBlurPlugin, ExtremeTypedValuesRenderWithoutNaN) {
  struct Case {
    const char* name;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {{"intensiy", {1.7e308}}, {"gamma", {0}},          {"contrast", {1e308}},
                                   {"holdout radius", {1e308}}, {"strength", {9999}}, {"start", {-9999}},
                                   {"origin", {1e300, -1e300}}, {"channel red", {1e300}}};
  for (const Case& c : cases) {
    for (qvhost::Depth depth : {qvhost::Depth::Float, qvhost::Depth::Byte}) {
      qvhost::Instance& fx = instance();
      fx.param("channel enable").set_bool(true);
      fx.param("gamma").set_double(0.5);
      if (c.values.size() == 1)
        fx.param(c.name).set_double(c.values[0]);
      else
        fx.param(c.name).set_doubles(c.values);
      paint(fx.clip("Source").set_image(image(depth, 20, 14)));
      ASSERT_EQ(fx.render(), kOfxStatOK) << c.name;
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x)
          for (int ch = 0; ch < 4; ++ch) ASSERT_FALSE(std::isnan(out.get(x, y, ch))) << c.name;
    }
  }
}

// Runs last in this file: the log file must exist before the plug-in's log
// first looks for it.
TEST_F(RadialBlurPlugin, LogLinesGoToAnExistingLogFile) {
  const std::string home = QV_TEST_BINARY_DIR "/radial_blur_log_home";
  ::mkdir(home.c_str(), 0755);
  ::mkdir((home + "/quorvandel").c_str(), 0755);
  const std::string path = home + "/quorvandel/radial_blur_fx.log";
  { std::ofstream create(path, std::ios::trunc); }
  setenv("HOME", home.c_str(), 1);

  qvhost::HostConfig one_cpu;
  one_cpu.cpu_count = 1;
  qvhost::Instance& fx = instance(one_cpu);
  paint(fx.clip("Source").set_image(image(qvhost::Depth::Byte, 12, 8)));
  ASSERT_EQ(fx.render(), kOfxStatOK);
  fx.param("mode").set_choice(1);
  ASSERT_EQ(fx.render(), kOfxStatOK);  // the abberative filter writes no line

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> expected = {"RadialBlurEffect<C_Image, C_ImageMult>::render()",
                                       "    RadialBlurFilter<C_Image, C_ImageSelection>::render()"};
  for (int side = 0; side < 4; ++side)
    expected.push_back("        RadialBlurFilter<C_Image, C_ImageSelection>::render_chunk(thread_index(" +
                       std::to_string(side) + "), thread_iterations(4), threadID(0))");
  expected.push_back("RadialBlurEffect<C_Image, C_ImageMult>::render()");
  EXPECT_EQ(lines, expected);
  std::remove(path.c_str());
  ::rmdir((home + "/quorvandel").c_str());
  ::rmdir(home.c_str());
}

}  // namespace
