// The multithread suite on real threads, and a render spread over the host's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ofxMultiThread.h"
#include "tests/host/raw_fixture.h"

namespace {

const OfxMultiThreadSuiteV1& thread_suite(qvhost::Host& host) {
  return *static_cast<const OfxMultiThreadSuiteV1*>(host.fetch_suite(kOfxMultiThreadSuite, 1));
}

struct TeamRecord {
  const OfxMultiThreadSuiteV1* suite = nullptr;
  std::mutex mutex;
  std::vector<unsigned int> indexes;
  std::vector<int> spawned;
  std::vector<unsigned int> reported;
  std::vector<OfxStatus> nested;
  std::vector<std::thread::id> ids;
};

void nothing(unsigned int, unsigned int, void*) {}

void record_thread(unsigned int index, unsigned int count, void* arg) {
  auto& rec = *static_cast<TeamRecord*>(arg);
  unsigned int reported = 999;
  rec.suite->multiThreadIndex(&reported);
  const int spawned = rec.suite->multiThreadIsSpawnedThread();
  const OfxStatus nested = rec.suite->multiThread(nothing, 2, nullptr);
  std::lock_guard<std::mutex> lock(rec.mutex);
  EXPECT_EQ(count, 5u);
  rec.indexes.push_back(index);
  rec.reported.push_back(reported);
  rec.spawned.push_back(spawned);
  rec.nested.push_back(nested);
  rec.ids.push_back(std::this_thread::get_id());
}

TEST(MultiThread, RunsEveryIndexOnItsOwnSpawnedThread) {
  qvhost::HostConfig config;
  config.cpu_count = 3;
  qvhost::Host host(config);
  const OfxMultiThreadSuiteV1& mt = thread_suite(host);
  unsigned int cpus = 0;
  EXPECT_EQ(mt.multiThreadNumCPUs(&cpus), kOfxStatOK);
  EXPECT_EQ(cpus, 3u);
  EXPECT_EQ(mt.multiThreadIsSpawnedThread(), 0);
  unsigned int index = 99;
  EXPECT_EQ(mt.multiThreadIndex(&index), kOfxStatOK);
  EXPECT_EQ(index, 0u);

  TeamRecord rec;
  rec.suite = &mt;
  ASSERT_EQ(mt.multiThread(record_thread, 5, &rec), kOfxStatOK);
  ASSERT_EQ(rec.indexes.size(), 5u);
  std::vector<bool> seen(5, false);
  for (std::size_t i = 0; i < 5; ++i) {
    seen[rec.indexes[i]] = true;
    EXPECT_EQ(rec.reported[i], rec.indexes[i]);
    EXPECT_EQ(rec.spawned[i], 1);
    EXPECT_EQ(rec.nested[i], kOfxStatErrExists);
    EXPECT_NE(rec.ids[i], std::this_thread::get_id());
  }
  EXPECT_EQ(seen, std::vector<bool>(5, true));
  EXPECT_EQ(host.max_threads_seen(), 5u);
}

TEST(MultiThread, RecursiveMutexWithInitialLockCount) {
  qvhost::Host host;
  const OfxMultiThreadSuiteV1& mt = thread_suite(host);
  OfxMutexHandle m = nullptr;
  ASSERT_EQ(mt.mutexCreate(&m, 1), kOfxStatOK);
  EXPECT_EQ(mt.mutexLock(m), kOfxStatOK);  // recursive: the creator holds it already

  std::atomic<int> other_try{-1};
  std::atomic<bool> other_locked{false};
  std::thread other([&] {
    other_try = mt.mutexTryLock(m);
    mt.mutexLock(m);
    other_locked = true;
    mt.mutexUnLock(m);
  });
  while (other_try.load() == -1) std::this_thread::yield();
  EXPECT_EQ(other_try.load(), kOfxStatFailed);
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(other_locked.load());  // still held once
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  other.join();
  EXPECT_TRUE(other_locked.load());
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatFailed);  // not held
  EXPECT_EQ(mt.mutexTryLock(m), kOfxStatOK);
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  EXPECT_EQ(mt.mutexDestroy(m), kOfxStatOK);
  EXPECT_EQ(mt.mutexLock(nullptr), kOfxStatErrBadHandle);
}

TEST(MultiThread, RenderSpreadOverTheConfiguredCpus) {
  qvhost::HostConfig config;
  config.cpu_count = 4;
  qvhost_test::RawInstance r(config);
  qvhost::ImageDesc desc;
  desc.depth = qvhost::Depth::Byte;
  desc.bounds = {-2, -3, 30, 21};
  desc.top_down = true;
  r.fx.clip("Source").set_image(desc).fill(10, 20, 30, 40);
  r.fx.param("gain").set_double(3.0);
  ASSERT_EQ(r.fx.render(), kOfxStatOK);
  const qvhost::Image& out = *r.fx.clip("Output").image();
  int wrong = 0;
  for (int y = -3; y < 21; ++y)
    for (int x = -2; x < 30; ++x)
      if (out.get(x, y, 0) != 30 || out.get(x, y, 3) != 120) ++wrong;
  EXPECT_EQ(wrong, 0);
  const std::vector<qvhost::Message> messages = r.host.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, "threads=4 spawned=4 indexes=1 main_spawned=0 aborted_at=-1");
  EXPECT_EQ(r.host.memory().live_image_blocks, 0u);
}

}  // namespace
