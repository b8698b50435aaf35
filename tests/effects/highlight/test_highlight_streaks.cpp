// The highlight bloom's streak filter through the filter tests' fake host: the
// trails of a bright pixel, radius 0, edges the vanishing point lies beyond,
// unreached pixels, a reference walk of the lines, repeatable bytes on several
// threads, odd scales, refused memory and aborts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/highlight/highlight_filter.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

using Work = WorkArray<255>;
using WorkImage = TestImage<Work>;

// Trails of lines about a million pixels long: the lines lean by up to
// (image size / 1e6) of a pixel, which moves a fraction 1e-4 of a value to
// the neighbouring cells.
constexpr double kParallel = 2e-3;
// Values rounded to float at every step against sums formed in double here.
constexpr double kFloatSteps = 2e-5;

constexpr double kPi = 3.141592653589793;

struct Streaks {
  double radius = 4;
  int streaks = 4;
  double angle = 0;
  double scale_x = 1;
  double scale_y = 1;
};

int streak(FakeHost& host, WorkImage& image, const Streaks& s, int step = 1, int steps = 3) {
  HighlightFilter<Work> filter(&host, image.array, s.radius, s.streaks, s.angle, s.scale_x, s.scale_y);
  return filter.render(step, steps);
}

// A copy of an image whose array views the copy's own pixels.
WorkImage copy_of(const WorkImage& image) {
  WorkImage c = image;
  c.array.data = reinterpret_cast<unsigned char*>(c.pixels.data());
  return c;
}

WorkImage noise(int w, int h, uint32_t seed) {
  WorkImage image(w, h, false);
  image.fill_noise(seed);
  return image;
}

// The lines of the streaks walked as written: for every streak, the four
// edges one after another, each line from the vanishing point's clamped end
// to its border pixel; cells of four float colours and a float weight; then
// the weighted mean of every cell added to the result.
std::vector<double> reference(const WorkImage& image, const Streaks& s) {
  const int W = image.array.width, H = image.array.height, N = s.streaks;
  std::vector<float> result(static_cast<size_t>(W) * H * 4, 0.0f);
  auto px = [&](int x, int y, int c) { return static_cast<double>(image.pixels[y * W + x].channel[c]); };
  for (int i = 0; i < N; ++i) {
    std::vector<float> cell(static_cast<size_t>(W) * H * 5, 0.0f);
    const double theta = i * 6.283185307179586 / N + s.angle;
    const int X1 = static_cast<int>((999999 * std::sin(theta)) * s.scale_y);
    const int Y1 = static_cast<int>((999999 * std::cos(theta)) * s.scale_x);
    const double dx = std::fmin(1.0, s.scale_x / s.radius), wx = std::fmin(2.0, 2 * s.scale_x / (s.radius * N));
    const double dy = std::fmin(1.0, s.scale_y / s.radius), wy = std::fmin(2.0, 2 * s.scale_y / (s.radius * N));
    auto deposit = [&](int x, int y, const double* sum, double share, double w) {
      float* c = &cell[(static_cast<size_t>(y) * W + x) * 5];
      for (int k = 0; k < 4; ++k) c[k] = static_cast<float>(c[k] + sum[k] * (w * share));
      c[4] = c[4] + static_cast<float>(share);
    };
    for (int e = 0; e < 4; ++e) {
      if ((e == 0 && Y1 < 0) || (e == 1 && X1 >= W) || (e == 2 && Y1 >= H) || (e == 3 && X1 < 0)) continue;
      const int last = e % 2 == 0 ? W - 2 : H - 2;
      for (int n = 0; n <= last; ++n) {
        const int x0 = e == 0 ? n + 1 : e == 1 ? W - 1 : e == 2 ? W - 2 - n : 0;
        const int y0 = e == 0 ? 0 : e == 1 ? n + 1 : e == 2 ? H - 1 : H - 2 - n;
        const int Dx = x0 - X1, Dy = y0 - Y1;
        if (Dx == 0 && Dy == 0) continue;
        double sum[4] = {0, 0, 0, 0};
        if (std::abs(Dx) > std::abs(Dy)) {
          const int sx = Dx < 0 ? -1 : 1;
          for (int x = std::min(std::max(X1, 0), W - 1);; x += sx) {
            const double y = static_cast<double>(x - X1) * Dy / Dx + Y1;
            const int j = static_cast<int>(std::floor(y));
            const double f = y - j;
            if (j >= 0 && j < H) {
              const int j1 = j == H - 1 ? j : j + 1;
              for (int k = 0; k < 4; ++k) sum[k] = (sum[k] + (1 - f) * px(x, j, k)) + f * px(x, j1, k);
              deposit(x, j, sum, 1 - f, wx);
              deposit(x, j1, sum, f, wx);
            }
            for (double& v : sum) v *= 1 - dx;
            if (x == x0) break;
          }
        } else {
          const int sy = Dy < 0 ? -1 : 1;
          for (int y = std::min(std::max(Y1, 0), H - 1);; y += sy) {
            const double x = static_cast<double>(y - y0) * Dx / Dy + x0;
            const int j = static_cast<int>(std::floor(x));
            const double f = x - j;
            if (j >= 0 && j < W) {
              const int j1 = j == W - 1 ? j : j + 1;
              for (int k = 0; k < 4; ++k) sum[k] = (sum[k] + (1 - f) * px(j, y, k)) + f * px(j1, y, k);
              deposit(j, y, sum, 1 - f, wy);
              deposit(j1, y, sum, f, wy);
            }
            for (double& v : sum) v *= 1 - dy;
            if (y == y0) break;
          }
        }
      }
    }
    for (size_t p = 0; p < static_cast<size_t>(W) * H; ++p) {
      const double factor = cell[p * 5 + 4] != 0 ? 1.0 / cell[p * 5 + 4] : 0.0;
      for (int k = 0; k < 4; ++k) result[p * 4 + k] = static_cast<float>(result[p * 4 + k] + cell[p * 5 + k] * factor);
    }
  }
  return std::vector<double>(result.begin(), result.end());
}

