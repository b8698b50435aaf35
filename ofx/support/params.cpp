// Parameter descriptors, parameters and parameter sets.

#include "ofxsParam.h"

#include <float.h>

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

namespace OFX {

namespace {

// Returns the host's parameter suite held in Private::gParamSuite. When that pointer is null it
// calls throwHostMissingSuiteException with the suite name before anything is dereferenced. Every
// host call in this file goes through here, so a host without the suite is reported at the first
// call rather than as a null dereference.
OfxParameterSuiteV1 &paramSuite() {
  if (!Private::gParamSuite) throwHostMissingSuiteException(kOfxParameterSuite);
  return *Private::gParamSuite;
}

// Value calls: OK passes, out of memory is std::bad_alloc, anything else Exception::Suite.
void checkValue(OfxStatus stat) {
  if (stat == kOfxStatOK) return;
  if (stat == kOfxStatErrMemory) throw std::bad_alloc();
  // kOfxStatFailed also lands here as Exception::Suite. That is why ValueParam::getKeyIndex tests
  // for it before calling this helper, turning it into a -1 result instead.
  throw Exception::Suite(stat);
}

// Maps the enum to the host's cache-invalidation string. eCacheInvalidateValueChange and any value
// outside the enum share the default branch, so the result is never null.
// ValueParam::getCacheInvalidation reverses this with the same fallback.
const char *cacheInvalidationToStr(CacheInvalidationEnum v) {
  switch (v) {
    case eCacheInvalidateValueChangeToEnd: return kOfxParamInvalidateValueChangeToEnd;
    case eCacheInvalidateValueAll: return kOfxParamInvalidateAll;
    case eCacheInvalidateValueChange:
    default: return kOfxParamInvalidateValueChange;
  }
}

// Gives one host string per double-type enumerator. The return after the switch covers integers
// cast into the enum that match no case, and yields the plain type. strToDoubleType relies on this
// being the only table, so a new enumerator must be added here and in its list.
const char *doubleTypeToStr(DoubleTypeEnum v) {
  switch (v) {
    case eDoubleTypePlain: return kOfxParamDoubleTypePlain;
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypeX: return kOfxParamDoubleTypeX;
    case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
    case eDoubleTypeY: return kOfxParamDoubleTypeY;
    case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
    case eDoubleTypeXY: return kOfxParamDoubleTypeXY;
    case eDoubleTypeXYAbsolute: return kOfxParamDoubleTypeXYAbsolute;
    case eDoubleTypeNormalisedX: return kOfxParamDoubleTypeNormalisedX;
    case eDoubleTypeNormalisedY: return kOfxParamDoubleTypeNormalisedY;
    case eDoubleTypeNormalisedXAbsolute: return kOfxParamDoubleTypeNormalisedXAbsolute;
    case eDoubleTypeNormalisedYAbsolute: return kOfxParamDoubleTypeNormalisedYAbsolute;
    case eDoubleTypeNormalisedXY: return kOfxParamDoubleTypeNormalisedXY;
    case eDoubleTypeNormalisedXYAbsolute: return kOfxParamDoubleTypeNormalisedXYAbsolute;
  }
  return kOfxParamDoubleTypePlain;
}

// Reverses doubleTypeToStr by linear search over all seventeen enumerators, comparing each one's
// host string with s. A string that matches none, for example one the host spells differently,
// comes back as eDoubleTypePlain rather than raising. BaseDoubleParam::getDoubleType is the
// caller.
DoubleTypeEnum strToDoubleType(const std::string &s) {
  static const DoubleTypeEnum all[] = {
      eDoubleTypePlain,  eDoubleTypeAngle,         eDoubleTypeScale,
      eDoubleTypeTime,   eDoubleTypeAbsoluteTime,  eDoubleTypeX,
      eDoubleTypeXAbsolute, eDoubleTypeY,          eDoubleTypeYAbsolute,
      eDoubleTypeXY,     eDoubleTypeXYAbsolute,    eDoubleTypeNormalisedX,
      eDoubleTypeNormalisedY, eDoubleTypeNormalisedXAbsolute, eDoubleTypeNormalisedYAbsolute,
      eDoubleTypeNormalisedXY, eDoubleTypeNormalisedXYAbsolute};
  // First match wins. This is sound only while doubleTypeToStr gives each enumerator a distinct
  // string.
  for (DoubleTypeEnum t : all)
    if (s == doubleTypeToStr(t)) return t;
  return eDoubleTypePlain;
}

// Reverses mapParamTypeEnumToString over the sixteen types listed, and is used by
// ParamSet::getParam to turn the host's kOfxParamPropType string into an enum. Strings outside the
// list, including the one written for eStrChoiceParam, come back as eDummyParam. getParam then
// rejects them in its default branch.
ParamTypeEnum mapStrToParamType(const std::string &s) {
  static const ParamTypeEnum all[] = {eStringParam,  eIntParam,     eInt2DParam,      eInt3DParam,
                                      eDoubleParam,  eDouble2DParam, eDouble3DParam,  eRGBParam,
                                      eRGBAParam,    eBooleanParam, eChoiceParam,     eCustomParam,
                                      eGroupParam,   ePageParam,    ePushButtonParam, eParametricParam};
  for (ParamTypeEnum t : all)
    if (s == mapParamTypeEnumToString(t)) return t;
  return eDummyParam;
}

}  // namespace

// Gives the host type string for a type enum. ParamSetDescriptor::defineParam passes the result to
// paramDefine, and fetchParam puts it into its error text. eDummyParam and values outside the enum
// fall out of the switch and get an empty string, which matches no entry in mapStrToParamType's
// table.
const char *mapParamTypeEnumToString(ParamTypeEnum type) {
  switch (type) {
    case eStringParam: return kOfxParamTypeString;
    case eIntParam: return kOfxParamTypeInteger;
    case eInt2DParam: return kOfxParamTypeInteger2D;
    case eInt3DParam: return kOfxParamTypeInteger3D;
    case eDoubleParam: return kOfxParamTypeDouble;
    case eDouble2DParam: return kOfxParamTypeDouble2D;
    case eDouble3DParam: return kOfxParamTypeDouble3D;
    case eRGBParam: return kOfxParamTypeRGB;
    case eRGBAParam: return kOfxParamTypeRGBA;
    case eBooleanParam: return kOfxParamTypeBoolean;
    case eChoiceParam: return kOfxParamTypeChoice;
    // String choices are not part of the declarations here; they travel as strings.
    case eStrChoiceParam: return "OfxParamTypeStrChoice";
    case eCustomParam: return kOfxParamTypeCustom;
    case eGroupParam: return kOfxParamTypeGroup;
    case ePageParam: return kOfxParamTypePage;
    case ePushButtonParam: return kOfxParamTypePushButton;
    case eParametricParam: return kOfxParamTypeParametric;
    case eDummyParam: break;
  }
  return "";
}

// ---------------------------------------------------------------------------------------
// Descriptors

ParamDescriptor::ParamDescriptor(const std::string &name, ParamTypeEnum type, OfxPropertySetHandle props)
    : _paramName(name), _paramType(type), _paramProps(props) {}

ParamDescriptor::~ParamDescriptor() {}

// Writes only kOfxPropLabel. Use setLabels when the short and long labels must be written as well.
void ParamDescriptor::setLabel(const std::string &label) { _paramProps.propSetString(kOfxPropLabel, label); }

// Writes the three label properties as three separate host writes, each at index zero, in the
// order label, short, long. Passing the same string three times gives one text for every display
// width.
void ParamDescriptor::setLabels(const std::string &label, const std::string &shortLabel,
                                const std::string &longLabel) {
  _paramProps.propSetString(kOfxPropLabel, label);
  _paramProps.propSetString(kOfxPropShortLabel, shortLabel);
  _paramProps.propSetString(kOfxPropLongLabel, longLabel);
}

void ParamDescriptor::setHint(const std::string &hint) { _paramProps.propSetString(kOfxParamPropHint, hint); }

void ParamDescriptor::setScriptName(const std::string &name) {
  _paramProps.propSetString(kOfxParamPropScriptName, name);
}

// The host stores flags as ints, so the bool is written as 1 or 0. Every other bool setter in this
// file does the same.
void ParamDescriptor::setIsSecret(bool v) { _paramProps.propSetInt(kOfxParamPropSecret, v ? 1 : 0); }

// The parent link is stored as the group's name string, not as a handle or pointer.
// Param::getParent later reads the name back and fetches the group by it, so the group must keep
// that name.
void ParamDescriptor::setParent(const GroupParamDescriptor &group) {
  _paramProps.propSetString(kOfxParamPropParent, group.getName());
}

// The format flag picks the property index: 0 for the first format and 1 for PNG. For example,
// setIcon("knob.png", true) writes the path at index 1. Param::getIcon reads back the same index.
void ParamDescriptor::setIcon(const std::string &path, bool pngFormat) {
  _paramProps.propSetString(kOfxPropIcon, path, pngFormat ? 1 : 0, false);
}

void ParamDescriptor::setEnabled(bool v) { _paramProps.propSetInt(kOfxParamPropEnabled, v ? 1 : 0); }

// Any nonzero int from the host counts as true. The trailing false is passed to propGetInt as it
// is for the other optional reads in this file.
bool ParamDescriptor::getHostHasNativeOverlayHandle() const {
  return _paramProps.propGetInt(kOfxParamPropHasHostOverlayHandle, false) != 0;
}

// Writes the request as 1 or 0 with the trailing false argument.
// Double2DParamDescriptor::setUseHostOverlayHandle forwards here.
void ParamDescriptor::setUseHostNativeOverlayHandle(bool use) {
  _paramProps.propSetInt(kOfxParamPropUseHostOverlayHandle, use ? 1 : 0, false);
}

ValueParamDescriptor::ValueParamDescriptor(const std::string &name, ParamTypeEnum type,
                                           OfxPropertySetHandle props)
    : ParamDescriptor(name, type, props) {}

ValueParamDescriptor::~ValueParamDescriptor() {}

void ValueParamDescriptor::setAnimates(bool v) { _paramProps.propSetInt(kOfxParamPropAnimates, v ? 1 : 0); }

void ValueParamDescriptor::setIsPersistant(bool v) {
  _paramProps.propSetInt(kOfxParamPropPersistant, v ? 1 : 0);
}

void ValueParamDescriptor::setEvaluateOnChange(bool v) {
  _paramProps.propSetInt(kOfxParamPropEvaluateOnChange, v ? 1 : 0);
}

// Converts the enum through cacheInvalidationToStr, so an out-of-range value is written as the
// value-change string.
void ValueParamDescriptor::setCacheInvalidation(CacheInvalidationEnum v) {
  _paramProps.propSetString(kOfxParamPropCacheInvalidation, cacheInvalidationToStr(v));
}

void ValueParamDescriptor::setCanUndo(bool v) { _paramProps.propSetInt(kOfxParamPropCanUndo, v ? 1 : 0); }

// Ownership of desc moves into _interact, and reset releases any descriptor held before. For a
// non-null desc the descriptor is first told this parameter's name, and only then is its main
// entry pointer published under kOfxParamPropInteractV1. The entry is therefore never handed out
// before the descriptor knows which parameter it serves.
void ValueParamDescriptor::setInteractDescriptor(ParamInteractDescriptor *desc) {
  _interact.reset(desc);
  if (!desc) return;
  desc->setParamName(_paramName);
  // The entry function pointer is cast to void* because the property holds plain pointers.
  _paramProps.propSetPointer(kOfxParamPropInteractV1, reinterpret_cast<void *>(desc->getMainEntry()));
}

// Stored as a string through doubleTypeToStr; BaseDoubleParam::getDoubleType maps it back with
// strToDoubleType.
void BaseDoubleParamDescriptor::setDoubleType(DoubleTypeEnum v) {
  _paramProps.propSetString(kOfxParamPropDoubleType, doubleTypeToStr(v));
}

// Only eCoordinatesNormalised writes the normalised string. Every other value, including values
// outside the enum, writes canonical.
void BaseDoubleParamDescriptor::setDefaultCoordinateSystem(DefaultCoordinateSystemEnum v) {
  _paramProps.propSetString(kOfxParamPropDefaultCoordinateSystem,
                            v == eCoordinatesNormalised ? kOfxParamCoordinatesNormalised
                                                        : kOfxParamCoordinatesCanonical);
}

void BaseDoubleParamDescriptor::setIncrement(double v) { _paramProps.propSetDouble(kOfxParamPropIncrement, v); }

void BaseDoubleParamDescriptor::setDigits(int v) { _paramProps.propSetInt(kOfxParamPropDigits, v); }

namespace {

// Writes a tuple of values to one property, index by index.
void setInts(PropertySet &props, const char *name, std::initializer_list<int> values) {
  // The counter gives the property index, so setInts(props, name, {5, 7}) writes 5 at index 0 and
  // 7 at index 1. The tuple order of the caller becomes the dimension order.
  int i = 0;
  for (int v : values) props.propSetInt(name, v, i++);
}

// Same index scheme as setInts, for doubles: {0.5, 1.0, 2.0} fills indices 0, 1 and 2.
void setDoubles(PropertySet &props, const char *name, std::initializer_list<double> values) {
  int i = 0;
  for (double v : values) props.propSetDouble(name, v, i++);
}

// Takes pointers because an initializer_list copies its elements. Pointers avoid copying each
// label string. They stay valid because the caller's references outlive the call.
void setStrings(PropertySet &props, const char *name, std::initializer_list<const std::string *> values) {
  int i = 0;
  for (const std::string *v : values) props.propSetString(name, *v, i++);
}

}  // namespace

void StringParamDescriptor::setDefault(const std::string &v) { _paramProps.propSetString(kOfxParamPropDefault, v); }

// The mode starts as single line, so an enum value matching none of the cases still writes a
// defined string mode.
void StringParamDescriptor::setStringType(StringTypeEnum v) {
  const char *mode = kOfxParamStringIsSingleLine;
  switch (v) {
    case eStringTypeSingleLine: mode = kOfxParamStringIsSingleLine; break;
    case eStringTypeMultiLine: mode = kOfxParamStringIsMultiLine; break;
    case eStringTypeFilePath: mode = kOfxParamStringIsFilePath; break;
    case eStringTypeDirectoryPath: mode = kOfxParamStringIsDirectoryPath; break;
    case eStringTypeLabel: mode = kOfxParamStringIsLabel; break;
    case eStringTypeRichTextFormat: mode = kOfxParamStringIsRichTextFormat; break;
  }
  _paramProps.propSetString(kOfxParamPropStringMode, mode);
}

void StringParamDescriptor::setFilePathExists(bool v) {
  _paramProps.propSetInt(kOfxParamPropStringFilePathExists, v ? 1 : 0);
}

void IntParamDescriptor::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v); }
// Min and max are written as two independent properties, and the code does not compare them.
void IntParamDescriptor::setRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropMin, min);
  _paramProps.propSetInt(kOfxParamPropMax, max);
}
// The display range is a separate pair of properties from the hard range set by setRange.
void IntParamDescriptor::setDisplayRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropDisplayMin, min);
  _paramProps.propSetInt(kOfxParamPropDisplayMax, max);
}

