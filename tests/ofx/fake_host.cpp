/*
 * Provides an in-process OpenFX host whose handles are plain C++ objects reinterpret_cast to and
 * from the opaque handle types: property sets, effects, clips, parameter sets, parameters and
 * interacts. Suite tables of free functions work on those objects, and fetchSuite hands the tables
 * out by name. Constructing a Host makes it the one current() returns, and suite functions record
 * counts, messages and switches such as refused memory there, so a Host must exist before any
 * suite call that touches it. makeEffect, addParam and giveImage build the effects, parameters and
 * images a test then passes to a plug-in.
 */
#include "fake_host.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>

namespace fake {

namespace {

// The Host most recently constructed and not yet destroyed; current() dereferences it without a
// check.
Host *gCurrent = nullptr;

PropertySet *ps(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet *>(h); }

// Set calls grow a property by one when the index equals its dimension.
OfxStatus slot(OfxPropertySetHandle h, const char *name, int index, Value **out) {
  if (!h) return kOfxStatErrBadHandle;
  std::vector<Value> &v = ps(h)->props[name];
  // An index may equal the current dimension, which appends one value: with two values, index 2
  // grows the list to three and index 3 gives kOfxStatErrBadIndex. operator[] above creates an
  // empty list for a new name, so index 0 works on it.
  if (index < 0 || index > static_cast<int>(v.size())) return kOfxStatErrBadIndex;
  if (index == static_cast<int>(v.size())) v.resize(v.size() + 1);
  *out = &v[static_cast<size_t>(index)];
  return kOfxStatOK;
}

// Read lookup: an unknown name gives kOfxStatErrUnknown, an index at or past the dimension gives
// kOfxStatErrBadIndex, and nothing is created.
OfxStatus find(OfxPropertySetHandle h, const char *name, int index, const Value **out) {
  if (!h) return kOfxStatErrBadHandle;
  auto it = ps(h)->props.find(name);
  if (it == ps(h)->props.end()) return kOfxStatErrUnknown;
  if (index < 0 || index >= static_cast<int>(it->second.size())) return kOfxStatErrBadIndex;
  *out = &it->second[static_cast<size_t>(index)];
  return kOfxStatOK;
}

// Each setter writes only its own member of Value and leaves the others as they were.
OfxStatus propSetPointer(OfxPropertySetHandle h, const char *n, int i, void *v) {
  Value *s;
  OfxStatus st = slot(h, n, i, &s);
  if (st == kOfxStatOK) s->p = v;
  return st;
}
OfxStatus propSetString(OfxPropertySetHandle h, const char *n, int i, const char *v) {
  Value *s;
  OfxStatus st = slot(h, n, i, &s);
  if (st == kOfxStatOK) s->s = v;
  return st;
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char *n, int i, double v) {
  Value *s;
  OfxStatus st = slot(h, n, i, &s);
  if (st == kOfxStatOK) s->d = v;
  return st;
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char *n, int i, int v) {
  Value *s;
  OfxStatus st = slot(h, n, i, &s);
  if (st == kOfxStatOK) s->i = v;
  return st;
}
// The N setters replace the whole list with exactly c values, so the dimension becomes c whatever
// it was before.
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char *n, int c, void *const *v) {
  ps(h)->props[n].assign(static_cast<size_t>(c), Value());
  for (int i = 0; i < c; ++i) propSetPointer(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char *n, int c, const char *const *v) {
  ps(h)->props[n].assign(static_cast<size_t>(c), Value());
  for (int i = 0; i < c; ++i) propSetString(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char *n, int c, const double *v) {
  ps(h)->props[n].assign(static_cast<size_t>(c), Value());
  for (int i = 0; i < c; ++i) propSetDouble(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char *n, int c, const int *v) {
  ps(h)->props[n].assign(static_cast<size_t>(c), Value());
  for (int i = 0; i < c; ++i) propSetInt(h, n, i, v[i]);
  return kOfxStatOK;
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char *n, int i, void **v) {
  const Value *s;
  OfxStatus st = find(h, n, i, &s);
  if (st == kOfxStatOK) *v = s->p;
  return st;
}
OfxStatus propGetString(OfxPropertySetHandle h, const char *n, int i, char **v) {
  const Value *s;
  OfxStatus st = find(h, n, i, &s);
  // The pointer refers into the stored std::string and stays valid until that value is set again
  // or the property is reset.
  if (st == kOfxStatOK) *v = const_cast<char *>(s->s.c_str());
  return st;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char *n, int i, double *v) {
  const Value *s;
  OfxStatus st = find(h, n, i, &s);
  if (st == kOfxStatOK) *v = s->d;
  return st;
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char *n, int i, int *v) {
  const Value *s;
  OfxStatus st = find(h, n, i, &s);
  if (st == kOfxStatOK) *v = s->i;
  return st;
}
// The N getters stop at the first failing index and return its status, leaving the values before
// it already written.
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char *n, int c, void **v) {
  for (int i = 0; i < c; ++i) {
    OfxStatus st = propGetPointer(h, n, i, &v[i]);
    if (st != kOfxStatOK) return st;
  }
  return kOfxStatOK;
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char *n, int c, char **v) {
  for (int i = 0; i < c; ++i) {
    OfxStatus st = propGetString(h, n, i, &v[i]);
    if (st != kOfxStatOK) return st;
  }
  return kOfxStatOK;
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char *n, int c, double *v) {
  for (int i = 0; i < c; ++i) {
    OfxStatus st = propGetDouble(h, n, i, &v[i]);
    if (st != kOfxStatOK) return st;
  }
  return kOfxStatOK;
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char *n, int c, int *v) {
  for (int i = 0; i < c; ++i) {
    OfxStatus st = propGetInt(h, n, i, &v[i]);
    if (st != kOfxStatOK) return st;
  }
  return kOfxStatOK;
}
// Empties the list but keeps the name, so propGetDimension then reports 0 with kOfxStatOK.
OfxStatus propReset(OfxPropertySetHandle h, const char *n) {
  if (!h) return kOfxStatErrBadHandle;
  ps(h)->props[n].clear();
  return kOfxStatOK;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char *n, int *count) {
  if (!h) return kOfxStatErrBadHandle;
  auto it = ps(h)->props.find(n);
  if (it == ps(h)->props.end()) {
    // Plug-ins grow lists they have not written yet: those count as empty on
    // descriptors, where everything the plug-in writes is known to the host.
    *count = 0;
    // On the host description an unknown name is an error; on any other set it reads as dimension
    // 0.
    return ps(h) == &current().description ? kOfxStatErrUnknown : kOfxStatOK;
  }
  *count = static_cast<int>(it->second.size());
  return kOfxStatOK;
}

// Positional initialisation: the function order must match the suite's member order.
OfxPropertySuiteV1 gPropertySuite = {propSetPointer, propSetString,  propSetDouble,  propSetInt,
                                     propSetPointerN, propSetStringN, propSetDoubleN, propSetIntN,
                                     propGetPointer, propGetString,  propGetDouble,  propGetInt,
                                     propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,
                                     propReset,      propGetDimension};

Effect *fx(OfxImageEffectHandle h) { return reinterpret_cast<Effect *>(h); }
Clip *clipOf(OfxImageClipHandle h) { return reinterpret_cast<Clip *>(h); }

// Effect handles are the Effect pointer itself, so no lookup is involved.
OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle *p) {
  if (!h) return kOfxStatErrBadHandle;
  *p = fx(h)->props.handle();
  return kOfxStatOK;
}
OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle *p) {
  if (!h) return kOfxStatErrBadHandle;
  *p = reinterpret_cast<OfxParamSetHandle>(&fx(h)->params);
  return kOfxStatOK;
}
// Defining an existing clip name again returns that clip's properties rather than an error, unlike
// paramDefine.
OfxStatus clipDefine(OfxImageEffectHandle h, const char *name, OfxPropertySetHandle *p) {
  std::unique_ptr<Clip> &c = fx(h)->clips[name];
  if (!c) {
    c.reset(new Clip);
    c->props.setString(kOfxPropName, {name});
  }
  *p = c->props.handle();
  return kOfxStatOK;
}
// Unknown clip names give kOfxStatErrUnknown; the property set is returned only when p is not
// null.
OfxStatus clipGetHandle(OfxImageEffectHandle h, const char *name, OfxImageClipHandle *clip,
                        OfxPropertySetHandle *p) {
  auto it = fx(h)->clips.find(name);
  if (it == fx(h)->clips.end()) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(it->second.get());
  if (p) *p = it->second->props.handle();
  return kOfxStatOK;
}
OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle *p) {
  *p = clipOf(clip)->props.handle();
  return kOfxStatOK;
}
// Fails until giveImage has been called on the clip; time and region are ignored, so every call
// returns the same image property set.
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD *, OfxPropertySetHandle *img) {
  if (!clipOf(clip)->hasImage) return kOfxStatFailed;
  *img = clipOf(clip)->image.props.handle();
  return kOfxStatOK;
}
// Counts releases on the current Host so a test can compare them with the images handed out.
OfxStatus clipReleaseImage(OfxPropertySetHandle) {
  ++current().releasedImages;
  return kOfxStatOK;
}
// Every clip at every time reports 0,0 to 64,32.
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle, OfxTime, OfxRectD *rod) {
  *rod = OfxRectD{0, 0, 64, 32};
  return kOfxStatOK;
}
// Never reports an abort.
int abortEffect(OfxImageEffectHandle) { return 0; }
// With refuseMemory set the call fails with kOfxStatErrMemory and a null handle; otherwise the
// handle is a zero-filled vector of n bytes and memoryBlocks counts it, so a balanced alloc and
// free leaves the count unchanged.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle *m) {
  if (current().refuseMemory) {
    *m = nullptr;
    return kOfxStatErrMemory;
  }
  *m = reinterpret_cast<OfxImageMemoryHandle>(new std::vector<unsigned char>(n));
  ++current().memoryBlocks;
  return kOfxStatOK;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle m) {
  delete reinterpret_cast<std::vector<unsigned char> *>(m);
  --current().memoryBlocks;
  return kOfxStatOK;
}
// Locking only exposes the vector's storage and unlock does nothing, so the pointer stays usable
// until free.
OfxStatus imageMemoryLock(OfxImageMemoryHandle m, void **ptr) {
  *ptr = reinterpret_cast<std::vector<unsigned char> *>(m)->data();
  return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) { return kOfxStatOK; }

