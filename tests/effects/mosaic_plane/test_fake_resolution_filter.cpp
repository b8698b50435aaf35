// The mosaic plane's filter through the filter tests' fake host: tile means
// worked out by hand, the cases that must give the source back, a reference of
// the projection written out step by step for the other settings, the offset
// layer, thread counts, memory, abort and the settings a host may let through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "effects/mosaic_plane/fake_resolution_filter.h"
#include "fake_host.h"
#include "filters/matrix3.h"
#include "image_fixture.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegree = 6.283185307179586 / 360;

// The filter's fields as the render entry fills them (angles in radians).
struct Settings {
  double origin_x = 0, origin_y = 0;
  double orientation = 0, plane = 0, z_axis = 0, share_axis = 0;
  double resolution = 15, aspect = 0;
  double rotation_offset_x = 0, rotation_offset_y = 0, origin_offset_x = 0, origin_offset_y = 0;
  double shear_strength = 0;
  int subsamples = 1;
  double pixel_scale_x = 1, pixel_scale_y = 1;
  double offset_scale = 1;
  int alter = kMosaicAlterSize;
};

template <class Image>
using FilterOf = FakeResolutionFilter<decltype(Image::array), decltype(Image::array)>;

template <class Image>
int run(FakeHost& host, const Settings& s, const Image& source, Image& output, const Image* layer = nullptr) {
  FilterOf<Image> f(&host);
  f.source = source.array;
  f.output = output.array;
  f.origin_x = s.origin_x;
  f.origin_y = s.origin_y;
  f.orientation = s.orientation;
  f.plane = s.plane;
  f.z_axis = s.z_axis;
  f.share_axis = s.share_axis;
  f.resolution = s.resolution;
  f.aspect = s.aspect;
  f.rotation_offset_x = s.rotation_offset_x;
  f.rotation_offset_y = s.rotation_offset_y;
  f.origin_offset_x = s.origin_offset_x;
  f.origin_offset_y = s.origin_offset_y;
  f.shear_strength = s.shear_strength;
  f.subsamples = s.subsamples;
  f.pixel_scale_x = s.pixel_scale_x;
  f.pixel_scale_y = s.pixel_scale_y;
  f.offset_scale = s.offset_scale;
  f.alter = s.alter;
  if (layer == nullptr) return f.render(0, 1);
  f.offset_image = layer->array;
  return f.render_with_offset_layer(0, 1);
}

// ---- a reference of the test's own, one sub-sample after the other ----------------------

struct RefPlane {
  double sO, cO, sO2, cO2, scale;
  Matrix3 m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Point3 n;
};

RefPlane ref_plane(double orientation, double plane, double z_axis, double scale) {
  RefPlane p;
  p.scale = scale;
  p.sO = std::sin(orientation);
  p.cO = std::cos(orientation);
  p.sO2 = std::sin(orientation + kHalfPi);
  p.cO2 = std::cos(orientation + kHalfPi);
  const double sZ = std::sin(z_axis), cZ = std::cos(z_axis);
  const double w = std::sqrt(cZ * cZ);
  const double sigma = cZ / w;
  Matrix3 t = Matrix3(0, 0, sigma, 0, 1, 0, -sigma, 0, 0) * Matrix3(1, 0, 0, 0, w, -sZ, 0, sZ, w);
  const Matrix3 ti = t.inverse();
  Matrix3 r = t;
  r *= Matrix3(std::cos(plane), -std::sin(plane), 0, std::sin(plane), std::cos(plane), 0, 0, 0, 1);
  r *= ti;
  p.m = r.inverse();
  p.n = Point3(0, 0, 1) * r;
  if (std::fabs(p.n.x) < 1e-5) p.n.x = 0;
  if (std::fabs(p.n.y) < 1e-5) p.n.y = 0;
  if (std::fabs(p.n.z) < 1e-5) p.n.z = 0;
  return p;
}

