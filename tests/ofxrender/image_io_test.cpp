// PNG and OpenEXR reading and writing of the command-line renderer.
#include "host/ofxrender/image_io.h"

#include <gtest/gtest.h>

#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <half.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ofxrender;

namespace {

class TempDir {
 public:
  // Creates a fresh directory from the pattern with mkdtemp and remembers it, so each test writes
  // into its own folder and can reuse names like "in.png" across cases.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qv_image_io_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern rather than the string's own data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path_ = ::mkdtemp(buffer.data());
  }
  ~TempDir() {
    // The error_code overload of remove_all reports failure through ec instead of throwing, so the
    // destructor never throws during cleanup.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }
  // Returns the names of the files in the folder, sorted so that tests can compare them against a
  // fixed list whatever order the directory iteration yields.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Fills every channel c of every pixel (x, y) with value(x, y, c), stored as 4 interleaved samples
// per pixel; T must be the sample type of depth. The tests pass capture-free lambdas, which
// convert to the function pointer.
template <class T>
Image pattern_image(int width, int height, PixelDepth depth, T (*value)(int x, int y, int c)) {
  Image image(width, height, depth);
  for (int y = 0; y < height; ++y) {
    T* row = image.row<T>(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) row[4 * x + c] = value(x, y, c);
    }
  }
  return image;
}

// Compares row by row with memcmp over row_bytes, so float images must match bit for bit, not
// within a tolerance; a failed ASSERT returns only from this helper.
void expect_same_pixels(const Image& a, const Image& b) {
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  ASSERT_EQ(a.depth(), b.depth());
  for (int y = 0; y < a.height(); ++y) {
    ASSERT_EQ(0, std::memcmp(a.row<unsigned char>(y), b.row<unsigned char>(y), a.row_bytes())) << "row " << y;
  }
}

// ---- raw libpng access, independent of the code under test --------------------------

struct RawPng {
  // Header values exactly as libpng takes them for IHDR: size, PNG colour type and bits per
  // sample.
  int width = 0, height = 0, color_type = 0, bit_depth = 0;
  bool interlaced = false;
  std::vector<std::vector<unsigned char>> rows;  // bytes exactly as stored (16-bit big-endian)
  // Written as a PLTE chunk only when non-empty.
  std::vector<png_color> palette;
  // Alpha values for the first palette entries, written as tRNS only when non-empty; entries past
  // its end stay opaque.
  std::vector<unsigned char> trns;
};

// Writes with no libpng transformations, so the row bytes reach the file as given. No object with
// a destructor lives in this function, so a longjmp back to the setjmp skips none; an error
// returns false and leaves closing the file to the caller.
bool write_raw_png_impl(FILE* file, const RawPng* raw, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // With Adam7, png_write_image still takes all rows at once and produces the seven passes itself.
  png_set_IHDR(png, info, raw->width, raw->height, raw->bit_depth, raw->color_type,
               raw->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!raw->palette.empty()) {
    png_set_PLTE(png, info, raw->palette.data(), static_cast<int>(raw->palette.size()));
  }
  if (!raw->trns.empty()) {
    png_set_tRNS(png, info, raw->trns.data(), static_cast<int>(raw->trns.size()), nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// rows holds pointers into raw.rows, so the by-value copy raw must outlive the write; the file is
// closed before the result is checked, so a failed write does not leak it.
void write_raw_png(const std::string& path, RawPng raw) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::vector<png_bytep> rows;
  for (auto& r : raw.rows) rows.push_back(r.data());
  const bool ok = write_raw_png_impl(file, &raw, rows.data());
  std::fclose(file);
  ASSERT_TRUE(ok);
}

// Reads without transformations, so rows keep the stored layout: 16-bit samples big-endian,
// sub-byte samples packed and palette images as indices. The rows are read into caller-owned
// storage.
bool read_raw_png_impl(FILE* file, RawPng* raw, std::vector<std::vector<unsigned char>>* storage) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  raw->width = static_cast<int>(png_get_image_width(png, info));
  raw->height = static_cast<int>(png_get_image_height(png, info));
  raw->color_type = png_get_color_type(png, info);
  raw->bit_depth = png_get_bit_depth(png, info);
  // Each row is sized to png_get_rowbytes, the stored width in bytes for this colour type and
  // depth.
  storage->resize(static_cast<std::size_t>(raw->height));
  for (auto& r : *storage) r.resize(png_get_rowbytes(png, info));
  png_bytep rows[64];
  for (int y = 0; y < raw->height && y < 64; ++y) rows[y] = (*storage)[static_cast<std::size_t>(y)].data();
  png_read_image(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// If the file cannot be opened, the failure is recorded and an empty RawPng comes back, which the
// callers' size checks then report.
RawPng read_raw_png(const std::string& path) {
  RawPng raw;
  FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr);
  if (!file) return raw;
  std::vector<std::vector<unsigned char>> storage;
  EXPECT_TRUE(read_raw_png_impl(file, &raw, &storage));
  std::fclose(file);
  raw.rows = storage;
  return raw;
}

}  // namespace

// ---- PNG ---------------------------------------------------------------------------

TEST(PngFiles, ByteAndShortImagesRoundTripExactly) {
  // Odd sizes such as 37 x 11 keep rows from being a round number of pixels; the patterns are
  // masked into the sample range so each channel gets different values.
  TempDir dir;
  const Image bytes = pattern_image<unsigned char>(
      37, 11, PixelDepth::byte_depth, [](int x, int y, int c) { return static_cast<unsigned char>((x * 7 + y * 31 + c * 64) & 255); });
  const Image shorts = pattern_image<unsigned short>(
      29, 13, PixelDepth::short_depth,
      [](int x, int y, int c) { return static_cast<unsigned short>((x * 2311 + y * 769 + c * 16411) & 65535); });
  write_png(dir.file("a.png"), bytes);
  write_png(dir.file("b.png"), shorts);
  expect_same_pixels(read_png(dir.file("a.png")), bytes);
  expect_same_pixels(read_png(dir.file("b.png")), shorts);
  // The same through the dispatch by name and by content.
  expect_same_pixels(read_image(dir.file("b.png")), shorts);
}

// Each value has distinct high and low bytes, so a byte swap or a reordering of channels would
// show in the stored row: 0x1234 must appear as 0x12 then 0x34.
TEST(PngFiles, SixteenBitSamplesAreStoredBigEndianAsRgba) {
  TempDir dir;
  Image image(1, 1, PixelDepth::short_depth);
  const unsigned short values[4] = {0x1234, 0xabcd, 0x0001, 0xff00};
  std::memcpy(image.row<unsigned short>(0), values, sizeof(values));
  write_png(dir.file("s.png"), image);
  const RawPng raw = read_raw_png(dir.file("s.png"));
  EXPECT_EQ(raw.bit_depth, 16);
  EXPECT_EQ(raw.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
  ASSERT_EQ(raw.rows.size(), 1u);
  const std::vector<unsigned char> expected = {0x12, 0x34, 0xab, 0xcd, 0x00, 0x01, 0xff, 0x00};
  EXPECT_EQ(raw.rows[0], expected);
}

// A float image is written as 16-bit and reads back at short depth. Each value is clamped to [0,
// 1], scaled by 65535 and rounded: 0.5 gives 32767.5, which rounds to 32768; 0.25 gives 16383.75,
// which rounds to 16384; 2.0 clamps to 65535 and -1.0 to 0.
TEST(PngFiles, FloatImagesAreStoredAsSixteenBit) {
  TempDir dir;
  Image image(2, 1, PixelDepth::float_depth);
  const float values[8] = {0.0f, 1.0f, 0.5f, 2.0f, -1.0f, 0.25f, 1.0f / 65535.0f, 1.0f};
  std::memcpy(image.row<float>(0), values, sizeof(values));
  write_png(dir.file("f.png"), image);
  const Image back = read_png(dir.file("f.png"));
  ASSERT_EQ(back.depth(), PixelDepth::short_depth);
  const unsigned short expected[8] = {0, 65535, 32768, 65535, 0, 16384, 1, 65535};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.row<unsigned short>(0)[i], expected[i]) << i;
}

// One stored PNG variant and the RGBA samples that read_png must produce for its first row.
struct ExpandCase {
  const char* name;
  RawPng raw;
  PixelDepth depth;
  std::vector<unsigned> rgba;  // the first row, 4 values per pixel
};

TEST(PngFiles, OtherColourTypesAreExpandedToRgba) {
  // Grey 1 byte 0x80 holds the bits 1 and 0, which scale to 255 and 0. The palette byte 0x01 holds
  // index 0 in its high nibble and index 1 in its low one; tRNS gives entry 0 alpha 128 and leaves
  // entry 1 opaque. Missing alpha reads as the channel maximum: 255, or 0xffff at 16 bits.
  const std::vector<ExpandCase> cases = {
      {"grey 8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0x40, 0xc0}}, {}, {}}, PixelDepth::byte_depth,
       {0x40, 0x40, 0x40, 255, 0xc0, 0xc0, 0xc0, 255}},
      {"grey 1", {2, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0x80}}, {}, {}}, PixelDepth::byte_depth,
       {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey alpha 8", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{0x80, 0x20}}, {}, {}}, PixelDepth::byte_depth,
       {0x80, 0x80, 0x80, 0x20}},
      {"rgb 8", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3}}, {}, {}}, PixelDepth::byte_depth, {1, 2, 3, 255}},
      {"rgb 16", {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}}, {}, {}},
       PixelDepth::short_depth, {0x1234, 0x5678, 0x9abc, 0xffff}},
      {"grey alpha 16", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {{0x01, 0x02, 0x80, 0x00}}, {}, {}},
       PixelDepth::short_depth, {0x0102, 0x0102, 0x0102, 0x8000}},
      {"palette 4 with transparency",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {{0x01}}, {{10, 20, 30}, {200, 100, 50}}, {128}},
       PixelDepth::byte_depth, {10, 20, 30, 128, 200, 100, 50, 255}},
  };
  // All cases share one folder; "in.png" is overwritten by each case.
  TempDir dir;
  for (const ExpandCase& t : cases) {
    SCOPED_TRACE(t.name);
    write_raw_png(dir.file("in.png"), t.raw);
    const Image image = read_png(dir.file("in.png"));
    ASSERT_EQ(image.width(), t.raw.width);
    ASSERT_EQ(image.height(), 1);
    ASSERT_EQ(image.depth(), t.depth);
    for (std::size_t i = 0; i < t.rgba.size(); ++i) {
      // Chooses the sample type from the expected depth; both widen to unsigned for the
      // comparison.
      const unsigned got = t.depth == PixelDepth::byte_depth ? image.row<unsigned char>(0)[i]
                                                             : image.row<unsigned short>(0)[i];
      EXPECT_EQ(got, t.rgba[i]) << "channel " << i;
    }
  }
}