double channel(const WorkImage& image, int x, int y, int c) {
  return image.pixels[static_cast<size_t>(y) * image.array.width + x].channel[c];
}

// A bright pixel on black: each streak n leaves a trail along its direction,
// the pixel k steps away holding the pixel's value x w x (1 - d)^k with
// d = scale / radius and w = 2 x scale / (radius x N); every other pixel stays
// dark. At "angle" 0 the streaks of four point up, left, down and right; a
// single streak points up only.
TEST(HighlightStreaks, ABrightPixelTrailsAlongEachStreak) {
  const int W = 17, H = 13, px = 8, py = 6;
  const double value[4] = {200, 100, 50, 255};
  struct Case {
    int streaks;
    double radius;
    std::vector<std::pair<int, int>> directions;  // unit steps of the trails
  };
  for (const Case& k : {Case{4, 4.0, {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}}, Case{1, 5.0, {{0, -1}}},
                        Case{4, 2.5, {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}}}) {
    WorkImage image(W, H, false);
    image.set(px, py, value[0], value[1], value[2], value[3]);
    FakeHost host;
    Streaks s;
    s.streaks = k.streaks;
    s.radius = k.radius;
    ASSERT_EQ(streak(host, image, s), host.status_ok());
    const double d = 1 / k.radius, w = 2 / (k.radius * k.streaks);
    std::vector<double> expected(static_cast<size_t>(W) * H * 4, 0.0);
    for (int c = 0; c < 4; ++c) expected[(py * W + px) * 4 + c] = k.streaks * value[c] * w;
    for (auto [sx, sy] : k.directions)
      for (int step = 1;; ++step) {
        const int x = px + sx * step, y = py + sy * step;
        if (x < 0 || y < 0 || x >= W || y >= H) break;
        for (int c = 0; c < 4; ++c) expected[(y * W + x) * 4 + c] = value[c] * w * std::pow(1 - d, step);
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(channel(image, x, y, c), expected[(y * W + x) * 4 + c], 255 * kParallel)
              << k.streaks << " streaks, pixel " << x << "," << y << " channel " << c;
  }
}

// Radius 0: the decay is 1 and the weight 2, so nothing is carried from one
// step to the next and every streak gives twice the picture back.
TEST(HighlightStreaks, RadiusZeroGivesTwiceThePicturePerStreak) {
  WorkImage image = noise(11, 9, 5);
  const WorkImage original = copy_of(image);
  FakeHost host;
  Streaks s;
  s.radius = 0;
  s.streaks = 4;
  ASSERT_EQ(streak(host, image, s), host.status_ok());
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(channel(image, x, y, c), 4 * 2 * channel(original, x, y, c), 8 * 255 * kParallel) << x << "," << y;
}

// The filter against the lines walked one by one, for directions that make
// flat and steep lines, several streaks, a far vanishing point, a pixel scale
// and the last row and column reading the pixel itself as its neighbour.
TEST(HighlightStreaks, MatchesTheLinesWalkedOneByOne) {
  struct Case {
    int w, h;
    Streaks s;
  };
  for (const Case& k : {Case{13, 9, {4, 7, 0, 1, 1}}, Case{13, 9, {10, 5, 0.7, 1, 1}}, Case{9, 14, {3, 2, -1.2, 2, 1}},
                        Case{16, 5, {20, 3, 2.0, 1, 0.5}}, Case{7, 7, {1, 6, 0.1, 1, 1}}}) {
    WorkImage image = noise(k.w, k.h, 17 + k.w);
    image.set(k.w - 1, k.h - 1, 255, 255, 255, 255);
    const WorkImage original = copy_of(image);
    FakeHost host;
    ASSERT_EQ(streak(host, image, k.s), host.status_ok());
    const std::vector<double> expected = reference(original, k.s);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x)
        for (int c = 0; c < 4; ++c) {
          const double e = expected[(static_cast<size_t>(y) * k.w + x) * 4 + c];
          ASSERT_NEAR(channel(image, x, y, c), e, (1 + e) * kFloatSteps) << x << "," << y << " " << c;
        }
  }
}

