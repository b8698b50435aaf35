// The aberration blur spread over bands of lines: the same bytes and statuses
// at any number of processors and workers, and an abort that stops the bands.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_host.h"
#include "filters/abberation_blur_filter.h"
#include "image_fixture.h"

namespace {

template <class C_Image>
using Abb = AbberationBlurFilter<HostArray<typename C_Image::Pixel>, HostArray<typename C_Image::Pixel>,
                                 HostArray<typename C_Image::Pixel>>;

// One render on `processors` processors (the band count) and `threads` workers,
// with an offset image when `with_offset`; the status and the output bytes.
template <class C_Image>
std::pair<int, std::vector<unsigned char>> render(const C_Image& src, const C_Image& offset, bool with_offset,
                                                  int processors, int threads, FakeHost* seen = nullptr,
                                                  double radius_x = 5.7) {
  FakeHost own;
  FakeHost& host = seen ? *seen : own;
  host.set_processors(processors);
  host.set_threads(threads);
  C_Image out(src.array.width, src.array.height);
  Abb<C_Image> filter(&host, src.array, out.array, with_offset ? offset.array : HostArray<typename C_Image::Pixel>(),
                      radius_x, 3.2, 1, 1, 0.25, kEdgeMirror, kEdgeRepeat, 1, true, true, false);
  const int status = filter.render(0, 1);
  EXPECT_EQ(host.live_blocks(), 0);
  return {status, out.bytes()};
}

template <class C_Image>
void expect_same_bytes_at_any_band_count() {
  C_Image src(47, 31), offset(47, 31);
  src.fill_noise(21);
  offset.fill_noise(8);
  // 1e6: lines folded by their edge modes.
  for (double radius_x : {5.7, 1e6})
    for (bool with_offset : {false, true}) {
      SCOPED_TRACE(::testing::Message() << with_offset << " radius " << radius_x);
      const auto serial = render(src, offset, with_offset, 1, 1, nullptr, radius_x);
      ASSERT_EQ(serial.first, QuorvandelStatus::ok);
      for (int workers : {3, 8}) {
        const auto threaded = render(src, offset, with_offset, workers, workers, nullptr, radius_x);
        EXPECT_EQ(threaded.first, QuorvandelStatus::ok) << workers;
        EXPECT_TRUE(threaded.second == serial.second) << workers;
      }
    }
}

TEST(AbberationBlurThreads, SameBytesAtAnyBandCount) {
  expect_same_bytes_at_any_band_count<Image8>();
  expect_same_bytes_at_any_band_count<Image16>();
  expect_same_bytes_at_any_band_count<ImageF>();
}

TEST(AbberationBlurThreads, AnAbortStopsEveryBand) {
  // Three bands of rows run one after the other: the abort on the second
  // row's report ends the horizontal pass there; no further report, and the
  // output keeps every byte.
  Image8 src(6, 9), offset(6, 9);
  src.fill_noise(3);
  FakeHost host;
  host.abort_from_call(2);
  Image8 out(6, 9);
  out.fill(1, 2, 3, 4);
  host.set_processors(3);
  Abb<Image8> filter(&host, src.array, out.array, HostArray<Pixel8>(), 2, 2, 1, 1, 0, kEdgeClamp, kEdgeClamp, 1,
                     false, false, false);
  EXPECT_EQ(filter.render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(host.progress_count(), 2);
  EXPECT_EQ(host.live_blocks(), 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 6; ++x) expect_channels(out.at(x, y), 1, 2, 3, 4);
  // On three workers every row and every column still reports once.
  FakeHost threaded;
  EXPECT_EQ(render(src, offset, true, 3, 3, &threaded).first, QuorvandelStatus::ok);
  EXPECT_EQ(threaded.progress_count(), 9 + 6);
}

}  // namespace
