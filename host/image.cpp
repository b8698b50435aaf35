/*
 * Maps bit depths and component names to OFX strings and byte sizes, and implements Image, a pixel
 * buffer that the host describes to plug-ins through image properties. Image allocates one zeroed
 * block, aligns its first row to 64 bytes and records a signed row stride, so bottom-up and
 * top-down layouts share one addressing formula in pixel_address. get, set, fill and padding_is
 * all go through that formula and convert values to and from the pixel depth. Framebuffer adds
 * RGBA readback and canonical-to-pixel mapping.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "host/headless_host.h"

namespace qvhost {

const char* depth_name(Depth depth) {
  switch (depth) {
    case Depth::Byte: return kOfxBitDepthByte;
    case Depth::Short: return kOfxBitDepthShort;
    case Depth::Float: return kOfxBitDepthFloat;
    case Depth::None: break;
  }
  return kOfxBitDepthNone;
}

Depth depth_from_name(const std::string& name) {
  if (name == kOfxBitDepthByte) return Depth::Byte;
  if (name == kOfxBitDepthShort) return Depth::Short;
  if (name == kOfxBitDepthFloat) return Depth::Float;
  return Depth::None;
}

int depth_bytes(Depth depth) {
  switch (depth) {
    case Depth::Byte: return 1;
    case Depth::Short: return 2;
    case Depth::Float: return 4;
    case Depth::None: break;
  }
  return 0;
}

// Any other string counts 0, which the Image constructor rejects.
int component_count(const std::string& components) {
  if (components == kOfxImageComponentRGBA) return 4;
  if (components == kOfxImageComponentRGB) return 3;
  if (components == kOfxImageComponentAlpha) return 1;
  return 0;
}

namespace {
std::atomic<unsigned long> g_image_counter{0};
constexpr std::size_t kImageAlignment = 64;
}  // namespace

Image::Image(const ImageDesc& desc) : desc_(desc), components_(component_count(desc.components)) {
  if (desc_.depth == Depth::None) throw Error("an image needs a pixel depth");
  if (components_ == 0) throw Error("unsupported image components " + desc_.components);
  if (desc_.bounds.x2 < desc_.bounds.x1 || desc_.bounds.y2 < desc_.bounds.y1)
    throw Error("image bounds with x2 < x1 or y2 < y1");
  if (desc_.row_padding < 0) throw Error("negative row padding");
  // Stored row bytes include the padding, e.g. 10 pixels of 16 bytes plus 8 bytes of padding is
  // 168.
  const std::size_t row = static_cast<std::size_t>(width()) * static_cast<std::size_t>(bytes_per_pixel()) +
                          static_cast<std::size_t>(desc_.row_padding);
  const std::size_t rows = static_cast<std::size_t>(height());
  // The 64 spare bytes let the start move forward to an aligned address and still leave room for
  // every row; the "()" zero-fills the block.
  storage_size_ = row * rows + kImageAlignment;
  storage_.reset(new unsigned char[storage_size_]());
  auto base = reinterpret_cast<std::uintptr_t>(storage_.get());
  // Skips to the next 64-byte boundary: a base 10 bytes past one moves 54 bytes, and an aligned
  // base moves 0.
  unsigned char* aligned = storage_.get() + ((kImageAlignment - base % kImageAlignment) % kImageAlignment);
  row_bytes_ = static_cast<int>(row);
  if (desc_.top_down) {
    // Top row first in memory: the bottom row (y1) is the last one.
    origin_ = rows > 0 ? aligned + row * (rows - 1) : aligned;
    // With 4 rows of 100 bytes, origin is aligned+300 and the stride is -100, so row y1+1 sits at
    // aligned+200.
    row_bytes_ = -row_bytes_;
  } else {
    origin_ = aligned;
  }
  // The atomic counter gives each image in the process a distinct id, starting at 1.
  id_ = "qvhost-image-" + std::to_string(++g_image_counter);
}

OfxRectI Image::region_of_definition() const { return desc_.rod ? *desc_.rod : desc_.bounds; }

void* Image::pixel_address(int x, int y) {
  return const_cast<void*>(static_cast<const Image*>(this)->pixel_address(x, y));
}

const void* Image::pixel_address(int x, int y) const {
  const OfxRectI& b = desc_.bounds;
  // Bounds are half-open: x2 and y2 lie outside, and any outside point gives nullptr.
  if (x < b.x1 || x >= b.x2 || y < b.y1 || y >= b.y2) return nullptr;
  return origin_ + static_cast<std::ptrdiff_t>(y - b.y1) * row_bytes_ +
         static_cast<std::ptrdiff_t>(x - b.x1) * bytes_per_pixel();
}

double Image::get(int x, int y, int c) const {
  const auto* p = static_cast<const unsigned char*>(pixel_address(x, y));
  if (p == nullptr || c < 0 || c >= components_)
    throw Error("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") component " +
                std::to_string(c) + " is outside the image");
  // Components are read through memcpy, so the bytes need not be aligned for their type.
  switch (desc_.depth) {
    case Depth::Byte: return p[c];
    case Depth::Short: {
      unsigned short v;
      std::memcpy(&v, p + 2 * c, sizeof v);
      return v;
    }
    case Depth::Float: {
      float v;
      std::memcpy(&v, p + 4 * c, sizeof v);
      return v;
    }
    case Depth::None: break;
  }
  return 0.0;
}

void Image::set(int x, int y, int c, double value) {
  auto* p = static_cast<unsigned char*>(pixel_address(x, y));
  if (p == nullptr || c < 0 || c >= components_)
    throw Error("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") component " +
                std::to_string(c) + " is outside the image");
  switch (desc_.depth) {
    case Depth::Byte:
      // Integer depths round to nearest and then clamp: 127.5 becomes 128, 300 becomes 255, -2
      // becomes 0. Floats are stored unclamped.
      p[c] = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
      break;
    case Depth::Short: {
      auto v = static_cast<unsigned short>(std::clamp(std::lround(value), 0L, 65535L));
      std::memcpy(p + 2 * c, &v, sizeof v);
      break;
    }
    case Depth::Float: {
      auto v = static_cast<float>(value);
      std::memcpy(p + 4 * c, &v, sizeof v);
      break;
    }
    case Depth::None: break;
  }
}

// Components take the arguments in order, so RGB ignores a and a one-component image gets r.
void Image::fill(double r, double g, double b, double a) {
  const double values[4] = {r, g, b, a};
  for (int y = desc_.bounds.y1; y < desc_.bounds.y2; ++y)
    for (int x = desc_.bounds.x1; x < desc_.bounds.x2; ++x)
      for (int c = 0; c < components_; ++c) set(x, y, c, values[c]);
}

// Covers the whole allocation, including alignment slack and row padding.
void Image::fill_bytes(unsigned char value) { std::memset(storage_.get(), value, storage_size_); }

// Checks the bytes after each row's pixel data. A zero-width image has no pixel address, so its
// rows are skipped and the answer is true.
bool Image::padding_is(unsigned char value) const {
  if (desc_.row_padding == 0) return true;
  const int row_data = width() * bytes_per_pixel();
  for (int y = desc_.bounds.y1; y < desc_.bounds.y2; ++y) {
    const auto* row = static_cast<const unsigned char*>(pixel_address(desc_.bounds.x1, y));
    if (row == nullptr) continue;
    for (int k = 0; k < desc_.row_padding; ++k)
      if (row[row_data + k] != value) return false;
  }
  return true;
}

std::array<unsigned char, 4> Framebuffer::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height)
    throw Error("framebuffer pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                ") is outside the viewport");
  // Rows are tightly packed RGBA, four bytes per pixel, with row y starting at y*width*4.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

OfxPointI Framebuffer::to_pixel(const DrawOptions& options, OfxPointD canonical) {
  OfxPointI p;
  // Uses floor rather than truncation: with origin 0 and scale 2, x = 5 maps to 2 and x = -1 maps
  // to -1.
  p.x = static_cast<int>(std::floor((canonical.x - options.origin.x) / options.pixel_scale.x));
  p.y = static_cast<int>(std::floor((canonical.y - options.origin.y) / options.pixel_scale.y));
  return p;
}

}  // namespace qvhost
