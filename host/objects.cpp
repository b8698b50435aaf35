// Effects, clips and parameters: their property sets and parameter values.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "host/host_state.h"
#include "ofxOld.h"

namespace qvhost {

namespace {
// Each object kind has its own tag, so a handle of one kind passed where another is expected fails
// the magic check. kDead overwrites a tag on destruction.
constexpr std::uint32_t kEffectMagic = 0x51564546u;    // "QVEF"
constexpr std::uint32_t kParamSetMagic = 0x51565053u + 1;
constexpr std::uint32_t kClipMagic = 0x5156434Cu;      // "QVCL"
constexpr std::uint32_t kParamMagic = 0x51565041u;     // "QVPA"
constexpr std::uint32_t kDead = 0xDEADDEADu;

const Access RW = Access::ReadWrite;
const Access HO = Access::HostOnly;
const Dim VAR = Dim::Variable;

// Gives how many numeric components a parameter type stores: 1 for integer, double, boolean and
// choice, up to 4 for RGBA, and 0 for string, custom, group, page, push button or any unrecognised
// type. value_count and load_default size values_ from it.
int numeric_count(const std::string& type) {
  if (type == kOfxParamTypeInteger || type == kOfxParamTypeDouble ||
      type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice)
    return 1;
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D || type == kOfxParamTypeRGB)
    return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 0;
}

// Boolean and choice count as integer types, so their values are truncated and handed out through
// int pointers like integers.
bool is_int_type(const std::string& type) {
  return type == kOfxParamTypeInteger || type == kOfxParamTypeInteger2D ||
         type == kOfxParamTypeInteger3D || type == kOfxParamTypeBoolean ||
         type == kOfxParamTypeChoice;
}

bool is_double_type(const std::string& type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D ||
         type == kOfxParamTypeDouble3D;
}

bool is_colour_type(const std::string& type) {
  return type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
}

// Group, page and push-button parameters hold no value. They get no default, and the suite get and
// set calls reject them as unsupported.
bool is_valued(const std::string& type) {
  return type != kOfxParamTypeGroup && type != kOfxParamTypePage &&
         type != kOfxParamTypePushButton;
}
}  // namespace

// Accepts every numeric type through numeric_count plus the five non-numeric kinds;
// suite_param_define returns kOfxStatErrUnknown for anything else.
bool is_param_type(const std::string& type) {
  return numeric_count(type) > 0 || type == kOfxParamTypeString || type == kOfxParamTypeCustom ||
         type == kOfxParamTypeGroup || type == kOfxParamTypePage ||
         type == kOfxParamTypePushButton;
}

// ---------------------------------------------------------------------------------------
// Property layouts

