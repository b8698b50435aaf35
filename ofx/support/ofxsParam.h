/*
 * Declares both sides of plug-in parameters: descriptors, made while the plug-in describes itself,
 * and parameter wrappers used by an instance. ParamSetDescriptor's define methods build typed
 * descriptors through the private defineParam template and keep them in a name-keyed map.
 * ParamSet's fetch methods build typed wrappers through fetchParam and cache them by name under a
 * mutex, so repeated and concurrent fetches of one name share a single object. Each concrete
 * constructor is protected and befriends its set class, so the sets are the builders. Descriptors,
 * parameters and both set classes cannot be copied.
 */
#ifndef QV_OFXS_PARAM_H
#define QV_OFXS_PARAM_H

// Parameter descriptors (describe time) and parameters (instance time).

#include "ofxsCore.h"

#include <limits.h>

#include <memory>
#include <mutex>

namespace OFX {

// Each concrete class passes its fixed member of this enum to its base constructor, and getType
// reports it. StringParam alone takes the type as an argument, so StrChoiceParam can share its
// code under eStrChoiceParam.
enum ParamTypeEnum {
  eDummyParam,
  eStringParam,
  eIntParam,
  eInt2DParam,
  eInt3DParam,
  eDoubleParam,
  eDouble2DParam,
  eDouble3DParam,
  eRGBParam,
  eRGBAParam,
  eBooleanParam,
  eChoiceParam,
  eStrChoiceParam,
  eCustomParam,
  eGroupParam,
  ePageParam,
  ePushButtonParam,
  eParametricParam
};

// Set at describe time through ValueParamDescriptor::setCacheInvalidation and read back on an
// instance through ValueParam::getCacheInvalidation.
enum CacheInvalidationEnum {
  eCacheInvalidateValueChange,
  eCacheInvalidateValueChangeToEnd,
  eCacheInvalidateValueAll
};

// The direction argument that ValueParam::getKeyIndex takes when it looks for a key relative to a
// time.
enum KeySearchEnum { eKeySearchBackwards, eKeySearchNear, eKeySearchForwards };

enum StringTypeEnum {
  eStringTypeSingleLine,
  eStringTypeMultiLine,
  eStringTypeFilePath,
  eStringTypeDirectoryPath,
  eStringTypeLabel,
  eStringTypeRichTextFormat
};

// Set on BaseDoubleParamDescriptor::setDoubleType and read back on an instance through
// BaseDoubleParam::getDoubleType.
enum DoubleTypeEnum {
  eDoubleTypePlain,
  eDoubleTypeAngle,
  eDoubleTypeScale,
  eDoubleTypeTime,
  eDoubleTypeAbsoluteTime,
  eDoubleTypeX,
  eDoubleTypeXAbsolute,
  eDoubleTypeY,
  eDoubleTypeYAbsolute,
  eDoubleTypeXY,
  eDoubleTypeXYAbsolute
#ifdef kOfxParamDoubleTypeNormalisedX
  ,
  // These members exist only when kOfxParamDoubleTypeNormalisedX is defined. Any code naming them
  // needs the same #ifdef guard, or it will not compile against headers without that macro.
  eDoubleTypeNormalisedX,
  eDoubleTypeNormalisedY,
  eDoubleTypeNormalisedXAbsolute,
  eDoubleTypeNormalisedYAbsolute,
  eDoubleTypeNormalisedXY,
  eDoubleTypeNormalisedXYAbsolute
#endif
};

// Set through BaseDoubleParamDescriptor::setDefaultCoordinateSystem and read back through
// BaseDoubleParam::getDefaultCoordinateSystem.
enum DefaultCoordinateSystemEnum { eCoordinatesCanonical, eCoordinatesNormalised };

const char *mapParamTypeEnumToString(ParamTypeEnum type);

class ParamInteractDescriptor;
class GroupParamDescriptor;
class ParamSetDescriptor;
class ParamSet;
class GroupParam;

// ---------------------------------------------------------------------------------------
// Descriptors

class ParamDescriptor {
 public:
  // Virtual, so a descriptor held as a ParamDescriptor pointer, as in ParamSetDescriptor's map, is
  // destroyed with its full type.
  virtual ~ParamDescriptor();
  ParamTypeEnum getType() const { return _paramType; }
  const std::string &getName() const { return _paramName; }
  PropertySet &getPropertySet() { return _paramProps; }

