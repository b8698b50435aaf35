// The built box_blur_fx bundle in the headless host: its description and
// enabled states, renders of the three modes at the three depths against
// values worked out from the blur's formulas, and the memory, abort and
// extreme-input paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "abberation_reference.h"
#include "host/headless_host.h"

namespace {

// Float averages of a few values: within rounding of the formula.
constexpr double kFloatRounding = 1e-6;
// A 16-bit value goes through two 32768-entry tables (steps of about two
// codes) and a truncation: it may come back this many codes lower.
constexpr double kSixteenBitTableLoss = 12;

const char* plugin_path() {
  const char* path = std::getenv("QV_BOX_BLUR_FX");
  return path ? path : "";
}

using qvhost::Depth;

// The three blurs: plain, aberrated ("abberative"), mask-driven.
const int kBlurModes[] = {0, 1, 2};

double max_of(Depth depth) { return depth == Depth::Byte ? 255 : depth == Depth::Short ? 65535 : 1; }

class BoxBlurPlugin : public ::testing::Test {
 protected:
  qvhost::Plugin& plugin() {
    if (!host) {
      host = std::make_unique<qvhost::Host>();
      loaded = &host->load(plugin_path());
    }
    return *loaded;
  }
  qvhost::Instance& instance() { return plugin().create_instance(kOfxImageEffectContextFilter); }

  static qvhost::ImageDesc desc(Depth depth, int w, int h) {
    qvhost::ImageDesc d;
    d.depth = depth;
    d.bounds = {0, 0, w, h};
    return d;
  }

  // A picture with colour ramps and a bright block, the same at every depth.
  static void paint(qvhost::Image& img) {
    const double max = max_of(img.depth());
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        img.set(x, y, 0, ((x * 37 + y * 11) % 256) / 255.0 * max);
        img.set(x, y, 1, ((x * 5 + y * 53) % 256) / 255.0 * max);
        img.set(x, y, 2, (x > 3 && x < 8 && y > 2 && y < 6 ? 1.0 : 0.1) * max);
        img.set(x, y, 3, max);
      }
  }

  static std::vector<double> values(const qvhost::Image& img) {
    std::vector<double> v;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        for (int c = 0; c < 4; ++c) v.push_back(img.get(x, y, c));
    return v;
  }

  std::unique_ptr<qvhost::Host> host;
  qvhost::Plugin* loaded = nullptr;
};

TEST_F(BoxBlurPlugin, DescribesItsIdentityAndTheElevenParameters) {
  qvhost::Plugin& p = plugin();
  EXPECT_EQ(p.identifier(), "com.quorvandel.openFX.BoxBlur");
  EXPECT_EQ(p.version_major(), 1u);
  EXPECT_EQ(p.version_minor(), 2u);
  qvhost::PropertySet& props = p.descriptor().properties();
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
    EXPECT_EQ(props.get_string(label), "QV Box Blur");
  EXPECT_EQ(props.get_string(kOfxImageEffectPluginPropGrouping), "Quorvandel");

  enum Kind { Float, Checkbox, Choice, Layer };
  struct Row {
    Kind kind;
    const char* name;
    double value, display_min, display_max, min, max;
    std::vector<std::string> options;
  };
  const std::vector<std::string> outside = {"border color", "mirrored image", "repeated image"};
  const std::vector<Row> table = {
      {Float, "radius", 5, 0, 100, 0, DBL_MAX, {}},
      {Float, "aspect", 0, -1, 1, -1, 1, {}},
      {Checkbox, "gama correction", 1, 0, 0, 0, 0, {}},
      {Choice, "outside x assume", 1, 0, 0, 0, 0, outside},
      {Choice, "outside y assume", 1, 0, 0, 0, 0, outside},
      {Choice, "mode", 1, 0, 0, 0, 0, {"normal", "abberative"}},
      {Checkbox, "invert gradient x", 0, 0, 0, 0, 0, {}},
      {Checkbox, "invert gradient y", 0, 0, 0, 0, 0, {}},
      {Layer, "offset layer", 0, 0, 0, 0, 0, {}},
      {Choice, "offset channel", 1, 0, 0, 0, 0,
       {"luminance", "alpha channel", "red channel", "green channel", "blue channel"}},
      {Float, "focus", 0, 0, 255, -9999, 9999, {}},
  };
  qvhost::Effect& fx = p.describe_in_context(kOfxImageEffectContextFilter);
  EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "offset layer"}));
  std::vector<std::string> value_names;
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    if (row.kind == Layer) {
      qvhost::Clip& clip = fx.clip(row.name);
      EXPECT_EQ(clip.properties().get_int(kOfxImageClipPropOptional), 1);
      EXPECT_EQ(clip.properties().get_int(kOfxImageClipPropIsMask), 0);
      continue;
    }
    value_names.push_back(row.name);
    qvhost::Param& param = fx.param(row.name);
    qvhost::PropertySet& pp = param.properties();
    EXPECT_EQ(pp.get_string(kOfxPropLabel), row.name);
    EXPECT_EQ(pp.get_int(kOfxParamPropEnabled), 1);
    if (row.kind == Float) {
      EXPECT_EQ(param.type(), kOfxParamTypeDouble);
      EXPECT_EQ(pp.get_double(kOfxParamPropDefault), row.value);
      EXPECT_EQ(pp.get_double(kOfxParamPropDisplayMin), row.display_min);
      EXPECT_EQ(pp.get_double(kOfxParamPropDisplayMax), row.display_max);
      EXPECT_EQ(pp.get_double(kOfxParamPropMin), row.min);
      EXPECT_EQ(pp.get_double(kOfxParamPropMax), row.max);
    } else if (row.kind == Checkbox) {
      EXPECT_EQ(param.type(), kOfxParamTypeBoolean);
      EXPECT_EQ(pp.get_int(kOfxParamPropDefault), static_cast<int>(row.value));
    } else {
      EXPECT_EQ(param.type(), kOfxParamTypeChoice);
      EXPECT_EQ(pp.get_int(kOfxParamPropDefault), static_cast<int>(row.value) - 1);
      EXPECT_EQ(pp.get_strings(kOfxParamPropChoiceOption), row.options);
    }
  }
  std::vector<std::string> declared;
  for (const std::string& name : fx.param_names()) {
    const std::string& type = fx.param(name).type();
    if (type == kOfxParamTypeDouble || type == kOfxParamTypeChoice || type == kOfxParamTypeBoolean)
      declared.push_back(name);
  }
  EXPECT_EQ(declared, value_names);
}

