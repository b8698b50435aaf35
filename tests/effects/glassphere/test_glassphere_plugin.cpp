// The built glassphere_fx bundle in the headless host: identity, the 28
// parameters the host is told of, the enabled state of "outside color", the
// origin overlay, the region of interest, the sphere's size in pixels and
// renders at the three depths with and without the refraction layer.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/effects/described_parameter.h"
#include "host/headless_host.h"
#include "tests/effects/plugin_host_fixture.h"
#include "ofxOld.h"

namespace {

// 8-bit and 16-bit renders against the float one, in units of the 8-bit
// step: the inputs are the same 8-bit values, each depth truncates its store.
constexpr double kDepthTolerance = 2.0 / 255;

enum Kind { Point, Angle, Float, Slider, Choice, Colour, Layer, Group, GroupEnd };

struct Row {
  Kind kind;
  const char* name;
  const char* label;  // nullptr: the name
  std::vector<double> value;  // default (a colour's three channels, a point's two)
  double display_min, display_max, min, max;
  std::vector<std::string> options;
};

constexpr double U = DBL_MAX;

const std::vector<Row>& glassphere_table() {
  static const std::vector<Row> rows = {
      {Point, "origin", nullptr, {0.5, 0.5}, 0, 0, 0, 0, {}},
      {Angle, "direction", nullptr, {0}, 0, 360, -U, U, {}},
      {Float, "radius x", nullptr, {35}, 0, 100, 0, U, {}},
      {Float, "radius y", nullptr, {50}, 0, 100, 0, U, {}},
      {Float, "refraction", nullptr, {4}, -300, 300, -U, U, {}},
      {Slider, "antialias", nullptr, {1}, 1, 5, 1, 20, {}},
      {Choice, "outside assume", nullptr, {1}, 0, 0, 0, 0,
       {"border color", "mirror image", "repeat image", "outside color"}},
      {Colour, "outside color", nullptr, {1, 1, 1}, 0, 0, 0, 0, {}},
      {Layer, "refraction layer", nullptr, {}, 0, 0, 0, 0, {}},
      {Group, "lighting group", "-> Lighting...", {}, 0, 0, 0, 0, {}},
      {Angle, "light direction", "direction", {340}, 0, 360, -U, U, {}},
      {Angle, "light inclination", "inclination", {25}, 0, 360, -U, U, {}},
      {Colour, "light color", "color", {1, 1, 1}, 0, 0, 0, 0, {}},
      {Float, "light diffuse", "diffuse", {0.1}, 0, 2, 0, U, {}},
      {Float, "light specular", "specular", {1}, 0, 2, 0, U, {}},
      {Float, "light glossiness", "glossiness", {4}, 0, 20, 0, U, {}},
      {Float, "light back ligh", "back light", {1}, 0, 1, 0, 1, {}},
      {Float, "light fresnel", "fresnel", {0.7}, 0, 1, 0, 1, {}},
      {Float, "light fresnel curve", "fresnel curve", {1}, 0, 3, 0, U, {}},
      {GroupEnd, "lighting group end", "", {}, 0, 0, 0, 0, {}},
      {Group, "material group", "-> Material...", {}, 0, 0, 0, 0, {}},
      {Colour, "material color", "color", {1, 1, 1}, 0, 0, 0, 0, {}},
      {Float, "material color fresnel", "color fresnel", {0}, 0, 1, 0, 1, {}},
      {Float, "material color curve", "color curve", {1}, 0, 3, 0, U, {}},
      {Float, "material transparency", "transparency", {1}, 0, 1, 0, 1, {}},
      {Float, "material transparency fresnel", "transparency fresnel", {0}, -1, 1, -1, 1, {}},
      {Float, "material fresnel curve", "fresnel curve", {1}, 0, 3, 0, U, {}},
      {GroupEnd, "material group end", "", {}, 0, 0, 0, 0, {}},
  };
  return rows;
}

// A value row as the shared check reads it (every choice here defaults to its
// first option).
described::Expected expected(const Row& row) {
  const described::Kind kinds[] = {described::Point, described::Angle, described::Float, described::Slider,
                                   described::Choice, described::Colour};
  described::Expected e{kinds[row.kind], row.value, row.display_min, row.display_max, row.min, row.max, row.options};
  if (row.kind == Choice) e.value = {0};
  return e;
}

class GlassphereHostTest : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_GLASSPHERE_BUNDLE"; }

