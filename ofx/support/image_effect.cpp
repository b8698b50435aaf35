// Effect descriptors, clips, images, image memory and the effect instance.

#include "ofxsImageEffect.h"

#include <string.h>

#include <new>

namespace OFX {

namespace Private {
// Null until set. Progress calls prefer the V2 table over V1, and time-line calls do nothing when
// their table is null.
OfxProgressSuiteV1 *gProgressSuiteV1 = 0;
OfxProgressSuiteV2 *gProgressSuiteV2 = 0;
OfxTimeLineSuiteV1 *gTimeLineSuite = 0;
}  // namespace Private

namespace {

// Every effect-suite call in this file goes through here, so a missing suite throws HostInadequate
// before any handle is used.
OfxImageEffectSuiteV1 &effectSuite() {
  if (!Private::gEffectSuite) throwHostMissingSuiteException(kOfxImageEffectSuite);
  return *Private::gEffectSuite;
}

// Any status but OK: out of memory is std::bad_alloc, the rest Exception::Suite.
void checkOK(OfxStatus stat) {
  if (stat == kOfxStatOK) return;
  if (stat == kOfxStatErrMemory) throw std::bad_alloc();
  throw Exception::Suite(stat);
}

// Writing at the index equal to the current dimension appends. For example, a property holding 2
// entries has dimension 2, so the value lands at index 2 and the count becomes 3; an empty
// property takes its first value at index 0.
void appendString(PropertySet &props, const char *name, const std::string &value) {
  props.propSetString(name, value, props.propGetDimension(name));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Enumeration mapping

FieldEnum mapStrToFieldEnum(const std::string &s) {
  // Unlike the other string mappers, an unrecognised field string throws std::invalid_argument
  // instead of falling back, so callers test for the empty string first.
  if (s == kOfxImageFieldNone) return eFieldNone;
  if (s == kOfxImageFieldBoth) return eFieldBoth;
  if (s == kOfxImageFieldLower) return eFieldLower;
  if (s == kOfxImageFieldUpper) return eFieldUpper;
  if (s == kOfxImageFieldSingle) return eFieldSingle;
  if (s == kOfxImageFieldDoubled) return eFieldDoubled;
  std::string what = "unknown field \"" + s + "\"";
  throw std::invalid_argument(what);
}

// Any unrecognised or empty context string maps to eContextNone.
ContextEnum mapToContextEnum(const std::string &s) {
  if (s == kOfxImageEffectContextGenerator) return eContextGenerator;
  if (s == kOfxImageEffectContextFilter) return eContextFilter;
  if (s == kOfxImageEffectContextTransition) return eContextTransition;
  if (s == kOfxImageEffectContextPaint) return eContextPaint;
  if (s == kOfxImageEffectContextGeneral) return eContextGeneral;
  if (s == kOfxImageEffectContextRetimer) return eContextRetimer;
  return eContextNone;
}

// eContextNone maps to the empty string, which addSupportedContext would append as is.
const char *mapContextEnumToStr(ContextEnum context) {
  switch (context) {
    case eContextGenerator: return kOfxImageEffectContextGenerator;
    case eContextFilter: return kOfxImageEffectContextFilter;
    case eContextTransition: return kOfxImageEffectContextTransition;
    case eContextPaint: return kOfxImageEffectContextPaint;
    case eContextGeneral: return kOfxImageEffectContextGeneral;
    case eContextRetimer: return kOfxImageEffectContextRetimer;
    case eContextNone: break;
  }
  return "";
}

// A value outside the enumerators falls back to a plain message.
const char *mapMessageTypeEnumToStr(Message::MessageTypeEnum type) {
  switch (type) {
    case Message::eMessageFatal: return kOfxMessageFatal;
    case Message::eMessageError: return kOfxMessageError;
    case Message::eMessageMessage: return kOfxMessageMessage;
    case Message::eMessageWarning: return kOfxMessageWarning;
    case Message::eMessageLog: return kOfxMessageLog;
    case Message::eMessageQuestion: return kOfxMessageQuestion;
  }
  return kOfxMessageMessage;
}

// Only OK, yes and no map to a reply. Any other status, including kOfxStatReplyDefault and all
// errors, maps to eMessageReplyFailed.
Message::MessageReplyEnum mapToMessageReplyEnum(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK: return Message::eMessageReplyOK;
    case kOfxStatReplyYes: return Message::eMessageReplyYes;
    case kOfxStatReplyNo: return Message::eMessageReplyNo;
    default: return Message::eMessageReplyFailed;
  }
}

// Any reason string other than plugin-edited or time, including an empty one, is treated as a user
// edit.
InstanceChangeReason mapToInstanceChangedReason(const std::string &s) {
  if (s == kOfxChangePluginEdited) return eChangePluginEdit;
  if (s == kOfxChangeTime) return eChangeTime;
  return eChangeUserEdit;
}

// Empty and "none" both give eBitDepthNone, while any other unrecognised non-empty string gives
// eBitDepthCustom.
BitDepthEnum mapStrToBitDepthEnum(const std::string &s) {
  if (s == kOfxBitDepthByte) return eBitDepthUByte;
  if (s == kOfxBitDepthShort) return eBitDepthUShort;
  if (s == kOfxBitDepthHalf) return eBitDepthHalf;
  if (s == kOfxBitDepthFloat) return eBitDepthFloat;
  if (s == kOfxBitDepthNone || s.empty()) return eBitDepthNone;
  return eBitDepthCustom;
}

// Both eBitDepthNone and eBitDepthCustom are written as kOfxBitDepthNone, so a custom depth does
// not survive a round trip through these two mappers.
const char *mapBitDepthEnumToStr(BitDepthEnum depth) {
  switch (depth) {
    case eBitDepthUByte: return kOfxBitDepthByte;
    case eBitDepthUShort: return kOfxBitDepthShort;
    case eBitDepthHalf: return kOfxBitDepthHalf;
    case eBitDepthFloat: return kOfxBitDepthFloat;
    case eBitDepthNone:
    case eBitDepthCustom: break;
  }
  return kOfxBitDepthNone;
}

// Same scheme as the depth mapper: empty or "none" gives None, and any other unknown string gives
// Custom.
PixelComponentEnum mapStrToPixelComponentEnum(const std::string &s) {
  if (s == kOfxImageComponentRGBA) return ePixelComponentRGBA;
  if (s == kOfxImageComponentRGB) return ePixelComponentRGB;
  if (s == kOfxImageComponentAlpha) return ePixelComponentAlpha;
  if (s == kOfxImageComponentNone || s.empty()) return ePixelComponentNone;
  return ePixelComponentCustom;
}

// None and Custom both map back to kOfxImageComponentNone.
const char *mapPixelComponentEnumToStr(PixelComponentEnum c) {
  switch (c) {
    case ePixelComponentRGBA: return kOfxImageComponentRGBA;
    case ePixelComponentRGB: return kOfxImageComponentRGB;
    case ePixelComponentAlpha: return kOfxImageComponentAlpha;
    case ePixelComponentNone:
    case ePixelComponentCustom: break;
  }
  return kOfxImageComponentNone;
}

namespace {

// Anything not premultiplied or unpremultiplied, including an empty string, counts as opaque.
PreMultiplicationEnum mapStrToPreMultiplication(const std::string &s) {
  if (s == kOfxImagePreMultiplied) return eImagePreMultiplied;
  if (s == kOfxImageUnPreMultiplied) return eImageUnPreMultiplied;
  return eImageOpaque;
}

const char *mapPreMultiplicationToStr(PreMultiplicationEnum v) {
  switch (v) {
    case eImagePreMultiplied: return kOfxImagePreMultiplied;
    case eImageUnPreMultiplied: return kOfxImageUnPreMultiplied;
    case eImageOpaque: break;
  }
  return kOfxImageOpaque;
}

const char *mapFieldEnumToStr(FieldEnum v) {
  switch (v) {
    case eFieldNone: return kOfxImageFieldNone;
    case eFieldBoth: return kOfxImageFieldBoth;
    case eFieldLower: return kOfxImageFieldLower;
    case eFieldUpper: return kOfxImageFieldUpper;
    case eFieldSingle: return kOfxImageFieldSingle;
    case eFieldDoubled: return kOfxImageFieldDoubled;
  }
  return kOfxImageFieldNone;
}

// None and Custom have 0 components. That makes an image's _pixelBytes 0, which getPixelAddress
// treats as having no addressable pixels.
int componentCount(PixelComponentEnum c) {
  switch (c) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    default: return 0;
  }
}

// Half shares 2 bytes with unsigned short. For example, RGBA float gives 4 × 4 = 16 bytes per
// pixel, and RGB byte gives 3.
int bytesPerComponent(BitDepthEnum d) {
  switch (d) {
    case eBitDepthUByte: return 1;
    case eBitDepthUShort:
    case eBitDepthHalf: return 2;
    case eBitDepthFloat: return 4;
    default: return 0;
  }
}

}  // namespace

// Returns null when there is no host, no fetch function, or the host lacks the suite and optional
// is true. A required suite that is absent throws HostInadequate instead.
const void *fetchSuite(const char *suiteName, int suiteVersion, bool optional) {
  const void *suite = 0;
  if (Private::gHost && Private::gHost->fetchSuite)
    suite = Private::gHost->fetchSuite(Private::gHost->host, suiteName, suiteVersion);
  if (!suite && !optional) throwHostMissingSuiteException(suiteName);
  return suite;
}

// ---------------------------------------------------------------------------------------
// Host description

namespace {
// A single process-wide description; getImageEffectHostDescription hands every caller a pointer to
// this same object.
ImageEffectHostDescription gHostDescription;
}

ImageEffectHostDescription *getImageEffectHostDescription() { return &gHostDescription; }

// Linear search over the supported list; the lists are short.
bool ImageEffectHostDescription::supportsPixelComponent(const PixelComponentEnum component) const {
  for (PixelComponentEnum c : _supportedComponents)
    if (c == component) return true;
  return false;
}

bool ImageEffectHostDescription::supportsBitDepth(const BitDepthEnum bitDepth) const {
  for (BitDepthEnum d : _supportedPixelDepths)
    if (d == bitDepth) return true;
  return false;
}

bool ImageEffectHostDescription::supportsContext(const ContextEnum context) const {
  for (ContextEnum c : _supportedContexts)
    if (c == context) return true;
  return false;
}

// The first listed depth serves as the default, so the order of _supportedPixelDepths matters. An
// empty list gives eBitDepthNone.
BitDepthEnum ImageEffectHostDescription::getDefaultPixelDepth() const {
  return _supportedPixelDepths.empty() ? eBitDepthNone : _supportedPixelDepths.front();
}

PixelComponentEnum ImageEffectHostDescription::getDefaultPixelComponent() const {
  return _supportedComponents.empty() ? ePixelComponentNone : _supportedComponents.front();
}

// ---------------------------------------------------------------------------------------
// Descriptors

ClipDescriptor::ClipDescriptor(const std::string &name, OfxPropertySetHandle props)
    : _clipName(name), _clipProps(props) {}

void ClipDescriptor::setLabel(const std::string &label) { _clipProps.propSetString(kOfxPropLabel, label); }

void ClipDescriptor::setLabels(const std::string &label, const std::string &shortLabel,
                               const std::string &longLabel) {
  _clipProps.propSetString(kOfxPropLabel, label);
  _clipProps.propSetString(kOfxPropShortLabel, shortLabel);
  _clipProps.propSetString(kOfxPropLongLabel, longLabel);
}

// Any value other than Both or Single is written as Doubled.
void ClipDescriptor::setFieldExtraction(FieldExtractionEnum v) {
  const char *s = v == eFieldExtractBoth ? kOfxImageFieldBoth
                  : v == eFieldExtractSingle ? kOfxImageFieldSingle
                                             : kOfxImageFieldDoubled;
  _clipProps.propSetString(kOfxImageClipPropFieldExtraction, s);
}

// The enum goes through mapPixelComponentEnumToStr, so Custom is appended as
// kOfxImageComponentNone. Use the string overload for custom component names.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum v) {
  addSupportedComponent(std::string(mapPixelComponentEnumToStr(v)));
}

