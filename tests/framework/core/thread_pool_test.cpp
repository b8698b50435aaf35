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
  for (const Case& c : {Case{3, 6, 3}, Case{0, 2, 1}, Case{-5, 4, 1}}) {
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

TEST(ThreadPool, CallerFailureStopsTheLoopAndIsReturned) {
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

// The calling thread holds its first index until a worker has failed; each worker
// holds its first index until the caller holds one, then fails (each wait gives up
// after a generous time, so a fault shows as a failed expectation, not a hang).
struct WorkerFailure {
  int chunk(int, int, int threadID) {
    ++started;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (threadID != 0) {
      while (!caller_holding.load() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
      }
      worker_failed = true;
      return worker_status;
    }
    caller_holding = true;
    while (!worker_failed.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    // The pool stores the worker's failure only once its task has returned: give the
    // worker time for that before the caller asks for its next index.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return caller_status;
  }
  std::atomic<bool> caller_holding{false};
  std::atomic<bool> worker_failed{false};
  std::atomic<int> started{0};
  int worker_status = 0;
  int caller_status = 0;
};

TEST(ThreadPool, WorkerFailureIsReturnedAndStopsEverySlot) {
  struct Case {
    int worker_status, caller_status, expected;
  };
  for (const Case& c : {Case{7, 0, 7}, Case{7, 5, 5}}) {
    ThreadPool pool;
    pool.init(4);
    ASSERT_EQ(pool.thread_count(), 4);
    WorkerFailure failure;
    failure.worker_status = c.worker_status;
    failure.caller_status = c.caller_status;
    Task task = Task::make<&WorkerFailure::chunk>(&failure);
    EXPECT_EQ(pool.iterate(100000, &task), c.expected);
    EXPECT_TRUE(failure.worker_failed.load());
    // Once the failure is stored no slot takes another index: each slot ran at most
    // the one index it held (the caller index 0, each worker its first).
    EXPECT_LE(failure.started.load(), pool.thread_count());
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
  // The pool has a thread per processor (machines below 1024 processors).
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_LT(processors, ThreadPool::max_threads);
  EXPECT_EQ(ThreadPool::instance().thread_count(), processors < 1 ? 1 : processors);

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
