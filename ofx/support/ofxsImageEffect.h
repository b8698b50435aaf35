/*
 * Declares the plug-in side of an image-effect API. Factory classes made with
 * mDeclarePluginFactory are listed by Plugin::getPluginIDs. Each factory describes its effect into
 * an ImageEffectDescriptor, which defines clips and keeps per-clip property-name maps. Each
 * factory also hands the host a static main entry that forwards actions, with the factory's UID,
 * to Private::mainEntryStr. An ImageEffect subclass then serves one instance: the host's actions
 * arrive as calls to its virtual handlers, with argument structs or setter objects. The effect
 * fetches clips by name and caches them, while images fetched from a clip belong to the caller.
 */
#ifndef QV_OFXS_IMAGE_EFFECT_H
#define QV_OFXS_IMAGE_EFFECT_H

// Image effects: plug-in factories, effect descriptors, clips, images and the effect
// instance whose virtual handlers receive the host's actions.

#include "ofxsCore.h"
#include "ofxsInteract.h"
#include "ofxsMessage.h"
#include "ofxsParam.h"
#include "ofxParametricParam.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace OFX {

// Contexts an effect can be described in and created for; mapToContextEnum and mapContextEnumToStr
// convert them to and from the host's strings.
enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer
};

// Converted to and from the host's depth strings by mapStrToBitDepthEnum and mapBitDepthEnumToStr;
// used for clips, images and host capabilities.
enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat, eBitDepthCustom };

// Converted to and from the host's component strings by mapStrToPixelComponentEnum and
// mapPixelComponentEnumToStr.
enum PixelComponentEnum {
  ePixelComponentNone,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom
};

// Passed to ClipDescriptor::setFieldExtraction.
enum FieldExtractionEnum { eFieldExtractBoth, eFieldExtractSingle, eFieldExtractDoubled };

// Passed to ImageEffectDescriptor::setRenderThreadSafety.
enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };

// Used for an image's field, a clip's field order and the field to render; mapStrToFieldEnum reads
// it from the host's string.
enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };

// Reported by images and clips, and set for the output through
// ClipPreferencesSetter::setOutputPremultiplication.
enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };

// Kept in ImageEffectHostDescription::nativeOrigin.
enum NativeOriginEnum { eNativeOriginBottomLeft, eNativeOriginTopLeft, eNativeOriginCenter };

class ImageEffectDescriptor;
class ImageEffect;
class Clip;

// Translate between host strings or statuses and the enums above; mapToMessageReplyEnum turns a
// status into the reply type the message methods return.
FieldEnum mapStrToFieldEnum(const std::string &s);
ContextEnum mapToContextEnum(const std::string &s);
const char *mapContextEnumToStr(ContextEnum context);
const char *mapMessageTypeEnumToStr(Message::MessageTypeEnum type);
Message::MessageReplyEnum mapToMessageReplyEnum(OfxStatus stat);
InstanceChangeReason mapToInstanceChangedReason(const std::string &s);
BitDepthEnum mapStrToBitDepthEnum(const std::string &s);
const char *mapBitDepthEnumToStr(BitDepthEnum depth);
PixelComponentEnum mapStrToPixelComponentEnum(const std::string &s);
const char *mapPixelComponentEnumToStr(PixelComponentEnum c);

// The named suite from the host; a missing suite throws Exception::HostInadequate
// unless it is optional, when the answer is null.
const void *fetchSuite(const char *suiteName, int suiteVersion, bool optional = false);

// ---------------------------------------------------------------------------------------
// Factories and registration

class PluginFactory {
 public:
  virtual ~PluginFactory() {}
  // Both default to doing nothing; mDeclarePluginFactory replaces them with its second and third
  // arguments.
  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor &desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor &desc, ContextEnum context) = 0;
  // Builds the plug-in's ImageEffect subclass for one host instance handle in the given context.
  virtual ImageEffect *createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string &getID() const = 0;
  virtual const std::string &getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  // The host's entry point for this factory; under PluginFactoryHelper it is the factory class's
  // static mainEntry.
  virtual OfxPluginEntryPoint *getMainEntry() = 0;
};

