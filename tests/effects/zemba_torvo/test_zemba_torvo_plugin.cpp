// The built zemba_torvo_fx bundle in the headless host: identity, the 21
// parameters the host is told of, the origin overlay, the regions, the
// alternative layer, the orientation, renders at the three depths, settings
// that part x from y and the images' bounds against the plane's formulas
// (render scale 0.37 byte for byte), no NaN from finite settings, thread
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
#include "tests/effects/source_frame.h"
#include "tests/filters/edge_reference.h"

namespace {

using qvhost::Depth;

// 16-bit and float renders against the 8-bit one, in units of the 8-bit step:
// the inputs are the same 8-bit values, each depth truncates its own store.
constexpr double kDepthTolerance = 1.5 / 255;
// An 8-bit sample at a whole pixel position may land one code value low: the
// sine and cosine of right angles leave residues of 1e-16.
constexpr double kCodeTolerance = 1.0;
// Float renders against the formulas written out in the test, relative to the
// value's size: the same operations in the same order, up to the store.
constexpr double kFormulaTolerance = 1e-6;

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

std::vector<double> pixels(const qvhost::Image& img, double scale = 1) {
  std::vector<double> v;
  const OfxRectI b = img.bounds();
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x)
      for (int c = 0; c < 4; ++c) v.push_back(img.get(x, y, c) / scale);
  return v;
}

// ---- The plane worked out on its own ---------------------------------------
//
// The zoom rotator's arithmetic written out from its formulas, for renders
// whose settings part x from y, source from output and the texture from both:
// the origin from the normalised point, the pixel scale rounded to single
// precision, the tilted plane's rotation, the texture mapping, the outside
// modes, the bilinear sample, the fade and the coverage.

// One render's settings: the geometry of the three images (the layer is the
// alternative layer; a 14 x 11 source by default), then parameters.
struct Look : SourceFrame {
  Look() : SourceFrame(14, 11) {}
  const char* what;
  double origin[2] = {0.5, 0.5};
  double orientation = 0, size = 0.75, repeat_x = 5, repeat_y = 5;
  double origin_offset_x = 0, origin_offset_y = 0, rotation_offset_x = 0, rotation_offset_y = 0;
  double aspect = 0, shear_axis = 0, shear_strength = 0, plane = 0, z_axis = 0;
  double falloff = 0.2, curve = 1.5;
  int mode_x = 3, mode_y = 3;            // 1 border, 2 mirror, 3 repeat
  double outside[4] = {0, 0, 0, 1};
  int antialias = 1;
  bool primes = false;  // paint R = (97x + 31y) % 256, G = (53x + 151y) % 256, B = (29x + 211y) % 256
};

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRefPi = 3.141592653589793;

double to_single(double v) { return static_cast<double>(static_cast<float>(v)); }

// Row-major 3 x 3 matrices acting on row vectors from the right.
struct M3 {
  double m[3][3];
};
M3 product(const M3& a, const M3& b) {
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}
M3 inverse(const M3& a) {
  const double(*m)[3] = a.m;
  const double det = m[1][1] * (m[0][0] * m[2][2] - m[2][0] * m[0][2]) +
                     m[1][2] * (m[2][0] * m[0][1] - m[0][0] * m[2][1]) +
                     m[1][0] * (m[0][2] * m[2][1] - m[2][2] * m[0][1]);
  const M3 adj = {{{m[1][1] * m[2][2] - m[2][1] * m[1][2], 0 - (m[0][1] * m[2][2] - m[0][2] * m[2][1]),
                    m[0][1] * m[1][2] - m[0][2] * m[1][1]},
                   {0 - (m[1][0] * m[2][2] - m[1][2] * m[2][0]), m[0][0] * m[2][2] - m[0][2] * m[2][0],
                    0 - (m[0][0] * m[1][2] - m[0][2] * m[1][0])},
                   {m[1][0] * m[2][1] - m[1][1] * m[2][0], 0 - (m[0][0] * m[2][1] - m[0][1] * m[2][0]),
                    m[0][0] * m[1][1] - m[0][1] * m[1][0]}}};
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = adj.m[i][j] / det;
  return r;
}

// The texture as rows from the top, in channel units (its place plays no
// part).
using Texture = Picture;

