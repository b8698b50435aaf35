// Layout and names of our OpenFX C declarations: C and C++ must agree with each other
// and with the documented x86-64 figures; names a host matches on must be exact.
#include "ofxImageEffect.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"
#include "ofxKeySyms.h"
#include "ofxPixels.h"
#include "ofxOld.h"
#include "ofxParametricParam.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "abi_layout.h"

namespace {

struct CppFigure {
  const char *name;
  size_t value;
};

// Same macro as the C side, so kCppFigures holds the C++ value of every figure in the same order.
#define FIG(expr) {#expr, static_cast<size_t>(expr)},
// No terminator here; its length comes from sizeof.
const CppFigure kCppFigures[] = {
#include "abi_figures.inc"
};
#undef FIG

// Walks the C table to its null name and compares each entry with the C++ entry at the same
// position, by name and by value. ASSERT_LT stops before reading past kCppFigures when C has more
// entries.
TEST(OfxAbi, CAndCppAgreeOnEveryLayoutFigure) {
  const AbiFigure *c = qv_abi_figures_c();
  size_t n = 0;
  for (; c[n].name != nullptr; ++n) {
    ASSERT_LT(n, sizeof(kCppFigures) / sizeof(kCppFigures[0]));
    EXPECT_STREQ(c[n].name, kCppFigures[n].name);
    EXPECT_EQ(c[n].value, kCppFigures[n].value) << c[n].name;
  }
  // Equal counts show that C has no fewer entries, so no C++ figure went unchecked.
  EXPECT_EQ(n, sizeof(kCppFigures) / sizeof(kCppFigures[0]));
}

#if defined(__x86_64__)
// The documented LP64 figures.
static_assert(sizeof(OfxHost) == 16, "");
// fetchSuite follows the host property-set pointer, so it sits at 8.
static_assert(offsetof(OfxHost, fetchSuite) == 8, "");
static_assert(sizeof(OfxPlugin) == 48, "");
static_assert(offsetof(OfxPlugin, apiVersion) == 8, "");
static_assert(offsetof(OfxPlugin, pluginIdentifier) == 16, "");
// 24, 28 and 32: the two ints fill one 8-byte slot between the identifier pointer and setHost.
static_assert(offsetof(OfxPlugin, pluginVersionMajor) == 24, "");
static_assert(offsetof(OfxPlugin, pluginVersionMinor) == 28, "");
static_assert(offsetof(OfxPlugin, setHost) == 32, "");
static_assert(offsetof(OfxPlugin, mainEntry) == 40, "");
#else
// ILP32: the same members packed at 4-byte pointers.
static_assert(sizeof(OfxHost) == 8, "");
// Five 4-byte pointers plus two ints make 28 bytes, with setHost after 3*4+8 = 20.
static_assert(sizeof(OfxPlugin) == 28, "");
static_assert(offsetof(OfxPlugin, setHost) == 20, "");
static_assert(offsetof(OfxPlugin, mainEntry) == 24, "");
#endif
// Ranges and points are two ints or two doubles.
static_assert(sizeof(OfxRangeI) == 8 && sizeof(OfxRangeD) == 16, "");
static_assert(sizeof(OfxPointI) == 8 && sizeof(OfxPointD) == 16, "");
static_assert(sizeof(OfxRectI) == 16 && sizeof(OfxRectD) == 32, "");
// Colour structs are packed components: four bytes for RGBA byte, eight for RGBA short, and three
// and six for the RGB forms.
static_assert(sizeof(OfxRGBAColourB) == 4 && sizeof(OfxRGBAColourS) == 8, "");
static_assert(sizeof(OfxRGBAColourF) == 16 && sizeof(OfxRGBAColourD) == 32, "");
static_assert(sizeof(OfxRGBColourB) == 3 && sizeof(OfxRGBColourS) == 6, "");
static_assert(sizeof(OfxRGBColourF) == 12 && sizeof(OfxRGBColourD) == 24, "");
// y2 is the fourth int and x2 the third double, hence 12 and 16.
static_assert(offsetof(OfxRectI, y2) == 12 && offsetof(OfxRectD, x2) == 16, "");

// Suite member positions follow the documented order: check a member near each end.
static_assert(offsetof(OfxPropertySuiteV1, propGetDimension) == 17 * sizeof(void *), "");
// abort is the ninth member, so eight pointers precede it.
static_assert(offsetof(OfxImageEffectSuiteV1, abort) == 8 * sizeof(void *), "");
static_assert(offsetof(OfxParameterSuiteV1, paramEditEnd) == 17 * sizeof(void *), "");
static_assert(offsetof(OfxMultiThreadSuiteV1, mutexTryLock) == 8 * sizeof(void *), "");
// clearPersistentMessage is the third member of the version 2 message suite.
static_assert(offsetof(OfxMessageSuiteV2, clearPersistentMessage) == 2 * sizeof(void *), "");
static_assert(offsetof(OfxInteractSuiteV1, interactGetPropertySet) == 2 * sizeof(void *), "");

TEST(OfxAbi, StatusCodes) {
  const int codes[] = {kOfxStatOK,           kOfxStatFailed,       kOfxStatErrFatal,
                       kOfxStatErrUnknown,   kOfxStatErrMissingHostFeature,
                       kOfxStatErrUnsupported, kOfxStatErrExists,  kOfxStatErrFormat,
                       kOfxStatErrMemory,    kOfxStatErrBadHandle, kOfxStatErrBadIndex,
                       kOfxStatErrValue,     kOfxStatReplyYes,     kOfxStatReplyNo,
                       kOfxStatReplyDefault};
  // The list order is the numeric order: each code must equal its position, from kOfxStatOK at 0
  // to kOfxStatReplyDefault at 14.
  for (int i = 0; i < static_cast<int>(sizeof(codes) / sizeof(codes[0])); ++i) EXPECT_EQ(codes[i], i);
  // The image-format error stands apart from the 0 to 14 run.
  EXPECT_EQ(kOfxStatErrImageFormat, 1000);
}

// Values that are not simply the macro name without its leading "k", and a sample of the
// regular ones a host matches on.
TEST(OfxAbi, StringValues) {
  // Pairs of a macro's value and the exact string a host compares against.
  const struct {
    const char *value;
    const char *expected;
  } cases[] = {
      {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"},
      {kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"},
      {kOfxImageEffectPropProjectPixelAspectRatio, "OfxImageEffectPropPixelAspectRatio"},
      {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"},
      {kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"},
      {kOfxImageFieldNone, "OfxFieldNone"},
      {kOfxImageFieldUpper, "OfxFieldUpper"},
      {kOfxImageFieldDoubled, "OfxFieldDoubled"},
      {kOfxHostNativeOriginBottomLeft, "kOfxImageEffectHostPropNativeOriginBottomLeft"},
      {kOfxHostNativeOriginTopLeft, "kOfxImageEffectHostPropNativeOriginTopLeft"},
      {kOfxHostNativeOriginCenter, "kOfxImageEffectHostPropNativeOriginCenter"},
      {kOfxImageEffectOutputClipName, "Output"},
      {kOfxImageEffectSimpleSourceClipName, "Source"},
      {kOfxImageEffectTransitionSourceFromClipName, "SourceFrom"},
      {kOfxImageEffectTransitionSourceToClipName, "SourceTo"},
      {kOfxImageEffectTransitionParamName, "Transition"},
      {kOfxImageEffectRetimerParamName, "SourceTime"},
      {kOfxParamPropUseHostOverlayHandle, "kOfxParamPropUseHostOverlayHandle"},
      {kOfxParamPropCustomInterpCallbackV1, "OfxParamPropCustomCallbackV1"},
      {kOfxPropKeySym, "kOfxPropKeySym"},
      {kOfxPropKeyString, "kOfxPropKeyString"},
      {kOfxInteractPropViewportSize, "OfxInteractPropViewport"},
      {kOfxImageEffectActionRender, "OfxImageEffectActionRender"},
      {kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext"},
      {kOfxActionDescribeInteract, "OfxActionDescribe"},
      {kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectPluginRenderThreadSafety"},
      {kOfxImageEffectRenderUnsafe, "OfxImageEffectRenderUnsafe"},
      {kOfxImageEffectPluginPropOverlayInteractV1, "OfxImageEffectPluginPropOverlayInteractV1"},
      {kOfxParamHostPropPageRowColumnCount, "OfxParamHostPropPageRowColumnCount"},
      {kOfxParamPropInteractPreferedSize, "OfxParamPropInteractPreferedSize"},
      {kOfxParamPropPersistant, "OfxParamPropPersistant"},
      {kOfxBitDepthShort, "OfxBitDepthShort"},
      {kOfxImageComponentRGBA, "OfxImageComponentRGBA"},
      {kOfxMultiThreadSuite, "OfxMultiThreadSuite"},
      {kOfxTimeLineSuite, "OfxTimeLineSuite"},
  };
  // EXPECT_STREQ compares the characters, not the pointers, so the check holds however the strings
  // are stored.
  for (const auto &c : cases) EXPECT_STREQ(c.value, c.expected);
}

}  // namespace
