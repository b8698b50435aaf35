// The built glassphere_fx bundle in the headless host: identity, the 28
// parameters the host is told of, the enabled state of "outside color", the
// origin overlay, the region of interest, the sphere's size in pixels,
// renders at the three depths with and without the refraction layer,
// settings that part x from y and the images' bounds against the sphere's
// formulas (render scale 0.37 byte for byte), no NaN from finite settings
// and abort.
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

#include "tests/effects/abort_rows.h"
#include "tests/effects/described_parameter.h"
#include "tests/effects/point_overlay_check.h"
#include "host/headless_host.h"
#include "tests/effects/plugin_host_fixture.h"
#include "tests/effects/source_frame.h"
#include "tests/filters/edge_reference.h"
#include "ofxOld.h"

namespace {

// 8-bit and 16-bit renders against the float one, in units of the 8-bit
// step: the inputs are the same 8-bit values, each depth truncates its store.
constexpr double kDepthTolerance = 2.0 / 255;
// Float renders against the formulas written out in the test, relative to the
// value's size: the same operations, up to their order and the store.
constexpr double kFormulaTolerance = 1e-6;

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

// ---- The sphere worked out on its own --------------------------------------
//
// The glass sphere's arithmetic written out from its formulas, for renders
// whose settings part x from y and the source from the output and the
// refraction layer: the origin from the normalised point, the reference
// factor, the pixel scale rounded to single precision, the rim, the
// sub-samples, the refraction, the light, the coverage and the alpha rules.

// One render's settings: the geometry of the three images (the layer is the
// refraction layer; a 40 x 30 source by default), then parameters.
struct Sphere : SourceFrame {
  Sphere() : SourceFrame(40, 30) {}
  const char* what;
  qvhost::Depth depth = qvhost::Depth::Float;
  double hdr = 1;                       // colour values scaled by this (float only)
  double origin[2] = {0.5, 0.5};
  double direction = 0, radius_x = 300, radius_y = 220, refraction = 30;
  int antialias = 2, outside_mode = 1;
  double outside_color[3] = {1, 1, 1};
  double light_direction = 340, light_inclination = 25, light_color[3] = {1, 1, 1};
  double diffuse = 0.1, specular = 1, glossiness = 4, back_light = 1, light_fresnel = 0.7, light_curve = 1;
  double material[3] = {1, 1, 1};
  double color_fresnel = 0, color_curve = 1, transparency = 1, transparency_fresnel = 0, transparency_curve = 1;
};

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiValue = 3.141592653589793;

// The expected output, rows from the top, as the store receives it.
std::vector<double> expected_sphere(const Sphere& k, const Picture& source, const Picture& seen, const Picture& out) {
  const double max = k.depth == qvhost::Depth::Byte ? 255 : k.depth == qvhost::Depth::Short ? 65535 : 1;
  // "origin" in the common coordinates: canonical x over the pixel aspect,
  // y down from the source's top.
  const double cx =
      k.source_at.x * k.pixel_aspect / k.render_scale.x + k.origin[0] * k.w * k.pixel_aspect / k.render_scale.x;
  const double cy = k.source_at.y / k.render_scale.y + k.origin[1] * k.h / k.render_scale.y;
  const double origin_x = cx * k.render_scale.x / k.pixel_aspect, origin_y = k.h - cy * k.render_scale.y;
  const double f = k.w / (k.render_scale.x * 640) + k.h / (k.render_scale.y * 480);
  const double radius_x = f * k.radius_x, radius_y = f * k.radius_y, refraction = f * k.refraction;
  const double direction = k.direction / -360 * kTwoPi;
  const double light_angle = kPiValue - k.light_direction / 360 * kTwoPi;
  const double inclination = k.light_inclination / 360 * kTwoPi;
  const double scale_x = static_cast<float>(k.pixel_aspect / k.render_scale.x);
  const double scale_y = static_cast<float>(1 / k.render_scale.y);
  double Lc[3], Oc[3], Mc[3];
  for (int c = 0; c < 3; ++c)
    Lc[c] = max * k.light_color[c], Oc[c] = max * k.outside_color[c], Mc[c] = max * k.material[c];
  const double Lx = std::sin(light_angle) * std::sin(inclination), Ly = std::cos(light_angle) * std::sin(inclination);
  const double Lz = std::cos(inclination);
  double R, q, ax, ay;
  if (radius_y > radius_x) {
    R = radius_y, q = radius_x / radius_y, ax = radius_y / radius_x, ay = 1;
  } else {
    R = radius_x, q = radius_y / radius_x, ax = 1, ay = radius_x / radius_y;
  }
  const double sd = std::sin(direction), cd = std::cos(direction), sm = std::sin(-direction), cm = std::cos(-direction);
  const double ox = origin_x - out.x_offset, oy = origin_y - out.y_offset;
  const double p = 100 * k.glossiness;
  std::vector<double> result;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      // The source under the pixel; transparent black beyond the source.
      const int ux = static_cast<int>(x + out.x_offset - source.x_offset);
      const int uy = static_cast<int>(y + out.y_offset - source.y_offset);
      const bool has_under = ux >= 0 && ux < source.w && uy >= 0 && uy < source.h;
      double under[4] = {0, 0, 0, 0};
      if (has_under)
        for (int c = 0; c < 4; ++c) under[c] = source.at(ux, uy, c);
      const double dx = (x - ox) * scale_x, dy = (y - oy) * scale_y;
      const double u = cd * dx - sd * dy, v = sd * dx + cd * dy;
      const double e = (R - std::sqrt((u * ax) * (u * ax) + (v * ay) * (v * ay))) * q;
      int n = k.antialias;
      if (std::fabs(e) <= 1) n = std::max(n, 5);
      double S[3] = {0, 0, 0}, SA = 0, F = 0, B = 0, Z = 0;
      int hits = 0;
      if (e > -1) {
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            const double xs = x - 0.5 + (j + 0.5) / n, ys = y - 0.5 + (i + 0.5) / n;
            const double dxs = (xs - ox) * scale_x, dys = (ys - oy) * scale_y;
            const double uh = (cd * dxs - sd * dys) / radius_x, vh = (sd * dxs + cd * dys) / radius_y;
            const double nx = cm * uh - sm * vh, ny = sm * uh + cm * vh;
            const double w = 1 - nx * nx - ny * ny;
            if (!(w > 0)) continue;
            const double nz = std::sqrt(w);
            ++hits;
            Z += nz;
            const double d = (nx * Lx + ny * Ly) + nz * Lz;
            double T[3] = {2 * d * nx, 2 * d * ny, 2 * d * nz + 1};
            const double length = std::sqrt((T[0] * T[0] + T[1] * T[1]) + T[2] * T[2]);
            for (double& t : T) t /= length;
            const double hs = std::max(0.0, std::pow((T[0] * Lx + T[1] * Ly) + T[2] * Lz, p));
            const double hb = std::max(0.0, std::pow((T[2] * Lz - T[0] * Lx) - T[1] * Ly, p));
            if (d < 0) {
              B += (k.specular * (hs + hb) - k.diffuse * d) * k.transparency * max * k.back_light;
            } else {
              F += max * (k.diffuse * d + k.specular * hs);
              B += max * k.specular * hb * k.transparency * k.back_light;
            }
            const double r = refraction / nz;
            double sx = xs - nx * r / scale_x + (out.x_offset - seen.x_offset);
            double sy = ys - ny * r / scale_y + (out.y_offset - seen.y_offset);
            const bool inside_x = sx >= 0 && sx < seen.w, inside_y = sy >= 0 && sy < seen.h;
            sx = edge_position(sx, seen.w, k.outside_mode);
            sy = edge_position(sy, seen.h, k.outside_mode);
            if (k.outside_mode == 4 && !(inside_x && inside_y)) {
              for (int c = 0; c < 3; ++c) S[c] += Oc[c];
              SA += max;
              continue;
            }
            const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
            const double ex = sx - ix, ey = sy - iy;
            const int jx = ix < seen.w - 1 ? ix + 1 : ix, jy = iy < seen.h - 1 ? iy + 1 : iy;
            double s[4];
            for (int c = 0; c < 4; ++c)
              s[c] = (1 - ey) * (1 - ex) * seen.at(ix, iy, c) + (1 - ey) * ex * seen.at(jx, iy, c) +
                     ex * ey * seen.at(jx, jy, c) + (1 - ex) * ey * seen.at(ix, jy, c);
            for (int c = 0; c < 3; ++c) S[c] += s[c] * s[3] / max;
            SA += s[3];
          }
      }
      if (hits == 0) {  // outside: the source as it is
        for (double c : under) result.push_back(c);
        continue;
      }
      double Ca[3];
      for (int c = 0; c < 3; ++c) Ca[c] = S[c] / hits;
      const double A = SA / hits, Fm = F / hits, Bm = B / hits, z = Z / hits;
      if (k.straight)
        for (double& c : Ca) c = c * A / max;
      const double cf = k.color_fresnel * std::pow(1 - z, k.color_curve);
      double G[4], Rc[4], P[4], res[4];
      for (int c = 0; c < 3; ++c) G[c] = Mc[c] + (max - Mc[c]) * cf;
      G[3] = max;
      for (int c = 0; c < 3; ++c) Rc[c] = Ca[c] * G[c] / max;
      Rc[3] = A * G[3] / max;
      const double tb = k.transparency_fresnel < 0 ? 1 - z : z;
      const double te =
          k.transparency - std::pow(tb, k.transparency_curve) * k.transparency * std::fabs(k.transparency_fresnel);
      for (int c = 0; c < 4; ++c) P[c] = G[c] + (Rc[c] - G[c]) * te;
      const double lf = k.light_fresnel * std::pow(1 - z, k.light_curve);
      for (int c = 0; c < 3; ++c) res[c] = (1 - lf) * (P[c] + (Lc[c] * G[c] * Bm + Lc[c] * Fm * max) / (max * max));
      res[3] = P[3] + (max * G[3] * Bm + max * Fm * max) / (max * max);
      const bool integer = k.depth != qvhost::Depth::Float;
      auto clamp = [&](double* px) {
        for (int c = 0; c < 4; ++c)
          if (integer || c == 3) px[c] = std::min(std::max(px[c], 0.0), max);
      };
      clamp(res);
      if (hits < n * n) {
        const double cov = static_cast<double>(hits) / (n * n);
        for (double& c : res) c *= cov;
        if (has_under) {
          res[3] += under[3] * (1 - cov);
          for (int c = 0; c < 3; ++c) res[c] += under[c] * (under[3] / max) * (1 - cov);
        }
        clamp(res);
      }
      const double top = std::max(std::max(res[0], res[1]), res[2]);
      if (top > res[3]) res[3] = std::min(top, max);
      if (k.straight && res[3] > 0)
        for (int c = 0; c < 3; ++c) res[c] *= max / res[3];
      for (double c : res) result.push_back(c);
    }
  return result;
}

