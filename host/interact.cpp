// Overlay interacts: argument sets, pen, key and focus events, and drawing.
#include <cmath>

#include "host/host_state.h"
#include "ofxKeySyms.h"
#include "ofxOld.h"

namespace qvhost {

namespace {
// Stored in magic_ by the constructor and checked by from_handle, so a handle that does not point
// at a live Interact is rejected rather than used.
constexpr std::uint32_t kInteractMagic = 0x51564958u;  // "QVIX"
const Access HO = Access::HostOnly;
}  // namespace

// A null effect makes a descriptor, which gets only the alpha and bit-depth properties. An
// instance also gets the effect handle, instance data, pixel scale, colours, viewport size and
// slave-to-param list, and args later refreshes some of these.
Interact::Interact(Instance* effect, OfxPluginEntryPoint* entry)
    : magic_(kInteractMagic), effect_(effect), entry_(entry),
      props_(std::make_unique<PropertySet>()) {
  PropertySet& p = *props_;
  p.add_int(kOfxInteractPropHasAlpha, {1}, HO);
  p.add_int(kOfxInteractPropBitDepth, {8}, HO);
  if (effect != nullptr) {
    p.add_pointer(kOfxPropEffectInstance, {effect->handle()}, HO);
    p.add_pointer(kOfxPropInstanceData, {nullptr});
    p.add_double(kOfxInteractPropPixelScale, {1.0, 1.0}, HO);
    p.add_double(kOfxInteractPropBackgroundColour, {0.0, 0.0, 0.0}, HO);
    p.add_double(kOfxInteractPropSuggestedColour, {1.0, 1.0, 1.0}, HO);
    p.add_int(kOfxInteractPropViewportSize, {256, 256}, HO);
    // Starts with no entries and takes any count, so the plugin can list as many parameters as it
    // needs.
    p.add_string(kOfxInteractPropSlaveToParam, {}, Access::ReadWrite, Dim::Variable);
  }
}

Interact::~Interact() {
  // Descriptors, and interacts without an entry point, are torn down without calling the plugin.
  // The status is recorded under a label prefixed with Interact: so it stays apart from the
  // effect's own destroy action.
  if (effect_ != nullptr && entry_ != nullptr) {
    const OfxStatus st = effect_->plugin().call(kOfxActionDestroyInstance, handle(), nullptr, nullptr, entry_);
    effect_->record("Interact:" kOfxActionDestroyInstance, st);
  }
  // Overwrites the tag so from_handle no longer matches this object once destruction has begun.
  magic_ = 0xDEADDEADu;
}

Interact* Interact::from_handle(OfxInteractHandle handle) {
  auto* interact = reinterpret_cast<Interact*>(handle);
  if (interact == nullptr || interact->magic_ != kInteractMagic) return nullptr;
  return interact;
}

// Refreshes the interact's own pixel scale, background colour and viewport size from the options,
// then builds a fresh argument set with the same values. A plugin reading either set therefore
// sees matching numbers. The suggested colour keeps its constructed value.
std::unique_ptr<PropertySet> Interact::args(const DrawOptions& o) {
  // An unset time falls back to the effect's current time.
  const double t = o.time ? *o.time : effect_->time();
  props_->set_doubles(kOfxInteractPropPixelScale, {o.pixel_scale.x, o.pixel_scale.y});
  props_->set_doubles(kOfxInteractPropBackgroundColour,
                      {o.background[0], o.background[1], o.background[2]});
  props_->set_ints(kOfxInteractPropViewportSize, {o.width, o.height});
  auto in = std::make_unique<PropertySet>();
  in->add_pointer(kOfxPropEffectInstance, {effect_->handle()}, HO);
  in->add_double(kOfxInteractPropPixelScale, {o.pixel_scale.x, o.pixel_scale.y}, HO);
  in->add_double(kOfxInteractPropBackgroundColour,
                 {o.background[0], o.background[1], o.background[2]}, HO);
  in->add_double(kOfxPropTime, {t}, HO);
  in->add_double(kOfxImageEffectPropRenderScale, {o.render_scale.x, o.render_scale.y}, HO);
  in->add_int(kOfxInteractPropViewportSize, {o.width, o.height}, HO);
  return in;
}

DrawResult Interact::draw(const DrawOptions& o) {
  DrawResult result;
  if (effect_ == nullptr) throw Error("an interact descriptor cannot draw");
  // Without GL, the result is returned with whatever gl::available wrote into its error text, and
  // the plugin is never asked to draw.
  if (!gl::available(&result.error)) return result;
  auto in = args(o);
  // The callback captures the argument set by reference, so in must outlive the gl::draw call,
  // which it does as a local.
  gl::draw(
      o,
      [&]() {
        const OfxStatus st = effect_->plugin().call(kOfxInteractActionDraw, handle(), in.get(), nullptr, entry_);
        effect_->record(kOfxInteractActionDraw, st);
        return st;
      },
      &result);
  return result;
}

OfxStatus Interact::pen(const char* action, const PenOptions& o) {
  if (effect_ == nullptr) throw Error("an interact descriptor gets no events");
  auto in = args(o);
  // Pen events carry the draw arguments plus the canonical pen position, its pixel position and
  // the pressure.
  in->add_double(kOfxInteractPropPenPosition, {o.position.x, o.position.y}, HO);
  // The row from to_pixel is flipped as height - 1 - y, so in a 256-high viewport row 0 becomes
  // 255 and row 255 becomes 0.
  const OfxPointI vp = Framebuffer::to_pixel(o, o.position);
  // Viewport positions count from the top-left corner.
  in->add_int(kOfxInteractPropPenViewportPosition, {vp.x, o.height - 1 - vp.y}, HO);
  in->add_double(kOfxInteractPropPenPressure, {o.pressure}, HO);
  const OfxStatus st = effect_->plugin().call(action, handle(), in.get(), nullptr, entry_);
  return effect_->record(action, st);
}

OfxStatus Interact::pen_motion(const PenOptions& o) { return pen(kOfxInteractActionPenMotion, o); }
OfxStatus Interact::pen_down(const PenOptions& o) { return pen(kOfxInteractActionPenDown, o); }
OfxStatus Interact::pen_up(const PenOptions& o) { return pen(kOfxInteractActionPenUp, o); }

// Key events take no DrawOptions. Time therefore comes from the effect and render scale from the
// host configuration, not from the caller.
OfxStatus Interact::key(const char* action, int sym, const std::string& text) {
  if (effect_ == nullptr) throw Error("an interact descriptor gets no events");
  auto in = std::make_unique<PropertySet>();
  in->add_pointer(kOfxPropEffectInstance, {effect_->handle()}, HO);
  in->add_int(kOfxPropKeySym, {sym}, HO);
  in->add_string(kOfxPropKeyString, {text}, HO);
  in->add_double(kOfxPropTime, {effect_->time()}, HO);
  const OfxPointD scale = effect_->plugin().host().config().render_scale;
  in->add_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y}, HO);
  const OfxStatus st = effect_->plugin().call(action, handle(), in.get(), nullptr, entry_);
  return effect_->record(action, st);
}

