// Effect instances: actions, image fetches and the observation logs.
#include <algorithm>
#include <cmath>

#include "host/host_state.h"
#include "ofxOld.h"

namespace qvhost {

namespace {
const Access HO = Access::HostOnly;

std::mutex g_images_mutex;
// Keyed by image property set, so suite_release_image, which gets only a handle, can find the
// holding instance. Entries are added by suite_get_image and removed on release or when the
// instance is destroyed.
std::map<PropertySet*, Instance*> g_image_owner;  // image handle -> instance holding it

// Bounding box of both, e.g. {0,0,10,10} and {5,-5,20,5} give {0,-5,20,10}.
OfxRectD union_rect(const OfxRectD& a, const OfxRectD& b) {
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2),
          std::max(a.y2, b.y2)};
}
}  // namespace

Instance::Instance(Plugin* plugin, const std::string& context) : Effect(plugin, context, true) {}

// Dropping the global entries makes a later release of these images return kOfxStatErrBadHandle
// instead of reaching a destroyed instance.
Instance::~Instance() {
  std::lock_guard<std::mutex> lock(g_images_mutex);
  for (auto& entry : held_) g_image_owner.erase(entry.first);
}

// Downcasts only effects that report being instances; descriptors and null give nullptr.
Instance* Instance::from_effect(Effect* effect) {
  if (effect == nullptr || !effect->is_instance()) return nullptr;
  return static_cast<Instance*>(effect);
}

// Returns the status it logs, so call sites can record and return in one expression.
OfxStatus Instance::record(const std::string& action, OfxStatus status) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  actions_.push_back({action, status});
  return status;
}

// Every action sent through here is logged with its result, in call order.
OfxStatus Instance::call_action(const std::string& action, PropertySet* in, PropertySet* out) {
  return record(action, plugin_->call(action.c_str(), handle(), in, out));
}

std::vector<ActionRecord> Instance::actions() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return actions_;
}

// The newest matching entry wins; an action never logged gives kOfxStatErrUnknown.
OfxStatus Instance::last_status(const std::string& action) const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it)
    if (it->action == action) return it->status;
  return kOfxStatErrUnknown;
}

std::vector<ImageFetch> Instance::fetches() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return fetches_;
}

// The clip name of each image not yet released, taken from the fetch that each held entry points
// to.
std::vector<std::string> Instance::held_images() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  std::vector<std::string> out;
  for (const auto& entry : held_) out.push_back(fetches_[entry.second.fetch_index].clip);
  return out;
}

// Only fetch entries of still-held images survive, and each held entry's fetch_index is renumbered
// into the shortened list. For example, held fetches 1 and 3 out of five become the first two
// entries.
void Instance::clear_logs() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  actions_.clear();
  // Entries of images still held stay, so their release can be matched.
  std::vector<ImageFetch> kept;
  for (auto& entry : held_) {
    kept.push_back(fetches_[entry.second.fetch_index]);
    entry.second.fetch_index = kept.size() - 1;
  }
  fetches_ = std::move(kept);
}

void Instance::set_project(OfxPointD size, OfxPointD offset, std::optional<OfxPointD> extent,
                           double pixel_aspect) {
  // Without an explicit extent, the extent is offset plus size, e.g. offset (0,0) and size
  // (1920,1080) give (1920,1080).
  const OfxPointD ext = extent ? *extent : OfxPointD{offset.x + size.x, offset.y + size.y};
  props_->set_doubles(kOfxImageEffectPropProjectSize, {size.x, size.y});
  props_->set_doubles(kOfxImageEffectPropProjectOffset, {offset.x, offset.y});
  props_->set_doubles(kOfxImageEffectPropProjectExtent, {ext.x, ext.y});
  props_->set_double(kOfxImageEffectPropProjectPixelAspectRatio, pixel_aspect);
}

void Instance::set_frame_rate(double rate) {
  props_->set_double(kOfxImageEffectPropFrameRate, rate);
  // Each clip gets the new rate as both its frame rate and its unmapped frame rate.
  for (auto& clip : clips_) {
    clip->properties().set_double(kOfxImageEffectPropFrameRate, rate);
    clip->properties().set_double(kOfxImageEffectPropUnmappedFrameRate, rate);
  }
}