// Floor as the grid takes it: truncation, minus one below zero.
bool ref_index(double v, int size, long long* out) {
  if (!(std::fabs(v) < 2e9)) return false;
  long long f = static_cast<long long>(v);
  if (v < 0) --f;
  *out = f + size / 2;
  return *out >= 0 && *out < size;
}

template <class Image>
struct Reference {
  using Pixel = typename Image::Pixel;
  Settings s;  // with the filter's own additions applied
  int w, h;
  const Image& source;
  const Image* layer;
  std::vector<float> cells;  // five floats a cell

  Reference(Settings settings, const Image& source, int w, int h, const Image* layer)
      : s(settings), w(w), h(h), source(source), layer(layer), cells(static_cast<size_t>(w) * h * 5, 0.0f) {
    s.orientation += kHalfPi;
    s.z_axis += kHalfPi;
    s.origin_offset_x += 0.5;
    s.origin_offset_y += 0.5;
    s.resolution = 1 / (s.resolution > 0 ? s.resolution : 0.001);
    if (s.subsamples < 1) s.subsamples = 1;
  }

  RefPlane plane_at(int j, int i, int image_x, int image_y) const {
    double m = 0;
    if (layer) {
      const auto& a = layer->array;
      int x = image_x - a.x_offset + j, y = image_y - a.y_offset + i;
      x = std::min(std::max(x, 0), a.width - 1);
      y = std::min(std::max(y, 0), a.height - 1);
      const Pixel& p = a.pixel(x, y);
      if (Pixel::integer_channels)
        m = s.offset_scale * (1.0 / (3.0 * Pixel::Max)) * (int(p.red()) + int(p.green()) + int(p.blue())) *
            (p.alpha() / double(Pixel::Max));
      else
        m = s.offset_scale * (1.0 / 3.0) * float(float(p.red() + p.green()) + p.blue()) * p.alpha();
    }
    double o = s.orientation, pl = s.plane, z = s.z_axis, scale = s.resolution;
    if (s.alter == 1) scale = s.resolution / (m + 1);
    else if (s.alter == 2) o += m;
    else if (s.alter == 3) pl += m;
    else z += m;
    return ref_plane(o, pl, z, scale);
  }

  long long cell(const RefPlane& p, double x, double y) const {
    const double D = (s.pixel_scale_x * w + s.pixel_scale_y * h) * 0.5;
    const double dx = (s.origin_x - x) * s.pixel_scale_x, dy = (s.origin_y - y) * s.pixel_scale_y;
    const double px = (x * s.pixel_scale_x - s.pixel_scale_x * w * 0.5) / D;
    const double py = (y * s.pixel_scale_y - s.pixel_scale_y * h * 0.5) / D;
    const double den = (p.n.x * px + p.n.z) + p.n.y * py;
    if (den == 0) return -1;
    const double t = (0 - (p.n.x * dx + p.n.y * dy)) / den;
    if (!(D > 1 + t)) return -1;
    const Point3 q = Point3(dx + px * t, dy + py * t, t) * p.m;
    const double u = q.x * p.scale + s.rotation_offset_x, v = p.scale * q.y + s.rotation_offset_y;
    double kx, ky;
    if (s.aspect > 0) {
      kx = 1 - s.aspect;
      ky = 1 / (1 - s.aspect);
    } else {
      kx = 1 / (1 + s.aspect);
      ky = 1 + s.aspect;
    }
    const double X = (p.sO * u + p.sO2 * v - s.rotation_offset_x) * kx;
    const double Y = (p.cO * u + p.cO2 * v + s.rotation_offset_y) * ky;
    const double sS = std::sin(s.share_axis), cS = std::cos(s.share_axis);
    const double sS2 = std::sin(s.share_axis + kHalfPi), cS2 = std::cos(s.share_axis + kHalfPi);
    const double g = (X - s.origin_x) * sS + (Y - s.origin_y) * cS;
    const double X2 = X + sS2 * g * s.shear_strength + s.origin_offset_x;
    const double Y2 = Y + g * cS2 * s.shear_strength + s.origin_offset_y;
    long long cx, cy;
    if (!ref_index(X2, w, &cx) || !ref_index(Y2, h, &cy)) return -1;
    return cy * w + cx;
  }

