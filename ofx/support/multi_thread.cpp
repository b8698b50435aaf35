// Processor, thread queries and mutexes on the host's multithread suite.

#include "ofxsMultiThread.h"

#include <exception>
#include <mutex>

namespace OFX {
namespace MultiThread {

namespace {

OfxMultiThreadSuiteV1 &threadSuite() {
  if (!Private::gThreadSuite) throwHostMissingSuiteException(kOfxMultiThreadSuite);
  return *Private::gThreadSuite;
}

// One run of Processor::multiThread: the processor and the first exception a worker threw.
struct Run {
  Processor *processor;
  std::mutex mutex;
  std::exception_ptr error;
};

}  // namespace

Processor::Processor() {}

Processor::~Processor() {}

// Runs on the host's threads: nothing may be thrown back into the host, so a failure is
// kept for multiThread to pass on.
void Processor::staticMultiThreadFunction(unsigned int threadIndex, unsigned int threadMax, void *customArg) {
  Run *run = static_cast<Run *>(customArg);
  try {
    run->processor->multiThreadFunction(threadIndex, threadMax);
  } catch (...) {
    std::lock_guard<std::mutex> lock(run->mutex);
    if (!run->error) run->error = std::current_exception();
  }
}

void Processor::multiThread(unsigned int nCPUs) {
  if (nCPUs == 0) nCPUs = getNumCPUs();
  if (nCPUs == 1) {
    multiThreadFunction(0, 1);
    return;
  }
  Run run;
  run.processor = this;
  OfxStatus stat = threadSuite().multiThread(staticMultiThreadFunction, nCPUs, &run);
  if (run.error) std::rethrow_exception(run.error);
  throwSuiteStatusException(stat);
}

bool isSpawnedThread() { return threadSuite().multiThreadIsSpawnedThread() != 0; }

unsigned int getNumCPUs() {
  unsigned int n = 1;
  if (threadSuite().multiThreadNumCPUs(&n) != kOfxStatOK || n == 0) n = 1;
  return n;
}

unsigned int getThreadIndex() {
  unsigned int index = 0;
  if (threadSuite().multiThreadIndex(&index) != kOfxStatOK) index = 0;
  return index;
}

Mutex::Mutex(int lockCount) : _handle(0) {
  OfxStatus stat = threadSuite().mutexCreate(&_handle, lockCount);
  if (stat != kOfxStatOK) throw Exception::Suite(stat);
}

Mutex::~Mutex() {
  if (_handle && Private::gThreadSuite) Private::gThreadSuite->mutexDestroy(_handle);
}

void Mutex::lock() { throwSuiteStatusException(threadSuite().mutexLock(_handle)); }

// Never throws: it runs from AutoMutex's destructor.
void Mutex::unlock() {
  if (Private::gThreadSuite) Private::gThreadSuite->mutexUnLock(_handle);
}

bool Mutex::tryLock() { return threadSuite().mutexTryLock(_handle) == kOfxStatOK; }

}  // namespace MultiThread
}  // namespace OFX