void add_effect_descriptor_props(PropertySet& p, const std::string& bundle) {
  // Only the file path is marked host-only here. Version, contexts, pixel depths and the
  // clip-preferences slave list start empty with a variable count.
  p.add_string(kOfxPluginPropFilePath, {bundle}, HO);
  p.add_string(kOfxPropLabel, {""});
  p.add_string(kOfxPropShortLabel, {""});
  p.add_string(kOfxPropLongLabel, {""});
  p.add_int(kOfxPropVersion, {}, RW, VAR);
  p.add_string(kOfxPropVersionLabel, {""});
  p.add_string(kOfxPropPluginDescription, {""});
  p.add_string(kOfxImageEffectPropSupportedContexts, {}, RW, VAR);
  p.add_string(kOfxImageEffectPropSupportedPixelDepths, {}, RW, VAR);
  p.add_string(kOfxImageEffectPluginPropGrouping, {""});
  p.add_int(kOfxImageEffectPluginPropSingleInstance, {0});
  p.add_string(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  p.add_int(kOfxImageEffectPluginPropHostFrameThreading, {1});
  p.add_pointer(kOfxImageEffectPluginPropOverlayInteractV1, {nullptr});
  p.add_int(kOfxImageEffectPropSupportsMultiResolution, {1});
  p.add_int(kOfxImageEffectPropSupportsTiles, {1});
  p.add_int(kOfxImageEffectPropTemporalClipAccess, {0});
  p.add_int(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
  p.add_int(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  p.add_int(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  p.add_string(kOfxImageEffectPropClipPreferencesSlaveParam, {}, RW, VAR);
  p.add_int(kOfxImageEffectInstancePropSequentialRender, {0});
}

// The name is host-only, while the three labels default to the clip name. Supported components
// start empty with a variable count.
void add_clip_descriptor_props(PropertySet& p, const std::string& name) {
  p.add_string(kOfxPropName, {name}, HO);
  p.add_string(kOfxPropLabel, {name});
  p.add_string(kOfxPropShortLabel, {name});
  p.add_string(kOfxPropLongLabel, {name});
  p.add_string(kOfxImageEffectPropSupportedComponents, {}, RW, VAR);
  p.add_int(kOfxImageEffectPropTemporalClipAccess, {0});
  p.add_int(kOfxImageClipPropOptional, {0});
  p.add_int(kOfxImageClipPropIsMask, {0});
  p.add_int(kOfxImageEffectPropSupportsTiles, {1});
  p.add_string(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
}

// Builds a parameter descriptor's layout in stages. First come the common identity and UI
// properties, then interact properties except for groups and pages. Next are the default and
// behaviour flags for valued types. Last come ranges, double-only extras, dimension labels and
// type-specific properties.
void add_param_props(PropertySet& p, const std::string& type, const std::string& name) {
  p.add_string(kOfxParamPropType, {type}, HO);
  p.add_string(kOfxPropName, {name}, HO);
  p.add_string(kOfxPropLabel, {name});
  p.add_string(kOfxPropShortLabel, {name});
  p.add_string(kOfxPropLongLabel, {name});
  p.add_int(kOfxParamPropSecret, {0});
  p.add_int(kOfxParamPropEnabled, {1});
  p.add_string(kOfxParamPropHint, {""});
  p.add_string(kOfxParamPropScriptName, {name});
  p.add_string(kOfxParamPropParent, {""});
  p.add_string(kOfxPropIcon, {"", ""});
  // Push buttons still get these interact properties; only groups and pages skip them.
  if (type != kOfxParamTypeGroup && type != kOfxParamTypePage) {
    p.add_pointer(kOfxParamPropInteractV1, {nullptr});
    p.add_double(kOfxParamPropInteractSizeAspect, {1.0});
    p.add_double(kOfxParamPropInteractMinimumSize, {10.0, 10.0});
    p.add_int(kOfxParamPropInteractPreferedSize, {10, 10});
    p.add_int(kOfxParamPropHasHostOverlayHandle, {0}, HO);
    p.add_int(kOfxParamPropUseHostOverlayHandle, {0});
  }
  const int n = numeric_count(type);
  // The default's property type follows the storage: Integer2D gets {0, 0} as ints, RGBA gets four
  // 0.0 doubles, and string or custom gets one empty string.
  if (is_valued(type)) {
    if (is_int_type(type)) {
      p.add_int(kOfxParamPropDefault, std::vector<int>(static_cast<std::size_t>(n), 0));
    } else if (n > 0) {
      p.add_double(kOfxParamPropDefault, std::vector<double>(static_cast<std::size_t>(n), 0.0));
    } else {
      p.add_string(kOfxParamPropDefault, {""});
    }
    p.add_int(kOfxParamPropAnimates, {1});
    p.add_int(kOfxParamPropPersistant, {1});
    p.add_int(kOfxParamPropCanUndo, {1});
    p.add_int(kOfxParamPropEvaluateOnChange, {1});
    p.add_int(kOfxParamPropPluginMayWrite, {0});
    p.add_string(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
  }
  // Boolean and choice are left out, so they get no min or max. Other integer types get INT_MIN
  // and INT_MAX per component, and double and colour types get -DBL_MAX and DBL_MAX. For example,
  // Double3D gets three of each.
  const bool numeric = is_double_type(type) || is_colour_type(type) ||
                       (is_int_type(type) && type != kOfxParamTypeBoolean &&
                        type != kOfxParamTypeChoice);
  if (numeric) {
    const auto count = static_cast<std::size_t>(n);
    if (is_int_type(type)) {
      for (const char* prop : {kOfxParamPropMin, kOfxParamPropDisplayMin})
        p.add_int(prop, std::vector<int>(count, INT_MIN));
      for (const char* prop : {kOfxParamPropMax, kOfxParamPropDisplayMax})
        p.add_int(prop, std::vector<int>(count, INT_MAX));
    } else {
      for (const char* prop : {kOfxParamPropMin, kOfxParamPropDisplayMin})
        p.add_double(prop, std::vector<double>(count, -DBL_MAX));
      for (const char* prop : {kOfxParamPropMax, kOfxParamPropDisplayMax})
        p.add_double(prop, std::vector<double>(count, DBL_MAX));
    }
  }
  // Increment, digits, double type and default coordinates apply to the three double types only,
  // not to colours.
  if (is_double_type(type)) {
    p.add_double(kOfxParamPropIncrement, {1.0});
    p.add_int(kOfxParamPropDigits, {2});
    p.add_string(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
    p.add_string(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
  }
  // Only the one-dimensional double gets the time-marker flag.
  if (type == kOfxParamTypeDouble) p.add_int(kOfxParamPropShowTimeMarker, {0});
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D)
    p.add_string(kOfxParamPropDimensionLabel, {"x", "y"});
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D)
    p.add_string(kOfxParamPropDimensionLabel, {"x", "y", "z"});
  if (type == kOfxParamTypeRGB) p.add_string(kOfxParamPropDimensionLabel, {"r", "g", "b"});
  if (type == kOfxParamTypeRGBA)
    p.add_string(kOfxParamPropDimensionLabel, {"r", "g", "b", "a"});
  if (type == kOfxParamTypeString) {
    p.add_string(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
    p.add_int(kOfxParamPropStringFilePathExists, {1});
  }
  // Choice options and their order start with no entries and a variable count, while the choice
  // value itself is the single int default added above.
  if (type == kOfxParamTypeChoice) {
    p.add_string(kOfxParamPropChoiceOption, {}, RW, VAR);
    p.add_int(kOfxParamPropChoiceOrder, {}, RW, VAR);
  }
  if (type == kOfxParamTypeCustom) p.add_pointer(kOfxParamPropCustomInterpCallbackV1, {nullptr});
  if (type == kOfxParamTypeGroup) p.add_int(kOfxParamPropGroupOpen, {1});
  if (type == kOfxParamTypePage) p.add_string(kOfxParamPropPageChild, {}, RW, VAR);
}

// ---------------------------------------------------------------------------------------
// Clip

Clip::Clip(const std::string& name, Instance* instance)
    : magic_(kClipMagic), name_(name), instance_(instance),
      props_(std::make_unique<PropertySet>(kOfxTypeClip)) {}

// Overwrites the tag so a stale clip handle fails the kClipMagic check.
Clip::~Clip() { magic_ = kDead; }

// Descriptor clips, made with a null instance, have no connection state, so this call and the
// image calls throw for them.
bool Clip::connected() const {
  if (!instance_) throw Error("clip " + name_ + " is a descriptor clip");
  return props_->get_int(kOfxImageClipPropConnected) != 0;
}

void Clip::set_connected(bool connected) {
  if (!instance_) throw Error("clip " + name_ + " is a descriptor clip");
  props_->set_int(kOfxImageClipPropConnected, connected ? 1 : 0);
}

// Replaces any current image with a new one built from desc and marks the clip connected. Depth
// and components are copied into both the mapped and unmapped properties so they agree. The
// returned reference refers to the image the clip now holds.
Image& Clip::set_image(const ImageDesc& desc) {
  if (!instance_) throw Error("clip " + name_ + " is a descriptor clip");
  auto image = std::make_shared<Image>(desc);
  image_ = image;
  PropertySet& p = *props_;
  p.set_int(kOfxImageClipPropConnected, 1);
  p.set_string(kOfxImageEffectPropPixelDepth, depth_name(desc.depth));
  p.set_string(kOfxImageClipPropUnmappedPixelDepth, depth_name(desc.depth));
  p.set_string(kOfxImageEffectPropComponents, desc.components);
  p.set_string(kOfxImageClipPropUnmappedComponents, desc.components);
  p.set_double(kOfxImagePropPixelAspectRatio, desc.pixel_aspect);
  p.set_string(kOfxImageEffectPropPreMultiplication, desc.premultiplication);
  return *image;
}

// Drops only the image; the connected property keeps its value.
void Clip::remove_image() {
  if (!instance_) throw Error("clip " + name_ + " is a descriptor clip");
  image_.reset();
}

Image* Clip::image() { return image_.get(); }
const Image* Clip::image() const { return image_.get(); }

void Clip::set_fetch_fails(bool fails) { fetch_fails_ = fails; }

// An empty optional clears the override, so region_of_definition goes back to computing the
// region.
void Clip::set_region_of_definition(std::optional<OfxRectD> rod) { rod_ = rod; }

// Picks the first case that applies: an explicit override; an empty rectangle for a descriptor or
// unconnected clip; the attached image's region converted to canonical; or else the project
// extent. The override is checked first, so it applies even to descriptor clips.
OfxRectD Clip::region_of_definition() const {
  if (rod_) return *rod_;
  if (!instance_ || props_->get_int(kOfxImageClipPropConnected) == 0) return {0, 0, 0, 0};
  if (image_) {
    // Pixel coordinates to canonical: x by pixel aspect, both by the inverse render scale.
    const OfxRectI r = image_->region_of_definition();
    const ImageDesc& d = image_->desc();
    // Example: pixel aspect 2 and render scale 0.5 give sx = 4 and sy = 2, so pixels (0, 0, 100,
    // 50) become (0, 0, 400, 100).
    const double sx = d.pixel_aspect / d.render_scale.x;
    const double sy = 1.0 / d.render_scale.y;
    return {r.x1 * sx, r.y1 * sy, r.x2 * sx, r.y2 * sy};
  }
  // Example: project offset (10, 20) and size (1920, 1080) give (10, 20, 1930, 1100).
  const PropertySet& ip = instance_->properties();
  const double ox = ip.get_double(kOfxImageEffectPropProjectOffset, 0);
  const double oy = ip.get_double(kOfxImageEffectPropProjectOffset, 1);
  return {ox, oy, ox + ip.get_double(kOfxImageEffectPropProjectSize, 0),
          oy + ip.get_double(kOfxImageEffectPropProjectSize, 1)};
}

// ---------------------------------------------------------------------------------------
// Param

Param::Param(const std::string& type, const std::string& name, bool instance)
    : magic_(kParamMagic), type_(type), name_(name), instance_(instance),
      props_(std::make_unique<PropertySet>(instance ? kOfxTypeParameterInstance
                                                     : kOfxTypeParameter)) {}

Param::~Param() { magic_ = kDead; }

// Zero for string, custom and non-valued types, which keep no numeric values.
int Param::value_count() const { return numeric_count(type_); }

bool Param::is_string() const {
  return type_ == kOfxParamTypeString || type_ == kOfxParamTypeCustom;
}

// Resets values_ to as many zeros as the type has components, then copies the default over them. A
// shorter default leaves the remaining zeros, and a longer one is cut off. Without a default
// property the zeros stay and text_ is left unchanged.
void Param::load_default() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int n = numeric_count(type_);
  values_.assign(static_cast<std::size_t>(n), 0.0);
  if (!props_->has(kOfxParamPropDefault)) return;
  if (is_string()) {
    text_ = props_->get_string(kOfxParamPropDefault);
  } else if (is_int_type(type_)) {
    // Integer defaults are widened to double, since every numeric value is stored as a double.
    const auto d = props_->get_ints(kOfxParamPropDefault);
    for (std::size_t i = 0; i < values_.size() && i < d.size(); ++i) values_[i] = d[i];
  } else {
    const auto d = props_->get_doubles(kOfxParamPropDefault);
    for (std::size_t i = 0; i < values_.size() && i < d.size(); ++i) values_[i] = d[i];
  }
}

void Param::reset_to_default() { load_default(); }

int Param::get_int(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= values_.size())
    throw Error("parameter " + name_ + " has no value " + std::to_string(index));
  // The cast drops any fraction, though values stored through set_doubles on integer types are
  // already whole.
  return static_cast<int>(values_[static_cast<std::size_t>(index)]);
}

double Param::get_double(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= values_.size())
    throw Error("parameter " + name_ + " has no value " + std::to_string(index));
  return values_[static_cast<std::size_t>(index)];
}

// A parameter with no values makes get_int throw, so this throws too.
bool Param::get_bool() const { return get_int(0) != 0; }

std::string Param::get_string() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_string()) throw Error("parameter " + name_ + " has no string value");
  return text_;
}

std::vector<double> Param::values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

void Param::set_doubles(const std::vector<double>& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (values.size() != values_.size())
    throw Error("parameter " + name_ + " takes " + std::to_string(values_.size()) + " values");
  values_ = values;
  if (is_int_type(type_))
    for (double& v : values_) v = std::trunc(v);
}

// Routes through set_doubles, so the count check and truncation apply to every integer setter
// below.
void Param::set_ints(const std::vector<int>& values) {
  set_doubles(std::vector<double>(values.begin(), values.end()));
}

void Param::set_int(int value) { set_ints({value}); }
void Param::set_double(double value) { set_doubles({value}); }
void Param::set_bool(bool value) { set_ints({value ? 1 : 0}); }
void Param::set_choice(int index) { set_ints({index}); }

void Param::set_string(const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_string()) throw Error("parameter " + name_ + " has no string value");
  text_ = value;
}

bool Param::enabled() const { return props_->get_int(kOfxParamPropEnabled) != 0; }
bool Param::secret() const { return props_->get_int(kOfxParamPropSecret) != 0; }

// Returns a copy of the log of every suite_set call, in call order.
std::vector<Param::PluginSet> Param::plugin_sets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sets_;
}