TEST(PngFiles, InterlacedFilesReadLikePlainOnes) {
  TempDir dir;
  // Brace order follows the RawPng members: width, height, colour type, bit depth, interlaced,
  // then empty rows, palette and tRNS.
  RawPng raw{9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}, {}};
  for (int y = 0; y < raw.height; ++y) {
    std::vector<unsigned char> row;
    // Each row gets distinct bytes (y * 40 + x), so rows misplaced by de-interlacing would differ.
    for (int x = 0; x < raw.width * 4; ++x) row.push_back(static_cast<unsigned char>(y * 40 + x));
    raw.rows.push_back(row);
  }
  write_raw_png(dir.file("i.png"), raw);
  const Image image = read_png(dir.file("i.png"));
  ASSERT_EQ(image.width(), 9);
  ASSERT_EQ(image.height(), 7);
  // 36 is 9 pixels times 4 bytes, one full RGBA row at 8 bits.
  for (int y = 0; y < 7; ++y) EXPECT_EQ(0, std::memcmp(image.row<unsigned char>(y), raw.rows[y].data(), 36)) << y;
}

// ---- OpenEXR -------------------------------------------------------------------------

TEST(ExrFiles, FloatImagesRoundTripExactly) {
  TempDir dir;
  // Values such as 3.0e5, beyond the half range, and 1e-6 make the byte-exact comparison pass only
  // with full 32-bit floats; the x / 64 factor varies them across the row.
  const Image image = pattern_image<float>(17, 9, PixelDepth::float_depth, [](int x, int y, int c) {
    const float v[] = {0.0f, 1.0f, 7.25f, -0.5f, 1e-6f, 65504.0f, 0.1f, 3.0e5f};
    return v[(x + 3 * y + c) % 8] * (1.0f + static_cast<float>(x) / 64.0f);
  });
  write_exr(dir.file("f.exr"), image);
  expect_same_pixels(read_exr(dir.file("f.exr")), image);
  expect_same_pixels(read_image(dir.file("f.exr")), image);
}