TEST_F(BoxBlurPlugin, NoOverlayOnAnyHost) {
  EXPECT_FALSE(instance().has_overlay());
  host.reset();
  qvhost::HostConfig nuke;
  nuke.name = "uk.co.thefoundry.nuke";
  host = std::make_unique<qvhost::Host>(nuke);
  EXPECT_FALSE(host->load(plugin_path()).create_instance(kOfxImageEffectContextFilter).has_overlay());
}

TEST_F(BoxBlurPlugin, EnabledStatesFollowTheModeAndTheOffsetLayer) {
  qvhost::Instance& fx = instance();
  auto expect_states = [&](bool abberative, bool layer) {
    EXPECT_EQ(fx.param("invert gradient x").enabled(), abberative);
    EXPECT_EQ(fx.param("invert gradient y").enabled(), abberative);
    EXPECT_EQ(fx.param("offset channel").enabled(), layer);
    EXPECT_EQ(fx.param("focus").enabled(), layer);
    for (const char* n : {"radius", "aspect", "gama correction", "outside x assume", "outside y assume", "mode"})
      EXPECT_TRUE(fx.param(n).enabled()) << n;
  };
  // Parameter changes, with nothing on the layer.
  fx.clip("offset layer").set_connected(false);
  fx.instance_changed("radius");  // any name recomputes every state
  expect_states(false, false);
  fx.param("mode").set_choice(1);
  fx.instance_changed("mode");
  expect_states(true, false);
  // Clip changes: connecting and disconnecting the layer.
  fx.clip("offset layer").set_image(desc(Depth::Byte, 4, 4));
  fx.instance_changed("offset layer", kOfxTypeClip);
  expect_states(true, true);
  fx.param("mode").set_choice(0);
  fx.instance_changed("focus");
  expect_states(false, true);
  fx.clip("offset layer").set_connected(false);
  fx.instance_changed("offset layer", kOfxTypeClip);
  expect_states(false, false);
}

// Radius 0 is a window of one pixel; every colour still goes through the two
// linear-light tables (entry i stands for i / 32767) and the truncations.
TEST_F(BoxBlurPlugin, AConstantOpaqueImageComesBackThroughTheTables) {
  for (bool gamma : {true, false}) {
    SCOPED_TRACE(gamma);
    for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
      const double max = max_of(depth);
      qvhost::Instance& fx = instance();
      fx.param("radius").set_double(0);
      fx.param("gama correction").set_bool(gamma);
      qvhost::Image& src = fx.clip("Source").set_image(desc(depth, 256, 3));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x) {
          for (int c = 0; c < 3; ++c) src.set(x, y, c, x / 255.0 * max);
          src.set(x, y, 3, max);
        }
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int x = 0; x < 256; ++x) {
        const double v = src.get(x, 1, 0);
        const double got = out.get(x, 1, 0);
        EXPECT_EQ(out.get(x, 1, 3), max);
        if (depth == Depth::Byte) {
          // Every value but 0 and 255 one code lower.
          ASSERT_EQ(got, x == 0 || x == 255 ? x : x - 1) << x;
        } else if (depth == Depth::Short) {
          ASSERT_LE(got, v) << x;
          ASSERT_GE(got, v - kSixteenBitTableLoss) << x;
        } else {
          ASSERT_NEAR(got, v, kFloatRounding) << x;
        }
      }
    }
  }
}

