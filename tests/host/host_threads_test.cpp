// The multithread suite on real threads, and a render spread over the host's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ofxMultiThread.h"
#include "tests/host/raw_fixture.h"

namespace {

// Fetches version 1 of the multithread suite from the host.
const OfxMultiThreadSuiteV1& thread_suite(qvhost::Host& host) {
  return *static_cast<const OfxMultiThreadSuiteV1*>(host.fetch_suite(kOfxMultiThreadSuite, 1));
}

// Shared by all threads of one call. The mutex guards the vectors, which each index appends to
// once.
struct TeamRecord {
  const OfxMultiThreadSuiteV1* suite = nullptr;
  std::mutex mutex;
  std::vector<unsigned int> indexes;
  std::vector<int> spawned;
  std::vector<unsigned int> reported;
  std::vector<OfxStatus> nested;
  std::vector<std::thread::id> ids;
};

// A no-op function, used to try nested and warm-up calls.
void nothing(unsigned int, unsigned int, void*) {}

// Runs on each team thread. It records the index it was given, what the suite reports for that
// thread, and whether a nested call is allowed.
void record_thread(unsigned int index, unsigned int count, void* arg) {
  auto& rec = *static_cast<TeamRecord*>(arg);
  // 999 is never a valid index here, so an index the suite failed to report would show up.
  unsigned int reported = 999;
  rec.suite->multiThreadIndex(&reported);
  const int spawned = rec.suite->multiThreadIsSpawnedThread();
  // A team thread starting another team is expected to be refused with kOfxStatErrExists.
  const OfxStatus nested = rec.suite->multiThread(nothing, 2, nullptr);
  // The suite calls above run outside the lock, so team threads query the suite concurrently.
  std::lock_guard<std::mutex> lock(rec.mutex);
  EXPECT_EQ(count, 5u);
  rec.indexes.push_back(index);
  rec.reported.push_back(reported);
  rec.spawned.push_back(spawned);
  rec.nested.push_back(nested);
  rec.ids.push_back(std::this_thread::get_id());
}

// Suite calls from the test thread behave as the main thread, and each index of a call gets a
// spawned thread of its own.
TEST(MultiThread, RunsEveryIndexOnItsOwnSpawnedThread) {
  qvhost::HostConfig config;
  // Three CPUs are reported, yet a call for five indices still gets five threads.
  config.cpu_count = 3;
  qvhost::Host host(config);
  const OfxMultiThreadSuiteV1& mt = thread_suite(host);
  unsigned int cpus = 0;
  EXPECT_EQ(mt.multiThreadNumCPUs(&cpus), kOfxStatOK);
  EXPECT_EQ(cpus, 3u);
  // The calling test thread is not a spawned thread, and its index is 0.
  EXPECT_EQ(mt.multiThreadIsSpawnedThread(), 0);
  unsigned int index = 99;
  EXPECT_EQ(mt.multiThreadIndex(&index), kOfxStatOK);
  EXPECT_EQ(index, 0u);

  EXPECT_EQ(host.worker_threads(), 0u);  // started on first use
  // Zero indices succeed without starting any worker.
  EXPECT_EQ(mt.multiThread(record_thread, 0, nullptr), kOfxStatOK);
  EXPECT_EQ(host.worker_threads(), 0u);

  TeamRecord rec;
  rec.suite = &mt;
  ASSERT_EQ(mt.multiThread(record_thread, 5, &rec), kOfxStatOK);
  ASSERT_EQ(rec.indexes.size(), 5u);
  // Five distinct thread ids mean no two indices shared a thread.
  EXPECT_EQ(std::set<std::thread::id>(rec.ids.begin(), rec.ids.end()).size(), 5u);
  std::vector<bool> seen(5, false);
  for (std::size_t i = 0; i < 5; ++i) {
    seen[rec.indexes[i]] = true;
    EXPECT_EQ(rec.reported[i], rec.indexes[i]);
    EXPECT_EQ(rec.spawned[i], 1);
    EXPECT_EQ(rec.nested[i], kOfxStatErrExists);
    EXPECT_NE(rec.ids[i], std::this_thread::get_id());
  }
  EXPECT_EQ(seen, std::vector<bool>(5, true));
  // The host records the largest team and keeps the five workers alive after the call.
  EXPECT_EQ(host.max_threads_seen(), 5u);
  EXPECT_EQ(host.worker_threads(), 5u);
  EXPECT_EQ(mt.multiThreadIsSpawnedThread(), 0);
}

// One call's record: how often each index ran and on which thread.
struct CallRecord {
  // Runs and ids are sized to the call's count. The atomic counters let every index be counted
  // without a lock.
  explicit CallRecord(unsigned int n) : runs(n), ids(n) {}
  std::vector<std::atomic<int>> runs;
  std::vector<std::thread::id> ids;  // each slot written by its own index only
  std::atomic<int> wrong_count{0};
};

void record_call(unsigned int index, unsigned int count, void* arg) {
  auto& rec = *static_cast<CallRecord*>(arg);
  // A count that differs from the record's size, or an index out of range, is counted as wrong and
  // leaves the slots alone.
  if (count != rec.runs.size() || index >= count) {
    ++rec.wrong_count;
    return;
  }
  ++rec.runs[index];
  rec.ids[index] = std::this_thread::get_id();
}

// Workers survive between calls, and the pool grows only when a call needs more threads than it
// has.
TEST(MultiThread, KeepsItsWorkersAcrossCallsAndStartsMoreOnlyWhenNeeded) {
  qvhost::HostConfig config;
  config.cpu_count = 4;
  qvhost::Host host(config);
  const OfxMultiThreadSuiteV1& mt = thread_suite(host);
  struct Step {
    unsigned int n;
    std::size_t workers_after;  // the most any call so far needed
  };
  // workers_after is the largest n so far: 4, then 6, then 9, because smaller calls reuse threads.
  const Step steps[] = {{4, 4}, {4, 4}, {1, 4}, {6, 6}, {2, 6}, {6, 6}, {3, 6}, {9, 9}, {9, 9}};
  std::set<std::thread::id> all_ids;
  std::set<std::thread::id> first_ids;
  for (const Step& step : steps) {
    SCOPED_TRACE("n=" + std::to_string(step.n));
    CallRecord rec(step.n);
    ASSERT_EQ(mt.multiThread(record_call, step.n, &rec), kOfxStatOK);
    EXPECT_EQ(rec.wrong_count.load(), 0);
    for (unsigned int i = 0; i < step.n; ++i) EXPECT_EQ(rec.runs[i].load(), 1) << "index " << i;
    const std::set<std::thread::id> ids(rec.ids.begin(), rec.ids.end());
    EXPECT_EQ(ids.size(), step.n);  // a thread of its own for every index
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
    // The number of workers never falls after a smaller call.
    EXPECT_EQ(host.worker_threads(), step.workers_after);
    if (first_ids.empty()) first_ids = ids;
    if (step.n == 4) {
      EXPECT_EQ(ids, first_ids);  // the same four threads again
    }
    all_ids.insert(ids.begin(), ids.end());
  }
  // Nine distinct threads over all calls means the pool never started threads beyond the largest
  // call.
  EXPECT_EQ(all_ids.size(), 9u);  // no thread started beyond the most one call needed
  EXPECT_EQ(host.multithread_calls(), 9);
  EXPECT_EQ(host.max_threads_seen(), 9u);
}

// Every index of both callers' teams waits here until all of them have arrived: teams
// queued behind each other, or indices sharing a thread, would never all meet.
struct Rendezvous {
  // Shared by both callers' teams. The mutex and condition variable count arrivals, and the
  // 20-second wait bounds a run that would otherwise hang.
  const OfxMultiThreadSuiteV1* suite = nullptr;
  unsigned int expected = 0;
  std::mutex mutex;
  std::condition_variable all_here;
  unsigned int arrived = 0;
  // Counts the threads whose wait ended before everyone arrived.
  int timed_out = 0;
  std::vector<OfxStatus> nested;
};

void meet(unsigned int, unsigned int, void* arg) {
  auto& r = *static_cast<Rendezvous*>(arg);
  // The nested call is made before taking the lock, so a refusal does not depend on the
  // rendezvous.
  const OfxStatus nested = r.suite->multiThread(nothing, 2, nullptr);
  std::unique_lock<std::mutex> lock(r.mutex);
  r.nested.push_back(nested);
  // The last thread to arrive wakes all the others.
  if (++r.arrived == r.expected) r.all_here.notify_all();
  if (!r.all_here.wait_for(lock, std::chrono::seconds(20), [&] { return r.arrived == r.expected; }))
    ++r.timed_out;
}

// Two callers at once must not share or queue behind each other's threads, or the rendezvous could
// never complete.
TEST(MultiThread, ConcurrentCallersEachGetThreadsOfTheirOwn) {
  qvhost::HostConfig config;
  config.cpu_count = 2;
  qvhost::Host host(config);
  const OfxMultiThreadSuiteV1& mt = thread_suite(host);
  CallRecord warm(3);
  // Starts three workers first, so the two concurrent calls, seven indices in all, need four more.
  ASSERT_EQ(mt.multiThread(record_call, 3, &warm), kOfxStatOK);  // three idle workers to share

  Rendezvous r;
  r.suite = &mt;
  r.expected = 3 + 4;
  OfxStatus status_a = kOfxStatFailed, status_b = kOfxStatFailed;
  std::thread a([&] { status_a = mt.multiThread(meet, 3, &r); });
  std::thread b([&] { status_b = mt.multiThread(meet, 4, &r); });
  a.join();
  b.join();
  EXPECT_EQ(status_a, kOfxStatOK);
  EXPECT_EQ(status_b, kOfxStatOK);
  // All seven indices met before any wait timed out.
  EXPECT_EQ(r.arrived, 7u);
  EXPECT_EQ(r.timed_out, 0);
  EXPECT_EQ(r.nested, std::vector<OfxStatus>(7, kOfxStatErrExists));
  EXPECT_EQ(host.worker_threads(), 7u);
  // The warm-up plus the two concurrent calls. The largest single team was four, even though seven
  // threads ran at once.
  EXPECT_EQ(host.multithread_calls(), 3);
  EXPECT_EQ(host.max_threads_seen(), 4u);
}

// Counts the worker threads that have ended after running an index.
std::atomic<int> g_workers_ended{0};
// Lives in each thread's thread-local storage, so its destructor runs when that thread exits. Only
// threads that ran mark_thread add to the count.
struct EndOfThread {
  bool ran = false;
  ~EndOfThread() {
    if (ran) ++g_workers_ended;
  }
};
thread_local EndOfThread t_end_of_thread;

void mark_thread(unsigned int, unsigned int, void*) { t_end_of_thread.ran = true; }

TEST(MultiThread, DestroyingTheHostJoinsItsWorkers) {
  // The counter is global, so it is zeroed before the test.
  g_workers_ended = 0;
  auto host = std::make_unique<qvhost::Host>();
  const OfxMultiThreadSuiteV1& mt = thread_suite(*host);
  ASSERT_EQ(mt.multiThread(mark_thread, 3, nullptr), kOfxStatOK);
  ASSERT_EQ(mt.multiThread(mark_thread, 5, nullptr), kOfxStatOK);
  // Workers that ran indices are still alive, since none has destroyed its thread-local record.
  EXPECT_EQ(g_workers_ended.load(), 0);  // kept alive between calls
  EXPECT_EQ(host->worker_threads(), 5u);
  // Destroying the host joins its five workers, so their thread-local destructors have run by the
  // time reset returns.
  host.reset();
  EXPECT_EQ(g_workers_ended.load(), 5);  // every worker ended before the host was gone

  // With no host alive the call still runs every index, on threads of its own.
  CallRecord rec(3);
  // The suite table outlives the host and still runs each index once.
  EXPECT_EQ(mt.multiThread(record_call, 3, &rec), kOfxStatOK);
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(rec.runs[i].load(), 1);
}

// The suite is shared by all hosts. A call goes to the newest live host's pool, and back to an
// older host once the newer one is destroyed.
TEST(MultiThread, SuiteCallsGoToTheNewestHostsWorkers) {
  qvhost::Host older;
  const OfxMultiThreadSuiteV1& mt = thread_suite(older);
  ASSERT_EQ(mt.multiThread(nothing, 2, nullptr), kOfxStatOK);
  {
    qvhost::Host newer;
    ASSERT_EQ(mt.multiThread(nothing, 3, nullptr), kOfxStatOK);
    EXPECT_EQ(newer.worker_threads(), 3u);
    EXPECT_EQ(newer.multithread_calls(), 1);
  }
  EXPECT_EQ(older.worker_threads(), 2u);
  ASSERT_EQ(mt.multiThread(nothing, 2, nullptr), kOfxStatOK);  // the older one's again
  EXPECT_EQ(older.worker_threads(), 2u);
  EXPECT_EQ(older.multithread_calls(), 2);
}

TEST(MultiThread, RecursiveMutexWithInitialLockCount) {
  qvhost::Host host;
  const OfxMultiThreadSuiteV1& mt = thread_suite(host);
  OfxMutexHandle m = nullptr;
  // Created with a lock count of 1, so the creating thread already holds it.
  ASSERT_EQ(mt.mutexCreate(&m, 1), kOfxStatOK);
  EXPECT_EQ(mt.mutexLock(m), kOfxStatOK);  // recursive: the creator holds it already

  // -1 means "not yet tried"; the test thread spins until the other thread stores its try-lock
  // result.
  std::atomic<int> other_try{-1};
  std::atomic<bool> other_locked{false};
  std::thread other([&] {
    other_try = mt.mutexTryLock(m);
    mt.mutexLock(m);
    other_locked = true;
    mt.mutexUnLock(m);
  });
  while (other_try.load() == -1) std::this_thread::yield();
  // The creator holds the lock twice, so the other thread's try fails.
  EXPECT_EQ(other_try.load(), kOfxStatFailed);
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  // Gives the other thread time to acquire the mutex if one unlock had released it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(other_locked.load());  // still held once
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  other.join();
  EXPECT_TRUE(other_locked.load());
  // A mutex nobody holds cannot be unlocked.
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatFailed);  // not held
  EXPECT_EQ(mt.mutexTryLock(m), kOfxStatOK);
  EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
  EXPECT_EQ(mt.mutexDestroy(m), kOfxStatOK);
  // A null handle is refused before any lock is attempted.
  EXPECT_EQ(mt.mutexLock(nullptr), kOfxStatErrBadHandle);
}