OfxImageEffectSuiteV1 gEffectSuite = {getPropertySet,   getParamSet,      clipDefine,        clipGetHandle,
                                      clipGetPropertySet, clipGetImage,   clipReleaseImage,  clipGetRegionOfDefinition,
                                      abortEffect,      imageMemoryAlloc, imageMemoryFree,   imageMemoryLock,
                                      imageMemoryUnlock};

ParamSet *pset(OfxParamSetHandle h) { return reinterpret_cast<ParamSet *>(h); }
Param *par(OfxParamHandle h) { return reinterpret_cast<Param *>(h); }

// A second define of the same name gives kOfxStatErrExists; a new parameter's properties start
// with its type and name.
OfxStatus paramDefine(OfxParamSetHandle s, const char *type, const char *name, OfxPropertySetHandle *p) {
  std::unique_ptr<Param> &param = pset(s)->params[name];
  if (param) return kOfxStatErrExists;
  param.reset(new Param);
  param->type = type;
  param->props.setString(kOfxParamPropType, {type});
  param->props.setString(kOfxPropName, {name});
  *p = param->props.handle();
  return kOfxStatOK;
}
OfxStatus paramGetHandle(OfxParamSetHandle s, const char *name, OfxParamHandle *h, OfxPropertySetHandle *p) {
  auto it = pset(s)->params.find(name);
  if (it == pset(s)->params.end()) return kOfxStatErrUnknown;
  *h = reinterpret_cast<OfxParamHandle>(it->second.get());
  if (p) *p = it->second->props.handle();
  return kOfxStatOK;
}
OfxStatus paramSetGetPropertySet(OfxParamSetHandle s, OfxPropertySetHandle *p) {
  *p = pset(s)->props.handle();
  return kOfxStatOK;
}
OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle *p) {
  *p = par(h)->props.handle();
  return kOfxStatOK;
}