// "radius" 0.5 with "aspect" 1 is a horizontal window of three whole columns.
TEST_F(BoxBlurPlugin, AFloatImpulseSpreadsOverThreeColumns) {
  qvhost::Instance& fx = instance();
  fx.param("radius").set_double(0.5);
  fx.param("aspect").set_double(1);
  fx.param("gama correction").set_bool(false);
  qvhost::Image& src = fx.clip("Source").set_image(desc(Depth::Float, 9, 3));
  src.fill(0, 0, 0, 1);
  for (int y = 0; y < 3; ++y) {
    src.set(4, y, 0, 3);  // HDR red
    src.set(4, y, 1, 0.75);
  }
  ASSERT_EQ(fx.render(), kOfxStatOK);
  const qvhost::Image& out = *fx.clip("Output").image();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool lit = x >= 3 && x <= 5;
      EXPECT_NEAR(out.get(x, y, 0), lit ? 1.0 : 0.0, kFloatRounding) << x;
      EXPECT_NEAR(out.get(x, y, 1), lit ? 0.25 : 0.0, kFloatRounding) << x;
      EXPECT_NEAR(out.get(x, y, 3), 1.0, kFloatRounding) << x;
    }
}

// Every mode at render scale 0.5 with "radius" 2r gives the render at scale 1
// with "radius" r, byte for byte.
TEST_F(BoxBlurPlugin, HalfScaleWithTwiceTheRadiusIsFullScale) {
  for (int mode : {0, 1, 2}) {  // plain, aberrated, mask-driven
    SCOPED_TRACE(mode);
    std::vector<std::vector<double>> results;
    for (double scale : {1.0, 0.5}) {
      qvhost::Instance& fx = instance();
      fx.param("radius").set_double(3.3 / scale);
      fx.param("mode").set_choice(mode == 1 ? 1 : 0);
      qvhost::ImageDesc d = desc(Depth::Byte, 15, 11);
      d.render_scale = {scale, scale};
      paint(fx.clip("Source").set_image(d));
      if (mode == 2) paint(fx.clip("offset layer").set_image(d));
      qvhost::RenderOptions options;
      options.render_scale = OfxPointD{scale, scale};
      ASSERT_EQ(fx.render(options), kOfxStatOK);
      results.push_back(values(*fx.clip("Output").image()));
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// At render scale 0.37 the pixel scale is the quotient rounded to single
// precision: float(1.5 / 0.37) = 4.0540542602539062 along x (pixel aspect 1.5),
// float(1 / 0.37) = 2.7027027606964111 along y, each a little above the double
// quotient. Each "radius" below puts radius / scale between the two, just below
// 1 with the rounded scale: the window is columns (rows) -1..1 with the outer two
// weighted just under 1, and a pixel two steps from an HDR impulse stays exactly
// 0 (with the double quotient it would be past 1, and that pixel would get a
// few billionths of the impulse). The plain float blur against the
// window's formula, "aspect" 1 blurring along x only and -1 along y only.
TEST_F(BoxBlurPlugin, RenderScaleBlurWindowsUseTheSinglePrecisionPixelScale) {
  // A float store of averages and double running sums in another order; an
  // impulse of 1000 may leave this much behind in a sum it has left. Both far
  // below the 3e-6 the double quotient gives two pixels from the impulse.
  constexpr double kFloatStore = 1e-6;  // relative
  constexpr double kSumResidue = 1e-9;  // absolute
  constexpr double kImpulse = 1000;
  struct Case {
    const char* what;
    double aspect, pixel_aspect, rs_x, rs_y, radius;
  };
  for (const Case& c :
       {Case{"along x", 1, 1.5, 0.37, 0.6, 2.0270270786}, Case{"along y", -1, 1, 0.8, 0.37, 1.3513513658}}) {
    SCOPED_TRACE(c.what);
    const bool along_x = c.aspect > 0;
    const int w = along_x ? 9 : 3, h = along_x ? 3 : 9;
    qvhost::Instance& fx = instance();
    fx.param("radius").set_double(c.radius);
    fx.param("aspect").set_double(c.aspect);
    fx.param("gama correction").set_bool(false);
    fx.param("outside x assume").set_choice(0);  // nearest border pixel
    fx.param("outside y assume").set_choice(0);
    qvhost::ImageDesc d = desc(Depth::Float, w, h);
    d.pixel_aspect = c.pixel_aspect;
    d.render_scale = {c.rs_x, c.rs_y};
    qvhost::Image& src = fx.clip("Source").set_image(d);
    // HDR red impulse on the middle column (row), green a ramp, opaque.
    auto value = [&](int x, int y, int ch) {
      const int k = along_x ? x : y;
      if (ch == 0) return k == 4 ? kImpulse : 0.0;
      if (ch == 1) return 0.25 * k + 0.5 * (along_x ? y : x);
      return ch == 3 ? 1.0 : 0.0;
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 4; ++ch) src.set(x, y, ch, value(x, y, ch));
    fx.clip("Output").set_image(d);
    qvhost::RenderOptions options;
    options.render_scale = OfxPointD{c.rs_x, c.rs_y};
    ASSERT_EQ(fx.render(options), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();

    // radius_x = 2 e "radius", radius_y = 2 (1 - e) "radius", e = 0.5 + 0.5
    // "aspect"; r = radius / scale + 1, window -trunc(r)..trunc(r) with the
    // outermost weighted r - trunc(r), normalised by 2 r - 1.
    const double scale_x = static_cast<float>(c.pixel_aspect / c.rs_x), scale_y = static_cast<float>(1 / c.rs_y);
    const double e = 0.5 + 0.5 * c.aspect;
    const double rx = 2 * e * c.radius / scale_x + 1, ry = 2 * (1 - e) * c.radius / scale_y + 1;
    const int ix = static_cast<int>(rx), iy = static_cast<int>(ry);
    ASSERT_EQ(along_x ? ix : iy, 1);
    auto weight = [](int q, int i, double r) { return q == -i || q == i ? r - i : 1.0; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          double sum = 0;
          for (int j = -iy; j <= iy; ++j)
            for (int q = -ix; q <= ix; ++q)
              sum += weight(q, ix, rx) * weight(j, iy, ry) *
                     value(std::clamp(x + q, 0, w - 1), std::clamp(y + j, 0, h - 1), ch);
          const double expected = sum / ((2 * rx - 1) * (2 * ry - 1));
          ASSERT_NEAR(out.get(x, y, ch), expected, kFloatStore * std::fabs(expected) + kSumResidue)
              << x << "," << y << " channel " << ch;
        }
    // Two pixels from the impulse the window ends short of it.
    EXPECT_EQ(out.get(along_x ? 2 : 1, along_x ? 1 : 2, 0), 0.0);
  }
}

// The aberration's channel windows lie in spectral order along x: about a
// one-column impulse red leans to one side and blue to the other;
// "invert gradient x" swaps the sides.
TEST_F(BoxBlurPlugin, InvertGradientXSwapsTheColourOrder) {
  std::vector<double> lean;  // red centre minus blue centre, per setting
  for (bool invert : {false, true}) {
    qvhost::Instance& fx = instance();
    fx.param("mode").set_choice(1);
    fx.param("radius").set_double(4);
    fx.param("aspect").set_double(1);
    fx.param("gama correction").set_bool(false);
    fx.param("invert gradient x").set_bool(invert);
    qvhost::Image& src = fx.clip("Source").set_image(desc(Depth::Float, 31, 1));
    src.fill(0, 0, 0, 1);
    for (int c = 0; c < 3; ++c) src.set(15, 0, c, 2.0);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    double centre[3] = {0, 0, 0}, mass[3] = {0, 0, 0};
    for (int x = 0; x < 31; ++x)
      for (int c = 0; c < 3; ++c) {
        centre[c] += x * out.get(x, 0, c);
        mass[c] += out.get(x, 0, c);
      }
    for (int c = 0; c < 3; ++c) centre[c] /= mass[c];
    // Green sits between red and blue.
    EXPECT_LT((centre[0] - centre[1]) * (centre[2] - centre[1]), 0) << invert;
    lean.push_back(centre[0] - centre[2]);
  }
  // Red averages the left parts of each pixel's window, so an impulse shows
  // in red at pixels to its right; inverted, to its left.
  EXPECT_GT(lean[0], 0);
  EXPECT_LT(lean[1], 0);
}

// In "abberative" mode the offset layer scales the radius by |value - focus|:
// a white layer with "focus" 127.5 (0.5) renders as half the radius without
// the layer, byte for byte, here with linear light, both inversions and the
// mirrored and repeated outsides.
TEST_F(BoxBlurPlugin, TheOffsetLayerScalesTheAberrationsRadius) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    std::vector<std::vector<double>> results;
    for (bool layer : {true, false}) {
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(1);
      fx.param("radius").set_double(layer ? 9 : 4.5);
      fx.param("invert gradient x").set_bool(true);
      fx.param("invert gradient y").set_bool(true);
      fx.param("outside x assume").set_choice(1);
      fx.param("outside y assume").set_choice(2);
      fx.param("focus").set_double(127.5);
      fx.param("offset channel").set_choice(3);  // green
      paint(fx.clip("Source").set_image(desc(depth, 14, 10)));
      if (layer) fx.clip("offset layer").set_image(desc(depth, 14, 10)).fill(0, max_of(depth), 0, 0);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      results.push_back(values(*fx.clip("Output").image()));
    }
    EXPECT_EQ(results[0], results[1]) << depth_name(depth);
  }
}

// A mask whose driving value equals "focus" everywhere gives the source back.
TEST_F(BoxBlurPlugin, AMaskAtTheFocusGivesTheSourceBack) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    qvhost::Instance& fx = instance();
    fx.param("radius").set_double(20);
    fx.param("gama correction").set_bool(false);
    fx.param("offset channel").set_choice(2);  // red
    fx.param("focus").set_double(255);         // 1.0 at every depth
    qvhost::Image& src = fx.clip("Source").set_image(desc(depth, 12, 9));
    paint(src);
    qvhost::Image& mask = fx.clip("offset layer").set_image(desc(depth, 12, 9));
    mask.fill(0, 0, 0, 0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) mask.set(x, y, 0, max_of(depth));
    ASSERT_EQ(fx.render(), kOfxStatOK);
    EXPECT_EQ(values(*fx.clip("Output").image()), values(src)) << depth_name(depth);
  }
}

