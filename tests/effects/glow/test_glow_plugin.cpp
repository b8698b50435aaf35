// The built glow_fx bundle in the headless host: its description, its enabled
// states, and renders of small pictures at the three depths against values
// worked out from the glow's formulas.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "tests/effects/abort_rows.h"
#include "tent_reference.h"
#include "tests/effects/plugin_test_helpers.h"

namespace {

constexpr double kFloatRelative = 1e-6;
// Rotations go through sines and cosines, and running sums add in another
// order than a direct sum: a truncation may fall one code value apart.
constexpr double kCodeValue = 1.0;

// "glow mode" values (1-based).
enum GlowMode { kStandard = 1, kAngular = 2, kBox = 3, kAbberative = 4 };

const char* plugin_path() {
  const char* path = std::getenv("QV_GLOW_FX");
  return path ? path : "";
}

enum Kind { Choice, Float, Angle, Checkbox, Layer, Group, GroupEnd };

struct Row {
  Kind kind;
  const char* name;
  const char* label;  // nullptr: the name
  double value;       // default
  double display_min, display_max, min, max;
  std::vector<std::string> options;
};

constexpr double U = DBL_MAX;

const std::vector<std::string> kBlendItems = {
    "normal", "max weight", "screen", "overlay", "addition", "subtraction", "multiply", "divide",
    "difference", "exclusion", "lighten", "darken", "maximum", "minimum", "hue", "saturation",
    "color", "luminosity", "alpha add", "alpha sub", "alpha mult", "alpha replace", "(none) replace"};

// The glow's parameter table, row by row.
const std::vector<Row>& glow_table() {
  static const std::vector<Row> rows = {
      {Choice, "show", nullptr, 1, 0, 0, 0, 0, {"normal", "selected footage", "selection only"}},
      {Float, "radius", nullptr, 5, 0, 100, 0, U, {}},
      {Float, "amount", nullptr, 1, 0, 5, 0, U, {}},
      {Float, "gamma", nullptr, 1, 0, 3, 0, U, {}},
      {Float, "aspect", nullptr, 0, -1, 1, -1, 1, {}},
      {Angle, "aspect angle", nullptr, 0, 0, 360, -U, U, {}},
      {Choice, "glow mode", nullptr, 1, 0, 0, 0, 0, {"standard", "angular", "box", "abberative"}},
      {Choice, "blend mode", nullptr, 3, 0, 0, 0, 0, kBlendItems},
      {Group, "selection group", "-> Selection...", 0, 0, 0, 0, 0, {}},
      {Checkbox, "selection enable", "enable", 0, 0, 0, 0, 0, {}},
      {Layer, "selection layer", nullptr, 0, 0, 0, 0, 0, {}},
      {Group, "lightness group", "-> Lightness...", 0, 0, 0, 0, 0, {}},
      {Float, "lightness start", nullptr, 0, 0, 255, -U, U, {}},
      {Float, "lightness end", nullptr, 255, 0, 255, -U, U, {}},
      {Float, "lightness climax", nullptr, 1, -1, 1, -1, 1, {}},
      {Float, "lightness soften", nullptr, 0, 0, 3, 0, U, {}},
      {Angle, "lightness offset", nullptr, 0, 0, 255, -U, U, {}},
      {GroupEnd, "", nullptr, 0, 0, 0, 0, 0, {}},
      {Group, "hue group", "-> Hue...", 0, 0, 0, 0, 0, {}},
      {Float, "hue start", nullptr, 0, 0, 255, -U, U, {}},
      {Float, "hue end", nullptr, 255, 0, 255, -U, U, {}},
      {Float, "hue climax", nullptr, 1, -1, 1, -1, 1, {}},
      {Float, "hue soften", nullptr, 0, 0, 3, 0, U, {}},
      {Angle, "hue offset", nullptr, 0, 0, 255, -U, U, {}},
      {GroupEnd, "", nullptr, 0, 0, 0, 0, 0, {}},
      {Group, "saturation group", "-> Saturation...", 0, 0, 0, 0, 0, {}},
      {Float, "saturation start", nullptr, 0, 0, 255, -U, U, {}},
      {Float, "saturation end", nullptr, 255, 0, 255, -U, U, {}},
      {Float, "saturation climax", nullptr, 1, -1, 1, -1, 1, {}},
      {Float, "saturation soften", nullptr, 0, 0, 3, 0, U, {}},
      {Angle, "saturation offset", nullptr, 0, 0, 255, -U, U, {}},
      {GroupEnd, "", nullptr, 0, 0, 0, 0, 0, {}},
      {GroupEnd, "", nullptr, 0, 0, 0, 0, 0, {}},
      {Group, "channel group", "-> Channel Control...", 0, 0, 0, 0, 0, {}},
      {Checkbox, "channel enable", "enable", 0, 0, 0, 0, 0, {}},
      {Float, "channel red", "red", 1, 0, 1, 0, U, {}},
      {Float, "channel green", "green", 1, 0, 1, 0, U, {}},
      {Float, "channel blue", "blue", 1, 0, 1, 0, U, {}},
      {Float, "channel alpha", "alpha", 1, 0, 1, 0, U, {}},
      {GroupEnd, "", nullptr, 0, 0, 0, 0, 0, {}},
      {Group, "bias group", "-> Color Bias...", 0, 0, 0, 0, 0, {}},
      {Checkbox, "bias enable", "enable", 0, 0, 0, 0, 0, {}},
      {Float, "bias hue", "hue", 0, -1, 1, -1, 1, {}},
      {Float, "bias saturation", "saturation", 0, -1, 1, -1, 1, {}},
      {Float, "bias lightness", "lightness", 0, -1, 1, -1, 1, {}},
      {GroupEnd, "", nullptr, 0, 0, 0, 0, 0, {}},
  };
  return rows;
}

class GlowPlugin : public ::testing::Test {
 protected:
  qvhost::Plugin& plugin() {
    if (!host) {
      host = std::make_unique<qvhost::Host>();
      loaded = &host->load(plugin_path());
    }
    return *loaded;
  }
  qvhost::Instance& instance() { return plugin().create_instance(kOfxImageEffectContextFilter); }
  // An instance in a fresh host made with `config`.
  qvhost::Instance& instance(const qvhost::HostConfig& config) {
    host = std::make_unique<qvhost::Host>(config);
    loaded = &host->load(plugin_path());
    return instance();
  }

