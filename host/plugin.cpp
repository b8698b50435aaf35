// Loading a plug-in binary, describing it and making instances.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "host/host_state.h"

namespace qvhost {

namespace {
const Access HO = Access::HostOnly;
// Symbol version node that both required entry points must be exported under; the lookup in open
// rejects a binary that exports them only without it.
const char* const kVersionNode = "OFX_1.0";

#if defined(__x86_64__)
// Folder name under Contents/ where a bundle keeps its binary for the architecture this host is
// built for.
const char* const kBundleArch = "Linux-x86-64";
#elif defined(__i386__)
const char* const kBundleArch = "Linux-x86";
#else
#error "no OpenFX bundle folder for this architecture"
#endif

// Any stat failure, including a missing path, counts as "not a directory".
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any stat failure counts as absent, so a path that cannot be checked is reported as "no such
// file" by open.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// A path that is not a directory is returned unchanged; a directory must be named *.ofx.bundle.
// For "/p/glow.ofx.bundle/", the trailing slash is dropped, base is "glow.ofx.bundle", stem is
// "glow.ofx", and the result is "/p/glow.ofx.bundle/Contents/<kBundleArch>/glow.ofx".
std::string Host::binary_path(const std::string& path) {
  if (!is_directory(path)) return path;
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The slash loop above stops at one character so "/" is kept; with no slash at all, find_last_of
  // gives npos and npos + 1 wraps to 0, so base is the whole string.
  const std::string base = dir.substr(dir.find_last_of('/') + 1);
  if (!ends_with(base, ".ofx.bundle"))
    throw LoadError(path + ": a directory that is not a .ofx.bundle");
  const std::string stem = base.substr(0, base.size() - std::string(".bundle").size());
  return dir + "/Contents/" + kBundleArch + "/" + stem;
}

// Any failure inside open runs close() before rethrowing, because the destructor does not run for
// a constructor that throws; close then unloads only what open had already set up.
Plugin::Plugin(Host* host, const std::string& path, int index) : host_(host) {
  try {
    open(path, index);
  } catch (...) {
    close();
    throw;
  }
}

// Steps run in a fixed order: resolve the binary, dlopen, find the entry points, optional
// OfxSetHost, pick the record, record setHost, Load action, then Describe; a throw at any step
// leaves cleanup to the constructor's catch.
void Plugin::open(const std::string& path, int index) {
  binary_ = Host::binary_path(path);
  // A changed path means the caller passed a bundle directory, which is kept as the bundle.
  if (binary_ != path) {
    bundle_ = path;
  } else {
    // A binary inside a bundle: the bundle is three levels up (Contents/<arch>/NAME.ofx).
    const std::string suffix = std::string("/Contents/") + kBundleArch + "/";
    // rfind takes the last "/Contents/<arch>/" so a parent folder with the same name does not
    // match; the bundle is recorded only when the part before it ends in .ofx.bundle.
    const std::size_t at = binary_.rfind(suffix);
    if (at != std::string::npos && ends_with(binary_.substr(0, at), ".ofx.bundle"))
      bundle_ = binary_.substr(0, at);
  }
  // Checked before dlopen so a missing file gives a plain message instead of the loader's text.
  if (!exists(binary_)) throw LoadError(binary_ + ": no such file");
  // dlopen looks a name without a slash up on the library search path (LD_LIBRARY_PATH,
  // the cache, the system folders) instead of opening it: a bare relative path such as
  // "glow_fx.ofx" must still be that file in the working folder.
  const std::string load_path = binary_.find('/') == std::string::npos ? "./" + binary_ : binary_;
  // Clears any earlier loader error so the dlerror below reports this dlopen only.
  dlerror();
  // RTLD_NOW resolves all symbols now, so missing dependencies fail here rather than at a later
  // call; RTLD_LOCAL keeps this library's symbols from resolving references in libraries loaded
  // later.
  dl_ = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl_ == nullptr) {
    const char* why = dlerror();
    throw LoadError(binary_ + ": cannot load: " + (why ? why : "unknown error"));
  }
  // Tells apart a symbol that exists only unversioned from one that is absent, giving each its own
  // error.
  auto lookup = [&](const char* name) -> void* {
    void* versioned = dlvsym(dl_, name, kVersionNode);
    if (versioned != nullptr) return versioned;
    if (dlsym(dl_, name) != nullptr)
      throw LoadError(binary_ + ": entry point " + name + " is not under the symbol version " +
                      kVersionNode);
    throw LoadError(binary_ + ": no entry point " + name);
  };
  auto* get_count = reinterpret_cast<int (*)()>(lookup("OfxGetNumberOfPlugins"));
  auto* get_plugin = reinterpret_cast<OfxPlugin* (*)(int)>(lookup("OfxGetPlugin"));