void ClipDescriptor::addSupportedComponent(const std::string &comp) {
  appendString(_clipProps, kOfxImageEffectPropSupportedComponents, comp);
}

void ClipDescriptor::setTemporalClipAccess(bool v) {
  _clipProps.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}

void ClipDescriptor::setOptional(bool v) { _clipProps.propSetInt(kOfxImageClipPropOptional, v ? 1 : 0); }

void ClipDescriptor::setSupportsTiles(bool v) { _clipProps.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0); }

void ClipDescriptor::setIsMask(bool v) { _clipProps.propSetInt(kOfxImageClipPropIsMask, v ? 1 : 0); }

// The property set must be fetched before anything reads _effectProps. A failure in either suite
// call throws out of the constructor.
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : _effectHandle(handle) {
  OfxPropertySetHandle props = 0;
  checkOK(effectSuite().getPropertySet(handle, &props));
  _effectProps.propSetHandle(props);
  OfxParamSetHandle paramSet = 0;
  checkOK(effectSuite().getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
}

// Deletes the descriptors created by defineClip, so pointers it returned must not be used after
// the effect descriptor is gone.
ImageEffectDescriptor::~ImageEffectDescriptor() {
  for (auto &entry : _definedClips) delete entry.second;
}

void ImageEffectDescriptor::setLabel(const std::string &label) { _effectProps.propSetString(kOfxPropLabel, label); }

void ImageEffectDescriptor::setLabels(const std::string &label, const std::string &shortLabel,
                                      const std::string &longLabel) {
  _effectProps.propSetString(kOfxPropLabel, label);
  _effectProps.propSetString(kOfxPropShortLabel, shortLabel);
  _effectProps.propSetString(kOfxPropLongLabel, longLabel);
}

// Version properties came with API 1.2; older hosts may not know them.
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string &versionLabel) {
  _effectProps.propSetInt(kOfxPropVersion, major, 0, false);
  _effectProps.propSetInt(kOfxPropVersion, minor, 1, false);
  _effectProps.propSetInt(kOfxPropVersion, micro, 2, false);
  _effectProps.propSetInt(kOfxPropVersion, build, 3, false);
  _effectProps.propSetString(kOfxPropVersionLabel, versionLabel, 0, false);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string &group) {
  _effectProps.propSetString(kOfxImageEffectPluginPropGrouping, group);
}