  static double max_of(qvhost::Depth depth) {
    return depth == qvhost::Depth::Byte ? 255 : depth == qvhost::Depth::Short ? 65535 : 1;
  }

  // Opaque colour bars, the same 8-bit values at every depth; `seed` varies
  // the picture.
  static void paint(qvhost::Image& img, int seed) {
    const double max = max_of(img.depth());
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const int v[3] = {(x * 37 + y * 11 + seed) % 256, (x * 5 + y * 53 + 3 * seed) % 256,
                          (x * 19 + y * 7 + 7 * seed) % 256};
        for (int c = 0; c < 3; ++c) img.set(x, y, c, v[c] / 255.0 * max);
        img.set(x, y, 3, max);
      }
  }
};

TEST_F(GlassphereHostTest, IdentityAndTheTwentyEightParameters) {
  qvhost::Plugin& plugin = load();
  EXPECT_EQ(plugin.identifier(), "com.quorvandel.openFX.Glassphere");
  EXPECT_EQ(plugin.version_major(), 1u);
  EXPECT_EQ(plugin.version_minor(), 2u);
  qvhost::PropertySet& d = plugin.descriptor().properties();
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
    EXPECT_EQ(d.get_string(label), "QV Glas Sphere");
  EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Quorvandel");

  qvhost::Effect& fx = plugin.describe_in_context(kOfxImageEffectContextFilter);
  ASSERT_EQ(glassphere_table().size(), 28u);
  EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "refraction layer"}));
  std::vector<std::string> value_names;
  for (const Row& row : glassphere_table()) {
    SCOPED_TRACE(row.name);
    if (row.kind == GroupEnd) {
      EXPECT_EQ(fx.find_param(row.name), nullptr);  // closes its group, declares nothing
      continue;
    }
    if (row.kind == Layer) {
      qvhost::Clip& clip = fx.clip(row.name);
      EXPECT_EQ(clip.properties().get_int(kOfxImageClipPropOptional), 1);
      EXPECT_EQ(clip.properties().get_int(kOfxImageClipPropIsMask), 0);
      EXPECT_EQ(clip.properties().get_int(kOfxImageEffectPropTemporalClipAccess), 0);
      continue;
    }
    qvhost::Param* param = fx.find_param(row.name);
    ASSERT_NE(param, nullptr);
    qvhost::PropertySet& p = param->properties();
    EXPECT_EQ(p.get_string(kOfxPropLabel), row.label ? row.label : row.name);
    if (row.kind == Group) continue;
    value_names.push_back(row.name);
    described::expect_described(*param, expected(row));
  }
  // Declared in row order, each under its own name whatever its label.
  std::vector<std::string> declared;
  for (const std::string& name : fx.param_names()) {
    const std::string& type = fx.param(name).type();
    if (type != kOfxParamTypePage && type != kOfxParamTypeGroup && type != kOfxParamTypeString)
      declared.push_back(name);
  }
  EXPECT_EQ(declared, value_names);
}

// Without pages the two groups are group parameters holding their rows.
TEST_F(GlassphereHostTest, TheTwoGroupsWhereTheHostHasNoPages) {
  qvhost::HostConfig config;
  config.max_pages = 0;
  qvhost::Effect& fx = load(config).describe_in_context(kOfxImageEffectContextFilter);
  EXPECT_EQ(fx.param("lighting group").type(), kOfxParamTypeGroup);
  EXPECT_EQ(fx.param("material group").type(), kOfxParamTypeGroup);
  std::string group;
  for (const Row& row : glassphere_table()) {
    if (row.kind == Group) {
      group = row.name;
      continue;
    }
    if (row.kind == GroupEnd) {
      group.clear();
      continue;
    }
    if (row.kind == Layer) continue;
    EXPECT_EQ(fx.param(row.name).properties().get_string(kOfxParamPropParent), group) << row.name;
  }
}

TEST_F(GlassphereHostTest, OverlayEverywhereButOnNuke) {
  EXPECT_TRUE(instance().has_overlay());
  qvhost::HostConfig nuke;
  nuke.name = "uk.co.thefoundry.nuke";
  EXPECT_FALSE(instance(nuke).has_overlay());
}