// Returns a copy of the key times, which suite_set keeps sorted and free of duplicates.
std::vector<double> Param::key_times() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_;
}

// Reads one output pointer per component from the caller's variadic arguments: a char** for string
// and custom types, int* for integer types and double* otherwise. A null pointer stops with
// kOfxStatErrValue, leaving earlier components already written.
OfxStatus Param::suite_get(std::va_list* args) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_valued(type_)) return kOfxStatErrUnsupported;
  if (is_string()) {
    char** out = va_arg(*args, char**);
    if (out == nullptr) return kOfxStatErrValue;
    // Host-owned: valid until the value changes.
    *out = const_cast<char*>(text_.c_str());
    return kOfxStatOK;
  }
  if (is_int_type(type_)) {
    for (double v : values_) {
      int* out = va_arg(*args, int*);
      if (out == nullptr) return kOfxStatErrValue;
      *out = static_cast<int>(v);
    }
  } else {
    for (double v : values_) {
      double* out = va_arg(*args, double*);
      if (out == nullptr) return kOfxStatErrValue;
      *out = v;
    }
  }
  return kOfxStatOK;
}

OfxStatus Param::suite_set(std::va_list* args, bool at_time, double time) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_valued(type_)) return kOfxStatErrUnsupported;
  // Every call is logged in sets_, whether or not it is at a time.
  PluginSet record;
  record.at_time = at_time;
  record.time = time;
  if (is_string()) {
    const char* text = va_arg(*args, const char*);
    text_ = text ? text : "";
    record.text = text_;
  } else if (is_int_type(type_)) {
    // Integer types read one int per component and store it as a double; the values are already
    // whole, so no truncation is needed.
    for (double& v : values_) v = va_arg(*args, int);
    record.values = values_;
  } else {
    for (double& v : values_) v = va_arg(*args, double);
    record.values = values_;
  }
  // A set at a time adds that time as a key only if no equal key exists, then re-sorts. For
  // example, a set at 3 on keys {1, 5} gives {1, 3, 5}.
  if (at_time && std::find(keys_.begin(), keys_.end(), time) == keys_.end()) {
    keys_.push_back(time);
    std::sort(keys_.begin(), keys_.end());
  }
  sets_.push_back(std::move(record));
  return kOfxStatOK;
}