// The plain and the mask-driven blur against a direct mean of the mapped
// columns, in every outside mode: "radius" 1 with "aspect" 1 (and a white
// alpha mask) is a horizontal window of five whole columns.
TEST_F(BoxBlurPlugin, EachOutsideModeFillsTheWindowBeyondTheBorder) {
  const int w = 6;
  for (int outside = 1; outside <= 3; ++outside)
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::to_string(outside) + (masked ? " masked" : " plain"));
      qvhost::Instance& fx = instance();
      fx.param("radius").set_double(1);
      fx.param("aspect").set_double(1);
      fx.param("gama correction").set_bool(false);
      fx.param("outside x assume").set_choice(outside - 1);
      fx.param("offset channel").set_choice(1);  // alpha
      qvhost::Image& src = fx.clip("Source").set_image(desc(Depth::Float, w, 2));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
          for (int c = 0; c < 3; ++c) src.set(x, y, c, c == 0 ? 1.5 * x : 0.1);
          src.set(x, y, 3, 1);
        }
      if (masked) fx.clip("offset layer").set_image(desc(Depth::Float, w, 2)).fill(0, 0, 0, 1);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int q = x - 2; q <= x + 2; ++q) {
          int m = q;
          if (outside == 1) m = q < 0 ? 0 : (q >= w ? w - 1 : q);
          if (outside == 2) m = q < 0 ? -q - 1 : (q >= w ? 2 * w - 1 - q : q);
          if (outside == 3) m = (q + w) % w;
          sum += 1.5 * m;
        }
        EXPECT_NEAR(out.get(x, 0, 0), sum / 5, kFloatRounding) << x;
      }
    }
}

