// The built mosaic_plane_fx bundle in the headless host: identity, the
// eighteen parameters with and without pages, the origin overlay, renders at
// the three depths, the offset layer, thread counts, memory and abort.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "ofxOld.h"
#include "tests/effects/plugin_host_fixture.h"

namespace {

// 16-bit and float renders against the 8-bit one, in units of the 8-bit step:
// each depth truncates or rounds its own tile means.
constexpr double kDepthTolerance = 1.5 / 255;

enum Kind { Point, Angle, Float, Int, Group, Layer, Choice, GroupEnd };

struct Row {
  Kind kind;
  const char* name;
  const char* label;  // nullptr: the name
  double value;
  double display_min, display_max, min, max;
};

constexpr double U = DBL_MAX;

const std::vector<Row> kTable = {
    {Point, "origin", nullptr, 0.5, 0, 0, 0, 0},
    {Angle, "orientation", nullptr, 0, 0, 360, -U, U},
    {Float, "resolution", nullptr, 15, 0, 100, 0, U},
    {Float, "origin offset x", nullptr, 0, -5, 5, -U, U},
    {Float, "origin offset y", nullptr, 0, -5, 5, -U, U},
    {Float, "rotation offset x", nullptr, 0, -5, 5, -U, U},
    {Float, "rotation offset y", nullptr, 0, -5, 5, -U, U},
    {Float, "aspect", nullptr, 0, -1, 1, -1, 1},
    {Angle, "share axis", nullptr, 0, 0, 360, -U, U},
    {Float, "shear strength", nullptr, 0, -10, 10, -U, U},
    {Angle, "plane", nullptr, 0, 0, 360, -U, U},
    {Angle, "z axis", nullptr, 0, 0, 360, -U, U},
    {Int, "antialis", nullptr, 1, 1, 3, 1, 999},
    {Group, "offset group", "-> Offset Layer...", 0, 0, 0, 0, 0},
    {Layer, "offset layer", nullptr, 0, 0, 0, 0, 0},
    {Choice, "alter", nullptr, 1, 0, 0, 0, 0},
    {Float, "offset scale", nullptr, 1, -2, 2, -U, U},
    {GroupEnd, "offset group end", nullptr, 0, 0, 0, 0, 0},
};

double max_of(qvhost::Depth depth) {
  return depth == qvhost::Depth::Byte ? 255 : depth == qvhost::Depth::Short ? 65535 : 1;
}

// A picture identical at every depth (8-bit steps), bottom row y = 0.
void paint(qvhost::Image& img) {
  const double max = max_of(img.depth());
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int v[4] = {(x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y) % 256, 128 + (x + y) % 128};
      for (int c = 0; c < 4; ++c) img.set(x, y, c, v[c] / 255.0 * max);
    }
}

std::vector<double> pixels(const qvhost::Image& img) {
  std::vector<double> v;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      for (int c = 0; c < 4; ++c) v.push_back(img.get(x, y, c));
  return v;
}