// The expected output, rows from the top, before the store (channel units).
std::vector<double> expected_plane(const Look& k, const Texture& tex, double max) {
  const OfxPointD project_size = {k.w * k.pixel_aspect / k.render_scale.x, k.h / k.render_scale.y};
  const OfxPointD project_offset = {k.source_at.x * k.pixel_aspect / k.render_scale.x,
                                    k.source_at.y / k.render_scale.y};
  // "origin": canonical, then pixels of the source, y from its top edge.
  const double cx = project_offset.x + k.origin[0] * project_size.x;
  const double cy = project_offset.y + k.origin[1] * project_size.y;
  const double px_origin = cx * k.render_scale.x / k.pixel_aspect;
  const double py_origin = k.h - cy * k.render_scale.y;  // top-down, the source's top at 0
  // Common top-down coordinates: y_common = source height - y. The frame is the source's.
  const double frame_x = k.source_at.x, frame_y = k.h - (k.source_at.y + k.h);
  const double origin_x = px_origin - frame_x, origin_y = py_origin - frame_y;
  const double sx = to_single(k.pixel_aspect / k.render_scale.x), sy = to_single(1 / k.render_scale.y);
  const double W = tex.w, H = tex.h;
  const int n = k.antialias;
  auto radians = [](double degrees) { return degrees / 360 * kTwoPi; };
  double oc[4];
  for (int c = 0; c < 4; ++c) oc[c] = k.outside[c] * max;
  if (!k.straight)
    for (int c = 0; c < 3; ++c) oc[c] *= oc[3] / max;
  const double shear = radians(k.shear_axis);
  const double su = std::sin(shear) / sx, sv = std::cos(shear) / sy;
  const double s2 = std::sin(shear + kRefPi / 2), c2 = std::cos(shear + kRefPi / 2);
  const double rox = sx * W * k.rotation_offset_x, roy = sy * H * k.rotation_offset_y;
  const double oox = (k.origin_offset_x + 0.5) * W, ooy = (k.origin_offset_y + 0.5) * H;
  double fx, fy;
  if (k.aspect > 0) {
    fx = std::max(1 - k.aspect, 0.001);
    fy = 1 / fx;
  } else {
    fy = std::max(1 + k.aspect, 0.001);
    fx = 1 / fy;
  }
  const double ax = fx / sx, ay = fy / sy;
  double inv = 1 / k.size;
  if (std::fabs(inv) < 1e-5) inv = 1e-5;
  const double orientation = radians(k.orientation) + kRefPi / 2;
  const double so = std::sin(orientation), co = std::cos(orientation);
  const double so2 = std::sin(orientation + kRefPi / 2), co2 = std::cos(orientation + kRefPi / 2);
  const double z = radians(0 - k.z_axis);
  const double sz = std::sin(z), cz = std::cos(z), d = std::sqrt(cz * cz), sg = cz / d;
  const M3 A = {{{0, 0, sg}, {0, 1, 0}, {-sg, 0, 0}}}, B = {{{1, 0, 0}, {0, d, -sz}, {0, sz, d}}};
  const M3 T = product(A, B), Ti = inverse(T);
  const double p = radians(k.plane), sp = std::sin(p), cp = std::cos(p);
  const M3 D = {{{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}}};
  const M3 M = product(product(T, D), Ti), Mi = inverse(M);
  double N[3];
  for (int i = 0; i < 3; ++i) N[i] = std::fabs(M.m[2][i]) < 1e-5 ? 0 : M.m[2][i];
  const double F = 0.5 * (sx * W + sy * H);
  const double falloff = k.falloff / 200;
  const int ow = k.output.x2 - k.output.x1, oh = k.output.y2 - k.output.y1;
  const double out_x = k.output.x1, out_y = k.h - k.output.y2;  // common offsets of the output
  std::vector<double> result;
  for (int y = 0; y < oh; ++y)
    for (int j = 0; j < ow; ++j) {
      double sum[4] = {0, 0, 0, 0}, depth = 0;
      int hits = 0;
      const double xc = out_x - frame_x + j, yc = out_y - frame_y + y;
      for (int r = 0; r < n; ++r)
        for (int m = 0; m < n; ++m) {
          const double px = xc - 0.5 + (m + 0.5) / n, py = yc - 0.5 + (r + 0.5) / n;
          const double Rx = (px * sx - sx * W * 0.5) / F, Ry = (py * sy - sy * H * 0.5) / F;
          const double Ox = (origin_x - px) * sx, Oy = (origin_y - py) * sy;
          const double q = N[0] * Rx + N[2] + N[1] * Ry;
          if (q == 0) continue;
          const double t = (0 - (N[0] * Ox + N[1] * Oy)) / q;
          if (!(t < 700.0 && t * 1.01 < F)) continue;
          const double P[3] = {Ox + Rx * t, Oy + Ry * t, t};
          double Q[3];
          for (int i = 0; i < 3; ++i) Q[i] = Mi.m[0][i] * P[0] + Mi.m[1][i] * P[1] + Mi.m[2][i] * P[2];
          const double u = (0 - Q[0]) * inv + rox, v = Q[1] * inv + roy;
          const double X0 = (so * u - rox + so2 * v) * ax, Y0 = (co * u - roy + co2 * v) * ay;
          const double L = (X0 - origin_x) * su * sx + (Y0 - origin_y) * sv * sy;
          double X = X0 + oox + s2 * L * k.shear_strength, Y = Y0 + ooy + c2 * L * k.shear_strength;
          if (!(std::fabs(X - W * 0.5) < (k.repeat_x + 0.5) * W && std::fabs(Y - H * 0.5) < (k.repeat_y + 0.5) * H))
            continue;
          ++hits;
          depth += t;
          X = edge_position(X, tex.w, k.mode_x);
          Y = edge_position(Y, tex.h, k.mode_y);
          const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
          const double ex = X - ix, ey = Y - iy;
          const int jx = ix < tex.w - 1 ? ix + 1 : ix, jy = iy < tex.h - 1 ? iy + 1 : iy;
          for (int c = 0; c < 4; ++c) {
            const double p00 = tex.at(ix, iy, c), p10 = tex.at(jx, iy, c), p11 = tex.at(jx, jy, c);
            const double p01 = ix < tex.w - 1 ? tex.at(ix, jy, c) : p11;
            sum[c] += (1 - ey) * (1 - ex) * p00 + (1 - ey) * ex * p10 + ex * ey * p11 + (1 - ex) * ey * p01;
          }
        }
      double value[4] = {0, 0, 0, 0};
      if (hits > 0) {
        double e = (0 - falloff) / hits * depth;
        e = e < 0 ? 0 : e > 1 ? 1 : e;
        const double g = std::pow(1 - e, k.curve);
        for (int c = 0; c < 4; ++c) value[c] = oc[c] + (sum[c] / hits - oc[c]) * g;
      }
      const double cover = static_cast<double>(hits) / (n * n);
      for (int c = 0; c < 4; ++c) result.push_back(oc[c] + (value[c] - oc[c]) * cover);
    }
  return result;
}