// Number of values a parameter type stores: two for the 2D types, three for RGB and the 3D types,
// four for RGBA, one for every other type.
size_t valueCount(const std::string &type) {
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeRGB || type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 1;
}

// Types whose values travel as double in the variadic calls; all others, boolean and choice
// included, travel as int.
bool isDoubleType(const std::string &type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D || type == kOfxParamTypeDouble3D ||
         type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
}

// String and custom parameters return a pointer into their text. Other types are first resized to
// their value count, so a value never set reads as zero, then each value goes out through the next
// pointer argument: an integer holding 3.0 writes 3 to an int*.
OfxStatus getValues(Param *p, va_list args) {
  if (p->type == kOfxParamTypeString || p->type == kOfxParamTypeCustom) {
    *va_arg(args, char **) = const_cast<char *>(p->text.c_str());
    return kOfxStatOK;
  }
  p->value.resize(valueCount(p->type));
  for (double v : p->value) {
    if (isDoubleType(p->type))
      *va_arg(args, double *) = v;
    else
      *va_arg(args, int *) = static_cast<int>(v);
  }
  return kOfxStatOK;
}

OfxStatus setValues(Param *p, va_list args) {
  if (p->type == kOfxParamTypeString || p->type == kOfxParamTypeCustom) {
    p->text = va_arg(args, const char *);
    return kOfxStatOK;
  }
  p->value.resize(valueCount(p->type));
  // Integer types are read as int because variadic calls promote narrower integers to int; the
  // value is stored as double either way.
  for (double &v : p->value) v = isDoubleType(p->type) ? va_arg(args, double) : va_arg(args, int);
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  va_list args;
  va_start(args, h);
  OfxStatus st = getValues(par(h), args);
  va_end(args);
  return st;
}
// Time is ignored: the current value is returned for every time, as no keys are kept.
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime t, ...) {
  va_list args;
  va_start(args, t);
  OfxStatus st = getValues(par(h), args);
  va_end(args);
  return st;
}
// Derivatives and integrals are not offered.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramSetValue(OfxParamHandle h, ...) {
  va_list args;
  va_start(args, h);
  OfxStatus st = setValues(par(h), args);
  va_end(args);
  return st;
}
OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime t, ...) {
  va_list args;
  va_start(args, t);
  OfxStatus st = setValues(par(h), args);
  va_end(args);
  return st;
}
// No parameter has keys: zero keys, no key time and no key index.
OfxStatus paramGetNumKeys(OfxParamHandle, unsigned int *n) {
  *n = 0;
  return kOfxStatOK;
}
OfxStatus paramGetKeyTime(OfxParamHandle, unsigned int, OfxTime *) { return kOfxStatErrBadIndex; }
OfxStatus paramGetKeyIndex(OfxParamHandle, OfxTime, int, int *index) {
  *index = -1;
  return kOfxStatFailed;
}
OfxStatus paramDeleteKey(OfxParamHandle, OfxTime) { return kOfxStatOK; }
OfxStatus paramDeleteAllKeys(OfxParamHandle) { return kOfxStatOK; }
OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD *) { return kOfxStatOK; }
OfxStatus paramEditBegin(OfxParamSetHandle, const char *) { return kOfxStatOK; }
OfxStatus paramEditEnd(OfxParamSetHandle) { return kOfxStatOK; }