// ---- images

OfxStatus Instance::suite_get_image(Clip& clip, OfxTime time, const OfxRectD* region,
                                    OfxPropertySetHandle* image_handle) {
  // A null out-pointer fails before anything is logged. Otherwise the out handle starts null, so
  // every failure path leaves it null.
  if (image_handle == nullptr) return kOfxStatErrValue;
  *image_handle = nullptr;
  ImageFetch fetch;
  fetch.clip = clip.name();
  fetch.time = time;
  fetch.with_region = region != nullptr;
  if (region) fetch.region = *region;

  std::shared_ptr<Image> image;
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    // The image pointer is copied under the log lock. A clip marked to fail, a disconnected clip
    // or a clip without an image all take the failure path.
    if (!clip.fetch_fails_ && clip.properties().get_int(kOfxImageClipPropConnected) != 0)
      image = clip.image_;
  }
  // A failed fetch is logged as already released, since there is no handle for the plug-in to give
  // back.
  if (!image) {
    fetch.status = kOfxStatFailed;
    fetch.released = true;
    std::lock_guard<std::mutex> lock(log_mutex_);
    fetches_.push_back(fetch);
    return kOfxStatFailed;
  }

  auto props = std::make_unique<PropertySet>(kOfxTypeImage);
  const ImageDesc& d = image->desc();
  const OfxRectI b = image->bounds();
  const OfxRectI r = image->region_of_definition();
  PropertySet& p = *props;
  p.add_string(kOfxImageEffectPropPixelDepth, {depth_name(d.depth)}, HO);
  p.add_string(kOfxImageEffectPropComponents, {d.components}, HO);
  p.add_string(kOfxImageEffectPropPreMultiplication, {d.premultiplication}, HO);
  p.add_double(kOfxImageEffectPropRenderScale, {d.render_scale.x, d.render_scale.y}, HO);
  p.add_double(kOfxImagePropPixelAspectRatio, {d.pixel_aspect}, HO);
  p.add_pointer(kOfxImagePropData, {image->data()}, HO);
  p.add_int(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2}, HO);
  p.add_int(kOfxImagePropRegionOfDefinition, {r.x1, r.y1, r.x2, r.y2}, HO);
  p.add_int(kOfxImagePropRowBytes, {image->row_bytes()}, HO);
  p.add_string(kOfxImagePropField, {d.field}, HO);
  p.add_string(kOfxImagePropUniqueIdentifier, {image->unique_id()}, HO);
  fetch.image_id = image->unique_id();
  fetch.status = kOfxStatOK;

  // The property set, a share of the image and this fetch's index stay together until release, so
  // the pixels outlive any change to the clip's image while the handle is held.
  PropertySet* key = props.get();
  {
    std::lock_guard<std::mutex> lock(log_mutex_);
    fetches_.push_back(fetch);
    held_[key] = HeldImage{std::move(props), image, fetches_.size() - 1};
  }
  {
    // The global map is updated under its own lock after the log lock is released; the two locks
    // are not held together here.
    std::lock_guard<std::mutex> lock(g_images_mutex);
    g_image_owner[key] = this;
  }
  *image_handle = key->handle();
  return kOfxStatOK;
}

// Finds the owner in the global map, then the entry in that owner's held list. A handle missing
// from either, or already released, gives kOfxStatErrBadHandle.
OfxStatus Instance::suite_release_image(OfxPropertySetHandle image_handle) {
  auto* key = reinterpret_cast<PropertySet*>(image_handle);
  Instance* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_images_mutex);
    auto it = g_image_owner.find(key);
    if (it == g_image_owner.end()) return kOfxStatErrBadHandle;
    owner = it->second;
    g_image_owner.erase(it);
  }
  // Declared before the lock guard, so the property set is destroyed after the owner's log lock is
  // released.
  std::unique_ptr<PropertySet> doomed;
  std::lock_guard<std::mutex> lock(owner->log_mutex_);
  auto it = owner->held_.find(key);
  if (it == owner->held_.end()) return kOfxStatErrBadHandle;
  // The fetch entry stays in the log, now marked released.
  owner->fetches_[it->second.fetch_index].released = true;
  doomed = std::move(it->second.props);
  owner->held_.erase(it);
  return kOfxStatOK;
}

