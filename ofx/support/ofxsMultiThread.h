#ifndef QV_OFXS_MULTITHREAD_H
#define QV_OFXS_MULTITHREAD_H

// Threads and mutexes through the host's multithread suite.

#include "ofxsCore.h"

namespace OFX {
namespace MultiThread {

// Runs multiThreadFunction once per thread index on the host's threads.
class Processor {
 public:
  Processor();
  virtual ~Processor();
  virtual void multiThreadFunction(unsigned int threadID, unsigned int nThreads) = 0;
  // nCPUs 0 = getNumCPUs(); a single thread runs inline on the calling thread. An
  // exception thrown on a worker is passed on to the caller once every worker is done.
  virtual void multiThread(unsigned int nCPUs = 0);

 private:
  static void staticMultiThreadFunction(unsigned int threadIndex, unsigned int threadMax, void *customArg);
};

bool isSpawnedThread();
// 1 when the host cannot tell.
unsigned int getNumCPUs();
unsigned int getThreadIndex();

class Mutex {
 public:
  Mutex(int lockCount = 0);
  virtual ~Mutex();
  void lock();
  void unlock();
  bool tryLock();

 private:
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;
  OfxMutexHandle _handle;
};

class AutoMutex {
 public:
  explicit AutoMutex(Mutex &m) : _mutex(m) { _mutex.lock(); }
  virtual ~AutoMutex() { _mutex.unlock(); }

 private:
  AutoMutex(const AutoMutex &) = delete;
  AutoMutex &operator=(const AutoMutex &) = delete;
  Mutex &_mutex;
};

}  // namespace MultiThread
}  // namespace OFX

#endif