  void setLabel(const std::string &label);
  void setLabels(const std::string &label, const std::string &shortLabel, const std::string &longLabel);
  void setHint(const std::string &hint);
  void setScriptName(const std::string &name);
  void setIsSecret(bool v);
  void setParent(const GroupParamDescriptor &group);
  void setIcon(const std::string &path, bool pngFormat);
  void setEnabled(bool v);
  bool getHostHasNativeOverlayHandle() const;
  void setUseHostNativeOverlayHandle(bool use);

 protected:
  // Protected, so only a subclass builds one, passing its own type and the host property handle
  // that _paramProps wraps.
  ParamDescriptor(const std::string &name, ParamTypeEnum type, OfxPropertySetHandle props);
  std::string _paramName;
  ParamTypeEnum _paramType;
  PropertySet _paramProps;

 private:
  ParamDescriptor(const ParamDescriptor &) = delete;
  ParamDescriptor &operator=(const ParamDescriptor &) = delete;
  // Lets ParamSetDescriptor reach the protected constructor and fields when it defines parameters.
  friend class ParamSetDescriptor;
};

// A name only: the page layout pseudo-children.
class DummyParamDescriptor : public ParamDescriptor {
 public:
  // Built with a null property handle, so it carries only a name and the type eDummyParam.
  DummyParamDescriptor(const std::string &name) : ParamDescriptor(name, eDummyParam, 0) {}
};

class ValueParamDescriptor : public ParamDescriptor {
 public:
  ~ValueParamDescriptor() override;
  void setAnimates(bool v);
  void setIsPersistant(bool v);
  void setEvaluateOnChange(bool v);
  void setCacheInvalidation(CacheInvalidationEnum v);
  void setCanUndo(bool v);
  // Takes ownership.
  void setInteractDescriptor(ParamInteractDescriptor *desc);

 protected:
  ValueParamDescriptor(const std::string &name, ParamTypeEnum type, OfxPropertySetHandle props);
  // A unique_ptr member, so the descriptor given to setInteractDescriptor is deleted together with
  // this value descriptor; callers must not delete it themselves.
  std::unique_ptr<ParamInteractDescriptor> _interact;
};

// Shared base of the three double descriptors for double type, coordinate system, increment and
// digits. The colour descriptors derive from ValueParamDescriptor directly and have none of these
// settings.
class BaseDoubleParamDescriptor : public ValueParamDescriptor {
 public:
  void setDoubleType(DoubleTypeEnum v);
  void setDefaultCoordinateSystem(DefaultCoordinateSystemEnum v);
  void setIncrement(double v);
  void setDigits(int v);

 protected:
  // Takes the type from the subclass, which passes eDoubleParam, eDouble2DParam or eDouble3DParam.
  BaseDoubleParamDescriptor(const std::string &name, ParamTypeEnum type, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, type, props) {}
};

class StringParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(const std::string &v);
  void setStringType(StringTypeEnum v);
  void setFilePathExists(bool v);

 protected:
  // Protected and befriending ParamSetDescriptor, so defineStringParam is the way to obtain one.
  // Every concrete descriptor below follows the same pattern.
  StringParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eStringParam, props) {}
  friend class ParamSetDescriptor;
};

class IntParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);

 protected:
  IntParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eIntParam, props) {}
  friend class ParamSetDescriptor;
};

class Int2DParamDescriptor : public ValueParamDescriptor {
 public:
  void setDimensionLabels(const std::string &x, const std::string &y);
  void setDefault(int x, int y);
  // All minima come first, then all maxima: setRange(0, 0, 100, 50) bounds x to 0..100 and y to
  // 0..50, not x to 0..0.
  void setRange(int minX, int minY, int maxX, int maxY);
  void setDisplayRange(int minX, int minY, int maxX, int maxY);

 protected:
  Int2DParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eInt2DParam, props) {}
  friend class ParamSetDescriptor;
};

class Int3DParamDescriptor : public ValueParamDescriptor {
 public:
  void setDimensionLabels(const std::string &x, const std::string &y, const std::string &z);
  void setDefault(int x, int y, int z);
  // Same order with three axes: setRange(0, 0, 0, 10, 20, 30) bounds x to 0..10, y to 0..20 and z
  // to 0..30.
  void setRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ);
  void setDisplayRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ);

 protected:
  Int3DParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eInt3DParam, props) {}
  friend class ParamSetDescriptor;
};

class DoubleParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void setShowTimeMarker(bool v);

 protected:
  DoubleParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : BaseDoubleParamDescriptor(name, eDoubleParam, props) {}
  friend class ParamSetDescriptor;
};

class Double2DParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  void setDimensionLabels(const std::string &x, const std::string &y);
  void setUseHostOverlayHandle(bool v);
  void setDefault(double x, double y);
  void setRange(double minX, double minY, double maxX, double maxY);
  void setDisplayRange(double minX, double minY, double maxX, double maxY);

 protected:
  Double2DParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : BaseDoubleParamDescriptor(name, eDouble2DParam, props) {}
  friend class ParamSetDescriptor;
};

class Double3DParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  void setDimensionLabels(const std::string &x, const std::string &y, const std::string &z);
  void setDefault(double x, double y, double z);
  void setRange(double minX, double minY, double minZ, double maxX, double maxY, double maxZ);
  void setDisplayRange(double minX, double minY, double minZ, double maxX, double maxY, double maxZ);

 protected:
  Double3DParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : BaseDoubleParamDescriptor(name, eDouble3DParam, props) {}
  friend class ParamSetDescriptor;
};

class RGBParamDescriptor : public ValueParamDescriptor {
 public:
  void setDimensionLabels(const std::string &r, const std::string &g, const std::string &b);
  void setDefault(double r, double g, double b);
  void setRange(double minR, double minG, double minB, double maxR, double maxG, double maxB);
  void setDisplayRange(double minR, double minG, double minB, double maxR, double maxG, double maxB);

 protected:
  RGBParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eRGBParam, props) {}
  friend class ParamSetDescriptor;
};

class RGBAParamDescriptor : public ValueParamDescriptor {
 public:
  void setDimensionLabels(const std::string &r, const std::string &g, const std::string &b,
                          const std::string &a);
  void setDefault(double r, double g, double b, double a);
  // Four minima in r, g, b, a order, then four maxima, so setRange(0, 0, 0, 0, 1, 1, 1, 1) bounds
  // every channel to 0..1.
  void setRange(double minR, double minG, double minB, double minA, double maxR, double maxG, double maxB,
                double maxA);
  void setDisplayRange(double minR, double minG, double minB, double minA, double maxR, double maxG,
                       double maxB, double maxA);

 protected:
  RGBAParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eRGBAParam, props) {}
  friend class ParamSetDescriptor;
};

class BooleanParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(bool v);

 protected:
  BooleanParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eBooleanParam, props) {}
  friend class ParamSetDescriptor;
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  // The default is an option index, counted from 0 in the order the options are appended.
  void setDefault(int v);
  // Option n goes to index n; a label is added to the hint as "v: label".
  void appendOption(const std::string &v, const std::string &label = "", const int order = INT_MIN);
  int getNOptions();
  void resetOptions();

 protected:
  ChoiceParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eChoiceParam, props) {}
  friend class ParamSetDescriptor;
};

// Unlike ChoiceParamDescriptor's integer index, the default here is a string. Each option pairs an
// enumValue string with an option string, and the instance side is StrChoiceParam, a StringParam.
class StrChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(const std::string &v);
  // order defaults to INT_MIN, as in ChoiceParamDescriptor::appendOption.
  void appendOption(const std::string &enumValue, const std::string &option, const int order = INT_MIN);
  int getNOptions();
  void resetOptions();

 protected:
  StrChoiceParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eStrChoiceParam, props) {}
  friend class ParamSetDescriptor;
};

class CustomParamDescriptor : public ValueParamDescriptor {
 public:
  void setDefault(const std::string &v);
  void setCustomInterpolation(bool v);

 protected:
  CustomParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ValueParamDescriptor(name, eCustomParam, props) {}
  friend class ParamSetDescriptor;
};

// Groups are not value parameters, so they have no animation, default or interact settings, only
// their open state. Other descriptors join a group through ParamDescriptor::setParent.
class GroupParamDescriptor : public ParamDescriptor {
 public:
  void setOpen(const bool v);

 protected:
  GroupParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ParamDescriptor(name, eGroupParam, props) {}
  friend class ParamSetDescriptor;
};