OfxParameterSuiteV1 gParamSuite = {paramDefine,        paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet,
                                   paramGetValue,      paramGetValueAtTime, paramGetDerivative,    paramGetIntegral,
                                   paramSetValue,      paramSetValueAtTime, paramGetNumKeys,       paramGetKeyTime,
                                   paramGetKeyIndex,   paramDeleteKey,     paramDeleteAllKeys,     paramCopy,
                                   paramEditBegin,     paramEditEnd};

// A request for zero bytes still allocates one, so success comes with a non-null pointer.
OfxStatus memoryAlloc(void *, size_t n, void **data) {
  *data = std::malloc(n ? n : 1);
  return *data ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void *data) {
  std::free(data);
  return kOfxStatOK;
}
OfxMemorySuiteV1 gMemorySuite = {memoryAlloc, memoryFree};

// Runs the thread function for every index, one after the other, on the calling thread.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void *arg) {
  // Counts calls on the current Host; since all indexes run in turn on the caller, a thread
  // function never runs concurrently with itself.
  ++current().multiThreadCalls;
  for (unsigned int i = 0; i < n; ++i) func(i, n, arg);
  return kOfxStatOK;
}
// Reports the CPU count the test set on the current Host.
OfxStatus numCPUs(unsigned int *n) {
  *n = current().numCPUs;
  return kOfxStatOK;
}
// Every call reports index 0, and isSpawned below reports that no thread is spawned.
OfxStatus threadIndex(unsigned int *i) {
  *i = 0;
  return kOfxStatOK;
}
int isSpawned(void) { return 0; }
// Mutexes are heap ints counting lock depth; nothing blocks.
OfxStatus mutexCreate(OfxMutexHandle *m, int) {
  *m = reinterpret_cast<OfxMutexHandle>(new int(0));
  return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle m) {
  delete reinterpret_cast<int *>(m);
  return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle m) {
  ++*reinterpret_cast<int *>(m);
  return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle m) {
  --*reinterpret_cast<int *>(m);
  return kOfxStatOK;
}
// Try-lock succeeds every time, by locking.
OfxStatus mutexTryLock(const OfxMutexHandle m) { return mutexLock(m); }
OfxMultiThreadSuiteV1 gThreadSuite = {multiThread, numCPUs,      threadIndex, isSpawned,   mutexCreate,
                                      mutexDestroy, mutexLock,   mutexUnLock, mutexTryLock};

