// The plug-in binary's entry points and the dispatch of every effect action.

#include <string.h>

#include <memory>
#include <mutex>
#include <new>

#include "ofxsImageEffect.h"
#include "ofxsLog.h"

namespace OFX {

namespace Private {
extern OfxProgressSuiteV1 *gProgressSuiteV1;
extern OfxProgressSuiteV2 *gProgressSuiteV2;
extern OfxTimeLineSuiteV1 *gTimeLineSuite;
// Defined at the end of this file.
ImageEffect *retrieveImageEffectPointer(OfxImageEffectHandle handle);
}  // namespace Private

namespace {

// The factories of this binary and the records handed to the host.
struct Registry {
  // Set by the first initialise call, so registration runs only once per binary.
  bool initialised = false;
  // Filled by Plugin::getPluginIDs; null entries are skipped during registration.
  PluginFactoryArray factories;
  // The records the host gets from OfxGetPlugin. Only initialise appends to it, so pointers into
  // it stay valid afterwards.
  std::vector<OfxPlugin> plugins;
  // Dispatch looks up the plugname it receives here. A later factory with the same UID overwrites
  // an earlier one.
  std::map<std::string, PluginFactory *> byUID;
  // Descriptors kept from describe until the last unload: [uid][context].
  std::map<std::string, std::map<ContextEnum, std::unique_ptr<ImageEffectDescriptor>>> descriptors;
  // Load actions not yet matched by an unload; only the transitions 0→1 and 1→0 do any work.
  int loadCount = 0;
};

Registry &registry() {
  static Registry r;
  return r;
}

std::mutex &registryMutex() {
  static std::mutex m;
  return m;
}

// Stores the host globally; loadAction refuses to run while it is still null.
void setHost(OfxHost *host) { Private::gHost = host; }

void initialise() {
  // The lock serialises concurrent first calls so the vectors are built only once.
  std::lock_guard<std::mutex> lock(registryMutex());
  Registry &r = registry();
  if (r.initialised) return;
  r.initialised = true;
  Plugin::getPluginIDs(r.factories);
  for (PluginFactory *f : r.factories) {
    if (!f) continue;
    OfxPlugin p;
    p.pluginApi = kOfxImageEffectPluginApi;
    p.apiVersion = kOfxImageEffectPluginApiVersion;
    p.pluginIdentifier = f->getID().c_str();
    p.pluginVersionMajor = f->getMajorVersion();
    p.pluginVersionMinor = f->getMinorVersion();
    p.setHost = setHost;
    // The host calls this entry for every action of this plugin.
    p.mainEntry = f->getMainEntry();
    r.plugins.push_back(p);
    r.byUID[f->getUID()] = f;
  }
}

template <class SUITE>
SUITE *fetch(const char *name, int version, bool optional) {
  // fetchSuite returns a const pointer, so const is cast away to match the suite globals.
  return static_cast<SUITE *>(const_cast<void *>(fetchSuite(name, version, optional)));
}

int getIntOr(const PropertySet &props, const char *name, int fallback) {
  // Gives the fallback when the property has no values; for example, a host without the property
  // yields 0 and never throws.
  if (props.propGetDimension(name, false) < 1) return fallback;
  return props.propGetInt(name, 0, false);
}

bool endsWith(const std::string &s, const std::string &tail) {
  // The size test keeps the offset from underflowing. For "abc" ending in "bc", it compares from
  // index 1.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the host descriptor: mandatory properties throw when missing.
void readHostDescription() {
  PropertySet host(Private::gHost->host);
  ImageEffectHostDescription &d = *getImageEffectHostDescription();
  // Resetting first keeps values from an earlier load from lingering when a property is now
  // missing.
  d = ImageEffectHostDescription();

  d.hostName = host.propGetString(kOfxPropName);
  d.hostLabel = host.propGetString(kOfxPropLabel);
  int apiDimension = host.propGetDimension(kOfxPropAPIVersion, false);
  // A missing API version is treated as 1.0; a missing host version becomes 0.0.0.
  d.APIVersionMajor = apiDimension > 0 ? host.propGetInt(kOfxPropAPIVersion, 0, false) : 1;
  d.APIVersionMinor = apiDimension > 1 ? host.propGetInt(kOfxPropAPIVersion, 1, false) : 0;
  int versionDimension = host.propGetDimension(kOfxPropVersion, false);
  d.versionMajor = versionDimension > 0 ? host.propGetInt(kOfxPropVersion, 0, false) : 0;
  d.versionMinor = versionDimension > 1 ? host.propGetInt(kOfxPropVersion, 1, false) : 0;
  d.versionMicro = versionDimension > 2 ? host.propGetInt(kOfxPropVersion, 2, false) : 0;
  d.versionLabel = host.propGetString(kOfxPropVersionLabel, false);

  // These flags are mandatory: a host lacking any of them makes the first load fail.
  d.hostIsBackground = host.propGetInt(kOfxImageEffectHostPropIsBackground) != 0;
  d.supportsOverlays = host.propGetInt(kOfxImageEffectPropSupportsOverlays) != 0;
  d.supportsMultiResolution = host.propGetInt(kOfxImageEffectPropSupportsMultiResolution) != 0;
  d.supportsTiles = host.propGetInt(kOfxImageEffectPropSupportsTiles) != 0;
  d.temporalClipAccess = host.propGetInt(kOfxImageEffectPropTemporalClipAccess) != 0;
  d.supportsMultipleClipDepths = host.propGetInt(kOfxImageEffectPropSupportsMultipleClipDepths) != 0;
  d.supportsMultipleClipPARs = host.propGetInt(kOfxImageEffectPropSupportsMultipleClipPARs) != 0;
  d.supportsSetableFrameRate = host.propGetInt(kOfxImageEffectPropSetableFrameRate) != 0;
  d.supportsSetableFielding = host.propGetInt(kOfxImageEffectPropSetableFielding) != 0;
  // Optional flags go through getIntOr and default to 0.
  d.sequentialRender = getIntOr(host, kOfxImageEffectInstancePropSequentialRender, 0);
  d.supportsStringAnimation = host.propGetInt(kOfxParamHostPropSupportsStringAnimation) != 0;
  d.supportsCustomInteract = host.propGetInt(kOfxParamHostPropSupportsCustomInteract) != 0;
  d.supportsChoiceAnimation = host.propGetInt(kOfxParamHostPropSupportsChoiceAnimation) != 0;
  // These capabilities are set false whatever the host reports.
  d.supportsStrChoice = false;
  d.supportsStrChoiceAnimation = false;
  d.supportsBooleanAnimation = host.propGetInt(kOfxParamHostPropSupportsBooleanAnimation) != 0;
  d.supportsCustomAnimation = host.propGetInt(kOfxParamHostPropSupportsCustomAnimation) != 0;
  d.osHandle = host.propGetPointer(kOfxPropHostOSHandle, false);
  d.supportsParametricParameter = Private::gParametricParameterSuite != 0;
  d.supportsParametricAnimation = getIntOr(host, kOfxParamHostPropSupportsParametricAnimation, 0) != 0;
  d.supportsRenderQualityDraft = getIntOr(host, kOfxImageEffectPropRenderQualityDraft, 0) != 0;

  std::string origin = host.propGetString(kOfxImageEffectHostPropNativeOrigin, false);
  // An explicit origin property wins. Otherwise two hosts are recognised by name, and every other
  // host is taken as bottom-left.
  if (origin == kOfxHostNativeOriginTopLeft)
    d.nativeOrigin = eNativeOriginTopLeft;
  else if (origin == kOfxHostNativeOriginCenter)
    d.nativeOrigin = eNativeOriginCenter;
  else if (origin == kOfxHostNativeOriginBottomLeft)
    d.nativeOrigin = eNativeOriginBottomLeft;
  else if (d.hostName == "com.eyeonline.Fusion" || endsWith(d.hostName, "Fusion"))
    d.nativeOrigin = eNativeOriginTopLeft;  // hosts from before the property, by name
  else if (d.hostName.compare(0, 14, "Autodesk Toxik") == 0 || endsWith(d.hostName, "Toxik"))
    d.nativeOrigin = eNativeOriginCenter;
  else
    d.nativeOrigin = eNativeOriginBottomLeft;

  d.supportsOpenCLRender = false;
  d.supportsCudaRender = false;
  d.supportsCudaStream = false;
  d.supportsMetalRender = false;

  // Page rows and columns are elements 0 and 1 of one property.
  d.maxParameters = host.propGetInt(kOfxParamHostPropMaxParameters);
  d.maxPages = host.propGetInt(kOfxParamHostPropMaxPages);
  d.pageRowCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 0);
  d.pageColumnCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 1);