// addChild takes any descriptor by reference. gSkipRow and gSkipColumn are static
// DummyParamDescriptor objects, one of each shared by every page, passed to addChild in place of
// real children.
class PageParamDescriptor : public ParamDescriptor {
 public:
  void addChild(const ParamDescriptor &p);
  static DummyParamDescriptor gSkipRow;
  static DummyParamDescriptor gSkipColumn;

 protected:
  PageParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ParamDescriptor(name, ePageParam, props) {}
  friend class ParamSetDescriptor;
};

// Carries only the base ParamDescriptor settings, with no value, default or animation.
class PushButtonParamDescriptor : public ParamDescriptor {
 protected:
  PushButtonParamDescriptor(const std::string &name, OfxPropertySetHandle props)
      : ParamDescriptor(name, ePushButtonParam, props) {}
  friend class ParamSetDescriptor;
};

// Parametric parameters are not offered: defineParametricParam always answers null.
class ParametricParamDescriptor;

class ParamSetDescriptor {
 public:
  virtual ~ParamSetDescriptor();
  OfxParamSetHandle getParamSetHandle() { return _paramSetHandle; }
  // Searches _definedParams, the set's own record of descriptors, by name.
  ParamDescriptor *getParamDescriptor(const std::string &name) const;
  // Appends the page to the plug-in's page order.
  void setPageParamOrder(PageParamDescriptor &p);

  // A repeated define with the same type gives the existing descriptor, with another type null.
  IntParamDescriptor *defineIntParam(const std::string &name);
  Int2DParamDescriptor *defineInt2DParam(const std::string &name);
  Int3DParamDescriptor *defineInt3DParam(const std::string &name);
  DoubleParamDescriptor *defineDoubleParam(const std::string &name);
  Double2DParamDescriptor *defineDouble2DParam(const std::string &name);
  Double3DParamDescriptor *defineDouble3DParam(const std::string &name);
  StringParamDescriptor *defineStringParam(const std::string &name);
  RGBAParamDescriptor *defineRGBAParam(const std::string &name);
  RGBParamDescriptor *defineRGBParam(const std::string &name);
  BooleanParamDescriptor *defineBooleanParam(const std::string &name);
  ChoiceParamDescriptor *defineChoiceParam(const std::string &name);
  StrChoiceParamDescriptor *defineStrChoiceParam(const std::string &name);
  GroupParamDescriptor *defineGroupParam(const std::string &name);
  PageParamDescriptor *definePageParam(const std::string &name);
  PushButtonParamDescriptor *definePushButtonParam(const std::string &name);
  ParametricParamDescriptor *defineParametricParam(const std::string &name);
  CustomParamDescriptor *defineCustomParam(const std::string &name);

 protected:
  // Protected, so the set exists only as the base of a derived class, which supplies the host
  // handle through setParamSetHandle.
  ParamSetDescriptor();
  void setParamSetHandle(OfxParamSetHandle h);

 private:
  ParamSetDescriptor(const ParamSetDescriptor &) = delete;
  ParamSetDescriptor &operator=(const ParamSetDescriptor &) = delete;
  // One template behind all the define methods. Each passes its descriptor class and the matching
  // ParamTypeEnum, and the stored type decides whether a repeated name gets the existing object or
  // null.
  template <class T>
  T *defineParam(const std::string &name, ParamTypeEnum type);

  OfxParamSetHandle _paramSetHandle;
  PropertySet _paramSetProps;
  // Keyed by name, so a name maps to at most one descriptor of any type. For example,
  // defineIntParam("size") followed by defineDoubleParam("size") finds the IntParamDescriptor, and
  // the second call gets null.
  std::map<std::string, ParamDescriptor *> _definedParams;
};

// ---------------------------------------------------------------------------------------
// Instance parameters

class Param {
 public:
  // Virtual, because the set's cache stores parameters of every concrete type as Param pointers.
  virtual ~Param();
  const std::string &getName() const { return _paramName; }
  ParamTypeEnum getType() const { return _paramType; }
  PropertySet &getPropertySet() { return _paramProps; }
  OfxParamHandle getHandle() const { return _paramHandle; }

  void setLabel(const std::string &label);
  void setLabels(const std::string &label, const std::string &shortLabel, const std::string &longLabel);
  void setIsSecret(bool v);
  void setHint(const std::string &hint);
  void setEnabled(bool v);
  void setDataPtr(void *ptr);