// Labels go to indices 0 and 1 of one property, in x, y order.
void Int2DParamDescriptor::setDimensionLabels(const std::string &x, const std::string &y) {
  setStrings(_paramProps, kOfxParamPropDimensionLabel, {&x, &y});
}
void Int2DParamDescriptor::setDefault(int x, int y) { setInts(_paramProps, kOfxParamPropDefault, {x, y}); }
// The flat argument list is split into two properties. setRange(0, 0, 100, 50) writes Min {0, 0}
// and Max {100, 50}, with x at index 0 and y at index 1.
void Int2DParamDescriptor::setRange(int minX, int minY, int maxX, int maxY) {
  setInts(_paramProps, kOfxParamPropMin, {minX, minY});
  setInts(_paramProps, kOfxParamPropMax, {maxX, maxY});
}
// Same split as setRange, into the display-min and display-max properties.
void Int2DParamDescriptor::setDisplayRange(int minX, int minY, int maxX, int maxY) {
  setInts(_paramProps, kOfxParamPropDisplayMin, {minX, minY});
  setInts(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY});
}

void Int3DParamDescriptor::setDimensionLabels(const std::string &x, const std::string &y, const std::string &z) {
  setStrings(_paramProps, kOfxParamPropDimensionLabel, {&x, &y, &z});
}
void Int3DParamDescriptor::setDefault(int x, int y, int z) { setInts(_paramProps, kOfxParamPropDefault, {x, y, z}); }
// Six arguments become two three-index properties: mins at indices 0 to 2 and maxes at indices 0
// to 2, in x, y, z order.
void Int3DParamDescriptor::setRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ) {
  setInts(_paramProps, kOfxParamPropMin, {minX, minY, minZ});
  setInts(_paramProps, kOfxParamPropMax, {maxX, maxY, maxZ});
}
void Int3DParamDescriptor::setDisplayRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ) {
  setInts(_paramProps, kOfxParamPropDisplayMin, {minX, minY, minZ});
  setInts(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY, maxZ});
}

void DoubleParamDescriptor::setDefault(double v) { _paramProps.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParamDescriptor::setRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropMin, min);
  _paramProps.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropDisplayMin, min);
  _paramProps.propSetDouble(kOfxParamPropDisplayMax, max);
}
// The flag is stored as 1 or 0 in kOfxParamPropShowTimeMarker.
void DoubleParamDescriptor::setShowTimeMarker(bool v) {
  _paramProps.propSetInt(kOfxParamPropShowTimeMarker, v ? 1 : 0);
}