  // Each string list from the host is mapped to enums in the order given.
  for (const std::string &s : host.propGetNString(kOfxImageEffectPropSupportedComponents))
    d._supportedComponents.push_back(mapStrToPixelComponentEnum(s));
  for (const std::string &s : host.propGetNString(kOfxImageEffectPropSupportedContexts))
    d._supportedContexts.push_back(mapToContextEnum(s));
  for (const std::string &s : host.propGetNString(kOfxImageEffectPropSupportedPixelDepths))
    d._supportedPixelDepths.push_back(mapStrToBitDepthEnum(s));

  // These are derived from the suite pointers, which is why loadAction fetches suites before
  // reading the description.
  d.supportsProgressSuite = Private::gProgressSuiteV1 != 0 || Private::gProgressSuiteV2 != 0;
  d.supportsTimeLineSuite = Private::gTimeLineSuite != 0;
  d.supportsMessageSuiteV2 = Private::gMessageSuiteV2 != 0;
}

// Zeroes every suite pointer, so any later use sees the suite as missing.
void clearSuites() {
  Private::gEffectSuite = 0;
  Private::gPropSuite = 0;
  Private::gParamSuite = 0;
  Private::gMemorySuite = 0;
  Private::gThreadSuite = 0;
  Private::gMessageSuite = 0;
  Private::gMessageSuiteV2 = 0;
  Private::gProgressSuiteV1 = 0;
  Private::gProgressSuiteV2 = 0;
  Private::gTimeLineSuite = 0;
  Private::gInteractSuite = 0;
  Private::gParametricParameterSuite = 0;
}

// The first load fetches the suites and reads the host description.
void loadAction() {
  Registry &r = registry();
  // Only the first outstanding load fetches suites; later loads just raise the count.
  if (r.loadCount++ > 0) return;
  try {
    if (!Private::gHost) throw Exception::HostInadequate("no host was set before the load action");
    Private::gEffectSuite = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1, false);
    Private::gPropSuite = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1, false);
    Private::gParamSuite = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1, false);
    Private::gMemorySuite = fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1, false);
    Private::gThreadSuite = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1, false);
    Private::gMessageSuite = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1, false);
    // Suites fetched with optional true may come back null; the host description records which
    // ones exist.
    Private::gMessageSuiteV2 = fetch<OfxMessageSuiteV2>(kOfxMessageSuite, 2, true);
    Private::gProgressSuiteV1 = fetch<OfxProgressSuiteV1>(kOfxProgressSuite, 1, true);
    Private::gProgressSuiteV2 = fetch<OfxProgressSuiteV2>(kOfxProgressSuite, 2, true);
    Private::gTimeLineSuite = fetch<OfxTimeLineSuiteV1>(kOfxTimeLineSuite, 1, true);
    Private::gParametricParameterSuite = fetchSuite(kOfxParametricParameterSuite, 1, true);
    readHostDescription();
    const ImageEffectHostDescription &d = *getImageEffectHostDescription();
    // The interact suite is needed only when the host reports overlay or custom-interact support,
    // which is known only after readHostDescription.
    if (d.supportsOverlays || d.supportsCustomInteract)
      Private::gInteractSuite = fetch<OfxInteractSuiteV1>(kOfxInteractSuite, 1, false);
  } catch (...) {
    // A failed first load leaves nothing half set: the next load starts again.
    r.loadCount = 0;
    clearSuites();
    // Rethrown so mainEntryStr can map the failure to a status.
    throw;
  }
}

