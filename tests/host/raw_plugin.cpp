// A small effect written against the raw C interface, for testing the headless host.
//
// "com.quorvandel.test.RawGain": Output = Source x "gain" (per component, clamped to the
// depth's range), over the render window, on the host's threads ("threads" parameter: 0 =
// multiThreadNumCPUs, 1 = the calling thread). Each render takes one image-memory block of
// one row per thread and reports what it saw as a log message:
//   "threads=N spawned=S indexes=I main_spawned=M aborted_at=R"
// An abort query runs before each row; after an abort no row is written.
// Changing "count" makes the effect set "label" to "changed:count" and enable "gain" only
// when count > 0. The region of definition is the source's grown by "count" pixels, the
// source's region of interest the requested one grown likewise.
// With QV_RAW_OVERLAY, an overlay draws a filled 8x8 pixel square centred on "point" in the
// colour "colour" and moves "point" to the pen on pen down (asking for a redraw).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

#if defined(QV_RAW_OVERLAY)
#include <GL/gl.h>
#endif

namespace {

// Implements one OpenFX image effect through the raw C suites, keeping the host pointer and every
// fetched suite in file-level globals that all other functions read. The host first calls
// set_host, then main_entry with the load action, which fills those globals; every later action
// dispatched by main_entry depends on that load having succeeded. Render packs the time, window,
// gain and both image views into a RenderJob shared by every call of render_rows, each of which
// handles an interleaved set of rows through gain_row using its own slice of one scratch block.
// The overlay entry point, when compiled in, reads and writes the same parameters through the same
// globals.
OfxHost* g_host = nullptr;
const OfxPropertySuiteV1* g_props = nullptr;
const OfxImageEffectSuiteV1* g_effects = nullptr;
const OfxParameterSuiteV1* g_params = nullptr;
const OfxMultiThreadSuiteV1* g_threads = nullptr;
const OfxMessageSuiteV1* g_messages = nullptr;
// Fetched on load but not required there; only the overlay's pen-down handler uses it.
const OfxInteractSuiteV1* g_interacts = nullptr;

// Five suites are required and a missing interact suite is tolerated. Any other missing suite
// makes the load fail with kOfxStatErrMissingHostFeature, and a null host pointer, meaning
// set_host was never called, fails the same way before any fetch.
OfxStatus on_load() {
  if (g_host == nullptr) return kOfxStatErrMissingHostFeature;
  g_props = static_cast<const OfxPropertySuiteV1*>(g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1));
  g_effects = static_cast<const OfxImageEffectSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1));
  g_params = static_cast<const OfxParameterSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxParameterSuite, 1));
  g_threads = static_cast<const OfxMultiThreadSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxMultiThreadSuite, 1));
  g_messages = static_cast<const OfxMessageSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxMessageSuite, 1));
  g_interacts = static_cast<const OfxInteractSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxInteractSuite, 1));
  if (!g_props || !g_effects || !g_params || !g_threads || !g_messages)
    return kOfxStatErrMissingHostFeature;
  return kOfxStatOK;
}

// The status of the host call is ignored, so the caller gets null if the host does not write the
// property set.
OfxPropertySetHandle effect_props(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = nullptr;
  g_effects->getPropertySet(effect, &props);
  return props;
}

OfxParamSetHandle param_set(OfxImageEffectHandle effect) {
  OfxParamSetHandle set = nullptr;
  g_effects->getParamSet(effect, &set);
  return set;
}

// Looks a parameter up by name in the effect's set; when props is given, the host also returns
// that parameter's property set there, which instance_changed uses to change the enabled flag.
OfxParamHandle param(OfxImageEffectHandle effect, const char* name,
                     OfxPropertySetHandle* props = nullptr) {
  OfxParamHandle handle = nullptr;
  g_params->paramGetHandle(param_set(effect), name, &handle, props);
  return handle;
}

#if defined(QV_RAW_OVERLAY)
OfxStatus overlay_main(const char* action, const void* handle, OfxPropertySetHandle in,
                       OfxPropertySetHandle out);
