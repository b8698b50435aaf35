/*
 * Reads and writes PNG and OpenEXR files as interleaved RGBA Image buffers, and converts those
 * buffers between byte, short and float channel depths. The readers fill the Image's rows
 * directly, through row pointers for libpng or frame-buffer slices for OpenEXR. read_image chooses
 * a reader by the file's first bytes, while write_image chooses a writer by the file name's
 * extension. Each writer first converts the depth if its format needs it, then writes into an
 * AtomicFile whose commit renames the temporary file over the destination. libpng errors longjmp
 * back into small setjmp helpers, and PngState carries the error message out of them; every
 * failure surfaces as ImageError naming the path.
 */
#include "host/ofxrender/image_io.h"

#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ofxrender {

// The final return only covers values outside the three enumerators, so row_bytes never multiplies
// by zero.
std::size_t channel_bytes(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::byte_depth: return 1;
    case PixelDepth::short_depth: return 2;
    case PixelDepth::float_depth: return 4;
  }
  return 1;
}

const char* depth_name(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::byte_depth: return "byte";
    case PixelDepth::short_depth: return "short";
    case PixelDepth::float_depth: return "float";
  }
  return "byte";
}

// Because zero or negative sizes throw here, only a default-constructed Image is ever empty.
Image::Image(int width, int height, PixelDepth depth) : width_(width), height_(height), depth_(depth) {
  if (width <= 0 || height <= 0) {
    throw ImageError("image size " + std::to_string(width) + "x" + std::to_string(height) + " is empty");
  }
  // The buffer size is row_bytes times height, filled with zeros. For example, a 3x2 float image
  // gets 3*4*4 = 48 bytes per row and 96 bytes in all.
  data_.assign(row_bytes() * static_cast<std::size_t>(height), 0);
}

namespace {

// errno is read when this is called, so it must run before anything else that could change errno.
std::string errno_text() { return std::strerror(errno); }

// Returns the text from the last dot, with the dot, in lower case. For example, "out/Render.PNG"
// gives ".png". A dot that only appears before the last slash, as in "a.b/file", gives an empty
// string.
std::string lower_extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Checks whether the first byte of the 16-bit value 1 is 1. PNG stores 16-bit samples big-endian,
// so the PNG code swaps bytes when this returns true.
bool little_endian() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// A file that is written under a temporary name next to its destination and renamed
// over it only by commit(); destroyed without commit, it removes the temporary file.
class AtomicFile {
 public:
  // The template is "dir/.base.XXXXXX", which keeps the temporary file in the destination's folder
  // so the rename stays within one file system. For example, "out/a.png" gives
  // "out/.a.png.XXXXXX". mkstemp rewrites the X's in place, which is why a writable char buffer is
  // used.
  explicit AtomicFile(const std::string& path) : path_(path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash, such as "out/", has no base name and is rejected.
    if (base.empty()) throw ImageError(path + ": not a file name");
    std::vector<char> name(dir.begin(), dir.end());
    const std::string tail = "." + base + ".XXXXXX";
    name.insert(name.end(), tail.begin(), tail.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) throw ImageError(path + ": cannot create a file in its folder: " + errno_text());
    temp_path_ = name.data();
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // After fdopen the FILE owns the descriptor, so only one of the two handles is closed. Unless
  // commit finished, the temporary file is unlinked, so any exception thrown before commit leaves
  // nothing behind.
  ~AtomicFile() {
    if (file_) std::fclose(file_);
    else if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_path_.c_str());
  }

  const std::string& temp_path() const { return temp_path_; }

  // The temporary file as a stdio stream (owned by this object).
  FILE* stream() {
    // The stream is created once and reused by later calls; from then on fclose, not close,
    // releases the descriptor.
    if (!file_) {
      file_ = ::fdopen(fd_, "wb");
      if (!file_) throw ImageError(path_ + ": cannot write: " + errno_text());
    }
    return file_;
  }

