// The render entry's arrays over host views and its choice of selection image.
#include <gtest/gtest.h>

#include <vector>

#include "framework/image_view_arrays.h"
#include "filters/pixel_array.h"

namespace {

// With height 3 and row_bytes 40, the array's data points at the last row, 2 x 40 = 80 bytes in,
// and its row stride is -40, so stepping rows walks the buffer backwards; offsets, pixel aspect
// and both flags carry over unchanged.
TEST(GlowViews, ArraysStartAtTheTopRowAndRunDown) {
  std::vector<unsigned char> pixels(3 * 40);
  ImageView v;
  v.data = pixels.data();
  v.width = 5;
  v.height = 3;
  v.row_bytes = 40;  // 5 pixels of 8 bytes
  v.x_offset = 2;
  v.y_offset = -4;
  v.pixel_aspect = 2;
  v.valid = true;
  v.premultiplied = true;
  const auto a = array_over_view<HostArray<Pixel16>>(v);
  EXPECT_EQ(a.data, pixels.data() + 80);
  EXPECT_EQ(a.row_stride, -40);
  EXPECT_EQ(a.pixel_stride, 8);
  EXPECT_EQ(a.x_offset, 2);
  EXPECT_EQ(a.y_offset, -4);
  EXPECT_EQ(a.pixel_aspect, 2);
  EXPECT_TRUE(a.valid);
  EXPECT_TRUE(a.premultiplied);

  // A view marked valid but with null data yields an array whose data is null and which reports
  // itself invalid.
  v.data = nullptr;  // valid, but no pixels
  const auto empty = array_over_view<HostArray<Pixel16>>(v);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_FALSE(empty.valid);
}

// The layer's view is returned only once it is both valid and has data; in every other case the
// same source object comes back, compared here by address.
TEST(GlowViews, SelectionFallsBackToTheSourceWithoutALayerImage) {
  unsigned char byte = 0;
  ImageView source;
  source.data = &byte;
  source.valid = true;
  LayerMap layers;
  EXPECT_EQ(&selection_layer_view(layers, source), &source);  // not connected
  layers["selection layer"].valid = true;                    // a view without data
  EXPECT_EQ(&selection_layer_view(layers, source), &source);
  layers["selection layer"].data = &byte;
  EXPECT_EQ(&selection_layer_view(layers, source), &layers["selection layer"]);
}

}  // namespace