  // Source pixel (j, i), transparent black outside the source.
  void src(int j, int i, double* v) const {
    const auto& a = source.array;
    for (int c = 0; c < 4; ++c) v[c] = 0;
    if (j < a.width && i < a.height)
      for (int c = 0; c < 4; ++c) v[c] = static_cast<double>(a.pixel(j, i).channel[c]);
  }

  // The stored output values, four per pixel, row by row; the output array's
  // offsets place it against the layer.
  std::vector<double> render(int out_x_offset = 0, int out_y_offset = 0) {
    const int n = s.subsamples;
    const double st = 1.0 / n;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const RefPlane p = plane_at(j, i, source.array.x_offset, source.array.y_offset);
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) {
            const long long c = cell(p, (l + 0.5) * st + (j - 0.5), k * st + (0.5 * st + (i - 0.5)));
            if (c < 0) continue;
            double v[4];
            src(j, i, v);
            for (int ch = 0; ch < 4; ++ch) cells[c * 5 + ch] += static_cast<float>(v[ch]);
            cells[c * 5 + 4] += 1.0f;
          }
      }
    std::vector<double> out;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const RefPlane p = plane_at(j, i, out_x_offset, out_y_offset);
        int hits = 0;
        double sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) {
            const long long c = cell(p, (l + 0.5) * st + (j - 0.5), k * st + (0.5 * st + (i - 0.5)));
            if (c < 0 || cells[c * 5 + 4] == 0) continue;
            ++hits;
            for (int ch = 0; ch < 4; ++ch) sum[ch] += double(cells[c * 5 + ch]) * (1 / double(cells[c * 5 + 4]));
          }
        const double inv = hits > 0 ? 1.0 / hits : 0.0, frac = hits / double(n * n);
        double v[4];
        src(j, i, v);
        for (int ch = 0; ch < 4; ++ch) {
          const double o = v[ch] + (sum[ch] * inv - v[ch]) * frac;
          out.push_back(Pixel::integer_channels ? std::trunc(o) : double(float(o)));
        }
      }
    return out;
  }
};

template <class Image>
std::vector<double> values(const Image& image) {
  std::vector<double> v;
  for (int y = 0; y < image.array.height; ++y)
    for (int x = 0; x < image.array.width; ++x)
      for (int c = 0; c < 4; ++c) v.push_back(static_cast<double>(image.array.pixel(x, y).channel[c]));
  return v;
}

template <class Image>
Image noise(int w, int h, uint32_t seed, double hdr = 1.0) {
  (void)hdr;
  Image image(w, h);
  image.fill_noise(seed);
  if constexpr (!Image::Pixel::integer_channels)
    for (auto& p : image.pixels)
      for (float& c : p.channel) c *= static_cast<float>(hdr);
  return image;
}

Settings centred(int w, int h) {
  Settings s;
  s.origin_x = w / 2;
  s.origin_y = h / 2;
  return s;
}

// ---- tests -------------------------------------------------------------------------------