  // Closes the descriptor, for writers that open the temporary file by name.
  void release_descriptor() {
    // Does nothing once a stream exists, since the FILE then owns the descriptor.
    if (!file_ && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  void commit() {
    if (file_) {
      // Flushing before fclose makes buffered write errors show up. file_ is cleared before any
      // throw so the destructor does not close it a second time, and committed_ stays false so the
      // temporary file is still removed.
      const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
      const int closed = std::fclose(file_);
      file_ = nullptr;
      fd_ = -1;
      if (failed || closed != 0) throw ImageError(path_ + ": cannot write: " + errno_text());
    } else {
      release_descriptor();
    }
    // mkstemp creates the file readable by its owner only; give it the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_path_.c_str(), 0666 & ~mask);
    // committed_ is set only after the rename succeeds; if the rename fails, the destructor
    // unlinks the temporary file.
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
      throw ImageError(path_ + ": cannot write: " + errno_text());
    }
    committed_ = true;
  }

 private:
  std::string path_;
  std::string temp_path_;
  // -1 once the descriptor has been closed or handed to file_.
  int fd_ = -1;
  FILE* file_ = nullptr;
  // Stops the destructor from unlinking a temporary file that has already been renamed.
  bool committed_ = false;
};

// ---- PNG ------------------------------------------------------------------------
// libpng reports errors by longjmp. The functions that call setjmp hold nothing but
// plain pointers, so no C++ object is skipped by the jump; everything that owns
// memory lives in the callers.

struct PngState {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Filled by qv_png_error or by png_read_header; it starts zeroed so it is always a terminated
  // string.
  char message[256] = {};
};

// Finds the PngState through the error pointer given at creation, copies the message (truncated to
// 255 characters), and longjmps to the active setjmp. It never returns to libpng.
extern "C" void qv_png_error(png_structp png, png_const_charp message) {
  PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof(state->message), "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

// Warnings are discarded.
extern "C" void qv_png_warning(png_structp, png_const_charp) {}

// Reads the header and sets up the expansion to RGBA; false on error.
bool png_read_header(PngState* state, png_uint_32* width, png_uint_32* height, int* bits) {
  // Any libpng error raised later in this function lands here and returns false, with the message
  // already in state.
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_init_io(state->png, state->file);
  // read_png has already consumed the 8 signature bytes.
  png_set_sig_bytes(state->png, 8);
  png_read_info(state->png, state->info);
  const int color_type = png_get_color_type(state->png, state->info);
  const int bit_depth = png_get_bit_depth(state->png, state->info);
  const bool has_trns = png_get_valid(state->png, state->info, PNG_INFO_tRNS) != 0;
  // Together these steps always produce four channels. For example, 2-bit grey without tRNS is
  // expanded to 8 bits, copied to RGB, and given an opaque 0xff alpha after the colour.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state->png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
  if (has_trns) png_set_tRNS_to_alpha(state->png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(state->png);
  }
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
    png_set_add_alpha(state->png, bit_depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
  }
  // Samples are swapped into host order so that they can be read as unsigned short.
  if (bit_depth == 16 && little_endian()) png_set_swap(state->png);
  // Makes png_read_image deliver finished full-size rows for interlaced files.
  png_set_interlace_handling(state->png);
  // Without this update, the queries below would report the file's stored format rather than the
  // transformed one.
  png_read_update_info(state->png, state->info);
  *width = png_get_image_width(state->png, state->info);
  *height = png_get_image_height(state->png, state->info);
  *bits = png_get_bit_depth(state->png, state->info);
  // This check fails without a longjmp, so the message is written here.
  if (png_get_channels(state->png, state->info) != 4) {
    std::snprintf(state->message, sizeof(state->message), "cannot expand to RGBA");
    return false;
  }
  return true;
}

// Each row pointer must point to png_get_rowbytes bytes of space.
bool png_read_rows(PngState* state, png_bytep* rows) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_read_image(state->png, rows);
  png_read_end(state->png, nullptr);
  return true;
}

bool png_write_all(PngState* state, png_uint_32 width, png_uint_32 height, int bits, png_bytep* rows) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_init_io(state->png, state->file);
  png_set_IHDR(state->png, state->info, width, height, bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(state->png, state->info);
  // On little-endian hosts, 16-bit samples are swapped to PNG's big-endian order.
  if (bits == 16 && little_endian()) png_set_swap(state->png);
  png_write_image(state->png, rows);
  png_write_end(state->png, state->info);
  return true;
}

// Returns one pointer per row into the image's own buffer. The pointers are valid only while that
// buffer lives and is not reallocated.
template <class T>
std::vector<png_bytep> row_pointers(T& image) {
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(reinterpret_cast<const unsigned char*>(image.template row<unsigned char>(y)));
  }
  return rows;
}

// Lets unique_ptr close the file on every exit path, and skips a null pointer.
struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};

}  // namespace