// ---- actions

void Instance::ensure_output_image() {
  // Builds an output image only when the output clip exists, is connected and has no image yet;
  // otherwise this is a no-op.
  Clip* out = find_clip(kOfxImageEffectOutputClipName);
  if (out == nullptr || out->image() != nullptr || !out->connected()) return;
  ImageDesc desc;
  Clip* src = find_clip(kOfxImageEffectSimpleSourceClipName);
  if (src != nullptr && src->image() != nullptr) {
    // With a Source image, the output copies its description but is always bottom-up and unpadded.
    desc = src->image()->desc();
    desc.top_down = false;
    desc.row_padding = 0;
  } else {
    const PropertySet& p = *props_;
    desc.depth = depth_from_name(out->properties().get_string(kOfxImageEffectPropPixelDepth));
    // Without a Source image, the depth comes from the output clip (Float when that names none).
    // The bounds round the project rectangle outward, e.g. offset 0.5 and size 10 give x from 0 to
    // 11.
    if (desc.depth == Depth::None) desc.depth = Depth::Float;
    const double ox = p.get_double(kOfxImageEffectPropProjectOffset, 0);
    const double oy = p.get_double(kOfxImageEffectPropProjectOffset, 1);
    desc.bounds = {static_cast<int>(std::floor(ox)), static_cast<int>(std::floor(oy)),
                   static_cast<int>(std::ceil(ox + p.get_double(kOfxImageEffectPropProjectSize, 0))),
                   static_cast<int>(std::ceil(oy + p.get_double(kOfxImageEffectPropProjectSize, 1)))};
  }
  out->set_image(desc);
}

// Time, render scale and field fall back to the instance time and the host config when the options
// leave them unset.
std::unique_ptr<PropertySet> Instance::render_args(const RenderOptions& o, bool with_window) {
  const HostConfig& cfg = plugin_->host().config();
  auto in = std::make_unique<PropertySet>();
  const double t = o.time ? *o.time : time_;
  const OfxPointD scale = o.render_scale ? *o.render_scale : cfg.render_scale;
  in->add_double(kOfxPropTime, {t}, HO);
  in->add_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, HO);
  in->add_string(kOfxImageEffectPropFieldToRender, {o.field.empty() ? cfg.field : o.field}, HO);
  if (with_window) {
    OfxRectI window{0, 0, 0, 0};
    // The window is the explicit one, else the output image's bounds, else the scaled project size
    // from the origin rounded up. For example, 1920x1080 at scale 0.5 gives {0,0,960,540}.
    if (o.render_window) {
      window = *o.render_window;
    } else if (Clip* out = find_clip(kOfxImageEffectOutputClipName); out && out->image()) {
      window = out->image()->bounds();
    } else {
      const double w = props_->get_double(kOfxImageEffectPropProjectSize, 0) * scale.x;
      const double h = props_->get_double(kOfxImageEffectPropProjectSize, 1) * scale.y;
      window = {0, 0, static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
    }
    in->add_int(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2}, HO);
  }
  in->add_int(kOfxImageEffectPropSequentialRenderStatus, {o.sequential ? 1 : 0}, HO);
  in->add_int(kOfxImageEffectPropInteractiveRenderStatus, {o.interactive ? 1 : 0}, HO);
  in->add_int(kOfxImageEffectPropRenderQualityDraft, {o.draft ? 1 : 0}, HO);
  return in;
}

// Sequence-render arguments have no render window but add the frame range, step and interactive
// flag.
OfxStatus Instance::begin_sequence_render(OfxRangeD frames, double step,
                                          const RenderOptions& o) {
  auto in = render_args(o, false);
  in->add_double(kOfxImageEffectPropFrameRange, {frames.min, frames.max}, HO);
  in->add_double(kOfxImageEffectPropFrameStep, {step}, HO);
  in->add_int(kOfxPropIsInteractive, {o.interactive ? 1 : 0}, HO);
  return call_action(kOfxImageEffectActionBeginSequenceRender, in.get(), nullptr);
}