  void getLabel(std::string &label) const;
  void getLabels(std::string &label, std::string &shortLabel, std::string &longLabel) const;
  bool getIsSecret() const;
  bool getIsEnable() const;
  void *getDataPtr() const;
  std::string getHint() const;
  std::string getScriptName() const;
  // Returns the instance-side GroupParam, while setParent on descriptors takes a
  // GroupParamDescriptor.
  GroupParam *getParent() const;
  std::string getIcon(bool pngFormat) const;
  bool getHostHasNativeOverlayHandle() const;

 protected:
  // _paramSet records the set this parameter came from, and the parameter reaches it only through
  // a const pointer.
  Param(const ParamSet *paramSet, const std::string &name, ParamTypeEnum type, OfxParamHandle handle);
  std::string _paramName;
  ParamTypeEnum _paramType;
  OfxParamHandle _paramHandle;
  PropertySet _paramProps;
  const ParamSet *_paramSet;

 private:
  // Copying is disabled because the set hands out one object per name and keeps its pointer; a
  // copy would be a second wrapper outside that cache.
  Param(const Param &) = delete;
  Param &operator=(const Param &) = delete;
};

// Base of every parameter that holds a value, adding animation, key and evaluation queries. Group,
// page and push-button parameters derive from Param directly and have none of these.
class ValueParam : public Param {
 public:
  void setEvaluateOnChange(bool v);
  bool getIsAnimating() const;
  bool getIsAutoKeying() const;
  bool getIsPersistant() const;
  bool getEvaluateOnChange() const;
  CacheInvalidationEnum getCacheInvalidation() const;

  unsigned int getNumKeys();
  double getKeyTime(int nthKey);
  // -1 when there is no such key.
  int getKeyIndex(double time, KeySearchEnum searchDir);
  void deleteKeyAtTime(double time);
  void deleteAllKeys();
  void copyFrom(const ValueParam &from, OfxTime dstOffset, const OfxRangeD *frameRange);

 protected:
  ValueParam(const ParamSet *paramSet, const std::string &name, ParamTypeEnum type, OfxParamHandle handle)
      : Param(paramSet, name, type, handle) {}
};

// Increment, digits, double type and coordinate system are read back through output parameters,
// and these getters are not const.
class BaseDoubleParam : public ValueParam {
 public:
  void setIncrement(double v);
  void setDigits(int v);
  void getIncrement(double &v);
  void getDigits(int &v);
  void getDoubleType(DoubleTypeEnum &v);
  void getDefaultCoordinateSystem(DefaultCoordinateSystemEnum &v);

 protected:
  BaseDoubleParam(const ParamSet *paramSet, const std::string &name, ParamTypeEnum type, OfxParamHandle handle)
      : ValueParam(paramSet, name, type, handle) {}
};

class IntParam : public ValueParam {
 public:
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
  void getDefault(int &v);
  // Value-returning form of the overload above: it fills an uninitialised local through the
  // output-parameter version and returns it. The same pattern repeats for getValue,
  // getValueAtTime, differentiate and integrate below.
  int getDefault() {
    int v;
    getDefault(v);
    return v;
  }
  void getRange(int &min, int &max);
  void getDisplayRange(int &min, int &max);
  void getValue(int &v);
  int getValue() {
    int v;
    getValue(v);
    return v;
  }
  void getValueAtTime(double t, int &v);
  int getValueAtTime(double t) {
    int v;
    getValueAtTime(t, v);
    return v;
  }
  void setValue(int v);
  void setValueAtTime(double t, int v);

 protected:
  // Protected and befriending ParamSet, so fetchIntParam is how a plug-in obtains one. Every
  // concrete parameter class repeats this pattern.
  IntParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eIntParam, handle) {}
  friend class ParamSet;
};

class Int2DParam : public ValueParam {
 public:
  void setDefault(int x, int y);
  // The point overloads forward component by component to the (x, y) versions, so the two forms
  // always agree.
  void setDefault(const OfxPointI &v) { setDefault(v.x, v.y); }
  void setRange(int minX, int minY, int maxX, int maxY);
  void setDisplayRange(int minX, int minY, int maxX, int maxY);
  void getDefault(int &x, int &y);
  OfxPointI getDefault() {
    OfxPointI v;
    getDefault(v.x, v.y);
    return v;
  }
  void getRange(int &minX, int &minY, int &maxX, int &maxY);
  void getDisplayRange(int &minX, int &minY, int &maxX, int &maxY);
  void getValue(int &x, int &y);
  OfxPointI getValue() {
    OfxPointI v;
    getValue(v.x, v.y);
    return v;
  }
  void getValueAtTime(double t, int &x, int &y);
  OfxPointI getValueAtTime(double t) {
    OfxPointI v;
    getValueAtTime(t, v.x, v.y);
    return v;
  }
  void setValue(int x, int y);
  void setValue(const OfxPointI &v) { setValue(v.x, v.y); }
  void setValueAtTime(double t, int x, int y);
  void setValueAtTime(double t, const OfxPointI &v) { setValueAtTime(t, v.x, v.y); }