class MosaicPlanePlugin : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_MOSAIC_PLANE_BUNDLE"; }
  // Renders a painted w x h picture at the depth with the settings applied.
  template <class Setup>
  std::vector<double> render(qvhost::Depth depth, int w, int h, Setup setup,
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

TEST_F(MosaicPlanePlugin, IdentityAndTheEighteenParametersWithAndWithoutPages) {
  for (bool pages : {true, false}) {
    SCOPED_TRACE(pages ? "pages" : "groups");
    qvhost::HostConfig config;
    if (!pages) config.max_pages = 0;
    qvhost::Plugin& plugin = load(config);
    EXPECT_EQ(plugin.identifier(), "com.quorvandel.openFX.MosaicPlane");
    EXPECT_EQ(plugin.version_major(), 1u);
    EXPECT_EQ(plugin.version_minor(), 2u);
    qvhost::PropertySet& d = plugin.descriptor().properties();
    for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
      EXPECT_EQ(d.get_string(label), "QV Mosaic Plane");
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Quorvandel");

    qvhost::Effect& fx = plugin.describe_in_context(kOfxImageEffectContextFilter);
    EXPECT_EQ(fx.clip_names(), (std::vector<std::string>{"Source", "Output", "offset layer"}));
    std::vector<std::string> declared;
    for (const Row& row : kTable) {
      SCOPED_TRACE(row.name);
      if (row.kind == GroupEnd) {
        EXPECT_EQ(fx.find_param(row.name), nullptr);
        continue;
      }
      if (row.kind == Layer) {
        qvhost::Clip* clip = fx.find_clip(row.name);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->properties().get_int(kOfxImageClipPropOptional), 1);
        EXPECT_EQ(clip->properties().get_int(kOfxImageClipPropIsMask), 0);
        EXPECT_EQ(clip->properties().get_int(kOfxImageEffectPropTemporalClipAccess), 0);
        continue;
      }
      qvhost::Param* param = fx.find_param(row.name);
      ASSERT_NE(param, nullptr);
      declared.push_back(row.name);
      qvhost::PropertySet& p = param->properties();
      EXPECT_EQ(p.get_string(kOfxPropLabel), row.label ? row.label : row.name);
      EXPECT_EQ(p.get_int(kOfxParamPropEnabled), 1);
      const bool in_group = !pages && (std::string(row.name) == "alter" || std::string(row.name) == "offset scale");
      EXPECT_EQ(p.get_string(kOfxParamPropParent), in_group ? "offset group" : "");
      switch (row.kind) {
        case Point:
          EXPECT_EQ(param->type(), kOfxParamTypeDouble2D);
          EXPECT_EQ(p.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeNormalisedXYAbsolute);
          EXPECT_EQ(p.get_double(kOfxParamPropDefault, 0), 0.5);
          EXPECT_EQ(p.get_double(kOfxParamPropDefault, 1), 0.5);
          break;
        case Group:
          EXPECT_EQ(param->type(), pages ? kOfxParamTypeString : kOfxParamTypeGroup);
          break;
        case Choice:
          EXPECT_EQ(param->type(), kOfxParamTypeChoice);
          EXPECT_EQ(p.get_int(kOfxParamPropDefault), 0);
          EXPECT_EQ(p.get_strings(kOfxParamPropChoiceOption),
                    (std::vector<std::string>{"size", "rotation", "plane", "axis"}));
          break;
        case Int:
          EXPECT_EQ(param->type(), kOfxParamTypeInteger);
          EXPECT_EQ(p.get_int(kOfxParamPropDefault), row.value);
          EXPECT_EQ(p.get_int(kOfxParamPropDisplayMin), row.display_min);
          EXPECT_EQ(p.get_int(kOfxParamPropDisplayMax), row.display_max);
          EXPECT_EQ(p.get_int(kOfxParamPropMin), row.min);
          EXPECT_EQ(p.get_int(kOfxParamPropMax), row.max);
          break;
        default:
          EXPECT_EQ(param->type(), kOfxParamTypeDouble);
          EXPECT_EQ(p.get_string(kOfxParamPropDoubleType),
                    row.kind == Angle ? kOfxParamDoubleTypeAngle : kOfxParamDoubleTypePlain);
          EXPECT_EQ(p.get_double(kOfxParamPropDefault), row.value);
          EXPECT_EQ(p.get_double(kOfxParamPropDisplayMin), row.display_min);
          EXPECT_EQ(p.get_double(kOfxParamPropDisplayMax), row.display_max);
          EXPECT_EQ(p.get_double(kOfxParamPropMin), row.min);
          EXPECT_EQ(p.get_double(kOfxParamPropMax), row.max);
          break;
      }
    }
    // Declared in table order.
    std::vector<std::string> order;
    for (const std::string& n : fx.param_names())
      if (fx.param(n).type() != kOfxParamTypePage) order.push_back(n);
    EXPECT_EQ(order, declared);
  }
}

