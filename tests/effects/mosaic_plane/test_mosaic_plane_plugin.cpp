// The built mosaic_plane_fx bundle in the headless host: identity, the
// eighteen parameters with and without pages, the origin overlay, renders at
// the three depths, the offset layer, thread counts, memory and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "ofxOld.h"
#include "tests/effects/abort_rows.h"
#include "tests/effects/plugin_host_fixture.h"
#include "tests/effects/point_overlay_check.h"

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

#ifdef QV_HOST_HAS_GL
// In the project's own frame: a project of 500 x 300 starting at (-120, 35).
TEST_F(MosaicPlanePlugin, OverlayDrawsAtTheOriginAndDragsItInAProjectThatStartsElsewhere) {
  expect_origin_overlay_draws_and_drags(instance());
  expect_origin_overlay_draws_and_drags(instance(), {500, 300}, {-120, 35});
}
#endif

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
// The corners move x and y apart, by amounts that are not whole tiles.
TEST_F(MosaicPlanePlugin, TheOriginFollowsTheSourceBounds) {
  const int w = 26, h = 18;
  qvhost::Image picture(image(qvhost::Depth::Byte, w, h));
  paint(picture);
  std::vector<std::vector<double>> results;
  for (OfxPointI corner : {OfxPointI{0, 0}, OfxPointI{5, 10}, OfxPointI{-4, -6}, OfxPointI{7, -3}}) {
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

// The plane facing the viewer ("plane" and "z axis" 0) seen through a pixel
// scale (sx, sy) = (pixel aspect / render scale x, 1 / render scale y), each
// rounded to single precision: the ray of pixel (j, i) (top-down) meets the
// plane at t = 0, so with dx = (ox - j) sx, dy = (oy - i) sy, S = 1 /
// "resolution", u = S dx + rx and v = S dy + ry, and the angle
// o = -"orientation" + 90 degrees (radians):
//   X = (sin o u + sin(o + 90) v - rx) kx,  Y = (cos o u + cos(o + 90) v + ry) ky,
//   g = (X - ox) sin a + (Y - oy) cos a with a = "share axis",
//   X2 = X + sin(a + 90) g k + "origin offset x" + 0.5,
//   Y2 = Y + g cos(a + 90) k + "origin offset y" + 0.5 (k = "shear strength"),
// and the pixel lies in cell (F(X2), F(Y2)), F the floor (-2.0 gives -3), which
// must lie within the W x H grid counted from (-W/2, -H/2); kx = 1 / (1 +
// "aspect"), ky = 1 + "aspect" for an aspect up to 0, else 1 - "aspect" and
// 1 / (1 - "aspect"). "origin" (normalised, project at (0, 0)) is (nx x project
// width x render scale x / project pixel aspect, bounds top - ny x project
// height x render scale y) in pixels. Every pixel shows the truncated mean of
// its cell (float sums in row order); a pixel outside the grid keeps its value.
struct FacingPlane {
  const char* what;
  double scale_x, scale_y, pixel_aspect;  // render scale and pixel aspect
  double nx, ny;                          // "origin"
  double orientation, resolution, aspect;
  double rotation_x, rotation_y, origin_offset_x, origin_offset_y;
  double share_axis, shear;
  bool straight;  // a source and output marked not premultiplied
  // How near a cell border a pixel may lie: within rounding of the formulas,
  // far below what the single-precision pixel scale moves a position.
  double border = 1e-6;
};

// The cell of every pixel, -1 outside the grid; fails when a pixel lies too
// near a cell border for the case to separate anything.
std::vector<long long> facing_cells(const FacingPlane& c, int w, int h) {
  constexpr double kDeg = 6.283185307179586 / 360, kQuarter = 1.5707963267948966;
  const double kBorder = c.border;
  const double sx = static_cast<float>(c.pixel_aspect / c.scale_x);
  const double sy = static_cast<float>(1 / c.scale_y);
  const double project_w = w * c.pixel_aspect / c.scale_x, project_h = h / c.scale_y;
  const double ox = c.nx * project_w * c.scale_x / c.pixel_aspect;
  const double oy = h - c.ny * project_h * c.scale_y;
  const double S = 1 / c.resolution;
  const double o = -c.orientation * kDeg + kQuarter, a = c.share_axis * kDeg;
  const double kx = c.aspect > 0 ? 1 - c.aspect : 1 / (1 + c.aspect);
  const double ky = c.aspect > 0 ? 1 / (1 - c.aspect) : 1 + c.aspect;
  std::vector<long long> cells;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const double u = S * (ox - j) * sx + c.rotation_x, v = S * (oy - i) * sy + c.rotation_y;
      const double X = (std::sin(o) * u + std::sin(o + kQuarter) * v - c.rotation_x) * kx;
      const double Y = (std::cos(o) * u + std::cos(o + kQuarter) * v + c.rotation_y) * ky;
      const double g = (X - ox) * std::sin(a) + (Y - oy) * std::cos(a);
      const double X2 = X + std::sin(a + kQuarter) * g * c.shear + c.origin_offset_x + 0.5;
      const double Y2 = Y + g * std::cos(a + kQuarter) * c.shear + c.origin_offset_y + 0.5;
      EXPECT_GT(std::fabs(X2 - std::round(X2)), kBorder) << c.what << " " << j << "," << i;
      EXPECT_GT(std::fabs(Y2 - std::round(Y2)), kBorder) << c.what << " " << j << "," << i;
      const long long cx = static_cast<long long>(std::floor(X2)) + w / 2;
      const long long cy = static_cast<long long>(std::floor(Y2)) + h / 2;
      cells.push_back(cx >= 0 && cx < w && cy >= 0 && cy < h ? cy * w + cx : -1);
    }
  return cells;
}

TEST_F(MosaicPlanePlugin, RenderScalePixelAspectAndEveryAxisPairSetTheCells) {
  const int w = 30, h = 20;
  const std::vector<FacingPlane> cases = {
      {"render scale 0.37", 0.37, 0.37, 1, 0.5, 0.5, 0, 15, 0, 0, 0, 0, 0, 0, 0, false},
      {"render scale 0.37 x 0.6, pixel aspect 1.25, turned cells", 0.37, 0.6, 1.25, 0.43, 0.58, 30, 7, 0, 0, 0, 0, 0,
       0, 0, false},
      {"render scale 0.6 x 0.37, pixel aspect 0.8, every pair apart", 0.6, 0.37, 0.8, 0.61, 0.36, -20, 6, 0.3, 0.4,
       -1.1, 0.3, -0.6, 25, 0.35, false},
      {"negative aspect, offsets and a turn past a half, straight source", 1, 1, 1, 0.47, 0.52, 200, 5, -0.4, -2,
       1.5, -0.7, 0.2, -35, -0.5, true},
      {"straight source, render scale 0.6 x 0.37", 0.6, 0.37, 1, 0.38, 0.71, 15, 6, 0, 0, 0, 0, 0, 0, 0, true},
      // "resolution" between 2 float(1 / 0.37) and 2 (1 / 0.37): a pixel one
      // column (row) from the origin lies 5e-9 past a cell border with the
      // single-precision pixel scale (2.7027027606964111) and would lie as far
      // short of it with the double quotient (2.7027027027027026).
      {"render scale 0.37, cell borders between the single and the double pixel scale", 0.37, 0.37, 1, 0.5, 0.5, 0,
       5.4054054634, 0, 0, 0, 0, 0, 0, 0, false, 1e-12},
  };
  for (const FacingPlane& c : cases) {
    SCOPED_TRACE(c.what);
    qvhost::Instance& fx = instance();
    fx.set_project({w * c.pixel_aspect / c.scale_x, h / c.scale_y}, {0, 0}, {}, c.pixel_aspect);
    qvhost::ImageDesc d = image(qvhost::Depth::Byte, w, h);
    d.pixel_aspect = c.pixel_aspect;
    d.render_scale = {c.scale_x, c.scale_y};
    if (c.straight) d.premultiplication = kOfxImageUnPreMultiplied;
    qvhost::Image& src = fx.clip("Source").set_image(d);
    paint(src);
    const qvhost::Image& out = fx.clip("Output").set_image(d);
    fx.param("origin").set_doubles({c.nx, c.ny});
    fx.param("orientation").set_double(c.orientation);
    fx.param("resolution").set_double(c.resolution);
    fx.param("aspect").set_double(c.aspect);
    fx.param("rotation offset x").set_double(c.rotation_x);
    fx.param("rotation offset y").set_double(c.rotation_y);
    fx.param("origin offset x").set_double(c.origin_offset_x);
    fx.param("origin offset y").set_double(c.origin_offset_y);
    fx.param("share axis").set_double(c.share_axis);
    fx.param("shear strength").set_double(c.shear);
    qvhost::RenderOptions options;
    options.render_scale = OfxPointD{c.scale_x, c.scale_y};
    ASSERT_EQ(fx.render(options), kOfxStatOK);

    const std::vector<long long> cells = facing_cells(c, w, h);
    std::map<long long, std::vector<double>> sums;  // four float sums and a count
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const long long cell = cells[i * w + j];
        if (cell < 0) continue;
        std::vector<double>& t = sums[cell];
        if (t.empty()) t.assign(5, 0.0);
        for (int ch = 0; ch < 4; ++ch) t[ch] = static_cast<float>(t[ch] + src.get(j, h - 1 - i, ch));
        t[4] += 1;
      }
    EXPECT_GT(sums.size(), 4u);
    int kept = 0;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const long long cell = cells[i * w + j];
        kept += cell < 0;
        for (int ch = 0; ch < 4; ++ch) {
          const double v = src.get(j, h - 1 - i, ch);
          const double expected = cell < 0 ? v : std::trunc(v + (sums[cell][ch] * (1 / sums[cell][4]) - v) * 1.0);
          ASSERT_EQ(out.get(j, h - 1 - i, ch), expected) << j << "," << i << " channel " << ch;
        }
      }
    EXPECT_LT(kept, w * h / 2);
  }
}