// With no thread count set on "threads", the plug-in spreads the render over the four configured
// CPUs.
TEST(MultiThread, RenderSpreadOverTheConfiguredCpus) {
  qvhost::HostConfig config;
  config.cpu_count = 4;
  qvhost_test::RawInstance r(config);
  qvhost::ImageDesc desc;
  desc.depth = qvhost::Depth::Byte;
  desc.bounds = {-2, -3, 30, 21};
  desc.top_down = true;
  // With gain 3, red 10 becomes 30 and alpha 40 becomes 120, well under the byte maximum of 255.
  r.fx.clip("Source").set_image(desc).fill(10, 20, 30, 40);
  r.fx.param("gain").set_double(3.0);
  ASSERT_EQ(r.fx.render(), kOfxStatOK);
  const qvhost::Image& out = *r.fx.clip("Output").image();
  // Every pixel of the 32 by 24 output is checked, so any rows a thread failed to render show up
  // as wrong.
  int wrong = 0;
  for (int y = -3; y < 21; ++y)
    for (int x = -2; x < 30; ++x)
      if (out.get(x, y, 0) != 30 || out.get(x, y, 3) != 120) ++wrong;
  EXPECT_EQ(wrong, 0);
  const std::vector<qvhost::Message> messages = r.host.messages();
  ASSERT_FALSE(messages.empty());
  // The plug-in reports four threads, all spawned, the count of indexes, that the main thread was
  // not spawned, and that it never aborted.
  EXPECT_EQ(messages.back().text, "threads=4 spawned=4 indexes=1 main_spawned=0 aborted_at=-1");
  // No image memory is left allocated after the threaded render.
  EXPECT_EQ(r.host.memory().live_image_blocks, 0u);
}

}  // namespace
