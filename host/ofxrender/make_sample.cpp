// Draws the project's sample picture: a night scene with light sources, a neon line,
// stars, lit windows in dark buildings, saturated shapes, a grey ramp and a hue strip.
// It tests what the effects react to: bright highlights, saturated colours, smooth
// gradients and dark areas. The picture is computed, so it is the same on every run.
//
//   qv_make_sample OUTPUT [--width W] [--height H] [--depth byte|short|float]
//
// PNG output is 8-bit (byte, the default) or 16-bit (short); an .exr output is float
// and keeps the light sources brighter than 1.
#include "host/ofxrender/image_io.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Colour {
  float r, g, b;
};

Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, float s) { return {a.r * s, a.g * s, a.b * s}; }
Colour mix(Colour a, Colour b, float t) { return a * (1.0f - t) + b * t; }

float square(float v) { return v * v; }

// Fully saturated colour of a hue in 0..1.
Colour hue_colour(float hue) {
  const float h = (hue - std::floor(hue)) * 6.0f;
  const float f = h - std::floor(h);
  switch (static_cast<int>(h)) {
    case 0: return {1.0f, f, 0.0f};
    case 1: return {1.0f - f, 1.0f, 0.0f};
    case 2: return {0.0f, 1.0f, f};
    case 3: return {0.0f, 1.0f - f, 1.0f};
    case 4: return {f, 0.0f, 1.0f};
    default: return {1.0f, 0.0f, 1.0f - f};
  }
}

struct Light {
  float x, y;       // centre, in picture heights
  float core;       // radius of the flat bright core
  float halo;       // width of the soft halo
  Colour colour;    // colour of the core (may exceed 1)
};

struct Star {
  float x, y, brightness;
};

// The scene in coordinates measured in picture heights: y = 0 at the top, 1 at the
// bottom, x from 0 to the aspect ratio.
class Scene {
 public:
  explicit Scene(float aspect) : aspect_(aspect) {
    // A small linear congruential generator with a fixed seed places the stars.
    std::uint32_t seed = 20261213u;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 48; ++i) {
      const float x = next() * aspect_;
      const float y = next() * 0.34f;
      const float b = 0.35f + 1.2f * next() * next();
      stars_.push_back({x, y, b});
    }
    lights_ = {
        {aspect_ * 0.82f, 0.17f, 0.030f, 0.060f, {3.0f, 2.9f, 2.7f}},    // white moon-like lamp
        {aspect_ * 0.19f, 0.15f, 0.016f, 0.045f, {2.6f, 1.3f, 0.35f}},   // orange lamp
        {aspect_ * 0.52f, 0.22f, 0.012f, 0.035f, {0.6f, 1.9f, 2.4f}},    // cyan lamp
    };
  }

  Colour sample(float x, float y) const {
    Colour c = background(x, y);
    c = shapes(x, y, c);
    c = skyline(x, y, c);
    c = strips(x, y, c);
    return c + lights(x, y);
  }

 private:
  Colour background(float x, float y) const {
    const Colour top{0.04f, 0.035f, 0.11f};
    const Colour bottom{0.004f, 0.004f, 0.012f};
    Colour c = mix(top, bottom, std::fmin(y / 0.9f, 1.0f));
    // A faint violet band along the horizon, warmer towards the left.
    const float band = 0.10f * std::exp(-square((y - 0.62f) / 0.06f));
    c = c + Colour{0.45f - 0.15f * x / aspect_, 0.18f, 0.55f} * band;
    return c;
  }

  Colour shapes(float x, float y, Colour c) const {
    const float w = aspect_;
    // Red disc.
    if (square(x - 0.16f * w) + square(y - 0.50f) < square(0.11f)) c = {0.92f, 0.04f, 0.03f};
    // Green square, overlapped by the red disc's right side.
    if (std::fabs(x - 0.30f * w) < 0.09f && std::fabs(y - 0.55f) < 0.09f) c = {0.05f, 0.78f, 0.12f};
    // Blue triangle.
    {
      const float ax = 0.46f * w, ay = 0.66f, bx = 0.62f * w, by = 0.66f, cx = 0.54f * w, cy = 0.40f;
      const float d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
      const float d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
      const float d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
      const bool negative = d1 < 0.0f || d2 < 0.0f || d3 < 0.0f;
      const bool positive = d1 > 0.0f || d2 > 0.0f || d3 > 0.0f;
      if (!(negative && positive)) c = {0.08f, 0.14f, 0.96f};
    }
    // Magenta ring.
    {
      const float d2 = square(x - 0.74f * w) + square(y - 0.52f);
      if (d2 < square(0.095f) && d2 > square(0.062f)) c = {0.88f, 0.05f, 0.78f};
    }
    // Yellow bar with a warm gradient along it.
    if (x > 0.84f * w && x < 0.97f * w && std::fabs(y - 0.47f) < 0.03f) {
      const float t = (x - 0.84f * w) / (0.13f * w);
      c = mix(Colour{0.98f, 0.90f, 0.05f}, Colour{0.98f, 0.45f, 0.02f}, t);
    }
    // A pale, low-saturation square (a skin-like tone) for the saturation ranges.
    if (std::fabs(x - 0.90f * w) < 0.05f && std::fabs(y - 0.60f) < 0.05f) c = {0.80f, 0.66f, 0.58f};
    return c;
  }

  Colour skyline(float x, float y, Colour c) const {
    // Dark buildings between y = 0.70 and the strips, with a few lit windows.
    const float w = aspect_;
    const float cell = 0.075f;
    const int index = static_cast<int>(x / cell);
    const float heights[] = {0.74f, 0.70f, 0.78f, 0.72f, 0.76f, 0.69f, 0.73f, 0.79f, 0.71f, 0.75f, 0.77f, 0.70f};
    const float top = heights[index % 12];
    if (y >= top && y < 0.86f && x < w) {
      c = {0.006f, 0.006f, 0.009f};
      const float wx = x - static_cast<float>(index) * cell;
      const float wy = y - top;
      const int col = static_cast<int>(wx / 0.018f);
      const int row = static_cast<int>(wy / 0.022f);
      const bool in_window = std::fmod(wx, 0.018f) > 0.006f && std::fmod(wy, 0.022f) > 0.008f && col >= 1 && col <= 3;
      const bool lit = ((index * 7 + row * 5 + col * 3) % 11) == 0;
      if (in_window && lit) c = {1.0f, 0.78f, 0.38f};
    }
    return c;
  }

  Colour strips(float x, float y, Colour c) const {
    const float w = aspect_;
    const float left = 0.04f * w, right = 0.96f * w;
    if (x < left || x >= right) return c;
    const float t = (x - left) / (right - left);
    if (y >= 0.87f && y < 0.92f) return Colour{t, t, t};           // grey ramp, black to white
    if (y >= 0.93f && y < 0.98f) return hue_colour(t);             // hue strip, full saturation
    return c;
  }

  Colour lights(float x, float y) const {
    Colour sum{0.0f, 0.0f, 0.0f};
    for (const Light& light : lights_) {
      const float d = std::sqrt(square(x - light.x) + square(y - light.y));
      float k;
      if (d <= light.core) {
        k = 1.0f;
      } else {
        k = 0.55f * std::exp(-square((d - light.core) / light.halo));
      }
      sum = sum + light.colour * k;
    }
    for (const Star& star : stars_) {
      const float d2 = square(x - star.x) + square(y - star.y);
      sum = sum + Colour{star.brightness, star.brightness, star.brightness * 1.1f} *
                      std::exp(-d2 / square(0.0035f));
    }
    // A pink neon tube from upper left towards the middle.
    {
      const float ax = 0.05f * aspect_, ay = 0.30f, bx = 0.36f * aspect_, by = 0.06f;
      const float vx = bx - ax, vy = by - ay;
      float t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
      t = std::fmin(std::fmax(t, 0.0f), 1.0f);
      const float d = std::sqrt(square(x - (ax + t * vx)) + square(y - (ay + t * vy)));
      const float k = d < 0.004f ? 1.0f : 0.35f * std::exp(-square((d - 0.004f) / 0.012f));
      sum = sum + Colour{1.8f, 0.25f, 0.9f} * k;
    }
    return sum;
  }

  float aspect_;
  std::vector<Star> stars_;
  std::vector<Light> lights_;
};