 protected:
  Int2DParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eInt2DParam, handle) {}
  friend class ParamSet;
};

// Unlike Int2DParam, it has no point forms, so values pass only as three separate ints.
class Int3DParam : public ValueParam {
 public:
  void setDefault(int x, int y, int z);
  void setRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ);
  void setDisplayRange(int minX, int minY, int minZ, int maxX, int maxY, int maxZ);
  void getDefault(int &x, int &y, int &z);
  void getRange(int &minX, int &minY, int &minZ, int &maxX, int &maxY, int &maxZ);
  void getDisplayRange(int &minX, int &minY, int &minZ, int &maxX, int &maxY, int &maxZ);
  void getValue(int &x, int &y, int &z);
  void getValueAtTime(double t, int &x, int &y, int &z);
  void setValue(int x, int y, int z);
  void setValueAtTime(double t, int x, int y, int z);

 protected:
  Int3DParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eInt3DParam, handle) {}
  friend class ParamSet;
};

class DoubleParam : public BaseDoubleParam {
 public:
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void setShowTimeMarker(bool v);
  void getDefault(double &v);
  double getDefault() {
    double v;
    getDefault(v);
    return v;
  }
  void getRange(double &min, double &max);
  void getDisplayRange(double &min, double &max);
  void getValue(double &v);
  double getValue() {
    double v;
    getValue(v);
    return v;
  }
  void getValueAtTime(double t, double &v);
  double getValueAtTime(double t) {
    double v;
    getValueAtTime(t, v);
    return v;
  }
  void setValue(double v);
  void setValueAtTime(double t, double v);
  // The derivative at time t. integrate below takes two times and fills in the integral over that
  // span.
  void differentiate(double t, double &v);
  double differentiate(double t) {
    double v;
    differentiate(t, v);
    return v;
  }
  void integrate(double t1, double t2, double &v);
  double integrate(double t1, double t2) {
    double v;
    integrate(t1, t2, v);
    return v;
  }

 protected:
  DoubleParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : BaseDoubleParam(paramSet, name, eDoubleParam, handle) {}
  friend class ParamSet;
};

class Double2DParam : public BaseDoubleParam {
 public:
  void setDefault(double x, double y);
  void setRange(double minX, double minY, double maxX, double maxY);
  void setDisplayRange(double minX, double minY, double maxX, double maxY);
  void getDefault(double &x, double &y);
  void getRange(double &minX, double &minY, double &maxX, double &maxY);
  void getDisplayRange(double &minX, double &minY, double &maxX, double &maxY);
  void getValue(double &x, double &y);
  void getValueAtTime(double t, double &x, double &y);
  void setValue(double x, double y);
  void setValueAtTime(double t, double x, double y);
  void differentiate(double t, double &x, double &y);
  // Same pattern as DoubleParam, returning x and y in an OfxPointD.
  OfxPointD differentiate(double t) {
    OfxPointD v;
    differentiate(t, v.x, v.y);
    return v;
  }
  void integrate(double t1, double t2, double &x, double &y);
  OfxPointD integrate(double t1, double t2) {
    OfxPointD v;
    integrate(t1, t2, v.x, v.y);
    return v;
  }

 protected:
  Double2DParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : BaseDoubleParam(paramSet, name, eDouble2DParam, handle) {}
  friend class ParamSet;
};