OfxStatus Instance::end_sequence_render(OfxRangeD frames, double step, const RenderOptions& o) {
  auto in = render_args(o, false);
  in->add_double(kOfxImageEffectPropFrameRange, {frames.min, frames.max}, HO);
  in->add_double(kOfxImageEffectPropFrameStep, {step}, HO);
  in->add_int(kOfxPropIsInteractive, {o.interactive ? 1 : 0}, HO);
  return call_action(kOfxImageEffectActionEndSequenceRender, in.get(), nullptr);
}

OfxStatus Instance::render_action(const RenderOptions& o) {
  ensure_output_image();
  auto in = render_args(o, true);
  return call_action(kOfxImageEffectActionRender, in.get(), nullptr);
}

OfxStatus Instance::render(const RenderOptions& o) {
  ensure_output_image();
  const double t = o.time ? *o.time : time_;
  if (o.sequence) {
    // A sequence render covers the single frame {t, t} with step 1. A begin answer other than OK
    // or ReplyDefault returns before the render action.
    const OfxStatus begin = begin_sequence_render({t, t}, 1.0, o);
    if (begin != kOfxStatOK && begin != kOfxStatReplyDefault) return begin;
  }
  const OfxStatus st = render_action(o);
  // The end action's status is dropped; the render action's status is returned.
  if (o.sequence) end_sequence_render({t, t}, 1.0, o);
  return st;
}

OfxStatus Instance::region_of_definition(OfxRectD* rod, std::optional<double> time,
                                         std::optional<OfxPointD> render_scale) {
  const HostConfig& cfg = plugin_->host().config();
  PropertySet in, out;
  const OfxPointD scale = render_scale ? *render_scale : cfg.render_scale;
  in.add_double(kOfxPropTime, {time ? *time : time_}, HO);
  in.add_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, HO);
  // The host's default: the union of the connected mandatory inputs and a connected
  // "Source", else the project window.
  std::optional<OfxRectD> def;
  for (auto& clip : clips_) {
    if (clip->name() == kOfxImageEffectOutputClipName || !clip->connected()) continue;
    const bool optional = clip->properties().get_int(kOfxImageClipPropOptional) != 0;
    if (optional && clip->name() != kOfxImageEffectSimpleSourceClipName) continue;
    const OfxRectD r = clip->region_of_definition();
    def = def ? union_rect(*def, r) : r;
  }
  // A generator always defaults to the project rectangle, even when inputs are connected.
  if (!def || context_ == kOfxImageEffectContextGenerator) {
    const double ox = props_->get_double(kOfxImageEffectPropProjectOffset, 0);
    const double oy = props_->get_double(kOfxImageEffectPropProjectOffset, 1);
    def = OfxRectD{ox, oy, ox + props_->get_double(kOfxImageEffectPropProjectSize, 0),
                   oy + props_->get_double(kOfxImageEffectPropProjectSize, 1)};
  }
  // The default is preloaded into the reply, so a plug-in that does not write it hands the default
  // back.
  out.add_double(kOfxImageEffectPropRegionOfDefinition, {def->x1, def->y1, def->x2, def->y2});
  const OfxStatus st = call_action(kOfxImageEffectActionGetRegionOfDefinition, &in, &out);
  // The rectangle is read back whatever the status.
  if (rod) {
    const auto v = out.get_doubles(kOfxImageEffectPropRegionOfDefinition);
    *rod = {v[0], v[1], v[2], v[3]};
  }
  return st;
}

OfxStatus Instance::regions_of_interest(const OfxRectD& roi, std::map<std::string, OfxRectD>* rois,
                                        std::optional<double> time,
                                        std::optional<OfxPointD> render_scale) {
  const HostConfig& cfg = plugin_->host().config();
  PropertySet in, out;
  const OfxPointD scale = render_scale ? *render_scale : cfg.render_scale;
  in.add_double(kOfxPropTime, {time ? *time : time_}, HO);
  in.add_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, HO);
  in.add_double(kOfxImageEffectPropRegionOfInterest, {roi.x1, roi.y1, roi.x2, roi.y2}, HO);
  // Each input clip's reply property is named from a fixed prefix plus the clip name and starts as
  // the requested region, so a clip the plug-in ignores reports that region.
  for (auto& clip : clips_) {
    if (clip->name() == kOfxImageEffectOutputClipName) continue;
    out.add_double("OfxImageClipPropRoI_" + clip->name(), {roi.x1, roi.y1, roi.x2, roi.y2});
  }
  const OfxStatus st = call_action(kOfxImageEffectActionGetRegionsOfInterest, &in, &out);
  if (rois) {
    rois->clear();
    for (auto& clip : clips_) {
      if (clip->name() == kOfxImageEffectOutputClipName) continue;
      const auto v = out.get_doubles("OfxImageClipPropRoI_" + clip->name());
      (*rois)[clip->name()] = {v[0], v[1], v[2], v[3]};
    }
  }
  return st;
}