// "outside color" acts only with "outside assume" on "outside color"; any
// change recomputes it, a clip change included.
TEST_F(GlassphereHostTest, OutsideColorIsEnabledOnlyForTheOutsideColorChoice) {
  qvhost::Instance& fx = instance();
  qvhost::Param& colour = fx.param("outside color");
  struct Step {
    const char* what;
    int choice;  // 0-based option, -1 unchanged
    bool clip;   // a change of the refraction layer's clip instead of a parameter
    bool enabled;
  };
  const std::vector<Step> steps = {
      {"radius x", -1, false, false},         {"outside assume", 3, false, true},
      {"outside assume", 1, false, false},    {"outside assume", 3, false, true},
      {"refraction layer", -1, true, true},   {"outside assume", 0, false, false},
      {"refraction layer", -1, true, false},  {"light back ligh", 3, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.choice >= 0) fx.param("outside assume").set_choice(s.choice);
    if (s.clip) {
      qvhost::Clip& layer = fx.clip("refraction layer");
      if (layer.connected())
        layer.set_connected(false);
      else
        paint(layer.set_image(image(qvhost::Depth::Byte, 8, 6)), 1);
      fx.instance_changed(s.what, kOfxTypeClip);
    } else {
      if (std::string(s.what) == "radius x") fx.param("radius x").set_double(40);
      fx.instance_changed(s.what);
    }
    EXPECT_EQ(colour.enabled(), s.enabled);
    EXPECT_TRUE(fx.param("outside assume").enabled());
  }
}

// The refraction may move a sample anywhere: the source is always needed
// whole, whatever window of the output is asked for.
TEST_F(GlassphereHostTest, RegionOfInterestIsTheWholeSource) {
  qvhost::Instance& fx = instance();
  fx.set_project({64, 48}, {0, 0});
  paint(fx.clip("Source").set_image(image(qvhost::Depth::Byte, 64, 48)), 0);
  std::map<std::string, OfxRectD> rois;
  ASSERT_EQ(fx.regions_of_interest(OfxRectD{10, 12, 14, 15}, &rois), kOfxStatOK);
  const OfxRectD whole = rois.at("Source");
  EXPECT_EQ(whole.x1, 0);
  EXPECT_EQ(whole.y1, 0);
  EXPECT_EQ(whole.x2, 64);
  EXPECT_EQ(whole.y2, 48);
  OfxRectD rod{};
  fx.region_of_definition(&rod);
  EXPECT_EQ(rod.x1, 0);
  EXPECT_EQ(rod.y1, 0);
  EXPECT_EQ(rod.x2, 64);
  EXPECT_EQ(rod.y2, 48);
}