#endif

// Declares the filter and general contexts, three pixel depths, render-unsafe threading and no
// tile support on the plug-in descriptor.
OfxStatus describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p = effect_props(effect);
  g_props->propSetString(p, kOfxPropLabel, 0, "Raw gain");
  g_props->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Quorvandel tests");
  g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  g_props->propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
  const char* depths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
  g_props->propSetStringN(p, kOfxImageEffectPropSupportedPixelDepths, 3, depths);
  g_props->propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderUnsafe);
  g_props->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
#if defined(QV_RAW_OVERLAY)
  // The overlay entry point is handed to the host as a pointer property, not through a suite call.
  g_props->propSetPointer(p, kOfxImageEffectPluginPropOverlayInteractV1, 0,
                          reinterpret_cast<void*>(&overlay_main));
#endif
  return kOfxStatOK;
}

// Defines the Source, Output and optional Mask clips, each RGBA only, then the parameters; setting
// a string at increasing indexes appends values, as with the two supported contexts in describe.
OfxStatus describe_in_context(OfxImageEffectHandle effect) {
  OfxPropertySetHandle clip = nullptr;
  g_effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_effects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_effects->clipDefine(effect, "Mask", &clip);
  g_props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  g_props->propSetInt(clip, kOfxImageClipPropOptional, 0, 1);

  OfxParamSetHandle set = param_set(effect);
  OfxPropertySetHandle p = nullptr;
  g_params->paramDefine(set, kOfxParamTypeDouble, "gain", &p);
  g_props->propSetDouble(p, kOfxParamPropDefault, 0, 1.0);
  g_props->propSetDouble(p, kOfxParamPropMin, 0, 0.0);
  g_props->propSetDouble(p, kOfxParamPropMax, 0, 10.0);
  g_props->propSetString(p, kOfxPropLabel, 0, "Gain");
  g_params->paramDefine(set, kOfxParamTypeInteger, "count", &p);
  g_props->propSetInt(p, kOfxParamPropDefault, 0, 0);
  g_params->paramDefine(set, kOfxParamTypeInteger, "threads", &p);
  g_props->propSetInt(p, kOfxParamPropDefault, 0, 0);
  g_params->paramDefine(set, kOfxParamTypeBoolean, "flag", &p);
  g_props->propSetInt(p, kOfxParamPropDefault, 0, 1);
  g_params->paramDefine(set, kOfxParamTypeChoice, "mode", &p);
  g_props->propSetString(p, kOfxParamPropChoiceOption, 0, "first");
  g_props->propSetString(p, kOfxParamPropChoiceOption, 1, "second");
  // The choice default is an index into the option list, so 1 selects "second".
  g_props->propSetInt(p, kOfxParamPropDefault, 0, 1);
  g_params->paramDefine(set, kOfxParamTypeRGBA, "colour", &p);
  const double colour[4] = {1.0, 0.0, 0.0, 1.0};
  g_props->propSetDoubleN(p, kOfxParamPropDefault, 4, colour);
  g_params->paramDefine(set, kOfxParamTypeDouble2D, "point", &p);
  const double point[2] = {32.0, 16.0};
  g_props->propSetDoubleN(p, kOfxParamPropDefault, 2, point);
  g_params->paramDefine(set, kOfxParamTypeString, "label", &p);
  g_props->propSetString(p, kOfxParamPropDefault, 0, "none");
  // The page lists only gain and count as children.
  g_params->paramDefine(set, kOfxParamTypePage, "Main", &p);
  g_props->propSetString(p, kOfxParamPropPageChild, 0, "gain");
  g_props->propSetString(p, kOfxParamPropPageChild, 1, "count");
  return kOfxStatOK;
}

