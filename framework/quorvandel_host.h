// The host abstraction every effect, render object and filter is written against.
//
// A filter holds a QuorvandelHost* and gets memory, threads, progress (which is also
// the abort check) and the status values only from it. QuorvandelHost has a default
// behaviour of its own (heap memory, the process-wide ThreadPool, time 0); OFXHost
// derives from it and implements it on OpenFX.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace OFX {
struct InstanceChangedArgs;
}

class xParameterBase;

// The runtime parameters of an effect, in definition order. The list never owns them.
using ParameterList = std::list<xParameterBase*>;

// Status values. A status is an int: 0 is success. Filters never compare with these
// numbers; they compare with status_ok() and status_out_of_memory() of the host in use.
struct QuorvandelStatus {
  static constexpr int ok = 0;
  static constexpr int default_out_of_memory = 1;  // QuorvandelHost::status_out_of_memory()
  static constexpr int ofx_out_of_memory = 8;      // OFXHost::status_out_of_memory()
  static constexpr int aborted = 15;               // OFXHost::progress on a host abort
};

// Rectangle the input_region hook works on: x1, x2, y1, y2 in this order, y top-down.
struct PixelRect {
  int x1 = 0;
  int x2 = 0;
  int y1 = 0;
  int y2 = 0;
};

// Clip description handed to input_region.
struct ClipGeometry {
  double pixel_aspect = 1.0;
  double render_scale_x = 1.0;
  double render_scale_y = 1.0;
  int width = 0;
  int height = 0;
};

// What parallel_for runs: one object and a function that calls one of its member
// functions
//   int member(int thread_index, int thread_iterations, int threadID)
// returning a status. A plain copyable value; a Task without a function runs nothing
// and answers 0.
//
//   Task task = Task::make<&BoxBlurFilter::render_chunk>(this);
//   return host->parallel_for(height, &task);
struct Task {
  using Function = int (*)(void* object, int thread_index, int thread_iterations, int threadID);

  void* object = nullptr;
  Function function = nullptr;

  int run(int thread_index, int thread_iterations, int threadID) const {
    if (function == nullptr) return 0;
    return function(object, thread_index, thread_iterations, threadID);
  }

  // A task running `Member` (a member function of C or of one of its bases) on object.
  template <auto Member, class C>
  static Task make(C* target) {
    Task task;
    task.object = static_cast<void*>(target);
    task.function = [](void* object, int thread_index, int thread_iterations, int threadID) -> int {
      typename MemberClass<decltype(Member)>::type* owner = static_cast<C*>(object);
      return (owner->*Member)(thread_index, thread_iterations, threadID);
    };
    return task;
  }

 private:
  template <class M>
  struct MemberClass;
  template <class K>
  struct MemberClass<int (K::*)(int, int, int)> {
    using type = K;
  };
  template <class K>
  struct MemberClass<int (K::*)(int, int, int) const> {
    using type = const K;
  };
};

class QuorvandelHost {
 public:
  QuorvandelHost(const std::string& label, const std::string& grouping, int number_1, int number_2,
                 int number_3, const std::string& extra);
  QuorvandelHost(const QuorvandelHost&) = delete;
  QuorvandelHost& operator=(const QuorvandelHost&) = delete;

  virtual ~QuorvandelHost();

  // Progress of a filter (done of total) and the abort check: a status other than
  // status_ok() tells the caller to stop and pass that status on. Default: status_ok().
  virtual int progress(int done, int total, int threadID);

  // A work buffer of `bytes` bytes, or null when there is no memory. Never throws.
  // Default: heap memory.
  virtual void* allocate(unsigned int bytes);

  // Gives back a block from allocate; null is ignored.
  virtual void release(void* block);

  // Number of threads (or bands) to use: all online processors when wanted <= 0, at
  // most `wanted` otherwise; always within 1..max_threads. Returns status_ok().
  virtual int thread_count(int* count, int wanted);

  // Calls task->run(i, iterations, threadID) once for every i in 0..iterations-1,
  // spread over threads; a failing status stops the handing out of further indices
  // and is returned. Default: the process-wide ThreadPool.
  virtual int parallel_for(int iterations, const Task* task);

  virtual double current_time();
  virtual double frame_rate();
  virtual void time_range(double* first, double* last);

  virtual std::string source_clip_name();
  virtual std::string output_clip_name();

  // The effect's runtime parameters in definition order.
  virtual ParameterList* parameters();

  // Hook: a parameter or clip changed. Also called once for a new instance with an
  // empty name, so a hook sets every state it manages whatever the name. Default does
  // nothing.
  virtual void parameter_changed(const OFX::InstanceChangedArgs& args, const std::string& name);

  // Hook: the region an effect needs from, or defines on, a clip. Default does nothing.
  virtual void input_region(const std::string& clip_name, PixelRect* region, PixelRect bounds,
                            ClipGeometry* source, ClipGeometry* output, ClipGeometry geometry);

  virtual int status_ok();
  virtual int status_out_of_memory();

  // Checked allocation of an image-shaped work buffer: width x height x bytes_per_pixel
  // bytes, the product computed without overflow in 64 bits. Answers null (out of
  // memory, as allocate does) when an argument is negative or the size does not fit in
  // size_t or in the unsigned int that allocate takes; otherwise whatever allocate
  // answers for that size. Give the block back with release.
  void* allocate_image(std::int64_t width, std::int64_t height, std::int64_t bytes_per_pixel);

  // The thread_count rule for a given processor count (what sysconf answers; -1 when
  // it fails). Kept apart so the rule can be checked for any machine.
  static int thread_count_for(long processors, int wanted);

  static constexpr int max_threads = 1024;

 protected:
  std::string label;
  std::string grouping;
  std::string info;  // starts empty; not read
  int number_1;
  int number_2;
  int number_3;
  std::string extra;
  ParameterList parameter_list;
};