// Filled by Plugin::getPluginIDs, which each plug-in defines.
typedef std::vector<PluginFactory *> PluginFactoryArray;

namespace Private {
// Shared action handler for every factory; plugname is the calling factory's UID, which is how a
// static entry tells plug-ins apart.
OfxStatus mainEntryStr(const char *action, const void *handle, OfxPropertySetHandle in, OfxPropertySetHandle out,
                       const char *plugname);
OfxStatus customParamInterpolationV1Entry(const void *handle, OfxPropertySetHandle in, OfxPropertySetHandle out);
}  // namespace Private

// FACTORY appears nowhere in the body: it only gives each factory class its own instantiation, and
// so its own static _uid and mainEntry.
template <class FACTORY>
class FactoryMainEntryHelper {
 protected:
  FactoryMainEntryHelper(const std::string &id, unsigned int maj, unsigned int min)
      : _id(id), _maj(maj), _min(min) {
    // The UID is the id, the major version and the minor version streamed with no separator: id
    // my.Blur with versions 1 and 2 gives my.Blur12.
    std::ostringstream uid;
    uid << id << maj << min;
    _uid = uid.str();
  }
  const std::string &getHelperID() const { return _id; }
  unsigned int getHelperMajorVersion() const { return _maj; }
  unsigned int getHelperMinorVersion() const { return _min; }
  const std::string &getHelperUID() const { return _uid; }
  // Static because the host calls a plain function pointer with no object; the plug-in is
  // identified by the class-wide _uid.
  static OfxStatus mainEntry(const char *action, const void *handle, OfxPropertySetHandle in,
                             OfxPropertySetHandle out) {
    return OFX::Private::mainEntryStr(action, handle, in, out, _uid.c_str());
  }

  std::string _id;
  unsigned int _maj;
  unsigned int _min;
  // One string per factory class, shared by all its objects. Each construction overwrites it, so
  // the last factory built of a class sets the UID its mainEntry passes on.
  static std::string _uid;
};

template <class FACTORY>
std::string FactoryMainEntryHelper<FACTORY>::_uid;

// Connects the stored id and versions to PluginFactory's getters; describe, describeInContext and
// createInstance are left to the concrete class.
template <class FACTORY>
class PluginFactoryHelper : public FactoryMainEntryHelper<FACTORY>, public PluginFactory {
 public:
  PluginFactoryHelper(const std::string &id, unsigned int maj, unsigned int min)
      : FactoryMainEntryHelper<FACTORY>(id, maj, min) {}
  const std::string &getID() const override { return FactoryMainEntryHelper<FACTORY>::getHelperID(); }
  const std::string &getUID() const override { return FactoryMainEntryHelper<FACTORY>::getHelperUID(); }
  unsigned int getMajorVersion() const override { return FactoryMainEntryHelper<FACTORY>::getHelperMajorVersion(); }
  unsigned int getMinorVersion() const override { return FactoryMainEntryHelper<FACTORY>::getHelperMinorVersion(); }
  // Each instantiation has its own mainEntry, so every factory class hands the host a distinct
  // function.
  OfxPluginEntryPoint *getMainEntry() override { return FactoryMainEntryHelper<FACTORY>::mainEntry; }
};

// Declares a factory class whose load and unload bodies are the macro's second and
// third arguments (e.g. {}); the plug-in defines describe, describeInContext and
// createInstance.
#define mDeclarePluginFactory(CLASS, LOADFUNCDEF, UNLOADFUNCDEF)                                     \
  class CLASS : public OFX::PluginFactoryHelper<CLASS> {                                             \
   public:                                                                                           \
    CLASS(const std::string &id, unsigned int verMaj, unsigned int verMin)                           \
        : OFX::PluginFactoryHelper<CLASS>(id, verMaj, verMin) {}                                     \
    virtual void load() LOADFUNCDEF                                                                  \
    virtual void unload() UNLOADFUNCDEF                                                              \
    virtual void describe(OFX::ImageEffectDescriptor &desc);                                         \
    virtual void describeInContext(OFX::ImageEffectDescriptor &desc, OFX::ContextEnum context);     \
    virtual OFX::ImageEffect *createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context); \
  }

namespace Plugin {
// Defined by each plug-in: appends its factories.
void getPluginIDs(PluginFactoryArray &ids);
}  // namespace Plugin