void ImageEffectDescriptor::setPluginDescription(const std::string &description) {
  _effectProps.propSetString(kOfxPropPluginDescription, description, 0, false);
}

// Appends without checking for duplicates, so adding the same context twice stores it twice.
void ImageEffectDescriptor::addSupportedContext(ContextEnum v) {
  appendString(_effectProps, kOfxImageEffectPropSupportedContexts, mapContextEnumToStr(v));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum v) {
  appendString(_effectProps, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToStr(v));
}

void ImageEffectDescriptor::addSupportedOpenGLBitDepth(BitDepthEnum) {}

// Any value other than unsafe or instance-safe is written as fully safe.
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum v) {
  const char *s = v == eRenderUnsafe ? kOfxImageEffectRenderUnsafe
                  : v == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                             : kOfxImageEffectRenderFullySafe;
  _effectProps.propSetString(kOfxImageEffectPluginRenderThreadSafety, s);
}

// Records the parameter by its name.
void ImageEffectDescriptor::addClipPreferencesSlaveParam(ParamDescriptor &p) {
  appendString(_effectProps, kOfxImageEffectPropClipPreferencesSlaveParam, p.getName());
}

void ImageEffectDescriptor::setSingleInstance(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropSingleInstance, v ? 1 : 0);
}
void ImageEffectDescriptor::setHostFrameThreading(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsTiles(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropTemporalClipAccess, v ? 1 : 0);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
  _effectProps.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsOpenCLBuffersRender(bool) {}
void ImageEffectDescriptor::setSupportsOpenCLImagesRender(bool) {}
void ImageEffectDescriptor::setSupportsCudaRender(bool) {}
void ImageEffectDescriptor::setSupportsCudaStream(bool) {}
void ImageEffectDescriptor::setSupportsMetalRender(bool) {}

// Repeat calls with the same name return the same descriptor without defining the clip again. The
// per-clip property names use the same prefixes ClipPreferencesSetter falls back to; for example,
// clip "Source" gets "OfxImageClipPropDepth_Source". Nothing is stored if clipDefine throws.
ClipDescriptor *ImageEffectDescriptor::defineClip(const std::string &name) {
  auto it = _definedClips.find(name);
  if (it != _definedClips.end()) return it->second;
  OfxPropertySetHandle props = 0;
  checkOK(effectSuite().clipDefine(_effectHandle, name.c_str(), &props));
  ClipDescriptor *clip = new ClipDescriptor(name, props);
  _definedClips[name] = clip;
  _clipComponentsPropNames[name] = "OfxImageClipPropComponents_" + name;
  _clipDepthPropNames[name] = "OfxImageClipPropDepth_" + name;
  _clipPARPropNames[name] = "OfxImageClipPropPAR_" + name;
  _clipROIPropNames[name] = "OfxImageClipPropRoI_" + name;
  _clipFrameRangePropNames[name] = "OfxImageClipPropFrameRange_" + name;
  return clip;
}

// The descriptor is kept even when the host lacks overlays, and any earlier one is replaced. The
// main entry is published only when desc is non-null and the host supports overlays.
void ImageEffectDescriptor::setOverlayInteractDescriptor(EffectOverlayDescriptor *desc) {
  _overlayDescriptor.reset(desc);
  if (desc && getImageEffectHostDescription()->supportsOverlays)
    _effectProps.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1,
                                reinterpret_cast<void *>(desc->getMainEntry()));
}