void Double2DParamDescriptor::setDimensionLabels(const std::string &x, const std::string &y) {
  setStrings(_paramProps, kOfxParamPropDimensionLabel, {&x, &y});
}
// Forwards to the base-class setter, which writes kOfxParamPropUseHostOverlayHandle.
void Double2DParamDescriptor::setUseHostOverlayHandle(bool v) { setUseHostNativeOverlayHandle(v); }
void Double2DParamDescriptor::setDefault(double x, double y) {
  setDoubles(_paramProps, kOfxParamPropDefault, {x, y});
}
// setRange(-1, -1, 1, 1) writes Min {-1, -1} and Max {1, 1}.
void Double2DParamDescriptor::setRange(double minX, double minY, double maxX, double maxY) {
  setDoubles(_paramProps, kOfxParamPropMin, {minX, minY});
  setDoubles(_paramProps, kOfxParamPropMax, {maxX, maxY});
}
void Double2DParamDescriptor::setDisplayRange(double minX, double minY, double maxX, double maxY) {
  setDoubles(_paramProps, kOfxParamPropDisplayMin, {minX, minY});
  setDoubles(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY});
}

void Double3DParamDescriptor::setDimensionLabels(const std::string &x, const std::string &y,
                                                 const std::string &z) {
  setStrings(_paramProps, kOfxParamPropDimensionLabel, {&x, &y, &z});
}
void Double3DParamDescriptor::setDefault(double x, double y, double z) {
  setDoubles(_paramProps, kOfxParamPropDefault, {x, y, z});
}
// Mins go to indices 0 to 2 of kOfxParamPropMin and maxes to kOfxParamPropMax, in x, y, z order.
void Double3DParamDescriptor::setRange(double minX, double minY, double minZ, double maxX, double maxY,
                                       double maxZ) {
  setDoubles(_paramProps, kOfxParamPropMin, {minX, minY, minZ});
  setDoubles(_paramProps, kOfxParamPropMax, {maxX, maxY, maxZ});
}
void Double3DParamDescriptor::setDisplayRange(double minX, double minY, double minZ, double maxX, double maxY,
                                              double maxZ) {
  setDoubles(_paramProps, kOfxParamPropDisplayMin, {minX, minY, minZ});
  setDoubles(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY, maxZ});
}

// Labels occupy indices 0, 1 and 2 in r, g, b order.
void RGBParamDescriptor::setDimensionLabels(const std::string &r, const std::string &g, const std::string &b) {
  setStrings(_paramProps, kOfxParamPropDimensionLabel, {&r, &g, &b});
}
void RGBParamDescriptor::setDefault(double r, double g, double b) {
  setDoubles(_paramProps, kOfxParamPropDefault, {r, g, b});
}
// Channel ranges follow the same split: the three mins form one property and the three maxes
// another.
void RGBParamDescriptor::setRange(double minR, double minG, double minB, double maxR, double maxG, double maxB) {
  setDoubles(_paramProps, kOfxParamPropMin, {minR, minG, minB});
  setDoubles(_paramProps, kOfxParamPropMax, {maxR, maxG, maxB});
}
void RGBParamDescriptor::setDisplayRange(double minR, double minG, double minB, double maxR, double maxG,
                                         double maxB) {
  setDoubles(_paramProps, kOfxParamPropDisplayMin, {minR, minG, minB});
  setDoubles(_paramProps, kOfxParamPropDisplayMax, {maxR, maxG, maxB});
}

void RGBAParamDescriptor::setDimensionLabels(const std::string &r, const std::string &g, const std::string &b,
                                             const std::string &a) {
  setStrings(_paramProps, kOfxParamPropDimensionLabel, {&r, &g, &b, &a});
}
void RGBAParamDescriptor::setDefault(double r, double g, double b, double a) {
  setDoubles(_paramProps, kOfxParamPropDefault, {r, g, b, a});
}
// Four channels, with alpha at index 3 in both the Min and the Max property.
void RGBAParamDescriptor::setRange(double minR, double minG, double minB, double minA, double maxR, double maxG,
                                   double maxB, double maxA) {
  setDoubles(_paramProps, kOfxParamPropMin, {minR, minG, minB, minA});
  setDoubles(_paramProps, kOfxParamPropMax, {maxR, maxG, maxB, maxA});
}
void RGBAParamDescriptor::setDisplayRange(double minR, double minG, double minB, double minA, double maxR,
                                          double maxG, double maxB, double maxA) {
  setDoubles(_paramProps, kOfxParamPropDisplayMin, {minR, minG, minB, minA});
  setDoubles(_paramProps, kOfxParamPropDisplayMax, {maxR, maxG, maxB, maxA});
}

// Stored as an int 0 or 1, as the host keeps boolean defaults.
void BooleanParamDescriptor::setDefault(bool v) { _paramProps.propSetInt(kOfxParamPropDefault, v ? 1 : 0); }

// The default is an index into the option list built by appendOption, so 0 selects the first
// option appended.
void ChoiceParamDescriptor::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v); }

// The current dimension of the option property is the next free index, so each call appends. The
// label is not stored with the option but added as a "value: label" line to the hint. For example,
// two calls ("Fast", "quick") and ("Slow", "careful") on an empty hint leave "Fast: quick\nSlow:
// careful". An order of INT_MIN means no order entry is written for that option.
void ChoiceParamDescriptor::appendOption(const std::string &v, const std::string &label, const int order) {
  int n = _paramProps.propGetDimension(kOfxParamPropChoiceOption);
  _paramProps.propSetString(kOfxParamPropChoiceOption, v, n);
  if (!label.empty()) {
    std::string hint = _paramProps.propGetString(kOfxParamPropHint, false);
    if (!hint.empty()) hint += "\n";
    hint += v + ": " + label;
    _paramProps.propSetString(kOfxParamPropHint, hint);
  }
  // The order entry is written at the same index n as the option, so option i and order i describe
  // the same choice.
  if (order != INT_MIN) _paramProps.propSetInt(kOfxParamPropChoiceOrder, order, n);
}

// The count is the dimension of the option property, which is how many options have been appended.
int ChoiceParamDescriptor::getNOptions() { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }

// Only kOfxParamPropChoiceOption is reset here.
void ChoiceParamDescriptor::resetOptions() { _paramProps.propReset(kOfxParamPropChoiceOption); }

// String choices are a later addition; the property names are spelled out here.
#define QV_STR_CHOICE_ENUM "OfxParamPropChoiceEnum"

void StrChoiceParamDescriptor::setDefault(const std::string &v) {
  _paramProps.propSetString(kOfxParamPropDefault, v);
}

// Two parallel properties hold each choice: the visible option text in kOfxParamPropChoiceOption
// and its enum value in the string-choice enum property. Both are written at index n, taken from
// the option dimension. Index i of one therefore belongs to index i of the other as long as both
// grow only through this method.
void StrChoiceParamDescriptor::appendOption(const std::string &enumValue, const std::string &option,
                                            const int order) {
  int n = _paramProps.propGetDimension(kOfxParamPropChoiceOption);
  _paramProps.propSetString(kOfxParamPropChoiceOption, option, n);
  _paramProps.propSetString(QV_STR_CHOICE_ENUM, enumValue, n);
  // INT_MIN again means no order entry for this option.
  if (order != INT_MIN) _paramProps.propSetInt(kOfxParamPropChoiceOrder, order, n);
}

int StrChoiceParamDescriptor::getNOptions() { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }

// Both parallel properties are reset together, so the option and enum lists keep matching indices
// afterwards.
void StrChoiceParamDescriptor::resetOptions() {
  _paramProps.propReset(kOfxParamPropChoiceOption);
  _paramProps.propReset(QV_STR_CHOICE_ENUM);
}

void CustomParamDescriptor::setDefault(const std::string &v) { _paramProps.propSetString(kOfxParamPropDefault, v); }

void CustomParamDescriptor::setCustomInterpolation(bool v) {
  // The entry takes the parameter set as an opaque handle; the host calls it as an
  // OfxCustomParamInterpFuncV1.
  void *fn = v ? reinterpret_cast<void *>(Private::customParamInterpolationV1Entry) : 0;
  // When v is false a null pointer is written, so the property holds no interpolation callback.
  _paramProps.propSetPointer(kOfxParamPropCustomInterpCallbackV1, fn);
}

// Written with the trailing false argument, as for the other optional properties here.
void GroupParamDescriptor::setOpen(const bool v) {
  _paramProps.propSetInt(kOfxParamPropGroupOpen, v ? 1 : 0, false);
}