// ---------------------------------------------------------------------------------------
// Host description

typedef std::vector<PixelComponentEnum> PixelComponentArray;
typedef std::vector<ContextEnum> ContextArray;
typedef std::vector<BitDepthEnum> PixelDepthArray;

// Plain record of host capabilities, returned by getImageEffectHostDescription; the five methods
// at its end answer support questions about components, depths and contexts, and pick defaults.
struct ImageEffectHostDescription {
 public:
  int APIVersionMajor;
  int APIVersionMinor;
  std::string hostName;
  std::string hostLabel;
  int versionMajor;
  int versionMinor;
  int versionMicro;
  std::string versionLabel;
  bool hostIsBackground;
  bool supportsOverlays;
  bool supportsMultiResolution;
  bool supportsTiles;
  bool temporalClipAccess;
  bool supportsMultipleClipDepths;
  bool supportsMultipleClipPARs;
  bool supportsSetableFrameRate;
  bool supportsSetableFielding;
  int sequentialRender;
  bool supportsStringAnimation;
  bool supportsCustomInteract;
  bool supportsChoiceAnimation;
  bool supportsStrChoice;
  bool supportsStrChoiceAnimation;
  bool supportsBooleanAnimation;
  bool supportsCustomAnimation;
  void *osHandle;
  bool supportsParametricParameter;
  bool supportsParametricAnimation;
  bool supportsRenderQualityDraft;
  NativeOriginEnum nativeOrigin;
  bool supportsOpenCLRender;
  bool supportsCudaRender;
  bool supportsCudaStream;
  bool supportsMetalRender;
  int maxParameters;
  int maxPages;
  int pageRowCount;
  int pageColumnCount;
  // Lists of the components, contexts and pixel depths the host supports.
  PixelComponentArray _supportedComponents;
  ContextArray _supportedContexts;
  PixelDepthArray _supportedPixelDepths;
  bool supportsProgressSuite;
  bool supportsTimeLineSuite;
  bool supportsMessageSuiteV2;

  bool supportsPixelComponent(const PixelComponentEnum component) const;
  bool supportsBitDepth(const BitDepthEnum bitDepth) const;
  bool supportsContext(const ContextEnum context) const;
  BitDepthEnum getDefaultPixelDepth() const;
  PixelComponentEnum getDefaultPixelComponent() const;
};

ImageEffectHostDescription *getImageEffectHostDescription();

// ---------------------------------------------------------------------------------------
// Descriptors

class ClipDescriptor {
 public:
  // Wraps the property handle given to the constructor.
  PropertySet &getPropertySet() { return _clipProps; }
  const PropertySet &getPropertySet() const { return _clipProps; }
  void setLabel(const std::string &label);
  void setLabels(const std::string &label, const std::string &shortLabel, const std::string &longLabel);
  void setFieldExtraction(FieldExtractionEnum v);
  void addSupportedComponent(PixelComponentEnum v);
  // Accepts the component as a string rather than a PixelComponentEnum.
  void addSupportedComponent(const std::string &comp);
  void setTemporalClipAccess(bool v);
  void setOptional(bool v);
  void setSupportsTiles(bool v);
  void setIsMask(bool v);

 protected:
  // Protected, with ImageEffectDescriptor as a friend, so outside code gets clips from
  // ImageEffectDescriptor::defineClip.
  ClipDescriptor(const std::string &name, OfxPropertySetHandle props);
  std::string _clipName;
  PropertySet _clipProps;

 private:
  // Copying is deleted, so each defined clip stays a single object reached through the
  // descriptor's map.
  ClipDescriptor(const ClipDescriptor &) = delete;
  ClipDescriptor &operator=(const ClipDescriptor &) = delete;
  friend class ImageEffectDescriptor;
};

class ImageEffectDescriptor : public ParamSetDescriptor {
 public:
  ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor() override;

  PropertySet &getPropertySet() { return _effectProps; }
  const PropertySet &getPropertySet() const { return _effectProps; }
  OfxImageEffectHandle getHandle() const { return _effectHandle; }