// ---------------------------------------------------------------------------------------
// Images

ImageBase::ImageBase(OfxPropertySetHandle props) : _imageProps(props) {
  // Every property is read once here, so an image's fields are a snapshot taken at fetch time.
  _pixelComponentsProperty = _imageProps.propGetString(kOfxImageEffectPropComponents);
  _pixelComponents = mapStrToPixelComponentEnum(_pixelComponentsProperty);
  _pixelComponentCount = componentCount(_pixelComponents);
  _pixelDepth = mapStrToBitDepthEnum(_imageProps.propGetString(kOfxImageEffectPropPixelDepth));
  _preMultiplication = mapStrToPreMultiplication(_imageProps.propGetString(kOfxImageEffectPropPreMultiplication));
  _renderScale.x = _imageProps.propGetDouble(kOfxImageEffectPropRenderScale, 0);
  _renderScale.y = _imageProps.propGetDouble(kOfxImageEffectPropRenderScale, 1);
  _pixelAspectRatio = _imageProps.propGetDouble(kOfxImagePropPixelAspectRatio);
  _regionOfDefinition.x1 = _imageProps.propGetInt(kOfxImagePropRegionOfDefinition, 0);
  _regionOfDefinition.y1 = _imageProps.propGetInt(kOfxImagePropRegionOfDefinition, 1);
  _regionOfDefinition.x2 = _imageProps.propGetInt(kOfxImagePropRegionOfDefinition, 2);
  _regionOfDefinition.y2 = _imageProps.propGetInt(kOfxImagePropRegionOfDefinition, 3);
  _bounds.x1 = _imageProps.propGetInt(kOfxImagePropBounds, 0);
  _bounds.y1 = _imageProps.propGetInt(kOfxImagePropBounds, 1);
  _bounds.x2 = _imageProps.propGetInt(kOfxImagePropBounds, 2);
  _bounds.y2 = _imageProps.propGetInt(kOfxImagePropBounds, 3);
  // For example, RGBA with float depth gives 4 × 4 = 16 bytes per pixel. Unknown components or
  // depth give 0.
  _pixelBytes = _pixelComponentCount * bytesPerComponent(_pixelDepth);
  _rowBytes = _imageProps.propGetInt(kOfxImagePropRowBytes, false);
  std::string field = _imageProps.propGetString(kOfxImagePropField);
  // Plug-ins written for the established support library expect an upper field to be
  // reported as the lower one, so it is.
  _field = field == kOfxImageFieldUpper ? eFieldLower : field.empty() ? eFieldNone : mapStrToFieldEnum(field);
  _uniqueID = _imageProps.propGetString(kOfxImagePropUniqueIdentifier);
}

ImageBase::~ImageBase() {}

Image::Image(OfxPropertySetHandle props) : ImageBase(props) {
  // The pixel pointer stays valid only while the image is held; the destructor releases it.
  _pixelData = _imageProps.propGetPointer(kOfxImagePropData);
}