TEST_F(BoxBlurPlugin, RefusedMemoryIsTheMemoryErrorAndAbortsEndAsDone) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    auto setup = [&](qvhost::Instance& fx) {
      fx.param("mode").set_choice(mode == 1 ? 1 : 0);
      paint(fx.clip("Source").set_image(desc(Depth::Short, 16, 9)));
      if (mode == 2) paint(fx.clip("offset layer").set_image(desc(Depth::Short, 16, 9)));
    };
    std::size_t requests;
    {
      qvhost::Instance& fx = instance();
      setup(fx);
      host->reset_fault_counters();
      const std::size_t before = host->memory().image_requests;
      ASSERT_EQ(fx.render(), kOfxStatOK);
      requests = host->memory().image_requests - before;
      ASSERT_GT(requests, 0u);
    }
    for (std::size_t k = 1; k <= requests; ++k) {
      qvhost::Instance& fx = instance();
      setup(fx);
      host->reset_fault_counters();
      host->faults().refuse_image_memory_at = static_cast<int>(k);
      EXPECT_EQ(fx.render(), kOfxStatErrMemory) << k;
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
      EXPECT_TRUE(fx.held_images().empty());
    }
    host->faults().refuse_image_memory_at = 0;
    for (int n : {1, 2, 5, 12, 30}) {
      qvhost::Instance& fx = instance();
      setup(fx);
      host->reset_fault_counters();
      host->faults().abort_from_query = n;
      EXPECT_EQ(fx.render(), kOfxStatOK) << n;
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
    }
    host->faults().abort_from_query = 0;
  }
}

// Radii without bound and mask values outside 0..1 or not finite: each render
// ends, as done or with the memory error, and writes no NaN.
TEST_F(BoxBlurPlugin, ExtremeRadiiAndMaskValuesEndInBoundedTime) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int mode : {0, 1, 2})
    for (double radius : {1e12, DBL_MAX}) {
      SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(radius));
      qvhost::Instance& fx = instance();
      fx.param("mode").set_choice(mode == 1 ? 1 : 0);
      fx.param("radius").set_double(radius);
      fx.param("outside x assume").set_choice(2);
      fx.param("outside y assume").set_choice(1);
      paint(fx.clip("Source").set_image(desc(Depth::Float, 10, 7)));
      if (mode == 2) paint(fx.clip("offset layer").set_image(desc(Depth::Float, 10, 7)));
      const OfxStatus status = fx.render();
      EXPECT_TRUE(status == kOfxStatOK || status == kOfxStatErrMemory) << status;
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
      if (status == kOfxStatOK) {
        for (double v : values(*fx.clip("Output").image())) ASSERT_FALSE(std::isnan(v));
      }
    }
  // Float offset values far outside 0..1, infinite and NaN, in both modes
  // that read the layer, with the gradients inverted and a focus inside.
  for (int mode : {0, 1}) {
    qvhost::Instance& fx = instance();
    fx.param("mode").set_choice(mode);
    fx.param("radius").set_double(6);
    fx.param("focus").set_double(30);
    fx.param("invert gradient x").set_bool(true);
    fx.param("invert gradient y").set_bool(true);
    fx.param("outside x assume").set_choice(2);
    fx.param("outside y assume").set_choice(1);
    paint(fx.clip("Source").set_image(desc(Depth::Float, 10, 7)));
    qvhost::Image& mask = fx.clip("offset layer").set_image(desc(Depth::Float, 10, 7));
    const double odd[] = {1e30, -1e30, inf, -inf, nan, 7, -3, 0.5};
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 10; ++x)
        for (int c = 0; c < 4; ++c) mask.set(x, y, c, odd[(x + 3 * y + c) % 8]);
    for (int channel = 0; channel < 5; ++channel) {
      fx.param("offset channel").set_choice(channel);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      for (double v : values(*fx.clip("Output").image())) ASSERT_FALSE(std::isnan(v)) << mode << channel;
    }
  }
}