TEST_F(MosaicPlanePlugin, OverlayEverywhereButOnNuke) {
  EXPECT_TRUE(instance().has_overlay());
  qvhost::HostConfig nuke;
  nuke.name = "uk.co.thefoundry.nuke";
  EXPECT_FALSE(instance(nuke).has_overlay());
}

TEST_F(MosaicPlanePlugin, NoChangeAltersAnEnabledState) {
  qvhost::Instance& fx = instance();
  fx.param("alter").set_choice(2);
  fx.instance_changed("alter");
  fx.param("resolution").set_double(3);
  fx.instance_changed("resolution");
  for (const Row& row : kTable) {
    if (row.kind != Layer && row.kind != GroupEnd) {
      EXPECT_TRUE(fx.param(row.name).enabled()) << row.name;
    }
  }
}

// The defaults on a 30 x 20 picture: 15 x 15 tiles, one centred on the origin
// at pixel (15, 10) of the top-down picture; the 8-bit render holds each tile's
// truncated mean, the other depths the same picture within their rounding.
TEST_F(MosaicPlanePlugin, TheThreeDepthsRenderTheMosaic) {
  const int w = 30, h = 20;
  auto nothing = [](qvhost::Instance&) {};
  const std::vector<double> byte = render(qvhost::Depth::Byte, w, h, nothing);
  qvhost::Image source(image(qvhost::Depth::Byte, w, h));
  paint(source);
  // Tiles by top-down row (h - 1 - y) and column.
  auto tile = [](int v, int o) { return static_cast<int>(std::floor((v - o + 7.5) / 15)); };
  std::map<std::pair<int, int>, std::vector<double>> sums;
  for (int top = 0; top < h; ++top)
    for (int x = 0; x < w; ++x) {
      std::vector<double>& t = sums[{tile(x, 15), tile(top, 10)}];
      if (t.empty()) t.assign(5, 0.0);
      for (int c = 0; c < 4; ++c) t[c] = static_cast<float>(t[c] + source.get(x, h - 1 - top, c));
      t[4] += 1;
    }
  for (int top = 0; top < h; ++top)
    for (int x = 0; x < w; ++x) {
      const std::vector<double>& t = sums[{tile(x, 15), tile(top, 10)}];
      for (int c = 0; c < 4; ++c) {
        const double v = source.get(x, h - 1 - top, c);
        ASSERT_EQ(byte[((h - 1 - top) * w + x) * 4 + c], std::trunc(v + (t[c] * (1 / t[4]) - v) * 1.0))
            << x << "," << top << " " << c;
      }
    }
  for (qvhost::Depth depth : {qvhost::Depth::Short, qvhost::Depth::Float}) {
    const std::vector<double> other = render(depth, w, h, nothing);
    for (size_t i = 0; i < byte.size(); ++i)
      ASSERT_NEAR(other[i] / max_of(depth), byte[i] / 255, kDepthTolerance) << i;
  }
}

// "origin" is a point of the project: a source whose bounds start elsewhere
// than at (0, 0), in a project moved by the same amount, gives the same mosaic.
TEST_F(MosaicPlanePlugin, TheOriginFollowsTheSourceBounds) {
  const int w = 26, h = 18;
  qvhost::Image picture(image(qvhost::Depth::Byte, w, h));
  paint(picture);
  std::vector<std::vector<double>> results;
  for (OfxPointI corner : {OfxPointI{0, 0}, OfxPointI{5, 10}, OfxPointI{-4, -6}}) {
    qvhost::Instance& fx = instance();
    fx.param("origin").set_doubles({0.31, 0.62});
    fx.param("resolution").set_double(5);
    fx.param("plane").set_double(30);
    fx.set_project({double(w), double(h)}, {double(corner.x), double(corner.y)});
    qvhost::ImageDesc desc = image(qvhost::Depth::Byte, w, h);
    desc.bounds = {corner.x, corner.y, corner.x + w, corner.y + h};
    qvhost::Image& src = fx.clip("Source").set_image(desc);
    qvhost::Image& out = fx.clip("Output").set_image(desc);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) src.set(corner.x + x, corner.y + y, c, picture.get(x, y, c));
    ASSERT_EQ(fx.render(), kOfxStatOK);
    std::vector<double> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) v.push_back(out.get(corner.x + x, corner.y + y, c));
    results.push_back(v);
  }
  EXPECT_NE(results[0], pixels(picture));
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "bounds " << i;
}