class GlassphereHostTest : public PluginHostTest {
 protected:
  const char* bundle_variable() const override { return "QV_GLASSPHERE_BUNDLE"; }

  // Renders the sphere in the headless host; the source and the layer carry
  // opaque-ish colour bars (alpha varies where `straight`, colours scaled by
  // `hdr`). Gives the output and, through the pointers, the pictures the
  // formulas read.
  std::vector<double> render_sphere(const Sphere& k, Picture* source, Picture* seen, Picture* out) {
    qvhost::Instance& fx = instance();
    set_source_project(fx, k);
    auto desc = [&](OfxRectI bounds) { return frame_image(k, k.depth, bounds); };
    const double max = max_of(k.depth);
    auto bars = [&](qvhost::Image& img, int seed) {
      const OfxRectI b = img.bounds();
      for (int y = 0; y < b.y2 - b.y1; ++y)
        for (int x = 0; x < b.x2 - b.x1; ++x) {
          const int v[3] = {(x * 37 + y * 11 + seed) % 256, (x * 5 + y * 53 + 3 * seed) % 256,
                            (x * 19 + y * 7 + 7 * seed) % 256};
          for (int c = 0; c < 3; ++c) img.set(b.x1 + x, b.y1 + y, c, v[c] / 255.0 * max * k.hdr);
          img.set(b.x1 + x, b.y1 + y, 3, k.straight ? (64 + (x * 29 + y * 13) % 192) / 255.0 * max : max);
        }
    };
    bars(fx.clip("Source").set_image(desc({k.source_at.x, k.source_at.y, k.source_at.x + k.w, k.source_at.y + k.h})),
         0);
    if (k.layer) bars(fx.clip("refraction layer").set_image(desc(k.layer_bounds)), 90);
    fx.clip("Output").set_image(desc(k.output));
    fx.param("origin").set_doubles({k.origin[0], k.origin[1]});
    fx.param("direction").set_double(k.direction);
    fx.param("radius x").set_double(k.radius_x);
    fx.param("radius y").set_double(k.radius_y);
    fx.param("refraction").set_double(k.refraction);
    fx.param("antialias").set_int(k.antialias);
    fx.param("outside assume").set_choice(k.outside_mode - 1);
    fx.param("outside color").set_doubles({k.outside_color[0], k.outside_color[1], k.outside_color[2]});
    fx.param("light direction").set_double(k.light_direction);
    fx.param("light inclination").set_double(k.light_inclination);
    fx.param("light color").set_doubles({k.light_color[0], k.light_color[1], k.light_color[2]});
    fx.param("light diffuse").set_double(k.diffuse);
    fx.param("light specular").set_double(k.specular);
    fx.param("light glossiness").set_double(k.glossiness);
    fx.param("light back ligh").set_double(k.back_light);
    fx.param("light fresnel").set_double(k.light_fresnel);
    fx.param("light fresnel curve").set_double(k.light_curve);
    fx.param("material color").set_doubles({k.material[0], k.material[1], k.material[2]});
    fx.param("material color fresnel").set_double(k.color_fresnel);
    fx.param("material color curve").set_double(k.color_curve);
    fx.param("material transparency").set_double(k.transparency);
    fx.param("material transparency fresnel").set_double(k.transparency_fresnel);
    fx.param("material fresnel curve").set_double(k.transparency_curve);
    qvhost::RenderOptions options;
    options.render_scale = k.render_scale;
    EXPECT_EQ(fx.render(options), kOfxStatOK);
    *source = picture_of(*fx.clip("Source").image(), k.h);
    *seen = k.layer ? picture_of(*fx.clip("refraction layer").image(), k.h) : *source;
    *out = picture_of(*fx.clip("Output").image(), k.h);
    return out->v;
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

#ifdef QV_HOST_HAS_GL
TEST_F(GlassphereHostTest, OverlayDrawsAtTheOriginAndDragsIt) { expect_origin_overlay_draws_and_drags(instance()); }
// A project that is neither the frame nor placed at (0, 0).
TEST_F(GlassphereHostTest, OverlayFollowsTheProjectOffsetAndSize) {
  expect_origin_overlay_draws_and_drags(instance(), {360, 270}, {-40, 25});
}
#endif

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
        paint_bars(layer.set_image(image(qvhost::Depth::Byte, 8, 6)), 1);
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
  paint_bars(fx.clip("Source").set_image(image(qvhost::Depth::Byte, 64, 48)), 0);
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
      paint_bars(fx.clip("Source").set_image(image(depth, w, h)), 0);
      fx.clip("Output").set_image(image(depth, w, h));
      if (layer != None) {
        const qvhost::Depth layer_depth =
            layer == Same ? depth : depth == qvhost::Depth::Byte ? qvhost::Depth::Float : qvhost::Depth::Byte;
        paint_bars(fx.clip("refraction layer").set_image(image(layer_depth, w, h)), 101);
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
    paint_bars(fx.clip("Source").set_image(image(qvhost::Depth::Float, 40, 30)), 0);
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
// largest values of both signs, each "outside assume", and pairs that meet
// infinities, over a float picture with values up to 100. An infinite result
// may stay infinite.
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
  // Pairs whose products or mixes meet an infinity against 0 or the other
  // infinity: no light or no glass colour under an overflowing light, an
  // overflowing glass colour seen through no transparency or under an
  // overflowing light of the other sign.
  const std::vector<std::pair<const char*, std::function<void(qvhost::Instance&)>>> pairs = {
      {"light color 0, diffuse max",
       [](qvhost::Instance& fx) {
         fx.param("light color").set_doubles({0, 0, 0});
         fx.param("light diffuse").set_double(U);
       }},
      {"material color 0, specular max",
       [](qvhost::Instance& fx) {
         fx.param("material color").set_doubles({0, 0, 0});
         fx.param("light specular").set_double(U);
       }},
      {"material color max and -max, transparency 0",
       [](qvhost::Instance& fx) {
         fx.param("material color").set_doubles({U, -U, 0});
         fx.param("material transparency").set_double(0);
       }},
      {"material color max, light color -max",
       [](qvhost::Instance& fx) {
         fx.param("material color").set_doubles({U, U, U});
         fx.param("light color").set_doubles({-U, -U, -U});
       }},
      {"material color -max, diffuse max",
       [](qvhost::Instance& fx) {
         fx.param("material color").set_doubles({-U, -U, -U});
         fx.param("light diffuse").set_double(U);
       }},
      {"outside color max seen through black glass",
       [](qvhost::Instance& fx) {
         fx.param("outside assume").set_choice(3);
         fx.param("outside color").set_doubles({U, U, U});
         fx.param("refraction").set_double(-2000);
         fx.param("material color").set_doubles({0, 0, 0});
       }},
  };
  for (const auto& pair : pairs) settings.push_back({pair.first, pair.second});
  const int w = 12, h = 9;
  // One load of the bundle, a fresh instance per setting.
  qvhost::Plugin& plugin = load();
  // 2 x 2 sub-samples inside, 5 x 5 on the rim.
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.what);
    qvhost::Instance& fx = plugin.create_instance(kOfxImageEffectContextFilter);
    fx.set_project({double(w), double(h)}, {0, 0});
    qvhost::Image& src = fx.clip("Source").set_image(image(qvhost::Depth::Float, w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) src.set(x, y, c, c == 3 ? 1 : 100.0 * ((x * 7 + y * 3 + c * 5) % 11) / 10);
    fx.clip("Output").set_image(image(qvhost::Depth::Float, w, h));
    // Semi-axes of about 5 and 4 pixels at this frame's reference factor.
    fx.param("radius x").set_double(140);
    fx.param("radius y").set_double(110);
    fx.param("antialias").set_int(2);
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

// At render scale 0.37 the pixel scale is 1 / 0.37 rounded to single
// precision: a 64 x 48 picture under "refraction" 40 comes out as the
// formulas give it, byte for byte, the rim included.
TEST_F(GlassphereHostTest, RenderScaleOfThirtySevenHundredthsRoundsThePixelScale) {
  Sphere k;
  k.what = "render scale 0.37";
  k.depth = qvhost::Depth::Byte;
  k.w = 64, k.h = 48;
  k.output = {0, 0, 64, 48};
  k.render_scale = {0.37, 0.37};
  k.radius_x = 35, k.radius_y = 50;  // the defaults
  k.refraction = 40;
  k.antialias = 1;
  Picture source, seen, out;
  const std::vector<double> got = render_sphere(k, &source, &seen, &out);
  const std::vector<double> expected = expected_sphere(k, source, seen, out);
  ASSERT_EQ(got.size(), expected.size());
  int glass = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], std::trunc(expected[i])) << "pixel " << i / 4 % 64 << "," << i / 4 / 64 << " c" << i % 4;
    glass += got[i] != source.v[i];
  }
  EXPECT_GT(glass, 100);
}

