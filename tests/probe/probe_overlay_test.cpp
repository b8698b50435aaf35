// The probe's overlay drawn by the headless host into an offscreen OpenGL context and
// read back (64-bit line only: the 32-bit line has no OpenGL).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "tests/probe/probe_names.h"

namespace {

using namespace qv_probe;

// Reads the plug-in path from QV_PROBE_PLUGIN. When it is unset, a non-fatal failure is recorded
// and an empty string is returned, because building a std::string from a null pointer is undefined
// behaviour.
std::string probe_path() {
  const char* path = std::getenv("QV_PROBE_PLUGIN");
  if (!path) ADD_FAILURE() << "QV_PROBE_PLUGIN is not set (run the test through ctest)";
  return path ? path : "";
}

// The host is declared before the plug-in reference, so it is constructed first and the
// initializer list can load the plug-in from it. The plug-in is a reference obtained from the
// host, so the host must outlive it; reordering these members would load from an unconstructed
// host.
struct Probe {
  explicit Probe(const qvhost::HostConfig& config = qvhost::HostConfig())
      : host(config), plugin(host.load(probe_path())) {}
  qvhost::Host host;
  qvhost::Plugin& plugin;
};

// ----------------------------------------------------------------------------------- overlay

TEST(ProbeOverlay, DrawsASquareAtThePositionInTheMarkerColour) {
  Probe p;
  qvhost::Instance& fx = p.plugin.create_instance(kOfxImageEffectContextFilter);
  ASSERT_TRUE(fx.has_overlay());
  std::string why;
  ASSERT_TRUE(qvhost::Interact::gl_available(&why)) << why;
  qvhost::Interact& overlay = fx.overlay();

  const struct {
    double x, y;
    double colour[4];
    OfxPointD pixel_scale;
  } cases[] = {
      {kPositionDefaultX, kPositionDefaultY, {1, 0, 0, 1}, {1, 1}},
      {70.0, 20.0, {0, 1, 0, 1}, {1, 1}},
      {100.0, 90.0, {0, 0, 1, 1}, {2, 2}},  // zoomed out: two canonical units per pixel
  };
  // The first case relies on the descriptor defaults (40, 30 in red), so parameters are set only
  // from the second case on.
  bool first = true;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "position " << k.x << "," << k.y);
    if (!first) {
      fx.param(kParamPosition).set_doubles({k.x, k.y});
      fx.param(kParamMarkerColour).set_doubles({k.colour[0], k.colour[1], k.colour[2], k.colour[3]});
    }
    first = false;
    qvhost::DrawOptions o;
    o.width = 96;
    o.height = 80;
    o.pixel_scale = k.pixel_scale;
    o.background = {0.0, 0.0, 0.0};
    const qvhost::DrawResult r = overlay.draw(o);
    ASSERT_TRUE(r.available) << r.error;
    EXPECT_EQ(r.status, kOfxStatOK);

    // Uses the same options as the draw, including pixel_scale, so the expected centre follows the
    // zoom of each case.
    const OfxPointI c = qvhost::Framebuffer::to_pixel(o, {k.x, k.y});
    const std::array<unsigned char, 4> want = {
        static_cast<unsigned char>(k.colour[0] * 255), static_cast<unsigned char>(k.colour[1] * 255),
        static_cast<unsigned char>(k.colour[2] * 255), 255};
    // With a half size of 4, in is 3 and out is 6. Samples at ±3 lie inside the square, which is 8
    // screen pixels wide at any zoom, and samples at 6 lie outside it with margin for edge
    // rasterisation.
    const int in = static_cast<int>(kMarkerHalfSize) - 1;   // inside the square, in pixels
    const int out = static_cast<int>(kMarkerHalfSize) + 2;  // clearly outside it
    for (const OfxPointI d : {OfxPointI{0, 0}, OfxPointI{in, in}, OfxPointI{-in, -in}, OfxPointI{in, -in}}) {
      const auto px = r.pixels.pixel(c.x + d.x, c.y + d.y);
      EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 3), std::vector<int>(want.begin(), want.begin() + 3))
          << "inside at " << d.x << "," << d.y;
    }
    for (const OfxPointI d : {OfxPointI{out, 0}, OfxPointI{-out, 0}, OfxPointI{0, out}, OfxPointI{0, -out}}) {
      const auto px = r.pixels.pixel(c.x + d.x, c.y + d.y);
      EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 3), (std::vector<int>{0, 0, 0}))
          << "outside at " << d.x << "," << d.y;
    }
  }
}

}  // namespace