// Static descriptors carrying the page skip-row and skip-column names. Passing one to
// PageParamDescriptor::addChild inserts a layout gap instead of a parameter.
DummyParamDescriptor PageParamDescriptor::gSkipRow(kOfxParamPageSkipRow);
DummyParamDescriptor PageParamDescriptor::gSkipColumn(kOfxParamPageSkipColumn);

// Appends the child's name at the next free index, so children appear in the order addChild is
// called. Only the name is stored, so the descriptor itself need not outlive this call.
void PageParamDescriptor::addChild(const ParamDescriptor &p) {
  int n = _paramProps.propGetDimension(kOfxParamPropPageChild);
  _paramProps.propSetString(kOfxParamPropPageChild, p.getName(), n);
}

// ---------------------------------------------------------------------------------------

ParamSetDescriptor::ParamSetDescriptor() : _paramSetHandle(0) {}

// The set owns every descriptor created by defineParam and deletes them here. Pointers returned by
// the define calls must not be used after the set is destroyed.
ParamSetDescriptor::~ParamSetDescriptor() {
  for (auto &entry : _definedParams) delete entry.second;
}

// Stores the host handle and fetches its property set. defineParam passes the stored handle to
// paramDefine and setPageParamOrder writes through the property set, so this must be called before
// either. The handle is stored before the fetch, so a failed fetch raises with the handle already
// set but the properties not.
void ParamSetDescriptor::setParamSetHandle(OfxParamSetHandle h) {
  _paramSetHandle = h;
  OfxPropertySetHandle props = 0;
  checkValue(paramSuite().paramSetGetPropertySet(h, &props));
  _paramSetProps.propSetHandle(props);
}

// A lookup in descriptors already defined through this set; no host call is made, and an unknown
// name gives a null pointer.
ParamDescriptor *ParamSetDescriptor::getParamDescriptor(const std::string &name) const {
  auto it = _definedParams.find(name);
  return it == _definedParams.end() ? 0 : it->second;
}

// The page order is a layout hint. Some hosts offer pages yet leave
// kOfxPluginPropParamPageOrder out of the effect descriptor (hosts built on the
// standard's host library among them): the property is unknown there, and the
// host lays the pages out its own way, so describing goes on without it.
void ParamSetDescriptor::setPageParamOrder(PageParamDescriptor &p) {
  try {
    // Appending at the current dimension keeps the page order equal to the order of the calls.
    int n = _paramSetProps.propGetDimension(kOfxPluginPropParamPageOrder);
    _paramSetProps.propSetString(kOfxPluginPropParamPageOrder, p.getName(), n);
  } catch (const Exception::PropertyUnknownToHost &) {
  }
}

// A second define with a name already in the map makes no host call. It returns the existing
// descriptor when the type matches and null when it does not. For example, defineIntParam("gain")
// twice gives the same pointer, while defineDoubleParam("gain") afterwards gives null. A new name
// is defined with the host first, and checkValue raises before anything is allocated or stored if
// that fails.
template <class T>
T *ParamSetDescriptor::defineParam(const std::string &name, ParamTypeEnum type) {
  auto it = _definedParams.find(name);
  if (it != _definedParams.end()) return it->second->getType() == type ? static_cast<T *>(it->second) : 0;
  OfxPropertySetHandle props = 0;
  checkValue(paramSuite().paramDefine(_paramSetHandle, mapParamTypeEnumToString(type), name.c_str(), &props));
  // The descriptor wraps the property handle the host returned and is owned by _definedParams from
  // here on.
  T *p = new T(name, props);
  _definedParams[name] = p;
  return p;
}

IntParamDescriptor *ParamSetDescriptor::defineIntParam(const std::string &n) {
  return defineParam<IntParamDescriptor>(n, eIntParam);
}
Int2DParamDescriptor *ParamSetDescriptor::defineInt2DParam(const std::string &n) {
  return defineParam<Int2DParamDescriptor>(n, eInt2DParam);
}
Int3DParamDescriptor *ParamSetDescriptor::defineInt3DParam(const std::string &n) {
  return defineParam<Int3DParamDescriptor>(n, eInt3DParam);
}
DoubleParamDescriptor *ParamSetDescriptor::defineDoubleParam(const std::string &n) {
  return defineParam<DoubleParamDescriptor>(n, eDoubleParam);
}
Double2DParamDescriptor *ParamSetDescriptor::defineDouble2DParam(const std::string &n) {
  return defineParam<Double2DParamDescriptor>(n, eDouble2DParam);
}
Double3DParamDescriptor *ParamSetDescriptor::defineDouble3DParam(const std::string &n) {
  return defineParam<Double3DParamDescriptor>(n, eDouble3DParam);
}
StringParamDescriptor *ParamSetDescriptor::defineStringParam(const std::string &n) {
  return defineParam<StringParamDescriptor>(n, eStringParam);
}
RGBAParamDescriptor *ParamSetDescriptor::defineRGBAParam(const std::string &n) {
  return defineParam<RGBAParamDescriptor>(n, eRGBAParam);
}
RGBParamDescriptor *ParamSetDescriptor::defineRGBParam(const std::string &n) {
  return defineParam<RGBParamDescriptor>(n, eRGBParam);
}
BooleanParamDescriptor *ParamSetDescriptor::defineBooleanParam(const std::string &n) {
  return defineParam<BooleanParamDescriptor>(n, eBooleanParam);
}
ChoiceParamDescriptor *ParamSetDescriptor::defineChoiceParam(const std::string &n) {
  return defineParam<ChoiceParamDescriptor>(n, eChoiceParam);
}
StrChoiceParamDescriptor *ParamSetDescriptor::defineStrChoiceParam(const std::string &n) {
  return defineParam<StrChoiceParamDescriptor>(n, eStrChoiceParam);
}
GroupParamDescriptor *ParamSetDescriptor::defineGroupParam(const std::string &n) {
  return defineParam<GroupParamDescriptor>(n, eGroupParam);
}
PageParamDescriptor *ParamSetDescriptor::definePageParam(const std::string &n) {
  return defineParam<PageParamDescriptor>(n, ePageParam);
}
PushButtonParamDescriptor *ParamSetDescriptor::definePushButtonParam(const std::string &n) {
  return defineParam<PushButtonParamDescriptor>(n, ePushButtonParam);
}
ParametricParamDescriptor *ParamSetDescriptor::defineParametricParam(const std::string &) { return 0; }
CustomParamDescriptor *ParamSetDescriptor::defineCustomParam(const std::string &n) {
  return defineParam<CustomParamDescriptor>(n, eCustomParam);
}

// ---------------------------------------------------------------------------------------
// Instance parameters

Param::Param(const ParamSet *paramSet, const std::string &name, ParamTypeEnum type, OfxParamHandle handle)
    : _paramName(name), _paramType(type), _paramHandle(handle), _paramSet(paramSet) {
  // Each instance parameter fetches its own property set from its handle when it is constructed. A
  // host error raises from the constructor, so no half-built Param escapes.
  OfxPropertySetHandle props = 0;
  checkValue(paramSuite().paramGetPropertySet(handle, &props));
  _paramProps.propSetHandle(props);
}

Param::~Param() {}

void Param::setLabel(const std::string &label) { _paramProps.propSetString(kOfxPropLabel, label); }

void Param::setLabels(const std::string &label, const std::string &shortLabel, const std::string &longLabel) {
  _paramProps.propSetString(kOfxPropLabel, label);
  _paramProps.propSetString(kOfxPropShortLabel, shortLabel);
  _paramProps.propSetString(kOfxPropLongLabel, longLabel);
}

void Param::setIsSecret(bool v) { _paramProps.propSetInt(kOfxParamPropSecret, v ? 1 : 0); }
void Param::setHint(const std::string &hint) { _paramProps.propSetString(kOfxParamPropHint, hint); }
void Param::setEnabled(bool v) { _paramProps.propSetInt(kOfxParamPropEnabled, v ? 1 : 0); }
void Param::setDataPtr(void *ptr) { _paramProps.propSetPointer(kOfxParamPropDataPtr, ptr); }

void Param::getLabel(std::string &label) const { label = _paramProps.propGetString(kOfxPropLabel); }

void Param::getLabels(std::string &label, std::string &shortLabel, std::string &longLabel) const {
  label = _paramProps.propGetString(kOfxPropLabel);
  shortLabel = _paramProps.propGetString(kOfxPropShortLabel);
  longLabel = _paramProps.propGetString(kOfxPropLongLabel);
}

// A nonzero int counts as true; the same holds for getIsEnable.
bool Param::getIsSecret() const { return _paramProps.propGetInt(kOfxParamPropSecret) != 0; }
bool Param::getIsEnable() const { return _paramProps.propGetInt(kOfxParamPropEnabled) != 0; }
void *Param::getDataPtr() const { return _paramProps.propGetPointer(kOfxParamPropDataPtr); }
std::string Param::getHint() const { return _paramProps.propGetString(kOfxParamPropHint, false); }
std::string Param::getScriptName() const { return _paramProps.propGetString(kOfxParamPropScriptName, false); }