TEST(ExrFiles, HalfAndPartialChannelFilesAreRead) {
  struct Case {
    const char* name;
    std::vector<const char*> channels;
    std::vector<float> expected;  // RGBA of the pixel at (1, 0) of the data window
  };
  // Every channel of pixel (x, y) holds channel_value(name, x, y).
  auto channel_value = [](char name, int x, int y) { return 0.125f * static_cast<float>(name - 'A') + x + 4 * y; };
  // A missing alpha channel must read as 1.0, and a lone Y channel must be copied into R, G and B.
  const std::vector<Case> cases = {
      {"half rgba", {"R", "G", "B", "A"}, {channel_value('R', 1, 0), channel_value('G', 1, 0), channel_value('B', 1, 0), channel_value('A', 1, 0)}},
      {"rgb without alpha", {"R", "G", "B"}, {channel_value('R', 1, 0), channel_value('G', 1, 0), channel_value('B', 1, 0), 1.0f}},
      {"luminance only", {"Y"}, {channel_value('Y', 1, 0), channel_value('Y', 1, 0), channel_value('Y', 1, 0), 1.0f}},
  };
  TempDir dir;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // A 3x2 data window that does not start at the origin.
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(19, 19));
    // Box2i bounds are inclusive: (10, 5) to (12, 6) is 3 pixels wide and 2 high.
    const Imath::Box2i window(Imath::V2i(10, 5), Imath::V2i(12, 6));
    Imf::Header header(display, window);
    std::vector<std::vector<half>> planes;
    for (const char* name : t.channels) {
      header.channels().insert(name, Imf::Channel(Imf::HALF));
      std::vector<half> plane;
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) plane.push_back(half(channel_value(name[0], x, y)));
      }
      planes.push_back(plane);
    }
    {
      Imf::OutputFile file(dir.file("h.exr").c_str(), header);
      Imf::FrameBuffer frame;
      for (std::size_t i = 0; i < planes.size(); ++i) {
        // Slice::Make with the data window offsets the base pointer so that pixel (10, 5) maps to
        // planes[i][0]; x steps by one half and y by a row of 3 halves.
        frame.insert(t.channels[i], Imf::Slice::Make(Imf::HALF, planes[i].data(), window, sizeof(half), 3 * sizeof(half)));
      }
      file.setFrameBuffer(frame);
      // Writes both scanlines of the data window.
      file.writePixels(2);
    }
    const Image image = read_exr(dir.file("h.exr"));
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    ASSERT_EQ(image.depth(), PixelDepth::float_depth);
    // The image keeps its place in the file's frame.
    EXPECT_EQ(image.data_window(), (PixelBox{10, 5, 12, 6}));
    EXPECT_EQ(image.display_window(), (PixelBox{0, 0, 19, 19}));
    // Samples 4 to 7 of row 0 are the pixel at x = 1.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(image.row<float>(0)[4 + c], t.expected[static_cast<std::size_t>(c)]) << c;
    // The second row of the data window is the second row of the image (top row first).
    if (t.channels.size() == 4) {
      // R at (0, 1) is 2.125 + 4 = 6.125.
      EXPECT_EQ(image.row<float>(1)[0], channel_value('R', 0, 1));
    }
  }
}

