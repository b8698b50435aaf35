// The process-wide worker pool behind QuorvandelHost::parallel_for.
//
// Up to max_threads - 1 worker threads are started once (init) and parked between
// loops. For each loop (iterate) the calling thread works as slot 0 and the workers
// as slots 1..count-1; all take indices from one shared counter. Every step is
// written to the diagnostic log.
//
// One loop runs at a time: loops started from several threads wait for each other.
// A task must not start a loop of its own on the same pool.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/quorvandel_host.h"

// Manual-reset event: stays signalled until reset.
class Event {
 public:
  void signal();
  void wait();
  void reset();

 private:
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
  int waiters = 0;
};

struct ThreadSlot {
  int index = 0;
  int status = 0;  // last task result of this slot; 0 = success
  Event start;
  Event done;
  Event exited;
};

class ThreadPool {
 public:
  static constexpr int max_threads = QuorvandelHost::max_threads;

  ThreadPool();
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process-wide pool (built on first use, after the process-wide LogFile, so the
  // log outlives it).
  static ThreadPool& instance();

  // Starts the workers for `threads` slots (clamped to 1..max_threads) the first time
  // it is called; later calls change nothing. Only threads that really started count.
  bool init(int threads);

  // Runs task once for every index 0..iterations-1 and waits for all slots. Returns
  // the calling thread's failure, else the first failing worker slot's (by slot
  // number), else 0. After a failure no slot takes a new index. A task that throws
  // counts as failing with `exception_status`.
  int iterate(int iterations, const Task* task,
              int exception_status = QuorvandelStatus::default_out_of_memory);

  // Stops and joins the workers; later loops run on the calling thread alone.
  void free();

  // Slots in use, the calling thread included (0 before init).
  int thread_count();

 private:
  void thread_main(ThreadSlot* slot);
  void work(ThreadSlot* slot);

  int count = 0;
  int iterations = 0;
  int next_index = 0;
  bool failed = false;
  int failure_status = 1;
  Task task;
  bool stop = false;
  std::recursive_mutex mutex;  // guards next_index and failed
  std::mutex loop_mutex;       // one loop (or init or free) at a time
  std::thread workers[max_threads];
  ThreadSlot slots[max_threads];
};
