// The built zemba_torvo_fx bundle in the headless host: identity, the 21
// parameters the host is told of, the origin overlay, the regions, the
// alternative layer, the orientation, renders at the three depths, thread
// counts and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "effects/abort_rows.h"
#include "tests/effects/described_parameter.h"
#include "effects/point_overlay_check.h"
#include "host/headless_host.h"
#include "ofxOld.h"
#include "tests/effects/plugin_host_fixture.h"

namespace {

using qvhost::Depth;

// 16-bit and float renders against the 8-bit one, in units of the 8-bit step:
// the inputs are the same 8-bit values, each depth truncates its own store.
constexpr double kDepthTolerance = 1.5 / 255;
// An 8-bit sample at a whole pixel position may land one code value low: the
// sine and cosine of right angles leave residues of 1e-16.
constexpr double kCodeTolerance = 1.0;

// A row of the table: the layer is a clip, the others are described values.
struct Row {
  const char* name;
  described::Expected expected;
  bool layer = false;
};

constexpr double U = DBL_MAX;
using described::Angle;
using described::Float;

const std::vector<Row>& zemba_torvo_table() {
  static const std::vector<std::string> outside = {"border color", "mirrored image", "repeated image"};
  static const std::vector<Row> rows = {
      {"alternative layer", {described::Float, {}}, true},
      {"origin", {described::Point, {0.5, 0.5}}},
      {"orientation", {Angle, {0}, 0, 360, -U, U}},
      {"size", {Float, {0.75}, 0, 5, -U, U}},
      {"repeat x", {Float, {5}, -0.5, 5, -0.5, U}},
      {"repeat y", {Float, {5}, -0.5, 5, -0.5, U}},
      {"origin offset x", {Float, {0}, -5, 5, -U, U}},
      {"origin offset y", {Float, {0}, -5, 5, -U, U}},
      {"rotation offset x", {Float, {0}, -5, 5, -U, U}},
      {"rotation offset y", {Float, {0}, -5, 5, -U, U}},
      {"aspect", {Float, {0}, -1, 1, -1, 1}},
      {"shear axis", {Angle, {0}, 0, 360, -U, U}},
      {"shear strength", {Float, {0}, -10, 10, -U, U}},
      {"plane", {Angle, {0}, 0, 360, -U, U}},
      {"z axis", {Angle, {0}, 0, 360, -U, U}},
      {"distance falloff", {Float, {0.2}, 0, 2, 0, U}},
      {"falloff curve", {Float, {1.5}, 0, 3, 0, U}},
      {"outside x assume", {described::Choice, {2}, 0, 0, 0, 0, outside}},  // the third option
      {"outside y assume", {described::Choice, {2}, 0, 0, 0, 0, outside}},
      {"outside color", {described::Colour, {0, 0, 0, 1}}},
      {"antialias", {described::Slider, {1}, 1, 5, 1, 999}},
  };
  return rows;
}

// A value for a trace: %g.
std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

double max_of(Depth depth) { return depth == Depth::Byte ? 255 : depth == Depth::Short ? 65535 : 1; }

// Every pixel its own colour, opaque, identical at every depth (8-bit steps).
void paint(qvhost::Image& img, int seed = 0) {
  const double max = max_of(img.depth());
  const OfxRectI b = img.bounds();
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x) {
      const int i = x - b.x1, j = y - b.y1;
      img.set(x, y, 0, ((i * 37 + j * 11 + seed) % 256) / 255.0 * max);
      img.set(x, y, 1, ((i * 5 + j * 53 + 3 * seed) % 256) / 255.0 * max);
      img.set(x, y, 2, ((i * 19 + j * 7 + 7 * seed) % 256) / 255.0 * max);
      img.set(x, y, 3, max);
    }
}