void unloadAction() {
  Registry &r = registry();
  // An unload without a matching load is ignored, so the count never goes negative.
  if (r.loadCount <= 0) return;
  if (--r.loadCount == 0) {
    // Descriptors are destroyed before the suites are cleared.
    r.descriptors.clear();
    clearSuites();
  }
}

OfxPointD readPoint(const PropertySet &props, const char *name, bool throwOnFailure = true) {
  OfxPointD p;
  p.x = props.propGetDouble(name, 0, throwOnFailure);
  p.y = props.propGetDouble(name, 1, throwOnFailure);
  return p;
}

// All four coordinates are mandatory.
OfxRectI readRectI(const PropertySet &props, const char *name) {
  OfxRectI r;
  r.x1 = props.propGetInt(name, 0);
  r.y1 = props.propGetInt(name, 1);
  r.x2 = props.propGetInt(name, 2);
  r.y2 = props.propGetInt(name, 3);
  return r;
}

// Used with throwOnFailure false for the region of definition, whose preset value may be absent.
OfxRectD readRectD(const PropertySet &props, const char *name, bool throwOnFailure = true) {
  OfxRectD r;
  r.x1 = props.propGetDouble(name, 0, throwOnFailure);
  r.y1 = props.propGetDouble(name, 1, throwOnFailure);
  r.x2 = props.propGetDouble(name, 2, throwOnFailure);
  r.y2 = props.propGetDouble(name, 3, throwOnFailure);
  return r;
}

