// The Host: configuration, host descriptor, plug-in list, counters and logs.
#include <algorithm>
#include <thread>

#include "host/host_state.h"
#include "ofxParametricParam.h"

namespace qvhost {

namespace {
const Access HO = Access::HostOnly;
// Tags that clip_from_handle and param_from_handle require in an object's magic_ field before a
// handle is accepted.
constexpr std::uint32_t kClipMagic = 0x5156434Cu;
constexpr std::uint32_t kParamMagic = 0x51565041u;

// Guards g_hosts. multi_thread takes a host's own mutex while holding this one, so this lock comes
// first whenever both are needed.
std::mutex g_hosts_mutex;
// Live HostStates in creation order. Constructors append, destructors remove, and the last entry
// is the host that active() and multi_thread use.
std::vector<HostState*> g_hosts;

// The fetchSuite given to plug-ins: it maps the host descriptor handle back to its HostState and
// answers nullptr for a handle of no live host.
const void* fetch_suite_entry(OfxPropertySetHandle host, const char* name, int version) {
  HostState* state = HostState::of_descriptor(host);
  return state ? state->fetch_suite(name, version) : nullptr;
}
}  // namespace

// Codes not listed come out as "status " plus the number, e.g. "status 42".
std::string status_name(OfxStatus status) {
  switch (status) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatErrImageFormat: return "kOfxStatErrImageFormat";
    default: return "status " + std::to_string(status);
  }
}

// ---------------------------------------------------------------------------------------
// HostState

HostState::HostState(Host* host) : owner(host), descriptor(kOfxTypeImageEffectHost) {
  // Plug-ins receive the descriptor's handle as host, which is how fetch_suite_entry finds this
  // host again.
  ofx.host = descriptor.handle();
  ofx.fetchSuite = fetch_suite_entry;
  std::lock_guard<std::mutex> lock(g_hosts_mutex);
  g_hosts.push_back(this);
}

// Deregistered first, so no lookup or multi_thread call picks this host while its workers shut
// down and its blocks are released.
HostState::~HostState() {
  {
    std::lock_guard<std::mutex> lock(g_hosts_mutex);
    g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), this), g_hosts.end());
  }
  workers.shutdown();
  release_blocks();
}

HostState* HostState::active() {
  std::lock_guard<std::mutex> lock(g_hosts_mutex);
  return g_hosts.empty() ? nullptr : g_hosts.back();
}

// Runs func on the newest live host's pool when one exists and counts the call. With no host, a
// pool lives for this call only. It fails only when a pool refuses to start.
OfxStatus HostState::multi_thread(WorkerPool::Function* func, unsigned int count, void* arg) {
  WorkerPool::Team team(func, count, arg);
  bool started = false;
  {
    // Handed over under the list's lock, so the host cannot go away meanwhile; the wait
    // below needs only the team.
    std::lock_guard<std::mutex> lock(g_hosts_mutex);
    if (!g_hosts.empty()) {
      HostState* host = g_hosts.back();
      // A refused start returns before counting, so multithread_calls counts only started teams.
      if (!host->workers.start(team)) return kOfxStatFailed;
      std::lock_guard<std::mutex> counts(host->mutex);
      ++host->multithread_calls;
      // Keeps the largest count requested, e.g. 4 then 2 leaves 4 until clear_logs.
      host->max_threads = std::max(host->max_threads, count);
      started = true;
    }
  }
  if (started) {
    team.wait();
    return kOfxStatOK;
  }
  WorkerPool own;  // no host alive: workers for this call only
  if (!own.start(team)) return kOfxStatFailed;
  team.wait();
  return kOfxStatOK;
}

// Linear search; an unknown handle gives nullptr.
HostState* HostState::of_descriptor(OfxPropertySetHandle handle) {
  {
    std::lock_guard<std::mutex> lock(g_hosts_mutex);
    for (HostState* h : g_hosts)
      if (h->descriptor.handle() == handle) return h;
  }
  return nullptr;
}

// Falls back to the newest live host when the handle is not an Effect's.
HostState* HostState::of_effect(const void* handle) {
  if (Effect* effect = Effect::from_handle(handle)) return &effect->host().state();
  return active();
}

// Accepted only when non-null and the object carries kClipMagic; any other handle gives nullptr.
Clip* HostState::clip_from_handle(OfxImageClipHandle handle) {
  auto* clip = reinterpret_cast<Clip*>(handle);
  if (clip == nullptr || clip->magic_ != kClipMagic) return nullptr;
  return clip;
}

Instance* HostState::clip_instance(Clip& clip) { return clip.instance_; }

Param* HostState::param_from_handle(OfxParamHandle handle) {
  auto* param = reinterpret_cast<Param*>(handle);
  if (param == nullptr || param->magic_ != kParamMagic) return nullptr;
  return param;
}