std::vector<double> pixels(const qvhost::Image& img, double scale = 1) {
  std::vector<double> v;
  const OfxRectI b = img.bounds();
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x)
      for (int c = 0; c < 4; ++c) v.push_back(img.get(x, y, c) / scale);
  return v;
}

class ZembaTorvoPlugin : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_ZEMBA_TORVO_BUNDLE"; }

  // Renders a painted w x h source at the depth with the settings applied.
  template <class Setup>
  std::vector<double> render(Depth depth, int w, int h, Setup setup,
                             const qvhost::HostConfig& config = qvhost::HostConfig()) {
    qvhost::Instance& fx = instance(config);
    fx.set_project({static_cast<double>(w), static_cast<double>(h)}, {0, 0});
    paint(fx.clip("Source").set_image(image(depth, w, h)));
    fx.clip("Output").set_image(image(depth, w, h));
    setup(fx);
    EXPECT_EQ(fx.render(), kOfxStatOK);
    return pixels(*fx.clip("Output").image());
  }
};

TEST_F(ZembaTorvoPlugin, IdentityAndTheTwentyOneParameters) {
  qvhost::Plugin& plugin = load();
  expect_identity(plugin, "com.quorvandel.openFX.ZembaTorvo", "QV Zemba Torvo");

  qvhost::Effect& fx = plugin.describe_in_context(kOfxImageEffectContextFilter);
  ASSERT_EQ(zemba_torvo_table().size(), 21u);
  EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "alternative layer"}));
  std::vector<std::string> declared;
  for (const Row& row : zemba_torvo_table()) {
    SCOPED_TRACE(row.name);
    if (row.layer) {
      qvhost::PropertySet& clip = fx.clip(row.name).properties();
      EXPECT_EQ(clip.get_int(kOfxImageClipPropOptional), 1);
      EXPECT_EQ(clip.get_int(kOfxImageClipPropIsMask), 0);
      EXPECT_EQ(clip.get_int(kOfxImageEffectPropTemporalClipAccess), 0);
      continue;
    }
    qvhost::Param* param = fx.find_param(row.name);
    ASSERT_NE(param, nullptr);
    declared.push_back(row.name);
    qvhost::PropertySet& p = param->properties();
    EXPECT_EQ(p.get_string(kOfxPropLabel), row.name);
    EXPECT_EQ(p.get_int(kOfxParamPropEnabled), 1);
    EXPECT_EQ(p.get_int(kOfxParamPropAnimates), 1);
    described::expect_described(*param, row.expected);
  }
  // Declared in table order; the colour's alpha label names no parameter.
  EXPECT_EQ(parameter_names(fx), declared);
  EXPECT_EQ(fx.find_param("outside color alpha"), nullptr);
}

TEST_F(ZembaTorvoPlugin, OverlayEverywhereButOnNuke) {
  expect_overlay_everywhere_but_on_nuke(
      [this](const qvhost::HostConfig& config) -> qvhost::Instance& { return instance(config); });
}

#ifdef QV_HOST_HAS_GL
TEST_F(ZembaTorvoPlugin, OverlayDrawsAtTheOriginAndDragsIt) { expect_origin_overlay_draws_and_drags(instance()); }
#endif

// The plane may show any part of the source: a 10 x 10 window asks for the
// source's whole region of definition, and the output's is the source's.
TEST_F(ZembaTorvoPlugin, RegionOfInterestIsTheWholeSource) {
  qvhost::Instance& fx = instance();
  fx.set_project({64, 48}, {0, 0});
  qvhost::ImageDesc desc = image(Depth::Byte, 50, 40, 7, 3);
  paint(fx.clip("Source").set_image(desc));
  std::map<std::string, OfxRectD> rois;
  ASSERT_EQ(fx.regions_of_interest(OfxRectD{20, 12, 30, 22}, &rois), kOfxStatOK);
  const OfxRectD whole = rois.at("Source");
  EXPECT_EQ(whole.x1, 7);
  EXPECT_EQ(whole.y1, 3);
  EXPECT_EQ(whole.x2, 57);
  EXPECT_EQ(whole.y2, 43);
  OfxRectD rod{};
  ASSERT_EQ(fx.region_of_definition(&rod), kOfxStatOK);
  EXPECT_EQ(rod.x1, 7);
  EXPECT_EQ(rod.y1, 3);
  EXPECT_EQ(rod.x2, 57);
  EXPECT_EQ(rod.y2, 43);
}

