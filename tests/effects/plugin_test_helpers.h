// Helpers shared by the effects' plug-in tests: what the host sent, and float
// pictures brighter than 1 for the blend tests (a dim opaque picture with a
// rectangular highlight, and the float results, Max 1, of the blend modes that
// must stay non-negative there, written out from their formulas on
// premultiplied colours).
#pragma once

#include <algorithm>

#include "host/headless_host.h"

// Whether the host sent the instance-changed action to `fx`.
inline bool instance_changed_sent(const qvhost::Instance& fx) {
  for (const qvhost::ActionRecord& a : fx.actions())
    if (a.action == kOfxActionInstanceChanged) return true;
  return false;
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