// Releasing the handle here means each Image from fetchImage must be deleted exactly once. The
// release is skipped when the effect suite is gone.
Image::~Image() {
  if (Private::gEffectSuite) Private::gEffectSuite->clipReleaseImage(_imageProps.propSetHandle());
}

// Returns null for no data, zero-sized pixels, or coordinates outside bounds, where x2 and y2 are
// exclusive. The offset is computed in ptrdiff_t so large rows do not overflow int. For example,
// bounds starting at (0,0) with 1600 row bytes and 16-byte pixels put (3,2) at 2 × 1600 + 3 × 16 =
// 3248.
const void *Image::getPixelAddress(int x, int y) const {
  if (!_pixelData || x < _bounds.x1 || x >= _bounds.x2 || y < _bounds.y1 || y >= _bounds.y2 || _pixelBytes == 0)
    return 0;
  ptrdiff_t offset = static_cast<ptrdiff_t>(y - _bounds.y1) * _rowBytes +
                     static_cast<ptrdiff_t>(x - _bounds.x1) * _pixelBytes;
  return static_cast<const char *>(_pixelData) + offset;
}

// Forwards to the const overload so the bounds check lives in one place.
void *Image::getPixelAddress(int x, int y) {
  return const_cast<void *>(static_cast<const Image *>(this)->getPixelAddress(x, y));
}

// ---------------------------------------------------------------------------------------
// Clips