// An alternative layer of its own size is the texture: 9 x 5 of one colour,
// "size" 1 and one copy ("repeat" 0) around the source's centre (20, 15)
// cover output columns 16 to 24 and rows 13 to 17 (counted from the top);
// the rest takes the outside colour. The layer's own place (its bounds start
// at (7, 4)) plays no part. A layer of another depth counts as not connected:
// the source is drawn.
TEST_F(ZembaTorvoPlugin, AnAlternativeLayerOfAnotherSizeIsTheTexture) {
  const int w = 40, h = 30;
  auto single_copy = [](qvhost::Instance& fx) {
    fx.param("size").set_double(1);
    fx.param("repeat x").set_double(0);
    fx.param("repeat y").set_double(0);
    fx.param("outside color").set_doubles({0.2, 0.4, 0.6, 1});
  };
  const std::vector<double> with_layer = render(Depth::Byte, w, h, [&](qvhost::Instance& fx) {
    single_copy(fx);
    fx.clip("alternative layer").set_image(image(Depth::Byte, 9, 5, 7, 4)).fill(250, 100, 30, 255);
  });
  for (int top = 0; top < h; ++top)
    for (int x = 0; x < w; ++x) {
      const bool inside = x > 15 && x < 25 && top > 12 && top < 18;
      const size_t i = (static_cast<size_t>(h - 1 - top) * w + x) * 4;
      const double expected[4] = {inside ? 250 : std::trunc(0.2 * 255), inside ? 100 : std::trunc(0.4 * 255),
                                  inside ? 30 : std::trunc(0.6 * 255), 255};
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(with_layer[i + c], expected[c], kCodeTolerance) << x << "," << top << " c" << c;
    }
  const std::vector<double> plain = render(Depth::Byte, w, h, single_copy);
  const std::vector<double> other_depth = render(Depth::Byte, w, h, [&](qvhost::Instance& fx) {
    single_copy(fx);
    fx.clip("alternative layer").set_image(image(Depth::Float, 9, 5)).fill(1, 0.5, 0.25, 1);
  });
  EXPECT_EQ(other_depth, plain);
  EXPECT_NE(plain, with_layer);
}

// "orientation" 90 at "size" 1 about the centre (8, 8) of a 16 x 16 source
// turns it a quarter: output pixel (px, py), counted from the top, shows the
// source at column py and row (16 - px) mod 16. Column 0 lies on the edge of
// a period, where the residues of the right angle may pick either side.
TEST_F(ZembaTorvoPlugin, OrientationNinetyTurnsTheTextureAQuarter) {
  const int n = 16;
  qvhost::Image source(image(Depth::Byte, n, n));
  paint(source);
  const std::vector<double> out = render(Depth::Byte, n, n, [](qvhost::Instance& fx) {
    fx.param("size").set_double(1);
    fx.param("orientation").set_double(90);
  });
  for (int py = 0; py < n; ++py)
    for (int px = 1; px < n; ++px)
      for (int c = 0; c < 4; ++c) {
        const int sx = py, sy = (n - px) % n;
        const double expected = source.get(sx, n - 1 - sy, c);
        ASSERT_NEAR(out[(static_cast<size_t>(n - 1 - py) * n + px) * 4 + c], expected, kCodeTolerance)
            << px << "," << py << " c" << c;
      }
}