// The plane faces the viewer: 15 x 15 tiles, one centred on the origin pixel,
// each pixel the truncated float mean of its tile, alpha included.
TEST(FakeResolution, DefaultsGiveTheTruncatedMeanOfEachTileAroundTheOrigin) {
  const int w = 40, h = 34;
  FakeHost host;
  Image8 src = noise<Image8>(w, h, 7);
  Image8 out(w, h);
  const Settings s = centred(w, h);  // (20, 17)
  ASSERT_EQ(run(host, s, src, out), host.status_ok());
  auto tile = [](int v, int o) { return static_cast<int>(std::floor((v - o + 7.5) / 15)); };
  std::map<std::pair<int, int>, std::vector<double>> sums;  // four float sums and a count
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<double>& t = sums[{tile(x, 20), tile(y, 17)}];
      if (t.empty()) t.assign(5, 0.0);
      for (int c = 0; c < 4; ++c) t[c] = static_cast<float>(t[c] + src.at(x, y).channel[c]);
      t[4] += 1;
    }
  EXPECT_EQ(sums.size(), 9u);  // 3 x 3 tiles cut by the borders
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::vector<double>& t = sums[{tile(x, 20), tile(y, 17)}];
      for (int c = 0; c < 4; ++c) {
        const double mean = t[c] * (1 / t[4]);
        const double v = src.at(x, y).channel[c];
        ASSERT_EQ(out.at(x, y).channel[c], std::trunc(v + (mean - v) * 1.0)) << x << "," << y << " " << c;
      }
    }
  EXPECT_EQ(host.live_blocks(), 0);
}

TEST(FakeResolution, AFullTileOf255ShowsTheTruncated254) {
  FakeHost host;
  Settings s = centred(7, 7);  // origin (3, 3), a pixel centre
  s.resolution = 7;
  Image8 src(7, 7), out(7, 7);
  src.fill(255, 255, 255, 255);
  ASSERT_EQ(run(host, s, src, out), host.status_ok());
  for (const auto& p : out.pixels) expect_channels(p, 254, 254, 254, 254);
  Image16 src16(7, 7), out16(7, 7);
  src16.fill(65535, 65535, 65535, 65535);
  ASSERT_EQ(run(host, s, src16, out16), host.status_ok());
  for (const auto& p : out16.pixels) expect_channels(p, 65534, 65534, 65534, 65534);
}