  void setLabel(const std::string &label);
  void setLabels(const std::string &label, const std::string &shortLabel, const std::string &longLabel);
  void setVersion(int major, int minor, int micro, int build, const std::string &versionLabel);
  void setPluginGrouping(const std::string &group);
  void setPluginDescription(const std::string &description);

  void addSupportedContext(ContextEnum v);
  void addSupportedBitDepth(BitDepthEnum v);
  // GPU rendering is not offered by this layer: this does nothing.
  void addSupportedOpenGLBitDepth(BitDepthEnum v);
  void setRenderThreadSafety(RenderSafetyEnum v);
  void addClipPreferencesSlaveParam(ParamDescriptor &p);

  void setSingleInstance(bool v);
  void setHostFrameThreading(bool v);
  void setSupportsMultiResolution(bool v);
  void setSupportsTiles(bool v);
  void setTemporalClipAccess(bool v);
  void setRenderTwiceAlways(bool v);
  void setSupportsMultipleClipDepths(bool v);
  void setSupportsMultipleClipPARs(bool v);
  // GPU rendering is not offered by this layer: these do nothing.
  void setSupportsOpenCLBuffersRender(bool v);
  void setSupportsOpenCLImagesRender(bool v);
  void setSupportsCudaRender(bool v);
  void setSupportsCudaStream(bool v);
  void setSupportsMetalRender(bool v);

  // Repeat calls return the same clip.
  ClipDescriptor *defineClip(const std::string &name);
  // Per-clip property-name maps keyed by clip name. ClipPreferencesSetter's constructor takes the
  // depth, component and PAR maps and keeps references to them, so the descriptor must outlive
  // every setter built from them.
  const std::map<std::string, std::string> &getClipComponentPropNames() const { return _clipComponentsPropNames; }
  const std::map<std::string, std::string> &getClipDepthPropNames() const { return _clipDepthPropNames; }
  const std::map<std::string, std::string> &getClipPARPropNames() const { return _clipPARPropNames; }
  const std::map<std::string, std::string> &getClipROIPropNames() const { return _clipROIPropNames; }
  const std::map<std::string, std::string> &getClipFrameRangePropNames() const { return _clipFrameRangePropNames; }

  // Takes ownership; publishes the overlay only when the host supports overlays.
  virtual void setOverlayInteractDescriptor(EffectOverlayDescriptor *desc);

 protected:
  // Handle of the host's effect descriptor, returned by getHandle.
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  // Clips by name; defineClip returns the stored pointer for a name it has already seen.
  std::map<std::string, ClipDescriptor *> _definedClips;
  std::map<std::string, std::string> _clipComponentsPropNames;
  std::map<std::string, std::string> _clipDepthPropNames;
  std::map<std::string, std::string> _clipPARPropNames;
  std::map<std::string, std::string> _clipROIPropNames;
  std::map<std::string, std::string> _clipFrameRangePropNames;
  // Owns the descriptor passed to setOverlayInteractDescriptor, so it is freed with this
  // descriptor whether or not it was published.
  std::unique_ptr<EffectOverlayDescriptor> _overlayDescriptor;
};

// ---------------------------------------------------------------------------------------
// Images and clips

class ImageBase {
 public:
  ImageBase(OfxPropertySetHandle props);
  virtual ~ImageBase();
  PropertySet &getPropertySet() { return _imageProps; }
  const PropertySet &getPropertySet() const { return _imageProps; }

  // These getters return stored fields and read nothing from the property set at call time.
  BitDepthEnum getPixelDepth() const { return _pixelDepth; }
  PixelComponentEnum getPixelComponents() const { return _pixelComponents; }
  int getPixelComponentCount() const { return _pixelComponentCount; }
  // Returns a copy, unlike the getters around it, which return by value for scalars or by
  // reference.
  std::string getPixelComponentsProperty() const { return _pixelComponentsProperty; }
  PreMultiplicationEnum getPreMultiplication() const { return _preMultiplication; }
  const OfxPointD &getRenderScale() const { return _renderScale; }
  double getPixelAspectRatio() const { return _pixelAspectRatio; }
  const OfxRectI &getRegionOfDefinition() const { return _regionOfDefinition; }
  const OfxRectI &getBounds() const { return _bounds; }
  int getRowBytes() const { return _rowBytes; }
  FieldEnum getField() const { return _field; }
  const std::string &getUniqueIdentifier() const { return _uniqueID; }

