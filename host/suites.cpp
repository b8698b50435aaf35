// The OpenFX suites the host serves. Member order follows the C structs.
#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "host/host_state.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"

namespace qvhost {

namespace {

// ---------------------------------------------------------------------------------------
// Property suite

template <PropType T, typename V>
OfxStatus prop_set(OfxPropertySetHandle h, const char* name, int index, V value) {
  // Each property-suite entry point first resolves the handle with from_handle, which answers
  // nullptr for a null handle or one that is not a property set. A bad handle therefore becomes
  // kOfxStatErrBadHandle before any set is touched.
  PropertySet* set = PropertySet::from_handle(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  // The value is passed by address so that one untyped suite_set can serve all four types. For
  // strings V is const char*, so the address handed on points at the caller's char pointer, not at
  // the characters themselves.
  return set->suite_set(name, T, index, &value);
}

// The N variants forward the caller's array unchanged, because V is already a pointer to `count`
// elements of the type named by T.
template <PropType T, typename V>
OfxStatus prop_set_n(OfxPropertySetHandle h, const char* name, int count, V values) {
  PropertySet* set = PropertySet::from_handle(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  return set->suite_set_n(name, T, count, values);
}

// For getters V* is the caller's output slot. For strings V is char*, so the slot passed on is a
// char** that receives a pointer.
template <PropType T, typename V>
OfxStatus prop_get(OfxPropertySetHandle h, const char* name, int index, V* value) {
  PropertySet* set = PropertySet::from_handle(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  return set->suite_get(name, T, index, value);
}

// `values` is the caller's array of `count` output slots, with element type chosen by T in the
// same way as prop_get.
template <PropType T, typename V>
OfxStatus prop_get_n(OfxPropertySetHandle h, const char* name, int count, V* values) {
  PropertySet* set = PropertySet::from_handle(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  return set->suite_get_n(name, T, count, values);
}

OfxStatus prop_reset(OfxPropertySetHandle h, const char* name) {
  PropertySet* set = PropertySet::from_handle(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  return set->suite_reset(name);
}

// Null or non-property-set handles are rejected here; every other outcome, including an unknown
// name, is decided by suite_dimension.
OfxStatus prop_dimension(OfxPropertySetHandle h, const char* name, int* count) {
  PropertySet* set = PropertySet::from_handle(h);
  if (set == nullptr) return kOfxStatErrBadHandle;
  return set->suite_dimension(name, count);
}

// Entries follow OfxPropertySuiteV1: set, setN, get and getN, each in the order pointer, string,
// double, int, then reset and dimension. prop_get and prop_get_n have the same signature for a
// given V, so swapping those two entries would still compile but route index calls to count calls.
const OfxPropertySuiteV1 kPropertySuite = {
    prop_set<PropType::Pointer, void*>,
    prop_set<PropType::String, const char*>,
    prop_set<PropType::Double, double>,
    prop_set<PropType::Int, int>,
    prop_set_n<PropType::Pointer, void* const*>,
    prop_set_n<PropType::String, const char* const*>,
    prop_set_n<PropType::Double, const double*>,
    prop_set_n<PropType::Int, const int*>,
    prop_get<PropType::Pointer, void*>,
    prop_get<PropType::String, char*>,
    prop_get<PropType::Double, double>,
    prop_get<PropType::Int, int>,
    prop_get_n<PropType::Pointer, void*>,
    prop_get_n<PropType::String, char*>,
    prop_get_n<PropType::Double, double>,
    prop_get_n<PropType::Int, int>,
    prop_reset,
    prop_dimension,
};

// ---------------------------------------------------------------------------------------
// Image-effect suite

OfxStatus ie_get_property_set(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  // The effect handle is checked before the output pointer, so a bad handle wins over a null
  // out-parameter.
  Effect* effect = Effect::from_handle(h);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = effect->properties().handle();
  return kOfxStatOK;
}

// The handle given out here is the one the parameter-suite functions map back to the effect with
// Effect::from_param_set.
OfxStatus ie_get_param_set(OfxImageEffectHandle h, OfxParamSetHandle* params) {
  Effect* effect = Effect::from_handle(h);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  if (params == nullptr) return kOfxStatErrValue;
  *params = effect->param_set_handle();
  return kOfxStatOK;
}

// Only the effect handle is checked here; the name and props arguments go unchecked to
// suite_clip_define.
OfxStatus ie_clip_define(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  Effect* effect = Effect::from_handle(h);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  return effect->suite_clip_define(name, props);
}

OfxStatus ie_clip_get_handle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                             OfxPropertySetHandle* props) {
  Effect* effect = Effect::from_handle(h);
  // Clip handles are only looked up on instances, so a descriptor effect answers
  // kOfxStatErrBadHandle, just like a null handle.
  if (effect == nullptr || !effect->is_instance()) return kOfxStatErrBadHandle;
  if (name == nullptr || clip == nullptr) return kOfxStatErrValue;
  Clip* c = effect->find_clip(name);
  // An unknown clip name answers kOfxStatErrUnknown and leaves *clip as it was.
  if (c == nullptr) return kOfxStatErrUnknown;
  *clip = c->handle();
  // The property-set output is optional; a null props pointer just skips it.
  if (props) *props = c->properties().handle();
  return kOfxStatOK;
}

// Every clip entry point goes through this one lookup, so they all reject the same handles.
Clip* clip_of(OfxImageClipHandle h) {
  return HostState::clip_from_handle(h);
}

OfxStatus ie_clip_get_property_set(OfxImageClipHandle h, OfxPropertySetHandle* props) {
  Clip* clip = clip_of(h);
  if (clip == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = clip->properties().handle();
  return kOfxStatOK;
}

// Declared ahead of use and defined at the end of the file, after the suite tables, where it
// forwards to HostState::clip_instance.
Instance* instance_of_clip(Clip* clip);

OfxStatus ie_clip_get_image(OfxImageClipHandle h, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* image) {
  Clip* clip = clip_of(h);
  // A clip that maps to no instance is treated as a bad handle, like an unknown clip. The
  // conditional also keeps instance_of_clip from being called with a null clip.
  Instance* inst = clip ? instance_of_clip(clip) : nullptr;
  if (inst == nullptr) return kOfxStatErrBadHandle;
  return inst->suite_get_image(*clip, time, region, image);
}

OfxStatus ie_clip_release_image(OfxPropertySetHandle image) {
  // Only a null image is rejected here; any further check is left to
  // Instance::suite_release_image.
  if (image == nullptr) return kOfxStatErrBadHandle;
  return Instance::suite_release_image(image);
}

// The time argument is ignored: the clip's current region_of_definition is returned for every
// time.
OfxStatus ie_clip_get_rod(OfxImageClipHandle h, OfxTime, OfxRectD* bounds) {
  Clip* clip = clip_of(h);
  if (clip == nullptr || !clip->is_instance()) return kOfxStatErrBadHandle;
  if (bounds == nullptr) return kOfxStatErrValue;
  *bounds = clip->region_of_definition();
  return kOfxStatOK;
}

// Answers 0, meaning no abort, when the handle maps to no host; otherwise the host's abort_query
// decides.
int ie_abort(OfxImageEffectHandle h) {
  HostState* host = HostState::of_effect(h);
  return host ? host->abort_query() : 0;
}

// Image memory: blocks are registered so that bad or freed handles are recognised.
constexpr std::uint32_t kBlockMagic = 0x51564D42u;  // "QVMB"
// Every block is aligned to 64 bytes and its size rounded up to a multiple of 64, because
// std::aligned_alloc needs the size to be a multiple of the alignment.
constexpr std::size_t kBlockAlignment = 64;

// An image-memory handle is a pointer to this record, not to the pixels. The pixels are reached
// only through ie_memory_lock. The magic is set at creation and cleared before the record is
// deleted.
struct ImageBlock {
  std::uint32_t magic;
  HostState* host;
  std::size_t size;
  void* data;
  // Number of outstanding locks; ie_memory_unlock never takes it below zero.
  int locks;
};

// One mutex guards both registries below, and the registries are shared by every host in the
// process.
std::mutex g_memory_mutex;
// Membership in this set is what makes an image-memory handle valid. Lookups compare pointer
// values only, so an unknown handle is rejected without being dereferenced.
std::set<ImageBlock*> g_image_blocks;
// Memory-suite blocks, keyed by the data pointer the plug-in receives and mapped to the owning
// host and the requested (unrounded) size.
std::map<void*, std::pair<HostState*, std::size_t>> g_memory_blocks;

void* aligned_block(std::size_t bytes) {
  // Example: 100 bytes gives (100 + 63) / 64 * 64 = 128. A request of 0 is treated as 1 and gives
  // 64, so even an empty request yields a distinct block.
  const std::size_t rounded = ((std::max<std::size_t>(bytes, 1) + kBlockAlignment - 1) /
                               kBlockAlignment) * kBlockAlignment;
  // Near SIZE_MAX the addition wraps. For example, bytes = SIZE_MAX - 10 rounds to 0, which is
  // below bytes, so null is returned instead of a block that is too small.
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(kBlockAlignment, rounded);
}

OfxStatus ie_memory_alloc(OfxImageEffectHandle h, std::size_t bytes,
                          OfxImageMemoryHandle* memory) {
  // The output is cleared first so that every failure path below leaves it null.
  if (memory == nullptr) return kOfxStatErrValue;
  *memory = nullptr;
  HostState* host = nullptr;
  // A null effect handle is accepted and charges the allocation to the active host; a non-null
  // handle must be a real effect.
  if (h != nullptr) {
    if (Effect::from_handle(h) == nullptr) return kOfxStatErrBadHandle;
    host = HostState::of_effect(h);
  } else {
    host = HostState::active();
  }
  if (host == nullptr) return kOfxStatErrBadHandle;
  // The host may refuse the request before anything is allocated. In this function mem.refused is
  // only raised when the allocation itself fails.
  if (!host->grant_image_request()) return kOfxStatErrMemory;
  void* data = aligned_block(bytes);
  if (data == nullptr) {
    // host->mutex guards the host's memory counters.
    std::lock_guard<std::mutex> lock(host->mutex);
    ++host->mem.refused;
    return kOfxStatErrMemory;
  }
  // The record keeps the requested size, which is what on_alloc is charged with here and on_free
  // with later, so the rounding does not show up in the accounting.
  auto* block = new ImageBlock{kBlockMagic, host, bytes, data, 0};
  {
    std::lock_guard<std::mutex> lock(g_memory_mutex);
    // The block is registered before the handle is handed out, so any later lock or free call with
    // that handle finds it.
    g_image_blocks.insert(block);
  }
  // The second argument marks image memory; the memory suite passes false for the same accounting
  // calls.
  host->on_alloc(bytes, true);
  *memory = reinterpret_cast<OfxImageMemoryHandle>(block);
  return kOfxStatOK;
}

// Erasing under the lock claims the block, so of two concurrent frees of the same handle only one
// finds it. The rest of the teardown runs outside the lock.
OfxStatus ie_memory_free(OfxImageMemoryHandle h) {
  auto* block = reinterpret_cast<ImageBlock*>(h);
  {
    std::lock_guard<std::mutex> lock(g_memory_mutex);
    if (g_image_blocks.erase(block) == 0) return kOfxStatErrBadHandle;
  }
  // Any outstanding locks are dropped in the accounting first, reported as a change from the
  // current count to 0, before the size is released.
  if (block->locks > 0) block->host->on_lock_change(block->locks, 0);
  block->host->on_free(block->size, true);
  std::free(block->data);
  block->magic = 0;
  delete block;
  return kOfxStatOK;
}

// The handle is checked before ptr, so a bad handle wins over a null output pointer. The count
// changes under g_memory_mutex so that on_lock_change sees consistent old and new values.
OfxStatus ie_memory_lock(OfxImageMemoryHandle h, void** ptr) {
  auto* block = reinterpret_cast<ImageBlock*>(h);
  std::lock_guard<std::mutex> lock(g_memory_mutex);
  if (g_image_blocks.count(block) == 0) return kOfxStatErrBadHandle;
  if (ptr == nullptr) return kOfxStatErrValue;
  // Old and new counts are passed, for example 0 then 1 on the first lock and 1 then 2 on a nested
  // one.
  block->host->on_lock_change(block->locks, block->locks + 1);
  ++block->locks;
  *ptr = block->data;
  return kOfxStatOK;
}

OfxStatus ie_memory_unlock(OfxImageMemoryHandle h) {
  auto* block = reinterpret_cast<ImageBlock*>(h);
  std::lock_guard<std::mutex> lock(g_memory_mutex);
  if (g_image_blocks.count(block) == 0) return kOfxStatErrBadHandle;
  // Unlocking a block that is not locked is accepted and changes nothing.
  if (block->locks > 0) {
    block->host->on_lock_change(block->locks, block->locks - 1);
    --block->locks;
  }
  return kOfxStatOK;
}

// Entries follow the member order of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    ie_get_property_set, ie_get_param_set,     ie_clip_define,   ie_clip_get_handle,
    ie_clip_get_property_set, ie_clip_get_image, ie_clip_release_image, ie_clip_get_rod,
    ie_abort,            ie_memory_alloc,      ie_memory_free,   ie_memory_lock,
    ie_memory_unlock,
};

// ---------------------------------------------------------------------------------------
// Parameter suite

OfxStatus pm_define(OfxParamSetHandle set, const char* type, const char* name,
                    OfxPropertySetHandle* props) {
  // The parameter-set handle is mapped back to its effect. Type and name are validated by
  // suite_param_define.
  Effect* effect = Effect::from_param_set(set);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  return effect->suite_param_define(type, name, props);
}

OfxStatus pm_get_handle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                        OfxPropertySetHandle* props) {
  Effect* effect = Effect::from_param_set(set);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr || param == nullptr) return kOfxStatErrValue;
  // An unknown parameter name answers kOfxStatErrUnknown and leaves *param unchanged.
  Param* p = effect->find_param(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  *param = p->handle();
  if (props) *props = p->properties().handle();
  return kOfxStatOK;
}

// This returns the parameter set's own property set, which is separate from the effect's
// properties.
OfxStatus pm_set_get_property_set(OfxParamSetHandle set, OfxPropertySetHandle* props) {
  Effect* effect = Effect::from_param_set(set);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = effect->param_set_properties().handle();
  return kOfxStatOK;
}

// Declared ahead of use and defined at the end of the file, where it forwards to
// HostState::param_from_handle.
Param* param_of(OfxParamHandle h);

OfxStatus pm_get_property_set(OfxParamHandle h, OfxPropertySetHandle* props) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = p->properties().handle();
  return kOfxStatOK;
}

// Param::suite_get reads the variable arguments itself, so the number and types of output pointers
// passed must match the parameter's type. The list is passed by address and ended here once it
// returns.
OfxStatus pm_get_value(OfxParamHandle h, ...) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  std::va_list args;
  va_start(args, h);
  const OfxStatus st = p->suite_get(&args);
  va_end(args);
  return st;
}

// The time only marks where the variable arguments begin; it is not passed on.
OfxStatus pm_get_value_at_time(OfxParamHandle h, OfxTime time, ...) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  std::va_list args;
  va_start(args, time);
  const OfxStatus st = p->suite_get(&args);  // no animation: the value at every time
  va_end(args);
  return st;
}

// Only double-valued types (one to three dimensions, RGB, RGBA) qualify. Every other type answers
// kOfxStatErrUnsupported for derivatives and integrals.
bool has_derivative(const Param& p) {
  const std::string& t = p.type();
  return t == kOfxParamTypeDouble || t == kOfxParamTypeDouble2D || t == kOfxParamTypeDouble3D ||
         t == kOfxParamTypeRGB || t == kOfxParamTypeRGBA;
}

// Values are constant, so the derivative is 0. One double* is read for each of value_count()
// components, and null slots are skipped.
OfxStatus pm_get_derivative(OfxParamHandle h, OfxTime time, ...) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (!has_derivative(*p)) return kOfxStatErrUnsupported;
  std::va_list args;
  va_start(args, time);
  for (int i = 0; i < p->value_count(); ++i) {
    double* out = va_arg(args, double*);
    if (out) *out = 0.0;  // constant values
  }
  va_end(args);
  return kOfxStatOK;
}

OfxStatus pm_get_integral(OfxParamHandle h, OfxTime t1, OfxTime t2, ...) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  if (!has_derivative(*p)) return kOfxStatErrUnsupported;
  // A constant value integrated over [t1, t2] is value * (t2 - t1). For example, 2.5 from 10 to 14
  // gives 10; if t2 < t1 the result is negative.
  const std::vector<double> values = p->values();
  std::va_list args;
  va_start(args, t2);
  for (double v : values) {
    double* out = va_arg(args, double*);
    if (out) *out = v * (t2 - t1);
  }
  va_end(args);
  return kOfxStatOK;
}