  static qvhost::ImageDesc desc(qvhost::Depth depth, int w, int h) {
    qvhost::ImageDesc d;
    d.depth = depth;
    d.bounds = {0, 0, w, h};
    return d;
  }

  std::unique_ptr<qvhost::Host> host;
  qvhost::Plugin* loaded = nullptr;
};

TEST_F(GlowPlugin, DescribesItsIdentityAndTheFortySixParameters) {
  qvhost::Plugin& p = plugin();
  EXPECT_EQ(p.identifier(), "com.quorvandel.openFX.Glow");
  EXPECT_EQ(p.version_major(), 1u);
  EXPECT_EQ(p.version_minor(), 2u);
  qvhost::PropertySet& props = p.descriptor().properties();
  EXPECT_EQ(props.get_string(kOfxPropLabel), "QV Glow");
  EXPECT_EQ(props.get_string(kOfxPropShortLabel), "QV Glow");
  EXPECT_EQ(props.get_string(kOfxPropLongLabel), "QV Glow");
  EXPECT_EQ(props.get_string(kOfxImageEffectPluginPropGrouping), "Quorvandel");

  qvhost::Effect& fx = p.describe_in_context(kOfxImageEffectContextFilter);
  ASSERT_EQ(glow_table().size(), 46u);
  std::vector<std::string> value_names;
  for (const Row& row : glow_table()) {
    if (row.kind == Layer) {
      qvhost::Clip* clip = fx.find_clip(row.name);
      ASSERT_NE(clip, nullptr);
      EXPECT_EQ(clip->properties().get_int(kOfxImageClipPropOptional), 1);
      EXPECT_EQ(clip->properties().get_int(kOfxImageClipPropIsMask), 0);
      continue;
    }
    if (row.kind == GroupEnd) continue;  // closes the layout of its group, declares nothing
    if (row.kind == Group) {
      // Laid out by the framework (a heading on hosts with pages); its label is ours.
      qvhost::Param* heading = fx.find_param(row.name);
      ASSERT_NE(heading, nullptr) << row.name;
      EXPECT_EQ(heading->properties().get_string(kOfxPropLabel), row.label);
      continue;
    }
    SCOPED_TRACE(row.name);
    value_names.push_back(row.name);
    qvhost::Param* param = fx.find_param(row.name);
    ASSERT_NE(param, nullptr);
    qvhost::PropertySet& pp = param->properties();
    EXPECT_EQ(pp.get_string(kOfxPropLabel), row.label ? row.label : row.name);
    switch (row.kind) {
      case Choice:
        EXPECT_EQ(param->type(), kOfxParamTypeChoice);
        EXPECT_EQ(pp.get_int(kOfxParamPropDefault), static_cast<int>(row.value) - 1);
        EXPECT_EQ(pp.get_strings(kOfxParamPropChoiceOption), row.options);
        break;
      case Checkbox:
        EXPECT_EQ(param->type(), kOfxParamTypeBoolean);
        EXPECT_EQ(pp.get_int(kOfxParamPropDefault), 0);
        break;
      case Float:
      case Angle:
        EXPECT_EQ(param->type(), kOfxParamTypeDouble);
        if (row.kind == Angle) {
          EXPECT_EQ(pp.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
        }
        EXPECT_EQ(pp.get_double(kOfxParamPropDefault), row.value);
        EXPECT_EQ(pp.get_double(kOfxParamPropDisplayMin), row.display_min);
        EXPECT_EQ(pp.get_double(kOfxParamPropDisplayMax), row.display_max);
        EXPECT_EQ(pp.get_double(kOfxParamPropMin), row.min);
        EXPECT_EQ(pp.get_double(kOfxParamPropMax), row.max);
        break;
      default:
        break;
    }
  }
  // Declared in row order.
  std::vector<std::string> declared;
  for (const std::string& name : fx.param_names()) {
    qvhost::Param* param = fx.find_param(name);
    const std::string& type = param->type();
    if (type == kOfxParamTypeDouble || type == kOfxParamTypeChoice || type == kOfxParamTypeBoolean)
      declared.push_back(name);
  }
  EXPECT_EQ(declared, value_names);
}

// The parameters whose state the glow manages.
const std::vector<std::string> kGains = {"channel red", "channel green", "channel blue", "channel alpha"};
const std::vector<std::string> kBiases = {"bias hue", "bias saturation", "bias lightness"};
const std::vector<std::string> kGlowControls = {"radius", "amount", "gamma", "aspect", "aspect angle",
                                                "glow mode", "blend mode", "channel enable", "bias enable"};
const std::vector<std::string> kRanges = {
    "lightness start", "lightness end", "lightness climax", "lightness soften", "lightness offset",
    "hue start",       "hue end",       "hue climax",       "hue soften",       "hue offset",
    "saturation start", "saturation end", "saturation climax", "saturation soften", "saturation offset"};

// The enabled states "show" (1-based) and the three enable boxes imply.
void expect_states(qvhost::Instance& fx, int show, bool se, bool ce, bool be) {
  const bool normal = show == 1;
  for (const std::string& n : kGains) EXPECT_EQ(fx.param(n).enabled(), ce && normal) << n;
  for (const std::string& n : kBiases) EXPECT_EQ(fx.param(n).enabled(), be && normal) << n;
  for (const std::string& n : kGlowControls) EXPECT_EQ(fx.param(n).enabled(), normal) << n;
  for (const std::string& n : kRanges) EXPECT_EQ(fx.param(n).enabled(), se) << n;
  EXPECT_TRUE(fx.param("show").enabled());
  EXPECT_TRUE(fx.param("selection enable").enabled());
}

TEST_F(GlowPlugin, EnabledStatesFollowShowAndTheThreeEnableBoxes) {
  qvhost::Instance& fx = instance();
  // A fresh instance shows what its defaults imply: "show" normal, the boxes off.
  ASSERT_FALSE(instance_changed_sent(fx));
  expect_states(fx, 1, false, false, false);

  for (int show = 1; show <= 3; ++show)
    for (int bits = 0; bits < 8; ++bits) {
      const bool se = bits & 1, ce = bits & 2, be = bits & 4;
      SCOPED_TRACE(std::to_string(show) + " " + std::to_string(bits));
      fx.param("show").set_choice(show - 1);
      fx.param("selection enable").set_bool(se);
      fx.param("channel enable").set_bool(ce);
      fx.param("bias enable").set_bool(be);
      // Any change recomputes every state, whichever parameter it was.
      if (bits % 2)
        fx.instance_changed("radius");
      else
        fx.instance_changed("selection layer", kOfxTypeClip);
      expect_states(fx, show, se, ce, be);
    }
}

// A project is loaded by setting the saved values before CreateInstance; no
// instance-changed action follows, yet the controls open greyed as the values say.
TEST_F(GlowPlugin, AProjectOpensWithTheStatesItsValuesImply) {
  qvhost::Instance& fx = plugin().create_instance(kOfxImageEffectContextFilter, [](qvhost::Instance& saved) {
    saved.param("show").set_choice(2);  // "selection only"
    saved.param("selection enable").set_bool(true);
    saved.param("channel enable").set_bool(true);
    saved.param("bias enable").set_bool(true);
  });
  ASSERT_FALSE(instance_changed_sent(fx));
  expect_states(fx, 3, true, true, true);
  int greyed = 0;
  for (const std::string& name : fx.param_names()) {
    const std::string& type = fx.param(name).type();
    if (type == kOfxParamTypeDouble || type == kOfxParamTypeChoice || type == kOfxParamTypeBoolean)
      greyed += fx.param(name).enabled() ? 0 : 1;
  }
  EXPECT_EQ(greyed, 16);
}

// A host that offers pages but leaves the page order out of its effect
// descriptor: the order is only a layout hint, the plug-in describes its pages
// and parameters all the same.
TEST_F(GlowPlugin, DescribesOnAHostWithPagesButNoPageOrder) {
  qvhost::HostConfig config;
  config.omitted_descriptor_properties = {kOfxPluginPropParamPageOrder};
  ASSERT_NE(config.max_pages, 0);
  host = std::make_unique<qvhost::Host>(config);
  loaded = &host->load(plugin_path());
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    qvhost::Effect& fx = loaded->describe_in_context(context);
    EXPECT_FALSE(fx.param_set_properties().has(kOfxPluginPropParamPageOrder));
    int pages = 0;
    for (const std::string& name : fx.param_names()) pages += fx.param(name).type() == kOfxParamTypePage;
    EXPECT_GE(pages, 1);
    EXPECT_NE(fx.find_param("bias lightness"), nullptr);
  }
  EXPECT_EQ(loaded->create_instance(kOfxImageEffectContextFilter).param("radius").get_double(), 5);
}

// ---- renders ---------------------------------------------------------------------------

double max_of(qvhost::Depth d) { return d == qvhost::Depth::Byte ? 255 : d == qvhost::Depth::Short ? 65535 : 1; }

// The composite of one glow pixel (premultiplied) with "(none) replace" into a
// premultiplied output, for inverse gamma e, "amount" k and the four gains.
std::vector<double> replace_composite(qvhost::Depth depth, const double glow[4], double k, double e,
                                      const double gains[4]) {
  const double M = max_of(depth);
  const bool integer = depth != qvhost::Depth::Float;
  auto clamp = [M](double v) { return v < 0 ? 0 : (v > M ? M : v); };
  double a = clamp(glow[3] * k);
  double c[3];
  for (int i = 0; i < 3; ++i) {
    if (integer) {
      const int index = static_cast<int>(clamp(glow[i] * k) * (32767 / M));
      const float q = static_cast<float>(index) / 32767.0f;
      c[i] = static_cast<float>(M * std::pow(static_cast<double>(q), static_cast<double>(static_cast<float>(e))));
    } else {
      c[i] = std::pow(glow[i] * k, e);
    }
  }
  const double m = std::fmax(c[0], std::fmax(c[1], c[2]));
  if (m > a) a = std::fmin(m, M);
  if (a > 0)
    for (double& v : c) v *= M / a;
  for (int i = 0; i < 3; ++i) c[i] *= gains[i];
  a = clamp(a * gains[3]);
  std::vector<double> out(4);
  for (int i = 0; i < 3; ++i) {
    const double v = c[i] * a / M;
    out[i] = integer ? std::trunc(clamp(v)) : static_cast<float>(v);
  }
  out[3] = integer ? std::trunc(a) : static_cast<float>(a);
  return out;
}

TEST_F(GlowPlugin, RendersTheCompositeOfTheSelectionAtEveryDepth) {
  for (qvhost::Depth depth : {qvhost::Depth::Byte, qvhost::Depth::Short, qvhost::Depth::Float}) {
    SCOPED_TRACE(qvhost::depth_name(depth));
    qvhost::Instance& fx = instance();
    const double M = max_of(depth);
    const int w = 4, h = 3;
    qvhost::Image& src = fx.clip("Source").set_image(desc(depth, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        src.set(x, y, 0, M * (0.1 + 0.2 * x));
        src.set(x, y, 1, M * (0.9 - 0.25 * y));
        src.set(x, y, 2, M * 0.5);
        src.set(x, y, 3, M * (1 - 0.15 * x));
      }
    fx.param("radius").set_double(0);
    fx.param("amount").set_double(1.5);
    fx.param("gamma").set_double(2);
    fx.param("blend mode").set_choice(22);  // "(none) replace"
    fx.param("channel enable").set_bool(true);
    fx.param("channel red").set_double(0.5);
    fx.param("channel alpha").set_double(2);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    const double gains[4] = {0.5, 1, 1, 2};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The selection (all of it) premultiplies the source by its alpha.
        double glow[4];
        const double alpha = src.get(x, y, 3);
        for (int c = 0; c < 4; ++c) {
          const double v = src.get(x, y, c) * (alpha / M);
          glow[c] = depth == qvhost::Depth::Float ? static_cast<float>(v) : std::trunc(v);
        }
        const std::vector<double> expected = replace_composite(depth, glow, 1.5, 0.5, gains);
        for (int c = 0; c < 4; ++c) {
          if (depth == qvhost::Depth::Float)
            EXPECT_NEAR(out.get(x, y, c), expected[c], kFloatRelative * std::fabs(expected[c]) + 1e-9) << x << y << c;
          else
            EXPECT_EQ(out.get(x, y, c), expected[c]) << x << y << c;
        }
      }
    EXPECT_EQ(host->memory().live_image_blocks, 0u);
  }
}

// The standard glow of an opaque source (the selection is the source), per
// colour channel, rows top-down as the filters see them: host row h - 1 - y.
struct StandardGlow {
  std::vector<std::vector<double>> channel[3];
  const std::vector<std::vector<double>>& operator[](int c) const { return channel[c]; }
};
StandardGlow standard_glow(const qvhost::Image& src, double radius) {
  const int w = src.width(), h = src.height();
  StandardGlow glow;
  for (int c = 0; c < 3; ++c) {
    std::vector<std::vector<double>> rows(h, std::vector<double>(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rows[y][x] = src.get(x, h - 1 - y, c);
    glow.channel[c] = tent_2d(rows, radius, radius, src.depth() != qvhost::Depth::Float);
  }
  return glow;
}

TEST_F(GlowPlugin, RendersTheStandardGlowAtEveryDepth) {
  const int w = 7, h = 5;
  const double radius = 1.5;  // aspect 0: both radii 1.5
  for (qvhost::Depth depth : {qvhost::Depth::Byte, qvhost::Depth::Short, qvhost::Depth::Float}) {
    SCOPED_TRACE(qvhost::depth_name(depth));
    const double M = max_of(depth);
    const bool integer = depth != qvhost::Depth::Float;
    qvhost::Instance& fx = instance();
    qvhost::Image& src = fx.clip("Source").set_image(desc(depth, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        src.set(x, y, 0, M * (((x * 5 + y * 3) % 7) / 7.0));
        src.set(x, y, 1, M * (((x + y * 4) % 5) / 5.0));
        src.set(x, y, 2, M * 0.25);
        src.set(x, y, 3, M);
      }
    fx.param("radius").set_double(radius);
    fx.param("blend mode").set_choice(22);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    const double ones[4] = {1, 1, 1, 1};
    const StandardGlow glow = standard_glow(src, radius);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double pixel[4] = {glow[0][y][x], glow[1][y][x], glow[2][y][x], M};
        const std::vector<double> expected = replace_composite(depth, pixel, 1, 1, ones);
        for (int c = 0; c < 4; ++c) {
          const double got = out.get(x, h - 1 - y, c);
          if (integer)
            EXPECT_NEAR(got, expected[c], kCodeValue) << x << " " << y << " " << c;
          else
            EXPECT_NEAR(got, expected[c], kFloatRelative * std::fabs(expected[c]) + 1e-9) << x << " " << y << " " << c;
        }
      }
  }
}

// Float highlights far above 1 glowing over themselves: "screen" keeps the
// brighter colour where glow and source both exceed 1 and takes its formula
// elsewhere; "exclusion" gives 0 where its formula falls below 0. Nothing turns
// negative.
TEST_F(GlowPlugin, FloatHighlightsAboveOneBlendWithoutTurningNegative) {
  const int w = 16, h = 12;
  const double radius = 1.5;
  for (double highlight : {4.0, 100.0})
    for (int mode : {3, 10}) {  // "screen", "exclusion" (1-based)
      SCOPED_TRACE(std::to_string(highlight) + " " + kBlendItems[mode - 1]);
      qvhost::Instance& fx = instance();
      qvhost::Image& src = fx.clip("Source").set_image(desc(qvhost::Depth::Float, w, h));
      paint_highlight(src, {5, 3, 10, 8}, highlight);  // 5 x 5 pixels
      fx.param("radius").set_double(radius);
      fx.param("blend mode").set_choice(mode - 1);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const StandardGlow glow = standard_glow(src, radius);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Opaque everywhere: the glow's alpha rises to 1, the colours are
          // the premultiplied ones, and raising keeps alpha 1.
          for (int c = 0; c < 3; ++c) {
            const double b = src.get(x, h - 1 - y, c);
            const double f = glow[c][y][x];
            const double expected = mode == 3 ? screen_above_one(b, f) : exclusion_above_one(b, f);
            const double got = out.get(x, h - 1 - y, c);
            EXPECT_GE(got, 0) << x << " " << y << " " << c;
            EXPECT_NEAR(got, expected, kFloatRelative * std::fabs(expected) + 1e-6) << x << " " << y << " " << c;
          }
          EXPECT_EQ(out.get(x, h - 1 - y, 3), 1);
        }
      // At the highlight's centre the glow (two pixels each way) equals the
      // source: "screen" keeps it.
      if (mode == 3) {
        EXPECT_FLOAT_EQ(out.get(7, 5, 0), highlight);
      }
    }
}

TEST_F(GlowPlugin, AspectAndAngleChooseTheDirectionOfTheGlow) {
  struct Case {
    double aspect, angle;
    bool along_row;
  };
  for (Case c : {Case{1, 0, true}, Case{-1, 0, false}, Case{1, 90, false}, Case{1, 360, true}}) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(std::to_string(c.aspect) + " " + std::to_string(c.angle) + " " + std::to_string(mode));
      qvhost::Instance& fx = instance();
      qvhost::Image& src = fx.clip("Source").set_image(desc(qvhost::Depth::Byte, 15, 15));
      src.fill(0, 0, 0, 255);
      for (int ch = 0; ch < 3; ++ch) src.set(7, 7, ch, 255);
      fx.param("radius").set_double(2);
      fx.param("aspect").set_double(c.aspect);
      fx.param("aspect angle").set_double(c.angle);
      fx.param("glow mode").set_choice(mode);
      fx.param("blend mode").set_choice(22);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      // Brightest colour channel next to the bright pixel (the aberration
      // splits the colours).
      auto brightest = [&](int x, int y) {
        return std::fmax(out.get(x, y, 0), std::fmax(out.get(x, y, 1), out.get(x, y, 2)));
      };
      const double beside = brightest(8, 7), above = brightest(7, 8);
      if (mode == 1) {
        // The angular decays have a length of at least 2 on both axes.
        EXPECT_GT(c.along_row ? beside : above, c.along_row ? above : beside);
      } else if (c.along_row) {
        EXPECT_GT(beside, 0);
        EXPECT_NEAR(above, 0, kCodeValue);
      } else {
        EXPECT_GT(above, 0);
        EXPECT_NEAR(beside, 0, kCodeValue);
      }
    }
  }