int usage(const char* message) {
  if (message) std::fprintf(stderr, "qv_make_sample: %s\n", message);
  std::fprintf(stderr, "usage: qv_make_sample OUTPUT.png|OUTPUT.exr [--width W] [--height H] [--depth byte|short|float]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ofxrender;
  std::string output;
  int width = 480;
  int height = 270;
  PixelDepth depth = PixelDepth::byte_depth;
  bool depth_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      usage(nullptr);
      return 0;
    } else if (arg == "--width" || arg == "--height") {
      const char* v = value();
      char* end = nullptr;
      const long n = v ? std::strtol(v, &end, 10) : 0;
      if (!v || *end != '\0' || n < 1 || n > 16384) return usage("the size must be 1 to 16384");
      (arg == "--width" ? width : height) = static_cast<int>(n);
    } else if (arg == "--depth") {
      const char* v = value();
      const std::string d = v ? v : "";
      if (d == "byte") depth = PixelDepth::byte_depth;
      else if (d == "short") depth = PixelDepth::short_depth;
      else if (d == "float") depth = PixelDepth::float_depth;
      else return usage("--depth takes byte, short or float");
      depth_given = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage(("unknown option " + arg).c_str());
    } else if (output.empty()) {
      output = arg;
    } else {
      return usage("only one output file");
    }
  }
  if (output.empty()) return usage("no output file");
  if (is_exr_path(output) && !depth_given) depth = PixelDepth::float_depth;

  // 4x4 samples per pixel smooth the shapes' edges.
  const int samples = 4;
  const float scale = 1.0f / static_cast<float>(height);
  Scene scene(static_cast<float>(width) / static_cast<float>(height));
  try {
    Image picture(width, height, PixelDepth::float_depth);
    for (int y = 0; y < height; ++y) {
      float* row = picture.row<float>(y);
      for (int x = 0; x < width; ++x) {
        Colour sum{0.0f, 0.0f, 0.0f};
        for (int sy = 0; sy < samples; ++sy) {
          for (int sx = 0; sx < samples; ++sx) {
            const float px = (static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / samples) * scale;
            const float py = (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / samples) * scale;
            sum = sum + scene.sample(px, py);
          }
        }
        sum = sum * (1.0f / static_cast<float>(samples * samples));
        row[4 * x + 0] = sum.r;
        row[4 * x + 1] = sum.g;
        row[4 * x + 2] = sum.b;
        row[4 * x + 3] = 1.0f;
      }
    }
    write_image(output, convert_image(picture, depth));
  } catch (const ImageError& e) {
    std::fprintf(stderr, "qv_make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
