/*
 * Checks the mask multiply filter and the copy filter on 8-bit host, float host and work arrays.
 * The multiply scales every channel of an image in place by the mask's weighted luminance times
 * its alpha, truncating on store; copy converts between straight and premultiplied alpha as its
 * mode and the arrays' flags require, shifts the source, fills what lies outside it with one unit
 * of alpha and clamps integer outputs. Both filters report progress once per row, stop at an
 * abort, give identical bytes on one thread or several, allocate nothing and return 0 at once when
 * an array is empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fake_host.h"
#include "filters/copy_image_filter.h"
#include "filters/mult_image_filter.h"
#include "image_fixture.h"

namespace {

using Mult8 = MultImageFilter<HostArray<Pixel8>, HostArray<Pixel8>>;
using Copy8 = CopyImageFilter<HostArray<Pixel8>, HostArray<Pixel8>>;
using WorkImage = TestImage<WorkArray<255>>;

// The three weights sum to 1, so a grey mask of value v at alpha 255 gives the factor v / 255; the
// grouping matches the test's exact comparisons.
double mask_factor(double r, double g, double b, double a) {
  return ((r * 0.292687786 + g * 0.552149646) + b * 0.155162568) * (1.0 / 255) * (a / 255);
}

TEST(MultImage, MultipliesAllChannelsByMaskLuminanceTimesAlpha) {
  Image8 img(4, 1);
  img.fill(255, 200, 13, 180);
  Image8 mask(4, 1);
  mask.set(0, 0, 255, 255, 255, 255);  // factor exactly 1
  // Alpha 0 makes the factor 0 whatever the colour.
  mask.set(1, 0, 255, 255, 255, 0);
  mask.set(2, 0, 0, 0, 0, 255);
  mask.set(3, 0, 90, 200, 30, 128);
  FakeHost host;
  EXPECT_EQ(Mult8(&host, img.array, mask.array).render(0, 1), host.status_ok());
  expect_channels(img.at(0, 0), 255, 200, 13, 180);
  expect_channels(img.at(1, 0), 0, 0, 0, 0);
  expect_channels(img.at(2, 0), 0, 0, 0, 0);
  const double f = mask_factor(90, 200, 30, 128);
  // Products are truncated on store: 255 times a factor just under 1 gives 254, not 255.
  expect_channels(img.at(3, 0), std::trunc(255 * f), std::trunc(200 * f), std::trunc(13 * f),
                  std::trunc(180 * f));

  // 255 under a factor of 0.5 truncates to 127 (a float mask of the same depth)
  Image8 one(1, 1);
  one.fill(255, 255, 255, 255);
  WorkImage half(1, 1);
  // Alpha 127.5 of 255 on a white mask gives the factor 0.5, and 255 × 0.5 = 127.5 stores as 127.
  half.fill(255, 255, 255, 127.5);
  MultImageFilter<HostArray<Pixel8>, WorkArray<255>>(&host, one.array, half.array).render(0, 1);
  expect_channels(one.at(0, 0), 127, 127, 127, 127);
}

TEST(MultImage, ProgressAbortThreadsAndEmptyImage) {
  Image8 mask(11, 7);
  mask.fill_noise(3);
  Image8 base(11, 7);
  base.fill_noise(4);

  Image8 one = base;
  // The array is rebuilt bottom-up over this copy's own pixels, so the render writes here and runs
  // with a negative row stride.
  one.array = make_bottom_up_array<HostArray<Pixel8>>(one.pixels.data(), 11, 7);
  FakeHost serial;
  serial.set_processors(1);
  // Pass 1 of 3 over seven rows reports done 7 to 13 of total 21.
  EXPECT_EQ(Mult8(&serial, one.array, mask.array).render(1, 3), 0);
  const auto calls = serial.progress_calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].done, 7);
  EXPECT_EQ(calls[6].done, 13);
  EXPECT_EQ(calls[6].total, 21);

  Image8 many = base;
  many.array = make_bottom_up_array<HostArray<Pixel8>>(many.pixels.data(), 11, 7);
  FakeHost threaded;
  // The four-thread run must match the serial bytes, so rows are split without overlap or gaps.
  threaded.set_threads(4);
  threaded.set_processors(4);
  EXPECT_EQ(Mult8(&threaded, many.array, mask.array).render(1, 3), 0);
  EXPECT_EQ(one.bytes(), many.bytes());
  EXPECT_EQ(threaded.allocation_count(), 0);  // works without buffers

  Image8 part = base;
  part.array = make_bottom_up_array<HostArray<Pixel8>>(part.pixels.data(), 11, 7);
  FakeHost aborting;
  // Only the first row is written before the abort: row 0 matches the finished result and row 1
  // still holds the base values.
  aborting.abort_from_call(1);
  EXPECT_EQ(Mult8(&aborting, part.array, mask.array).render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(part.at(5, 0).red(), one.at(5, 0).red());
  EXPECT_EQ(part.at(5, 1).red(), base.at(5, 1).red());

  FakeHost empty_host;
  // A default array has no pixels, so the filter returns 0 without touching the mask or calling
  // progress.
  EXPECT_EQ(Mult8(&empty_host, HostArray<Pixel8>(), mask.array).render(0, 1), 0);
  EXPECT_EQ(empty_host.progress_count(), 0);
}

TEST(CopyImage, AlphaModesConvertOnlyWhenFlagsDiffer) {
  Image8 src(1, 1);
  src.set(0, 0, 200, 100, 0, 128);
  struct Case {
    int alpha_mode;
    bool source_premultiplied, output_flag_before, output_flag_after;
    double r, g, b;
  };
  // pre = 128 / 255 and un = 255 / 128: 200 × pre = 100.39 gives 100, 100 × un = 199.2 gives 199,
  // and 200 × un = 398 saturates to 255.
  const double pre = 128 / 255.0, un = 255 / 128.0;
  // Mode 0 copies and takes the source flag, mode 1 premultiplies a straight source, mode 2
  // straightens a premultiplied one, and mode 7 converts towards the output's own flag only when
  // it differs; alpha stays 128 throughout.
  const Case cases[] = {
      {0, false, true, false, 200, 100, 0},
      {0, true, false, true, 200, 100, 0},
      {1, false, false, true, std::trunc(200 * pre), std::trunc(100 * pre), 0},  // 100, 50
      {1, true, false, true, 200, 100, 0},
      {2, true, true, false, 255, std::trunc(100 * un), 0},  // the store saturates
      {2, false, true, false, 200, 100, 0},
      {7, false, true, true, std::trunc(200 * pre), std::trunc(100 * pre), 0},
      {7, false, false, false, 200, 100, 0},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // The same source array is reused, so its flag must be set again for every case.
    src.array.premultiplied = c.source_premultiplied;
    Image8 out(1, 1);
    out.array.premultiplied = c.output_flag_before;
    Copy8 filter(&host, src.array, out.array, c.alpha_mode, 0, 0);
    EXPECT_EQ(filter.render(0, 1), host.status_ok());
    // The flag is read on the filter's own output array after the render.
    EXPECT_EQ(filter.output.premultiplied, c.output_flag_after) << "mode " << c.alpha_mode;
    expect_channels(out.at(0, 0), c.r, c.g, c.b, 128);
  }
  EXPECT_EQ(std::trunc(200 * pre), 100);
  EXPECT_EQ(std::trunc(100 * pre), 50);

  // straightening a premultiplied pixel with alpha 0 leaves its colour
  Image8 clear(1, 1);
  clear.set(0, 0, 30, 20, 10, 0);
  clear.array.premultiplied = true;
  Image8 out(1, 1);
  FakeHost host;
  // Mode 2 with alpha 0 would divide by zero, so the colour must come through as it was.
  Copy8(&host, clear.array, out.array, 2, 0, 0).render(0, 1);
  expect_channels(out.at(0, 0), 30, 20, 10, 0);
}

TEST(CopyImage, ShiftFillsOutsideWithOneUnitOfAlpha) {
  Image8 src(2, 2);
  src.set(0, 0, 1, 2, 3, 4);
  src.set(1, 0, 5, 6, 7, 8);
  src.set(0, 1, 9, 10, 11, 12);
  src.set(1, 1, 13, 14, 15, 16);
  Image8 out(3, 2);
  FakeHost host;
  // With shift 1, -1 output (x, y) reads source (x + 1, y − 1), as the three outside cases show.
  Copy8(&host, src.array, out.array, 0, 1, -1).render(0, 1);
  expect_channels(out.at(0, 0), 0, 0, 0, 1);  // source row -1
  expect_channels(out.at(0, 1), 5, 6, 7, 8);  // source (1, 0)
  expect_channels(out.at(1, 1), 0, 0, 0, 1);  // source column 2
  expect_channels(out.at(2, 1), 0, 0, 0, 1);

  ImageF fsrc(1, 1);
  fsrc.set(0, 0, 0.5, 0.5, 0.5, 0.5);
  ImageF fout(2, 1);
  // Shift -1, 0 makes output column 1 read source column 0, and column 0 fall outside.
  CopyImageFilter<HostArray<PixelFloat>, HostArray<PixelFloat>>(&host, fsrc.array, fout.array, 0,
                                                                 -1, 0)
      .render(0, 1);
  expect_channels(fout.at(0, 0), 0, 0, 0, 1);  // fully opaque only in the float depth
  expect_channels(fout.at(1, 0), 0.5, 0.5, 0.5, 0.5);
}

TEST(CopyImage, IntegerOutputsClampFloatValues) {
  WorkImage work(2, 1, false);
  work.set(0, 0, 300, -5, 100.7, 255);
  // NaN stores as 0, 1e30 saturates to 255, and alpha 260 clamps to 255.
  work.set(1, 0, std::nan(""), 1e30, 12, 260);
  Image8 out(2, 1);
  FakeHost host;
  CopyImageFilter<WorkArray<255>, HostArray<Pixel8>>(&host, work.array, out.array, 0, 0, 0)
      .render(0, 1);
  // 300 clamps to 255, -5 to 0 and 100.7 truncates to 100.
  expect_channels(out.at(0, 0), 255, 0, 100, 255);
  expect_channels(out.at(1, 0), 0, 255, 12, 255);

  // a float output takes the values unclamped
  WorkImage bright(1, 1, false);
  bright.set(0, 0, 300, -5, 1, 2);
  WorkImage copy(1, 1, false);
  CopyImageFilter<WorkArray<255>, WorkArray<255>>(&host, bright.array, copy.array, 0, 0, 0)
      .render(0, 1);
  expect_channels(copy.at(0, 0), 300, -5, 1, 2);
}

TEST(CopyImage, EmptyArraysProgressAbortAndThreads) {
  Image8 src(9, 8);
  src.fill_noise(11);
  Image8 out(9, 8);
  out.fill(7, 7, 7, 7);
  FakeHost none;
  // A default source has no data, so the filter returns 0 and leaves the output's 7s.
  EXPECT_EQ(Copy8(&none, HostArray<Pixel8>(), out.array, 0, 0, 0).render(0, 1), 0);
  HostArray<Pixel8> no_output = out.array;
  no_output.data = nullptr;
  // Clearing the output's data pointer stops the render just the same.
  EXPECT_EQ(Copy8(&none, src.array, no_output, 0, 0, 0).render(0, 1), 0);
  EXPECT_EQ(none.progress_count(), 0);
  expect_channels(out.at(3, 3), 7, 7, 7, 7);

  // a source with data but no pixel: everything lies outside it
  HostArray<Pixel8> no_pixels = src.array;
  // With width 0 every output pixel lies outside the source and gets 0, 0, 0, 1.
  no_pixels.width = 0;
  Image8 filled(3, 2);
  filled.fill(7, 7, 7, 7);
  FakeHost outside;
  EXPECT_EQ(Copy8(&outside, no_pixels, filled.array, 0, 0, 0).render(0, 1), 0);
  expect_channels(filled.at(2, 1), 0, 0, 0, 1);

  FakeHost serial;

  serial.set_processors(1);
  Image8 one(9, 8);
  // Pass 5 of 6 over eight rows starts at done 40 of total 48.
  EXPECT_EQ(Copy8(&serial, src.array, one.array, 1, 2, 1).render(5, 6), 0);
  const auto calls = serial.progress_calls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].done, 40);
  EXPECT_EQ(calls[0].total, 48);

  FakeHost threaded;
  threaded.set_threads(3);
  threaded.set_processors(3);
  Image8 many(9, 8);
  EXPECT_EQ(Copy8(&threaded, src.array, many.array, 1, 2, 1).render(5, 6), 0);
  EXPECT_EQ(one.bytes(), many.bytes());
  EXPECT_EQ(threaded.allocation_count(), 0);  // works without buffers

  FakeHost aborting;
  aborting.abort_from_call(3);
  // The abort comes on the third progress call, so rows 0 to 2 match the serial result and row 3
  // keeps its fill.
  EXPECT_EQ(Copy8(&aborting, src.array, out.array, 1, 2, 1).render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(out.at(4, 2).red(), one.at(4, 2).red());
  expect_channels(out.at(4, 3), 7, 7, 7, 7);
}

}  // namespace