  // An angle whose sign shows. The glow is computed in a frame whose x axis,
  // turned by the angle, samples the picture along (cos, sin) with y growing
  // downward: "aspect" 1 draws the glow along that direction. Two pixels out
  // along it (top-down (7 + 2 cos, 7 + 2 sin)), the glow is brighter than at the
  // mirror image across the row (angle sign flipped) and across the diagonal
  // (sine and cosine swapped).
  for (double angle : {30.0, -30.0, 390.0}) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(std::to_string(angle) + " " + std::to_string(mode));
      qvhost::Instance& fx = instance();
      qvhost::Image& src = fx.clip("Source").set_image(desc(qvhost::Depth::Byte, 15, 15));
      src.fill(0, 0, 0, 255);
      for (int ch = 0; ch < 3; ++ch) src.set(7, 7, ch, 255);
      fx.param("radius").set_double(3);
      fx.param("aspect").set_double(1);
      fx.param("aspect angle").set_double(angle);
      fx.param("glow mode").set_choice(mode);
      fx.param("blend mode").set_choice(22);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      // Brightest colour channel at top-down (x, y): host row 14 - y.
      auto brightest = [&](double x, double y) {
        const int hx = static_cast<int>(std::lround(x)), hy = 14 - static_cast<int>(std::lround(y));
        return std::fmax(out.get(hx, hy, 0), std::fmax(out.get(hx, hy, 1), out.get(hx, hy, 2)));
      };
      const double theta = angle / 360 * 6.283185307179586;
      const double cs = 2 * std::cos(theta), sn = 2 * std::sin(theta);
      const double along = brightest(7 + cs, 7 + sn);
      EXPECT_GT(along, 0);
      EXPECT_GT(along, 1.5 * brightest(7 + cs, 7 - sn));
      EXPECT_GT(along, 1.5 * brightest(7 + sn, 7 + cs));
      // And the other way along the same line.
      EXPECT_GT(brightest(7 - cs, 7 - sn), 1.5 * brightest(7 - cs, 7 + sn));
      plugin().destroy_instance(fx);
    }
  }
}