// A NaN or infinite float pixel enters every mode's sums as 0, so the render
// equals the render of the picture with that value 0 (a sum that took it in
// would carry it to every later window of its row or column, or to the whole
// frame); a pixel of 1e30, whose linear light lies beyond the float range
// and whose neighbours' sums it would swamp, gives no NaN anywhere.
TEST_F(BoxBlurPlugin, NonFinitePixelsStayOutOfEverySum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int w = 24, h = 18, bx = 9, by = 7;
  struct Bad {
    double value[4];
    double zeroed[4];  // the same pixel with the non-finite values 0
  };
  const Bad bad[] = {
      {{nan, nan, nan, nan}, {0, 0, 0, 0}},
      {{inf, inf, inf, inf}, {0, 0, 0, 0}},
      {{0.5, inf, 0.25, 1}, {0.5, 0, 0.25, 1}},
      {{-inf, 2.5, nan, inf}, {0, 2.5, 0, 0}},
  };
  struct Form {
    bool gamma;
    const char* premultiplication;
  };
  for (int mode : kBlurModes)
    for (Form form : {Form{true, kOfxImagePreMultiplied}, Form{false, kOfxImageUnPreMultiplied}}) {
      const bool gamma = form.gamma;
      const char* premultiplication = form.premultiplication;
      SCOPED_TRACE(std::to_string(mode) + (gamma ? " linear light " : " ") + premultiplication);
      auto render = [&](const double* pixel) {
        qvhost::Instance& fx = instance();
        fx.param("mode").set_choice(mode == 1 ? 1 : 0);
        fx.param("radius").set_double(2.5);
        fx.param("aspect").set_double(0.2);
        fx.param("gama correction").set_bool(gamma);
        fx.param("outside x assume").set_choice(1);
        fx.param("outside y assume").set_choice(2);
        qvhost::ImageDesc d = desc(Depth::Float, w, h);
        d.premultiplication = premultiplication;
        qvhost::Image& src = fx.clip("Source").set_image(d);
        paint(src);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) src.set(x, y, 0, src.get(x, y, 0) * 3);  // HDR red
        if (pixel)
          for (int c = 0; c < 4; ++c) src.set(bx, by, c, pixel[c]);
        if (mode == 2) fx.clip("offset layer").set_image(desc(Depth::Float, w, h)).fill(0.75, 0.75, 0.75, 1);
        fx.clip("Output").set_image(d);
        EXPECT_EQ(fx.render(), kOfxStatOK);
        return values(*fx.clip("Output").image());
      };
      for (const Bad& b : bad) {
        SCOPED_TRACE(std::to_string(b.value[0]) + " " + std::to_string(b.value[1]) + " " +
                     std::to_string(b.value[3]));
        const std::vector<double> got = render(b.value);
        const std::vector<double> expected = render(b.zeroed);
        ASSERT_EQ(got.size(), expected.size());
        // Bitwise: every value, the bad pixel's own window included.
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(double)), 0)
              << "pixel " << i / 4 % w << "," << i / 4 / w << " channel " << i % 4 << ": " << got[i]
              << " for " << expected[i];
      }
      for (double alpha : {1.0, 1e30}) {
        const double huge[4] = {1e30, 1e30, 1e30, alpha};
        for (double v : render(huge)) ASSERT_FALSE(std::isnan(v)) << alpha;
      }
    }
}

// "offset channel" 1 takes the mask's luminance / Max x A / Max in that
// order: here the window of each pixel (half width 16 x |m - 37 / 255|, the
// two columns clamped) then sums its opaque alpha to just under 255 x its
// area, which truncates to 254; lum x (A / Max) / Max gives 255.
TEST_F(BoxBlurPlugin, LuminanceMaskReadsLumOverMaxTimesAlphaOverMax) {
  qvhost::Instance& fx = instance();
  fx.param("radius").set_double(8);
  fx.param("aspect").set_double(1);
  fx.param("focus").set_double(37);
  fx.param("gama correction").set_bool(false);
  qvhost::Image& src = fx.clip("Source").set_image(desc(Depth::Byte, 2, 1));
  const double source[2][4] = {{75, 206, 39, 255}, {30, 38, 71, 255}};
  const double mask[2][4] = {{148, 114, 43, 204}, {204, 60, 15, 81}};
  qvhost::Image& layer = fx.clip("offset layer").set_image(desc(Depth::Byte, 2, 1));
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 4; ++c) {
      src.set(x, 0, c, source[x][c]);
      layer.set(x, 0, c, mask[x][c]);
    }
  ASSERT_EQ(fx.render(), kOfxStatOK);
  const qvhost::Image& out = *fx.clip("Output").image();
  EXPECT_EQ(out.get(0, 0, 3), 254);
  EXPECT_EQ(out.get(1, 0, 3), 254);
}