// Streaks along a row or column, where one edge holds nearly all the lines
// and its lines run on several processors at once: the values are those of
// the lines walked one by one, to the bit, on one processor and on eight.
TEST(HighlightStreaks, AxisStreaksOnEightProcessorsGiveTheWalkedBytes) {
  struct Case {
    int w, h;
    Streaks s;
  };
  for (const Case& k : {Case{41, 29, {6, 1, 0, 1, 1}}, Case{41, 29, {6, 4, 0, 1, 1}}, Case{37, 44, {9, 2, kPi / 2, 1, 1}},
                        Case{50, 3, {5, 1, kPi / 2, 1, 1}}}) {
    const WorkImage original = noise(k.w, k.h, 5 + k.h);
    const std::vector<double> expected = reference(original, k.s);
    for (int threads : {1, 8}) {
      WorkImage image = copy_of(original);
      FakeHost host;
      host.set_threads(threads);
      ASSERT_EQ(streak(host, image, k.s), host.status_ok());
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x)
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(channel(image, x, y, c), static_cast<float>(expected[(static_cast<size_t>(y) * k.w + x) * 4 + c]))
                << k.w << "x" << k.h << " at " << x << "," << y << " channel " << c << ", " << threads << " threads";
    }
  }
}

// One line per border pixel of the edges the vanishing point does not lie
// beyond, each counted once (also a line that has nothing to walk), then one
// unit per normalised row: every unit reported exactly once, on one thread or
// four. A vanishing point on a border pixel (pixel aspect 0 puts it on the
// top-left corner) leaves that line out but still counts it.
TEST(HighlightStreaks, EdgesBeyondTheVanishingPointStartNoLines) {
  const int W = 10, H = 7;
  struct Case {
    double angle, scale_x;
    int lines;
  };
  for (Case k : {Case{0, 1, (W - 1) + 2 * (H - 1)}, Case{kPi, 1, (W - 1) + 2 * (H - 1)},
                 Case{kPi / 2, 1, 2 * (W - 1) + (H - 1)}, Case{-kPi / 2, 1, 2 * (W - 1) + (H - 1)},
                 Case{0, 0, 2 * (W - 1) + 2 * (H - 1)}}) {
    for (int threads : {1, 4}) {
      WorkImage image = noise(W, H, 9);
      FakeHost host;
      host.set_threads(threads);
      Streaks s;
      s.streaks = 1;
      s.angle = k.angle;
      s.scale_x = k.scale_x;
      ASSERT_EQ(streak(host, image, s, 1, 3), host.status_ok());
      const int64_t total = H + 1 * (2 * (W + H) + 2 * H);
      std::vector<int> seen(static_cast<size_t>(total), 0);
      int units = 0;
      for (const ProgressCall& call : host.progress_calls()) {
        if (call.total != 3 * total) continue;
        ASSERT_GE(call.done, total);
        ASSERT_LT(call.done, 2 * total);
        ++seen[call.done - total];
        ++units;
      }
      EXPECT_EQ(units, k.lines + H) << "angle " << k.angle;
      for (int u = 0; u < units; ++u) EXPECT_EQ(seen[u], 1) << u;
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(channel(image, x, 0, c)));
    }
  }
}