// A layer at another depth than the source counts as not connected (read with
// the source's pixel size it would be garbage, and read past its rows). A layer
// whose bounds start elsewhere than the source's, (3, 3) to (9, 6) under the
// source's (1, 2) to (7, 4), is read where it lies: its pixel (X, Y) decides the
// source pixel (X, Y), and source pixels beside or below it are not selected.
TEST_F(GlowPlugin, SelectionLayerDecidesWhatGlowsWhenConnected) {
  enum Layer { kNone, kSameDepth, kOtherDepth, kElsewhere };
  for (Layer connected : {kNone, kSameDepth, kOtherDepth, kElsewhere}) {
    SCOPED_TRACE(connected);
    qvhost::Instance& fx = instance();
    // The source's (and the output's) first pixel.
    const int x0 = connected == kElsewhere ? 1 : 0, y0 = connected == kElsewhere ? 2 : 0;
    qvhost::ImageDesc frame = desc(qvhost::Depth::Byte, 6, 2);
    frame.bounds = {x0, y0, x0 + 6, y0 + 2};
    fx.clip("Source").set_image(frame).fill(100, 100, 100, 255);  // lightness 0.39: outside the range
    qvhost::Image& out = fx.clip("Output").set_image(frame);
    if (connected == kElsewhere) {
      qvhost::ImageDesc d = desc(qvhost::Depth::Byte, 6, 3);
      d.bounds = {3, 3, 9, 6};
      qvhost::Image& layer = fx.clip("selection layer").set_image(d);
      layer.fill(0, 0, 0, 255);
      for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x)
          for (int ch = 0; ch < 3; ++ch) layer.set(x, y, ch, 255);
    } else if (connected != kNone) {
      const bool same = connected == kSameDepth;
      const double max = same ? 255 : 65535;
      qvhost::Image& layer =
          fx.clip("selection layer").set_image(desc(same ? qvhost::Depth::Byte : qvhost::Depth::Short, 6, 2));
      layer.fill(0, 0, 0, max);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          for (int ch = 0; ch < 3; ++ch) layer.set(x, y, ch, max);
    }
    fx.param("radius").set_double(0);
    fx.param("selection enable").set_bool(true);
    fx.param("lightness start").set_double(128);
    fx.param("blend mode").set_choice(22);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    // Selected: the source's own colour through the gamma table (99 for 100).
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool selected = (connected == kSameDepth && x < 3) || (connected == kElsewhere && x >= 2 && x < 5 && y == 1);
        EXPECT_EQ(out.get(x0 + x, y0 + y, 0), selected ? 99 : 0) << x << " " << y;
        EXPECT_EQ(out.get(x0 + x, y0 + y, 3), selected ? 255 : 0) << x << " " << y;
      }
  }
}