// Handles only a change of "count"; for any other parameter, or when the name cannot be read, it
// answers kOfxStatReplyDefault. Count 0 or below disables gain, count 3 enables it, and the label
// becomes "changed:count" in both cases.
OfxStatus instance_changed(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  char* name = nullptr;
  g_props->propGetString(in, kOfxPropName, 0, &name);
  if (name == nullptr || std::strcmp(name, "count") != 0) return kOfxStatReplyDefault;
  int count = 0;
  g_params->paramGetValue(param(effect, "count"), &count);
  g_params->paramSetValue(param(effect, "label"), "changed:count");
  OfxPropertySetHandle gain_props = nullptr;
  param(effect, "gain", &gain_props);
  g_props->propSetInt(gain_props, kOfxParamPropEnabled, 0, count > 0 ? 1 : 0);
  return kOfxStatOK;
}

// Works from the source clip's region of definition at the requested time; if the host cannot give
// it, the action fails rather than reporting an unchanged region.
OfxStatus region_of_definition(OfxImageEffectHandle effect, OfxPropertySetHandle in,
                               OfxPropertySetHandle out) {
  double time = 0.0;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  OfxImageClipHandle source = nullptr;
  g_effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, nullptr);
  OfxRectD rod;
  if (g_effects->clipGetRegionOfDefinition(source, time, &rod) != kOfxStatOK) return kOfxStatFailed;
  int count = 0;
  g_params->paramGetValueAtTime(param(effect, "count"), time, &count);
  // A source region of 0,0 to 64,32 with count 2 gives -2,-2 to 66,34; a negative count shrinks
  // the region instead.
  const double grown[4] = {rod.x1 - count, rod.y1 - count, rod.x2 + count, rod.y2 + count};
  g_props->propSetDoubleN(out, kOfxImageEffectPropRegionOfDefinition, 4, grown);
  return kOfxStatOK;
}

OfxStatus regions_of_interest(OfxImageEffectHandle effect, OfxPropertySetHandle in,
                              OfxPropertySetHandle out) {
  double roi[4];
  g_props->propGetDoubleN(in, kOfxImageEffectPropRegionOfInterest, 4, roi);
  int count = 0;
  g_params->paramGetValueAtTime(param(effect, "count"), 0.0, &count);
  const double grown[4] = {roi[0] - count, roi[1] - count, roi[2] + count, roi[3] + count};
  // The per-clip property name is the region-of-interest prefix followed by the clip name, so only
  // the Source clip receives a region here and the optional Mask gets none.
  g_props->propSetDoubleN(out, "OfxImageClipPropRoI_Source", 4, grown);
  return kOfxStatOK;
}

// ---- render

struct View {
  char* data = nullptr;
  OfxRectI bounds{};
  int row_bytes = 0;
  std::string depth;
};

// Returns false only when the image has no data pointer; bounds are read as four ints straight
// into x1, y1, x2, y2 of OfxRectI, which relies on that member order.
bool read_view(OfxPropertySetHandle image, View* v) {
  void* data = nullptr;
  char* depth = nullptr;
  if (g_props->propGetPointer(image, kOfxImagePropData, 0, &data) != kOfxStatOK) return false;
  g_props->propGetIntN(image, kOfxImagePropBounds, 4, &v->bounds.x1);
  g_props->propGetInt(image, kOfxImagePropRowBytes, 0, &v->row_bytes);
  g_props->propGetString(image, kOfxImageEffectPropPixelDepth, 0, &depth);
  v->data = static_cast<char*>(data);
  v->depth = depth ? depth : "";
  return true;
}

// State of one render, shared by every call of render_rows; the atomics are the only members
// written while the row work runs, the rest is filled in before and read after.
struct RenderJob {
  OfxImageEffectHandle effect;
  View src, dst;
  OfxRectI window;
  double gain;
  char* scratch;        // one row per thread
  // Byte size of one thread's scratch slice; call index i uses the bytes starting at i times this
  // value.
  std::size_t scratch_row;
  std::atomic<int> spawned{0};
  std::atomic<unsigned> index_mask{0};
  // First row at which an abort was seen, or -1 if the render ran to its end.
  std::atomic<int> aborted_row{-1};
  // Set by the first call that sees an abort, so the others stop at their next row.
  std::atomic<bool> stop{false};
};