// A tilted, turned, sheared, faded and antialiased plane over a translucent
// outside colour looks the same at the three depths, up to each depth's
// truncation; the settings put part of the picture outside the plane.
TEST_F(ZembaTorvoPlugin, TheThreeDepthsRenderTheSamePlane) {
  const int w = 48, h = 36;
  auto look = [](qvhost::Instance& fx) {
    fx.param("plane").set_double(55);
    fx.param("z axis").set_double(20);
    fx.param("orientation").set_double(30);
    fx.param("size").set_double(0.6);
    fx.param("shear strength").set_double(0.3);
    fx.param("distance falloff").set_double(1);
    fx.param("outside x assume").set_choice(1);
    fx.param("outside y assume").set_choice(0);
    fx.param("outside color").set_doubles({0.5, 0.25, 0.75, 0.5});
    fx.param("antialias").set_int(2);
  };
  const std::vector<double> byte = render(Depth::Byte, w, h, look);
  int outside = 0;
  for (size_t i = 0; i < byte.size(); i += 4) outside += byte[i + 3] < 255;
  EXPECT_GT(outside, 10);
  for (Depth depth : {Depth::Short, Depth::Float}) {
    SCOPED_TRACE(qvhost::depth_name(depth));
    qvhost::Instance& fx = instance();
    fx.set_project({double(w), double(h)}, {0, 0});
    paint(fx.clip("Source").set_image(image(depth, w, h)));
    fx.clip("Output").set_image(image(depth, w, h));
    look(fx);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    const std::vector<double> other = pixels(*fx.clip("Output").image(), max_of(depth));
    for (size_t i = 0; i < byte.size(); ++i) ASSERT_NEAR(other[i], byte[i] / 255, kDepthTolerance) << i;
  }
}

// "origin" is a point of the project: a source whose bounds start elsewhere
// than at (0, 0), in a project moved by the same amount, shows the same
// plane, byte for byte.
TEST_F(ZembaTorvoPlugin, TheOriginFollowsTheSourceBounds) {
  const int w = 26, h = 18;
  qvhost::Image picture(image(Depth::Byte, w, h));
  paint(picture);
  std::vector<std::vector<double>> results;
  for (OfxPointI corner : {OfxPointI{0, 0}, OfxPointI{5, 10}, OfxPointI{-4, -6}}) {
    SCOPED_TRACE(std::to_string(corner.x) + "," + std::to_string(corner.y));
    qvhost::Instance& fx = instance();
    fx.param("origin").set_doubles({0.31, 0.62});
    fx.param("plane").set_double(35);
    fx.param("z axis").set_double(15);
    fx.param("size").set_double(0.4);
    fx.set_project({double(w), double(h)}, {double(corner.x), double(corner.y)});
    const qvhost::ImageDesc desc = image(Depth::Byte, w, h, corner.x, corner.y);
    qvhost::Image& src = fx.clip("Source").set_image(desc);
    qvhost::Image& out = fx.clip("Output").set_image(desc);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) src.set(corner.x + x, corner.y + y, c, picture.get(x, y, c));
    ASSERT_EQ(fx.render(), kOfxStatOK);
    results.push_back(pixels(out));
  }
  EXPECT_NE(results[0], pixels(picture));
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "bounds " << i;
}