Image read_png(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw ImageError(path + ": cannot open: " + errno_text());
  // Checking the signature here gives a plain "not a PNG file" error before libpng is involved.
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, sizeof(signature), file.get()) != sizeof(signature) ||
      png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
    throw ImageError(path + ": not a PNG file");
  }
  PngState state;
  state.file = file.get();
  // Passing &state as the error pointer is how qv_png_error finds the message buffer.
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, qv_png_error, qv_png_warning);
  if (!state.png) throw ImageError(path + ": out of memory");
  state.info = png_create_info_struct(state.png);
  // Destroys the read struct, and the info struct if it was created, on every exit including
  // throws.
  struct ReadGuard {
    PngState* state;
    ~ReadGuard() { png_destroy_read_struct(&state->png, state->info ? &state->info : nullptr, nullptr); }
  } guard{&state};
  if (!state.info) throw ImageError(path + ": out of memory");

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bits = 0;
  if (!png_read_header(&state, &width, &height, &bits)) {
    throw ImageError(path + ": bad PNG file: " + state.message);
  }
  // Image sizes are int, so larger dimensions cannot be represented.
  if (width > static_cast<png_uint_32>(std::numeric_limits<int>::max()) ||
      height > static_cast<png_uint_32>(std::numeric_limits<int>::max())) {
    throw ImageError(path + ": image too large");
  }
  try {
    // After the transforms, bit depth is 8 or 16, so 16 gives short and everything else gives
    // byte.
    Image image(static_cast<int>(width), static_cast<int>(height),
                bits == 16 ? PixelDepth::short_depth : PixelDepth::byte_depth);
    // Ensures libpng writes exactly one row's worth of bytes per row. For example, 100 pixels at
    // 16 bits is 100*4*2 = 800 bytes.
    if (png_get_rowbytes(state.png, state.info) != image.row_bytes()) {
      throw ImageError(path + ": unexpected PNG row size");
    }
    std::vector<png_bytep> rows = row_pointers(image);
    if (!png_read_rows(&state, rows.data())) throw ImageError(path + ": bad PNG file: " + state.message);
    return image;
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": out of memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                     " image");
  }
}

void write_png(const std::string& path, const Image& image) {
  if (image.empty()) throw ImageError(path + ": nothing to write");
  // Floats are clamped to 0..1 and stored as 16-bit. The recursive call takes the short branch, so
  // it recurses only once.
  if (image.depth() == PixelDepth::float_depth) {
    write_png(path, convert_image(image, PixelDepth::short_depth));
    return;
  }
  // Created before libpng so that a failure at any later step removes the temporary file.
  AtomicFile out(path);
  PngState state;
  state.file = out.stream();
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, qv_png_error, qv_png_warning);
  if (!state.png) throw ImageError(path + ": out of memory");
  state.info = png_create_info_struct(state.png);
  struct WriteGuard {
    PngState* state;
    ~WriteGuard() { png_destroy_write_struct(&state->png, state->info ? &state->info : nullptr); }
  } guard{&state};
  if (!state.info) throw ImageError(path + ": out of memory");
  std::vector<png_bytep> rows = row_pointers(image);
  const int bits = image.depth() == PixelDepth::short_depth ? 16 : 8;
  if (!png_write_all(&state, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                     bits, rows.data())) {
    throw ImageError(path + ": cannot write PNG: " + state.message);
  }
  // Reached only after png_write_all succeeds; the guard runs after this, when the function
  // returns.
  out.commit();
}

// ---- OpenEXR ----------------------------------------------------------------------