// Resolves the parent by the name written by ParamDescriptor::setParent. An empty name or a Param
// built without an owning set yields null. A name that refers to a non-group parameter raises
// TypeRequest from fetchGroupParam.
GroupParam *Param::getParent() const {
  std::string parent = _paramProps.propGetString(kOfxParamPropParent, false);
  if (parent.empty() || !_paramSet) return 0;
  return _paramSet->fetchGroupParam(parent);
}

// Reads the index that setIcon wrote: 1 for the PNG path, 0 otherwise.
std::string Param::getIcon(bool pngFormat) const {
  return _paramProps.propGetString(kOfxPropIcon, pngFormat ? 1 : 0, false);
}

bool Param::getHostHasNativeOverlayHandle() const {
  return _paramProps.propGetInt(kOfxParamPropHasHostOverlayHandle, false) != 0;
}

void ValueParam::setEvaluateOnChange(bool v) { _paramProps.propSetInt(kOfxParamPropEvaluateOnChange, v ? 1 : 0); }
bool ValueParam::getIsAnimating() const { return _paramProps.propGetInt(kOfxParamPropIsAnimating) != 0; }
bool ValueParam::getIsAutoKeying() const { return _paramProps.propGetInt(kOfxParamPropIsAutoKeying) != 0; }
bool ValueParam::getIsPersistant() const { return _paramProps.propGetInt(kOfxParamPropPersistant) != 0; }
bool ValueParam::getEvaluateOnChange() const {
  return _paramProps.propGetInt(kOfxParamPropEvaluateOnChange) != 0;
}

// Reverses cacheInvalidationToStr. Any string other than the two explicit ones, for example an
// unrecognised host value, maps to eCacheInvalidateValueChange.
CacheInvalidationEnum ValueParam::getCacheInvalidation() const {
  std::string v = _paramProps.propGetString(kOfxParamPropCacheInvalidation);
  if (v == kOfxParamInvalidateValueChangeToEnd) return eCacheInvalidateValueChangeToEnd;
  if (v == kOfxParamInvalidateAll) return eCacheInvalidateValueAll;
  return eCacheInvalidateValueChange;
}

// The count comes from the host on every call; nothing is cached here.
unsigned int ValueParam::getNumKeys() {
  unsigned int n = 0;
  checkValue(paramSuite().paramGetNumKeys(_paramHandle, &n));
  return n;
}

double ValueParam::getKeyTime(int nthKey) {
  OfxTime t = 0;
  // The int index is converted to the unsigned type the suite expects.
  checkValue(paramSuite().paramGetKeyTime(_paramHandle, static_cast<unsigned int>(nthKey), &t));
  return t;
}

// The direction is -1 for backwards, 1 for forwards and 0 for any other search value.
int ValueParam::getKeyIndex(double time, KeySearchEnum searchDir) {
  int direction = searchDir == eKeySearchBackwards ? -1 : (searchDir == eKeySearchForwards ? 1 : 0);
  int index = -1;
  OfxStatus stat = paramSuite().paramGetKeyIndex(_paramHandle, time, direction, &index);
  // A failed status means the host found no key in that direction, which is returned as -1 instead
  // of raising. Any other non-OK status still raises through checkValue.
  if (stat == kOfxStatFailed) return -1;
  checkValue(stat);
  return index;
}

void ValueParam::deleteKeyAtTime(double time) { checkValue(paramSuite().paramDeleteKey(_paramHandle, time)); }

void ValueParam::deleteAllKeys() { checkValue(paramSuite().paramDeleteAllKeys(_paramHandle)); }

void ValueParam::copyFrom(const ValueParam &from, OfxTime dstOffset, const OfxRangeD *frameRange) {
  // The host copies from the other parameter's handle into this one, shifting times by dstOffset,
  // with frameRange passed through as given.
  checkValue(paramSuite().paramCopy(_paramHandle, from._paramHandle, dstOffset, frameRange));
}

void BaseDoubleParam::setIncrement(double v) { _paramProps.propSetDouble(kOfxParamPropIncrement, v); }
void BaseDoubleParam::setDigits(int v) { _paramProps.propSetInt(kOfxParamPropDigits, v); }
// The getters in this class return through out-parameters and read the properties on each call.
void BaseDoubleParam::getIncrement(double &v) { v = _paramProps.propGetDouble(kOfxParamPropIncrement); }
void BaseDoubleParam::getDigits(int &v) { v = _paramProps.propGetInt(kOfxParamPropDigits); }
// An unrecognised or absent type string resolves to eDoubleTypePlain through strToDoubleType.
void BaseDoubleParam::getDoubleType(DoubleTypeEnum &v) {
  v = strToDoubleType(_paramProps.propGetString(kOfxParamPropDoubleType, false));
}
void BaseDoubleParam::getDefaultCoordinateSystem(DefaultCoordinateSystemEnum &v) {
  std::string s = _paramProps.propGetString(kOfxParamPropDefaultCoordinateSystem, false);
  // Only the normalised string selects eCoordinatesNormalised; anything else, including an empty
  // string, gives canonical.
  v = s == kOfxParamCoordinatesNormalised ? eCoordinatesNormalised : eCoordinatesCanonical;
}

namespace {

void getInts(const PropertySet &props, const char *name, std::initializer_list<int *> values) {
  int i = 0;
  // Reads index i into the i-th pointer. getInts(props, name, {&x, &y}) fills x from index 0 and y
  // from index 1, mirroring setInts.
  for (int *v : values) *v = props.propGetInt(name, i++);
}

// Same index scheme as getInts, for doubles.
void getDoubles(const PropertySet &props, const char *name, std::initializer_list<double *> values) {
  int i = 0;
  for (double *v : values) *v = props.propGetDouble(name, i++);
}

}  // namespace

// Integer
void IntParam::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v); }
void IntParam::setRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropMin, min);
  _paramProps.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max) {
  _paramProps.propSetInt(kOfxParamPropDisplayMin, min);
  _paramProps.propSetInt(kOfxParamPropDisplayMax, max);
}
void IntParam::getDefault(int &v) { v = _paramProps.propGetInt(kOfxParamPropDefault); }
// The range is read back as two separate host reads, min first.
void IntParam::getRange(int &min, int &max) {
  min = _paramProps.propGetInt(kOfxParamPropMin);
  max = _paramProps.propGetInt(kOfxParamPropMax);
}
void IntParam::getDisplayRange(int &min, int &max) {
  min = _paramProps.propGetInt(kOfxParamPropDisplayMin);
  max = _paramProps.propGetInt(kOfxParamPropDisplayMax);
}
// The suite's value calls are variadic, so the pointer types passed must match what the host
// writes for the parameter type: int* here, double* for the double families. A mismatch is not
// caught by the compiler.
void IntParam::getValue(int &v) { checkValue(paramSuite().paramGetValue(_paramHandle, &v)); }
void IntParam::getValueAtTime(double t, int &v) { checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &v)); }
// Sets the value through the host; checkValue raises on any status other than OK.
void IntParam::setValue(int v) { checkValue(paramSuite().paramSetValue(_paramHandle, v)); }
void IntParam::setValueAtTime(double t, int v) { checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, v)); }

// Integer 2D
void Int2DParam::setDefault(int x, int y) { setInts(_paramProps, kOfxParamPropDefault, {x, y}); }
void Int2DParam::setRange(int minX, int minY, int maxX, int maxY) {
  setInts(_paramProps, kOfxParamPropMin, {minX, minY});
  setInts(_paramProps, kOfxParamPropMax, {maxX, maxY});
}
void Int2DParam::setDisplayRange(int minX, int minY, int maxX, int maxY) {
  setInts(_paramProps, kOfxParamPropDisplayMin, {minX, minY});
  setInts(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY});
}
// Fills x and y from indices 0 and 1 of the default property.
void Int2DParam::getDefault(int &x, int &y) { getInts(_paramProps, kOfxParamPropDefault, {&x, &y}); }
void Int2DParam::getRange(int &minX, int &minY, int &maxX, int &maxY) {
  getInts(_paramProps, kOfxParamPropMin, {&minX, &minY});
  getInts(_paramProps, kOfxParamPropMax, {&maxX, &maxY});
}
void Int2DParam::getDisplayRange(int &minX, int &minY, int &maxX, int &maxY) {
  getInts(_paramProps, kOfxParamPropDisplayMin, {&minX, &minY});
  getInts(_paramProps, kOfxParamPropDisplayMax, {&maxX, &maxY});
}
// Both components come from one host call, as two int pointers in x, y order.
void Int2DParam::getValue(int &x, int &y) { checkValue(paramSuite().paramGetValue(_paramHandle, &x, &y)); }
void Int2DParam::getValueAtTime(double t, int &x, int &y) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &x, &y));
}
void Int2DParam::setValue(int x, int y) { checkValue(paramSuite().paramSetValue(_paramHandle, x, y)); }
void Int2DParam::setValueAtTime(double t, int x, int y) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, x, y));
}