// Finite pictures and finite settings never give NaN: every value parameter
// at 0 and at both ends of its hard range, one at a time, over a flat and a
// tilted plane, on a float picture with values up to 100; the outside colour
// also at values whose premultiplied form overflows to infinities of both
// signs. An infinite result may stay infinite.
TEST_F(ZembaTorvoPlugin, ExtremeFiniteSettingsGiveNoNaN) {
  struct Setting {
    std::string what;
    std::function<void(qvhost::Instance&)> apply;
  };
  std::vector<Setting> settings;
  for (const Row& row : zemba_torvo_table()) {
    const described::Expected& e = row.expected;
    if (row.layer || (e.kind != Float && e.kind != Angle)) continue;
    for (double v : {0.0, e.min, e.max}) {
      const std::string name = row.name;
      settings.push_back({name + " " + shown(v), [name, v](qvhost::Instance& fx) {
                            fx.param(name).set_double(v);
                          }});
    }
  }
  for (std::vector<double> colour : {std::vector<double>{1e30, -1e30, 1e300, 1e300},
                                     std::vector<double>{DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX},
                                     std::vector<double>{-DBL_MAX, DBL_MAX, 0, -DBL_MAX},
                                     std::vector<double>{DBL_MAX, 0, -DBL_MAX, 0}})
    settings.push_back({"outside color " + shown(colour[0]) + "," + shown(colour[1]) + "," + shown(colour[2]) + "," + shown(colour[3]),
                        [colour](qvhost::Instance& fx) { fx.param("outside color").set_doubles(colour); }});
  for (int choice : {0, 1, 2})
    settings.push_back({"outside modes " + std::to_string(choice), [choice](qvhost::Instance& fx) {
                          fx.param("outside x assume").set_choice(choice);
                          fx.param("outside y assume").set_choice(2 - choice);
                          fx.param("size").set_double(0.2);
                        }});
  const int w = 6, h = 5;
  for (double plane : {0.0, 40.0}) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(setting.what + ", plane " + shown(plane));
      qvhost::Instance& fx = instance();
      fx.set_project({double(w), double(h)}, {0, 0});
      qvhost::Image& src = fx.clip("Source").set_image(image(Depth::Float, w, h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) src.set(x, y, c, c == 3 ? 1 : 100.0 * ((x * 7 + y * 3 + c * 5) % 11) / 10);
      fx.clip("Output").set_image(image(Depth::Float, w, h));
      fx.param("plane").set_double(plane);
      fx.param("antialias").set_int(2);
      setting.apply(fx);
      ASSERT_EQ(fx.render(), kOfxStatOK);
      const std::vector<double> out = pixels(*fx.clip("Output").image());
      EXPECT_EQ(std::count_if(out.begin(), out.end(), [](double v) { return std::isnan(v); }), 0);
    }
  }
}

TEST_F(ZembaTorvoPlugin, ThreadCountsGiveTheSameBytes) {
  std::vector<double> first;
  for (unsigned cpus : {1u, 3u, 8u}) {
    qvhost::HostConfig config;
    config.cpu_count = cpus;
    const std::vector<double> out = render(
        Depth::Float, 37, 29,
        [](qvhost::Instance& fx) {
          fx.param("plane").set_double(40);
          fx.param("antialias").set_int(3);
          fx.param("outside x assume").set_choice(1);
        },
        config);
    if (first.empty()) first = out;
    EXPECT_EQ(out, first) << cpus;
  }
}

// One processor, one band: an abort ends the render as done, every row after
// the one that saw it untouched.
TEST_F(ZembaTorvoPlugin, AbortStopsTheRowsAndEndsAsDone) {
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  int queries;
  {
    qvhost::Instance& fx = instance(one_processor);
    paint(fx.clip("Source").set_image(image(Depth::Byte, 16, 20)));
    ASSERT_EQ(fx.render(), kOfxStatOK);
    queries = host->abort_queries();
  }
  for (int n : {1, 7, queries - 1}) {
    SCOPED_TRACE(n);
    qvhost::Instance& fx = instance(one_processor);
    paint(fx.clip("Source").set_image(image(Depth::Byte, 16, 20)));
    qvhost::Image& out = fx.clip("Output").set_image(image(Depth::Byte, 16, 20));
    out.fill(1, 2, 3, 4);
    host->faults().abort_from_query = n;
    host->reset_fault_counters();
    EXPECT_EQ(fx.render(), kOfxStatOK);
    EXPECT_TRUE(fx.held_images().empty());
    expect_abort_stopped_the_render(*host, out, n, queries);
  }
}

}  // namespace