// In a one-row image with the vanishing point below, only the top row's line
// (from the second pixel) runs: the first pixel is reached by no line and
// becomes 0, the second holds its value x w with w = 2 / (radius x N).
TEST(HighlightStreaks, APixelNoLineReachesBecomesZero) {
  WorkImage image(2, 1, false);
  image.fill(100, 80, 60, 255);
  FakeHost host;
  Streaks s;
  s.streaks = 1;
  s.radius = 4;
  ASSERT_EQ(streak(host, image, s), host.status_ok());
  expect_channels(image.at(0, 0), 0, 0, 0, 0);
  expect_channels(image.at(1, 0), 50, 40, 30, 127.5);
  // A streak count below 1 computes nothing: all zeros.
  image.fill(100, 80, 60, 255);
  s.streaks = 0;
  ASSERT_EQ(streak(host, image, s), host.status_ok());
  expect_channels(image.at(0, 0), 0, 0, 0, 0);
  expect_channels(image.at(1, 0), 0, 0, 0, 0);
}

// The four edges add into one array at the same time: no addition may be
// lost, and the bytes are those of one thread on every run.
TEST(HighlightStreaks, SeveralThreadsGiveTheOneThreadBytes) {
  struct Case {
    int w, h;
    Streaks s;
  };
  for (const Case& k : {Case{23, 17, {6, 7, 0, 1, 1}}, Case{23, 17, {6, 4, 0, 1, 1}}, Case{31, 12, {15, 5, 0.4, 1, 1}},
                        Case{3, 40, {8, 3, 1.0, 1, 1}}, Case{40, 1, {8, 2, 0, 1, 1}}}) {
    const WorkImage original = noise(k.w, k.h, 77);
    WorkImage serial = copy_of(original);
    FakeHost one;
    ASSERT_EQ(streak(one, serial, k.s), one.status_ok());
    for (int threads : {4, 8, 8}) {
      WorkImage parallel = copy_of(original);
      FakeHost many;
      many.set_threads(threads);
      ASSERT_EQ(streak(many, parallel, k.s), many.status_ok());
      EXPECT_EQ(parallel.bytes(), serial.bytes()) << threads << " threads, " << k.w << "x" << k.h;
      EXPECT_EQ(many.progress_count(), one.progress_count());
    }
  }
}

// Scales above about 2147 carry the vanishing point beyond the int range: it
// is kept at the range's end, where the lines of a streak along an axis are as
// parallel as at scale 1 (along other directions both ends may be reached,
// which turns the streak toward the diagonal). Scale 0 with radius 0 makes
// the decay not a number: the filter keeps it (the composite clears it) and
// stays within its arrays.
TEST(HighlightStreaks, ExtremeScalesStayWithinTheImage) {
  const WorkImage original = noise(12, 8, 21);
  for (double angle : {0.0, kPi / 2, kPi, -kPi / 2, 2.0}) {
    WorkImage normal = copy_of(original), far = copy_of(original);
    FakeHost host;
    Streaks s;
    s.streaks = 1;
    s.angle = angle;
    ASSERT_EQ(streak(host, normal, s), host.status_ok());
    s.scale_x = s.scale_y = 1e7;
    s.radius = 4e7;  // the same decay and weight as scale 1, radius 4
    ASSERT_EQ(streak(host, far, s), host.status_ok());
    if (angle == 2.0) continue;
    for (size_t i = 0; i < normal.pixels.size(); ++i)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(far.pixels[i].channel[c], normal.pixels[i].channel[c], 255 * kParallel) << i << " angle " << angle;
  }
  WorkImage image = copy_of(original);
  FakeHost host;
  Streaks s;
  s.radius = 0;
  s.scale_x = 0;
  s.streaks = 1;
  s.angle = kPi / 2;
  EXPECT_EQ(streak(host, image, s), host.status_ok());
  EXPECT_EQ(host.live_blocks(), 0);
}