// Computes one output row as T in the thread's scratch, then copies it to the destination in one
// memcpy. Columns are limited to the overlap of render window and destination bounds, and pixels
// outside the source bounds read as zero. With max above 0 the value is rounded and clamped to
// 0..max: a byte of 200 with gain 1.5 gives 300 and is stored as 255; float, with max 0, is stored
// unclamped.
template <typename T>
void gain_row(RenderJob& job, int y, char* scratch, double max) {
  const int x1 = std::max(job.window.x1, job.dst.bounds.x1);
  const int x2 = std::min(job.window.x2, job.dst.bounds.x2);
  T* tmp = reinterpret_cast<T*>(scratch);
  for (int x = x1; x < x2; ++x) {
    const T* s = nullptr;
    // The address is rows from bounds.y1 times row_bytes plus columns times four components of
    // sizeof(T); the destination address below is formed the same way, in ptrdiff_t so large
    // images do not overflow int.
    if (y >= job.src.bounds.y1 && y < job.src.bounds.y2 && x >= job.src.bounds.x1 &&
        x < job.src.bounds.x2)
      s = reinterpret_cast<const T*>(job.src.data + std::ptrdiff_t(y - job.src.bounds.y1) * job.src.row_bytes +
                                     std::ptrdiff_t(x - job.src.bounds.x1) * 4 * std::ptrdiff_t(sizeof(T)));
    for (int c = 0; c < 4; ++c) {
      double v = s ? static_cast<double>(s[c]) * job.gain : 0.0;
      if (max > 0.0) v = std::min(max, std::max(0.0, std::floor(v + 0.5)));
      tmp[(x - x1) * 4 + c] = static_cast<T>(v);
    }
  }
  char* d = job.dst.data + std::ptrdiff_t(y - job.dst.bounds.y1) * job.dst.row_bytes +
            std::ptrdiff_t(x1 - job.dst.bounds.x1) * 4 * std::ptrdiff_t(sizeof(T));
  // When window and destination bounds do not overlap, the span is empty and nothing is written.
  if (x2 > x1) std::memcpy(d, tmp, std::size_t(x2 - x1) * 4 * sizeof(T));
}

// Thread function: call index of count takes rows y1+index, y1+index+count and so on, so the rows
// split without locking. With count 3 over rows 0 to 7, index 0 takes 0, 3, 6, index 1 takes 1, 4,
// 7 and index 2 takes 2, 5.
void render_rows(unsigned int index, unsigned int count, void* arg) {
  RenderJob& job = *static_cast<RenderJob*>(arg);
  if (g_threads->multiThreadIsSpawnedThread()) job.spawned.fetch_add(1);
  unsigned int reported = 99;
  g_threads->multiThreadIndex(&reported);
  // Records a bit only when the host's reported index equals the one passed in; indexes of 32 and
  // above reuse the bits of lower ones.
  if (reported == index) job.index_mask.fetch_or(1u << (index % 32));
  char* scratch = job.scratch + job.scratch_row * index;
  const int y1 = std::max(job.window.y1, job.dst.bounds.y1);
  const int y2 = std::min(job.window.y2, job.dst.bounds.y2);
  // Each row first checks whether any call has stopped, then asks the host about abort, so no row
  // is started after the first abort is seen.
  for (int y = y1 + int(index); y < y2; y += int(count)) {
    if (job.stop.load()) return;
    if (g_effects->abort(job.effect)) {
      job.stop.store(true);
      int expected = -1;
      // The exchange succeeds only while the row is still -1, so when several calls see an abort
      // the first to record it wins.
      job.aborted_row.compare_exchange_strong(expected, y);
      return;
    }
    // The destination depth picks the element type; any depth other than byte or short is
    // processed as float, and the source is read with the same type.
    if (job.dst.depth == kOfxBitDepthByte)
      gain_row<unsigned char>(job, y, scratch, 255.0);
    else if (job.dst.depth == kOfxBitDepthShort)
      gain_row<unsigned short>(job, y, scratch, 65535.0);
    else
      gain_row<float>(job, y, scratch, 0.0);
  }
}