OfxStatus pm_set_value(OfxParamHandle h, ...) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  std::va_list args;
  va_start(args, h);
  // false and 0.0 tell suite_set that no time was given; the at-time variant passes true and its
  // time.
  const OfxStatus st = p->suite_set(&args, false, 0.0);
  va_end(args);
  return st;
}

OfxStatus pm_set_value_at_time(OfxParamHandle h, OfxTime time, ...) {
  Param* p = param_of(h);
  if (p == nullptr) return kOfxStatErrBadHandle;
  std::va_list args;
  va_start(args, time);
  const OfxStatus st = p->suite_set(&args, true, time);
  va_end(args);
  return st;
}

// The key-frame entry points only check the handle and leave every other answer to the Param.
OfxStatus pm_num_keys(OfxParamHandle h, unsigned int* n) {
  Param* p = param_of(h);
  return p ? p->suite_num_keys(n) : kOfxStatErrBadHandle;
}

OfxStatus pm_key_time(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  Param* p = param_of(h);
  return p ? p->suite_key_time(nth, time) : kOfxStatErrBadHandle;
}

OfxStatus pm_key_index(OfxParamHandle h, OfxTime time, int direction, int* index) {
  Param* p = param_of(h);
  return p ? p->suite_key_index(time, direction, index) : kOfxStatErrBadHandle;
}