// A tilted plane: with p = "plane" and z = -"z axis" + 90 degrees its normal
// is (sin p sin z, sin p cos z, cos p) (components below 1e-5 taken as 0). The
// ray of pixel (j, i) misses it when den = n.x px + n.z + n.y py is 0 or when
// D > 1 + t fails, t = -(n.x dx + n.y dy) / den, with D = (sx W + sy H) / 2,
// dx = (ox - j) sx, dy = (oy - i) sy, px = (j sx - sx W / 2) / D and
// py = (i sy - sy H / 2) / D; such a pixel keeps its source value. The side
// where the plane recedes shows the sign of each angle.
TEST_F(MosaicPlanePlugin, ATiltedPlaneRecedesOnTheSideItsAnglesSay) {
  const int w = 32, h = 24;
  struct Case {
    double plane, z_axis, scale_x, scale_y;
  };
  for (Case c : {Case{75, 0, 0.6, 0.37}, Case{-75, 0, 0.6, 0.37}, Case{78, 35, 0.37, 0.6}, Case{78, -35, 0.37, 0.6},
                 Case{-80, 120, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "plane " << c.plane << " z axis " << c.z_axis << " render scale "
                                      << c.scale_x << " x " << c.scale_y);
    constexpr double kDeg = 6.283185307179586 / 360;
    qvhost::Instance& fx = instance();
    fx.set_project({w / c.scale_x, h / c.scale_y}, {0, 0});
    qvhost::ImageDesc d = image(qvhost::Depth::Byte, w, h);
    d.render_scale = {c.scale_x, c.scale_y};
    qvhost::Image& src = fx.clip("Source").set_image(d);
    paint(src);
    const qvhost::Image& out = fx.clip("Output").set_image(d);
    fx.param("origin").set_doubles({0.5, 0.5});
    fx.param("plane").set_double(c.plane);
    fx.param("z axis").set_double(c.z_axis);
    fx.param("resolution").set_double(9);
    qvhost::RenderOptions options;
    options.render_scale = OfxPointD{c.scale_x, c.scale_y};
    ASSERT_EQ(fx.render(options), kOfxStatOK);

    const double sx = static_cast<float>(1 / c.scale_x), sy = static_cast<float>(1 / c.scale_y);
    const double ox = w / 2.0, oy = h / 2.0;
    const double p = c.plane * kDeg, z = -c.z_axis * kDeg + 1.5707963267948966;
    double n[3] = {std::sin(p) * std::sin(z), std::sin(p) * std::cos(z), std::cos(p)};
    for (double& v : n)
      if (std::fabs(v) < 1e-5) v = 0;
    const double D = (sx * w + sy * h) * 0.5;
    int misses = 0, hits = 0, changed = 0;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const double dx = (ox - j) * sx, dy = (oy - i) * sy;
        const double px = (j * sx - sx * w * 0.5) / D, py = (i * sy - sy * h * 0.5) / D;
        const double den = (n[0] * px + n[2]) + n[1] * py;
        const double t = (0 - (n[0] * dx + n[1] * dy)) / den;
        const bool miss = den == 0 || !(D > 1 + t);
        bool same = true;
        for (int ch = 0; ch < 4; ++ch) same = same && out.get(j, h - 1 - i, ch) == src.get(j, h - 1 - i, ch);
        if (miss) {
          ++misses;
          EXPECT_TRUE(same) << "a miss at " << j << "," << i;
        } else {
          ++hits;
          changed += !same;
        }
      }
    EXPECT_GT(misses, w);
    EXPECT_GT(hits, w * h / 3);
    EXPECT_GT(changed, hits * 3 / 4);
  }
}