Clip::Clip(ImageEffect *effect, const std::string &name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : _clipName(name), _clipProps(props), _clipHandle(handle), _effect(effect) {}

Clip::~Clip() {}

void Clip::getLabel(std::string &label) const { label = _clipProps.propGetString(kOfxPropLabel); }

void Clip::getLabels(std::string &label, std::string &shortLabel, std::string &longLabel) const {
  label = _clipProps.propGetString(kOfxPropLabel);
  shortLabel = _clipProps.propGetString(kOfxPropShortLabel);
  longLabel = _clipProps.propGetString(kOfxPropLongLabel);
}

// Clip getters read the host's current property on every call; nothing is cached.
BitDepthEnum Clip::getPixelDepth() const {
  return mapStrToBitDepthEnum(_clipProps.propGetString(kOfxImageEffectPropPixelDepth));
}

BitDepthEnum Clip::getUnmappedPixelDepth() const {
  return mapStrToBitDepthEnum(_clipProps.propGetString(kOfxImageClipPropUnmappedPixelDepth));
}

PixelComponentEnum Clip::getPixelComponents() const {
  return mapStrToPixelComponentEnum(getPixelComponentsProperty());
}

PixelComponentEnum Clip::getUnmappedPixelComponents() const {
  return mapStrToPixelComponentEnum(getUnmappedPixelComponentsProperty());
}

int Clip::getPixelComponentCount() const { return componentCount(getPixelComponents()); }

std::string Clip::getPixelComponentsProperty() const {
  return _clipProps.propGetString(kOfxImageEffectPropComponents);
}

std::string Clip::getUnmappedPixelComponentsProperty() const {
  return _clipProps.propGetString(kOfxImageClipPropUnmappedComponents);
}

PreMultiplicationEnum Clip::getPreMultiplication() const {
  return mapStrToPreMultiplication(_clipProps.propGetString(kOfxImageEffectPropPreMultiplication));
}

// Read without throwing. A missing or empty value gives eFieldNone, but an unrecognised non-empty
// string still throws from mapStrToFieldEnum.
FieldEnum Clip::getFieldOrder() const {
  std::string s = _clipProps.propGetString(kOfxImageClipPropFieldOrder, false);
  return s.empty() ? eFieldNone : mapStrToFieldEnum(s);
}

bool Clip::isConnected() const { return _clipProps.propGetInt(kOfxImageClipPropConnected) != 0; }

bool Clip::hasContinuousSamples() const {
  return _clipProps.propGetInt(kOfxImageClipPropContinuousSamples) != 0;
}

double Clip::getPixelAspectRatio() const { return _clipProps.propGetDouble(kOfxImagePropPixelAspectRatio); }

double Clip::getFrameRate() const { return _clipProps.propGetDouble(kOfxImageEffectPropFrameRate); }

double Clip::getUnmappedFrameRate() const { return _clipProps.propGetDouble(kOfxImageEffectPropUnmappedFrameRate); }

// Index 0 holds the first frame and index 1 the last.
OfxRangeD Clip::getFrameRange() const {
  OfxRangeD r;
  r.min = _clipProps.propGetDouble(kOfxImageEffectPropFrameRange, 0);
  r.max = _clipProps.propGetDouble(kOfxImageEffectPropFrameRange, 1);
  return r;
}

OfxRangeD Clip::getUnmappedFrameRange() const {
  OfxRangeD r;
  r.min = _clipProps.propGetDouble(kOfxImageEffectPropUnmappedFrameRange, 0);
  r.max = _clipProps.propGetDouble(kOfxImageEffectPropUnmappedFrameRange, 1);
  return r;
}

// Unlike the property getters, a failure here always throws.
OfxRectD Clip::getRegionOfDefinition(double t) {
  OfxRectD rod = {0, 0, 0, 0};
  checkOK(effectSuite().clipGetRegionOfDefinition(_clipHandle, t, &rod));
  return rod;
}

// Forwards a null bounds pointer, so no region is passed to the host.
Image *Clip::fetchImage(double t) { return fetchImage(t, static_cast<const OfxRectD *>(0)); }

Image *Clip::fetchImage(double t, const OfxRectD &bounds) { return fetchImage(t, &bounds); }

// kOfxStatFailed means no image and returns null; any other error throws. The caller owns the
// returned Image, and deleting it releases the host image.
Image *Clip::fetchImage(double t, const OfxRectD *bounds) {
  OfxPropertySetHandle imageProps = 0;
  OfxStatus stat = effectSuite().clipGetImage(_clipHandle, t, bounds, &imageProps);
  if (stat == kOfxStatFailed) return 0;  // no image there
  checkOK(stat);
  if (!imageProps) return 0;
  try {
    return new Image(imageProps);
  } catch (...) {
    // The image object never took the handle: give it back here.
    effectSuite().clipReleaseImage(imageProps);
    throw;
  }
}

// ---------------------------------------------------------------------------------------
// Image memory

ImageMemory::ImageMemory(size_t nBytes, ImageEffect *associatedEffect) : _handle(0) {
  // A null effect handle is passed when no effect is associated. A memory error, or success
  // without a handle, throws std::bad_alloc; other errors throw Exception::Suite.
  OfxStatus stat = effectSuite().imageMemoryAlloc(associatedEffect ? associatedEffect->getHandle() : 0, nBytes,
                                                  &_handle);
  if (stat == kOfxStatErrMemory || (stat == kOfxStatOK && !_handle)) throw std::bad_alloc();
  checkOK(stat);
}

ImageMemory::~ImageMemory() {
  // Frees only a handle that was obtained, and only while the suite is still present.
  if (_handle && Private::gEffectSuite) Private::gEffectSuite->imageMemoryFree(_handle);
}

// Each successful lock must be paired with unlock. The returned pointer is the host's, not owned
// here.
void *ImageMemory::lock() {
  void *ptr = 0;
  OfxStatus stat = effectSuite().imageMemoryLock(_handle, &ptr);
  if (stat == kOfxStatErrMemory) throw std::bad_alloc();
  checkOK(stat);
  return ptr;
}

// The unlock status is ignored.
void ImageMemory::unlock() { effectSuite().imageMemoryUnlock(_handle); }

// ---------------------------------------------------------------------------------------
// Clip preferences

ClipPreferencesSetter::ClipPreferencesSetter(OfxPropertySetHandle outArgs,
                                             const std::map<std::string, std::string> &depthPropNames,
                                             const std::map<std::string, std::string> &componentPropNames,
                                             const std::map<std::string, std::string> &PARPropNames)
    : _outArgs(outArgs),
      _doneSomething(false),
      _depthPropNames(depthPropNames),
      _componentPropNames(componentPropNames),
      _PARPropNames(PARPropNames) {}

// The property name for a clip: from the descriptor's table, else built from the name.
const std::string &ClipPreferencesSetter::extractValueForName(const std::map<std::string, std::string> &names,
                                                              const char *prefix, const std::string &clipName) {
  // Returns a reference either into the table or to _scratch. The next call overwrites _scratch,
  // so each setter uses the name immediately. For example, a clip "Mask" missing from the table
  // yields "OfxImageClipPropPAR_Mask".
  auto it = names.find(clipName);
  if (it != names.end()) return it->second;
  _scratch = std::string(prefix) + clipName;
  return _scratch;
}

void ClipPreferencesSetter::setClipComponents(Clip &clip, PixelComponentEnum comps) {
  // Every setter marks _doneSomething before writing, so it records that at least one preference
  // was set.
  _doneSomething = true;
  const std::string &name = extractValueForName(_componentPropNames, "OfxImageClipPropComponents_", clip.name());
  _outArgs.propSetString(name.c_str(), mapPixelComponentEnumToStr(comps));
}

void ClipPreferencesSetter::setClipBitDepth(Clip &clip, BitDepthEnum bitDepth) {
  _doneSomething = true;
  const std::string &name = extractValueForName(_depthPropNames, "OfxImageClipPropDepth_", clip.name());
  _outArgs.propSetString(name.c_str(), mapBitDepthEnumToStr(bitDepth));
}

void ClipPreferencesSetter::setPixelAspectRatio(Clip &clip, double PAR) {
  _doneSomething = true;
  const std::string &name = extractValueForName(_PARPropNames, "OfxImageClipPropPAR_", clip.name());
  _outArgs.propSetDouble(name.c_str(), PAR);
}

// Output-wide preferences use fixed property names, with no per-clip lookup.
void ClipPreferencesSetter::setOutputFrameRate(double v) {
  _doneSomething = true;
  _outArgs.propSetDouble(kOfxImageEffectPropFrameRate, v);
}

void ClipPreferencesSetter::setOutputPremultiplication(PreMultiplicationEnum v) {
  _doneSomething = true;
  _outArgs.propSetString(kOfxImageEffectPropPreMultiplication, mapPreMultiplicationToStr(v));
}

void ClipPreferencesSetter::setOutputHasContinousSamples(bool v) {
  _doneSomething = true;
  _outArgs.propSetInt(kOfxImageClipPropContinuousSamples, v ? 1 : 0);
}

void ClipPreferencesSetter::setOutputFrameVarying(bool v) {
  _doneSomething = true;
  _outArgs.propSetInt(kOfxImageEffectFrameVarying, v ? 1 : 0);
}

void ClipPreferencesSetter::setOutputFielding(FieldEnum v) {
  _doneSomething = true;
  _outArgs.propSetString(kOfxImageClipPropFieldOrder, mapFieldEnumToStr(v));
}

// ---------------------------------------------------------------------------------------
// The effect instance

ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : _effectHandle(handle), _context(eContextNone), _progressStartSuccess(false) {
  // The property set must be in place before the context is read and before the instance pointer
  // is stored.
  OfxPropertySetHandle props = 0;
  checkOK(effectSuite().getPropertySet(handle, &props));
  _effectProps.propSetHandle(props);
  _context = mapToContextEnum(_effectProps.propGetString(kOfxImageEffectPropContext));
  // Stores this object's address in the instance-data property of the effect's own property set.
  _effectProps.propSetPointer(kOfxPropInstanceData, this);
  OfxParamSetHandle paramSet = 0;
  checkOK(effectSuite().getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
}

// Deletes every clip fetchClip created; Clip pointers obtained from this effect become invalid.
ImageEffect::~ImageEffect() {
  for (auto &entry : _fetchedClips) delete entry.second;
}

// Index 0 is x and index 1 is y; the extent and offset getters below follow the same pattern.
OfxPointD ImageEffect::getProjectSize() const {
  OfxPointD v;
  v.x = _effectProps.propGetDouble(kOfxImageEffectPropProjectSize, 0);
  v.y = _effectProps.propGetDouble(kOfxImageEffectPropProjectSize, 1);
  return v;
}

OfxPointD ImageEffect::getProjectOffset() const {
  OfxPointD v;
  v.x = _effectProps.propGetDouble(kOfxImageEffectPropProjectOffset, 0);
  v.y = _effectProps.propGetDouble(kOfxImageEffectPropProjectOffset, 1);
  return v;
}

OfxPointD ImageEffect::getProjectExtent() const {
  OfxPointD v;
  v.x = _effectProps.propGetDouble(kOfxImageEffectPropProjectExtent, 0);
  v.y = _effectProps.propGetDouble(kOfxImageEffectPropProjectExtent, 1);
  return v;
}

double ImageEffect::getProjectPixelAspectRatio() const {
  return _effectProps.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio);
}

double ImageEffect::getEffectDuration() const {
  return _effectProps.propGetDouble(kOfxImageEffectInstancePropEffectDuration);
}

double ImageEffect::getFrameRate() const { return _effectProps.propGetDouble(kOfxImageEffectPropFrameRate); }

bool ImageEffect::isInteractive() const { return _effectProps.propGetInt(kOfxPropIsInteractive) != 0; }

void ImageEffect::setSequentialRender(bool v) {
  _effectProps.propSetInt(kOfxImageEffectInstancePropSequentialRender, v ? 1 : 0);
}

bool ImageEffect::getSequentialRender() const {
  return _effectProps.propGetInt(kOfxImageEffectInstancePropSequentialRender) != 0;
}

void ImageEffect::setSupportsTiles(bool v) { _effectProps.propSetInt(kOfxImageEffectPropSupportsTiles, v ? 1 : 0); }

bool ImageEffect::getSupportsTiles() const { return _effectProps.propGetInt(kOfxImageEffectPropSupportsTiles) != 0; }

void ImageEffect::setParamSetNeedsSyncing() {
  // Written without throwing, so a host that does not know the property is ignored.
  getParamSetProps().propSetInt(kOfxPropParamSetNeedsSyncing, 1, false);
}

// The text goes as an argument of a "%s" format, so a '%' in it is shown as it is
// rather than read as a conversion.
Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string &id,
                                                   const std::string &msg) {
  // Without the V1 message suite, the call returns a failed reply instead of throwing.
  if (!Private::gMessageSuite) return Message::eMessageReplyFailed;
  OfxStatus stat = Private::gMessageSuite->message(_effectHandle, mapMessageTypeEnumToStr(type), id.c_str(), "%s",
                                                   msg.c_str());
  return mapToMessageReplyEnum(stat);
}

