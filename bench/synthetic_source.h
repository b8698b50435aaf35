// The deterministic picture every benchmark renders: colour gradients over the whole
// frame and a fixed set of soft bright spots, so selections by lightness, hue and
// saturation find something at every size.
#pragma once

#include <vector>

#include "host/headless_host.h"

namespace qvbench {

// RGBA floats in 0..1, top row first, `width * height * 4` values. The spots are placed
// relative to the frame, so every size shows the same picture.
std::vector<float> make_synthetic_rgba(int width, int height);

// Writes `rgba` (as made above, same size) into a host image of any depth: integer depths
// get the value scaled to the channel maximum and rounded.
void write_rgba(const std::vector<float>& rgba, qvhost::Image& image);

}  // namespace qvbench
