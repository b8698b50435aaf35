/*
 * Declares the C interface shared by hosts and plug-ins: how entry points are exported, the opaque
 * property-set handle, the host record that hands out suites, the plug-in record with its single
 * dispatch function, and the strings for generic actions, properties and statuses. A host loads a
 * binary, counts and fetches its plug-ins, hands each its host record, then drives it by passing
 * action strings to its main entry. Everything sits inside extern "C", so the exported names stay
 * unmangled and the records keep C layout across compilers.
 */
#ifndef _ofxCore_h_
#define _ofxCore_h_

/* Core OpenFX declarations: status codes, the host and plug-in records, the
 * basic geometry types and the generic actions and properties. */

#include <stddef.h>
#include <limits.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define OfxExport extern __declspec(dllexport)
#elif defined(__GNUC__)
/* Entry points stay visible even in binaries built with -fvisibility=hidden. */
#define OfxExport extern __attribute__((visibility("default")))
#else
#define OfxExport extern
#endif

/* The struct is only declared, never defined, so code can hold and pass this pointer but cannot
   look inside it. */
typedef struct OfxPropertySetStruct *OfxPropertySetHandle;

typedef int OfxStatus;

typedef struct OfxHost {
  OfxPropertySetHandle host;
  /* Returns a table of function pointers for the named suite at that version, to be cast to the
     matching struct, for example OfxImageEffectSuiteV1 for kOfxImageEffectSuite at version 1. */
  const void *(*fetchSuite)(OfxPropertySetHandle host, const char *suiteName, int suiteVersion);
} OfxHost;

/* Every action reaches a plug-in through this one function: handle is the object it applies to,
   and the two property sets carry the arguments in and the results out. */
typedef OfxStatus(OfxPluginEntryPoint)(const char *action, const void *handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

typedef struct OfxPlugin {
  /* Set to an API name such as kOfxImageEffectPluginApi, with apiVersion holding that API's
     version number. */
  const char *pluginApi;
  int apiVersion;
  const char *pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  void (*setHost)(OfxHost *host);
  OfxPluginEntryPoint *mainEntry;
} OfxPlugin;

/* Entry points every plug-in binary exports. */
OfxExport int OfxGetNumberOfPlugins(void);
OfxExport OfxPlugin *OfxGetPlugin(int nth);
/* Optional; a host looks it up with dlsym before anything else. */
OfxExport OfxStatus OfxSetHost(const OfxHost *host);

/* Generic actions. */
#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"

/* The interact actions of the same meaning share the generic strings. */
#define kOfxActionDescribeInteract kOfxActionDescribe
/* These expand to the same text as the generic actions, so comparing the action string cannot tell
   them apart; the entry point that receives the call decides which is meant. */
#define kOfxActionCreateInstanceInteract kOfxActionCreateInstance
#define kOfxActionDestroyInstanceInteract kOfxActionDestroyInstance

/* Generic properties. */
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropIcon "OfxPropIcon"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"

/* Values of kOfxPropChangeReason. */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

typedef double OfxTime;

typedef struct OfxRangeI {
  int min, max;
} OfxRangeI;

typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;

typedef struct OfxPointI {
  int x, y;
} OfxPointI;

typedef struct OfxPointD {
  double x, y;
} OfxPointD;

/* The extreme int values serve as markers for an unbounded end rather than as real coordinates. */
#define kOfxFlagInfiniteMax INT_MAX
#define kOfxFlagInfiniteMin INT_MIN

/* Rectangles include x1, y1 and exclude x2, y2. */
typedef struct OfxRectI {
  /* The half-open rule makes the width x2 - x1: x1 = 0 and x2 = 1920 covers columns 0 to 1919,
     1920 in all, and x1 == x2 is empty. */
  int x1, y1, x2, y2;
} OfxRectI;

typedef struct OfxRectD {
  double x1, y1, x2, y2;
} OfxRectD;

/* Pixel depths. */
#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"

/* Status codes. */
#define kOfxStatOK 0
/* Zero is success and every other code is a distinct positive int; the three reply codes answer
   questions rather than report failure. */
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
#define kOfxStatReplyDefault ((int)14)

#ifdef __cplusplus
}
#endif

#endif