// A straight source: the selection premultiplies it by its alpha whatever the
// host says, and the composite takes it as the straight background. Colour
// (0.8, 0.4, 0.2) at alpha 0.5, radius 0 (every glow but the angular one gives
// its input back): the glow is (0.4, 0.2, 0.1) at alpha 0.25, raised to alpha
// 0.4 and straightened to (1, 0.5, 0.25); "normal" over the background gives
// premultiplied (0.4 + 0.6 x 0.4, ...) = (0.64, 0.32, 0.16) at alpha
// 0.4 + 0.5 x 0.6 = 0.7. With "amount" 0 (the angular glow) the glow is
// transparent and the background comes back. A straight output holds the
// colour / alpha, a premultiplied one the colour.
TEST_F(GlowPlugin, AStraightSourceIsTheStraightBackgroundInEveryMode) {
  struct Case {
    int mode;
    double amount;
    double premultiplied[4];  // the result, premultiplied
  };
  const Case cases[] = {{kStandard, 1, {0.64, 0.32, 0.16, 0.7}},
                        {kBox, 1, {0.64, 0.32, 0.16, 0.7}},
                        {kAbberative, 1, {0.64, 0.32, 0.16, 0.7}},
                        {kAngular, 0, {0.4, 0.2, 0.1, 0.5}}};
  for (const Case& c : cases)
    for (bool premultiplied_output : {false, true}) {
      SCOPED_TRACE(std::to_string(c.mode) + (premultiplied_output ? " premultiplied" : " straight") + " output");
      qvhost::Instance& fx = instance();
      qvhost::ImageDesc d = desc(qvhost::Depth::Float, 5, 4);
      d.premultiplication = kOfxImageUnPreMultiplied;
      fx.clip("Source").set_image(d).fill(0.8, 0.4, 0.2, 0.5);
      if (premultiplied_output) d.premultiplication = kOfxImagePreMultiplied;
      qvhost::Image& out = fx.clip("Output").set_image(d);
      fx.param("radius").set_double(0);
      fx.param("amount").set_double(c.amount);
      fx.param("glow mode").set_choice(c.mode - 1);
      fx.param("blend mode").set_choice(0);  // "normal"
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const double a = c.premultiplied[3];
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            const double expected = premultiplied_output ? c.premultiplied[ch] : c.premultiplied[ch] / a;
            EXPECT_NEAR(out.get(x, y, ch), expected, kFloatRelative) << x << " " << y << " " << ch;
          }
          EXPECT_NEAR(out.get(x, y, 3), a, kFloatRelative) << x << " " << y;
        }
      plugin().destroy_instance(fx);
    }
}