 protected:
  PropertySet _imageProps;
  PixelComponentEnum _pixelComponents;
  int _pixelComponentCount;
  std::string _pixelComponentsProperty;
  BitDepthEnum _pixelDepth;
  PreMultiplicationEnum _preMultiplication;
  OfxRectI _regionOfDefinition;
  int _rowBytes;
  double _pixelAspectRatio;
  FieldEnum _field;
  std::string _uniqueID;
  OfxPointD _renderScale;
  OfxRectI _bounds;
  int _pixelBytes;

 private:
  // Copying is deleted; Image's destructor releases the host image, so a copy would release it
  // twice.
  ImageBase(const ImageBase &) = delete;
  ImageBase &operator=(const ImageBase &) = delete;
};

class Image : public ImageBase {
 public:
  Image(OfxPropertySetHandle props);
  // Releases the host's image.
  ~Image() override;
  void *getPixelData() { return _pixelData; }
  const void *getPixelData() const { return _pixelData; }
  // OpenCL images are not offered: always null.
  void *getOpenCLImage() { return 0; }
  const void *getOpenCLImage() const { return 0; }
  // Null outside the bounds.
  void *getPixelAddress(int x, int y);
  // Const overload with the same null result outside the bounds.
  const void *getPixelAddress(int x, int y) const;

 protected:
  void *_pixelData;
};

// A clip as seen by one effect instance, created and cached by ImageEffect::fetchClip.
class Clip {
 public:
  PropertySet &getPropertySet() { return _clipProps; }
  const PropertySet &getPropertySet() const { return _clipProps; }
  OfxImageClipHandle getHandle() { return _clipHandle; }
  const std::string &name() const { return _clipName; }

  void getLabel(std::string &label) const;
  void getLabels(std::string &label, std::string &shortLabel, std::string &longLabel) const;
  BitDepthEnum getPixelDepth() const;
  // The unmapped getters give the clip's own values before the effect's clip preferences remap
  // them; the plain getters give the values after remapping.
  BitDepthEnum getUnmappedPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  PixelComponentEnum getUnmappedPixelComponents() const;
  int getPixelComponentCount() const;
  std::string getPixelComponentsProperty() const;
  std::string getUnmappedPixelComponentsProperty() const;
  PreMultiplicationEnum getPreMultiplication() const;
  FieldEnum getFieldOrder() const;
  bool isConnected() const;
  bool hasContinuousSamples() const;
  double getPixelAspectRatio() const;
  double getFrameRate() const;
  double getUnmappedFrameRate() const;
  OfxRangeD getFrameRange() const;
  OfxRangeD getUnmappedFrameRange() const;

  OfxRectD getRegionOfDefinition(double t);
  // Null when the host has no image there; the caller deletes the image.
  Image *fetchImage(double t);
  Image *fetchImage(double t, const OfxRectD &bounds);
  Image *fetchImage(double t, const OfxRectD *bounds);

 protected:
  // The constructor and destructor are protected, with ImageEffect as a friend, so only the effect
  // creates and deletes clips, which matches fetchClip's caching.
  Clip(ImageEffect *effect, const std::string &name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  virtual ~Clip();
  std::string _clipName;
  PropertySet _clipProps;
  OfxImageClipHandle _clipHandle;
  // The effect that fetched this clip.
  ImageEffect *_effect;

 private:
  Clip(const Clip &) = delete;
  Clip &operator=(const Clip &) = delete;
  friend class ImageEffect;
};

// A block of host image memory, freed with the object.
class ImageMemory {
 public:
  ImageMemory(size_t nBytes, ImageEffect *associatedEffect = 0);
  virtual ~ImageMemory();
  // lock gives the address to use; pair each lock with an unlock.
  void *lock();
  void unlock();

 protected:
  OfxImageMemoryHandle _handle;

