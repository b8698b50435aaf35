/*
 * Checks that ClearImageFilter writes zero over every byte of accumulation and work arrays,
 * serially and on four threads, that it reports one progress call per row scaled into its stage,
 * and that an abort stops it mid-image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_host.h"
#include "filters/clear_image_filter.h"
#include "image_fixture.h"

namespace {

using Accumulation = AccumulationArray<255>;
using AccumulationImage = TestImage<Accumulation>;
using WorkImage = TestImage<WorkArray<65535>>;

// Every byte of every pixel, the weight included.
template <class Image>
bool all_zero(const Image& image) {
  // Compares raw bytes rather than channel values, so the weight counts too, and a negative zero,
  // whose sign bit is set, would count as not cleared.
  for (unsigned char b : image.bytes())
    if (b != 0) return false;
  return true;
}

TEST(ClearImage, ZeroesEveryFloatOfAccumulationAndWorkArrays) {
  FakeHost host;
  AccumulationImage acc(5, 3, false);
  for (auto& p : acc.pixels) {
    // Negative and fractional values, with a nonzero weight, leave set bits spread across each
    // pixel's floats.
    p.set(1.5, -2, 3, 4);
    p.weight = 7.25f;
  }
  EXPECT_EQ(ClearImageFilter<Accumulation>(&host, acc.array).render(0, 1), host.status_ok());
  EXPECT_TRUE(all_zero(acc));

  WorkImage work(4, 6, false);
  work.fill_noise(9);
  // Four threads and processors take the threaded path, which must clear just as fully.
  host.set_threads(4);
  host.set_processors(4);
  EXPECT_EQ(ClearImageFilter<WorkArray<65535>>(&host, work.array).render(0, 1), host.status_ok());
  EXPECT_TRUE(all_zero(work));
}

TEST(ClearImage, ReportsEachRowInItsStageAndStopsOnAbort) {
  FakeHost host;
  AccumulationImage acc(3, 4, false);
  EXPECT_EQ(ClearImageFilter<Accumulation>(&host, acc.array).render(12, 18), host.status_ok());
  const auto calls = host.progress_calls();
  ASSERT_EQ(calls.size(), 4u);
  for (int y = 0; y < 4; ++y) {
    // Stage 12 of 18 over four rows: row 0 reports 48 of 72, row 3 reports 51 of 72.
    EXPECT_EQ(calls[y].done, y + 4 * 12);
    EXPECT_EQ(calls[y].total, 4 * 18);
  }

  // An abort on the second row: rows not reached keep their content.
  FakeHost aborting;
  aborting.abort_from_call(2);
  for (auto& p : acc.pixels) p.set(1, 1, 1, 1);
  EXPECT_EQ(ClearImageFilter<Accumulation>(&aborting, acc.array).render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(acc.at(0, 0).red(), 0.0f);
  EXPECT_EQ(acc.at(0, 1).red(), 0.0f);
  EXPECT_EQ(acc.at(0, 2).red(), 1.0f);
  EXPECT_EQ(acc.at(2, 3).alpha(), 1.0f);
}

}  // namespace