OfxStatus Param::suite_num_keys(unsigned int* n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (n == nullptr) return kOfxStatErrValue;
  *n = static_cast<unsigned int>(keys_.size());
  return kOfxStatOK;
}

OfxStatus Param::suite_key_time(unsigned int nth, OfxTime* time) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The index is checked before the output pointer, so an out-of-range nth reports
  // kOfxStatErrBadIndex even with a null time.
  if (nth >= keys_.size()) return kOfxStatErrBadIndex;
  if (time == nullptr) return kOfxStatErrValue;
  *time = keys_[nth];
  return kOfxStatOK;
}

// Relies on keys_ being sorted. Direction 0 finds an exact match, a positive direction finds the
// first key after time, and a negative one finds the last key before it. With keys {1, 5, 9} and
// time 5 these give 1, 2 and 0. Time 0 with a negative direction leaves -1 and returns
// kOfxStatFailed.
OfxStatus Param::suite_key_index(OfxTime time, int direction, int* index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index == nullptr) return kOfxStatErrValue;
  *index = -1;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const double k = keys_[i];
    if ((direction == 0 && k == time) || (direction > 0 && k > time)) {
      *index = static_cast<int>(i);
      return kOfxStatOK;
    }
    if (direction < 0 && k < time) *index = static_cast<int>(i);
  }
  return *index >= 0 ? kOfxStatOK : kOfxStatFailed;
}