// Integer 3D
void Int3DParam::setDefault(int x, int y, int z) { setInts(_paramProps, kOfxParamPropDefault, {x, y, z}); }
void Int3DParam::setRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ) {
  setInts(_paramProps, kOfxParamPropMin, {minX, minY, minZ});
  setInts(_paramProps, kOfxParamPropMax, {maxX, maxY, maxZ});
}
void Int3DParam::setDisplayRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ) {
  setInts(_paramProps, kOfxParamPropDisplayMin, {minX, minY, minZ});
  setInts(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY, maxZ});
}
void Int3DParam::getDefault(int &x, int &y, int &z) { getInts(_paramProps, kOfxParamPropDefault, {&x, &y, &z}); }
void Int3DParam::getRange(int &minX, int &minY, int &minZ, int &maxX, int &maxY, int &maxZ) {
  getInts(_paramProps, kOfxParamPropMin, {&minX, &minY, &minZ});
  getInts(_paramProps, kOfxParamPropMax, {&maxX, &maxY, &maxZ});
}
void Int3DParam::getDisplayRange(int &minX, int &minY, int &minZ, int &maxX, int &maxY, int &maxZ) {
  getInts(_paramProps, kOfxParamPropDisplayMin, {&minX, &minY, &minZ});
  getInts(_paramProps, kOfxParamPropDisplayMax, {&maxX, &maxY, &maxZ});
}
// Three int pointers in x, y, z order, matching the layout of the 3D integer type.
void Int3DParam::getValue(int &x, int &y, int &z) {
  checkValue(paramSuite().paramGetValue(_paramHandle, &x, &y, &z));
}
void Int3DParam::getValueAtTime(double t, int &x, int &y, int &z) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &x, &y, &z));
}
void Int3DParam::setValue(int x, int y, int z) { checkValue(paramSuite().paramSetValue(_paramHandle, x, y, z)); }
void Int3DParam::setValueAtTime(double t, int x, int y, int z) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, x, y, z));
}

// Double
void DoubleParam::setDefault(double v) { _paramProps.propSetDouble(kOfxParamPropDefault, v); }
void DoubleParam::setRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropMin, min);
  _paramProps.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max) {
  _paramProps.propSetDouble(kOfxParamPropDisplayMin, min);
  _paramProps.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParam::setShowTimeMarker(bool v) { _paramProps.propSetInt(kOfxParamPropShowTimeMarker, v ? 1 : 0); }
void DoubleParam::getDefault(double &v) { v = _paramProps.propGetDouble(kOfxParamPropDefault); }
void DoubleParam::getRange(double &min, double &max) {
  min = _paramProps.propGetDouble(kOfxParamPropMin);
  max = _paramProps.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::getDisplayRange(double &min, double &max) {
  min = _paramProps.propGetDouble(kOfxParamPropDisplayMin);
  max = _paramProps.propGetDouble(kOfxParamPropDisplayMax);
}
// Passes a double*, which the variadic call needs for a double parameter.
void DoubleParam::getValue(double &v) { checkValue(paramSuite().paramGetValue(_paramHandle, &v)); }
void DoubleParam::getValueAtTime(double t, double &v) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &v));
}
void DoubleParam::setValue(double v) { checkValue(paramSuite().paramSetValue(_paramHandle, v)); }
void DoubleParam::setValueAtTime(double t, double v) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, v));
}
// Asks the host for the derivative of the value curve at time t; the result is written into v.
void DoubleParam::differentiate(double t, double &v) {
  checkValue(paramSuite().paramGetDerivative(_paramHandle, t, &v));
}
// Asks the host for the integral of the value between t1 and t2; the result is written into v.
void DoubleParam::integrate(double t1, double t2, double &v) {
  checkValue(paramSuite().paramGetIntegral(_paramHandle, t1, t2, &v));
}

// Double 2D
void Double2DParam::setDefault(double x, double y) { setDoubles(_paramProps, kOfxParamPropDefault, {x, y}); }
void Double2DParam::setRange(double minX, double minY, double maxX, double maxY) {
  setDoubles(_paramProps, kOfxParamPropMin, {minX, minY});
  setDoubles(_paramProps, kOfxParamPropMax, {maxX, maxY});
}
void Double2DParam::setDisplayRange(double minX, double minY, double maxX, double maxY) {
  setDoubles(_paramProps, kOfxParamPropDisplayMin, {minX, minY});
  setDoubles(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY});
}
void Double2DParam::getDefault(double &x, double &y) { getDoubles(_paramProps, kOfxParamPropDefault, {&x, &y}); }
void Double2DParam::getRange(double &minX, double &minY, double &maxX, double &maxY) {
  getDoubles(_paramProps, kOfxParamPropMin, {&minX, &minY});
  getDoubles(_paramProps, kOfxParamPropMax, {&maxX, &maxY});
}
void Double2DParam::getDisplayRange(double &minX, double &minY, double &maxX, double &maxY) {
  getDoubles(_paramProps, kOfxParamPropDisplayMin, {&minX, &minY});
  getDoubles(_paramProps, kOfxParamPropDisplayMax, {&maxX, &maxY});
}
void Double2DParam::getValue(double &x, double &y) {
  checkValue(paramSuite().paramGetValue(_paramHandle, &x, &y));
}
void Double2DParam::getValueAtTime(double t, double &x, double &y) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &x, &y));
}
void Double2DParam::setValue(double x, double y) { checkValue(paramSuite().paramSetValue(_paramHandle, x, y)); }
void Double2DParam::setValueAtTime(double t, double x, double y) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, x, y));
}
// Gives one derivative per component, in x, y order.
void Double2DParam::differentiate(double t, double &x, double &y) {
  checkValue(paramSuite().paramGetDerivative(_paramHandle, t, &x, &y));
}
// Integrates each component over the same interval, from t1 to t2.
void Double2DParam::integrate(double t1, double t2, double &x, double &y) {
  checkValue(paramSuite().paramGetIntegral(_paramHandle, t1, t2, &x, &y));
}

// Double 3D
void Double3DParam::setDefault(double x, double y, double z) {
  setDoubles(_paramProps, kOfxParamPropDefault, {x, y, z});
}
void Double3DParam::setRange(double minX, double minY, double minZ, double maxX, double maxY, double maxZ) {
  setDoubles(_paramProps, kOfxParamPropMin, {minX, minY, minZ});
  setDoubles(_paramProps, kOfxParamPropMax, {maxX, maxY, maxZ});
}
void Double3DParam::setDisplayRange(double minX, double minY, double minZ, double maxX, double maxY,
                                    double maxZ) {
  setDoubles(_paramProps, kOfxParamPropDisplayMin, {minX, minY, minZ});
  setDoubles(_paramProps, kOfxParamPropDisplayMax, {maxX, maxY, maxZ});
}
void Double3DParam::getDefault(double &x, double &y, double &z) {
  getDoubles(_paramProps, kOfxParamPropDefault, {&x, &y, &z});
}
void Double3DParam::getRange(double &minX, double &minY, double &minZ, double &maxX, double &maxY, double &maxZ) {
  getDoubles(_paramProps, kOfxParamPropMin, {&minX, &minY, &minZ});
  getDoubles(_paramProps, kOfxParamPropMax, {&maxX, &maxY, &maxZ});
}
void Double3DParam::getDisplayRange(double &minX, double &minY, double &minZ, double &maxX, double &maxY,
                                    double &maxZ) {
  getDoubles(_paramProps, kOfxParamPropDisplayMin, {&minX, &minY, &minZ});
  getDoubles(_paramProps, kOfxParamPropDisplayMax, {&maxX, &maxY, &maxZ});
}
void Double3DParam::getValue(double &x, double &y, double &z) {
  checkValue(paramSuite().paramGetValue(_paramHandle, &x, &y, &z));
}
void Double3DParam::getValueAtTime(double t, double &x, double &y, double &z) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &x, &y, &z));
}
void Double3DParam::setValue(double x, double y, double z) {
  checkValue(paramSuite().paramSetValue(_paramHandle, x, y, z));
}
void Double3DParam::setValueAtTime(double t, double x, double y, double z) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, x, y, z));
}
void Double3DParam::differentiate(double t, double &x, double &y, double &z) {
  checkValue(paramSuite().paramGetDerivative(_paramHandle, t, &x, &y, &z));
}
void Double3DParam::integrate(double t1, double t2, double &x, double &y, double &z) {
  checkValue(paramSuite().paramGetIntegral(_paramHandle, t1, t2, &x, &y, &z));
}

