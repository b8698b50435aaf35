#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/quorvandel_host.h"

namespace {

struct ThreadCountCase {
  long processors;
  int wanted;
  int expected;
};

TEST(HostThreadCount, FollowsTheRuleWithinOneToMaxThreads) {
  const ThreadCountCase cases[] = {
      // 8 processors: all when wanted <= 0, capped by a positive wanted.
      {8, -1, 8},
      {8, 4, 4},
      {8, 16, 8},
      {8, 0, 8},
      {8, 8, 8},
      {1, -1, 1},
      {1023, -1, 1023},
      // 1024 or more processors: a positive wanted stands, all processors means 1024.
      {1024, 0, 1024},
      {2048, -1, 1024},
      {2048, 4, 4},
      {2048, 1500, 1024},
      {2048, 3000, 1024},
      // A failing processor query (-1) or none at all still gives one thread.
      {-1, -1, 1},
      {-1, 4, 1},
      {0, 0, 1},
  };
  for (const ThreadCountCase& c : cases) {
    EXPECT_EQ(QuorvandelHost::thread_count_for(c.processors, c.wanted), c.expected)
        << "processors " << c.processors << ", wanted " << c.wanted;
  }
}

TEST(HostThreadCount, AsksTheSystemForOnlineProcessors) {
  QuorvandelHost host("QV Test", "Quorvandel", 1, 2, 3, "");
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_GE(online, 1);
  ASSERT_LT(online, 1024);
  for (int wanted : {-1, 0, 1, 3, 5000}) {
    int count = -7;
    EXPECT_EQ(host.thread_count(&count, wanted), host.status_ok());
    // Below 1024 processors: all of them, capped by a positive wanted.
    const long expected = wanted > 0 && wanted < online ? wanted : online;
    EXPECT_EQ(count, expected) << "wanted " << wanted;
  }
}

TEST(HostDefaults, AnswerTheirFixedValues) {
  QuorvandelHost host("QV Test", "Quorvandel", 1, 2, 3, "");
  EXPECT_EQ(host.status_ok(), 0);
  EXPECT_EQ(host.status_out_of_memory(), 1);
  EXPECT_EQ(host.progress(5, 10, 0), 0);
  EXPECT_EQ(host.progress(0, 0, 3), 0);  // a total of 0 is harmless
  EXPECT_EQ(host.current_time(), 0.0);
  EXPECT_EQ(host.frame_rate(), 1.0);
  double first = -3.0, last = -4.0;
  host.time_range(&first, &last);
  EXPECT_EQ(first, -3.0);
  EXPECT_EQ(last, -4.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(host.source_clip_name(), "Source");
    EXPECT_EQ(host.output_clip_name(), "Output");
  }
  // The host's own list, empty at first, and the same list at every call: what
  // is put into it is there the next time.
  ParameterList* list = host.parameters();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
  list->push_back(nullptr);
  EXPECT_EQ(host.parameters()->size(), 1u);
  QuorvandelHost other("QV Test", "Quorvandel", 1, 2, 3, "");
  EXPECT_NE(other.parameters(), list);
  EXPECT_TRUE(other.parameters()->empty());
  list->clear();

  PixelRect region{1, 2, 3, 4};
  ClipGeometry source, output;
  host.input_region("Source", &region, PixelRect{0, 10, 0, 10}, &source, &output, ClipGeometry());
  EXPECT_EQ(region.x1, 1);
  EXPECT_EQ(region.x2, 2);
  EXPECT_EQ(region.y1, 3);
  EXPECT_EQ(region.y2, 4);
  EXPECT_EQ(source.pixel_aspect, 1.0);
  EXPECT_EQ(source.render_scale_x, 1.0);
  EXPECT_EQ(source.render_scale_y, 1.0);
  EXPECT_EQ(source.width, 0);
  EXPECT_EQ(source.height, 0);
}

TEST(HostDefaults, AllocateGivesWritableHeapMemoryAndReleaseIgnoresNull) {
  QuorvandelHost host("QV Test", "Quorvandel", 1, 2, 3, "");
  void* block = host.allocate(4096);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 4096);
  host.release(block);
  host.release(nullptr);
}

// Records what allocate was asked for instead of allocating.
class RecordingHost : public QuorvandelHost {
 public:
  RecordingHost() : QuorvandelHost("QV Test", "Quorvandel", 1, 2, 3, "") {}
  void* allocate(unsigned int bytes) override {
    requests.push_back(bytes);
    return &marker;
  }
  std::vector<unsigned int> requests;
  int marker = 0;
};

struct ImageCase {
  std::int64_t width, height, bytes_per_pixel;
  bool asks;             // whether allocate is called
  unsigned int bytes;    // what it is asked for
};

TEST(HostAllocateImage, AsksForTheExactSizeOrAnswersNullWhenItCannotBeAllocated) {
  const ImageCase cases[] = {
      {10, 10, 4, true, 400u},
      {1920, 1080, 16, true, 1920u * 1080u * 16u},
      {0, 100, 16, true, 0u},
      {65535, 65537, 1, true, UINT_MAX},  // exactly the largest allocate takes
      {65536, 65536, 1, false, 0u},       // 2^32: one byte too many
      {32768, 32768, 16, false, 0u},      // 2^34
      {INT_MAX, INT_MAX, 16, false, 0u},  // wraps in 32 bits
      {INT64_MAX, 2, 1, false, 0u},       // wraps in 64 bits
      {2, INT64_MAX, INT64_MAX, false, 0u},
      {-1, 10, 4, false, 0u},
      {10, -1, 4, false, 0u},
      {10, 10, -4, false, 0u},
  };
  for (const ImageCase& c : cases) {
    RecordingHost host;
    void* block = host.allocate_image(c.width, c.height, c.bytes_per_pixel);
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bytes_per_pixel);
    if (c.asks) {
      EXPECT_EQ(block, &host.marker);
      ASSERT_EQ(host.requests.size(), 1u);
      EXPECT_EQ(host.requests[0], c.bytes);
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_TRUE(host.requests.empty());
    }
  }
}

struct Summer {
  int base = 100;
  int add(int thread_index, int thread_iterations, int threadID) {
    return base + thread_index * 10000 + thread_iterations * 100 + threadID;
  }
};
struct DerivedSummer : Summer {};

TEST(HostTask, CallsTheMemberOnItsObjectWithTheLoopArguments) {
  DerivedSummer summer;
  Task task = Task::make<&Summer::add>(&summer);
  Task copy = task;
  summer.base = 0;
  EXPECT_EQ(copy.run(3, 20, 7), 3 * 10000 + 20 * 100 + 7);
  EXPECT_EQ(Task().run(1, 2, 3), 0);
}

}  // namespace