IdentityResult Instance::is_identity(const RenderOptions& o) {
  ensure_output_image();
  auto in = render_args(o, true);
  PropertySet out;
  const double t = o.time ? *o.time : time_;
  // Preloaded with an empty clip name and the render time, so a plug-in that sets nothing yields
  // an empty clip and time t.
  out.add_string(kOfxPropName, {""});
  out.add_double(kOfxPropTime, {t});
  IdentityResult result;
  result.status = call_action(kOfxImageEffectActionIsIdentity, in.get(), &out);
  result.clip = out.get_string(kOfxPropName);
  result.time = out.get_double(kOfxPropTime);
  return result;
}

// The output clip is always included, other clips only when connected. Each reply starts from the
// clip's current components, depth and PAR. Premultiplication comes from a connected Source, else
// it is premultiplied. The action gets no in-arguments, and the caller receives the reply set
// through result.out.
ClipPreferences Instance::clip_preferences() {
  ClipPreferences result;
  result.out = std::make_unique<PropertySet>();
  PropertySet& out = *result.out;
  for (auto& clip : clips_) {
    const bool is_output = clip->name() == kOfxImageEffectOutputClipName;
    if (!is_output && !clip->connected()) continue;
    PropertySet& cp = clip->properties();
    out.add_string("OfxImageClipPropComponents_" + clip->name(),
                   {cp.get_string(kOfxImageEffectPropComponents)});
    out.add_string("OfxImageClipPropDepth_" + clip->name(),
                   {cp.get_string(kOfxImageEffectPropPixelDepth)});
    out.add_double("OfxImageClipPropPAR_" + clip->name(),
                   {cp.get_double(kOfxImagePropPixelAspectRatio)});
  }
  out.add_double(kOfxImageEffectPropFrameRate, {props_->get_double(kOfxImageEffectPropFrameRate)});
  out.add_string(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
  std::string premult = kOfxImagePreMultiplied;
  if (Clip* src = find_clip(kOfxImageEffectSimpleSourceClipName); src && src->connected())
    premult = src->properties().get_string(kOfxImageEffectPropPreMultiplication);
  out.add_string(kOfxImageEffectPropPreMultiplication, {premult});
  out.add_int(kOfxImageClipPropContinuousSamples, {0});
  out.add_int(kOfxImageEffectFrameVarying, {0});
  result.status = call_action(kOfxImageEffectActionGetClipPreferences, nullptr, &out);
  return result;
}

OfxStatus Instance::frames_needed(std::map<std::string, std::vector<double>>* ranges,
                                  std::optional<double> time) {
  PropertySet in, out;
  const double t = time ? *time : time_;
  in.add_double(kOfxPropTime, {t}, HO);
  for (auto& clip : clips_) {
    if (clip->name() == kOfxImageEffectOutputClipName) continue;
    // Each range starts as {t, t} with variable dimension, so the plug-in may return several
    // min/max pairs; they are copied back as one flat list.
    out.add_double("OfxImageClipPropFrameRange_" + clip->name(), {t, t}, Access::ReadWrite,
                   Dim::Variable);
  }
  const OfxStatus st = call_action(kOfxImageEffectActionGetFramesNeeded, &in, &out);
  if (ranges) {
    ranges->clear();
    for (auto& clip : clips_) {
      if (clip->name() == kOfxImageEffectOutputClipName) continue;
      (*ranges)[clip->name()] = out.get_doubles("OfxImageClipPropFrameRange_" + clip->name());
    }
  }
  return st;
}

OfxStatus Instance::time_domain(OfxRangeD* range) {
  const HostConfig& cfg = plugin_->host().config();
  PropertySet out;
  // Preloaded with the host's configured frame range, which is returned unchanged when the plug-in
  // leaves it.
  out.add_double(kOfxImageEffectPropFrameRange, {cfg.frame_range.min, cfg.frame_range.max});
  const OfxStatus st = call_action(kOfxImageEffectActionGetTimeDomain, nullptr, &out);
  if (range) {
    range->min = out.get_double(kOfxImageEffectPropFrameRange, 0);
    range->max = out.get_double(kOfxImageEffectPropFrameRange, 1);
  }
  return st;
}

OfxStatus Instance::instance_changed(const std::string& name, const std::string& type,
                                     const std::string& reason, std::optional<double> time) {
  const HostConfig& cfg = plugin_->host().config();
  PropertySet reason_args;
  reason_args.add_string(kOfxPropChangeReason, {reason}, HO);
  // The begin and end brackets get only the reason, and their statuses are ignored. The changed
  // action's own status is returned, and its render scale always comes from config.
  call_action(kOfxActionBeginInstanceChanged, &reason_args, nullptr);
  PropertySet in;
  in.add_string(kOfxPropType, {type}, HO);
  in.add_string(kOfxPropName, {name}, HO);
  in.add_string(kOfxPropChangeReason, {reason}, HO);
  in.add_double(kOfxPropTime, {time ? *time : time_}, HO);
  in.add_double(kOfxImageEffectPropRenderScale, {cfg.render_scale.x, cfg.render_scale.y}, HO);
  const OfxStatus st = call_action(kOfxActionInstanceChanged, &in, nullptr);
  call_action(kOfxActionEndInstanceChanged, &reason_args, nullptr);
  return st;
}

OfxStatus Instance::purge_caches() { return call_action(kOfxActionPurgeCaches, nullptr, nullptr); }
OfxStatus Instance::sync_private_data() {
  return call_action(kOfxActionSyncPrivateData, nullptr, nullptr);
}
OfxStatus Instance::begin_instance_edit() {
  return call_action(kOfxActionBeginInstanceEdit, nullptr, nullptr);
}
OfxStatus Instance::end_instance_edit() {
  return call_action(kOfxActionEndInstanceEdit, nullptr, nullptr);
}

// ---- overlay

bool Instance::has_overlay() const {
  // An overlay exists only when the entry-point property is present and non-null.
  return props_->has(kOfxImageEffectPluginPropOverlayInteractV1) &&
         props_->get_pointer(kOfxImageEffectPluginPropOverlayInteractV1) != nullptr;
}

Interact& Instance::overlay() {
  // Created once per instance and cached. A failed creation leaves nothing cached, so the next
  // call tries again.
  if (overlay_) return *overlay_;
  if (!has_overlay()) throw Error("the effect " + plugin_->identifier() + " has no overlay");
  auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(
      props_->get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
  Plugin& plugin = *plugin_;
  // The describe step runs once per plug-in on a descriptor interact, and its status is kept
  // whatever it was. Each instance then creates its own interact with the same entry point.
  if (!plugin.overlay_descriptor_) {
    plugin.overlay_descriptor_.reset(new Interact(nullptr, entry));
    plugin.overlay_describe_status_ =
        plugin.call(kOfxActionDescribe, plugin.overlay_descriptor_->handle(), nullptr, nullptr, entry);
  }
  std::unique_ptr<Interact> interact(new Interact(this, entry));
  const OfxStatus st = plugin.call(kOfxActionCreateInstance, interact->handle(), nullptr, nullptr, entry);
  // Logged under an "Interact:" prefixed name, so overlay creation is told apart from the effect's
  // own create action.
  record("Interact:" kOfxActionCreateInstance, st);
  // ReplyDefault counts as success. On failure, the interact is destroyed as the throw unwinds,
  // and the caller gets an ActionError carrying the status.
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
    interact->entry_ = nullptr;  // not created: no destroy action
    throw ActionError("the overlay of " + plugin.identifier() + " failed to create: " +
                          status_name(st),
                      st);
  }
  overlay_ = std::move(interact);
  return *overlay_;
}

}  // namespace qvhost