TEST_F(GlowPlugin, ShowSelectionOnlyWritesTheWeightAsOpaqueGrey) {
  qvhost::Instance& fx = instance();
  qvhost::Image& src = fx.clip("Source").set_image(desc(qvhost::Depth::Short, 3, 2));
  src.fill(1000, 60000, 2000, 30000);
  src.set(0, 0, 1, 1000);  // not green enough
  fx.param("show").set_choice(2);
  fx.param("selection enable").set_bool(true);
  fx.param("hue start").set_double(255.0 / 6);  // hues from yellow
  fx.param("hue end").set_double(255.0 / 2);    // to cyan
  ASSERT_EQ(fx.render(), kOfxStatOK);
  const qvhost::Image& out = *fx.clip("Output").image();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const double v = x == 0 && y == 0 ? 0 : 65535;
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out.get(x, y, ch), v) << x << y;
      EXPECT_EQ(out.get(x, y, 3), 65535);
    }
}

// The range sliders run over 0..255 at every depth and the offsets are angles
// in degrees: starts and ends become fractions by / 255, offsets turns by / 360.
// Pixels: red, green, blue (lightness 0.5) and a dark grey (lightness 0.157).
TEST_F(GlowPlugin, SelectionSlidersAreFractionsAndOffsetsAreTurns) {
  struct Case {
    const char* start;
    const char* end;
    const char* offset;
    double start_value, end_value, offset_degrees;
    double weight[4];  // red, green, blue, grey
  };
  const Case cases[] = {
      // hue 0.25..0.75 shifted by half a turn: 0.75 through 0 to 0.25 (red and grey at hue 0).
      {"hue start", "hue end", "hue offset", 0.25 * 255, 0.75 * 255, 180, {1, 0, 0, 1}},
      // saturation 0..0.5 shifted by half: 0.5..1, the grey is out.
      {"saturation start", "saturation end", "saturation offset", 0, 127.5, 180, {1, 1, 1, 0}},
      // lightness 0..0.5 shifted by three quarters: 0.75..1.25, only the dark grey (l + 1) is in.
      {"lightness start", "lightness end", "lightness offset", 0, 127.5, 270, {0, 0, 0, 1}},
      // Offsets whose sign shows, -45 degrees (-0.125 turns); at +45 none of the
      // three would select anything. Hue 0.4..0.5 moves to 0.275..0.375: green (1/3).
      {"hue start", "hue end", "hue offset", 0.4 * 255, 0.5 * 255, -45, {0, 1, 0, 0}},
      // Saturation 0..0.2 moves to -0.125..0.075, one period up 0.875..1.075:
      // the colours at 1 and the grey at 0 + 1.
      {"saturation start", "saturation end", "saturation offset", 0, 0.2 * 255, -45, {1, 1, 1, 1}},
      // Lightness 0.6..0.7 moves to 0.475..0.575: the colours at 0.5.
      {"lightness start", "lightness end", "lightness offset", 0.6 * 255, 0.7 * 255, -45, {1, 1, 1, 0}},
  };
  const double M = 65535;
  for (const Case& c : cases)
    for (int show : {2, 3}) {
      SCOPED_TRACE(std::string(c.offset) + " show " + std::to_string(show));
      qvhost::Instance& fx = instance();
      qvhost::Image& src = fx.clip("Source").set_image(desc(qvhost::Depth::Short, 4, 1));
      const double colours[4][3] = {{M, 0, 0}, {0, M, 0}, {0, 0, M}, {10280, 10280, 10280}};
      for (int x = 0; x < 4; ++x) {
        for (int ch = 0; ch < 3; ++ch) src.set(x, 0, ch, colours[x][ch]);
        src.set(x, 0, 3, M);
      }
      fx.param("show").set_choice(show - 1);
      fx.param("selection enable").set_bool(true);
      fx.param(c.start).set_double(c.start_value);
      fx.param(c.end).set_double(c.end_value);
      fx.param(c.offset).set_double(c.offset_degrees);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int x = 0; x < 4; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          // "selection only" writes the weight as grey, "selected footage" the weighted source.
          const double expected = show == 3 ? c.weight[x] * M : c.weight[x] * colours[x][ch];
          EXPECT_EQ(out.get(x, 0, ch), expected) << x << " " << ch;
        }
        EXPECT_EQ(out.get(x, 0, 3), M) << x;
      }
      plugin().destroy_instance(fx);
    }
}