// Renders the look at the depth in the headless host; the source (and the
// layer) painted with the test's pattern, every value below 1 in float
// scaled to reach 100 so that HDR values pass too.
std::vector<double> render_look(qvhost::Instance& fx, const Look& k, Depth depth, Texture* texture) {
  set_source_project(fx, k);
  auto desc = [&](OfxRectI bounds) { return frame_image(k, depth, bounds); };
  const double hdr = depth == Depth::Float ? 100 : 1;
  auto paint_hdr = [&](qvhost::Image& img, int seed) {
    paint_bars(img, seed);
    if (k.primes) {
      const OfxRectI b = img.bounds();
      for (int y = 0; y < b.y2 - b.y1; ++y)  // from the top
        for (int x = 0; x < b.x2 - b.x1; ++x) {
          const int v[3] = {(97 * x + 31 * y) % 256, (53 * x + 151 * y) % 256, (29 * x + 211 * y) % 256};
          for (int c = 0; c < 3; ++c) img.set(b.x1 + x, b.y2 - 1 - y, c, v[c] / 255.0 * max_of(img.depth()));
        }
    }
    const OfxRectI b = img.bounds();
    for (int y = b.y1; y < b.y2; ++y)
      for (int x = b.x1; x < b.x2; ++x)
        for (int c = 0; c < 3; ++c) img.set(x, y, c, img.get(x, y, c) * hdr);
  };
  qvhost::Image& src = fx.clip("Source").set_image(
      desc({k.source_at.x, k.source_at.y, k.source_at.x + k.w, k.source_at.y + k.h}));
  paint_hdr(src, 0);
  *texture = picture_of(src, k.h);
  if (k.layer) {
    qvhost::Image& layer = fx.clip("alternative layer").set_image(desc(k.layer_bounds));
    paint_hdr(layer, 40);
    *texture = picture_of(layer, k.h);
  }
  qvhost::Image& out = fx.clip("Output").set_image(desc(k.output));
  fx.param("origin").set_doubles({k.origin[0], k.origin[1]});
  fx.param("orientation").set_double(k.orientation);
  fx.param("size").set_double(k.size);
  fx.param("repeat x").set_double(k.repeat_x);
  fx.param("repeat y").set_double(k.repeat_y);
  fx.param("origin offset x").set_double(k.origin_offset_x);
  fx.param("origin offset y").set_double(k.origin_offset_y);
  fx.param("rotation offset x").set_double(k.rotation_offset_x);
  fx.param("rotation offset y").set_double(k.rotation_offset_y);
  fx.param("aspect").set_double(k.aspect);
  fx.param("shear axis").set_double(k.shear_axis);
  fx.param("shear strength").set_double(k.shear_strength);
  fx.param("plane").set_double(k.plane);
  fx.param("z axis").set_double(k.z_axis);
  fx.param("distance falloff").set_double(k.falloff);
  fx.param("falloff curve").set_double(k.curve);
  fx.param("outside x assume").set_choice(k.mode_x - 1);
  fx.param("outside y assume").set_choice(k.mode_y - 1);
  fx.param("outside color").set_doubles({k.outside[0], k.outside[1], k.outside[2], k.outside[3]});
  fx.param("antialias").set_int(k.antialias);
  qvhost::RenderOptions options;
  options.render_scale = k.render_scale;
  EXPECT_EQ(fx.render(options), kOfxStatOK);
  return picture_of(out, k.h).v;  // rows from the top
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
    paint_bars(fx.clip("Source").set_image(image(depth, w, h)));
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
// A project that is neither the frame nor placed at (0, 0).
TEST_F(ZembaTorvoPlugin, OverlayFollowsTheProjectOffsetAndSize) {
  expect_origin_overlay_draws_and_drags(instance(), {360, 270}, {-40, 25});
}
#endif

// The plane may show any part of the source: a 10 x 10 window asks for the
// source's whole region of definition, and the output's is the source's.
TEST_F(ZembaTorvoPlugin, RegionOfInterestIsTheWholeSource) {
  qvhost::Instance& fx = instance();
  fx.set_project({64, 48}, {0, 0});
  qvhost::ImageDesc desc = image(Depth::Byte, 50, 40, 7, 3);
  paint_bars(fx.clip("Source").set_image(desc));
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
  paint_bars(source);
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
    paint_bars(fx.clip("Source").set_image(image(depth, w, h)));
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
  paint_bars(picture);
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
  for (std::vector<double> colour :
       {std::vector<double>{1e30, -1e30, 1e300, 1e300}, std::vector<double>{DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX},
        std::vector<double>{-DBL_MAX, DBL_MAX, 0, -DBL_MAX}, std::vector<double>{DBL_MAX, 0, -DBL_MAX, 0}})
    settings.push_back(
        {"outside color " + shown(colour[0]) + "," + shown(colour[1]) + "," + shown(colour[2]) + "," + shown(colour[3]),
         [colour](qvhost::Instance& fx) { fx.param("outside color").set_doubles(colour); }});
  for (int choice : {0, 1, 2})
    settings.push_back({"outside modes " + std::to_string(choice), [choice](qvhost::Instance& fx) {
                          fx.param("outside x assume").set_choice(choice);
                          fx.param("outside y assume").set_choice(2 - choice);
                          fx.param("size").set_double(0.2);
                        }});
  const int w = 6, h = 5;
  // One load of the bundle, a fresh instance per setting.
  qvhost::Plugin& plugin = load();
  for (double plane : {0.0, 40.0}) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(setting.what + ", plane " + shown(plane));
      qvhost::Instance& fx = plugin.create_instance(kOfxImageEffectContextFilter);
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

// At render scale 0.37 the pixel scale is 1 / 0.37 rounded to single
// precision, 2.7027028 (not 2.7027027027): a 3 x 3 picture R = (97x + 31y)
// mod 256, G = (53x + 151y) mod 256, B = (29x + 211y) mod 256 under "plane"
// 40 comes out as its formulas give it, byte for byte; alpha at (2, 1) is 254.
TEST_F(ZembaTorvoPlugin, RenderScaleOfThirtySevenHundredthsRoundsThePixelScale) {
  Look k;
  k.what = "render scale 0.37";
  k.w = k.h = 3;
  k.output = {0, 0, 3, 3};
  k.render_scale = {0.37, 0.37};
  k.plane = 40;
  k.primes = true;
  Texture texture;
  const std::vector<double> out = render_look(instance(), k, Depth::Byte, &texture);
  const std::vector<double> expected = expected_plane(k, texture, 255);
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i], std::trunc(std::min(std::max(expected[i], 0.0), 255.0))) << "value " << i;
  EXPECT_EQ(out[(1 * 3 + 2) * 4 + 3], 254);
}