Image read_exr(const std::string& path) {
  try {
    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    const Imath::Box2i window = header.dataWindow();
    // The arithmetic is done in 64 bits because max - min + 1 can exceed int. For example, min
    // -2147483648 and max 2147483647 give 4294967296.
    const std::int64_t width = static_cast<std::int64_t>(window.max.x) - window.min.x + 1;
    const std::int64_t height = static_cast<std::int64_t>(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max()) {
      throw ImageError(path + ": bad data window");
    }
    const Imf::ChannelList& channels = header.channels();
    // Only the channels this function reads are checked for subsampling.
    for (const char* name : {"R", "G", "B", "A", "Y"}) {
      const Imf::Channel* channel = channels.findChannel(name);
      if (channel && (channel->xSampling != 1 || channel->ySampling != 1)) {
        throw ImageError(path + ": subsampled channels are not supported");
      }
    }
    // True only when Y is present and none of R, G or B is.
    const bool luminance_only = !channels.findChannel("R") && !channels.findChannel("G") &&
                                !channels.findChannel("B") && channels.findChannel("Y");

    Image image(static_cast<int>(width), static_cast<int>(height), PixelDepth::float_depth);
    const Imath::Box2i display = header.displayWindow();
    image.set_windows(window.min.x, window.min.y, {display.min.x, display.min.y, display.max.x, display.max.y});
    // Slice::Make is given the data window, so the file's pixel at (min.x, min.y) lands at base,
    // which is row 0, pixel 0.
    float* base = image.row<float>(0);
    const std::size_t x_stride = 4 * sizeof(float);
    const std::size_t y_stride = image.row_bytes();
    Imf::FrameBuffer frame;
    // In luminance-only files, Y goes into the red slot and the green and blue slices are skipped.
    const char* names[4] = {luminance_only ? "Y" : "R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
      if (luminance_only && (c == 1 || c == 2)) continue;
      // The slice type is FLOAT, so half channels are converted on read. Channels missing from the
      // file take the fill value: 1 for alpha and 0 for the others.
      frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, base + c, window, x_stride, y_stride, 1, 1,
                                               c == 3 ? 1.0 : 0.0));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    // Copies red, which holds Y, into green and blue.
    if (luminance_only) {
      for (int y = 0; y < image.height(); ++y) {
        float* p = image.row<float>(y);
        for (int x = 0; x < image.width(); ++x, p += 4) p[1] = p[2] = p[0];
      }
    }
    return image;
  } catch (const ImageError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": out of memory");
  } catch (const std::exception& e) {
    throw ImageError(path + ": bad OpenEXR file: " + e.what());
  }
}

void write_exr(const std::string& path, const Image& image) {
  if (image.empty()) throw ImageError(path + ": nothing to write");
  // Byte and short images are scaled to 0..1 floats; the recursive call then takes the float path.
  if (image.depth() != PixelDepth::float_depth) {
    write_exr(path, convert_image(image, PixelDepth::float_depth));
    return;
  }
  AtomicFile out(path);
  // OpenEXR opens the temporary file by its name, so the descriptor is closed here. The AtomicFile
  // still removes the file if anything below throws.
  out.release_descriptor();
  try {
    const PixelBox data = image.data_window();
    const PixelBox display = image.display_window();
    // Built from the image's position and size; the display window is either the stored one or, if
    // none was set, the data window itself.
    const Imath::Box2i data_window(Imath::V2i(data.min_x, data.min_y), Imath::V2i(data.max_x, data.max_y));
    Imf::Header header(Imath::Box2i(Imath::V2i(display.min_x, display.min_y), Imath::V2i(display.max_x, display.max_y)),
                       data_window);
    header.compression() = Imf::ZIP_COMPRESSION;
    const char* names[4] = {"R", "G", "B", "A"};
    for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    {
      Imf::OutputFile file(out.temp_path().c_str(), header);
      Imf::FrameBuffer frame;
      char* base = const_cast<char*>(reinterpret_cast<const char*>(image.data()));
      for (int c = 0; c < 4; ++c) {
        // Channel c sits c*4 bytes into each 16-byte pixel, and rows are row_bytes apart.
        frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, base + c * sizeof(float), data_window,
                                                 4 * sizeof(float), image.row_bytes()));
      }
      file.setFrameBuffer(frame);
      file.writePixels(image.height());
    }
  } catch (const std::exception& e) {
    throw ImageError(path + ": cannot write OpenEXR: " + e.what());
  }
  out.commit();
}

// ---- conversions and dispatch -------------------------------------------------------