// Matches the time exactly; an absent time gives kOfxStatErrBadIndex.
OfxStatus Param::suite_delete_key(OfxTime time) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(keys_.begin(), keys_.end(), time);
  if (it == keys_.end()) return kOfxStatErrBadIndex;
  keys_.erase(it);
  return kOfxStatOK;
}

OfxStatus Param::suite_delete_all_keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
  return kOfxStatOK;
}

// Copying from itself returns at once, before scoped_lock would lock the same mutex twice.
// scoped_lock takes both locks together, so two copies running in opposite directions cannot
// deadlock.
OfxStatus Param::suite_copy_from(Param& from, OfxTime offset, const OfxRangeD* range) {
  if (&from == this) return kOfxStatOK;
  if (from.type_ != type_) return kOfxStatErrValue;
  std::scoped_lock lock(mutex_, from.mutex_);
  // Values and text are copied whole whatever the range; only keys are filtered. Keys inside the
  // inclusive range are shifted by offset, so keys {0, 10, 20}, range [5, 20] and offset 100 give
  // {110, 120}. The sets_ log is not copied.
  values_ = from.values_;
  text_ = from.text_;
  keys_.clear();
  for (double k : from.keys_)
    if (range == nullptr || (k >= range->min && k <= range->max)) keys_.push_back(k + offset);
  return kOfxStatOK;
}

