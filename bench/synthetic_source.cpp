#include "bench/synthetic_source.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace qvbench {
namespace {

struct Spot {
  double x, y;      // centre, as a fraction of the width and height
  double radius;    // as a fraction of the smaller side
  double r, g, b;   // colour at the centre
};

// A small fixed generator, so the picture never depends on the standard library.
class Lcg {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;  // [0, 1)
  }

 private:
  std::uint64_t state_ = 0x5157424E43480001ULL;
};

std::vector<Spot> make_spots() {
  std::vector<Spot> spots;
  Lcg rng;
  for (int i = 0; i < 16; ++i) {
    Spot s;
    s.x = 0.05 + 0.9 * rng.next();
    s.y = 0.05 + 0.9 * rng.next();
    s.radius = 0.01 + 0.05 * rng.next();
    // Half near white, half bright and saturated, so both lightness and hue ranges bite.
    if (i % 2 == 0) {
      s.r = s.g = s.b = 0.92 + 0.08 * rng.next();
    } else {
      const double hue = rng.next() * 6.0;
      const double f = hue - std::floor(hue);
      const int sector = static_cast<int>(hue) % 6;
      const double table[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f},
                                  {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
      s.r = table[sector][0];
      s.g = table[sector][1];
      s.b = table[sector][2];
    }
    spots.push_back(s);
  }
  return spots;
}

}  // namespace

std::vector<float> make_synthetic_rgba(int width, int height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("empty synthetic frame");
  const std::vector<Spot> spots = make_spots();
  const double side = std::min(width, height);
  std::vector<float> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const double v = (y + 0.5) / height;
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width;
      // Gradients: hue and lightness change across the frame.
      double r = 0.10 + 0.55 * u;
      double g = 0.08 + 0.45 * v;
      double b = 0.35 * (1.0 - u) + 0.25 * v;
      for (const Spot& s : spots) {
        const double dx = (u - s.x) * width / side;
        const double dy = (v - s.y) * height / side;
        const double d2 = (dx * dx + dy * dy) / (s.radius * s.radius);
        if (d2 >= 1.0) continue;
        const double w = (1.0 - d2) * (1.0 - d2);
        r += (s.r - r) * w;
        g += (s.g - g) * w;
        b += (s.b - b) * w;
      }
      float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<float>(r);
      p[1] = static_cast<float>(g);
      p[2] = static_cast<float>(b);
      p[3] = 1.0f;
    }
  }
  return rgba;
}

namespace {

template <typename T>
void write_rows(const std::vector<float>& rgba, qvhost::Image& image, double max) {
  const int w = image.width();
  const int h = image.height();
  for (int row = 0; row < h; ++row) {
    // Row `row` of the picture (top first) is the image's line h - 1 - row when the
    // image stores bottom-up, which pixel_address hides.
    const OfxRectI b = image.bounds();
    T* out = static_cast<T*>(image.pixel_address(b.x1, b.y2 - 1 - row));
    const float* in = &rgba[static_cast<std::size_t>(row) * w * 4];
    for (int i = 0; i < w * 4; ++i) {
      if constexpr (std::is_floating_point<T>::value)
        out[i] = in[i];
      else
        out[i] = static_cast<T>(std::lround(std::clamp(static_cast<double>(in[i]), 0.0, 1.0) * max));
    }
  }
}

}  // namespace

void write_rgba(const std::vector<float>& rgba, qvhost::Image& image) {
  if (image.components() != 4 ||
      rgba.size() != static_cast<std::size_t>(image.width()) * image.height() * 4)
    throw std::invalid_argument("synthetic frame does not match the image");
  switch (image.depth()) {
    case qvhost::Depth::Byte:
      write_rows<unsigned char>(rgba, image, 255.0);
      break;
    case qvhost::Depth::Short:
      write_rows<unsigned short>(rgba, image, 65535.0);
      break;
    case qvhost::Depth::Float:
      write_rows<float>(rgba, image, 1.0);
      break;
    case qvhost::Depth::None:
      throw std::invalid_argument("image without a pixel depth");
  }
}

}  // namespace qvbench