  // OfxSetHost is optional and only called when exported; any status other than OK rejects the
  // binary.
  if (auto* set_host = reinterpret_cast<OfxStatus (*)(const OfxHost*)>(dlsym(dl_, "OfxSetHost"))) {
    const OfxStatus st = set_host(host_->ofx_host());
    if (st != kOfxStatOK)
      throw LoadError(binary_ + ": OfxSetHost refused the host (" + status_name(st) + ")");
  }
  // count_ is kept from this call; an index outside 0..count_-1 is rejected before OfxGetPlugin is
  // called.
  count_ = get_count();
  if (index < 0 || index >= count_)
    throw LoadError(binary_ + ": has " + std::to_string(count_) + " plug-ins, no index " +
                    std::to_string(index));
  record_ = get_plugin(index);
  if (record_ == nullptr) throw LoadError(binary_ + ": OfxGetPlugin returned no record");
  // A null API string fails the same way as a wrong one.
  if (record_->pluginApi == nullptr || std::string(record_->pluginApi) != kOfxImageEffectPluginApi)
    throw LoadError(binary_ + ": plug-in API is not " kOfxImageEffectPluginApi);
  if (record_->apiVersion != kOfxImageEffectPluginApiVersion)
    throw LoadError(binary_ + ": plug-in API version " + std::to_string(record_->apiVersion) +
                    ", expected 1");
  if (record_->mainEntry == nullptr || record_->setHost == nullptr)
    throw LoadError(binary_ + ": plug-in record without setHost or mainEntry");
  // A null identifier becomes an empty string so later error messages can still be built.
  identifier_ = record_->pluginIdentifier ? record_->pluginIdentifier : "";
  major_ = record_->pluginVersionMajor;
  minor_ = record_->pluginVersionMinor;
  entry_ = record_->mainEntry;

  // The record's setHost must run before the Load action, so the plug-in has the host when Load
  // arrives.
  record_->setHost(host_->ofx_host());
  // kOfxStatReplyDefault also counts as success; loaded_ is set only afterwards, so close() sends
  // Unload only when Load succeeded.
  const OfxStatus load = call(kOfxActionLoad, nullptr, nullptr, nullptr);
  if (load != kOfxStatOK && load != kOfxStatReplyDefault)
    throw LoadError(binary_ + ": " + identifier_ + " failed to load (" + status_name(load) + ")");
  loaded_ = true;