// Settings that part x from y, the source from the output and the
// refraction layer from both, each against the formulas, in float with
// values up to 100 where it says so: unequal radii and render scales, a
// pixel aspect, angles whose sign shows, bounds that start apart, a straight
// source and output, and the outside modes under a strong refraction.
TEST_F(GlassphereHostTest, SettingsThatPartXFromYMatchTheFormulas) {
  std::vector<Sphere> spheres;
  auto add = [&spheres](const char* what, const std::function<void(Sphere&)>& set) {
    Sphere k;
    k.what = what;
    k.origin[0] = 0.47, k.origin[1] = 0.55;
    set(k);
    spheres.push_back(k);
  };
  add("radii 300 x 220, direction -30", [](Sphere& k) { k.direction = -30; });
  add("radii 200 x 330, direction 25, hdr", [](Sphere& k) {
    k.radius_x = 200, k.radius_y = 330, k.direction = 25;
    k.hdr = 100;
  });
  add("light direction -50, inclination -35", [](Sphere& k) {
    k.light_direction = -50, k.light_inclination = -35;
    k.diffuse = 0.7, k.glossiness = 2;
  });
  add("light direction 70, inclination 130, back light", [](Sphere& k) {
    k.light_direction = 70, k.light_inclination = 130;
    k.back_light = 0.6, k.transparency = 0.7;
  });
  add("render scale 0.5 x 0.8, pixel aspect 1.5", [](Sphere& k) {
    k.render_scale = {0.5, 0.8};
    k.pixel_aspect = 1.5;
    k.direction = 20;
    k.origin[0] = 0.37, k.origin[1] = 0.61;
  });
  add("render scale 0.8 x 0.5, pixel aspect 0.7", [](Sphere& k) {
    k.render_scale = {0.8, 0.5};
    k.pixel_aspect = 0.7;
    k.radius_x = 260, k.radius_y = 180;
  });
  add("source, output and layer bounds apart", [](Sphere& k) {
    k.source_at = {3, -2};
    k.output = {6, 1, 38, 26};
    k.layer = true;
    k.layer_bounds = {-5, 4, 27, 31};
    k.refraction = 60;
    k.origin[0] = 0.42, k.origin[1] = 0.36;
  });
  add("output reaching beyond the source", [](Sphere& k) {
    k.output = {-3, 2, 44, 28};
    k.radius_x = 520;
  });
  add("straight source and output", [](Sphere& k) {
    k.straight = true;
    k.transparency_fresnel = -0.6;
    k.material[0] = 0.8, k.material[1] = 0.5, k.material[2] = 0.9;
    k.color_fresnel = 0.5;
  });
  for (int mode : {1, 2, 3, 4})
    add("outside modes under refraction -400", [mode](Sphere& k) {
      k.outside_mode = mode;
      k.refraction = -400;
      k.outside_color[0] = 0.2, k.outside_color[1] = 0.7, k.outside_color[2] = 0.4;
      k.origin[0] = 0.3, k.origin[1] = 0.7;
    });
  for (const Sphere& k : spheres) {
    SCOPED_TRACE(std::string(k.what) + ", outside mode " + std::to_string(k.outside_mode));
    Picture source, seen, out;
    const std::vector<double> got = render_sphere(k, &source, &seen, &out);
    const std::vector<double> expected = expected_sphere(k, source, seen, out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], kFormulaTolerance * std::max(1.0, std::fabs(expected[i])))
          << "pixel " << i / 4 % out.w << "," << i / 4 / out.w << " c" << i % 4;
  }
}