// An offset layer whose bounds start elsewhere than the picture's, in x and in
// y: it is read at each pixel's own place, clamped into its bounds. White and
// opaque with "alter" "size" and "offset scale" 1 halves the cell scale of a
// pixel (its cells twice as large), black keeps it: the cells of the facing
// plane with S = 1 / "resolution" or 1 / (2 "resolution") per pixel, each
// pixel added to the cell of its own scale and showing that cell's mean. A
// straight source gives the same cells: the mosaic averages the channels as
// they are.
TEST_F(MosaicPlanePlugin, AnOffsetLayerPlacedApartIsReadAtEachPixelsPlace) {
  const int w = 28, h = 20;
  const OfxRectI layer_bounds = {6, -3, 18, 11};  // white where x < 12 and y >= 4
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight ? "straight source" : "premultiplied source");
    qvhost::Instance& fx = instance();
    fx.set_project({double(w), double(h)}, {0, 0});
    qvhost::ImageDesc d = image(qvhost::Depth::Byte, w, h);
    if (straight) d.premultiplication = kOfxImageUnPreMultiplied;
    qvhost::Image& src = fx.clip("Source").set_image(d);
    paint(src);
    const qvhost::Image& out = fx.clip("Output").set_image(d);
    qvhost::Image& layer = fx.clip("offset layer")
                               .set_image(image(qvhost::Depth::Byte, layer_bounds.x2 - layer_bounds.x1,
                                                layer_bounds.y2 - layer_bounds.y1, layer_bounds.x1, layer_bounds.y1));
    auto white = [&](int x, int y) {
      x = std::min(std::max(x, layer_bounds.x1), layer_bounds.x2 - 1);
      y = std::min(std::max(y, layer_bounds.y1), layer_bounds.y2 - 1);
      return x < 12 && y >= 4;
    };
    for (int y = layer_bounds.y1; y < layer_bounds.y2; ++y)
      for (int x = layer_bounds.x1; x < layer_bounds.x2; ++x)
        for (int c = 0; c < 4; ++c) layer.set(x, y, c, white(x, y) || c == 3 ? 255 : 0);
    fx.param("origin").set_doubles({0.41, 0.57});
    fx.param("resolution").set_double(7);
    ASSERT_EQ(fx.render(), kOfxStatOK);

    const double ox = 0.41 * w, oy = h - 0.57 * h;
    std::vector<long long> cells;
    std::map<long long, std::vector<double>> sums;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const double S = (white(j, h - 1 - i) ? 0.5 : 1.0) / 7;
        // Facing plane, no turn: X = S dx, Y = -S dy (up to rounding).
        const double X2 = S * (ox - j) + 0.5, Y2 = -S * (oy - i) + 0.5;
        ASSERT_GT(std::fabs(X2 - std::round(X2)), 1e-6) << j << "," << i;
        ASSERT_GT(std::fabs(Y2 - std::round(Y2)), 1e-6) << j << "," << i;
        const long long cell = (static_cast<long long>(std::floor(Y2)) + h / 2) * w +
                               static_cast<long long>(std::floor(X2)) + w / 2;
        cells.push_back(cell);
        std::vector<double>& t = sums[cell];
        if (t.empty()) t.assign(5, 0.0);
        for (int ch = 0; ch < 4; ++ch) t[ch] = static_cast<float>(t[ch] + src.get(j, h - 1 - i, ch));
        t[4] += 1;
      }
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const std::vector<double>& t = sums[cells[i * w + j]];
        for (int ch = 0; ch < 4; ++ch) {
          const double v = src.get(j, h - 1 - i, ch);
          ASSERT_EQ(out.get(j, h - 1 - i, ch), std::trunc(v + (t[ch] * (1 / t[4]) - v) * 1.0))
              << j << "," << i << " channel " << ch;
        }
      }
  }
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

