#ifndef QV_OFXS_CORE_H
#define QV_OFXS_CORE_H

// Core of the C++ support layer: exceptions, property sets, the host's suites.

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxKeySyms.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"
#include "ofxPixels.h"
// The retired names are always visible, so every translation unit (the library's and
// the plug-in's) sees the same enumerations and argument layouts whatever it
// included first.
#include "ofxOld.h"

#include <assert.h>

#include <exception>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct Ofx3DPointI {
  int x, y, z;
} Ofx3DPointI;

typedef struct Ofx3DPointD {
  double x, y, z;
} Ofx3DPointD;

namespace OFX {

class ImageEffect;

enum PropertyTypeEnum { ePointer, eInt, eString, eDouble };

enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

// Name of a status code, for diagnostics.
const char *mapStatusToString(OfxStatus stat);

namespace Exception {

// A suite call answered with an error status.
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus s);
  OfxStatus status() const { return _status; }
  operator OfxStatus() const { return _status; }
  const char *what() const noexcept override;

 private:
  OfxStatus _status;
};

// Base of the exceptions that carry only a message.
class WithMessage : public std::exception {
 public:
  explicit WithMessage(const char *what) : _what(what ? what : "") {}
  const char *what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

// The host does not know a property.
class PropertyUnknownToHost : public WithMessage {
 public:
  explicit PropertyUnknownToHost(const char *what) : WithMessage(what) {}
};

// The host refused the value written to a property.
class PropertyValueIllegalToHost : public WithMessage {
 public:
  explicit PropertyValueIllegalToHost(const char *what) : WithMessage(what) {}
};

// An object was asked for as the wrong type (e.g. a double parameter fetched as an integer).
class TypeRequest : public WithMessage {
 public:
  explicit TypeRequest(const char *what) : WithMessage(what) {}
};

// The host lacks a suite or feature this plug-in needs.
class HostInadequate : public WithMessage {
 public:
  explicit HostInadequate(const char *what) : WithMessage(what) {}
};

}  // namespace Exception

// OK and the replies pass; out of memory throws std::bad_alloc; anything else Exception::Suite.
void throwSuiteStatusException(OfxStatus stat);
// Throws Exception::HostInadequate naming the suite.
void throwHostMissingSuiteException(std::string name);

// Typed access to one host property set.
class PropertySet {
 public:
  PropertySet(OfxPropertySetHandle h = 0) : _propHandle(h) {}
  virtual ~PropertySet();

  static void propEnableLogging() { _gPropLogging = true; }
  static void propDisableLogging() { _gPropLogging = false; }
  static void setThrowOnUnsupportedProperties(bool v) { _gThrowOnUnsupported = v; }
  static bool getThrowOnUnsupportedProperties() { return _gThrowOnUnsupported; }

  void propSetHandle(OfxPropertySetHandle h) { _propHandle = h; }
  OfxPropertySetHandle propSetHandle() const { return _propHandle; }

  int propGetDimension(const char *property, bool throwOnFailure = true) const;
  void propReset(const char *property);

  void propSetPointer(const char *property, void *value, int idx, bool throwOnFailure = true);
  void propSetString(const char *property, const std::string &value, int idx, bool throwOnFailure = true);
  void propSetDouble(const char *property, double value, int idx, bool throwOnFailure = true);
  void propSetInt(const char *property, int value, int idx, bool throwOnFailure = true);
  void propSetPointer(const char *property, void *value, bool throwOnFailure = true) {
    propSetPointer(property, value, 0, throwOnFailure);
  }
  void propSetString(const char *property, const std::string &value, bool throwOnFailure = true) {
    propSetString(property, value, 0, throwOnFailure);
  }
  void propSetDouble(const char *property, double value, bool throwOnFailure = true) {
    propSetDouble(property, value, 0, throwOnFailure);
  }
  void propSetInt(const char *property, int value, bool throwOnFailure = true) {
    propSetInt(property, value, 0, throwOnFailure);
  }
  void propSetDoubleN(const char *property, const double *values, int count, bool throwOnFailure = true);

  void *propGetPointer(const char *property, int idx, bool throwOnFailure = true) const;
  std::string propGetString(const char *property, int idx, bool throwOnFailure = true) const;
  double propGetDouble(const char *property, int idx, bool throwOnFailure = true) const;
  int propGetInt(const char *property, int idx, bool throwOnFailure = true) const;
  void *propGetPointer(const char *property, bool throwOnFailure = true) const {
    return propGetPointer(property, 0, throwOnFailure);
  }
  std::string propGetString(const char *property, bool throwOnFailure = true) const {
    return propGetString(property, 0, throwOnFailure);
  }
  double propGetDouble(const char *property, bool throwOnFailure = true) const {
    return propGetDouble(property, 0, throwOnFailure);
  }
  int propGetInt(const char *property, bool throwOnFailure = true) const {
    return propGetInt(property, 0, throwOnFailure);
  }
  std::list<std::string> propGetNString(const char *property, bool throwOnFailure = true) const;

 protected:
  OfxPropertySetHandle _propHandle;

 private:
  static bool _gPropLogging;
  static bool _gThrowOnUnsupported;
};

// The host and its suites, filled on the first load action.
namespace Private {
extern OfxHost *gHost;
extern OfxImageEffectSuiteV1 *gEffectSuite;
extern OfxPropertySuiteV1 *gPropSuite;
extern OfxParameterSuiteV1 *gParamSuite;
extern OfxMemorySuiteV1 *gMemorySuite;
extern OfxMultiThreadSuiteV1 *gThreadSuite;
extern OfxMessageSuiteV1 *gMessageSuite;
extern OfxMessageSuiteV2 *gMessageSuiteV2;
extern OfxInteractSuiteV1 *gInteractSuite;
extern const void *gParametricParameterSuite;
}  // namespace Private

}  // namespace OFX

#endif
