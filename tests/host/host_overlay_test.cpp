// Overlay drawing in the headless OpenGL context, and pen events.
#include <gtest/gtest.h>

#include "tests/host/raw_fixture.h"

namespace {

TEST(Overlay, DrawsInCanonicalCoordinatesAndTakesPenEvents) {
  std::string why;
  if (!qvhost::Interact::gl_available(&why)) GTEST_SKIP() << why;
  qvhost_test::RawInstance r;
  ASSERT_TRUE(r.fx.has_overlay());
  qvhost::Interact& overlay = r.fx.overlay();

  // The square of 8x8 screen pixels sits on "point" (32, 16) in red.
  qvhost::DrawOptions o;
  o.width = 64;
  o.height = 48;
  o.background = {0.0, 0.0, 1.0};
  qvhost::DrawResult d = overlay.draw(o);
  ASSERT_TRUE(d.available) << d.error;
  EXPECT_EQ(d.status, kOfxStatOK);
  EXPECT_EQ(d.pixels.pixel(32, 16), (std::array<unsigned char, 4>{255, 0, 0, 255}));
  EXPECT_EQ(d.pixels.pixel(5, 5), (std::array<unsigned char, 4>{0, 0, 255, 255}));

  // Two canonical units per pixel, viewport starting at (-10, -10): the point is at pixel
  // (21, 13) and the square still 8 pixels wide.
  o.origin = {-10.0, -10.0};
  o.pixel_scale = {2.0, 2.0};
  d = overlay.draw(o);
  const OfxPointI at = qvhost::Framebuffer::to_pixel(o, {32.0, 16.0});
  EXPECT_EQ(at.x, 21);
  EXPECT_EQ(at.y, 13);
  EXPECT_EQ(d.pixels.pixel(at.x, at.y)[0], 255);
  EXPECT_EQ(d.pixels.pixel(at.x + 3, at.y)[0], 255);
  EXPECT_EQ(d.pixels.pixel(at.x + 6, at.y)[0], 0);
  EXPECT_EQ(d.projection_before, d.projection_after);

  qvhost::PenOptions pen;
  pen.position = {10.0, 20.0};
  EXPECT_EQ(overlay.pen_down(pen), kOfxStatOK);
  EXPECT_EQ(r.fx.param("point").values(), (std::vector<double>{10.0, 20.0}));
  EXPECT_EQ(overlay.redraw_requests(), 1);
  EXPECT_EQ(overlay.pen_up(pen), kOfxStatReplyDefault);
}

}  // namespace