 private:
  // Copying is deleted so that only one object frees the host block.
  ImageMemory(const ImageMemory &) = delete;
  ImageMemory &operator=(const ImageMemory &) = delete;
};

// ---------------------------------------------------------------------------------------
// Action arguments

struct RenderArguments {
  double time;
  OfxPointD renderScale;
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
  // The GPU flags and queues are carried even though the descriptor's GPU setters do nothing.
  bool isEnabledOpenCLRender;
  bool isEnabledCudaRender;
  bool isEnabledMetalRender;
  void *pOpenCLCmdQ;
  void *pCudaStream;
  void *pMetalCmdQ;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool renderQualityDraft;
};

// The same time, scale, window and field as RenderArguments, passed to isIdentity.
struct IsIdentityArguments {
  double time;
  OfxPointD renderScale;
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
};

// These bracket a run of render calls over frameRange at frameStep; EndSequenceRenderArguments
// repeats the other fields without the range.
struct BeginSequenceRenderArguments {
  OfxRangeD frameRange;
  double frameStep;
  bool isInteractive;
  OfxPointD renderScale;
  bool isEnabledOpenCLRender;
  bool isEnabledCudaRender;
  bool isEnabledMetalRender;
  void *pOpenCLCmdQ;
  void *pCudaStream;
  void *pMetalCmdQ;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
};

struct EndSequenceRenderArguments {
  bool isInteractive;
  OfxPointD renderScale;
  bool isEnabledOpenCLRender;
  bool isEnabledCudaRender;
  bool isEnabledMetalRender;
  void *pOpenCLCmdQ;
  void *pCudaStream;
  void *pMetalCmdQ;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
};

struct RegionOfDefinitionArguments {
  double time;
  OfxPointD renderScale;
};

struct RegionsOfInterestArguments {
  double time;
  OfxPointD renderScale;
  OfxRectD regionOfInterest;
};

// Only the time is given; the plug-in answers through FramesNeededSetter.
struct FramesNeededArguments {
  double time;
};

// The reason comes from mapToInstanceChangedReason; the struct is passed to changedParam and
// changedClip.
struct InstanceChangedArgs {
  InstanceChangeReason reason;
  double time;
  OfxPointD renderScale;
};

// Inputs to interpolateCustomParam: the string values at the two key times and the amount between
// them.
struct InterpolateCustomArgs {
  double time;
  std::string value1;
  std::string value2;
  double keytime1;
  double keytime2;
  double amount;
};

// Handed to getRegionsOfInterest; each call states the region the effect needs from one clip.
class RegionOfInterestSetter {
 public:
  virtual void setRegionOfInterest(const Clip &clip, const OfxRectD &roi) = 0;
};

class FramesNeededSetter {
 public:
  // Repeated calls for one clip add ranges.
  virtual void setFramesNeeded(const Clip &clip, const OfxRangeD &range) = 0;
};

// Used during getClipPreferences to write clip preferences into the action's out-arguments.
class ClipPreferencesSetter {
 public:
  // Keeps references to the three maps, not copies.
  ClipPreferencesSetter(OfxPropertySetHandle outArgs, const std::map<std::string, std::string> &depthPropNames,
                        const std::map<std::string, std::string> &componentPropNames,
                        const std::map<std::string, std::string> &PARPropNames);
  // Returns _doneSomething; the class offers no way to clear it.
  bool didSomething() const { return _doneSomething; }
  void setClipComponents(Clip &clip, PixelComponentEnum comps);
  void setClipBitDepth(Clip &clip, BitDepthEnum bitDepth);
  void setPixelAspectRatio(Clip &clip, double PAR);
  void setOutputFrameRate(double v);
  void setOutputPremultiplication(PreMultiplicationEnum v);
  void setOutputHasContinousSamples(bool v);
  void setOutputFrameVarying(bool v);
  void setOutputFielding(FieldEnum v);

 private:
  const std::string &extractValueForName(const std::map<std::string, std::string> &names, const char *prefix,
                                         const std::string &clipName);
  // Wraps the out-arguments handle given to the constructor.
  PropertySet _outArgs;
  bool _doneSomething;
  const std::map<std::string, std::string> &_depthPropNames;
  const std::map<std::string, std::string> &_componentPropNames;
  const std::map<std::string, std::string> &_PARPropNames;
  std::string _scratch;
};

// ---------------------------------------------------------------------------------------
// The effect instance

class ImageEffect : public ParamSet {
 public:
  // Reads the context, stores this object as the instance data and fetches the parameter set.
  ImageEffect(OfxImageEffectHandle handle);
  // Virtual so that a subclass's destructor runs when the effect is destroyed through an
  // ImageEffect pointer.
  virtual ~ImageEffect();