Message::MessageReplyEnum ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string &id,
                                                            const std::string &msg) {
  // Persistent messages need the V2 suite; without it, the reply is failed.
  if (!Private::gMessageSuiteV2) return Message::eMessageReplyFailed;
  OfxStatus stat = Private::gMessageSuiteV2->setPersistentMessage(_effectHandle, mapMessageTypeEnumToStr(type),
                                                                  id.c_str(), "%s", msg.c_str());
  return mapToMessageReplyEnum(stat);
}

Message::MessageReplyEnum ImageEffect::clearPersistentMessage() {
  if (!Private::gMessageSuiteV2) return Message::eMessageReplyFailed;
  return mapToMessageReplyEnum(Private::gMessageSuiteV2->clearPersistentMessage(_effectHandle));
}

// The mutex guards the cache, so concurrent first calls create a single Clip for a name. Any
// non-OK status, including out-of-memory, throws Exception::Suite here. Some hosts return no
// property set with the handle, so it is fetched separately.
Clip *ImageEffect::fetchClip(const std::string &name) {
  std::lock_guard<std::mutex> lock(_clipMutex);
  auto it = _fetchedClips.find(name);
  if (it != _fetchedClips.end()) return it->second;
  OfxImageClipHandle clipHandle = 0;
  OfxPropertySetHandle props = 0;
  OfxStatus stat = effectSuite().clipGetHandle(_effectHandle, name.c_str(), &clipHandle, &props);
  if (stat != kOfxStatOK) throw Exception::Suite(stat);
  if (!props) checkOK(effectSuite().clipGetPropertySet(clipHandle, &props));
  Clip *clip = new Clip(this, name, clipHandle, props);
  _fetchedClips[name] = clip;
  return clip;
}