bool readOptionalBool(const PropertySet &props, const char *name) {
  // A missing property reads as false.
  return getIntOr(props, name, 0) != 0;
}

class ActualROISetter : public RegionOfInterestSetter {
 public:
  explicit ActualROISetter(OfxPropertySetHandle outArgs) : _outArgs(outArgs), _doneSomething(false) {}
  // The property name is the clip name after a fixed prefix; clip "Source" gives
  // "OfxImageClipPropRoI_Source". The four doubles are written starting at x1.
  void setRegionOfInterest(const Clip &clip, const OfxRectD &roi) override {
    std::string name = "OfxImageClipPropRoI_" + clip.name();
    _outArgs.propSetDoubleN(name.c_str(), &roi.x1, 4);
    _doneSomething = true;
  }
  // Decides between kOfxStatOK and kOfxStatReplyDefault for the action.
  bool didSomething() const { return _doneSomething; }

 private:
  PropertySet _outArgs;
  bool _doneSomething;
};

class ActualFramesNeededSetter : public FramesNeededSetter {
 public:
  explicit ActualFramesNeededSetter(OfxPropertySetHandle outArgs) : _outArgs(outArgs) {}
  void setFramesNeeded(const Clip &clip, const OfxRangeD &range) override {
    // Ranges accumulate per clip as min,max pairs; two ranges for one clip give four doubles.
    std::vector<double> &v = _frames[clip.name()];
    v.push_back(range.min);
    v.push_back(range.max);
  }
  // Writes every clip's ranges; true when there was any.
  bool write() {
    // One property per clip, named by the clip after a fixed prefix.
    for (auto &entry : _frames) {
      std::string name = "OfxImageClipPropFrameRange_" + entry.first;
      _outArgs.propSetDoubleN(name.c_str(), entry.second.data(), static_cast<int>(entry.second.size()));
    }
    return !_frames.empty();
  }

 private:
  PropertySet _outArgs;
  std::map<std::string, std::vector<double>> _frames;
};

ImageEffectDescriptor *storeDescriptor(const std::string &uid, ContextEnum context, OfxImageEffectHandle handle) {
  // Assigning into the map destroys any descriptor already stored for the same uid and context.
  std::unique_ptr<ImageEffectDescriptor> desc(new ImageEffectDescriptor(handle));
  ImageEffectDescriptor *result = desc.get();
  registry().descriptors[uid][context] = std::move(desc);
  return result;
}

// Returns null when nothing was stored for this uid or context.
const ImageEffectDescriptor *findDescriptor(const std::string &uid, ContextEnum context) {
  Registry &r = registry();
  auto it = r.descriptors.find(uid);
  if (it == r.descriptors.end()) return 0;
  auto jt = it->second.find(context);
  return jt == it->second.end() ? 0 : jt->second.get();
}