  // The top-level descriptor has an empty context; its description path is the bundle folder when
  // one was found, otherwise the binary.
  descriptor_.reset(new Effect(this, "", false));
  add_effect_descriptor_props(descriptor_->properties(), bundle_.empty() ? binary_ : bundle_);
  // Configured properties are removed before Describe, so the plug-in never sees them.
  omit_properties(*descriptor_);
  // Unlike Load, Describe must return exactly kOfxStatOK.
  const OfxStatus describe = call(kOfxActionDescribe, descriptor_->handle(), nullptr, nullptr);
  if (describe != kOfxStatOK)
    throw LoadError(binary_ + ": " + identifier_ + " failed to describe itself (" +
                    status_name(describe) + ")");
}

Plugin::~Plugin() { close(); }

// Teardown order matters: instances first (each gets DestroyInstance, the loop taking the last
// until empty), then the overlay descriptor, Unload, the cached descriptors, and dlclose last,
// because every action goes through entry_, which lives in the library.
void Plugin::close() {
  while (!instances_.empty()) destroy_instance(*instances_.back());
  overlay_descriptor_.reset();
  if (loaded_) call(kOfxActionUnload, nullptr, nullptr, nullptr);
  contexts_.clear();
  descriptor_.reset();
  loaded_ = false;
  if (dl_ != nullptr) dlclose(dl_);
  dl_ = nullptr;
}

// A non-null entry replaces the record's mainEntry for this call; a null property set is passed as
// a null handle. Every call is logged with its status, including the kOfxStatErrFatal substituted
// when an exception escapes.
OfxStatus Plugin::call(const char* action, const void* handle, PropertySet* in,
                       PropertySet* out, OfxPluginEntryPoint* entry) {
  OfxStatus st;
  try {
    st = (entry ? entry : entry_)(action, handle, in ? in->handle() : nullptr, out ? out->handle() : nullptr);
  } catch (...) {
    // A C++ exception crossed the C interface: report it as a fatal error.
    std::fprintf(stderr, "qvhost: %s: an exception escaped action %s\n", identifier_.c_str(),
                 action);
    st = kOfxStatErrFatal;
  }
  // Only the log append is under log_mutex_; the action itself runs unlocked.
  std::lock_guard<std::mutex> lock(log_mutex_);
  actions_.push_back({action, st});
  return st;
}

// Returns a copy taken under the lock, so the caller's list does not change while being read.
std::vector<ActionRecord> Plugin::actions() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return actions_;
}

// get_strings throws Error if the plug-in never defined the supported-contexts property.
std::vector<std::string> Plugin::supported_contexts() const {
  return descriptor_->properties().get_strings(kOfxImageEffectPropSupportedContexts);
}

// Descriptors are cached per context; a new one copies the top-level descriptor's properties and
// adds type and context. It is cached only on success (OK or ReplyDefault), so a failed context is
// described again on the next request.
Effect& Plugin::describe_in_context(const std::string& context) {
  auto it = contexts_.find(context);
  if (it != contexts_.end()) return *it->second;
  const auto supported = supported_contexts();
  if (std::find(supported.begin(), supported.end(), context) == supported.end())
    throw Error(identifier_ + " does not support the context " + context);
  std::unique_ptr<Effect> desc(new Effect(this, context, false));
  desc->properties().copy_from(descriptor_->properties());
  desc->properties().add_string(kOfxPropType, {kOfxTypeImageEffect}, HO);
  desc->properties().add_string(kOfxImageEffectPropContext, {context}, HO);
  omit_properties(*desc);
  PropertySet in;
  in.add_string(kOfxImageEffectPropContext, {context}, HO);
  const OfxStatus st = call(kOfxImageEffectActionDescribeInContext, desc->handle(), &in, nullptr);
  if (st != kOfxStatOK && st != kOfxStatReplyDefault)
    throw ActionError(identifier_ + ": describe in context " + context + " failed (" +
                          status_name(st) + ")",
                      st);
  // The reference stays valid while contexts_ owns the descriptor, that is until close() clears
  // it.
  Effect& ref = *desc;
  contexts_[context] = std::move(desc);
  return ref;
}

// Each configured name is removed from both the effect and parameter-set properties; erasing a
// name that is absent does nothing.
void Plugin::omit_properties(Effect& descriptor) const {
  for (const std::string& name : host_->config().omitted_descriptor_properties) {
    descriptor.properties().remove(name);
    descriptor.param_set_properties().remove(name);
  }
}

Instance& Plugin::create_instance(const std::string& context) {
  return create_instance(context, nullptr);
}

