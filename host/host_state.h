// Internal state of a Host, shared by the suites and the object classes. Not installed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "host/worker_pool.h"

namespace qvhost {

// Offscreen OpenGL for overlay drawing (gl_context.cpp).
namespace gl {
bool available(std::string* why);
// Runs `action` with a current context of the given size after setting up the viewport and
// projection; fills `result` (pixels, matrices, status).
void draw(const DrawOptions& options, const std::function<OfxStatus()>& action,
          DrawResult* result);
}  // namespace gl

struct HostState {
  explicit HostState(Host* host);
  ~HostState();

  Host* owner;
  HostConfig config;
  Faults faults;
  PropertySet descriptor;
  OfxHost ofx;

  mutable std::mutex mutex;  // guards everything below
  MemoryStats mem;
  std::size_t image_request_counter = 0;  // for Faults::refuse_image_memory_at
  int abort_counter = 0;
  std::vector<Message> messages;
  std::vector<ProgressEvent> progress;
  std::optional<double> timeline_time;
  int multithread_calls = 0;
  unsigned int max_threads = 0;

  std::vector<std::unique_ptr<Plugin>> plugins;
  WorkerPool workers;  // the multithread suite's threads, started on first use

  // The multithread suite's multiThread on the active host's workers (on workers of its
  // own when no host is alive); the calling thread waits for every index.
  static OfxStatus multi_thread(WorkerPool::Function* func, unsigned int count, void* arg);

  void build_descriptor();
  unsigned int cpu_count() const;
  const void* fetch_suite(const char* name, int version);

  // Memory accounting; `refused` requests are counted but not granted.
  bool grant_image_request();  // false = refuse (fault)
  bool grant_memory_request();
  void on_alloc(std::size_t bytes, bool image);
  void on_free(std::size_t bytes, bool image);
  void on_lock_change(int before, int after);
  // The abort query: counts and answers the fault.
  int abort_query();
  bool aborting() const;

  // The host of an effect handle (descriptor or instance), else the active host.
  static HostState* of_effect(const void* effect_handle);
  static HostState* of_descriptor(OfxPropertySetHandle handle);
  // The most recently created host still alive (nullptr when none).
  static HostState* active();

  // Access to the objects' private parts for the suites.
  static Clip* clip_from_handle(OfxImageClipHandle handle);
  static Instance* clip_instance(Clip& clip);
  static Param* param_from_handle(OfxParamHandle handle);
  static void count_swap(Interact& interact);
  static void count_redraw(Interact& interact);
  // Frees the memory blocks still held for this host (after its plug-ins are gone).
  void release_blocks();
};

// Adds the properties of an effect descriptor, an instance, a clip or a parameter.
void add_effect_descriptor_props(PropertySet& props, const std::string& bundle);
void add_clip_descriptor_props(PropertySet& props, const std::string& name);
void add_param_props(PropertySet& props, const std::string& type, const std::string& name);
bool is_param_type(const std::string& type);

}  // namespace qvhost