OfxStatus pm_delete_key(OfxParamHandle h, OfxTime time) {
  Param* p = param_of(h);
  return p ? p->suite_delete_key(time) : kOfxStatErrBadHandle;
}

OfxStatus pm_delete_all_keys(OfxParamHandle h) {
  Param* p = param_of(h);
  return p ? p->suite_delete_all_keys() : kOfxStatErrBadHandle;
}

// Both handles are validated before copying; offset and range are forwarded unchanged.
OfxStatus pm_copy(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* range) {
  Param* t = param_of(to);
  Param* f = param_of(from);
  if (t == nullptr || f == nullptr) return kOfxStatErrBadHandle;
  return t->suite_copy_from(*f, offset, range);
}

// Edit begin and end only validate the handle. No state is kept between them, so unmatched calls
// go undetected.
OfxStatus pm_edit_begin(OfxParamSetHandle set, const char*) {
  return Effect::from_param_set(set) ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus pm_edit_end(OfxParamSetHandle set) {
  return Effect::from_param_set(set) ? kOfxStatOK : kOfxStatErrBadHandle;
}

// Entries follow the member order of OfxParameterSuiteV1.
const OfxParameterSuiteV1 kParameterSuite = {
    pm_define,         pm_get_handle,        pm_set_get_property_set, pm_get_property_set,
    pm_get_value,      pm_get_value_at_time, pm_get_derivative,       pm_get_integral,
    pm_set_value,      pm_set_value_at_time, pm_num_keys,             pm_key_time,
    pm_key_index,      pm_delete_key,        pm_delete_all_keys,      pm_copy,
    pm_edit_begin,     pm_edit_end,
};

// ---------------------------------------------------------------------------------------
// Memory suite

OfxStatus mem_alloc(void* handle, std::size_t bytes, void** data) {
  // Same path as ie_memory_alloc, except that the caller receives the data pointer directly
  // instead of a handle.
  if (data == nullptr) return kOfxStatErrValue;
  *data = nullptr;
  // A null handle charges the allocation to the active host.
  HostState* host = handle ? HostState::of_effect(handle) : HostState::active();
  if (host == nullptr || (handle && Effect::from_handle(handle) == nullptr))
    return kOfxStatErrBadHandle;
  if (!host->grant_memory_request()) return kOfxStatErrMemory;
  void* block = aligned_block(bytes);
  if (block == nullptr) {
    std::lock_guard<std::mutex> lock(host->mutex);
    ++host->mem.refused;
    return kOfxStatErrMemory;
  }
  {
    std::lock_guard<std::mutex> lock(g_memory_mutex);
    // Keying by the returned pointer lets mem_free find the owner from the data pointer alone.
    g_memory_blocks[block] = {host, bytes};
  }
  host->on_alloc(bytes, false);
  *data = block;
  return kOfxStatOK;
}

// The entry is removed under the lock, and the accounting and free happen outside it. A pointer
// not currently registered answers kOfxStatErrBadHandle.
OfxStatus mem_free(void* data) {
  std::pair<HostState*, std::size_t> owner;
  {
    std::lock_guard<std::mutex> lock(g_memory_mutex);
    auto it = g_memory_blocks.find(data);
    if (it == g_memory_blocks.end()) return kOfxStatErrBadHandle;
    owner = it->second;
    g_memory_blocks.erase(it);
  }
  owner.first->on_free(owner.second, false);
  std::free(data);
  return kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {mem_alloc, mem_free};

// ---------------------------------------------------------------------------------------
// Multithread suite

OfxStatus mt_multi_thread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  // The checks run in order: a null function, then a nested call from a pool worker (refused with
  // kOfxStatErrExists), then n == 0, which succeeds without running anything.
  if (func == nullptr) return kOfxStatErrValue;
  if (WorkerPool::on_worker()) return kOfxStatErrExists;  // no nested thread teams
  if (n == 0) return kOfxStatOK;
  return HostState::multi_thread(func, n, arg);
}

OfxStatus mt_num_cpus(unsigned int* n) {
  if (n == nullptr) return kOfxStatErrValue;
  HostState* host = HostState::active();
  *n = host ? host->cpu_count() : std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}

OfxStatus mt_index(unsigned int* index) {
  if (index == nullptr) return kOfxStatErrValue;
  *index = WorkerPool::current_index();
  return kOfxStatOK;
}

// Answers 1 only on worker-pool threads.
int mt_is_spawned() { return WorkerPool::on_worker() ? 1 : 0; }

// A recursive mutex whose lock count may start above zero and whose misuse is reported.
constexpr std::uint32_t kMutexMagic = 0x51564D58u;  // "QVMX"

// Recursion is tracked through the owner thread id and a count. `m` guards both, and `cv` wakes
// waiters when the count returns to 0.
struct HostMutex {
  std::uint32_t magic = kMutexMagic;
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  int count = 0;
};

// Null handles and records whose first field is not the marker are rejected; destroy clears the
// marker before deleting.
HostMutex* mutex_of(OfxMutexHandle h) {
  auto* m = reinterpret_cast<HostMutex*>(h);
  if (m == nullptr || m->magic != kMutexMagic) return nullptr;
  return m;
}

// A positive lock_count creates the mutex already held that many times by the calling thread; zero
// or negative creates it unlocked.
OfxStatus mt_mutex_create(OfxMutexHandle* h, int lock_count) {
  if (h == nullptr) return kOfxStatErrValue;
  auto* m = new HostMutex;
  if (lock_count > 0) {
    m->owner = std::this_thread::get_id();
    m->count = lock_count;
  }
  *h = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}

OfxStatus mt_mutex_destroy(const OfxMutexHandle h) {
  HostMutex* m = mutex_of(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  m->magic = 0;
  delete m;
  return kOfxStatOK;
}

OfxStatus mt_mutex_lock(const OfxMutexHandle h) {
  HostMutex* m = mutex_of(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m->m);
  // The wait ends once the mutex is free or already held by this thread. For example, an owner
  // locking twice leaves count at 2.
  m->cv.wait(lock, [&] { return m->count == 0 || m->owner == self; });
  m->owner = self;
  ++m->count;
  return kOfxStatOK;
}

OfxStatus mt_mutex_unlock(const OfxMutexHandle h) {
  HostMutex* m = mutex_of(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  std::unique_lock<std::mutex> lock(m->m);
  // Unlocking a mutex that is not held, or is held by another thread, answers kOfxStatFailed and
  // changes nothing.
  if (m->count == 0 || m->owner != std::this_thread::get_id()) return kOfxStatFailed;
  if (--m->count == 0) {
    m->owner = std::thread::id();
    // The inner lock is released before notifying so that the woken waiter can take the mutex at
    // once. notify_one suffices because only one thread can become owner.
    lock.unlock();
    m->cv.notify_one();
  }
  return kOfxStatOK;
}

// Follows the same ownership rule as mt_mutex_lock, but answers kOfxStatFailed instead of waiting.
OfxStatus mt_mutex_try_lock(const OfxMutexHandle h) {
  HostMutex* m = mutex_of(h);
  if (m == nullptr) return kOfxStatErrBadHandle;
  const auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(m->m);
  if (m->count != 0 && m->owner != self) return kOfxStatFailed;
  m->owner = self;
  ++m->count;
  return kOfxStatOK;
}

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    mt_multi_thread, mt_num_cpus,     mt_index,        mt_is_spawned,    mt_mutex_create,
    mt_mutex_destroy, mt_mutex_lock, mt_mutex_unlock, mt_mutex_try_lock,
};

// ---------------------------------------------------------------------------------------
// Message suite

std::string format_message(const char* format, std::va_list args) {
  // vsnprintf runs twice: first on a copy to measure, because a va_list can be consumed only once,
  // then to write. A negative length means a format error, and the raw format string is returned.
  if (format == nullptr) return std::string();
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return format;
  // The buffer has one extra byte for the terminating NUL that vsnprintf writes, trimmed
  // afterwards. For example, "%d items" with 12 gives n = 8, a 9-byte buffer, then a size of 8.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

OfxStatus post(void* handle, const char* type, const char* id, const std::string& text,
               bool persistent) {
  // A null handle posts to the active host. With no host the result is kOfxStatFailed, checked
  // before the type.
  HostState* host = handle ? HostState::of_effect(handle) : HostState::active();
  if (host == nullptr) return kOfxStatFailed;
  if (type == nullptr) return kOfxStatErrValue;
  Message m;
  m.type = type;
  m.id = id ? id : "";
  m.text = text;
  m.persistent = persistent;
  m.handle = handle;
  bool echo;
  bool yes;
  {
    // The message is stored and the config read under the host mutex; printing happens after the
    // lock is released.
    std::lock_guard<std::mutex> lock(host->mutex);
    host->messages.push_back(m);
    echo = host->config.echo_messages;
    yes = host->config.question_answer_yes;
  }
  if (echo) std::fprintf(stderr, "[%s] %s: %s\n", m.type.c_str(), m.id.c_str(), m.text.c_str());
  // Questions are answered from configuration, yes or no. Every other type answers kOfxStatOK.
  if (m.type == kOfxMessageQuestion) return yes ? kOfxStatReplyYes : kOfxStatReplyNo;
  return kOfxStatOK;
}

OfxStatus msg_message(void* handle, const char* type, const char* id, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = format_message(format, args);
  va_end(args);
  return post(handle, type, id, text, false);
}

OfxStatus msg_set_persistent(void* handle, const char* type, const char* id, const char* format,
                             ...) {
  // Persistent messages accept only the error, warning and message types. Type is checked before
  // the handle, so a bad type with a bad handle answers kOfxStatErrValue.
  if (type == nullptr ||
      (std::strcmp(type, kOfxMessageError) != 0 && std::strcmp(type, kOfxMessageWarning) != 0 &&
       std::strcmp(type, kOfxMessageMessage) != 0))
    return kOfxStatErrValue;
  Effect* effect = Effect::from_handle(handle);
  // Persistent messages are only accepted for instances.
  if (effect == nullptr || !effect->is_instance()) return kOfxStatErrBadHandle;
  std::va_list args;
  va_start(args, format);
  const std::string text = format_message(format, args);
  va_end(args);
  return post(handle, type, id, text, true);
}

OfxStatus msg_clear_persistent(void* handle) {
  Effect* effect = Effect::from_handle(handle);
  if (effect == nullptr || !effect->is_instance()) return kOfxStatErrBadHandle;
  HostState* host = HostState::of_effect(handle);
  std::lock_guard<std::mutex> lock(host->mutex);
  // Only persistent messages posted with this same handle are removed; ordinary messages and other
  // effects' messages stay in their original order.
  host->messages.erase(std::remove_if(host->messages.begin(), host->messages.end(),
                                      [&](const Message& m) {
                                        return m.persistent && m.handle == handle;
                                      }),
                       host->messages.end());
  return kOfxStatOK;
}

// V1 carries only the message call; V2 adds the persistent-message pair.
const OfxMessageSuiteV1 kMessageSuiteV1 = {msg_message};
const OfxMessageSuiteV2 kMessageSuiteV2 = {msg_message, msg_set_persistent, msg_clear_persistent};

// ---------------------------------------------------------------------------------------
// Progress suite

OfxStatus progress_event(void* handle, ProgressEvent event) {
  HostState* host = handle ? HostState::of_effect(handle) : HostState::active();
  if (host == nullptr) return kOfxStatErrBadHandle;
  // Abort is consulted only for Update events. An abort then answers kOfxStatReplyNo while the
  // event is still recorded.
  const bool stop = event.kind == ProgressEvent::Update && host->aborting();
  // The listener runs before host->mutex is taken, so it is never called with that lock held.
  if (host->config.progress_listener) host->config.progress_listener(event);
  std::lock_guard<std::mutex> lock(host->mutex);
  host->progress.push_back(std::move(event));
  return stop ? kOfxStatReplyNo : kOfxStatOK;
}

// V1 start has only a label, so the event's id stays empty.
OfxStatus pg_start_v1(void* handle, const char* label) {
  ProgressEvent e;
  e.kind = ProgressEvent::Start;
  e.text = label ? label : "";
  return progress_event(handle, e);
}

// Null message or id become empty strings.
OfxStatus pg_start_v2(void* handle, const char* message, const char* id) {
  ProgressEvent e;
  e.kind = ProgressEvent::Start;
  e.text = message ? message : "";
  e.id = id ? id : "";
  return progress_event(handle, e);
}

OfxStatus pg_update(void* handle, double value) {
  ProgressEvent e;
  e.kind = ProgressEvent::Update;
  e.value = value;
  return progress_event(handle, e);
}

OfxStatus pg_end(void* handle) {
  ProgressEvent e;
  e.kind = ProgressEvent::End;
  return progress_event(handle, e);
}

// V1 and V2 share the update and end functions and differ only in start.
const OfxProgressSuiteV1 kProgressSuiteV1 = {pg_start_v1, pg_update, pg_end};
const OfxProgressSuiteV2 kProgressSuiteV2 = {pg_start_v2, pg_update, pg_end};

// ---------------------------------------------------------------------------------------
// Time-line suite

OfxStatus tl_get_time(void* handle, double* time) {
  if (time == nullptr) return kOfxStatErrValue;
  // An instance handle answers with that instance's own time. Any other handle, including null or
  // a descriptor, falls back to the active host's last goto time, or the configured time if none
  // was set.
  Instance* inst = Instance::from_effect(Effect::from_handle(handle));
  if (inst != nullptr) {
    *time = inst->time();
    return kOfxStatOK;
  }
  HostState* host = HostState::active();
  if (host == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard<std::mutex> lock(host->mutex);
  *time = host->timeline_time ? *host->timeline_time : host->config.time;
  return kOfxStatOK;
}

OfxStatus tl_goto_time(void* handle, double time) {
  HostState* host = handle ? HostState::of_effect(handle) : HostState::active();
  if (host == nullptr) return kOfxStatErrBadHandle;
  // On an instance both the instance time and the host-wide timeline_time move; otherwise only the
  // host-wide time changes.
  if (Instance* inst = Instance::from_effect(Effect::from_handle(handle))) inst->set_time(time);
  std::lock_guard<std::mutex> lock(host->mutex);
  host->timeline_time = time;
  return kOfxStatOK;
}

OfxStatus tl_get_bounds(void* handle, double* first, double* last) {
  HostState* host = handle ? HostState::of_effect(handle) : HostState::active();
  if (host == nullptr) return kOfxStatErrBadHandle;
  if (first == nullptr || last == nullptr) return kOfxStatErrValue;
  std::lock_guard<std::mutex> lock(host->mutex);
  *first = host->config.frame_range.min;
  *last = host->config.frame_range.max;
  return kOfxStatOK;
}

const OfxTimeLineSuiteV1 kTimeLineSuite = {tl_get_time, tl_goto_time, tl_get_bounds};

// ---------------------------------------------------------------------------------------
// Interact suite

OfxStatus ix_swap(OfxInteractHandle h) {
  Interact* interact = Interact::from_handle(h);
  if (interact == nullptr) return kOfxStatErrBadHandle;
  // Nothing is drawn; swaps and redraws are only counted on the host.
  HostState::count_swap(*interact);
  return kOfxStatOK;
}

OfxStatus ix_redraw(OfxInteractHandle h) {
  Interact* interact = Interact::from_handle(h);
  if (interact == nullptr) return kOfxStatErrBadHandle;
  HostState::count_redraw(*interact);
  return kOfxStatOK;
}

OfxStatus ix_get_property_set(OfxInteractHandle h, OfxPropertySetHandle* props) {
  Interact* interact = Interact::from_handle(h);
  if (interact == nullptr) return kOfxStatErrBadHandle;
  if (props == nullptr) return kOfxStatErrValue;
  *props = interact->properties().handle();
  return kOfxStatOK;
}

const OfxInteractSuiteV1 kInteractSuite = {ix_swap, ix_redraw, ix_get_property_set};

}  // namespace

// ---------------------------------------------------------------------------------------

namespace {
// Defined here, after the suite tables that use them, to complete the earlier declarations.
Instance* instance_of_clip(Clip* clip) { return HostState::clip_instance(*clip); }
Param* param_of(OfxParamHandle h) { return HostState::param_from_handle(h); }
}  // namespace

// Suites are matched on exact name and version; any other version answers nullptr.
const void* HostState::fetch_suite(const char* name, int version) {
  if (name == nullptr) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return &kPropertySuite;
  if (n == kOfxImageEffectSuite && version == 1) return &kImageEffectSuite;
  if (n == kOfxParameterSuite && version == 1) return &kParameterSuite;
  if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
  if (n == kOfxMessageSuite && version == 1) return &kMessageSuiteV1;
  if (n == kOfxMessageSuite && version == 2) return &kMessageSuiteV2;
  if (n == kOfxProgressSuite && version == 1) return &kProgressSuiteV1;
  if (n == kOfxProgressSuite && version == 2) return &kProgressSuiteV2;
  if (n == kOfxTimeLineSuite && version == 1) return &kTimeLineSuite;
  // The interact suite is offered only when overlays or custom interacts are configured, read
  // under the host mutex.
  if (n == kOfxInteractSuite && version == 1) {
    std::lock_guard<std::mutex> lock(mutex);
    if (config.supports_overlays || config.supports_custom_interact) return &kInteractSuite;
  }
  return nullptr;
}

// Frees every image block and memory block still registered to this host and drops them from the
// registries, so their handles stop being recognised. The on_free and on_lock_change accounting
// calls are not made here.
void HostState::release_blocks() {
  std::lock_guard<std::mutex> lock(g_memory_mutex);
  for (auto it = g_image_blocks.begin(); it != g_image_blocks.end();) {
    if ((*it)->host == this) {
      std::free((*it)->data);
      delete *it;
      // erase returns the next iterator, which keeps the loop valid while it removes entries.
      it = g_image_blocks.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = g_memory_blocks.begin(); it != g_memory_blocks.end();) {
    if (it->second.first == this) {
      std::free(it->first);
      it = g_memory_blocks.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qvhost
