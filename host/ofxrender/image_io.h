// Image files for the command-line renderer: PNG (8 and 16 bits per channel) and
// OpenEXR (half or float in, float out), always as interleaved RGBA, top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ofxrender {

enum class PixelDepth { byte_depth, short_depth, float_depth };

// Bytes of one channel at a depth (1, 2 or 4).
std::size_t channel_bytes(PixelDepth depth);
// "byte", "short" or "float".
const char* depth_name(PixelDepth depth);

// A rectangle of pixel positions as OpenEXR counts them: x to the right, y down, both
// corners inside.
struct PixelBox {
  int min_x = 0;
  int min_y = 0;
  int max_x = -1;
  int max_y = -1;
  bool operator==(const PixelBox& o) const {
    return min_x == o.min_x && min_y == o.min_y && max_x == o.max_x && max_y == o.max_y;
  }
};

// An RGBA image in memory: rows of width * 4 channels, tightly packed, top row first.
// Channels are unsigned char (0..255), unsigned short (0..65535) or float (1 = white).
// Colour values are kept as the file stores them (no gamma or alpha conversion).
// The pixels sit at a position in a frame, as in OpenEXR: the data window (the top-left
// pixel at position(), width x height pixels) inside the display window. A new image and
// every PNG image has its top-left pixel at (0, 0) and a display window equal to its data
// window.
class Image {
 public:
  Image() = default;
  Image(int width, int height, PixelDepth depth);

  int width() const { return width_; }
  int height() const { return height_; }
  PixelDepth depth() const { return depth_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width_) * 4 * channel_bytes(depth_); }

  PixelBox data_window() const { return {x_, y_, x_ + width_ - 1, y_ + height_ - 1}; }
  PixelBox display_window() const { return has_display_ ? display_ : data_window(); }
  // Places the pixels: the data window's top-left corner and the display window.
  void set_windows(int x, int y, const PixelBox& display) {
    x_ = x;
    y_ = y;
    display_ = display;
    has_display_ = true;
  }
  // The same position and display window as another image.
  void set_windows_of(const Image& other) {
    x_ = other.x_;
    y_ = other.y_;
    display_ = other.display_;
    has_display_ = other.has_display_;
  }

  unsigned char* data() { return data_.data(); }
  const unsigned char* data() const { return data_.data(); }
  template <class T>
  T* row(int y) { return reinterpret_cast<T*>(data_.data() + row_bytes() * static_cast<std::size_t>(y)); }
  template <class T>
  const T* row(int y) const {
    return reinterpret_cast<const T*>(data_.data() + row_bytes() * static_cast<std::size_t>(y));
  }

 private:
  int width_ = 0;
  int height_ = 0;
  PixelDepth depth_ = PixelDepth::byte_depth;
  int x_ = 0;
  int y_ = 0;
  PixelBox display_;
  bool has_display_ = false;
  std::vector<unsigned char> data_;
};

// Thrown by every function below; the message names the file and what went wrong.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The same picture at another depth (and the same windows): integers are scaled by their
// maximum, floats are clamped to 0..1 and rounded to the nearest integer step.
Image convert_image(const Image& image, PixelDepth depth);

// PNG of any colour type and bit depth, expanded to RGBA: 16-bit files give a short
// image, all others a byte image. Grey is copied to R, G and B; palette and tRNS
// transparency become alpha; a missing alpha is opaque.
Image read_png(const std::string& path);
// Byte images as 8-bit, short images as 16-bit RGBA PNG; float images are stored as
// 16-bit. PNG keeps the pixels only, not their windows.
void write_png(const std::string& path, const Image& image);

// OpenEXR with half or float channels, read as a float image of the data window, with
// the file's data and display windows. Missing R, G or B read as 0 (a luminance-only "Y"
// file fills all three), missing A as 1.
Image read_exr(const std::string& path);
// Float RGBA OpenEXR with the image's data and display windows; byte and short images
// are converted to float first.
void write_exr(const std::string& path, const Image& image);

// By file name extension (".png", ".exr", any letter case).
bool is_exr_path(const std::string& path);
bool is_png_path(const std::string& path);
Image read_image(const std::string& path);
void write_image(const std::string& path, const Image& image);

// Writers never leave a partial file at the destination: the data go to a temporary
// file in the same folder, which replaces the destination only once it is complete.
// Any file left over from a failed write is removed.

}  // namespace ofxrender
