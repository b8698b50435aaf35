// The origin overlay of an effect in the headless host: drawn at the point
// and dragged by the pen.
#pragma once

#include <gtest/gtest.h>

#include "host/headless_host.h"

// The overlay is registered on every host but Nuke, where "origin" stays an
// ordinary 2D parameter. make_instance(config) makes an instance on a host of
// that configuration.
template <class C_Make>
void expect_overlay_everywhere_but_on_nuke(C_Make make_instance) {
  EXPECT_TRUE(make_instance(qvhost::HostConfig()).has_overlay());
  qvhost::HostConfig nuke;
  nuke.name = "uk.co.thefoundry.nuke";
  qvhost::Instance& fx = make_instance(nuke);
  EXPECT_FALSE(fx.has_overlay());
  EXPECT_EQ(fx.param("origin").type(), kOfxParamTypeDouble2D);
}

#ifdef QV_HOST_HAS_GL
// The project of `size` from `offset` (canonical), by default 640 x 480 from
// (0, 0); origin (0.25, 0.75) lies at offset + (0.25, 0.75) x size. Grabbing
// the target and moving the pen by a tenth of the width to the right and a
// tenth of the height down moves the origin by that motion over the project
// size. Set on the instance before anything else.
inline void expect_origin_overlay_draws_and_drags(qvhost::Instance& fx, OfxPointD size = {640, 480},
                                                  OfxPointD offset = {0, 0}) {
  constexpr double kTolerance = 1e-9;
  fx.set_project(size, offset);
  fx.param("origin").set_doubles({0.25, 0.75});
  qvhost::Interact& overlay = fx.overlay();
  // The viewport shows the project, one screen pixel per canonical unit
  // scaled to fit 640 x 480.
  qvhost::DrawOptions options;
  options.width = 640;
  options.height = 480;
  options.origin = offset;
  options.pixel_scale = {size.x / 640, size.y / 480};
  qvhost::DrawResult drawn = overlay.draw(options);
  if (!drawn.available) GTEST_SKIP() << drawn.error;
  auto lit_near = [&](OfxPointD c) {
    const OfxPointI p = qvhost::Framebuffer::to_pixel(options, c);
    int lit = 0;
    for (int dy = -20; dy <= 20; ++dy)
      for (int dx = -20; dx <= 20; ++dx) {
        const auto px = drawn.pixels.pixel(p.x + dx, p.y + dy);
        if (px[0] + px[1] + px[2] > 0) ++lit;
      }
    return lit;
  };
  const OfxPointD at = {offset.x + 0.25 * size.x, offset.y + 0.75 * size.y};
  EXPECT_GT(lit_near(at), 20);
  EXPECT_EQ(lit_near({offset.x + 0.5 * size.x, offset.y + 0.5 * size.y}), 0);
  // Where the origin would be drawn if the project offset were left out.
  if (offset.x != 0 || offset.y != 0) {
    EXPECT_EQ(lit_near({0.25 * size.x, 0.75 * size.y}), 0);
  }

  // Grab the target and move the pen: the origin moves by that motion over
  // the project size.
  qvhost::PenOptions pen;
  static_cast<qvhost::DrawOptions&>(pen) = options;
  pen.position = at;
  overlay.pen_motion(pen);
  EXPECT_EQ(overlay.pen_down(pen), kOfxStatOK);
  pen.position = {at.x + 0.1 * size.x, at.y - 0.1 * size.y};
  EXPECT_EQ(overlay.pen_motion(pen), kOfxStatOK);
  const auto sets = fx.param("origin").plugin_sets();
  ASSERT_FALSE(sets.empty());
  EXPECT_NEAR(sets.back().values.at(0), 0.25 + 0.1, kTolerance);
  EXPECT_NEAR(sets.back().values.at(1), 0.75 - 0.1, kTolerance);
  EXPECT_EQ(overlay.pen_up(pen), kOfxStatOK);
}
#endif
