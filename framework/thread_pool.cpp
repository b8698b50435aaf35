/*
 * Runs the process-wide loop pool. init starts worker threads, and each one parks on its slot's
 * start event. iterate resets the shared state, wakes the workers, runs slot 0 on the caller and
 * then waits on each worker's done event. work takes indices from next_index under the recursive
 * mutex until the range ends or a slot fails. free sets stop, wakes the workers so they leave
 * their loop, waits for their exited events and joins them. Because iterate, init, free and
 * thread_count all hold loop_mutex, fields such as task and iterations change only while the
 * workers are parked.
 */
#include "framework/thread_pool.h"

#include <string>

#include "framework/log_file.h"

namespace {

// Log writing never lets an exception out: a worker must not die half-way.
void log_line(const char* text) noexcept {
  try {
    LogFile::instance().write(std::string(text) + "\n", 1);
  } catch (...) {
  }
}

void log_line(const char* before, int number, const char* after) noexcept {
  try {
    LogFile::instance().write(std::string(before) + std::to_string(number) + after + "\n", 1);
  } catch (...) {
  }
}

}  // namespace

// Only the first signal after a reset notifies. The notify is skipped when no thread is inside
// wait.
void Event::signal() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!signalled) {
    signalled = true;
    if (waiters > 0) condition.notify_all();
  }
}

void Event::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  // The loop re-tests signalled after each wakeup, so a spurious wakeup goes back to waiting.
  while (!signalled) {
    ++waiters;
    condition.wait(lock);
    --waiters;
  }
}

// Resetting wakes nobody; later waits block until the next signal.
void Event::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  signalled = false;
}

ThreadPool::ThreadPool() {
  log_line("ThreadPool::ThreadPool()");
  LogIndent indent;
}

ThreadPool::~ThreadPool() {
  log_line("ThreadPool::~ThreadPool()");
  LogIndent indent;
  free();
}

ThreadPool& ThreadPool::instance() {
  LogFile::instance();  // built first, so it is destroyed after the pool
  static ThreadPool pool;
  return pool;
}

bool ThreadPool::init(int threads) {
  log_line("ThreadPool::init ()");
  LogIndent indent;
  std::lock_guard<std::mutex> loop(loop_mutex);
  // A second call returns at once. After free, count stays 1, so init starts no threads again
  // either.
  if (count > 0) return true;
  if (threads > max_threads) threads = max_threads;
  // started counts the calling thread. init(4) starts slots 1..3 and sets count to 4. init(0)
  // starts none and sets count to 1. If slot 3's thread cannot be created, count becomes 3.
  int started = 1;
  for (int i = 1; i < threads; ++i) {
    slots[i].index = i;
    try {
      workers[i] = std::thread(&ThreadPool::thread_main, this, &slots[i]);
    } catch (...) {
      break;  // the system gives no more threads: go on with those that started
    }
    started = i + 1;
  }
  count = started;
  return true;
}

int ThreadPool::iterate(int loop_iterations, const Task* loop_task, int exception_status) {
  log_line("ThreadPool::iterate (iterations(", loop_iterations, "))");
  LogIndent indent;
  std::lock_guard<std::mutex> loop(loop_mutex);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // These two fields are the only ones workers touch while running, so they are written under
    // the same mutex work uses.
    next_index = 0;
    failed = false;
  }
  iterations = loop_iterations;
  // A null task pointer installs a default-constructed Task.
  task = loop_task != nullptr ? *loop_task : Task();
  failure_status = exception_status;
  stop = false;
  // Slot 0 (the calling thread) is reset even before init, so a failure of an
  // earlier loop never leaks into this one.
  slots[0].status = 0;
  slots[0].index = 0;
  for (int i = 1; i < count; ++i) {
    slots[i].status = 0;
    slots[i].index = i;
  }
  // done is reset before start is signalled, so the wait below cannot return on the previous
  // loop's signal.
  for (int i = 1; i < count; ++i) {
    slots[i].done.reset();
    slots[i].start.signal();
  }
  // The caller takes indices as slot 0 alongside the workers it has just woken.
  work(&slots[0]);
  for (int i = 1; i < count; ++i) {
    log_line("waiting for thread ", i, " to finish");
    slots[i].done.wait();
  }
  log_line("all threads finished");
  if (slots[0].status != 0) return slots[0].status;
  for (int i = 1; i < count; ++i) {
    if (slots[i].status != 0) return slots[i].status;
  }
  return 0;
}

void ThreadPool::work(ThreadSlot* slot) {
  for (;;) {
    int index;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      // Once failed is set, no slot takes a new index, but indices already taken still run to the
      // end.
      if (failed || next_index >= iterations) return;
      index = next_index;
      next_index = index + 1;
    }
    if (slot->status != 0) return;
    int status;
    try {
      status = task.run(index, iterations, slot->index);
    } catch (...) {
      // No exception leaves a worker (or the loop): it counts as a failure.
      status = failure_status;
    }
    // The slot's status is written before it returns. iterate reads it only after that slot's done
    // event, or after work returns for slot 0.
    if (status != 0) {
      slot->status = status;
      std::lock_guard<std::recursive_mutex> lock(mutex);
      failed = true;
      return;
    }
  }
}

void ThreadPool::thread_main(ThreadSlot* slot) {
  for (;;) {
    slot->start.wait();
    log_line("thread ", slot->index, " started");
    // free sets stop before it signals start, so a woken worker sees it and leaves.
    if (stop) break;
    work(slot);
    // The worker resets its own start before signalling done. Otherwise, the next iterate could
    // signal start before the reset, and the reset would erase that wakeup.
    slot->start.reset();
    slot->done.signal();
  }
  slot->exited.signal();
  log_line("closing down thread ", slot->index, "");
}

void ThreadPool::free() {
  log_line("ThreadPool::free ()");
  LogIndent indent;
  std::lock_guard<std::mutex> loop(loop_mutex);
  stop = true;
  // Before init, count is 0, so nothing is woken and count stays 0.
  for (int i = 1; i < count; ++i) slots[i].start.signal();
  for (int i = 1; i < count; ++i) slots[i].exited.wait();
  for (int i = 1; i < count; ++i) {
    // Joining comes after each exited wait, so every thread has left its loop by then.
    if (workers[i].joinable()) workers[i].join();
  }
  if (count > 1) count = 1;
}

// Holding loop_mutex makes this call wait for a running loop, init or free to finish.
int ThreadPool::thread_count() {
  std::lock_guard<std::mutex> loop(loop_mutex);
  return count;
}