// Written files carry the image's data and display windows, the pixels at their place;
// a new image is its own frame at (0, 0); a conversion keeps the windows.
TEST(OpenExr, WritesTheDataAndDisplayWindows) {
  TempDir dir;
  Image image(3, 2, PixelDepth::byte_depth);
  // Byte samples are i * 10, so the red sample of pixel p is 40 * p.
  for (int i = 0; i < 3 * 2 * 4; ++i) image.data()[i] = static_cast<unsigned char>(i * 10);
  EXPECT_EQ(image.data_window(), (PixelBox{0, 0, 2, 1}));
  EXPECT_EQ(image.display_window(), (PixelBox{0, 0, 2, 1}));
  // Moves the data window to start at (-4, 7) while keeping its size of 3 x 2, so it ends at (-2,
  // 8), and sets a larger display window.
  image.set_windows(-4, 7, PixelBox{-10, 0, 30, 20});
  write_exr(dir.file("w.exr"), image);

  Imf::InputFile file(dir.file("w.exr").c_str());
  const Imath::Box2i data = file.header().dataWindow();
  const Imath::Box2i display = file.header().displayWindow();
  EXPECT_EQ(data, Imath::Box2i(Imath::V2i(-4, 7), Imath::V2i(-2, 8)));
  EXPECT_EQ(display, Imath::Box2i(Imath::V2i(-10, 0), Imath::V2i(30, 20)));
  std::vector<float> red(6);
  Imf::FrameBuffer frame;
  // Reads only R, as FLOAT, at the file's data window; the expected value of pixel p is 40 * p /
  // 255.
  frame.insert("R", Imf::Slice::Make(Imf::FLOAT, red.data(), data, sizeof(float), 3 * sizeof(float)));
  file.setFrameBuffer(frame);
  file.readPixels(data.min.y, data.max.y);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(red[static_cast<std::size_t>(i)], static_cast<float>(i * 40) / 255.0f) << i;

  // Converting to short depth must keep both windows as they are.
  const Image converted = convert_image(image, PixelDepth::short_depth);
  EXPECT_EQ(converted.data_window(), (PixelBox{-4, 7, -2, 8}));
  EXPECT_EQ(converted.display_window(), (PixelBox{-10, 0, 30, 20}));
}