// Settings under which x and y, source and layer part ways: "aspect" 0.3
// (radius_x = 1.3 x "radius", radius_y = 0.7 x "radius"), different outside
// modes along x and y, render scale 0.37 x 0.6 with pixel aspect 1.5
// (pixel scales float(1.5 / 0.37) and float(1 / 0.6)), images whose bounds
// start off the origin (the layer elsewhere than the source, by different
// amounts along x and y), and straight sources and outputs. Each mode against
// its formulas written out here; the host's rows count from the bottom, the
// filters' from the top.
TEST_F(BoxBlurPlugin, XAndYSourceAndLayerStayApartInEveryMode) {
  // Sums in another order than the filters': within rounding.
  constexpr double kOtherOrder = 1e-5;
  const int w = 7, h = 5, x0 = 3, y0 = -2;  // the images' bounds start at (x0, y0)
  const double radius = 6, aspect = 0.3;
  const double rs_x = 0.37, rs_y = 0.6, pixel_aspect = 1.5;
  const double scale_x = static_cast<float>(pixel_aspect / rs_x), scale_y = static_cast<float>(1 / rs_y);
  const double e = 0.5 + 0.5 * aspect;
  const double radius_x = 2 * e * radius / scale_x, radius_y = radius * 2 * (1 - e) / scale_y;
  struct Outside {
    int x, y;
  };
  for (int mode : kBlurModes)
    for (Outside outside : {Outside{2, 3}, Outside{3, 1}})
      for (bool straight : {false, true}) {
        SCOPED_TRACE(std::to_string(mode) + " outside " + std::to_string(outside.x) + std::to_string(outside.y) +
                     (straight ? " straight" : " premultiplied"));
        qvhost::Instance& fx = instance();
        fx.param("mode").set_choice(mode == 1 ? 1 : 0);
        fx.param("radius").set_double(radius);
        fx.param("aspect").set_double(aspect);
        fx.param("gama correction").set_bool(false);
        fx.param("outside x assume").set_choice(outside.x - 1);
        fx.param("outside y assume").set_choice(outside.y - 1);
        fx.param("offset channel").set_choice(1);  // alpha
        qvhost::ImageDesc d = desc(Depth::Float, w, h);
        d.bounds = {x0, y0, x0 + w, y0 + h};
        d.pixel_aspect = pixel_aspect;
        d.render_scale = {rs_x, rs_y};
        d.premultiplication = straight ? kOfxImageUnPreMultiplied : kOfxImagePreMultiplied;
        qvhost::Image& src = fx.clip("Source").set_image(d);
        // Filter pixel (x, r): colour ramps that differ along x and y, HDR red.
        auto value = [&](int x, int r, int c) {
          if (c == 3) return 0.3 + 0.1 * ((2 * x + 3 * r) % 7);
          if (c == 0) return 0.5 * x + 0.1 * r * r;
          if (c == 1) return 0.05 * x * r;
          return 0.9 - 0.15 * r + 0.01 * x;
        };
        for (int r = 0; r < h; ++r)
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) src.set(x0 + x, y0 + h - 1 - r, c, value(x, r, c));
        fx.clip("Output").set_image(d);
        // The layer's bounds start two columns right of and one row above the
        // source's: it covers the source's host pixels (x, y) with x >= 2 and
        // y >= 1, where its alpha 0.8 widens the window; elsewhere the window
        // is the pixel itself.
        const int ldx = 2, ldy = 1;
        if (mode == 2) {
          qvhost::ImageDesc ld = d;
          ld.bounds = {x0 + ldx, y0 + ldy, x0 + ldx + w, y0 + ldy + h};
          ld.premultiplication = kOfxImagePreMultiplied;
          fx.clip("offset layer").set_image(ld).fill(0, 0, 0, 0.8);
        }
        qvhost::RenderOptions options;
        options.render_scale = OfxPointD{rs_x, rs_y};
        ASSERT_EQ(fx.render(options), kOfxStatOK);
        const qvhost::Image& out = *fx.clip("Output").image();

        // Premultiplied filter pixel, positions mapped by the outside modes.
        auto map = [](int64_t k, int n, int m) {
          if (k >= 0 && k < n) return static_cast<int>(k);
          if (m == 2) {
            int64_t q = ((k % (2 * n)) + 2 * n) % (2 * n);
            return static_cast<int>(q < n ? q : 2 * n - 1 - q);
          }
          if (m == 3) return static_cast<int>(((k % n) + n) % n);
          return k < 0 ? 0 : n - 1;
        };
        auto pre = [&](int64_t x, int64_t r, int c) {
          const int mx = map(x, w, outside.x), mr = map(r, h, outside.y);
          const double v = value(mx, mr, c);
          return c < 3 && straight ? v * value(mx, mr, 3) : v;
        };
        std::vector<double> expected(4 * w * h);  // filter rows
        if (mode == 0) {
          // Columns -ix..ix and rows -iy..iy, the outermost weighted by the
          // fractional part of radius / scale + 1, normalised.
          const double rx = radius_x + 1, ry = radius_y + 1;
          const int ix = static_cast<int>(rx), iy = static_cast<int>(ry);
          const double fx_ = rx - ix, fy = ry - iy;
          for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
              for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int j = -iy; j <= iy; ++j)
                  for (int q = -ix; q <= ix; ++q)
                    sum += (q == -ix || q == ix ? fx_ : 1) * (j == -iy || j == iy ? fy : 1) * pre(x + q, r + j, c);
                expected[4 * (w * r + x) + c] = sum / ((2 * rx - 1) * (2 * ry - 1));
              }
        } else if (mode == 2) {
          // Half sizes radius x d / scale with d = 0.8 where the layer covers
          // the pixel, 0 elsewhere; every cell weighed by its share of
          // [x - hx, x + hx + 1) x [r - hy, r + hy + 1).
          for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
              const int host_y = h - 1 - r;
              const bool covered = x - ldx >= 0 && host_y - ldy >= 0;  // the layer is as large as the source
              const double dd = covered ? 0.8 : 0;
              const double hx = radius_x * dd, hy = radius_y * dd;
              double sum[4] = {0, 0, 0, 0}, area = 0;
              for (int rr = static_cast<int>(std::floor(r - hy)); rr <= r + hy + 1; ++rr)
                for (int cc = static_cast<int>(std::floor(x - hx)); cc <= x + hx + 1; ++cc) {
                  const double ox = std::fmin(cc + 1.0, x + hx + 1) - std::fmax(static_cast<double>(cc), x - hx);
                  const double oy = std::fmin(rr + 1.0, r + hy + 1) - std::fmax(static_cast<double>(rr), r - hy);
                  if (ox <= 0 || oy <= 0) continue;
                  for (int c = 0; c < 4; ++c) sum[c] += ox * oy * pre(cc, rr, c);
                  area += ox * oy;
                }
              for (int c = 0; c < 4; ++c) expected[4 * (w * r + x) + c] = sum[c] / area;
            }
        } else {
          // Rows, then columns of the float work image, by the five-part
          // formulas with margin trunc(3 + the larger radius).
          const int m = static_cast<int>(3 + std::max(radius_x, radius_y));
          std::vector<float> work(4 * w * h);
          for (int r = 0; r < h; ++r) {
            std::vector<double> line(4 * w);
            for (int x = 0; x < w; ++x)
              for (int c = 0; c < 4; ++c) line[4 * x + c] = pre(x, r, c);
            const std::vector<double> o = abberation_reference::direct_pass(line, w, radius_x, m, outside.x, false);
            for (int i = 0; i < 4 * w; ++i) work[4 * w * r + i] = static_cast<float>(o[i]);
          }
          for (int x = 0; x < w; ++x) {
            std::vector<double> line(4 * h);
            for (int r = 0; r < h; ++r)
              for (int c = 0; c < 4; ++c) line[4 * r + c] = work[4 * (w * r + x) + c];
            const std::vector<double> o = abberation_reference::direct_pass(line, h, radius_y, m, outside.y, false);
            for (int r = 0; r < h; ++r) {
              double* p = &expected[4 * (w * r + x)];
              for (int c = 0; c < 4; ++c) p[c] = o[4 * r + c];
              for (int c = 0; c < 3; ++c) p[c] = std::max(p[c], 0.0);
              const double top = std::max(p[0], std::max(p[1], p[2]));
              if (top > p[3]) p[3] = std::min(top, 1.0);
            }
          }
        }
        for (int r = 0; r < h; ++r)
          for (int x = 0; x < w; ++x) {
            double* p = &expected[4 * (w * r + x)];
            p[3] = std::min(std::max(p[3], 0.0), 1.0);
            if (straight && p[3] > 0)
              for (int c = 0; c < 3; ++c) p[c] *= 1 / p[3];
            for (int c = 0; c < 4; ++c)
              ASSERT_NEAR(out.get(x0 + x, y0 + h - 1 - r, c), p[c], kOtherOrder)
                  << "pixel " << x << "," << r << " channel " << c;
          }
      }
}