class Double3DParam : public BaseDoubleParam {
 public:
  void setDefault(double x, double y, double z);
  void setRange(double minX, double minY, double minZ, double maxX, double maxY, double maxZ);
  void setDisplayRange(double minX, double minY, double minZ, double maxX, double maxY, double maxZ);
  void getDefault(double &x, double &y, double &z);
  void getRange(double &minX, double &minY, double &minZ, double &maxX, double &maxY, double &maxZ);
  void getDisplayRange(double &minX, double &minY, double &minZ, double &maxX, double &maxY, double &maxZ);
  void getValue(double &x, double &y, double &z);
  void getValueAtTime(double t, double &x, double &y, double &z);
  void setValue(double x, double y, double z);
  void setValueAtTime(double t, double x, double y, double z);
  void differentiate(double t, double &x, double &y, double &z);
  // Same pattern with three components, returned in an Ofx3DPointD.
  Ofx3DPointD differentiate(double t) {
    Ofx3DPointD v;
    differentiate(t, v.x, v.y, v.z);
    return v;
  }
  void integrate(double t1, double t2, double &x, double &y, double &z);
  Ofx3DPointD integrate(double t1, double t2) {
    Ofx3DPointD v;
    integrate(t1, t2, v.x, v.y, v.z);
    return v;
  }

 protected:
  Double3DParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : BaseDoubleParam(paramSet, name, eDouble3DParam, handle) {}
  friend class ParamSet;
};

// On the instance side a colour has no range or display-range calls, only default, value and value
// at a time; ranges are set on RGBParamDescriptor.
class RGBParam : public ValueParam {
 public:
  void setDefault(double r, double g, double b);
  void getDefault(double &r, double &g, double &b);
  void getValue(double &r, double &g, double &b);
  void getValueAtTime(double t, double &r, double &g, double &b);
  void setValue(double r, double g, double b);
  void setValueAtTime(double t, double r, double g, double b);

 protected:
  RGBParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eRGBParam, handle) {}
  friend class ParamSet;
};

class RGBAParam : public ValueParam {
 public:
  void setDefault(double r, double g, double b, double a);
  void getDefault(double &r, double &g, double &b, double &a);
  void getValue(double &r, double &g, double &b, double &a);
  void getValueAtTime(double t, double &r, double &g, double &b, double &a);
  void setValue(double r, double g, double b, double a);
  void setValueAtTime(double t, double r, double g, double b, double a);

 protected:
  RGBAParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eRGBAParam, handle) {}
  friend class ParamSet;
};

class BooleanParam : public ValueParam {
 public:
  void setDefault(bool v);
  void getDefault(bool &v);
  bool getDefault() {
    bool v;
    getDefault(v);
    return v;
  }
  void getValue(bool &v);
  bool getValue() {
    bool v;
    getValue(v);
    return v;
  }
  void getValueAtTime(double t, bool &v);
  bool getValueAtTime(double t) {
    bool v;
    getValueAtTime(t, v);
    return v;
  }
  void setValue(bool v);
  void setValueAtTime(double t, bool v);

 protected:
  BooleanParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eBooleanParam, handle) {}
  friend class ParamSet;
};

// The value is an integer option index. Options can be appended, replaced by index and read back
// on the instance.
class ChoiceParam : public ValueParam {
 public:
  void setDefault(int v);
  void getDefault(int &v);
  void getValue(int &v);
  void getValueAtTime(double t, int &v);
  void setValue(int v);
  void setValueAtTime(double t, int v);
  int getNOptions();
  // order defaults to -1 here, while the descriptor forms and StrChoiceParam default to INT_MIN.
  void appendOption(const std::string &v, const std::string &label = "", const int order = -1);
  void setOption(int item, const std::string &str);
  void getOption(int ix, std::string &v);
  void resetOptions();

 protected:
  ChoiceParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eChoiceParam, handle) {}
  friend class ParamSet;
};

class StringParam : public ValueParam {
 public:
  void setDefault(const std::string &v);
  void getDefault(std::string &v);
  void getValue(std::string &v);
  void getValueAtTime(double t, std::string &v);
  void setValue(const std::string &v);
  void setValueAtTime(double t, const std::string &v);

 protected:
  // Takes the type from its caller, so StrChoiceParam can pass eStrChoiceParam through it.
  StringParam(const ParamSet *paramSet, const std::string &name, ParamTypeEnum type, OfxParamHandle handle)
      : ValueParam(paramSet, name, type, handle) {}
  friend class ParamSet;
};

// Its value calls come from StringParam, so the value is a string, and options are addressed by a
// string index rather than ChoiceParam's integer.
class StrChoiceParam : public StringParam {
 public:
  int getNOptions();
  void appendOption(const std::string &enumValue, const std::string &option, const int order = INT_MIN);
  void setOption(const std::string &index, const std::string &option);
  void getOption(const std::string &index, std::string &option);
  void resetOptions();