// ---- depth conversion ------------------------------------------------------------------

TEST(DepthConversion, ScalesByChannelMaximumAndClampsFloats) {
  Image floats(2, 1, PixelDepth::float_depth);
  // Expected bytes trace clamp, scale by 255 and round: -0.5 gives 0, 0.5 gives 127.5 and so 128,
  // 1.5 gives 255, NaN gives 0, 0.25 gives 63.75 and so 64, and 0.999 gives 254.7 and so 255.
  const float f[8] = {-0.5f, 0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f, 1.0f, 0.0f, 0.999f};
  std::memcpy(floats.row<float>(0), f, sizeof(f));
  const Image b = convert_image(floats, PixelDepth::byte_depth);
  const unsigned char eb[8] = {0, 128, 255, 0, 64, 255, 0, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.row<unsigned char>(0)[i], eb[i]) << i;

  Image bytes(2, 1, PixelDepth::byte_depth);
  const unsigned char v[8] = {0, 1, 128, 255, 7, 64, 200, 254};
  std::memcpy(bytes.row<unsigned char>(0), v, sizeof(v));
  const Image s = convert_image(bytes, PixelDepth::short_depth);
  const Image back = convert_image(s, PixelDepth::byte_depth);
  const Image fl = convert_image(bytes, PixelDepth::float_depth);
  for (int i = 0; i < 8; ++i) {
    // Byte to short multiplies by 257, so 255 becomes 65535. Going back to bytes recovers v
    // exactly, and going to float divides by 255.
    EXPECT_EQ(s.row<unsigned short>(0)[i], v[i] * 257) << i;
    EXPECT_EQ(back.row<unsigned char>(0)[i], v[i]) << i;
    EXPECT_EQ(fl.row<float>(0)[i], static_cast<float>(v[i]) / 255.0f) << i;
  }
  Image shorts(1, 1, PixelDepth::short_depth);
  const unsigned short sv[4] = {128, 129, 32896, 65535};
  std::memcpy(shorts.row<unsigned short>(0), sv, sizeof(sv));
  const Image sb = convert_image(shorts, PixelDepth::byte_depth);
  // 128 * 255 / 65535 is about 0.498, so 0; 129 gives about 0.502, so 1; 32896 is 128 * 257, so
  // exactly 128.
  const unsigned char esb[4] = {0, 1, 128, 255};  // nearest of v * 255 / 65535
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sb.row<unsigned char>(0)[i], esb[i]) << i;
}

