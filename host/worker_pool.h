// The threads a host keeps for the multithread suite. Not installed.
//
// Each multiThread call is a team: index i of n runs func(i, n, arg) on a worker of its
// own, all indices at once, while the calling thread waits. Idle workers are reused; when
// a call needs more than are idle (a larger team, or teams of several callers at once),
// more are started, so the pool grows to the most threads in use at one time and keeps
// them until it shuts down.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvhost {

class WorkerPool {
 public:
  using Function = void(unsigned int index, unsigned int count, void* arg);

  // One call: what to run, and how many indices are still running. Lives on the caller's
  // stack; the workers touch it only until they report their index done.
  class Team {
   public:
    Team(Function* func, unsigned int count, void* arg);
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
    void wait();  // returns when every index has run

   private:
    friend class WorkerPool;
    void finish_one();

    Function* func_;
    unsigned int count_;
    void* arg_;
    std::mutex mutex_;
    std::condition_variable done_;
    unsigned int remaining_;
  };

  WorkerPool() = default;
  ~WorkerPool();  // shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands every index of the team to an idle worker, starting workers as needed. False
  // when the workers cannot be started or the pool is shut down: then no index runs.
  bool start(Team& team);
  // Lets each worker finish the index it runs, then joins them all. Later start() calls fail.
  void shutdown();
  std::size_t size() const;  // workers started and not yet joined

  // On the calling thread: whether it is a worker, and the index it runs (0 elsewhere).
  static bool on_worker();
  static unsigned int current_index();

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable wake;
    Team* team = nullptr;  // the job handed over, until the worker takes it
    unsigned int index = 0;
  };
  void run(Worker& worker);

  mutable std::mutex mutex_;  // guards everything below and the workers' job fields
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  bool stopping_ = false;
};

}  // namespace qvhost