// RGB
void RGBParam::setDefault(double r, double g, double b) { setDoubles(_paramProps, kOfxParamPropDefault, {r, g, b}); }
void RGBParam::getDefault(double &r, double &g, double &b) {
  getDoubles(_paramProps, kOfxParamPropDefault, {&r, &g, &b});
}
// Three double pointers in r, g, b order; the RGBA methods add alpha as a fourth.
void RGBParam::getValue(double &r, double &g, double &b) {
  checkValue(paramSuite().paramGetValue(_paramHandle, &r, &g, &b));
}
void RGBParam::getValueAtTime(double t, double &r, double &g, double &b) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &r, &g, &b));
}
void RGBParam::setValue(double r, double g, double b) {
  checkValue(paramSuite().paramSetValue(_paramHandle, r, g, b));
}
void RGBParam::setValueAtTime(double t, double r, double g, double b) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, r, g, b));
}

// RGBA
void RGBAParam::setDefault(double r, double g, double b, double a) {
  setDoubles(_paramProps, kOfxParamPropDefault, {r, g, b, a});
}
void RGBAParam::getDefault(double &r, double &g, double &b, double &a) {
  getDoubles(_paramProps, kOfxParamPropDefault, {&r, &g, &b, &a});
}
void RGBAParam::getValue(double &r, double &g, double &b, double &a) {
  checkValue(paramSuite().paramGetValue(_paramHandle, &r, &g, &b, &a));
}
void RGBAParam::getValueAtTime(double t, double &r, double &g, double &b, double &a) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &r, &g, &b, &a));
}
void RGBAParam::setValue(double r, double g, double b, double a) {
  checkValue(paramSuite().paramSetValue(_paramHandle, r, g, b, a));
}
void RGBAParam::setValueAtTime(double t, double r, double g, double b, double a) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, r, g, b, a));
}

// Boolean: 0/1 ints on the wire.
void BooleanParam::setDefault(bool v) { _paramProps.propSetInt(kOfxParamPropDefault, v ? 1 : 0); }
// Any nonzero stored default reads as true.
void BooleanParam::getDefault(bool &v) { v = _paramProps.propGetInt(kOfxParamPropDefault) != 0; }
// The host writes an int for a boolean, so the value is read into an int and then converted.
// Passing a bool* through the variadic call would give the host a pointer to storage of a
// different size.
void BooleanParam::getValue(bool &v) {
  int i = 0;
  checkValue(paramSuite().paramGetValue(_paramHandle, &i));
  v = i != 0;
}
void BooleanParam::getValueAtTime(double t, bool &v) {
  int i = 0;
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &i));
  v = i != 0;
}
// Passed as the int 1 or 0, matching what the host reads for a boolean.
void BooleanParam::setValue(bool v) { checkValue(paramSuite().paramSetValue(_paramHandle, v ? 1 : 0)); }
void BooleanParam::setValueAtTime(double t, bool v) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, v ? 1 : 0));
}

// Choice
void ChoiceParam::setDefault(int v) { _paramProps.propSetInt(kOfxParamPropDefault, v); }
void ChoiceParam::getDefault(int &v) { v = _paramProps.propGetInt(kOfxParamPropDefault); }
// The value is the index of the selected option, not its text.
void ChoiceParam::getValue(int &v) { checkValue(paramSuite().paramGetValue(_paramHandle, &v)); }
void ChoiceParam::getValueAtTime(double t, int &v) {
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &v));
}
void ChoiceParam::setValue(int v) { checkValue(paramSuite().paramSetValue(_paramHandle, v)); }
void ChoiceParam::setValueAtTime(double t, int v) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, v));
}
// The dimension of the option property, read live from the instance's properties.
int ChoiceParam::getNOptions() { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }
// Works like the descriptor's appendOption: it appends at the current dimension and adds a "value:
// label" line to the hint. Unlike the descriptor, it writes no order entry when order is -1 as
// well as when it is INT_MIN. For example, appendOption("Fast", "", -1) adds the option alone,
// with no hint line and no order entry.
void ChoiceParam::appendOption(const std::string &v, const std::string &label, const int order) {
  int n = _paramProps.propGetDimension(kOfxParamPropChoiceOption);
  _paramProps.propSetString(kOfxParamPropChoiceOption, v, n);
  if (!label.empty()) {
    std::string hint = _paramProps.propGetString(kOfxParamPropHint, false);
    if (!hint.empty()) hint += "\n";
    hint += v + ": " + label;
    _paramProps.propSetString(kOfxParamPropHint, hint);
  }
  if (order != -1 && order != INT_MIN) _paramProps.propSetInt(kOfxParamPropChoiceOrder, order, n, false);
}
// Writes the option text at the given index.
void ChoiceParam::setOption(int item, const std::string &str) {
  _paramProps.propSetString(kOfxParamPropChoiceOption, str, item);
}
// Reads the option text at index ix of the option property.
void ChoiceParam::getOption(int ix, std::string &v) { v = _paramProps.propGetString(kOfxParamPropChoiceOption, ix); }
void ChoiceParam::resetOptions() { _paramProps.propReset(kOfxParamPropChoiceOption); }

// String: the host owns returned strings, so they are copied at once.
void StringParam::setDefault(const std::string &v) { _paramProps.propSetString(kOfxParamPropDefault, v); }
void StringParam::getDefault(std::string &v) { v = _paramProps.propGetString(kOfxParamPropDefault); }
// A null string pointer from the host becomes an empty std::string rather than being dereferenced.
void StringParam::getValue(std::string &v) {
  char *s = 0;
  checkValue(paramSuite().paramGetValue(_paramHandle, &s));
  v = s ? s : "";
}
void StringParam::getValueAtTime(double t, std::string &v) {
  char *s = 0;
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &s));
  v = s ? s : "";
}
// c_str() stays valid for the whole call, and the host reads it during the call.
void StringParam::setValue(const std::string &v) { checkValue(paramSuite().paramSetValue(_paramHandle, v.c_str())); }
void StringParam::setValueAtTime(double t, const std::string &v) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, v.c_str()));
}

int StrChoiceParam::getNOptions() { return _paramProps.propGetDimension(kOfxParamPropChoiceOption); }
// Keeps the option text and the enum value at the same index n, as the descriptor version does, so
// lookups by enum value can find the matching option.
void StrChoiceParam::appendOption(const std::string &enumValue, const std::string &option, const int order) {
  int n = _paramProps.propGetDimension(kOfxParamPropChoiceOption);
  _paramProps.propSetString(kOfxParamPropChoiceOption, option, n);
  _paramProps.propSetString(QV_STR_CHOICE_ENUM, enumValue, n);
  if (order != INT_MIN) _paramProps.propSetInt(kOfxParamPropChoiceOrder, order, n);
}
// Finds the position of the enum value index by linear search and overwrites the option text at
// that position. For example, with enums {"lo", "hi"}, setOption("hi", "High") rewrites option 1.
// An enum value that is not present changes nothing and raises nothing.
void StrChoiceParam::setOption(const std::string &index, const std::string &option) {
  int n = _paramProps.propGetDimension(QV_STR_CHOICE_ENUM);
  for (int i = 0; i < n; ++i)
    if (_paramProps.propGetString(QV_STR_CHOICE_ENUM, i) == index) {
      _paramProps.propSetString(kOfxParamPropChoiceOption, option, i);
      return;
    }
}
// Uses the same search as setOption. A match copies the option text at that position, and no match
// leaves option empty, so an empty result can mean either a missing enum or an empty option text.
void StrChoiceParam::getOption(const std::string &index, std::string &option) {
  int n = _paramProps.propGetDimension(QV_STR_CHOICE_ENUM);
  for (int i = 0; i < n; ++i)
    if (_paramProps.propGetString(QV_STR_CHOICE_ENUM, i) == index) {
      option = _paramProps.propGetString(kOfxParamPropChoiceOption, i);
      return;
    }
  option.clear();
}
// Resets both parallel properties so the option and enum indices stay in step.
void StrChoiceParam::resetOptions() {
  _paramProps.propReset(kOfxParamPropChoiceOption);
  _paramProps.propReset(QV_STR_CHOICE_ENUM);
}

// Custom
void CustomParam::setDefault(const std::string &v) { _paramProps.propSetString(kOfxParamPropDefault, v); }
void CustomParam::getDefault(std::string &v) { v = _paramProps.propGetString(kOfxParamPropDefault); }
// Like StringParam::getValue: the custom value travels as a string, and a null pointer from the
// host gives an empty string.
void CustomParam::getValue(std::string &v) {
  char *s = 0;
  checkValue(paramSuite().paramGetValue(_paramHandle, &s));
  v = s ? s : "";
}
void CustomParam::getValueAtTime(double t, std::string &v) {
  char *s = 0;
  checkValue(paramSuite().paramGetValueAtTime(_paramHandle, t, &s));
  v = s ? s : "";
}
// Delegates to the const char* overload, so both paths make the same host call.
void CustomParam::setValue(const std::string &v) { setValue(v.c_str()); }
void CustomParam::setValue(const char *v) { checkValue(paramSuite().paramSetValue(_paramHandle, v)); }
void CustomParam::setValueAtTime(double t, const std::string &v) {
  checkValue(paramSuite().paramSetValueAtTime(_paramHandle, t, v.c_str()));
}