// A layer of another depth counts as not connected; an output larger than
// the source is transparent black beyond it, a smaller one gets the pixels
// it has.
TEST_F(BoxBlurPlugin, LayersOfAnotherDepthAndOutputsOfAnotherSize) {
  auto render = [&](const qvhost::ImageDesc& output, bool layer) {
    qvhost::Instance& fx = instance();
    fx.param("radius").set_double(2.5);
    paint(fx.clip("Source").set_image(desc(Depth::Byte, 12, 8)));
    if (layer) paint(fx.clip("offset layer").set_image(desc(Depth::Float, 12, 8)));
    fx.clip("Output").set_image(output);
    EXPECT_EQ(fx.render(), kOfxStatOK);
    return fx.clip("Output").image();
  };
  const std::vector<double> plain = values(*render(desc(Depth::Byte, 12, 8), false));
  EXPECT_EQ(values(*render(desc(Depth::Byte, 12, 8), true)), plain);

  const qvhost::Image* larger = render(desc(Depth::Byte, 15, 10), false);
  const qvhost::Image* smaller = render(desc(Depth::Byte, 7, 5), false);
  // The host's rows count from the bottom: the filters' row r is host row
  // height - 1 - r.
  for (int r = 0; r < 10; ++r)
    for (int x = 0; x < 15; ++x)
      for (int c = 0; c < 4; ++c) {
        const double got = larger->get(x, 9 - r, c);
        if (x < 12 && r < 8) {
          ASSERT_EQ(got, plain[((7 - r) * 12 + x) * 4 + c]) << x << "," << r;
        } else {
          ASSERT_EQ(got, 0) << x << "," << r;
        }
        if (x < 7 && r < 5) {
          ASSERT_EQ(smaller->get(x, 4 - r, c), plain[((7 - r) * 12 + x) * 4 + c]);
        }
      }
}

}  // namespace
