// Exceptions, status names and property-set access.

#include "ofxsCore.h"

#include <new>

#include "ofxsLog.h"

namespace OFX {

namespace Private {
// Suite tables shared with the rest of the support layer. Each starts null. The shown accessors
// throw HostInadequate while a table is still null, and the message wrappers return a failed reply
// instead.
OfxHost *gHost = 0;
OfxImageEffectSuiteV1 *gEffectSuite = 0;
OfxPropertySuiteV1 *gPropSuite = 0;
OfxParameterSuiteV1 *gParamSuite = 0;
OfxMemorySuiteV1 *gMemorySuite = 0;
OfxMultiThreadSuiteV1 *gThreadSuite = 0;
OfxMessageSuiteV1 *gMessageSuite = 0;
OfxMessageSuiteV2 *gMessageSuiteV2 = 0;
OfxInteractSuiteV1 *gInteractSuite = 0;
// Held as an untyped pointer because only the suite's name is declared, not a table type.
const void *gParametricParameterSuite = 0;
}  // namespace Private

// Returns a string literal, so the pointer stays valid with no ownership to manage.
// Exception::Suite::what relies on that when it returns this value.
const char *mapStatusToString(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatErrImageFormat: return "kOfxStatErrImageFormat";
    // Any status outside the listed codes, such as a host-specific value, gets this fixed text
    // rather than a number.
    default: return "unknown OpenFX status";
  }
}

namespace Exception {

Suite::Suite(OfxStatus s) : _status(s) {}

// The message is derived from the stored status on each call, so the exception carries no text
// buffer of its own.
const char *Suite::what() const noexcept { return mapStatusToString(_status); }

}  // namespace Exception

// Reply statuses are answers rather than errors, so they return normally; for example,
// kOfxStatReplyNo from a question passes through. Out-of-memory becomes std::bad_alloc so callers
// can catch it like any allocation failure, and every other non-OK status becomes
// Exception::Suite.
void throwSuiteStatusException(OfxStatus stat) {
  switch (stat) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
      return;
    case kOfxStatErrMemory:
      throw std::bad_alloc();
    default:
      throw Exception::Suite(stat);
  }
}

// The message names the suite, for example "the host does not offer the suite OfxPropertySuite"
// when the property suite is absent.
void throwHostMissingSuiteException(std::string name) {
  std::string what = "the host does not offer the suite " + name;
  throw Exception::HostInadequate(what.c_str());
}

// ---------------------------------------------------------------------------------------

bool PropertySet::_gPropLogging = false;
// Read through getThrowOnUnsupportedProperties by throwPropertyException. When false, a property
// the host does not know is silently skipped instead of thrown.
bool PropertySet::_gThrowOnUnsupported = true;

PropertySet::~PropertySet() {}

namespace {

// Every PropertySet call goes through here, so a missing property suite surfaces as HostInadequate
// before any handle is touched.
OfxPropertySuiteV1 &propSuite() {
  if (!Private::gPropSuite) throwHostMissingSuiteException(kOfxPropertySuite);
  return *Private::gPropSuite;
}

// Turns a failed property call into the matching exception.
void throwPropertyException(OfxStatus stat, const char *property) {
  // Unknown and unsupported properties throw only while the global flag is set; otherwise the call
  // returns and the getter falls back to its zero value. Illegal values and memory failures always
  // throw, and the rest go to throwSuiteStatusException, which lets reply statuses through.
  switch (stat) {
    case kOfxStatErrUnknown:
    case kOfxStatErrUnsupported:
      if (PropertySet::getThrowOnUnsupportedProperties()) throw Exception::PropertyUnknownToHost(property);
      return;
    case kOfxStatErrValue:
      throw Exception::PropertyValueIllegalToHost(property);
    case kOfxStatErrMemory:
      throw std::bad_alloc();
    default:
      throwSuiteStatusException(stat);
  }
}

// With throwOnFailure false, any failure is ignored here and the caller's zero or empty default is
// what the user sees.
void check(OfxStatus stat, const char *property, bool throwOnFailure) {
  if (stat != kOfxStatOK && throwOnFailure) throwPropertyException(stat, property);
}

}  // namespace

// A failed call yields 0, so propGetNString then builds an empty list rather than looping.
int PropertySet::propGetDimension(const char *property, bool throwOnFailure) const {
  int dimension = 0;
  OfxStatus stat = propSuite().propGetDimension(_propHandle, property, &dimension);
  check(stat, property, throwOnFailure);
  return stat == kOfxStatOK ? dimension : 0;
}

void PropertySet::propReset(const char *property) {
  check(propSuite().propReset(_propHandle, property), property, true);
}

// The suite takes the index before the value, the reverse of this wrapper's parameter order.
void PropertySet::propSetPointer(const char *property, void *value, int idx, bool throwOnFailure) {
  check(propSuite().propSetPointer(_propHandle, property, idx, value), property, throwOnFailure);
}

void PropertySet::propSetString(const char *property, const std::string &value, int idx, bool throwOnFailure) {
  check(propSuite().propSetString(_propHandle, property, idx, value.c_str()), property, throwOnFailure);
}

void PropertySet::propSetDouble(const char *property, double value, int idx, bool throwOnFailure) {
  check(propSuite().propSetDouble(_propHandle, property, idx, value), property, throwOnFailure);
}

void PropertySet::propSetInt(const char *property, int value, int idx, bool throwOnFailure) {
  check(propSuite().propSetInt(_propHandle, property, idx, value), property, throwOnFailure);
}

// The values array must hold at least count doubles.
void PropertySet::propSetDoubleN(const char *property, const double *values, int count, bool throwOnFailure) {
  check(propSuite().propSetDoubleN(_propHandle, property, count, values), property, throwOnFailure);
}

void *PropertySet::propGetPointer(const char *property, int idx, bool throwOnFailure) const {
  void *value = 0;
  OfxStatus stat = propSuite().propGetPointer(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure);
  return stat == kOfxStatOK ? value : 0;
}

std::string PropertySet::propGetString(const char *property, int idx, bool throwOnFailure) const {
  char *value = 0;
  OfxStatus stat = propSuite().propGetString(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure);
  // A null string pointer from the host yields an empty string even when the status is OK.
  return (stat == kOfxStatOK && value) ? std::string(value) : std::string();
}

double PropertySet::propGetDouble(const char *property, int idx, bool throwOnFailure) const {
  double value = 0;
  OfxStatus stat = propSuite().propGetDouble(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure);
  return stat == kOfxStatOK ? value : 0.0;
}

int PropertySet::propGetInt(const char *property, int idx, bool throwOnFailure) const {
  int value = 0;
  OfxStatus stat = propSuite().propGetInt(_propHandle, property, idx, &value);
  check(stat, property, throwOnFailure);
  return stat == kOfxStatOK ? value : 0;
}

// One suite call for the dimension, then one per index. With throwOnFailure false, an unknown
// property gives dimension 0 and an empty list.
std::list<std::string> PropertySet::propGetNString(const char *property, bool throwOnFailure) const {
  std::list<std::string> values;
  int n = propGetDimension(property, throwOnFailure);
  for (int i = 0; i < n; ++i) values.push_back(propGetString(property, i, throwOnFailure));
  return values;
}

}  // namespace OFX
