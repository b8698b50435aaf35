// The host's worker threads for the multithread suite.
#include "host/worker_pool.h"

#include <new>
#include <system_error>

namespace qvhost {

namespace {
thread_local bool t_on_worker = false;
thread_local unsigned int t_index = 0;
}  // namespace

WorkerPool::Team::Team(Function* func, unsigned int count, void* arg)
    : func_(func), count_(count), arg_(arg), remaining_(count) {}

void WorkerPool::Team::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return remaining_ == 0; });
}

void WorkerPool::Team::finish_one() {
  // Notified under the lock: the waiting caller may destroy the team as soon as it can
  // take the lock after this.
  std::lock_guard<std::mutex> lock(mutex_);
  if (--remaining_ == 0) done_.notify_all();
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::start(Team& team) {
  if (team.count_ == 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  try {
    // Start the workers first, so that a failure leaves every index unrun.
    while (idle_.size() < team.count_) {
      idle_.reserve(workers_.size() + 1);
      workers_.push_back(std::make_unique<Worker>());
      Worker* worker = workers_.back().get();
      try {
        worker->thread = std::thread([this, worker] { run(*worker); });
      } catch (...) {
        workers_.pop_back();
        throw;
      }
      idle_.push_back(worker);
    }
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (unsigned int i = 0; i < team.count_; ++i) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->team = &team;
    worker->index = i;
    worker->wake.notify_one();
  }
  return true;
}

void WorkerPool::run(Worker& worker) {
  t_on_worker = true;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    worker.wake.wait(lock, [&] { return worker.team != nullptr || stopping_; });
    Team* team = worker.team;
    if (team == nullptr) return;  // shutting down, nothing handed over
    const unsigned int index = worker.index;
    worker.team = nullptr;
    lock.unlock();
    t_index = index;
    team->func_(index, team->count_, team->arg_);
    t_index = 0;
    // Idle again before the caller hears of it, so that its next call finds this worker.
    lock.lock();
    idle_.push_back(&worker);
    lock.unlock();
    team->finish_one();
    lock.lock();
  }
}

void WorkerPool::shutdown() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& worker : workers_) worker->wake.notify_one();
    workers.swap(workers_);
    idle_.clear();
  }
  for (auto& worker : workers) worker->thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.clear();  // workers that went idle while being joined
}

std::size_t WorkerPool::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

bool WorkerPool::on_worker() { return t_on_worker; }

unsigned int WorkerPool::current_index() { return t_index; }

}  // namespace qvhost