// Acquires the output image and then the source, releasing the output if the source fails, so each
// acquired image is released on every later path. The log message is sent only when the scratch
// block was allocated; the returned status is that of the allocation or of multiThread.
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  RenderJob job;
  job.effect = effect;
  double time = 0.0;
  g_props->propGetDouble(in, kOfxPropTime, 0, &time);
  g_props->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, &job.window.x1);
  g_params->paramGetValueAtTime(param(effect, "gain"), time, &job.gain);
  int threads_wanted = 0;
  g_params->paramGetValueAtTime(param(effect, "threads"), time, &threads_wanted);

  OfxImageClipHandle src_clip = nullptr, dst_clip = nullptr;
  g_effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &src_clip, nullptr);
  g_effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &dst_clip, nullptr);
  OfxPropertySetHandle src_image = nullptr, dst_image = nullptr;
  if (g_effects->clipGetImage(dst_clip, time, nullptr, &dst_image) != kOfxStatOK) return kOfxStatFailed;
  if (g_effects->clipGetImage(src_clip, time, nullptr, &src_image) != kOfxStatOK) {
    g_effects->clipReleaseImage(dst_image);
    return kOfxStatFailed;
  }
  read_view(src_image, &job.src);
  read_view(dst_image, &job.dst);

  // A threads value of 0 asks the host for its CPU count, a positive value is used as given, and a
  // negative one leaves a single thread.
  unsigned int threads = 1;
  if (threads_wanted == 0) g_threads->multiThreadNumCPUs(&threads);
  if (threads_wanted > 0) threads = unsigned(threads_wanted);
  const int width = std::max(0, job.window.x2 - job.window.x1);
  // Sized for four floats per pixel, the widest element, plus 16 bytes, so one slice holds a row
  // of any supported depth: a 64-pixel window gives 1040 bytes per thread.
  job.scratch_row = std::size_t(width) * 4 * sizeof(float) + 16;
  OfxImageMemoryHandle memory = nullptr;
  OfxStatus st = g_effects->imageMemoryAlloc(effect, job.scratch_row * threads, &memory);
  if (st == kOfxStatOK) {
    void* ptr = nullptr;
    g_effects->imageMemoryLock(memory, &ptr);
    job.scratch = static_cast<char*>(ptr);
    // A single thread runs inline on the calling thread as index 0 of 1, without the multi-thread
    // suite.
    if (threads == 1)
      render_rows(0, 1, &job);
    else
      st = g_threads->multiThread(render_rows, threads, &job);
    g_effects->imageMemoryUnlock(memory);
    g_effects->imageMemoryFree(memory);
    // Asked on the thread that called render, after all row work has returned.
    const int main_spawned = g_threads->multiThreadIsSpawnedThread();
    // Mask of every index the render used: 4 threads give 15, and 32 or more give all bits, since
    // shifting a 32-bit value by 32 is undefined.
    const unsigned int all = threads >= 32 ? ~0u : (1u << threads) - 1u;
    g_messages->message(effect, kOfxMessageLog, "raw.render",
                        "threads=%u spawned=%d indexes=%d main_spawned=%d aborted_at=%d", threads,
                        job.spawned.load(), job.index_mask.load() == all ? 1 : 0, main_spawned,
                        job.aborted_row.load());
  }
  g_effects->clipReleaseImage(src_image);
  g_effects->clipReleaseImage(dst_image);
  return st;
}