// ---------------------------------------------------------------------------------------
// Effect

Effect::Effect(Plugin* plugin, const std::string& context, bool instance)
    : magic_(kEffectMagic), plugin_(plugin), context_(context), is_instance_(instance),
      param_set_tag_{kParamSetMagic, this},
      props_(std::make_unique<PropertySet>(instance ? kOfxTypeImageEffectInstance
                                                     : kOfxTypeImageEffect)),
      param_set_props_(std::make_unique<PropertySet>()) {
  // param_set_tag_ sits inside the effect, so its address can serve as the parameter set handle
  // that from_param_set maps back here. The set's own properties start with syncing off and an
  // empty page order.
  param_set_props_->add_int(kOfxPropParamSetNeedsSyncing, {0});
  param_set_props_->add_string(kOfxPluginPropParamPageOrder, {}, RW, VAR);
}

// Both tags are overwritten, so neither an effect handle nor a parameter set handle to this object
// passes its magic check.
Effect::~Effect() {
  magic_ = kDead;
  param_set_tag_.magic = kDead;
}

Host& Effect::host() { return plugin_->host(); }

Effect* Effect::from_handle(const void* handle) {
  auto* effect = static_cast<Effect*>(const_cast<void*>(handle));
  if (effect == nullptr || effect->magic_ != kEffectMagic) return nullptr;
  return effect;
}