// One processor, one band of rows in order: an abort ends the render as done
// and leaves every row after the one that saw it untouched, whether the abort
// comes at the first row, inside the sphere or at the last row.
TEST_F(GlassphereHostTest, AbortEndsTheRenderAsDone) {
  qvhost::HostConfig one_processor;
  one_processor.cpu_count = 1;
  int queries;
  {
    qvhost::Instance& fx = instance(one_processor);
    paint_bars(fx.clip("Source").set_image(image(qvhost::Depth::Short, 32, 24)), 0);
    ASSERT_EQ(fx.render(), kOfxStatOK);
    queries = host->abort_queries();
  }
  for (int n : {1, 5, 13, queries - 1}) {
    SCOPED_TRACE(n);
    qvhost::Instance& fx = instance(one_processor);
    paint_bars(fx.clip("Source").set_image(image(qvhost::Depth::Short, 32, 24)), 0);
    qvhost::Image& out = fx.clip("Output").set_image(image(qvhost::Depth::Short, 32, 24));
    out.fill(1, 2, 3, 4);
    fx.param("radius x").set_double(200);
    fx.param("antialias").set_int(2);
    expect_abort_at(*host, fx, out, n, queries);
    EXPECT_TRUE(fx.held_images().empty());
  }
}

}  // namespace