// Sizes are measured against 640 x 480: a 1280 x 960 frame has the reference
// factor 4, so "radius x" 35 is a semi-axis of 140 full-resolution pixels
// (70 stored pixels at render scale 0.5) and "radius y" 50 one of 200 (100).
// Opaque blue glass without light over a red source shows where it ends: the
// last pixel fully inside, the rim pixel on the semi-axis, the first outside.
TEST_F(GlassphereHostTest, SemiAxesInPixelsFollowTheReferenceFactor) {
  for (double scale : {1.0, 0.5}) {
    SCOPED_TRACE(scale);
    qvhost::Instance& fx = instance();
    fx.set_project({1280, 960}, {0, 0});
    const int w = static_cast<int>(1280 * scale), h = static_cast<int>(960 * scale);
    qvhost::ImageDesc desc = image(qvhost::Depth::Byte, w, h);
    desc.render_scale = {scale, scale};
    fx.clip("Source").set_image(desc).fill(255, 0, 0, 255);
    fx.clip("Output").set_image(desc);
    fx.param("material transparency").set_double(0);
    fx.param("material color").set_doubles({0, 0, 1});
    fx.param("light diffuse").set_double(0);
    fx.param("light specular").set_double(0);
    fx.param("light fresnel").set_double(0);
    qvhost::RenderOptions options;
    options.render_scale = OfxPointD{scale, scale};
    ASSERT_EQ(fx.render(options), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    const int cx = w / 2, cy = h / 2;  // the default origin, centred
    const int ax = static_cast<int>(140 * scale), ay = static_cast<int>(200 * scale);
    // Rows counted from the top (the host stores them from the bottom).
    auto is_glass = [&](int x, int y) { return out.get(x, h - 1 - y, 0) == 0 && out.get(x, h - 1 - y, 2) == 255; };
    auto is_source = [&](int x, int y) { return out.get(x, h - 1 - y, 0) == 255 && out.get(x, h - 1 - y, 2) == 0; };
    for (int side : {-1, 1}) {
      EXPECT_TRUE(is_glass(cx + side * (ax - 1), cy));
      EXPECT_FALSE(is_glass(cx + side * ax, cy));
      EXPECT_FALSE(is_source(cx + side * ax, cy));
      EXPECT_TRUE(is_source(cx + side * (ax + 1), cy));
      EXPECT_TRUE(is_glass(cx, cy + side * (ay - 1)));
      EXPECT_FALSE(is_glass(cx, cy + side * ay));
      EXPECT_FALSE(is_source(cx, cy + side * ay));
      EXPECT_TRUE(is_source(cx, cy + side * (ay + 1)));
    }
    EXPECT_TRUE(is_source(0, 0));
    EXPECT_TRUE(is_glass(cx, cy));
  }
}

// The look at the three depths, without and with a refraction layer: the
// depths agree, the outside stays the source, the layer changes only the
// inside, and a layer of another depth than the source is not used.
TEST_F(GlassphereHostTest, RendersAtThreeDepthsWithAndWithoutTheLayer) {
  const int w = 64, h = 48;
  enum Layer { None, Same, OtherDepth };
  std::map<int, std::vector<std::vector<double>>> results;  // per layer case: float, byte, short
  for (Layer layer : {None, Same, OtherDepth})
    for (qvhost::Depth depth : {qvhost::Depth::Float, qvhost::Depth::Byte, qvhost::Depth::Short}) {
      SCOPED_TRACE(std::to_string(layer) + " " + qvhost::depth_name(depth));
      qvhost::Instance& fx = instance();
      fx.set_project({w, h}, {0, 0});
      paint(fx.clip("Source").set_image(image(depth, w, h)), 0);
      fx.clip("Output").set_image(image(depth, w, h));
      if (layer != None) {
        const qvhost::Depth layer_depth =
            layer == Same ? depth : depth == qvhost::Depth::Byte ? qvhost::Depth::Float : qvhost::Depth::Byte;
        paint(fx.clip("refraction layer").set_image(image(layer_depth, w, h)), 101);
      }
      fx.param("radius x").set_double(90);
      fx.param("radius y").set_double(80);
      fx.param("refraction").set_double(20);
      fx.param("antialias").set_int(2);
      fx.param("material color").set_doubles({0.9, 0.8, 1});
      fx.param("material color fresnel").set_double(0.4);
      fx.param("material transparency fresnel").set_double(-0.5);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      const double max = max_of(depth);
      std::vector<double> v;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) v.push_back(out.get(x, y, c) / max);
      results[layer].push_back(v);
    }
  for (auto& entry : results) {
    const std::vector<std::vector<double>>& r = entry.second;
    for (size_t d = 1; d < r.size(); ++d)
      for (size_t i = 0; i < r[0].size(); ++i)
        ASSERT_NEAR(r[d][i], std::min(std::max(r[0][i], 0.0), 1.0), kDepthTolerance)
            << "layer case " << entry.first << " depth " << d << " value " << i;
  }
  // Radii 90 x 80 at factor 0.2: semi-axes 18 and 16 about (32, 24).
  int inside_changed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x - 32) / 18.0, v = (y - 24) / 16.0;
      const bool far_outside = u * u + v * v > 1.3, deep_inside = u * u + v * v < 0.7;
      for (int c = 0; c < 4; ++c) {
        const size_t i = (static_cast<size_t>(y) * w + x) * 4 + c;
        for (size_t d = 0; d < 3; ++d) {
          EXPECT_EQ(results[OtherDepth][d][i], results[None][d][i]);
          if (far_outside) {
            EXPECT_EQ(results[Same][d][i], results[None][d][i]);
          }
        }
        if (deep_inside && results[Same][0][i] != results[None][0][i]) ++inside_changed;
      }
    }
  EXPECT_GT(inside_changed, 500);
}