// Builds the instance from the context descriptor in order: effect properties, clips, parameters
// at defaults, the optional restore callback, then CreateInstance; only after that succeeds does
// the instance stay in instances_.
Instance& Plugin::create_instance(const std::string& context,
                                  const std::function<void(Instance&)>& restore) {
  Effect& desc = describe_in_context(context);
  const HostConfig& cfg = host_->config();
  std::unique_ptr<Instance> inst(new Instance(this, context));
  inst->time_ = cfg.time;

  PropertySet& p = inst->properties();
  p.copy_from(desc.properties());
  p.add_string(kOfxPropType, {kOfxTypeImageEffectInstance}, HO);
  p.add_string(kOfxImageEffectPropContext, {context}, HO);
  p.add_pointer(kOfxPropInstanceData, {nullptr});
  // Project properties are declared with neutral values here and set_project is then called with
  // the configured ones.
  p.add_double(kOfxImageEffectPropProjectSize, {0, 0}, HO);
  p.add_double(kOfxImageEffectPropProjectOffset, {0, 0}, HO);
  p.add_double(kOfxImageEffectPropProjectExtent, {0, 0}, HO);
  p.add_double(kOfxImageEffectPropProjectPixelAspectRatio, {1.0}, HO);
  inst->set_project(cfg.project_size, cfg.project_offset, cfg.project_extent,
                    cfg.project_pixel_aspect);
  // Duration is max - min of the configured range, e.g. 0..100 gives 100.
  p.add_double(kOfxImageEffectInstancePropEffectDuration,
               {cfg.frame_range.max - cfg.frame_range.min}, HO);
  p.add_double(kOfxImageEffectPropFrameRate, {cfg.frame_rate}, HO);
  p.add_int(kOfxPropIsInteractive, {cfg.interactive ? 1 : 0}, HO);
  // get_int throws if the descriptor does not define this property.
  p.add_int(kOfxImageEffectInstancePropSequentialRender,
            {desc.properties().get_int(kOfxImageEffectInstancePropSequentialRender)});
  p.add_int(kOfxImageEffectPropSupportsTiles,
            {desc.properties().get_int(kOfxImageEffectPropSupportsTiles)});
  p.add_pointer(kOfxImageEffectPropPluginHandle, {desc.handle()}, HO);
  inst->param_set_properties().copy_from(desc.param_set_properties());

  // Clips: the descriptor's properties plus the instance state.
  auto effect_depths = desc.properties().get_strings(kOfxImageEffectPropSupportedPixelDepths);
  // Walks the plug-in's depths from last to first and takes the first one the host also lists;
  // float is kept when none match. With plug-in {Byte, Short, Float} and host {Byte, Short}: Float
  // fails, Short matches, so Short.
  std::string depth = kOfxBitDepthFloat;
  for (auto it = effect_depths.rbegin(); it != effect_depths.rend(); ++it) {
    if (std::find(cfg.pixel_depths.begin(), cfg.pixel_depths.end(), *it) != cfg.pixel_depths.end()) {
      depth = *it;
      break;
    }
  }
  for (const std::string& name : desc.clip_names()) {
    Clip& dc = *desc.find_clip(name);
    std::unique_ptr<Clip> clip(new Clip(name, inst.get()));
    PropertySet& cp = clip->properties();
    cp.copy_from(dc.properties());
    // RGBA is used when listed or when the list is empty; otherwise the first listed component,
    // e.g. {Alpha, RGB} gives Alpha.
    auto comps = dc.properties().get_strings(kOfxImageEffectPropSupportedComponents);
    std::string comp = kOfxImageComponentRGBA;
    if (!comps.empty() && std::find(comps.begin(), comps.end(), comp) == comps.end())
      comp = comps.front();
    const bool optional = dc.properties().get_int(kOfxImageClipPropOptional) != 0;
    cp.add_string(kOfxImageEffectPropPixelDepth, {depth}, HO);
    cp.add_string(kOfxImageEffectPropComponents, {comp}, HO);
    cp.add_string(kOfxImageClipPropUnmappedPixelDepth, {depth}, HO);
    cp.add_string(kOfxImageClipPropUnmappedComponents, {comp}, HO);
    // RGB clips are marked opaque; every other component choice is marked premultiplied.
    cp.add_string(kOfxImageEffectPropPreMultiplication,
                  {comp == kOfxImageComponentRGB ? kOfxImageOpaque : kOfxImagePreMultiplied}, HO);
    cp.add_double(kOfxImagePropPixelAspectRatio, {cfg.project_pixel_aspect}, HO);
    cp.add_double(kOfxImageEffectPropFrameRate, {cfg.frame_rate}, HO);
    cp.add_double(kOfxImageEffectPropUnmappedFrameRate, {cfg.frame_rate}, HO);
    cp.add_double(kOfxImageEffectPropFrameRange, {cfg.frame_range.min, cfg.frame_range.max}, HO);
    cp.add_double(kOfxImageEffectPropUnmappedFrameRange,
                  {cfg.frame_range.min, cfg.frame_range.max}, HO);
    // Only lower or upper field values pass through; any other configured field becomes "none".
    const bool interlaced = cfg.field == kOfxImageFieldLower || cfg.field == kOfxImageFieldUpper;
    cp.add_string(kOfxImageClipPropFieldOrder, {interlaced ? cfg.field : kOfxImageFieldNone}, HO);
    // Optional clips start unconnected and mandatory ones connected.
    cp.add_int(kOfxImageClipPropConnected, {optional ? 0 : 1}, HO);
    cp.add_int(kOfxImageClipPropContinuousSamples, {0}, HO);
    inst->clips_.push_back(std::move(clip));
  }

  // Parameters: the descriptor's properties plus the instance-only ones, at their defaults.
  for (const std::string& name : desc.param_names()) {
    Param& dp = *desc.find_param(name);
    std::unique_ptr<Param> param(new Param(dp.type(), name, true));
    PropertySet& pp = param->properties();
    pp.copy_from(dp.properties());
    pp.add_string(kOfxPropType, {kOfxTypeParameterInstance}, HO);
    pp.add_pointer(kOfxParamPropDataPtr, {nullptr});
    // Only parameters that have a default get animation and auto-key flags.
    if (pp.has(kOfxParamPropDefault)) {
      pp.add_int(kOfxParamPropIsAnimating, {0}, HO);
      pp.add_int(kOfxParamPropIsAutoKeying, {0}, HO);
    }
    // Group and page parameters get no interact size.
    if (dp.type() != kOfxParamTypeGroup && dp.type() != kOfxParamTypePage)
      pp.add_double(kOfxParamPropInteractSize, {0.0, 0.0}, HO);
    param->load_default();
    inst->params_.push_back(std::move(param));
  }

  // Restore runs before CreateInstance, so the plug-in first sees the restored values rather than
  // the defaults.
  if (restore) restore(*inst);

  Instance& ref = *inst;
  // The instance is owned by instances_ during CreateInstance; on failure it is popped and
  // destroyed without a DestroyInstance action.
  instances_.push_back(std::move(inst));
  const OfxStatus st = ref.call_action(kOfxActionCreateInstance, nullptr, nullptr);
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
    instances_.pop_back();
    throw ActionError(identifier_ + ": create instance failed (" + status_name(st) + ")", st);
  }
  return ref;
}

// The overlay is dropped before DestroyInstance; erase then destroys the Instance, so the caller's
// reference is dangling afterwards. An instance not found in instances_ throws Error.
void Plugin::destroy_instance(Instance& instance) {
  for (auto it = instances_.begin(); it != instances_.end(); ++it) {
    if (it->get() != &instance) continue;
    instance.overlay_.reset();
    instance.call_action(kOfxActionDestroyInstance, nullptr, nullptr);
    instances_.erase(it);
    return;
  }
  throw Error("the instance does not belong to " + identifier_);
}

// The raw pointers stay valid only until destroy_instance or close removes the instance.
std::vector<Instance*> Plugin::instances() {
  std::vector<Instance*> out;
  for (auto& i : instances_) out.push_back(i.get());
  return out;
}

}  // namespace qvhost
