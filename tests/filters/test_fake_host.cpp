/*
 * Checks FakeHost: parallel_for runs each index once on one or four threads, an abort at a chosen
 * progress call stops later indices, and WorkBuffer allocations can be refused singly or all, with
 * live blocks counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "fake_host.h"
#include "filters/quorvandel_filter.h"

namespace {

struct Counter {
  std::vector<std::atomic<int>> hits;
  FakeHost* host;
  explicit Counter(int n, FakeHost* h) : hits(n), host(h) {}
  // The atomic counter lets threaded runs count each index without a data race; returning the
  // progress status passes an abort back to the loop.
  int chunk(int i, int, int threadID) {
    ++hits[i];
    return host->progress(i, static_cast<int>(hits.size()), threadID);
  }
};

TEST(FakeHost, LoopRunsEveryIndexOnceSeriallyAndOnThreads) {
  for (int threads : {1, 4}) {
    FakeHost host;
    host.set_threads(threads);
    Counter counter(50, &host);
    Task task = Task::make<&Counter::chunk>(&counter);
    EXPECT_EQ(host.parallel_for(50, &task), host.status_ok());
    for (auto& h : counter.hits) EXPECT_EQ(h.load(), 1);
    EXPECT_EQ(host.progress_count(), 50);
  }
}

TEST(FakeHost, AbortStopsHandingOutIndices) {
  FakeHost host;
  host.abort_from_call(3);
  Counter counter(10, &host);
  Task task = Task::make<&Counter::chunk>(&counter);
  EXPECT_EQ(host.parallel_for(10, &task), FakeHost::kAbortStatus);
  EXPECT_EQ(host.progress_count(), 3);
  EXPECT_EQ(counter.hits[3].load(), 0);
}

TEST(FakeHost, AllocationRefusalAndLeakTracking) {
  FakeHost host;
  // Refusing the second allocation leaves a and c live, so two blocks exist until scope end.
  host.refuse_allocation(2);
  {
    WorkBuffer a(&host, 4, 4, 4);
    WorkBuffer b(&host, 4, 4, 4);
    WorkBuffer c(&host, 4, 4, 4);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_EQ(host.live_blocks(), 2);
  }
  EXPECT_EQ(host.live_blocks(), 0);
  EXPECT_FALSE(host.foreign_release());

  // a size that does not fit in 32 bits is refused, not wrapped
  WorkBuffer huge(&host, 70000, 70000, 16);
  EXPECT_FALSE(huge);
  host.refuse_all_allocations();
  WorkBuffer none(&host, 1, 1, 4);
  EXPECT_FALSE(none);
}

}  // namespace