OfxStatus Interact::key_down(int sym, const std::string& text) {
  return key(kOfxInteractActionKeyDown, sym, text);
}
OfxStatus Interact::key_up(int sym, const std::string& text) {
  return key(kOfxInteractActionKeyUp, sym, text);
}
OfxStatus Interact::key_repeat(int sym, const std::string& text) {
  return key(kOfxInteractActionKeyRepeat, sym, text);
}

// Focus changes send the same arguments as a draw, but no GL context is set up and GL availability
// is not checked.
OfxStatus Interact::gain_focus(const DrawOptions& o) {
  if (effect_ == nullptr) throw Error("an interact descriptor gets no events");
  auto in = args(o);
  return effect_->record(kOfxInteractActionGainFocus,
                         effect_->plugin().call(kOfxInteractActionGainFocus, handle(), in.get(), nullptr, entry_));
}

OfxStatus Interact::lose_focus(const DrawOptions& o) {
  if (effect_ == nullptr) throw Error("an interact descriptor gets no events");
  auto in = args(o);
  return effect_->record(kOfxInteractActionLoseFocus,
                         effect_->plugin().call(kOfxInteractActionLoseFocus, handle(), in.get(), nullptr, entry_));
}

// Read under mutex_, the same lock clear_counts takes, so a read never overlaps a reset.
int Interact::redraw_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return redraws_;
}

int Interact::swap_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return swaps_;
}

// Both counters are zeroed under one lock, so no reader sees one reset without the other.
void Interact::clear_counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  redraws_ = 0;
  swaps_ = 0;
}

bool Interact::gl_available(std::string* why) { return gl::available(why); }

}  // namespace qvhost
