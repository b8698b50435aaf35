// A host of the filter tests' own: records progress, aborts on request, refuses
// memory on request, tracks every block it hands out and runs the parallel loop
// serially or on real threads.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framework/quorvandel_host.h"

struct ProgressCall {
  int done;
  int total;
  int threadID;
};

class FakeHost : public QuorvandelHost {
 public:
  static constexpr int kAbortStatus = 15;

  FakeHost() : QuorvandelHost("Fake", "Tests", 1, 2, 3, "") {}
  ~FakeHost() override {
    for (void* block : live_) std::free(block);
  }

  // --- configuration -------------------------------------------------------
  // 0 or 1 runs the loop's indices in order on the calling thread; more runs
  // them on that many real threads, handed out one at a time.
  void set_threads(int threads) { threads_ = threads; }
  // The number of processors thread_count answers from (as sysconf would); 0, the
  // default, asks the machine. Comparisons between thread counts set this, so that
  // the bands a composite cuts do not depend on the machine the test runs on.
  void set_processors(int processors) { processors_ = processors; }
  // From the n-th call of progress on (counted from 1), progress returns kAbortStatus.
  void abort_from_call(int n) { abort_from_ = n; }
  void refuse_all_allocations() { refuse_all_ = true; }
  // Refuses only the k-th call of allocate (counted from 1).
  void refuse_allocation(int k) { refuse_at_ = k; }

  // --- observations --------------------------------------------------------
  std::vector<ProgressCall> progress_calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int progress_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(calls_.size());
  }
  int allocation_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
  }
  int live_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(live_.size());
  }
  bool foreign_release() const { return foreign_release_; }
  int parallel_for_calls() const { return parallel_for_calls_; }
  int max_iterations_started() const { return max_started_; }

  // --- host operations -----------------------------------------------------
  int thread_count(int* count, int wanted) override {
    if (processors_ <= 0) return QuorvandelHost::thread_count(count, wanted);
    *count = thread_count_for(processors_, wanted);
    return status_ok();
  }

  int progress(int done, int total, int threadID) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({done, total, threadID});
    if (abort_from_ > 0 && static_cast<int>(calls_.size()) >= abort_from_) return kAbortStatus;
    return status_ok();
  }

  void* allocate(unsigned int bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++allocations_;
    if (refuse_all_ || allocations_ == refuse_at_) return nullptr;
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (block != nullptr) live_.insert(block);
    return block;
  }

  void release(void* block) override {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(block);
    if (it == live_.end()) {
      foreign_release_ = true;
      return;
    }
    live_.erase(it);
    std::free(block);
  }

  int parallel_for(int iterations, const Task* task) override {
    ++parallel_for_calls_;
    const Task copy = *task;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex status_mutex;
    int status = status_ok();
    auto worker = [&](int threadID) {
      for (;;) {
        if (failed.load()) return;
        const int i = next.fetch_add(1);
        if (i >= iterations) return;
        note_started(i + 1);
        const int s = run_task(copy, i, iterations, threadID);
        if (s != status_ok()) {
          std::lock_guard<std::mutex> lock(status_mutex);
          status = s;
          failed.store(true);
        }
      }
    };
    if (threads_ <= 1) {
      worker(0);
    } else {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads_; ++t) pool.emplace_back(worker, t);
      for (auto& thread : pool) thread.join();
    }
    return status;
  }

 private:
  static int run_task(const Task& task, int i, int n, int threadID) {
    return task.run(i, n, threadID);
  }
  void note_started(int count) {
    int seen = max_started_.load();
    while (count > seen && !max_started_.compare_exchange_weak(seen, count)) {
    }
  }

  mutable std::mutex mutex_;
  std::vector<ProgressCall> calls_;
  std::set<void*> live_;
  int allocations_ = 0;
  int abort_from_ = 0;
  int refuse_at_ = 0;
  bool refuse_all_ = false;
  bool foreign_release_ = false;
  int threads_ = 1;
  int processors_ = 0;
  std::atomic<int> parallel_for_calls_{0};
  std::atomic<int> max_started_{0};
};