 protected:
  StrChoiceParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : StringParam(paramSet, name, eStrChoiceParam, handle) {}
  friend class ParamSet;
};

// Default and value are strings, and setValue accepts either a std::string or a C string.
class CustomParam : public ValueParam {
 public:
  void setDefault(const std::string &v);
  void getDefault(std::string &v);
  void getValue(std::string &v);
  void getValueAtTime(double t, std::string &v);
  void setValue(const std::string &v);
  void setValue(const char *v);
  void setValueAtTime(double t, const std::string &v);

 protected:
  CustomParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : ValueParam(paramSet, name, eCustomParam, handle) {}
  friend class ParamSet;
};

class GroupParam : public Param {
 public:
  bool getIsOpen();

 protected:
  GroupParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : Param(paramSet, name, eGroupParam, handle) {}
  friend class ParamSet;
};

class PageParam : public Param {
 protected:
  PageParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : Param(paramSet, name, ePageParam, handle) {}
  friend class ParamSet;
};

class PushButtonParam : public Param {
 protected:
  PushButtonParam(const ParamSet *paramSet, const std::string &name, OfxParamHandle handle)
      : Param(paramSet, name, ePushButtonParam, handle) {}
  friend class ParamSet;
};

class ParametricParam;

class ParamSet {
 public:
  virtual ~ParamSet();
  bool paramExists(const std::string &name) const;
  // Calls come in pairs: each beginEditBlock, labelled with name, is closed by an endEditBlock.
  void beginEditBlock(const std::string &name);
  void endEditBlock();
  // Any type; the set owns the result. Unknown names throw Exception::Suite.
  Param *getParam(const std::string &name) const;

  // Cached and owned by the set. An unknown name throws Exception::Suite with the host's
  // status, a parameter of another type Exception::TypeRequest.
  IntParam *fetchIntParam(const std::string &name) const;
  Int2DParam *fetchInt2DParam(const std::string &name) const;
  Int3DParam *fetchInt3DParam(const std::string &name) const;
  DoubleParam *fetchDoubleParam(const std::string &name) const;
  Double2DParam *fetchDouble2DParam(const std::string &name) const;
  Double3DParam *fetchDouble3DParam(const std::string &name) const;
  StringParam *fetchStringParam(const std::string &name) const;
  RGBAParam *fetchRGBAParam(const std::string &name) const;
  RGBParam *fetchRGBParam(const std::string &name) const;
  BooleanParam *fetchBooleanParam(const std::string &name) const;
  ChoiceParam *fetchChoiceParam(const std::string &name) const;
  StrChoiceParam *fetchStrChoiceParam(const std::string &name) const;
  GroupParam *fetchGroupParam(const std::string &name) const;
  PageParam *fetchPageParam(const std::string &name) const;
  PushButtonParam *fetchPushButtonParam(const std::string &name) const;
  CustomParam *fetchCustomParam(const std::string &name) const;
  // Parametric parameters are not offered: always throws Exception::TypeRequest.
  ParametricParam *fetchParametricParam(const std::string &name) const;

 protected:
  ParamSet();
  void setParamSetHandle(OfxParamSetHandle h);
  OfxParamSetHandle getParamSetHandle() const { return _paramSetHandle; }
  PropertySet &getParamSetProps() { return _paramSetProps; }

 private:
  ParamSet(const ParamSet &) = delete;
  ParamSet &operator=(const ParamSet &) = delete;
  // One template behind all the fetch methods. Each passes its wrapper class and the matching
  // ParamTypeEnum, which decides between returning the parameter and throwing
  // Exception::TypeRequest.
  template <class T>
  T *fetchParam(const std::string &name, ParamTypeEnum type) const;

  OfxParamSetHandle _paramSetHandle;
  PropertySet _paramSetProps;
  // Mutable so the const fetch methods can lock it; it guards _fetchedParams when several threads
  // fetch at once.
  mutable std::mutex _fetchMutex;
  // Wrapper cache keyed by name, mutable so const fetches can fill it. For example, two calls to
  // fetchDoubleParam("gain"), from one thread or two, get the same DoubleParam pointer, and the
  // set keeps owning it.
  mutable std::map<std::string, Param *> _fetchedParams;
};

}  // namespace OFX

#endif