// Actions on an existing instance.
OfxStatus instanceAction(const std::string &act, const std::string &uid, OfxImageEffectHandle handle,
                         OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  // Throws kOfxStatErrBadHandle before any action runs if the handle carries no effect.
  ImageEffect *effect = Private::retrieveImageEffectPointer(handle);
  PropertySet in(inArgs);
  PropertySet out(outArgs);

  if (act == kOfxActionDestroyInstance) {
    // The effect is deleted here; nothing else in this file frees it.
    delete effect;
    return kOfxStatOK;
  }
  if (act == kOfxImageEffectActionRender) {
    RenderArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    args.renderWindow = readRectI(in, kOfxImageEffectPropRenderWindow);
    args.fieldToRender = mapStrToFieldEnum(in.propGetString(kOfxImageEffectPropFieldToRender));
    // GPU rendering is never enabled here, whatever the host offers.
    args.isEnabledOpenCLRender = false;
    args.isEnabledCudaRender = false;
    args.isEnabledMetalRender = false;
    args.pOpenCLCmdQ = 0;
    args.pCudaStream = 0;
    args.pMetalCmdQ = 0;
    // These flags are optional and default to false.
    args.sequentialRenderStatus = readOptionalBool(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRenderStatus = readOptionalBool(in, kOfxImageEffectPropInteractiveRenderStatus);
    args.renderQualityDraft = readOptionalBool(in, kOfxImageEffectPropRenderQualityDraft);
    effect->render(args);
    return kOfxStatOK;
  }
  if (act == kOfxImageEffectActionBeginSequenceRender) {
    BeginSequenceRenderArguments args;
    args.frameRange.min = in.propGetDouble(kOfxImageEffectPropFrameRange, 0);
    args.frameRange.max = in.propGetDouble(kOfxImageEffectPropFrameRange, 1);
    args.frameStep = in.propGetDouble(kOfxImageEffectPropFrameStep);
    args.isInteractive = in.propGetInt(kOfxPropIsInteractive) != 0;
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    args.isEnabledOpenCLRender = false;
    args.isEnabledCudaRender = false;
    args.isEnabledMetalRender = false;
    args.pOpenCLCmdQ = 0;
    args.pCudaStream = 0;
    args.pMetalCmdQ = 0;
    args.sequentialRenderStatus = readOptionalBool(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRenderStatus = readOptionalBool(in, kOfxImageEffectPropInteractiveRenderStatus);
    effect->beginSequenceRender(args);
    // Both sequence actions answer kOfxStatReplyDefault even after the effect has run.
    return kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionEndSequenceRender) {
    EndSequenceRenderArguments args;
    args.isInteractive = in.propGetInt(kOfxPropIsInteractive) != 0;
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    args.isEnabledOpenCLRender = false;
    args.isEnabledCudaRender = false;
    args.isEnabledMetalRender = false;
    args.pOpenCLCmdQ = 0;
    args.pCudaStream = 0;
    args.pMetalCmdQ = 0;
    args.sequentialRenderStatus = readOptionalBool(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRenderStatus = readOptionalBool(in, kOfxImageEffectPropInteractiveRenderStatus);
    effect->endSequenceRender(args);
    return kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionIsIdentity) {
    IsIdentityArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.fieldToRender = mapStrToFieldEnum(in.propGetString(kOfxImageEffectPropFieldToRender));
    args.renderWindow = readRectI(in, kOfxImageEffectPropRenderWindow);
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    Clip *identityClip = 0;
    // Starting at the requested time means an effect that names only a clip gets that same time
    // back.
    double identityTime = args.time;
    // A true result without a clip still falls back to kOfxStatReplyDefault.
    if (effect->isIdentity(args, identityClip, identityTime) && identityClip) {
      out.propSetString(kOfxPropName, identityClip->name());
      out.propSetDouble(kOfxPropTime, identityTime);
      return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionGetRegionOfDefinition) {
    RegionOfDefinitionArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    // Start from the host's default, which it presets in the out arguments.
    OfxRectD rod = readRectD(out, kOfxImageEffectPropRegionOfDefinition, false);
    // Only a true result writes the rectangle back; false leaves the host's own value.
    if (effect->getRegionOfDefinition(args, rod)) {
      out.propSetDoubleN(kOfxImageEffectPropRegionOfDefinition, &rod.x1, 4);
      return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionGetRegionsOfInterest) {
    RegionsOfInterestArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    args.regionOfInterest = readRectD(in, kOfxImageEffectPropRegionOfInterest);
    ActualROISetter setter(outArgs);
    effect->getRegionsOfInterest(args, setter);
    // Reports kOfxStatOK only when at least one clip's region was set.
    return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionGetFramesNeeded) {
    FramesNeededArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    ActualFramesNeededSetter setter(outArgs);
    effect->getFramesNeeded(args, setter);
    return setter.write() ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionGetTimeDomain) {
    // Initialised to zero so the range is defined even when the effect declines.
    OfxRangeD range = {0, 0};
    if (effect->getTimeDomain(range)) {
      out.propSetDoubleN(kOfxImageEffectPropFrameRange, &range.min, 2);
      return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
  }
  if (act == kOfxImageEffectActionGetClipPreferences) {
    // When no descriptor was stored for this uid and context, the setter gets this empty map for
    // all three name maps.
    static const std::map<std::string, std::string> none;
    const ImageEffectDescriptor *desc = findDescriptor(uid, effect->getContext());
    ClipPreferencesSetter setter(outArgs, desc ? desc->getClipDepthPropNames() : none,
                                 desc ? desc->getClipComponentPropNames() : none,
                                 desc ? desc->getClipPARPropNames() : none);
    effect->getClipPreferences(setter);
    return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (act == kOfxActionInstanceChanged) {
    std::string type = in.propGetString(kOfxPropType);
    std::string name = in.propGetString(kOfxPropName);
    InstanceChangedArgs args;
    args.reason = mapToInstanceChangedReason(in.propGetString(kOfxPropChangeReason));
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    // Changes of any other type are ignored; the action always answers kOfxStatReplyDefault.
    if (type == kOfxTypeParameter)
      effect->changedParam(args, name);
    else if (type == kOfxTypeClip)
      effect->changedClip(args, name);
    return kOfxStatReplyDefault;
  }
  if (act == kOfxActionBeginInstanceChanged) {
    effect->beginChanged(mapToInstanceChangedReason(in.propGetString(kOfxPropChangeReason)));
    return kOfxStatReplyDefault;
  }
  if (act == kOfxActionEndInstanceChanged) {
    effect->endChanged(mapToInstanceChangedReason(in.propGetString(kOfxPropChangeReason)));
    return kOfxStatReplyDefault;
  }
  if (act == kOfxActionBeginInstanceEdit) {
    effect->beginEdit();
    return kOfxStatReplyDefault;
  }
  if (act == kOfxActionEndInstanceEdit) {
    effect->endEdit();
    return kOfxStatReplyDefault;
  }
  if (act == kOfxActionPurgeCaches) {
    effect->purgeCaches();
    return kOfxStatReplyDefault;
  }
  if (act == kOfxActionSyncPrivateData) {
    effect->syncPrivateData();
    return kOfxStatReplyDefault;
  }
  return kOfxStatReplyDefault;
}

// Routes one host action for the plugin named by plugname, either handling it directly or passing
// it to instanceAction.
OfxStatus dispatch(const char *action, const void *handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs, const char *plugname) {
  // Registration has to exist before the UID lookup below can succeed.
  initialise();
  const std::string act(action);
  const std::string uid(plugname);
  PluginFactory *factory = 0;
  {
    Registry &r = registry();
    auto it = r.byUID.find(uid);
    if (it != r.byUID.end()) factory = it->second;
  }
  // A plugname not registered in this binary yields kOfxStatErrUnknown.
  if (!factory) return kOfxStatErrUnknown;

  if (act == kOfxActionLoad) {
    loadAction();
    // Suites are fetched before the factory's load runs, and on unload the factory runs before the
    // suites are cleared, so factory code always has them.
    factory->load();
    return kOfxStatOK;
  }
  if (act == kOfxActionUnload) {
    factory->unload();
    unloadAction();
    return kOfxStatOK;
  }

  OfxImageEffectHandle effectHandle = static_cast<OfxImageEffectHandle>(const_cast<void *>(handle));
  // Load and unload carry no handle, so the handle is checked only after them.
  if (!effectHandle) return kOfxStatErrBadHandle;

  if (act == kOfxActionDescribe) {
    // Plain describe is stored under eContextNone; describe-in-context is stored under the context
    // it names.
    ImageEffectDescriptor *desc = storeDescriptor(uid, eContextNone, effectHandle);
    factory->describe(*desc);
    return kOfxStatOK;
  }
  if (act == kOfxImageEffectActionDescribeInContext) {
    PropertySet in(inArgs);
    ContextEnum context = mapToContextEnum(in.propGetString(kOfxImageEffectPropContext));
    ImageEffectDescriptor *desc = storeDescriptor(uid, context, effectHandle);
    factory->describeInContext(*desc, context);
    return kOfxStatOK;
  }
  if (act == kOfxActionCreateInstance) {
    PropertySet props;
    OfxPropertySetHandle h = 0;
    // Without an effect suite this is reported as a missing host feature, thrown as a suite
    // status.
    OfxStatus stat = Private::gEffectSuite ? Private::gEffectSuite->getPropertySet(effectHandle, &h)
                                           : kOfxStatErrMissingHostFeature;
    if (stat != kOfxStatOK) throw Exception::Suite(stat);
    props.propSetHandle(h);
    ContextEnum context = mapToContextEnum(props.propGetString(kOfxImageEffectPropContext));
    ImageEffect *effect = factory->createInstance(effectHandle, context);
    // A factory returning null makes creation fail as kOfxStatFailed.
    if (!effect) return kOfxStatFailed;
    return kOfxStatOK;
  }
  // Every remaining action needs an existing instance.
  return instanceAction(act, uid, effectHandle, inArgs, outArgs);
}

}  // namespace

namespace Private {

ImageEffect *retrieveImageEffectPointer(OfxImageEffectHandle handle) {
  // Without a handle or an effect suite nothing can be looked up, so both cases report
  // kOfxStatErrBadHandle.
  if (!handle || !gEffectSuite) throw Exception::Suite(kOfxStatErrBadHandle);
  OfxPropertySetHandle props = 0;
  OfxStatus stat = gEffectSuite->getPropertySet(handle, &props);
  if (stat != kOfxStatOK) throw Exception::Suite(stat);
  PropertySet effectProps(props);
  // Null here means the handle has no instance attached.
  ImageEffect *effect = static_cast<ImageEffect *>(effectProps.propGetPointer(kOfxPropInstanceData));
  if (!effect) throw Exception::Suite(kOfxStatErrBadHandle);
  return effect;
}

// No exception gets back into the host: each is answered with its status.
OfxStatus mainEntryStr(const char *action, const void *handle, OfxPropertySetHandle in, OfxPropertySetHandle out,
                       const char *plugname) {
  try {
    // Null action or plugname is rejected before any std::string is built from it.
    if (!action || !plugname) return kOfxStatErrBadHandle;
    return dispatch(action, handle, in, out, plugname);
  } catch (const Exception::Suite &e) {
    // Suite failures keep their own status; host-capability failures become
    // kOfxStatErrMissingHostFeature.
    return e.status();
  } catch (const Exception::HostInadequate &) {
    return kOfxStatErrMissingHostFeature;
  } catch (const Exception::PropertyUnknownToHost &) {
    return kOfxStatErrMissingHostFeature;
  } catch (const std::bad_alloc &) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

OfxStatus customParamInterpolationV1Entry(const void *handle, OfxPropertySetHandle inArgs,
                                          OfxPropertySetHandle outArgs) {
  try {
    // Called for custom parameter interpolation: the effect is found the same way as for any
    // instance action.
    ImageEffect *effect = retrieveImageEffectPointer(static_cast<OfxImageEffectHandle>(const_cast<void *>(handle)));
    PropertySet in(inArgs);
    PropertySet out(outArgs);
    InterpolateCustomArgs args;
    args.time = in.propGetDouble(kOfxPropTime);
    // The two keys' values and times sit at indices 0 and 1 of their properties.
    args.value1 = in.propGetString(kOfxParamPropCustomValue, 0);
    args.value2 = in.propGetString(kOfxParamPropCustomValue, 1);
    args.keytime1 = in.propGetDouble(kOfxParamPropInterpolationTime, 0);
    args.keytime2 = in.propGetDouble(kOfxParamPropInterpolationTime, 1);
    args.amount = in.propGetDouble(kOfxParamPropInterpolationAmount);
    std::string name = in.propGetString(kOfxPropName);
    std::string value = effect->interpolateCustomParam(args, name);
    // The effect's interpolated string is written back as the custom value.
    out.propSetString(kOfxParamPropCustomValue, value);
    return kOfxStatOK;
  } catch (const Exception::Suite &e) {
    return e.status();
  } catch (const std::bad_alloc &) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

}  // namespace Private

}  // namespace OFX

// ---------------------------------------------------------------------------------------
// The two exported entry points. Registration runs once, on the first of these calls.

extern "C" {

OfxExport int OfxGetNumberOfPlugins(void) {
  try {
    // Any failure during registration reports zero plugins.
    OFX::initialise();
    return static_cast<int>(OFX::registry().plugins.size());
  } catch (...) {
    return 0;
  }
}

OfxExport OfxPlugin *OfxGetPlugin(int nth) {
  try {
    OFX::initialise();
    std::vector<OfxPlugin> &plugins = OFX::registry().plugins;
    // An out-of-range index, negative or too large, returns null instead of indexing the vector.
    if (nth < 0 || static_cast<size_t>(nth) >= plugins.size()) return 0;
    return &plugins[static_cast<size_t>(nth)];
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