// Counted under the interact's own mutex rather than the host's.
void HostState::count_swap(Interact& interact) {
  std::lock_guard<std::mutex> lock(interact.mutex_);
  ++interact.swaps_;
}

void HostState::count_redraw(Interact& interact) {
  std::lock_guard<std::mutex> lock(interact.mutex_);
  ++interact.redraws_;
}

// Run by the constructor and by set_config. Optional entries are removed when their config field
// is empty, so a rebuild can drop a property that an earlier config set.
void HostState::build_descriptor() {
  const HostConfig& c = config;
  PropertySet& d = descriptor;
  d.add_string(kOfxPropName, {c.name}, HO);
  d.add_string(kOfxPropLabel, {c.label}, HO);
  if (c.api_version.empty())
    d.remove(kOfxPropAPIVersion);
  else
    d.add_int(kOfxPropAPIVersion, c.api_version, HO);
  d.add_int(kOfxPropVersion, c.version, HO);
  d.add_string(kOfxPropVersionLabel, {c.version_label}, HO);
  d.add_int(kOfxImageEffectHostPropIsBackground, {c.is_background}, HO);
  d.add_int(kOfxImageEffectPropSupportsOverlays, {c.supports_overlays}, HO);
  d.add_int(kOfxImageEffectPropSupportsMultiResolution, {c.supports_multi_resolution}, HO);
  d.add_int(kOfxImageEffectPropSupportsTiles, {c.supports_tiles}, HO);
  d.add_int(kOfxImageEffectPropTemporalClipAccess, {c.temporal_clip_access}, HO);
  d.add_int(kOfxImageEffectPropSupportsMultipleClipDepths, {c.supports_multiple_clip_depths}, HO);
  d.add_int(kOfxImageEffectPropSupportsMultipleClipPARs, {c.supports_multiple_clip_pars}, HO);
  d.add_int(kOfxImageEffectPropSetableFrameRate, {c.setable_frame_rate}, HO);
  d.add_int(kOfxImageEffectPropSetableFielding, {c.setable_fielding}, HO);
  d.add_string(kOfxImageEffectPropSupportedComponents, c.components, HO);
  d.add_string(kOfxImageEffectPropSupportedContexts, c.contexts, HO);
  d.add_string(kOfxImageEffectPropSupportedPixelDepths, c.pixel_depths, HO);
  d.add_int(kOfxParamHostPropSupportsCustomInteract, {c.supports_custom_interact}, HO);
  d.add_int(kOfxParamHostPropSupportsStringAnimation, {c.supports_string_animation}, HO);
  d.add_int(kOfxParamHostPropSupportsChoiceAnimation, {c.supports_choice_animation}, HO);
  d.add_int(kOfxParamHostPropSupportsBooleanAnimation, {c.supports_boolean_animation}, HO);
  d.add_int(kOfxParamHostPropSupportsCustomAnimation, {c.supports_custom_animation}, HO);
  d.add_int(kOfxParamHostPropMaxParameters, {c.max_parameters}, HO);
  d.add_int(kOfxParamHostPropMaxPages, {c.max_pages}, HO);
  // Two values in one property: rows first, then columns.
  d.add_int(kOfxParamHostPropPageRowColumnCount, {c.page_rows, c.page_columns}, HO);
  // Fixed regardless of config: no OS handle, no parametric animation, no draft quality.
  d.add_pointer(kOfxPropHostOSHandle, {nullptr}, HO);
  d.add_int(kOfxParamHostPropSupportsParametricAnimation, {0}, HO);
  d.add_int(kOfxImageEffectInstancePropSequentialRender, {c.sequential_render}, HO);
  d.add_int(kOfxImageEffectPropRenderQualityDraft, {0}, HO);
  if (c.native_origin.empty())
    d.remove(kOfxImageEffectHostPropNativeOrigin);
  else
    d.add_string(kOfxImageEffectHostPropNativeOrigin, {c.native_origin}, HO);
}