// Dispatches by action name; the handle is cast to an effect handle for every action. Create,
// destroy and unload need no work here, and any other action answers kOfxStatReplyDefault.
OfxStatus main_entry(const char* action, const void* handle, OfxPropertySetHandle in,
                     OfxPropertySetHandle out) {
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  const std::string a = action ? action : "";
  if (a == kOfxActionLoad) return on_load();
  if (a == kOfxActionDescribe) return describe(effect);
  if (a == kOfxImageEffectActionDescribeInContext) return describe_in_context(effect);
  if (a == kOfxActionInstanceChanged) return instance_changed(effect, in);
  if (a == kOfxImageEffectActionGetRegionOfDefinition) return region_of_definition(effect, in, out);
  if (a == kOfxImageEffectActionGetRegionsOfInterest) return regions_of_interest(effect, in, out);
  if (a == kOfxImageEffectActionRender) return render(effect, in);
  if (a == kOfxActionCreateInstance || a == kOfxActionDestroyInstance || a == kOfxActionUnload)
    return kOfxStatOK;
  return kOfxStatReplyDefault;
}

#if defined(QV_RAW_OVERLAY)
// The interact's arguments carry the effect instance it belongs to, which is needed to reach the
// parameters.
OfxImageEffectHandle overlay_effect(OfxPropertySetHandle in) {
  void* effect = nullptr;
  g_props->propGetPointer(in, kOfxPropEffectInstance, 0, &effect);
  return static_cast<OfxImageEffectHandle>(effect);
}

// Draws the point and moves it on pen down; the other interact actions get kOfxStatReplyDefault.
OfxStatus overlay_main(const char* action, const void* handle, OfxPropertySetHandle in,
                       OfxPropertySetHandle) {
  const std::string a = action ? action : "";
  auto interact = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
  if (a == kOfxActionDescribe || a == kOfxActionCreateInstance || a == kOfxActionDestroyInstance)
    return kOfxStatOK;
  if (a == kOfxInteractActionDraw) {
    OfxImageEffectHandle effect = overlay_effect(in);
    double time = 0.0, scale[2] = {1.0, 1.0}, p[2] = {0.0, 0.0}, c[4] = {0.0, 0.0, 0.0, 0.0};
    g_props->propGetDouble(in, kOfxPropTime, 0, &time);
    g_props->propGetDoubleN(in, kOfxInteractPropPixelScale, 2, scale);
    g_params->paramGetValueAtTime(param(effect, "point"), time, &p[0], &p[1]);
    g_params->paramGetValueAtTime(param(effect, "colour"), time, &c[0], &c[1], &c[2], &c[3]);
    // Half the square's side: four pixels scaled by the pixel scale into canonical units, so a
    // scale of 2 gives a half-size of 8.
    const double hx = 4.0 * scale[0], hy = 4.0 * scale[1];
    glColor4d(c[0], c[1], c[2], c[3]);
    glBegin(GL_QUADS);
    glVertex2d(p[0] - hx, p[1] - hy);
    glVertex2d(p[0] + hx, p[1] - hy);
    glVertex2d(p[0] + hx, p[1] + hy);
    glVertex2d(p[0] - hx, p[1] + hy);
    glEnd();
    return kOfxStatOK;
  }
  if (a == kOfxInteractActionPenDown) {
    double pen[2] = {0.0, 0.0};
    g_props->propGetDoubleN(in, kOfxInteractPropPenPosition, 2, pen);
    // Writes the pen position into point with no time, then asks for this interact to be redrawn.
    g_params->paramSetValue(param(overlay_effect(in), "point"), pen[0], pen[1]);
    g_interacts->interactRedraw(interact);
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}
#endif

// Called by the host before the load action; on_load rejects the plug-in if this never happened.
void set_host(OfxHost* host) { g_host = host; }

// API name, API version 1, identifier, plug-in version 1.0, then the two entry points.
OfxPlugin g_plugin = {kOfxImageEffectPluginApi, 1, "com.quorvandel.test.RawGain", 1, 0,
                      set_host, main_entry};

}  // namespace

OfxExport int OfxGetNumberOfPlugins(void) { return 1; }
// Only index 0 exists; any other index gives null.
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &g_plugin : nullptr; }