// The radii in image pixels: "radius" r and "aspect" s give a = s x 0.5 + 0.5,
// radius_x = 2 a r and radius_y = 2 (1 - a) r in full-resolution square pixels;
// the blurs divide them by scale_x = pixel aspect / render scale x and by
// scale_y = 1 / render scale y (each rounded to float). One bright red pixel
// spreads as the product of one kernel along the row and one down the column:
// - "standard": the tents of radii rx = radius_x / scale_x and ry likewise;
// - "box": windows of rx = radius_x / scale_x + 1 (ry likewise) pixels each
//   way, full inside, weighted by the fraction of rx at its last pixel, the
//   whole divided by 2 rx - 1;
// - "angular": decays of length len = radius / (3 scale) + 2, q = 1 - 1.08 / len:
//   (2 q at the pixel, q^(|d| + 1) at d pixels from it) / S_x along the row and
//   the same / (3 S_y) down the column.
// The glow's colour comes through the composite unchanged: the premultiplied
// output multiplies back the alpha the composite divided by.
double angular_series_sum(double len) {
  double sum = 0, term = 1;
  do {
    term = term - term / len;
    sum += term;
  } while (term > 0.0001);
  return sum;
}
std::vector<double> glow_kernel(int mode, int n, int centre, double radius, double scale, bool column) {
  std::vector<double> k(n, 0.0);
  if (mode == kStandard) {
    k[centre] = 1;
    return tent(k, radius / scale);
  }
  if (mode == kBox) {
    const double r = radius / scale + 1;
    const int i = static_cast<int>(r);
    const double f = r - i;
    for (int x = 0; x < n; ++x) {
      const int d = std::abs(x - centre);
      k[x] = (d < i ? 1.0 : d == i ? f : 0.0) / (2 * r - 1);
    }
    return k;
  }
  const double len = radius / (scale * 3) + 2;
  const double q = 1 - 1.08 / len;
  const double divisor = angular_series_sum(len) * (column ? 3 : 1);
  for (int x = 0; x < n; ++x) {
    const int d = std::abs(x - centre);
    k[x] = (d == 0 ? 2 * q : std::pow(q, d + 1)) / divisor;
  }
  return k;
}