// Formats into a 512-byte buffer, to which vsnprintf truncates longer text, and keeps only the
// latest message and its type on the current Host.
OfxStatus message(void *, const char *type, const char *, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  current().lastMessage = buffer;
  current().lastMessageType = type;
  return kOfxStatOK;
}
OfxMessageSuiteV1 gMessageSuite = {message};

OfxStatus interactSwapBuffers(OfxInteractHandle) { return kOfxStatOK; }
// Counts redraw requests on the Interact behind the handle.
OfxStatus interactRedraw(OfxInteractHandle h) {
  ++reinterpret_cast<Interact *>(h)->redraws;
  return kOfxStatOK;
}
OfxStatus interactGetPropertySet(OfxInteractHandle h, OfxPropertySetHandle *p) {
  *p = reinterpret_cast<Interact *>(h)->props.handle();
  return kOfxStatOK;
}
OfxInteractSuiteV1 gInteractSuite = {interactSwapBuffers, interactRedraw, interactGetPropertySet};

// Names listed in missingSuites are refused first, so a test can hide any suite; only version 1 of
// each suite is offered and unknown names give null.
const void *fetchSuite(OfxPropertySetHandle, const char *name, int version) {
  Host &h = current();
  if (std::find(h.missingSuites.begin(), h.missingSuites.end(), name) != h.missingSuites.end()) return nullptr;
  std::string n(name);
  if (version != 1) return nullptr;
  if (n == kOfxPropertySuite) return &gPropertySuite;
  if (n == kOfxImageEffectSuite) return &gEffectSuite;
  if (n == kOfxParameterSuite) return &gParamSuite;
  if (n == kOfxMemorySuite) return &gMemorySuite;
  if (n == kOfxMultiThreadSuite) return &gThreadSuite;
  if (n == kOfxMessageSuite) return &gMessageSuite;
  if (n == kOfxInteractSuite) return &gInteractSuite;
  return nullptr;
}

}  // namespace

// Setters for test code: each replaces the whole list with the given values.
void PropertySet::setInt(const std::string &name, std::vector<int> v) {
  std::vector<Value> &p = props[name];
  p.assign(v.size(), Value());
  for (size_t i = 0; i < v.size(); ++i) p[i].i = v[i];
}
void PropertySet::setDouble(const std::string &name, std::vector<double> v) {
  std::vector<Value> &p = props[name];
  p.assign(v.size(), Value());
  for (size_t i = 0; i < v.size(); ++i) p[i].d = v[i];
}
void PropertySet::setString(const std::string &name, std::vector<std::string> v) {
  std::vector<Value> &p = props[name];
  p.assign(v.size(), Value());
  for (size_t i = 0; i < v.size(); ++i) p[i].s = v[i];
}
// setPointer stores exactly one value.
void PropertySet::setPointer(const std::string &name, void *v) {
  props[name].assign(1, Value());
  props[name][0].p = v;
}

