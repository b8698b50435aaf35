// Helpers shared by the effects' plug-in tests: what the host sent, and float
// pictures brighter than 1 for the blend tests (a dim opaque picture with a
// rectangular highlight, and the float results, Max 1, of the blend modes that
// must stay non-negative there, written out from their formulas on
// premultiplied colours).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/headless_host.h"

// Whether the host sent the instance-changed action to `fx`.
inline bool instance_changed_sent(const qvhost::Instance& fx) {
  for (const qvhost::ActionRecord& a : fx.actions())
    if (a.action == kOfxActionInstanceChanged) return true;
  return false;
}

// The selection block's enabled states after a change, as every selecting effect sets
// them: the channel and bias values only while the effect shows its result ("normal")
// and their own box is on, the enable boxes only in "normal", the fifteen range
// parameters only with "selection enable", and "selection enable" itself always.
inline void expect_selection_block_states(qvhost::Instance& fx, bool normal, bool selection, bool channel,
                                          bool bias) {
  for (const char* n : {"channel enable", "bias enable"}) EXPECT_EQ(fx.param(n).enabled(), normal) << n;
  for (const char* n : {"channel red", "channel green", "channel blue", "channel alpha"})
    EXPECT_EQ(fx.param(n).enabled(), normal && channel) << n;
  for (const char* n : {"bias hue", "bias saturation", "bias lightness"})
    EXPECT_EQ(fx.param(n).enabled(), normal && bias) << n;
  for (const std::string group : {"lightness", "hue", "saturation"})
    for (const char* part : {" start", " end", " climax", " soften", " offset"})
      EXPECT_EQ(fx.param(group + part).enabled(), selection) << group + part;
  EXPECT_TRUE(fx.param("selection enable").enabled());
}

// Opaque everywhere; inside `lit` (host pixel coordinates, x2 and y2 excluded)
// red is `highlight`, green half of it and blue 0.5; elsewhere (0.25, 0.75, 0.1).
inline void paint_highlight(qvhost::Image& img, OfxRectI lit, double highlight) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const bool in = x >= lit.x1 && x < lit.x2 && y >= lit.y1 && y < lit.y2;
      img.set(x, y, 0, in ? highlight : 0.25);
      img.set(x, y, 1, in ? highlight / 2 : 0.75);
      img.set(x, y, 2, in ? 0.5 : 0.1);
      img.set(x, y, 3, 1);
    }
}

// "screen": the larger colour where both exceed 1, f + b x (1 - f) elsewhere.
inline double screen_above_one(double b, double f) { return b > 1 && f > 1 ? std::max(b, f) : f + b * (1 - f); }

// "exclusion": (1 - b) x f + b x (1 - f), 0 where that falls below 0.
inline double exclusion_above_one(double b, double f) { return std::max(0.0, (1 - b) * f + b * (1 - f)); }