// Settings that part x from y, the source from the output and the texture
// from both, each against the formulas, in float with values up to 100:
// every x/y pair at unequal values, angles whose sign shows, render scale
// and pixel aspect unequal in x and y, bounds that start apart, a straight
// output. A value read for the wrong axis or the wrong image, or an angle of
// the wrong sign, moves the texture by pixels.
TEST_F(ZembaTorvoPlugin, SettingsThatPartXFromYMatchTheFormulas) {
  std::vector<Look> looks;
  auto add = [&looks](const char* what, const std::function<void(Look&)>& set) {
    Look k;
    k.what = what;
    k.size = 0.6;
    k.outside[0] = 0.3, k.outside[1] = 0.6, k.outside[2] = 0.1, k.outside[3] = 0.7;
    set(k);
    looks.push_back(k);
  };
  add("repeat x 0.2, repeat y 1.3", [](Look& k) { k.repeat_x = 0.2, k.repeat_y = 1.3, k.size = 0.3; });
  add("repeat x 1.3, repeat y 0.2", [](Look& k) { k.repeat_x = 1.3, k.repeat_y = 0.2, k.size = 0.3; });
  add("origin offset x 0.23, y -0.41", [](Look& k) { k.origin_offset_x = 0.23, k.origin_offset_y = -0.41; });
  add("rotation offset x 0.17, y -0.09 at orientation -35",
      [](Look& k) { k.rotation_offset_x = 0.17, k.rotation_offset_y = -0.09, k.orientation = -35; });
  add("border x, mirror y", [](Look& k) { k.mode_x = 1, k.mode_y = 2, k.size = 0.35; });
  add("mirror x, border y", [](Look& k) { k.mode_x = 2, k.mode_y = 1, k.size = 0.35; });
  add("aspect 0.4", [](Look& k) { k.aspect = 0.4; });
  add("aspect -0.3", [](Look& k) { k.aspect = -0.3; });
  add("orientation -35", [](Look& k) { k.orientation = -35; });
  add("shear axis -25, strength 0.6", [](Look& k) { k.shear_axis = -25, k.shear_strength = 0.6; });
  add("plane -50, z axis 35", [](Look& k) { k.plane = -50, k.z_axis = 35, k.falloff = 1.3; });
  add("plane 40, z axis -70, antialias 2", [](Look& k) { k.plane = 40, k.z_axis = -70, k.antialias = 2; });
  add("render scale 0.5 x 0.8, pixel aspect 1.5, plane 30", [](Look& k) {
    k.render_scale = {0.5, 0.8};
    k.pixel_aspect = 1.5;
    k.plane = 30;
    k.z_axis = -20;
    k.origin[0] = 0.37, k.origin[1] = 0.71;
  });
  add("render scale 0.8 x 0.5, pixel aspect 0.7, offsets, shear, aspect", [](Look& k) {
    k.render_scale = {0.8, 0.5};
    k.pixel_aspect = 0.7;
    k.orientation = 20;
    k.rotation_offset_x = -0.13, k.rotation_offset_y = 0.21;
    k.origin_offset_x = 0.11, k.origin_offset_y = 0.27;
    k.shear_axis = 35, k.shear_strength = -0.4;
    k.aspect = 0.25;
  });
  add("source, output and layer bounds apart", [](Look& k) {
    k.source_at = {3, -2};
    k.output = {5, 1, 15, 8};
    k.layer = true;
    k.layer_bounds = {-4, 7, 5, 13};
    k.origin[0] = 0.42, k.origin[1] = 0.36;
    k.plane = 25;
    k.z_axis = 50;
  });
  add("straight output", [](Look& k) {
    k.straight = true;
    k.repeat_x = 0.4;
    k.plane = 35;
  });
  for (const Look& k : looks) {
    SCOPED_TRACE(k.what);
    Texture texture;
    const std::vector<double> out = render_look(instance(), k, Depth::Float, &texture);
    const std::vector<double> expected = expected_plane(k, texture, 1);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_NEAR(out[i], expected[i], kFormulaTolerance * std::max(1.0, std::fabs(expected[i]))) << "value " << i;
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
    paint_bars(fx.clip("Source").set_image(image(Depth::Byte, 16, 20)));
    ASSERT_EQ(fx.render(), kOfxStatOK);
    queries = host->abort_queries();
  }
  for (int n : {1, 7, queries - 1}) {
    SCOPED_TRACE(n);
    qvhost::Instance& fx = instance(one_processor);
    paint_bars(fx.clip("Source").set_image(image(Depth::Byte, 16, 20)));
    qvhost::Image& out = fx.clip("Output").set_image(image(Depth::Byte, 16, 20));
    out.fill(1, 2, 3, 4);
    expect_abort_at(*host, fx, out, n, queries);
    EXPECT_TRUE(fx.held_images().empty());
  }
}

}  // namespace
