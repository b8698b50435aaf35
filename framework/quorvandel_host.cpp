/*
 * Default host behaviour: heap memory through malloc and free, a progress check that never asks to
 * stop, fixed time values, empty hooks and the shared ThreadPool. parallel_for asks thread_count
 * for all processors, sizes the pool with the answer, then hands over the task. allocate_image
 * checks the size arithmetic and then calls the virtual allocate, so a derived allocator also
 * serves image buffers.
 */
#include "framework/quorvandel_host.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "framework/thread_pool.h"

QuorvandelHost::QuorvandelHost(const std::string& label, const std::string& grouping, int number_1,
                               int number_2, int number_3, const std::string& extra)
    : label(label),
      grouping(grouping),
      number_1(number_1),
      number_2(number_2),
      number_3(number_3),
      extra(extra) {}

QuorvandelHost::~QuorvandelHost() = default;

int QuorvandelHost::progress(int, int, int) { return status_ok(); }

void* QuorvandelHost::allocate(unsigned int bytes) { return std::malloc(bytes); }

void QuorvandelHost::release(void* block) { std::free(block); }

// Worked cases with max_threads 1024: 8 processors and wanted -1 give 8; 8 and 4 give 4; 2 and 4
// give 2. With 2048 processors and wanted 2000 the count is 2000 until the clamp below brings it
// to 1024.
int QuorvandelHost::thread_count_for(long processors, int wanted) {
  long n = processors;
  if (wanted > 0 && n >= wanted) n = wanted;
  long count;
  if (n < max_threads) {
    count = n;
  } else {
    // A machine with max_threads processors or more: a positive wanted stands, all
    // processors means as many as a pool has slots.
    count = wanted > 0 ? wanted : max_threads;
  }
  // A failing processor query (-1) or any other count outside the pool's slots.
  if (count < 1) count = 1;
  if (count > max_threads) count = max_threads;
  return static_cast<int>(count);
}

int QuorvandelHost::thread_count(int* count, int wanted) {
  *count = thread_count_for(sysconf(_SC_NPROCESSORS_ONLN), wanted);
  return status_ok();
}

int QuorvandelHost::parallel_for(int iterations, const Task* task) {
  int threads = 1;
  // A wanted of -1 asks for every online processor; threads stays 1 only if a derived thread_count
  // leaves it unwritten.
  thread_count(&threads, -1);
  ThreadPool& pool = ThreadPool::instance();
  pool.init(threads);
  return pool.iterate(iterations, task, status_out_of_memory());
}

double QuorvandelHost::current_time() { return 0.0; }

double QuorvandelHost::frame_rate() { return 1.0; }

// Writes neither output, so callers keep whatever they stored before the call.
void QuorvandelHost::time_range(double*, double*) {}

std::string QuorvandelHost::source_clip_name() { return "Source"; }

std::string QuorvandelHost::output_clip_name() { return "Output"; }

ParameterList* QuorvandelHost::parameters() { return &parameter_list; }

void QuorvandelHost::parameter_changed(const OFX::InstanceChangedArgs&, const std::string&) {}

void QuorvandelHost::input_region(const std::string&, PixelRect*, PixelRect, ClipGeometry*,
                                  ClipGeometry*, ClipGeometry) {}

int QuorvandelHost::status_ok() { return QuorvandelStatus::ok; }

int QuorvandelHost::status_out_of_memory() { return QuorvandelStatus::default_out_of_memory; }

void* QuorvandelHost::allocate_image(std::int64_t width, std::int64_t height,
                                     std::int64_t bytes_per_pixel) {
  if (width < 0 || height < 0 || bytes_per_pixel < 0) return nullptr;
  // The limit is the smaller of what unsigned int and size_t hold, because allocate takes the
  // first and malloc the second.
  std::uint64_t limit = std::numeric_limits<unsigned int>::max();
  if (std::numeric_limits<std::size_t>::max() < limit) limit = std::numeric_limits<std::size_t>::max();
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  const std::uint64_t b = static_cast<std::uint64_t>(bytes_per_pixel);
  // Each factor is checked against the room the ones before it leave.
  if (h != 0 && w > limit / h) return nullptr;
  // Example: width and height 70000 fail the check above, since 4294967295 / 70000 is 61356, so
  // the product is never formed.
  const std::uint64_t pixels = w * h;
  // A zero factor skips its division, and a zero width or height reaches allocate(0).
  if (b != 0 && pixels > limit / b) return nullptr;
  return allocate(static_cast<unsigned int>(pixels * b));
}