namespace {

// Defined only for the integer types, because every conversion from or to float is handled without
// a maximum for float.
template <class T>
struct ChannelMax;
template <>
struct ChannelMax<unsigned char> {
  static constexpr unsigned value = 255;
};
template <>
struct ChannelMax<unsigned short> {
  static constexpr unsigned value = 65535;
};

template <class From, class To>
To convert_channel(From value) {
  if constexpr (std::is_same_v<From, To>) {
    return value;
  } else if constexpr (std::is_same_v<To, float>) {
    // For example, byte 128 gives 128/255, about 0.502.
    return static_cast<float>(value) / static_cast<float>(ChannelMax<From>::value);
  } else if constexpr (std::is_same_v<From, float>) {
    float v = value;
    // NaN fails every comparison, so it becomes 0 along with negatives.
    if (!(v > 0.0f)) v = 0.0f;  // also NaN
    if (v > 1.0f) v = 1.0f;
    // Rounds to the nearest step. For example, 0.5 to byte gives floor(127.5 + 0.5) = 128.
    return static_cast<To>(std::floor(v * static_cast<float>(ChannelMax<To>::value) + 0.5f));
  } else {
    const std::uint32_t from_max = ChannelMax<From>::value;
    const std::uint32_t to_max = ChannelMax<To>::value;
    // Rounded integer rescaling. Byte 128 becomes (128*65535 + 127)/255 = 32896, and 32896
    // converts back to (32896*255 + 32767)/65535 = 128. The largest product, 65535*65535 + 32767,
    // still fits in 32 bits.
    return static_cast<To>((static_cast<std::uint32_t>(value) * to_max + from_max / 2) / from_max);
  }
}

template <class From, class To>
void convert_pixels(const Image& from, Image& to) {
  for (int y = 0; y < from.height(); ++y) {
    const From* src = from.row<From>(y);
    To* dst = to.row<To>(y);
    // Both images must have the same width and height; each row holds width*4 channels.
    for (int i = 0; i < from.width() * 4; ++i) dst[i] = convert_channel<From, To>(src[i]);
  }
}

// Chooses the destination type; convert_image has already chosen the source type.
template <class From>
void convert_from(const Image& from, Image& to) {
  switch (to.depth()) {
    case PixelDepth::byte_depth: convert_pixels<From, unsigned char>(from, to); break;
    case PixelDepth::short_depth: convert_pixels<From, unsigned short>(from, to); break;
    case PixelDepth::float_depth: convert_pixels<From, float>(from, to); break;
  }
}

}  // namespace

Image convert_image(const Image& image, PixelDepth depth) {
  // When the depth already matches, the result is a plain copy, windows included.
  if (image.depth() == depth) return image;
  Image out(image.width(), image.height(), depth);
  // Keeps the position and display window, as the header promises.
  out.set_windows_of(image);
  switch (image.depth()) {
    case PixelDepth::byte_depth: convert_from<unsigned char>(image, out); break;
    case PixelDepth::short_depth: convert_from<unsigned short>(image, out); break;
    case PixelDepth::float_depth: convert_from<float>(image, out); break;
  }
  return out;
}

// Case-insensitive because lower_extension lowercases the extension, so "x.EXR" matches.
bool is_exr_path(const std::string& path) { return lower_extension(path) == ".exr"; }
bool is_png_path(const std::string& path) { return lower_extension(path) == ".png"; }

// The file is opened only to sniff its first bytes and is closed at the end of the block, before
// the chosen reader reopens it. PNG needs all 8 bytes to match, OpenEXR only the first 4.
Image read_image(const std::string& path) {
  // By content, so a file's name does not have to match its type.
  unsigned char magic[8] = {};
  {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw ImageError(path + ": cannot open: " + errno_text());
    const std::size_t got = std::fread(magic, 1, sizeof(magic), file.get());
    if (got == sizeof(magic) && png_sig_cmp(magic, 0, sizeof(magic)) == 0) return read_png(path);
    const unsigned char exr_magic[4] = {0x76, 0x2f, 0x31, 0x01};
    if (got >= 4 && std::memcmp(magic, exr_magic, 4) == 0) return read_exr(path);
  }
  // Reached for files shorter than 4 bytes and for any content matching neither format.
  throw ImageError(path + ": not a PNG or OpenEXR file");
}

// Chooses by extension, unlike read_image, which chooses by content.
void write_image(const std::string& path, const Image& image) {
  if (is_exr_path(path)) {
    write_exr(path, image);
  } else if (is_png_path(path)) {
    write_png(path, image);
  } else {
    throw ImageError(path + ": unknown image type (use .png or .exr)");
  }
}

}  // namespace ofxrender