// A positive config.cpu_count overrides detection. hardware_concurrency() may report 0, so it is
// raised to at least 1.
unsigned int HostState::cpu_count() const {
  std::lock_guard<std::mutex> lock(mutex);
  if (config.cpu_count > 0) return config.cpu_count;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Refuses every request while refuse_image_memory is set, or only the one whose running count
// equals refuse_image_memory_at. With 3, the third request since reset_fault_counters is refused
// and the fourth is granted.
bool HostState::grant_image_request() {
  std::lock_guard<std::mutex> lock(mutex);
  ++mem.image_requests;
  ++image_request_counter;
  const bool refuse = faults.refuse_image_memory ||
                      (faults.refuse_image_memory_at > 0 &&
                       image_request_counter == static_cast<std::size_t>(faults.refuse_image_memory_at));
  if (refuse) ++mem.refused;
  return !refuse;
}

// Refusals still count in memory_requests as well as in refused.
bool HostState::grant_memory_request() {
  std::lock_guard<std::mutex> lock(mutex);
  ++mem.memory_requests;
  if (faults.refuse_memory_alloc) ++mem.refused;
  return !faults.refuse_memory_alloc;
}

// total_bytes only grows, while peak_bytes keeps the highest live total. Allocs of 100 and 50 then
// a free of 100 leave live 50, total 150, peak 150.
void HostState::on_alloc(std::size_t bytes, bool image) {
  std::lock_guard<std::mutex> lock(mutex);
  if (image)
    ++mem.live_image_blocks;
  else
    ++mem.live_memory_blocks;
  mem.live_bytes += bytes;
  mem.total_bytes += bytes;
  mem.peak_bytes = std::max(mem.peak_bytes, mem.live_bytes);
}

void HostState::on_free(std::size_t bytes, bool image) {
  std::lock_guard<std::mutex> lock(mutex);
  if (image)
    --mem.live_image_blocks;
  else
    --mem.live_memory_blocks;
  mem.live_bytes -= bytes;
}

// Counts blocks locked at all, not lock depth: 0 to 1 adds one, 1 to 2 changes nothing, 1 to 0
// removes one.
void HostState::on_lock_change(int before, int after) {
  std::lock_guard<std::mutex> lock(mutex);
  if (before == 0 && after > 0) ++mem.locked_blocks;
  if (before > 0 && after == 0) --mem.locked_blocks;
}

// Every query counts. With abort_from_query = 3, the first two return 0 and the third and later
// return 1; zero or less never aborts.
int HostState::abort_query() {
  std::lock_guard<std::mutex> lock(mutex);
  ++abort_counter;
  return faults.abort_from_query > 0 && abort_counter >= faults.abort_from_query ? 1 : 0;
}

// Same test without counting, so checking it does not bring the abort closer.
bool HostState::aborting() const {
  std::lock_guard<std::mutex> lock(mutex);
  return faults.abort_from_query > 0 && abort_counter >= faults.abort_from_query;
}

// ---------------------------------------------------------------------------------------
// Host

Host::Host(const HostConfig& config) : state_(std::make_unique<HostState>(this)) {
  // build_descriptor reads config, so config must be in place first.
  state_->config = config;
  state_->build_descriptor();
}

// Plug-ins go newest first and before state_, so HostState's destructor releases leftover blocks
// only after every plug-in is gone.
Host::~Host() {
  while (!state_->plugins.empty()) state_->plugins.pop_back();
}

const HostConfig& Host::config() const { return state_->config; }

void Host::set_config(const HostConfig& config) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->config = config;
  }
  state_->build_descriptor();
}

PropertySet& Host::descriptor() { return state_->descriptor; }
OfxHost* Host::ofx_host() { return &state_->ofx; }
const void* Host::fetch_suite(const char* name, int version) {
  return state_->fetch_suite(name, version);
}

// The list owns the Plugin, so the reference stays valid until unload or host destruction.
Plugin& Host::load(const std::string& path, int index) {
  std::unique_ptr<Plugin> plugin(new Plugin(this, path, index));
  state_->plugins.push_back(std::move(plugin));
  return *state_->plugins.back();
}

// Erasing destroys the Plugin; a plug-in not in this host's list raises Error.
void Host::unload(Plugin& plugin) {
  auto& list = state_->plugins;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == &plugin) {
      list.erase(it);
      return;
    }
  }
  throw Error("the plug-in was not loaded by this host");
}

Faults& Host::faults() { return state_->faults; }

// Restarts the counts that the image and abort faults compare against; the fault settings
// themselves stay.
void Host::reset_fault_counters() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->image_request_counter = 0;
  state_->abort_counter = 0;
}

int Host::abort_queries() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->abort_counter;
}

MemoryStats Host::memory() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->mem;
}

// Starts a new peak window at the current live size, e.g. live 50 with peak 150 gives peak 50.
void Host::reset_memory_peak() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->mem.peak_bytes = state_->mem.live_bytes;
}

std::vector<Message> Host::messages() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->messages;
}

std::vector<ProgressEvent> Host::progress() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->progress;
}

// A set timeline_time wins over config.time.
double Host::timeline_time() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->timeline_time ? *state_->timeline_time : state_->config.time;
}

int Host::multithread_calls() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->multithread_calls;
}

unsigned int Host::max_threads_seen() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->max_threads;
}

std::size_t Host::worker_threads() const { return state_->workers.size(); }

// Memory statistics and fault counters keep their values.
void Host::clear_logs() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->messages.clear();
  state_->progress.clear();
  state_->multithread_calls = 0;
  state_->max_threads = 0;
}

}  // namespace qvhost