// "light back ligh" is read under its saved name: lit from behind, the back
// light brightens the sphere.
TEST_F(GlassphereHostTest, BackLightIsReadUnderItsSavedName) {
  std::vector<std::vector<double>> results;
  for (double back : {0.0, 1.0}) {
    qvhost::Instance& fx = instance();
    fx.set_project({40, 30}, {0, 0});
    paint(fx.clip("Source").set_image(image(qvhost::Depth::Float, 40, 30)), 0);
    fx.param("radius x").set_double(80);
    fx.param("radius y").set_double(80);
    fx.param("light inclination").set_double(150);
    fx.param("light back ligh").set_double(back);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const qvhost::Image& out = *fx.clip("Output").image();
    std::vector<double> v;
    for (int x = 0; x < 40; ++x) v.push_back(out.get(x, 15, 0));
    results.push_back(v);
  }
  EXPECT_LT(results[0][20], results[1][20]);
  EXPECT_EQ(results[0][0], results[1][0]);  // outside
}

// Finite pictures and finite settings never give NaN: every value parameter
// at 0 and at both ends of its hard range, one at a time, the colours at the
// largest values of both signs, each "outside assume", over a float picture
// with values up to 100, with and without sub-samples. An infinite result may
// stay infinite.
TEST_F(GlassphereHostTest, ExtremeFiniteSettingsGiveNoNaN) {
  struct Setting {
    std::string what;
    std::function<void(qvhost::Instance&)> apply;
  };
  auto shown = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  std::vector<Setting> settings;
  for (const Row& row : glassphere_table()) {
    const std::string name = row.name;
    if (row.kind == Float || row.kind == Angle) {
      for (double v : {0.0, row.min, row.max})
        settings.push_back({name + " " + shown(v), [name, v](qvhost::Instance& fx) { fx.param(name).set_double(v); }});
    } else if (row.kind == Colour) {
      for (std::vector<double> colour : {std::vector<double>{U, -U, 0}, std::vector<double>{-U, U, U}})
        settings.push_back({name + " " + shown(colour[0]), [name, colour](qvhost::Instance& fx) {
                              fx.param(name).set_doubles(colour);
                              fx.param("outside assume").set_choice(3);
                            }});
    } else if (row.kind == Choice) {
      for (int choice : {0, 1, 2, 3})
        settings.push_back({name + " " + shown(choice), [name, choice](qvhost::Instance& fx) {
                              fx.param(name).set_choice(choice);
                              fx.param("refraction").set_double(-U);
                            }});
    }
  }
  const int w = 12, h = 9;
  for (int antialias : {1, 3}) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(setting.what + ", antialias " + shown(antialias));
      qvhost::Instance& fx = instance();
      fx.set_project({double(w), double(h)}, {0, 0});
      qvhost::Image& src = fx.clip("Source").set_image(image(qvhost::Depth::Float, w, h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) src.set(x, y, c, c == 3 ? 1 : 100.0 * ((x * 7 + y * 3 + c * 5) % 11) / 10);
      fx.clip("Output").set_image(image(qvhost::Depth::Float, w, h));
      // Semi-axes of about 5 and 4 pixels at this frame's reference factor.
      fx.param("radius x").set_double(140);
      fx.param("radius y").set_double(110);
      fx.param("antialias").set_int(antialias);
      setting.apply(fx);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const qvhost::Image& out = *fx.clip("Output").image();
      int nan = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) nan += std::isnan(out.get(x, y, c));
      EXPECT_EQ(nan, 0);
    }
  }
}

TEST_F(GlassphereHostTest, AbortEndsTheRenderAsDone) {
  for (int n : {1, 5, 30}) {
    qvhost::Instance& fx = instance();
    paint(fx.clip("Source").set_image(image(qvhost::Depth::Short, 32, 24)), 0);
    host->faults().abort_from_query = n;
    host->reset_fault_counters();
    EXPECT_EQ(fx.render(), kOfxStatOK) << n;
    EXPECT_TRUE(fx.held_images().empty());
  }
}

}  // namespace