// A connected layer of the source's depth takes the offset path: white and
// opaque with "alter" "size" halves the cell scale ("resolution" doubled). A
// layer of another depth counts as not connected.
TEST_F(MosaicPlanePlugin, TheOffsetLayerOfTheSourceDepthOnly) {
  const int w = 24, h = 18;
  auto tilted = [](qvhost::Instance& fx) {
    fx.param("plane").set_double(25);
    fx.param("resolution").set_double(4);
  };
  const std::vector<double> plain = render(qvhost::Depth::Byte, w, h, tilted);
  const std::vector<double> doubled = render(qvhost::Depth::Byte, w, h, [&](qvhost::Instance& fx) {
    tilted(fx);
    fx.param("resolution").set_double(8);
  });
  ASSERT_NE(plain, doubled);
  auto with_layer = [&](qvhost::Depth depth) {
    return [&, depth](qvhost::Instance& fx) {
      tilted(fx);
      fx.clip("offset layer").set_image(image(depth, w, h)).fill(max_of(depth), max_of(depth), max_of(depth),
                                                                 max_of(depth));
    };
  };
  EXPECT_EQ(render(qvhost::Depth::Byte, w, h, with_layer(qvhost::Depth::Byte)), doubled);
  EXPECT_EQ(render(qvhost::Depth::Byte, w, h, with_layer(qvhost::Depth::Float)), plain);
}

// The rows add into the cells in one order: the same bytes for 1, 3 and 8
// processors, with one cell over the whole float picture.
TEST_F(MosaicPlanePlugin, ThreadCountsGiveTheSameBytes) {
  const int w = 90, h = 70;
  std::vector<double> first;
  for (unsigned int cpus : {1u, 3u, 8u}) {
    qvhost::HostConfig config;
    config.cpu_count = cpus;
    const std::vector<double> out = render(
        qvhost::Depth::Float, w, h,
        [](qvhost::Instance& fx) {
          fx.param("resolution").set_double(200);
          fx.param("antialis").set_int(3);
          fx.param("z axis").set_double(30);
          fx.param("plane").set_double(20);
        },
        config);
    if (first.empty()) first = out;
    EXPECT_EQ(out, first) << cpus;
  }
}

TEST_F(MosaicPlanePlugin, RefusedMemoryIsTheMemoryErrorAndAbortsEndAsDone) {
  int requests = 0;
  {
    qvhost::Instance& fx = instance();
    paint(fx.clip("Source").set_image(image(qvhost::Depth::Short, 16, 9)));
    host->reset_fault_counters();
    ASSERT_EQ(fx.render(), kOfxStatOK);
    requests = static_cast<int>(host->memory().image_requests);
    EXPECT_EQ(host->memory().live_image_blocks, 0u);
  }
  ASSERT_GT(requests, 1);
  {
    // Without the cell grid (the first request) the render reports the memory error.
    qvhost::Instance& fx = instance();
    paint(fx.clip("Source").set_image(image(qvhost::Depth::Short, 16, 9)));
    host->faults().refuse_image_memory_at = 1;
    host->reset_fault_counters();
    EXPECT_EQ(fx.render(), kOfxStatErrMemory);
    EXPECT_EQ(host->memory().live_image_blocks, 0u);
  }
  for (int n : {1, 5, 12, 20}) {
    qvhost::Instance& fx = instance();
    paint(fx.clip("Source").set_image(image(qvhost::Depth::Byte, 16, 9)));
    host->faults().abort_from_query = n;
    host->reset_fault_counters();
    EXPECT_EQ(fx.render(), kOfxStatOK) << n;
    EXPECT_EQ(host->memory().live_image_blocks, 0u);
  }
}

}  // namespace