// Settings under which every pixel keeps its source value exactly: cells of
// one pixel, and planes that vanish or settings that throw every sub-sample
// out of the grid (also where the cell coordinate would leave the int range).
TEST(FakeResolution, SettingsThatGiveTheSourceBackInEveryDepth) {
  struct Case {
    const char* what;
    void (*apply)(Settings&);
  };
  const Case cases[] = {
      {"resolution 1", [](Settings& s) { s.resolution = 1; }},
      {"resolution 1, antialis 1 in a 3x3 reading", [](Settings& s) { s.resolution = 1; }},
      {"aspect 1", [](Settings& s) { s.aspect = 1; }},
      {"aspect -1", [](Settings& s) { s.aspect = -1; }},
      {"origin offset beyond int", [](Settings& s) { s.origin_offset_x = 3e9; }},
      {"origin offset -1e300", [](Settings& s) { s.origin_offset_y = -1e300; }},
      {"shear not a number", [](Settings& s) {
         s.shear_strength = std::numeric_limits<double>::quiet_NaN();
       }},
      {"infinite rotation offset", [](Settings& s) { s.rotation_offset_x = INFINITY; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = centred(23, 17);
    c.apply(s);
    FakeHost host;
    Image8 s8 = noise<Image8>(23, 17, 3), o8(23, 17);
    Image16 s16 = noise<Image16>(23, 17, 4), o16(23, 17);
    ImageF sf = noise<ImageF>(23, 17, 5, 3.75), of(23, 17);  // up to 3.75: HDR
    ASSERT_EQ(run(host, s, s8, o8), host.status_ok());
    ASSERT_EQ(run(host, s, s16, o16), host.status_ok());
    ASSERT_EQ(run(host, s, sf, of), host.status_ok());
    EXPECT_EQ(o8.bytes(), s8.bytes());
    EXPECT_EQ(o16.bytes(), s16.bytes());
    EXPECT_EQ(of.bytes(), sf.bytes());
  }
}

// Tilted, turned, sheared and squeezed planes, several sub-samples: the
// output against the reference, value for value, in the three depths.
TEST(FakeResolution, PlanesInPerspectiveMatchTheReference) {
  struct Case {
    const char* what;
    void (*apply)(Settings&);
  };
  const Case cases[] = {
      {"tilted plane", [](Settings& s) { s.plane = 70 * kDegree; s.z_axis = -20 * kDegree; }},
      {"turned cells", [](Settings& s) { s.orientation = -30 * kDegree; s.resolution = 6; }},
      {"shear and aspect", [](Settings& s) {
         s.share_axis = 40 * kDegree; s.shear_strength = 0.7; s.aspect = 0.35; s.resolution = 5;
       }},
      {"negative aspect and offsets", [](Settings& s) {
         s.aspect = -0.5; s.rotation_offset_x = 0.3; s.rotation_offset_y = -1.2; s.origin_offset_x = 0.25;
         s.origin_offset_y = -2; s.resolution = 4;
       }},
      {"antialis 2 on a tilted plane", [](Settings& s) {
         s.subsamples = 2; s.plane = 50 * kDegree; s.z_axis = 35 * kDegree; s.resolution = 3;
       }},
      {"antialis 3, non-square pixels", [](Settings& s) {
         s.subsamples = 3; s.pixel_scale_x = 2; s.pixel_scale_y = 0.5; s.orientation = 0.4; s.resolution = 4;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int w = 29, h = 21;
    Settings s = centred(w, h);
    s.origin_x = 11.3;
    c.apply(s);
    FakeHost host;
    Image8 s8 = noise<Image8>(w, h, 11), o8(w, h);
    Image16 s16 = noise<Image16>(w, h, 12), o16(w, h);
    ImageF sf = noise<ImageF>(w, h, 13, 2.5), of(w, h);
    ASSERT_EQ(run(host, s, s8, o8), host.status_ok());
    ASSERT_EQ(run(host, s, s16, o16), host.status_ok());
    ASSERT_EQ(run(host, s, sf, of), host.status_ok());
    EXPECT_EQ(values(o8), Reference<Image8>(s, s8, w, h, nullptr).render());
    EXPECT_EQ(values(o16), Reference<Image16>(s, s16, w, h, nullptr).render());
    EXPECT_EQ(values(of), Reference<ImageF>(s, sf, w, h, nullptr).render());
  }
}

// Beyond the horizon of a tilted plane every sub-sample misses: those pixels
// keep the source exactly, and with antialis 2 the pixels at the horizon are
// blended with the source by the share of their sub-samples that hit.
TEST(FakeResolution, ATiltedPlaneLeavesThePictureBeyondItsHorizon) {
  const int w = 24, h = 30;
  Settings s = centred(w, h);
  s.plane = 80 * kDegree;
  s.resolution = 3;
  s.subsamples = 2;
  FakeHost host;
  Image8 src = noise<Image8>(w, h, 21), out(w, h);
  ASSERT_EQ(run(host, s, src, out), host.status_ok());
  Reference<Image8> ref(s, src, w, h, nullptr);
  EXPECT_EQ(values(out), ref.render());
  int kept = 0, changed = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && out.at(x, y).channel[c] == src.at(x, y).channel[c];
      (same ? kept : changed) += 1;
    }
  EXPECT_GT(kept, w);     // at least a row of misses
  EXPECT_GT(changed, w);  // and a plane
}

// "resolution" 0 or below acts as 0.001: a cell scale of 1000, cells of a
// thousandth of a pixel; only the origin pixel lands in the grid, in a cell
// of its own.
TEST(FakeResolution, ResolutionAtOrBelowZeroIsAThousandth) {
  const int w = 13, h = 9;
  Image8 src = noise<Image8>(w, h, 31);
  for (double r : {0.0, -4.0, 0.001}) {
    SCOPED_TRACE(r);
    Settings s = centred(w, h);
    s.resolution = r;
    FakeHost host;
    Image8 out(w, h);
    ASSERT_EQ(run(host, s, src, out), host.status_ok());
    EXPECT_EQ(out.bytes(), src.bytes());
  }
}

TEST(FakeResolution, AntialisBelowOneCountsAsOne) {
  const int w = 17, h = 12;
  Image16 src = noise<Image16>(w, h, 41);
  std::vector<unsigned char> one;
  for (int n : {1, 0, -5}) {
    Settings s = centred(w, h);
    s.resolution = 4;
    s.subsamples = n;
    FakeHost host;
    Image16 out(w, h);
    ASSERT_EQ(run(host, s, src, out), host.status_ok());
    if (n == 1) one = out.bytes();
    EXPECT_EQ(out.bytes(), one) << n;
  }
}

// ---- the offset layer --------------------------------------------------------------------

TEST(FakeResolution, ABlackOffsetLayerEqualsNoLayerAndWhiteHalvesTheCellScale) {
  const int w = 31, h = 22;
  for (int alter : {1, 2, 3, 4}) {
    SCOPED_TRACE(alter);
    Settings s = centred(w, h);
    s.alter = alter;
    s.plane = 30 * kDegree;
    s.resolution = 5;
    FakeHost host;
    ImageF src = noise<ImageF>(w, h, 51, 4.0);
    ImageF plain(w, h), black_out(w, h);
    ImageF black(7, 5);  // smaller than the output: read with clamped coordinates
    black.fill(0, 0, 0, 1);
    ASSERT_EQ(run(host, s, src, plain), host.status_ok());
    ASSERT_EQ(run(host, s, src, black_out, &black), host.status_ok());
    EXPECT_EQ(black_out.bytes(), plain.bytes());
  }
  // White and opaque with "offset scale" 1 gives m = 1: "size" halves the cell
  // scale, which is "resolution" doubled.
  Settings s = centred(w, h);
  s.resolution = 5;
  Settings doubled = s;
  doubled.resolution = 10;
  FakeHost host;
  Image8 src = noise<Image8>(w, h, 52), white_out(w, h), plain(w, h);
  Image8 white(3, 3);
  white.fill(255, 255, 255, 255);
  ASSERT_EQ(run(host, s, src, white_out, &white), host.status_ok());
  ASSERT_EQ(run(host, doubled, src, plain), host.status_ok());
  EXPECT_EQ(white_out.bytes(), plain.bytes());
}

// A layer that varies per pixel, in each "alter" mode and depth, against the
// reference; also with the output placed apart from the source, in x, in y
// and in both by unequal amounts, where the output pass can land in cells that
// nothing was added to.
TEST(FakeResolution, AVaryingOffsetLayerMatchesTheReference) {
  const int w = 26, h = 19;
  for (int alter : {1, 2, 3, 4}) {
    for (auto [apart, apart_y] : {std::pair<int, int>{0, 0}, {4, 0}, {0, -3}, {3, 5}}) {
      SCOPED_TRACE(::testing::Message() << "alter " << alter << " apart " << apart << ", " << apart_y);
      Settings s = centred(w, h);
      s.alter = alter;
      s.resolution = 4;
      s.offset_scale = 1.5;
      s.subsamples = 2;
      s.z_axis = 0.3;
      s.plane = 0.4;
      FakeHost host;
      Image8 src8 = noise<Image8>(w, h, 61), out8(w, h);
      ImageF srcf = noise<ImageF>(w, h, 62, 1.5), outf(w, h);
      Image8 layer8(20, 15);
      ImageF layerf(20, 15);
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
          const double v = x < 10 ? 1.0 : (x + y) % 3 / 2.0;
          layer8.set(x, y, 255 * v, 200 * v, 100, 255);
          layerf.set(x, y, v, 0.8 * v, 0.4, 1);
        }
      out8.array.x_offset = outf.array.x_offset = apart;
      out8.array.y_offset = outf.array.y_offset = apart_y;
      layer8.array.x_offset = layerf.array.x_offset = 2;
      layer8.array.y_offset = layerf.array.y_offset = -1;
      ASSERT_EQ(run(host, s, src8, out8, &layer8), host.status_ok());
      ASSERT_EQ(run(host, s, srcf, outf, &layerf), host.status_ok());
      EXPECT_EQ(values(out8), Reference<Image8>(s, src8, w, h, &layer8).render(apart, apart_y));
      EXPECT_EQ(values(outf), Reference<ImageF>(s, srcf, w, h, &layerf).render(apart, apart_y));
    }
  }
}

// ---- images of other sizes ---------------------------------------------------------------

TEST(FakeResolution, AnOutputLargerThanTheSourceReadsTransparentBlackOutside) {
  const int w = 18, h = 14;
  Settings s = centred(w, h);
  s.resolution = 4;
  s.subsamples = 2;
  FakeHost host;
  Image8 src = noise<Image8>(11, 9, 71), out(w, h);
  ASSERT_EQ(run(host, s, src, out), host.status_ok());
  EXPECT_EQ(values(out), Reference<Image8>(s, src, w, h, nullptr).render());
  expect_channels(out.at(w - 1, h - 1), 0, 0, 0, 0);  // its cell lies wholly outside the source
}

TEST(FakeResolution, AnEmptyImageRendersNothingAndSucceeds) {
  for (int w : {0, 5}) {
    FakeHost host;
    Image8 src(w, w == 0 ? 4 : 0), out(w, w == 0 ? 4 : 0);
    EXPECT_EQ(run(host, centred(w, 4), src, out), host.status_ok());
    EXPECT_EQ(host.allocation_count(), 0);
    EXPECT_EQ(host.progress_count(), 0);
  }
}

// ---- threads, memory and abort -----------------------------------------------------------

// The rows add into the cells in one order whatever the number of workers, so
// every depth gives the same bytes, also with one cell of the whole picture,
// whose float sums round (in 8-bit too: 172800 sub-samples pass 2^24).
TEST(FakeResolution, OneThreeAndEightWorkersGiveTheSameBytes) {
  const int w = 160, h = 120;
  for (double resolution : {7.0, 400.0}) {
    for (int subsamples : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << "resolution " << resolution << " antialis " << subsamples);
      Settings s = centred(w, h);
      s.resolution = resolution;
      s.subsamples = subsamples;
      s.plane = 20 * kDegree;
      ImageF srcf = noise<ImageF>(w, h, 81, 7.3);
      Image16 src16 = noise<Image16>(w, h, 82);
      Image8 src8 = noise<Image8>(w, h, 83);
      std::vector<unsigned char> first8, first16, firstf;
      for (int threads : {1, 3, 8}) {
        FakeHost host;
        host.set_processors(threads);
        host.set_threads(threads);
        Image8 o8(w, h);
        Image16 o16(w, h);
        ImageF of(w, h);
        ASSERT_EQ(run(host, s, src8, o8), host.status_ok());
        ASSERT_EQ(run(host, s, src16, o16), host.status_ok());
        ASSERT_EQ(run(host, s, srcf, of), host.status_ok());
        ImageF layer(w, h);
        layer.fill_noise(84);
        ImageF ol(w, h);
        ASSERT_EQ(run(host, s, srcf, ol, &layer), host.status_ok());
        if (threads == 1) {
          first8 = o8.bytes();
          first16 = o16.bytes();
          firstf = of.bytes();
          const std::vector<unsigned char> l = ol.bytes();
          firstf.insert(firstf.end(), l.begin(), l.end());
          continue;
        }
        std::vector<unsigned char> f = of.bytes();
        const std::vector<unsigned char> l = ol.bytes();
        f.insert(f.end(), l.begin(), l.end());
        EXPECT_EQ(o8.bytes(), first8) << threads;
        EXPECT_EQ(o16.bytes(), first16) << threads;
        EXPECT_EQ(f, firstf) << threads;
        EXPECT_EQ(host.live_blocks(), 0);
      }
    }
  }
}

TEST(FakeResolution, TheLastBandTakesTheRowsLeftOver) {
  const int w = 9, h = 10;  // 3 bands of 3 rows, the last of 4
  Settings s = centred(w, h);
  s.resolution = 2;
  FakeHost host;
  host.set_processors(3);
  Image8 src = noise<Image8>(w, h, 91), out(w, h);
  ASSERT_EQ(run(host, s, src, out), host.status_ok());
  EXPECT_EQ(values(out), Reference<Image8>(s, src, w, h, nullptr).render());
  // Accumulate pass, one call a row; output pass, one a row.
  const std::vector<ProgressCall> calls = host.progress_calls();
  ASSERT_EQ(calls.size(), 2u * h);
  for (int r = 0; r < h; ++r) {
    EXPECT_EQ(calls[r].done, r);
    EXPECT_EQ(calls[r].total, 2 * h);
    EXPECT_EQ(calls[h + r].done, h + r);
    EXPECT_EQ(calls[h + r].total, 2 * h);
  }
}

TEST(FakeResolution, WithoutMemoryNothingRunsAndNothingLeaks) {
  const int w = 12, h = 8;
  Settings s = centred(w, h);
  Image16 src = noise<Image16>(w, h, 101);
  // The cell grid, the column table, the grid row marks and the waiting rows
  // are the first four blocks.
  for (int k : {0, 1, 2, 3, 4}) {
    FakeHost host;
    if (k == 0)
      host.refuse_all_allocations();
    else
      host.refuse_allocation(k);
    Image16 out = noise<Image16>(w, h, 102);
    const std::vector<unsigned char> before = out.bytes();
    EXPECT_EQ(run(host, s, src, out), host.status_out_of_memory()) << k;
    EXPECT_EQ(out.bytes(), before);
    EXPECT_EQ(host.progress_count(), 0);
    EXPECT_EQ(host.live_blocks(), 0);
  }
  // A row without a buffer of its own adds while it projects, in its turn: the same result.
  FakeHost reference_host;
  Image16 expected(w, h);
  ASSERT_EQ(run(reference_host, s, src, expected), reference_host.status_ok());
  for (int k : {5, 8, 13}) {
    FakeHost host;
    host.set_threads(3);
    host.refuse_allocation(k);
    Image16 out(w, h);
    EXPECT_EQ(run(host, s, src, out), host.status_ok()) << k;
    EXPECT_EQ(out.bytes(), expected.bytes()) << k;
    EXPECT_EQ(host.live_blocks(), 0);
  }
}

// An abort stops at once: no further progress call, and the rows the output
// pass had not reached keep what they held; in both passes (their first and
// last rows), with and without an offset layer.
TEST(FakeResolution, AnAbortStopsAndReleasesEverything) {
  const int w = 10, h = 6;
  Settings s = centred(w, h);
  s.resolution = 3;
  Image8 src = noise<Image8>(w, h, 111);
  Image8 layer = noise<Image8>(4, 3, 113);
  const Image8* const layers[] = {nullptr, &layer};
  for (const Image8* offset : layers) {
    for (int n : {1, h, h + 1, h + 2, 2 * h}) {  // accumulate pass, output pass
      SCOPED_TRACE(::testing::Message() << (offset ? "offset layer, " : "") << "abort at " << n);
      FakeHost host;
      host.abort_from_call(n);
      Image8 out = noise<Image8>(w, h, 112);
      const std::vector<double> before = values(out);
      EXPECT_EQ(run(host, s, src, out, offset), FakeHost::kAbortStatus);
      EXPECT_EQ(host.progress_count(), n);
      EXPECT_EQ(host.live_blocks(), 0);
      const int written = n > h ? n - h : 0;  // output rows finished before the abort
      const std::vector<double> after = values(out);
      for (size_t i = static_cast<size_t>(written) * w * 4; i < after.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << i;
    }
  }
}

}  // namespace