// Memory refused at any request (the accumulation array, the result, the
// side-bit map of the shared additions) and an abort at any report: the image
// keeps its pixels up to the final copy, nothing is reported after the abort,
// and every block goes back.
TEST(HighlightStreaks, RefusedMemoryAndAbortsLeaveTheImageAndReleaseAll) {
  const int W = 9, H = 6;
  const WorkImage original = noise(W, H, 3);
  Streaks s;
  s.streaks = 2;
  s.angle = 0.5;
  WorkImage counted = copy_of(original);
  FakeHost counting;
  ASSERT_EQ(streak(counting, counted, s), counting.status_ok());
  const int allocations = counting.allocation_count();
  ASSERT_GE(allocations, 3);
  for (int k = 1; k <= allocations; ++k) {
    WorkImage image = copy_of(original);
    FakeHost host;
    host.set_threads(k % 2 ? 1 : 4);
    host.refuse_allocation(k);
    EXPECT_EQ(streak(host, image, s), host.status_out_of_memory()) << k;
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_FALSE(host.foreign_release());
    EXPECT_EQ(image.bytes(), original.bytes()) << "request " << k;
  }
  const int reports = counting.progress_count();
  for (int n = 1; n <= reports; ++n) {
    WorkImage image = copy_of(original);
    FakeHost host;
    host.abort_from_call(n);
    EXPECT_EQ(streak(host, image, s), FakeHost::kAbortStatus) << n;
    EXPECT_EQ(host.progress_count(), n) << "no report after the abort";
    EXPECT_EQ(host.live_blocks(), 0);
    // The final copy reports its H rows last, each after writing it.
    const int copied = n > reports - H ? n - (reports - H) : 0;
    for (int y = copied; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(channel(image, x, y, c), channel(original, x, y, c)) << "abort " << n << " row " << y;
  }
}

// A host with the room of a 32-bit process: an 8K frame needs 36 bytes a
// pixel here (the accumulation array and the result, about 1.2 GB) on top of
// the pipeline's 16; the refusal ends as the memory error with nothing
// touched. A frame whose sizes overflow 32 bits is refused by the checked
// allocation before the host is asked. The host counts the room it grants
// but hands out a placeholder block: the filter touches neither block before
// it has both, and the second one is refused.
class RoomLimitedHost : public FakeHost {
 public:
  explicit RoomLimitedHost(uint64_t room) : room_(room) {}
  void* allocate(unsigned int bytes) override {
    requested.push_back(bytes);
    if (used_ + bytes > room_) return nullptr;
    used_ += bytes;
    return FakeHost::allocate(1);
  }
  std::vector<uint64_t> requested;

 private:
  uint64_t room_;
  uint64_t used_ = 0;
};

TEST(HighlightStreaks, FramesBeyondThe32BitRoomEndAsTheMemoryError) {
  struct Case {
    int w, h;
    std::vector<uint64_t> requests;  // bytes the host is asked for, in order
  };
  const uint64_t w8 = 7680, h8 = 4320;
  for (const Case& k : {Case{7680, 4320, {w8 * h8 * 20, w8 * h8 * 16}}, Case{16384, 16384, {}},
                        Case{65536, 40000, {}}}) {
    // The pixels are never read: the filter asks for its blocks first.
    std::vector<float> dummy(4, 1.0f);
    Work array = make_top_down_array<Work>(dummy.data(), k.w, k.h);
    RoomLimitedHost host(uint64_t(1) << 30);
    Streaks s;
    HighlightFilter<Work> filter(&host, array, s.radius, s.streaks, s.angle, s.scale_x, s.scale_y);
    EXPECT_EQ(filter.render(1, 3), host.status_out_of_memory()) << k.w << "x" << k.h;
    EXPECT_EQ(host.requested, k.requests);
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_EQ(host.progress_count(), 0);
    EXPECT_EQ(dummy, std::vector<float>(4, 1.0f));
  }
}

}  // namespace