// ---- errors and safe writing ---------------------------------------------------------

TEST(ImageFileErrors, UnreadableFilesThrowNamingTheFile) {
  // Builds files that read_image must reject: a PNG and an EXR cut in half, text under a .png
  // name, an empty .exr, and a missing file.
  TempDir dir;
  write_png(dir.file("good.png"), Image(64, 64, PixelDepth::byte_depth));
  const auto size = fs::file_size(dir.file("good.png"));
  fs::copy_file(dir.file("good.png"), dir.file("cut.png"));
  fs::resize_file(dir.file("cut.png"), size / 2);
  write_exr(dir.file("good.exr"), Image(64, 64, PixelDepth::float_depth));
  fs::copy_file(dir.file("good.exr"), dir.file("cut.exr"));
  fs::resize_file(dir.file("cut.exr"), fs::file_size(dir.file("good.exr")) / 2);
  std::ofstream(dir.file("text.png")) << "not an image at all";
  std::ofstream(dir.file("empty.exr"));

  for (const char* name : {"missing.png", "cut.png", "cut.exr", "text.png", "empty.exr"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    try {
      read_image(path);
      // Reached only if read_image returned; an exception of any other type escapes the try and
      // fails the test.
      ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
      // Each error message must contain the full path that was given.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // The format readers check the content, not only the name: EXR data given to read_png throws,
  // and the same holds the other way round.
  EXPECT_THROW(read_png(dir.file("good.exr")), ImageError);
  EXPECT_THROW(read_exr(dir.file("good.png")), ImageError);
}

TEST(ImageFileErrors, FailedWritesLeaveNothingBehind) {
  TempDir dir;
  const Image image(8, 8, PixelDepth::float_depth);
  // A folder where the file should go: the final rename fails after all data are written.
  fs::create_directory(dir.file("taken.png"));
  fs::create_directory(dir.file("taken.exr"));
  EXPECT_THROW(write_png(dir.file("taken.png"), image), ImageError);
  EXPECT_THROW(write_exr(dir.file("taken.exr"), image), ImageError);
  // A missing parent folder and, below, an unknown .tiff extension must also throw.
  EXPECT_THROW(write_png(dir.file("no-such-folder/out.png"), image), ImageError);
  EXPECT_THROW(write_image(dir.file("out.tiff"), image), ImageError);
  // Only the two folders remain, so no partial or temporary file was left anywhere.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"taken.exr", "taken.png"}));
  // Nothing was left inside the folder that blocked the target either.
  EXPECT_TRUE(fs::is_empty(dir.file("taken.png")));
}

TEST(ImageFileErrors, SuccessfulWritesReplaceTheFileWithTheUsualMode) {
  TempDir dir;
  // A larger existing file must be fully replaced; the width of 4 read back below shows the new
  // content.
  std::ofstream(dir.file("out.png")) << std::string(100000, 'x');
  write_image(dir.file("out.png"), Image(4, 4, PixelDepth::byte_depth));
  // A byte image written as EXR reads back at float depth.
  write_image(dir.file("out.exr"), Image(4, 4, PixelDepth::byte_depth));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.exr", "out.png"}));
  EXPECT_EQ(read_image(dir.file("out.png")).width(), 4);
  EXPECT_EQ(read_image(dir.file("out.exr")).depth(), PixelDepth::float_depth);
  // umask can only be read by setting it, so it is set to 0 and then restored; the new file must
  // get 0666 minus the process umask, like a file created normally.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("out.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}