TEST_F(GlowPlugin, AspectPixelAspectAndRenderScaleSetTheImageRadii) {
  struct Case {
    double radius, aspect, pixel_aspect, render_scale_x, render_scale_y;
  };
  const int w = 11, h = 9, cx = 5, cy = 4;
  // Render scales unequal in x and y and not powers of two, pixel aspects
  // other than 1: an axis reading the other's aspect term or scale moves the
  // spread by a pixel or more.
  const Case cases[] = {{2, 0, 2, 0.5, 0.5},         {2, 0.5, 1, 1, 1},           {1, -1, 1, 1, 1},
                        {3, 0.25, 0.5, 0.25, 0.25},  {8, 0.5, 1.5, 0.37, 0.6},    {5, -0.4, 0.9, 0.6, 0.37}};
  for (const Case& c : cases)
    for (int mode : {kStandard, kBox, kAngular}) {
      SCOPED_TRACE(std::to_string(c.radius) + " " + std::to_string(c.aspect) + " " + std::to_string(c.pixel_aspect) +
                   " " + std::to_string(c.render_scale_x) + " " + std::to_string(c.render_scale_y) + " mode " +
                   std::to_string(mode));
      const double a = c.aspect * 0.5 + 0.5;
      const double scale_x = static_cast<float>(c.pixel_aspect / c.render_scale_x);
      const double scale_y = static_cast<float>(1 / c.render_scale_y);
      const double radius_x = (a + a) * c.radius, radius_y = c.radius * 2 * (1 - a);
      qvhost::Instance& fx = instance();
      qvhost::ImageDesc d = desc(qvhost::Depth::Float, w, h);
      d.pixel_aspect = c.pixel_aspect;
      d.render_scale = {c.render_scale_x, c.render_scale_y};
      qvhost::Image& src = fx.clip("Source").set_image(d);
      src.fill(0, 0, 0, 1);
      src.set(cx, cy, 0, 1);
      fx.clip("Output").set_image(d);
      fx.param("radius").set_double(c.radius);
      fx.param("aspect").set_double(c.aspect);
      fx.param("glow mode").set_choice(mode - 1);
      fx.param("blend mode").set_choice(22);
      qvhost::RenderOptions options;
      options.render_scale = OfxPointD{c.render_scale_x, c.render_scale_y};
      ASSERT_EQ(fx.render(options), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      // Rows top-down as the filters see them: host row h - 1 - y.
      const std::vector<double> row = glow_kernel(mode, w, cx, radius_x, scale_x, false);
      const std::vector<double> column = glow_kernel(mode, h, h - 1 - cy, radius_y, scale_y, true);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double expected = row[x] * column[h - 1 - y];
          EXPECT_NEAR(out.get(x, y, 0), expected, kFloatRelative * 10) << x << " " << y;
          // The angular decays start from 0 at the borders: alpha fades there.
          if (mode != kAngular) {
            EXPECT_NEAR(out.get(x, y, 3), 1.0, kFloatRelative) << x << " " << y;
          }
        }
      plugin().destroy_instance(fx);
    }
}

TEST_F(GlowPlugin, OutOfMemoryAndAbortThroughTheHost) {
  for (int mode = 0; mode < 4; ++mode) {
    std::size_t requests;
    {
      qvhost::Instance& fx = instance();
      fx.clip("Source").set_image(desc(qvhost::Depth::Byte, 8, 6)).fill(200, 100, 50, 255);
      fx.param("glow mode").set_choice(mode);
      fx.param("aspect angle").set_double(30);
      host->reset_fault_counters();
      const std::size_t before = host->memory().image_requests;
      ASSERT_EQ(fx.render(), kOfxStatOK);
      requests = host->memory().image_requests - before;
      ASSERT_GT(requests, 0u);
      for (std::size_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(k));
        host->reset_fault_counters();
        host->faults().refuse_image_memory_at = static_cast<int>(k);
        EXPECT_EQ(fx.render(), kOfxStatErrMemory);
        EXPECT_EQ(host->memory().live_image_blocks, 0u);
        EXPECT_TRUE(fx.held_images().empty());
      }
      host->faults().refuse_image_memory_at = 0;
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
      fx.clip("Source").set_image(desc(qvhost::Depth::Byte, 8, 40)).fill(200, 100, 50, 255);
      fx.param("glow mode").set_choice(mode);
      fx.param("aspect angle").set_double(30);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      queries = host->abort_queries();
    }
    // The passes and their reports. The frame turned by 30 degrees is
    // trunc(8 cos + 40 sin) = 26 by trunc(8 sin + 40 cos) = 38 pixels. The
    // selection reports its 40 rows, the rotation the turned frame's 38 rows;
    // the standard glow its rows and then its columns, the angular glow its rows
    // twice and its columns twice, the box its 2 x 6 - 1 priming rows (radius
    // 5 + 1 vertically) and then its rows, the aberration its rows and its
    // columns; the rotation back and the composite 40 rows each; the render
    // ends with one report of its own.
    std::vector<int> passes = {40, 38};
    switch (mode + 1) {
      case kStandard: passes.insert(passes.end(), {38, 26}); break;
      case kAngular: passes.insert(passes.end(), {38, 38, 26, 26}); break;
      case kBox: passes.insert(passes.end(), {11, 38}); break;
      default: passes.insert(passes.end(), {38, 26}); break;
    }
    passes.insert(passes.end(), {40, 40});
    ASSERT_EQ(queries, queries_of_passes(passes));
    for (int k : abort_points(passes)) {
      SCOPED_TRACE(std::to_string(mode) + " abort " + std::to_string(k));
      qvhost::Instance& fx = instance(one_processor);
      fx.clip("Source").set_image(desc(qvhost::Depth::Byte, 8, 40)).fill(200, 100, 50, 255);
      qvhost::Image& out = fx.clip("Output").set_image(desc(qvhost::Depth::Byte, 8, 40));
      out.fill(1, 2, 3, 4);
      fx.param("glow mode").set_choice(mode);
      fx.param("aspect angle").set_double(30);
      expect_abort_at(*host, fx, out, k, queries);
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
    }
  }
}

TEST_F(GlowPlugin, ExtremeValuesRenderWithoutNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {{"radius", 0},        {"radius", 1e300},   {"amount", 1e308},   {"gamma", 0},
                        {"aspect", 1},        {"aspect", -1},      {"channel red", 1e9}, {"channel alpha", 1e9},
                        {"radius", nan},      {"amount", nan},     {"gamma", nan},      {"aspect angle", nan},
                        {"aspect angle", 1e300}, {"bias saturation", nan}};
  for (const Case& c : cases)
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " " + std::to_string(mode));
      qvhost::Instance& fx = instance();
      qvhost::Image& src = fx.clip("Source").set_image(desc(qvhost::Depth::Float, 16, 9));
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
          for (int ch = 0; ch < 4; ++ch) src.set(x, y, ch, ((x * 7 + y * 3 + ch * 5) % 11) / 10.0 * 1.5);
      fx.param("glow mode").set_choice(mode);
      fx.param("channel enable").set_bool(true);
      fx.param("bias enable").set_bool(true);
      fx.param(c.name).set_double(c.value);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
          for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(std::isnan(out.get(x, y, ch)));
      plugin().destroy_instance(fx);
    }
}

}  // namespace
