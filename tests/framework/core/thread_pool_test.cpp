#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/log_file.h"
#include "framework/thread_pool.h"

namespace {

// The pool writes to the process-wide log; this test runs with a home folder of its
// own in which the log file exists, so every line can be checked.
std::string log_path;

class LogHome : public testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qv_pool_home_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
    ASSERT_EQ(mkdir((home + "/quorvandel").c_str(), 0700), 0);
    log_path = home + "/" + quorvandel_log_name();
    std::ofstream(log_path).flush();
    ASSERT_EQ(LogFile::instance().file_path(), log_path);
    ASSERT_TRUE(LogFile::instance().is_open());
  }
  void TearDown() override {
    unlink(log_path.c_str());
    rmdir((home + "/quorvandel").c_str());
    rmdir(home.c_str());
  }
  std::string home;
};

testing::Environment* const log_home = testing::AddGlobalTestEnvironment(new LogHome);

std::string log_text() {
  std::ifstream in(log_path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_since(std::size_t offset) {
  std::vector<std::string> lines;
  std::stringstream rest(log_text().substr(offset));
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  return lines;
}

// Counts how often each index runs and on which slots; can fail or throw on request.
struct Recorder {
  explicit Recorder(int iterations) : runs(iterations) {
    for (auto& r : runs) r = 0;
  }
  int chunk(int thread_index, int thread_iterations, int threadID) {
    ++runs[thread_index];
    ++started;
    if (thread_iterations != static_cast<int>(runs.size())) wrong_arguments = true;
    if (threadID < 0 || threadID >= ThreadPool::max_threads) wrong_arguments = true;
    if (threadID != 0) worker_ran = true;
    if (thread_index == fail_at) return fail_status;
    return 0;
  }
  std::vector<std::atomic<int>> runs;
  std::atomic<int> started{0};
  std::atomic<bool> wrong_arguments{false};
  std::atomic<bool> worker_ran{false};
  int fail_at = -1;
  int fail_status = 0;
};

void expect_each_index_once(const Recorder& recorder) {
  for (std::size_t i = 0; i < recorder.runs.size(); ++i) {
    EXPECT_EQ(recorder.runs[i].load(), 1) << "index " << i;
  }
  EXPECT_FALSE(recorder.wrong_arguments.load());
}

TEST(ThreadPool, RunsEveryIndexExactlyOnce) {
  for (int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    ThreadPool pool;
    ASSERT_TRUE(pool.init(threads));
    EXPECT_EQ(pool.thread_count(), threads);
    for (int iterations : {0, 1, 7, 1000}) {
      Recorder recorder(iterations);
      Task task = Task::make<&Recorder::chunk>(&recorder);
      EXPECT_EQ(pool.iterate(iterations, &task), 0);
      expect_each_index_once(recorder);
      if (threads == 1) {
        EXPECT_FALSE(recorder.worker_ran.load());
      }
    }
  }
}

TEST(ThreadPool, ThreadCountIsFixedByTheFirstInitAndKeptWithinTheSlots) {
  struct Case {
    int first, second, expected;
  };
  // A count of 0 or less sets nothing: the first positive count decides.
  for (const Case& c : {Case{3, 6, 3}, Case{0, 2, 2}, Case{-5, 4, 4}, Case{0, -1, 0}}) {
    ThreadPool pool;
    pool.init(c.first);
    pool.init(c.second);
    EXPECT_EQ(pool.thread_count(), c.expected) << c.first << " then " << c.second;
  }
  // More than the slots: never more than max_threads, and only threads that really
  // started count (a 32-bit process may run out of room for stacks first).
  ThreadPool pool;
  pool.init(5000);
  EXPECT_GE(pool.thread_count(), 1);
  EXPECT_LE(pool.thread_count(), ThreadPool::max_threads);
  Recorder recorder(3000);
  Task task = Task::make<&Recorder::chunk>(&recorder);
  EXPECT_EQ(pool.iterate(3000, &task), 0);
  expect_each_index_once(recorder);
}

TEST(ThreadPool, CallerAloneStopsAtItsFailureAndReturnsIt) {
  ThreadPool pool;
  pool.init(1);
  Recorder recorder(10);
  recorder.fail_at = 3;
  recorder.fail_status = 42;
  Task task = Task::make<&Recorder::chunk>(&recorder);
  EXPECT_EQ(pool.iterate(10, &task), 42);
  // Indices 0..3 ran, nothing after the failure.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(recorder.runs[i].load(), i <= 3 ? 1 : 0) << i;
}

// Exactly one slot fails, on the first index it takes: the calling thread (slot 0)
// or the first worker to take an index. Whichever side does not fail waits (inside
// its first index) for the failing side to have taken one, so the failure surely
// comes while indices are left; each wait gives up after a generous time, so a fault
// shows as a failed expectation, not a hang.
struct OneSlotFails {
  explicit OneSlotFails(int iterations) : runs(iterations), runs_by_slot(ThreadPool::max_threads) {
    for (auto& r : runs) r = 0;
    for (auto& r : runs_by_slot) r = 0;
  }
  static void wait_for(const std::atomic<bool>& flag) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  }
  int chunk(int thread_index, int, int threadID) {
    ++runs[thread_index];
    ++runs_by_slot[threadID];
    if (threadID == 0) {
      if (caller_took.exchange(true)) return 0;
      if (caller_fails) return status;
      wait_for(worker_ran);
      return 0;
    }
    if (caller_fails) {
      wait_for(caller_took);
      return 0;
    }
    worker_ran = true;
    int none = -1;
    if (failing_slot.compare_exchange_strong(none, threadID)) return status;
    return 0;
  }
  std::vector<std::atomic<int>> runs;
  std::vector<std::atomic<int>> runs_by_slot;
  std::atomic<bool> caller_took{false};
  std::atomic<bool> worker_ran{false};
  std::atomic<int> failing_slot{-1};
  bool caller_fails = false;
  int status = 0;
};

TEST(ThreadPool, AFailingSlotStopsAloneWhileTheOthersRunTheRest) {
  for (bool caller_fails : {false, true}) {
    SCOPED_TRACE(caller_fails ? "the calling thread fails" : "a worker fails");
    ThreadPool pool;
    pool.init(4);
    ASSERT_EQ(pool.thread_count(), 4);
    const int iterations = 2000;
    OneSlotFails task_state(iterations);
    task_state.caller_fails = caller_fails;
    task_state.status = caller_fails ? 5 : 7;
    Task task = Task::make<&OneSlotFails::chunk>(&task_state);
    // The failure is the loop's answer, whichever slot had it.
    EXPECT_EQ(pool.iterate(iterations, &task), task_state.status);
    const int failing = caller_fails ? 0 : task_state.failing_slot.load();
    ASSERT_GE(failing, 0);
    // The failing slot ran only the index it failed on; every index still ran once.
    EXPECT_EQ(task_state.runs_by_slot[failing].load(), 1);
    for (int i = 0; i < iterations; ++i) EXPECT_EQ(task_state.runs[i].load(), 1) << "index " << i;
  }
}

TEST(ThreadPool, EveryLoopStartsFromAFreshStatus) {
  // Before any init the calling thread works alone as slot 0; after init with workers.
  for (int threads : {0, 3}) {
    ThreadPool pool;
    if (threads > 0) pool.init(threads);
    Recorder failing(5);
    failing.fail_at = 0;
    failing.fail_status = 9;
    Task bad = Task::make<&Recorder::chunk>(&failing);
    EXPECT_EQ(pool.iterate(5, &bad), 9);
    Recorder fine(5);
    Task good = Task::make<&Recorder::chunk>(&fine);
    EXPECT_EQ(pool.iterate(5, &good), 0) << "threads " << threads;
    expect_each_index_once(fine);
  }
}

struct Thrower {
  int chunk(int thread_index, int, int) {
    if (thread_index % 3 == 1) throw std::runtime_error("task failed");
    return 0;
  }
};

TEST(ThreadPool, ThrowingTaskCountsAsFailureAndNeverEscapes) {
  for (int threads : {1, 4}) {
    ThreadPool pool;
    pool.init(threads);
    Thrower thrower;
    Task task = Task::make<&Thrower::chunk>(&thrower);
    EXPECT_EQ(pool.iterate(50, &task, 8), 8) << "threads " << threads;
    Recorder fine(20);
    Task good = Task::make<&Recorder::chunk>(&fine);
    EXPECT_EQ(pool.iterate(20, &good), 0);
  }
}

TEST(ThreadPool, AfterFreeLoopsRunOnTheCallingThread) {
  ThreadPool pool;
  pool.init(4);
  pool.free();
  Recorder recorder(30);
  Task task = Task::make<&Recorder::chunk>(&recorder);
  EXPECT_EQ(pool.iterate(30, &task), 0);
  expect_each_index_once(recorder);
  EXPECT_FALSE(recorder.worker_ran.load());
}  // the destructor frees again without harm

class DefaultHost : public QuorvandelHost {
 public:
  explicit DefaultHost(int out_of_memory)
      : QuorvandelHost("QV Test", "Quorvandel", 1, 2, 3, ""), oom(out_of_memory) {}
  int status_out_of_memory() override { return oom; }
  int oom;
};

TEST(HostParallelFor, RunsOnTheProcessWidePool) {
  DefaultHost host(1);
  Recorder recorder(500);
  Task task = Task::make<&Recorder::chunk>(&recorder);
  EXPECT_EQ(host.parallel_for(500, &task), host.status_ok());
  expect_each_index_once(recorder);
  int expected = 0;
  host.thread_count(&expected, -1);
  EXPECT_EQ(ThreadPool::instance().thread_count(), expected);

  Recorder failing(500);
  failing.fail_at = 250;
  failing.fail_status = 3;
  Task bad = Task::make<&Recorder::chunk>(&failing);
  EXPECT_EQ(host.parallel_for(500, &bad), 3);
}

TEST(HostParallelFor, ThrowingTaskReportsTheHostsOutOfMemory) {
  for (int oom : {1, 8}) {
    DefaultHost host(oom);
    Thrower thrower;
    Task task = Task::make<&Thrower::chunk>(&thrower);
    EXPECT_EQ(host.parallel_for(10, &task), oom);
  }
}

TEST(ThreadPoolLog, SingleThreadPoolWritesItsStepsIndented) {
  const std::size_t offset = log_text().size();
  {
    ThreadPool pool;
    pool.init(1);
    Recorder recorder(5);
    Task task = Task::make<&Recorder::chunk>(&recorder);
    pool.iterate(5, &task);
  }
  const std::vector<std::string> expected = {
      "ThreadPool::ThreadPool()",
      "ThreadPool::init ()",
      "ThreadPool::iterate (iterations(5))",
      "    all threads finished",
      "ThreadPool::~ThreadPool()",
      "    ThreadPool::free ()",
  };
  EXPECT_EQ(lines_since(offset), expected);
  EXPECT_EQ(LogFile::instance().indentation_level(), 0);
}

TEST(ThreadPoolLog, WorkerLinesAppearAtTheCurrentIndentation) {
  const std::size_t offset = log_text().size();
  {
    ThreadPool pool;
    pool.init(2);
    Recorder recorder(3);
    Task task = Task::make<&Recorder::chunk>(&recorder);
    pool.iterate(3, &task);
  }
  std::vector<std::string> lines = lines_since(offset);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "ThreadPool::ThreadPool()");
  EXPECT_EQ(lines[1], "ThreadPool::init ()");
  EXPECT_EQ(lines[2], "ThreadPool::iterate (iterations(3))");
  // The worker's start and the caller's wait may come in either order.
  std::vector<std::string> loop(lines.begin() + 3, lines.begin() + 5);
  std::sort(loop.begin(), loop.end());
  const std::vector<std::string> expected_loop = {"    thread 1 started",
                                                  "    waiting for thread 1 to finish"};
  EXPECT_EQ(loop, expected_loop);
  const std::vector<std::string> rest(lines.begin() + 5, lines.end());
  const std::vector<std::string> expected_rest = {
      "    all threads finished",
      "ThreadPool::~ThreadPool()",
      "    ThreadPool::free ()",
      "        thread 1 started",
      "        closing down thread 1",
  };
  EXPECT_EQ(rest, expected_rest);
}

}  // namespace