// One report per row of the accumulate pass, then one per row of the output
// pass, which alone writes the output: an abort at any report, with and
// without an offset layer, stops the render there (no report after it but the
// render's own) and leaves the rows the output pass had not reached.
TEST_F(MosaicPlanePlugin, AnAbortInEitherPassStopsTheWork) {
  const int w = 12, h = 7;
  qvhost::HostConfig one;
  one.cpu_count = 1;
  for (bool layer : {false, true}) {
    const int queries = 2 * h + 1;
    for (int k = 1; k < queries; ++k) {
      SCOPED_TRACE(::testing::Message() << (layer ? "offset layer" : "plain") << ", abort at query " << k);
      qvhost::Instance& fx = instance(one);
      fx.set_project({double(w), double(h)}, {0, 0});
      paint(fx.clip("Source").set_image(image(qvhost::Depth::Byte, w, h)));
      qvhost::Image& out = fx.clip("Output").set_image(image(qvhost::Depth::Byte, w, h));
      out.fill(1, 2, 3, 4);
      if (layer) fx.clip("offset layer").set_image(image(qvhost::Depth::Byte, w, h)).fill(90, 30, 200, 255);
      fx.param("resolution").set_double(3);
      fx.param("plane").set_double(20);
      host->faults().abort_from_query = k;
      host->reset_fault_counters();
      ASSERT_EQ(fx.render(), kOfxStatOK);
      expect_abort_stopped_the_render(*host, out, k, queries);
      EXPECT_EQ(host->memory().live_image_blocks, 0u);
    }
  }
}

}  // namespace
