/* The OpenFX declarations must compile as C and give the documented layout. */
#include "ofxImageEffect.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"
#include "ofxKeySyms.h"
#include "ofxPixels.h"
#include "ofxOld.h"
#include "ofxParametricParam.h"

#include <stddef.h>

#include "abi_layout.h"

/* Pointer size, so each figure below holds on LP64 and ILP32: OfxPlugin is 5*8+8 = 48 bytes on the
   first and 5*4+8 = 28 on the second. */
#define P ((size_t)sizeof(void *))

/* Offsets written for any pointer size: LP64 gives the documented 64-bit figures,
 * ILP32 the packed 32-bit ones. */
_Static_assert(sizeof(OfxHost) == 2 * P, "OfxHost size");
_Static_assert(offsetof(OfxPlugin, apiVersion) == P, "OfxPlugin.apiVersion");
_Static_assert(offsetof(OfxPlugin, pluginIdentifier) == 2 * P, "OfxPlugin.pluginIdentifier");
_Static_assert(offsetof(OfxPlugin, pluginVersionMajor) == 3 * P, "OfxPlugin.pluginVersionMajor");
/* The two version ints follow the identifier pointer packed, so setHost begins eight bytes after
   pluginVersionMajor on either model. */
_Static_assert(offsetof(OfxPlugin, pluginVersionMinor) == 3 * P + 4, "OfxPlugin.pluginVersionMinor");
_Static_assert(offsetof(OfxPlugin, setHost) == 3 * P + 8, "OfxPlugin.setHost");
_Static_assert(offsetof(OfxPlugin, mainEntry) == 4 * P + 8, "OfxPlugin.mainEntry");
_Static_assert(sizeof(OfxPlugin) == 5 * P + 8, "OfxPlugin size");
_Static_assert(sizeof(OfxPropertySuiteV1) == 18 * P, "property suite");
_Static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * P, "image effect suite");
_Static_assert(sizeof(OfxParameterSuiteV1) == 18 * P, "parameter suite");
_Static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * P, "multithread suite");
_Static_assert(sizeof(OfxRectD) == 32 && sizeof(OfxRectI) == 16, "rectangles");
_Static_assert(sizeof(OfxRGBColourB) == 3 && sizeof(OfxRGBColourS) == 6, "packed colours");
_Static_assert(kOfxStatReplyDefault == 14 && kOfxStatErrImageFormat == 1000, "statuses");
_Static_assert(kOfxImageEffectPluginApiVersion == 1, "api version");
_Static_assert(kOfxKey_KP_Enter == 0xFF8D && kOfxKey_F1 == 0xFFBE && kOfxKey_Alt_L == 0xFFE9, "keysyms");
_Static_assert(kOfxFlagInfiniteMax == INT_MAX && kOfxFlagInfiniteMin == INT_MIN, "infinite flags");

/* Each FIG line of abi_figures.inc becomes a name string and its value, so the C and C++ tables
   come from the same list. */
#define FIG(expr) {#expr, (size_t)(expr)},
/* The trailing null name marks the end for readers of qv_abi_figures_c. */
static const AbiFigure figures[] = {
#include "abi_figures.inc"
    {NULL, 0}};
#undef FIG

/* Returns the static table, which lives for the whole program. */
const AbiFigure *qv_abi_figures_c(void) { return figures; }