  PropertySet &getPropertySet() { return _effectProps; }
  const PropertySet &getPropertySet() const { return _effectProps; }
  OfxImageEffectHandle getHandle() const { return _effectHandle; }
  ContextEnum getContext() const { return _context; }
  OfxPointD getProjectSize() const;
  OfxPointD getProjectOffset() const;
  OfxPointD getProjectExtent() const;
  double getProjectPixelAspectRatio() const;
  double getEffectDuration() const;
  double getFrameRate() const;
  bool isInteractive() const;

  void setSequentialRender(bool v);
  bool getSequentialRender() const;
  void setSupportsTiles(bool v);
  bool getSupportsTiles() const;
  void setParamSetNeedsSyncing();

  // Replies come back as MessageReplyEnum values.
  Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string &id,
                                        const std::string &msg);
  Message::MessageReplyEnum setPersistentMessage(Message::MessageTypeEnum type, const std::string &id,
                                                 const std::string &msg);
  Message::MessageReplyEnum clearPersistentMessage();

  // Cached and owned by the effect; an unknown name throws Exception::Suite.
  Clip *fetchClip(const std::string &name);
  bool abort() const;
  void addOverlayInteract(OverlayInteract *interact);
  void removeOverlayInteract(OverlayInteract *interact);
  void redrawOverlays();

  void progressStart(const std::string &message, const std::string &messageid = "");
  void progressEnd();
  // Only reports after a successful progressStart; false when the user asked to stop.
  bool progressUpdate(double t);
  double timeLineGetTime();
  void timeLineGotoTime(double t);
  void timeLineGetBounds(double &t1, double &t2);

  // Handlers with default bodies; render alone is pure, so every subclass must define it.
  virtual void purgeCaches();
  virtual void syncPrivateData();
  virtual void render(const RenderArguments &args) = 0;
  virtual void beginSequenceRender(const BeginSequenceRenderArguments &args);
  virtual void endSequenceRender(const EndSequenceRenderArguments &args);
  // identityClip and identityTime are out-parameters for the override to set when it returns true.
  virtual bool isIdentity(const IsIdentityArguments &args, Clip *&identityClip, double &identityTime);
  virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments &args, OfxRectD &rod);
  virtual void getRegionsOfInterest(const RegionsOfInterestArguments &args, RegionOfInterestSetter &rois);
  virtual void getFramesNeeded(const FramesNeededArguments &args, FramesNeededSetter &frames);
  virtual void getClipPreferences(ClipPreferencesSetter &clipPreferences);
  virtual void beginEdit();
  virtual void endEdit();
  virtual void beginChanged(InstanceChangeReason reason);
  virtual void changedParam(const InstanceChangedArgs &args, const std::string &paramName);
  virtual void changedClip(const InstanceChangedArgs &args, const std::string &clipName);
  virtual void endChanged(InstanceChangeReason reason);
  // Returns the interpolated value as a string, built from InterpolateCustomArgs.
  virtual std::string interpolateCustomParam(const InterpolateCustomArgs &args, const std::string &paramName);
  virtual bool getTimeDomain(OfxRangeD &range);

 protected:
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  // Read by the constructor; no public method changes it.
  ContextEnum _context;
  // Clips fetched so far, keyed by name; the effect owns them.
  std::map<std::string, Clip *> _fetchedClips;
  std::list<OverlayInteract *> _overlayInteracts;
  // Set by progressStart; progressUpdate reports only while it is true.
  bool _progressStartSuccess;

 private:
  // Copying is deleted: the constructor stores this object as the host instance's data, so a copy
  // would be an object the host never reaches.
  ImageEffect(const ImageEffect &) = delete;
  ImageEffect &operator=(const ImageEffect &) = delete;
  // Mutable so that const methods can lock it too.
  mutable std::mutex _clipMutex;
  std::mutex _overlayMutex;
};

}  // namespace OFX

#endif