// An absent or zero property reads as closed.
bool GroupParam::getIsOpen() { return _paramProps.propGetInt(kOfxParamPropGroupOpen, false) != 0; }

// ---------------------------------------------------------------------------------------

ParamSet::ParamSet() : _paramSetHandle(0) {}

// Deletes every Param created by getParam. Pointers handed out by the fetch methods die with the
// set.
ParamSet::~ParamSet() {
  for (auto &entry : _fetchedParams) delete entry.second;
}

// Must run before any fetch. getParam, paramExists and the edit-block calls all pass the handle
// stored here, which starts out as 0.
void ParamSet::setParamSetHandle(OfxParamSetHandle h) {
  _paramSetHandle = h;
  OfxPropertySetHandle props = 0;
  checkValue(paramSuite().paramSetGetPropertySet(h, &props));
  _paramSetProps.propSetHandle(props);
}

// Asks the host every time without consulting the fetched cache. Any non-OK status, for example an
// unknown name, gives false instead of raising.
bool ParamSet::paramExists(const std::string &name) const {
  OfxParamHandle h = 0;
  OfxPropertySetHandle props = 0;
  return paramSuite().paramGetHandle(_paramSetHandle, name.c_str(), &h, &props) == kOfxStatOK;
}

// Opens a host edit block under the given name; pair each call with endEditBlock, since nothing
// here tracks open blocks.
void ParamSet::beginEditBlock(const std::string &name) {
  checkValue(paramSuite().paramEditBegin(_paramSetHandle, name.c_str()));
}

// Closes the block opened by beginEditBlock.
void ParamSet::endEditBlock() { checkValue(paramSuite().paramEditEnd(_paramSetHandle)); }

Param *ParamSet::getParam(const std::string &name) const {
  // The mutex makes the cache lookup and insert one step. Two threads fetching the same new name
  // therefore create a single Param, and the lock is held across the host calls below.
  std::lock_guard<std::mutex> lock(_fetchMutex);
  auto it = _fetchedParams.find(name);
  // On a cache hit the stored Param is returned with no host call.
  if (it != _fetchedParams.end()) return it->second;

  OfxParamHandle handle = 0;
  OfxPropertySetHandle props = 0;
  OfxStatus stat = paramSuite().paramGetHandle(_paramSetHandle, name.c_str(), &handle, &props);
  // Any non-OK status raises Exception::Suite directly, including out of memory, which checkValue
  // would have turned into std::bad_alloc.
  if (stat != kOfxStatOK) throw Exception::Suite(stat);
  // When the host returned a handle but no property set, the set is fetched through the handle, so
  // the type can always be read.
  if (!props) checkValue(paramSuite().paramGetPropertySet(handle, &props));
  PropertySet typeProps(props);
  // The type comes from the host's type string, and mapStrToParamType yields eDummyParam for any
  // string it does not list.
  ParamTypeEnum type = mapStrToParamType(typeProps.propGetString(kOfxParamPropType));

  // The unique_ptr holds the new Param while the switch runs, so an exception raised there leaves
  // nothing allocated and nothing cached.
  std::unique_ptr<Param> p;
  switch (type) {
    // StringParam is the only class here that receives its type enum explicitly; the others are
    // given only the set, name and handle.
    case eStringParam: p.reset(new StringParam(this, name, eStringParam, handle)); break;
    case eIntParam: p.reset(new IntParam(this, name, handle)); break;
    case eInt2DParam: p.reset(new Int2DParam(this, name, handle)); break;
    case eInt3DParam: p.reset(new Int3DParam(this, name, handle)); break;
    case eDoubleParam: p.reset(new DoubleParam(this, name, handle)); break;
    case eDouble2DParam: p.reset(new Double2DParam(this, name, handle)); break;
    case eDouble3DParam: p.reset(new Double3DParam(this, name, handle)); break;
    case eRGBParam: p.reset(new RGBParam(this, name, handle)); break;
    case eRGBAParam: p.reset(new RGBAParam(this, name, handle)); break;
    case eBooleanParam: p.reset(new BooleanParam(this, name, handle)); break;
    case eChoiceParam: p.reset(new ChoiceParam(this, name, handle)); break;
    case eCustomParam: p.reset(new CustomParam(this, name, handle)); break;
    case eGroupParam: p.reset(new GroupParam(this, name, handle)); break;
    case ePageParam: p.reset(new PageParam(this, name, handle)); break;
    case ePushButtonParam: p.reset(new PushButtonParam(this, name, handle)); break;
    // Types with no case here, such as the parametric type or an unrecognised string mapped to
    // eDummyParam, raise TypeRequest naming the parameter. Nothing is cached, so a later call asks
    // the host again.
    default: {
      std::string what = "parameter \"" + name + "\" has a type this layer does not offer";
      throw Exception::TypeRequest(what.c_str());
    }
  }
  Param *result = p.get();
  // Ownership passes to _fetchedParams, which the ParamSet destructor deletes.
  _fetchedParams[name] = p.release();
  return result;
}

// Fetches or reuses the cached Param and then checks its type. On a mismatch it raises TypeRequest
// naming the parameter and the requested type's string, while the Param stays cached under its
// real type. For example, fetchIntParam("gain") on a double parameter raises, but
// fetchDoubleParam("gain") still works afterwards.
template <class T>
T *ParamSet::fetchParam(const std::string &name, ParamTypeEnum type) const {
  Param *p = getParam(name);
  if (p->getType() != type) {
    std::string what = "parameter \"" + name + "\" is not of type " + mapParamTypeEnumToString(type);
    throw Exception::TypeRequest(what.c_str());
  }
  // The type check above is what makes this downcast valid: each type enum is created by exactly
  // one case in getParam's switch.
  return static_cast<T *>(p);
}

IntParam *ParamSet::fetchIntParam(const std::string &n) const { return fetchParam<IntParam>(n, eIntParam); }
Int2DParam *ParamSet::fetchInt2DParam(const std::string &n) const { return fetchParam<Int2DParam>(n, eInt2DParam); }
Int3DParam *ParamSet::fetchInt3DParam(const std::string &n) const { return fetchParam<Int3DParam>(n, eInt3DParam); }
DoubleParam *ParamSet::fetchDoubleParam(const std::string &n) const {
  return fetchParam<DoubleParam>(n, eDoubleParam);
}
Double2DParam *ParamSet::fetchDouble2DParam(const std::string &n) const {
  return fetchParam<Double2DParam>(n, eDouble2DParam);
}
Double3DParam *ParamSet::fetchDouble3DParam(const std::string &n) const {
  return fetchParam<Double3DParam>(n, eDouble3DParam);
}
StringParam *ParamSet::fetchStringParam(const std::string &n) const {
  return fetchParam<StringParam>(n, eStringParam);
}
RGBAParam *ParamSet::fetchRGBAParam(const std::string &n) const { return fetchParam<RGBAParam>(n, eRGBAParam); }
RGBParam *ParamSet::fetchRGBParam(const std::string &n) const { return fetchParam<RGBParam>(n, eRGBParam); }
BooleanParam *ParamSet::fetchBooleanParam(const std::string &n) const {
  return fetchParam<BooleanParam>(n, eBooleanParam);
}
ChoiceParam *ParamSet::fetchChoiceParam(const std::string &n) const {
  return fetchParam<ChoiceParam>(n, eChoiceParam);
}
StrChoiceParam *ParamSet::fetchStrChoiceParam(const std::string &n) const {
  return fetchParam<StrChoiceParam>(n, eStrChoiceParam);
}
GroupParam *ParamSet::fetchGroupParam(const std::string &n) const { return fetchParam<GroupParam>(n, eGroupParam); }
PageParam *ParamSet::fetchPageParam(const std::string &n) const { return fetchParam<PageParam>(n, ePageParam); }
PushButtonParam *ParamSet::fetchPushButtonParam(const std::string &n) const {
  return fetchParam<PushButtonParam>(n, ePushButtonParam);
}
CustomParam *ParamSet::fetchCustomParam(const std::string &n) const {
  return fetchParam<CustomParam>(n, eCustomParam);
}
// Raises TypeRequest naming the parameter without asking the host, so this method returns no
// value.
ParametricParam *ParamSet::fetchParametricParam(const std::string &name) const {
  std::string what = "parametric parameter \"" + name + "\" is not offered by this layer";
  throw Exception::TypeRequest(what.c_str());
}

}  // namespace OFX