// Any non-zero answer from the host counts as an abort request.
bool ImageEffect::abort() const { return effectSuite().abort(_effectHandle) != 0; }

// An interact already in the list is not added again.
void ImageEffect::addOverlayInteract(OverlayInteract *interact) {
  std::lock_guard<std::mutex> lock(_overlayMutex);
  for (OverlayInteract *o : _overlayInteracts)
    if (o == interact) return;
  _overlayInteracts.push_back(interact);
}

// std::list::remove drops every matching entry.
void ImageEffect::removeOverlayInteract(OverlayInteract *interact) {
  std::lock_guard<std::mutex> lock(_overlayMutex);
  _overlayInteracts.remove(interact);
}

// The list is copied under the lock and then walked unlocked, so a requestRedraw that adds or
// removes overlays does not block on the non-recursive _overlayMutex.
void ImageEffect::redrawOverlays() {
  std::list<OverlayInteract *> overlays;
  {
    std::lock_guard<std::mutex> lock(_overlayMutex);
    overlays = _overlayInteracts;
  }
  for (OverlayInteract *o : overlays) o->requestRedraw();
}

// V2 is preferred over V1. With neither suite, the status stays failed, the flag stays false, and
// later update and end calls do nothing.
void ImageEffect::progressStart(const std::string &message, const std::string &messageid) {
  OfxStatus stat = kOfxStatFailed;
  if (Private::gProgressSuiteV2)
    stat = Private::gProgressSuiteV2->progressStart(_effectHandle, message.c_str(), messageid.c_str());
  else if (Private::gProgressSuiteV1)
    stat = Private::gProgressSuiteV1->progressStart(_effectHandle, message.c_str());
  _progressStartSuccess = stat == kOfxStatOK;
}

void ImageEffect::progressEnd() {
  // A progressStart that failed is never ended.
  if (!_progressStartSuccess) return;
  if (Private::gProgressSuiteV2)
    Private::gProgressSuiteV2->progressEnd(_effectHandle);
  else if (Private::gProgressSuiteV1)
    Private::gProgressSuiteV1->progressEnd(_effectHandle);
  _progressStartSuccess = false;
}

bool ImageEffect::progressUpdate(double t) {
  // Without a started progress, this reports "keep going". For example, with no progress suite it
  // always returns true.
  if (!_progressStartSuccess) return true;
  OfxStatus stat = kOfxStatOK;
  if (Private::gProgressSuiteV2)
    stat = Private::gProgressSuiteV2->progressUpdate(_effectHandle, t);
  else if (Private::gProgressSuiteV1)
    stat = Private::gProgressSuiteV1->progressUpdate(_effectHandle, t);
  // Only kOfxStatReplyNo stops the work; any other status, errors included, continues.
  return stat != kOfxStatReplyNo;
}

double ImageEffect::timeLineGetTime() {
  double t = 0;
  // Returns 0 when the suite is missing or the call fails.
  if (!Private::gTimeLineSuite || Private::gTimeLineSuite->getTime(_effectHandle, &t) != kOfxStatOK) t = 0;
  return t;
}

void ImageEffect::timeLineGotoTime(double t) {
  if (Private::gTimeLineSuite) Private::gTimeLineSuite->gotoTime(_effectHandle, t);
}

void ImageEffect::timeLineGetBounds(double &t1, double &t2) {
  // Without the suite, t1 and t2 keep whatever values the caller passed in.
  if (Private::gTimeLineSuite) Private::gTimeLineSuite->getTimeBounds(_effectHandle, &t1, &t2);
}

void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments &) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments &) {}
// Default answers for an effect that overrides nothing: not an identity and no region of
// definition. Both return false and leave their output arguments unchanged.
bool ImageEffect::isIdentity(const IsIdentityArguments &, Clip *&, double &) { return false; }
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments &, OfxRectD &) { return false; }
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments &, RegionOfInterestSetter &) {}
void ImageEffect::getFramesNeeded(const FramesNeededArguments &, FramesNeededSetter &) {}
void ImageEffect::getClipPreferences(ClipPreferencesSetter &) {}
void ImageEffect::beginEdit() {}
void ImageEffect::endEdit() {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::changedParam(const InstanceChangedArgs &, const std::string &) {}
void ImageEffect::changedClip(const InstanceChangedArgs &, const std::string &) {}
void ImageEffect::endChanged(InstanceChangeReason) {}
// The default interpolation ignores time and returns the first key's value.
std::string ImageEffect::interpolateCustomParam(const InterpolateCustomArgs &args, const std::string &) {
  return args.value1;
}
// Returns false and leaves the range unchanged.
bool ImageEffect::getTimeDomain(OfxRangeD &) { return false; }

}  // namespace OFX