// A parameter set handle points at the embedded tag, not at the effect, so the owner is read from
// the tag.
Effect* Effect::from_param_set(OfxParamSetHandle handle) {
  auto* tag = reinterpret_cast<ParamSetTag*>(handle);
  if (tag == nullptr || tag->magic != kParamSetMagic) return nullptr;
  return tag->owner;
}

// Linear search by name. suite_param_define rejects duplicates, so it never creates a second
// match.
Param* Effect::find_param(const std::string& name) {
  for (auto& p : params_)
    if (p->name() == name) return p.get();
  return nullptr;
}

Param& Effect::param(const std::string& name) {
  Param* p = find_param(name);
  if (!p) throw Error("effect has no parameter " + name);
  return *p;
}

// Names come back in definition order.
std::vector<std::string> Effect::param_names() const {
  std::vector<std::string> out;
  for (const auto& p : params_) out.push_back(p->name());
  return out;
}

Clip* Effect::find_clip(const std::string& name) {
  for (auto& c : clips_)
    if (c->name() == name) return c.get();
  return nullptr;
}

Clip& Effect::clip(const std::string& name) {
  Clip* c = find_clip(name);
  if (!c) throw Error("effect has no clip " + name);
  return *c;
}

std::vector<std::string> Effect::clip_names() const {
  std::vector<std::string> out;
  for (const auto& c : clips_) out.push_back(c->name());
  return out;
}

// Only descriptors accept definitions. Defining an existing name returns that clip's properties
// unchanged instead of adding a second clip. A new clip gets a null instance, which makes it a
// descriptor clip.
OfxStatus Effect::suite_clip_define(const char* name, OfxPropertySetHandle* props) {
  if (is_instance_) return kOfxStatErrBadHandle;
  if (name == nullptr || *name == '\0') return kOfxStatErrValue;
  Clip* clip = find_clip(name);
  if (clip == nullptr) {
    clips_.push_back(std::unique_ptr<Clip>(new Clip(name, nullptr)));
    clip = clips_.back().get();
    add_clip_descriptor_props(clip->properties(), name);
  }
  if (props) *props = clip->properties().handle();
  return kOfxStatOK;
}

// Unlike clips, a repeated name is an error here. The new descriptor parameter gets its property
// layout, but its values_ stay empty until load_default runs.
OfxStatus Effect::suite_param_define(const char* type, const char* name,
                                     OfxPropertySetHandle* props) {
  if (is_instance_) return kOfxStatErrBadHandle;
  if (type == nullptr || name == nullptr || *name == '\0') return kOfxStatErrValue;
  if (!is_param_type(type)) return kOfxStatErrUnknown;
  if (find_param(name) != nullptr) return kOfxStatErrExists;
  params_.push_back(std::unique_ptr<Param>(new Param(type, name, false)));
  Param& param = *params_.back();
  add_param_props(param.properties(), type, name);
  if (props) *props = param.properties().handle();
  return kOfxStatOK;
}

}  // namespace qvhost