// Becomes the current Host; the host handle passed to plug-ins is its description property set,
// which carries the host's identity and capabilities.
Host::Host() {
  gCurrent = this;
  ofxHost.host = description.handle();
  ofxHost.fetchSuite = fetchSuite;
  description.setString(kOfxPropType, {kOfxTypeImageEffectHost});
  description.setString(kOfxPropName, {"com.example.fakehost"});
  description.setString(kOfxPropLabel, {"Fake host"});
  // Every flag in this list starts at 0; overlays are then set back to 1, so of these only overlay
  // support is reported.
  for (const char *b : {kOfxImageEffectHostPropIsBackground, kOfxImageEffectPropSupportsOverlays,
                        kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
                        kOfxImageEffectPropTemporalClipAccess, kOfxImageEffectPropSupportsMultipleClipDepths,
                        kOfxImageEffectPropSupportsMultipleClipPARs, kOfxImageEffectPropSetableFrameRate,
                        kOfxImageEffectPropSetableFielding, kOfxParamHostPropSupportsCustomInteract,
                        kOfxParamHostPropSupportsStringAnimation, kOfxParamHostPropSupportsChoiceAnimation,
                        kOfxParamHostPropSupportsBooleanAnimation, kOfxParamHostPropSupportsCustomAnimation})
    description.setInt(b, {0});
  description.setInt(kOfxImageEffectPropSupportsOverlays, {1});
  description.setString(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA, kOfxImageComponentAlpha});
  description.setString(kOfxImageEffectPropSupportedContexts,
                        {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  // Byte and float depths only, no short.
  description.setString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthByte, kOfxBitDepthFloat});
  description.setInt(kOfxParamHostPropMaxParameters, {-1});
  description.setInt(kOfxParamHostPropMaxPages, {4});
  description.setInt(kOfxParamHostPropPageRowColumnCount, {10, 2});
}

// Clears the current pointer only when it still points here, so destroying an older Host leaves a
// newer one current.
Host::~Host() {
  if (gCurrent == this) gCurrent = nullptr;
}

// Requires a live Host, since it dereferences gCurrent without a check.
Host &current() { return *gCurrent; }

// Descriptors get only their type; instances also get the context, null instance data, a 640 by
// 480 project at 25 frames per second, and connected RGBA float Output and Source clips with pixel
// aspect ratio 1.
std::unique_ptr<Effect> makeEffect(const char *type, const char *context) {
  std::unique_ptr<Effect> e(new Effect);
  e->props.setString(kOfxPropType, {type});
  if (std::string(type) == kOfxTypeImageEffectInstance) {
    e->props.setString(kOfxImageEffectPropContext, {context});
    e->props.setPointer(kOfxPropInstanceData, nullptr);
    e->props.setDouble(kOfxImageEffectPropProjectSize, {640, 480});
    e->props.setDouble(kOfxImageEffectPropFrameRate, {25});
    for (const char *name : {kOfxImageEffectOutputClipName, kOfxImageEffectSimpleSourceClipName}) {
      std::unique_ptr<Clip> &c = e->clips[name];
      c.reset(new Clip);
      c->props.setString(kOfxPropName, {name});
      c->props.setInt(kOfxImageClipPropConnected, {1});
      c->props.setString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
      c->props.setString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
      c->props.setDouble(kOfxImagePropPixelAspectRatio, {1.0});
    }
  }
  return e;
}

// Replaces any parameter of the same name, unlike paramDefine; getValues resizes value to the
// type's count on the first read.
Param &addParam(Effect &effect, const std::string &name, const char *type, std::vector<double> value) {
  std::unique_ptr<Param> &p = effect.params.params[name];
  p.reset(new Param);
  p->type = type;
  p->props.setString(kOfxParamPropType, {type});
  p->props.setString(kOfxPropName, {name});
  p->value = value;
  return *p;
}

// Gives the clip a zero-filled float RGBA image whose bounds and region of definition are both b,
// after which clipGetImage succeeds.
void giveImage(Clip &clip, OfxRectI b, const char *field) {
  clip.hasImage = true;
  Image &im = clip.image;
  // Four float components of four bytes make 16 bytes per pixel, so bounds 0,0 to 64,32 give
  // 1024-byte rows and 32768 bytes in all.
  int rowBytes = (b.x2 - b.x1) * 16;
  im.pixels.assign(static_cast<size_t>(rowBytes * (b.y2 - b.y1)), 0);
  im.props.setString(kOfxPropType, {kOfxTypeImage});
  im.props.setString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
  im.props.setString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  im.props.setString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
  im.props.setDouble(kOfxImageEffectPropRenderScale, {1, 1});
  im.props.setDouble(kOfxImagePropPixelAspectRatio, {1});
  // The data pointer is taken after assign, so it matches the buffer's current storage.
  im.props.setPointer(kOfxImagePropData, im.pixels.data());
  im.props.setInt(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2});
  im.props.setInt(kOfxImagePropRegionOfDefinition, {b.x1, b.y1, b.x2, b.y2});
  im.props.setInt(kOfxImagePropRowBytes, {rowBytes});
  im.props.setString(kOfxImagePropField, {field});
  im.props.setString(kOfxImagePropUniqueIdentifier, {"image-1"});
}

}  // namespace fake
