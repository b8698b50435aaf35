// The probe: a small effect written on the support layer alone, with one parameter of
// each kind, an optional extra clip, an overlay and a simple multithreaded render. It is
// no deliverable; the tests load it through the headless host to exercise the support
// layer and the host together.
//
// Render: for every pixel of the render window (clipped to the output image)
//   out.r,g,b = src.r,g,b * gain * tint.r,g,b   (red and blue swapped first when "swap" is on)
//   out.a     = src.a, times the alpha of "Extra" at the same pixel when that clip is connected
// Integer depths round to nearest and clamp to the channel range; float is stored as is.
// Pixels outside an input image read as transparent black.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "ofxsImageEffect.h"
#include "ofxsMultiThread.h"
#ifdef QV_PROBE_OVERLAY
#include <GL/gl.h>
#endif
#include "tests/probe/probe_names.h"

namespace {

using namespace qv_probe;

// ---------------------------------------------------------------------------- render

struct RowJob {
  // Shared by every worker thread of one render. rows_done and aborted are atomic because all
  // workers update them.
  OFX::ImageEffect* effect = nullptr;
  const OFX::Image* source = nullptr;
  const OFX::Image* extra = nullptr;
  OFX::Image* output = nullptr;
  OfxRectI window{0, 0, 0, 0};
  // Holds gain times tint for each channel, folded once in render.
  double gain[3] = {1.0, 1.0, 1.0};
  bool swap = false;
  unsigned char* scratch = nullptr;  // one byte written per row: proves the memory is usable
  // Stays 0 when no scratch is held; it is used as a modulus only when scratch is non-null.
  size_t scratch_bytes = 0;
  std::atomic<int> rows_done{0};
  std::atomic<bool> aborted{false};
};

// store rounds to nearest and then clamps to 0..255: 127.5 gives floor(128.0) = 128, -3 gives 0
// and 300 gives 255. unit is the channel maximum, used to turn Extra's alpha into a fraction.
template <typename T>
struct Channel {
  static T store(double v) {
    const double max = 255.0;
    return static_cast<T>(std::min(max, std::max(0.0, std::floor(v + 0.5))));
  }
  static double unit() { return 255.0; }
};
// 16-bit channels follow the same rounding with a maximum of 65535.
template <>
struct Channel<unsigned short> {
  static unsigned short store(double v) {
    return static_cast<unsigned short>(std::min(65535.0, std::max(0.0, std::floor(v + 0.5))));
  }
  static double unit() { return 65535.0; }
};
// Float values are stored without clamping, so values above 1 and below 0 pass through. A unit of
// 1 uses Extra's alpha as is.
template <>
struct Channel<float> {
  static float store(double v) { return static_cast<float>(v); }
  static double unit() { return 1.0; }
};

template <typename T>
class RowProcessor : public OFX::MultiThread::Processor {
 public:
  explicit RowProcessor(RowJob& job) : job_(job) {}

  // Splits the rows into contiguous bands by integer division. For 40 rows on 3 threads the bands
  // are [0,13), [13,26) and [26,40): each band's last is the next one's first, so every row is
  // rendered once. long long keeps rows * thread_id from overflowing.
  void multiThreadFunction(unsigned int thread_id, unsigned int thread_count) override {
    const long long rows = job_.window.y2 - job_.window.y1;
    const long long first = rows * thread_id / thread_count;
    const long long last = rows * (thread_id + 1) / thread_count;
    for (long long r = first; r < last; ++r) {
      // Abort is checked once per row; a host that answers "abort" gets the rows done so far.
      if (job_.aborted.load() || job_.effect->abort()) {
        // Sets the shared flag so the other threads stop at their next row without asking the host
        // again.
        job_.aborted.store(true);
        return;
      }
      const int y = job_.window.y1 + static_cast<int>(r);
      render_row(y);
      if (job_.scratch) {
        // Taking r modulo scratch_bytes keeps the index in bounds when the window has more rows
        // than scratch bytes.
        job_.scratch[static_cast<size_t>(r) % job_.scratch_bytes] = static_cast<unsigned char>(y);
      }
      // The count spans all threads, so the fraction is whole-render progress. One thread over 40
      // rows reports 1/40 first and 40/40 last.
      const int done = ++job_.rows_done;
      // A false answer from progressUpdate is treated as a request to abort, which is seen at the
      // next row check.
      if (!job_.effect->progressUpdate(static_cast<double>(done) / static_cast<double>(rows))) {
        job_.aborted.store(true);
      }
    }
  }

 private:
  // A null row address means the row lies outside the output image, and the row is skipped. A null
  // source or source pixel leaves c at zero, giving transparent black.
  void render_row(int y) {
    T* out = static_cast<T*>(job_.output->getPixelAddress(job_.window.x1, y));
    if (!out) return;
    for (int x = job_.window.x1; x < job_.window.x2; ++x, out += 4) {
      const T* in = job_.source ? static_cast<const T*>(job_.source->getPixelAddress(x, y)) : nullptr;
      double c[4] = {0.0, 0.0, 0.0, 0.0};
      if (in) {
        for (int i = 0; i < 4; ++i) c[i] = static_cast<double>(in[i]);
      }
      // The swap comes before the gain, so tint's red factor multiplies the source's blue.
      if (job_.swap) std::swap(c[0], c[2]);
      for (int i = 0; i < 3; ++i) c[i] *= job_.gain[i];
      if (job_.extra) {
        const T* m = static_cast<const T*>(job_.extra->getPixelAddress(x, y));
        // Extra's alpha becomes a fraction: a byte value of 51 gives 0.2. Where Extra has no
        // pixel, the output alpha is 0.
        c[3] *= m ? static_cast<double>(m[3]) / Channel<T>::unit() : 0.0;
      }
      for (int i = 0; i < 4; ++i) out[i] = Channel<T>::store(c[i]);
    }
  }

  RowJob& job_;
};

// ---------------------------------------------------------------------------- instance

// Starts the host's progress report and ends it on every way out of the render.
class ProgressScope {
 public:
  // The destructor swallows exceptions because it may run while a throwing render unwinds, and a
  // second exception there would call std::terminate.
  explicit ProgressScope(OFX::ImageEffect* effect) : effect_(effect) { effect_->progressStart("Probe"); }
  ~ProgressScope() {
    try {
      effect_->progressEnd();
    } catch (...) {
    }
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  OFX::ImageEffect* effect_;
};

// Clips and parameters are fetched once, in the constructor; render reads their values at
// args.time.
class ProbeEffect : public OFX::ImageEffect {
 public:
  explicit ProbeEffect(OfxImageEffectHandle handle)
      : OFX::ImageEffect(handle),
        source_(fetchClip(kOfxImageEffectSimpleSourceClipName)),
        output_(fetchClip(kOfxImageEffectOutputClipName)),
        extra_(fetchClip(kClipExtra)),
        gain_(fetchDoubleParam(kParamGain)),
        scratch_(fetchIntParam(kParamScratch)),
        swap_(fetchBooleanParam(kParamSwap)),
        fail_(fetchChoiceParam(kParamFail)),
        tint_(fetchRGBParam(kParamTint)) {}

  void render(const OFX::RenderArguments& args) override {
    // The unique_ptrs delete each fetched image on every way out of render, including the
    // exceptions thrown below.
    std::unique_ptr<OFX::Image> output(output_->fetchImage(args.time));
    std::unique_ptr<OFX::Image> source(source_->fetchImage(args.time));
    // Extra is fetched only when connected; otherwise it stays null and the rows skip the alpha
    // multiply.
    std::unique_ptr<OFX::Image> extra(extra_->isConnected() ? extra_->fetchImage(args.time) : nullptr);
    // A missing output is a failure, while a missing source is allowed and renders as transparent
    // black.
    if (!output) OFX::throwSuiteStatusException(kOfxStatFailed);
    const OFX::BitDepthEnum depth = output->getPixelDepth();
    // Each present input must match the output depth and be RGBA, because RowProcessor reads every
    // image with the same T and a stride of 4.
    for (const OFX::Image* in : {source.get(), extra.get()}) {
      if (in && (in->getPixelDepth() != depth || in->getPixelComponents() != OFX::ePixelComponentRGBA)) {
        OFX::throwSuiteStatusException(kOfxStatErrImageFormat);
      }
    }
    if (output->getPixelComponents() != OFX::ePixelComponentRGBA) {
      OFX::throwSuiteStatusException(kOfxStatErrImageFormat);
    }

    // The value is a 0-based option index. "failed" and "memory" both end the render before any
    // pixel is written or progress is started.
    int fail = 0;
    fail_->getValueAtTime(args.time, fail);
    if (fail == kFailFailed) OFX::throwSuiteStatusException(kOfxStatFailed);
    if (fail == kFailMemory) throw std::bad_alloc();

    RowJob job;
    job.effect = this;
    job.source = source.get();
    job.extra = extra.get();
    job.output = output.get();
    // Intersects the render window with the output bounds: a window of x 0..10 with bounds 2..8
    // gives 2..8. An empty intersection returns with nothing written.
    const OfxRectI& b = output->getBounds();
    job.window.x1 = std::max(args.renderWindow.x1, b.x1);
    job.window.x2 = std::min(args.renderWindow.x2, b.x2);
    job.window.y1 = std::max(args.renderWindow.y1, b.y1);
    job.window.y2 = std::min(args.renderWindow.y2, b.y2);
    if (job.window.x1 >= job.window.x2 || job.window.y1 >= job.window.y2) return;
    const double gain = gain_->getValueAtTime(args.time);
    double tint[3];
    tint_->getValueAtTime(args.time, tint[0], tint[1], tint[2]);
    // Example: gain 1.5 with tint 0.5, 1, 2 gives factors 0.75, 1.5 and 3.
    for (int i = 0; i < 3; ++i) job.gain[i] = gain * tint[i];
    job.swap = swap_->getValueAtTime(args.time);

    // Image memory held for the whole render; a refusal ends the render as out of memory
    // and the images above go back to the host on the way out.
    const int scratch_kib = scratch_->getValueAtTime(args.time);
    std::unique_ptr<OFX::ImageMemory> scratch;
    if (scratch_kib > 0) {
      // On the 32-bit line a large setting does not fit size_t: that is out of memory too.
      if (static_cast<unsigned long long>(scratch_kib) * 1024u > SIZE_MAX) throw std::bad_alloc();
      job.scratch_bytes = static_cast<size_t>(scratch_kib) * 1024u;
      // A null lock means the host refused the memory, and it is reported as out of memory. The
      // memset writes every byte, so the block is known to be usable before rendering.
      scratch.reset(new OFX::ImageMemory(job.scratch_bytes, this));
      job.scratch = static_cast<unsigned char*>(scratch->lock());
      if (!job.scratch) throw std::bad_alloc();
      std::memset(job.scratch, 0, job.scratch_bytes);
    }

    // Progress starts only after every check that may throw. ProgressScope ends it even when run
    // throws.
    ProgressScope progress(this);
    // The switch covers only the three depths declared in describe; any other depth ends as
    // unsupported.
    switch (depth) {
      case OFX::eBitDepthUByte: run<unsigned char>(job); break;
      case OFX::eBitDepthUShort: run<unsigned short>(job); break;
      case OFX::eBitDepthFloat: run<float>(job); break;
      default: OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
    // The lock is released after all rows are done. The ImageMemory itself is freed by its
    // unique_ptr when render returns.
    if (scratch) scratch->unlock();
  }

  // Pressing "reset" puts gain back to its default; changes to any other parameter are ignored.
  void changedParam(const OFX::InstanceChangedArgs&, const std::string& name) override {
    if (name == kParamReset) gain_->setValue(kGainDefault);
  }

 private:
  template <typename T>
  static void run(RowJob& job) {
    RowProcessor<T> processor(job);
    processor.multiThread();
  }

  OFX::Clip* source_;
  OFX::Clip* output_;
  OFX::Clip* extra_;
  OFX::DoubleParam* gain_;
  OFX::IntParam* scratch_;
  OFX::BooleanParam* swap_;
  OFX::ChoiceParam* fail_;
  OFX::RGBParam* tint_;
};

// ---------------------------------------------------------------------------- overlay

#ifdef QV_PROBE_OVERLAY
// A filled square of kMarkerHalfSize screen pixels around "position", in "markerColour".
class ProbeOverlay : public OFX::OverlayInteract {
 public:
  // Registering both parameters asks the host to redraw the overlay when the position or the
  // colour changes.
  ProbeOverlay(OfxInteractHandle handle, OFX::ImageEffect* effect)
      : OFX::OverlayInteract(handle),
        position_(effect->fetchDouble2DParam(kParamPosition)),
        colour_(effect->fetchRGBAParam(kParamMarkerColour)) {
    addParamToSlaveTo(position_);
    addParamToSlaveTo(colour_);
  }

  bool draw(const OFX::DrawArgs& args) override {
    double x = 0.0, y = 0.0, r = 0.0, g = 0.0, b = 0.0, a = 0.0;
    position_->getValueAtTime(args.time, x, y);
    colour_->getValueAtTime(args.time, r, g, b, a);
    // The half size is scaled by pixelScale, so the square stays 4 screen pixels across its half
    // at any zoom. A pixel scale of 2 gives 8 canonical units.
    const double hx = kMarkerHalfSize * args.pixelScale.x;
    const double hy = kMarkerHalfSize * args.pixelScale.y;
    glColor4d(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2d(x - hx, y - hy);
    glVertex2d(x + hx, y - hy);
    glVertex2d(x + hx, y + hy);
    glVertex2d(x - hx, y + hy);
    glEnd();
    return true;
  }

 private:
  OFX::Double2DParam* position_;
  OFX::RGBAParam* colour_;
};

class ProbeOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<ProbeOverlayDescriptor, ProbeOverlay> {};
#endif

// ---------------------------------------------------------------------------- factory

class ProbeFactory : public OFX::PluginFactoryHelper<ProbeFactory> {
 public:
  ProbeFactory() : OFX::PluginFactoryHelper<ProbeFactory>(kPluginId, kVersionMajor, kVersionMinor) {}

  // Declares the filter and general contexts and three depths. Multi-resolution and tile support
  // match a render that clips its window to the output bounds.
  void describe(OFX::ImageEffectDescriptor& desc) override {
    desc.setLabels(kLabel, kShortLabel, kLongLabel);
    desc.setPluginGrouping(kGrouping);
    desc.setPluginDescription(kDescription);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthUByte);
    desc.addSupportedBitDepth(OFX::eBitDepthUShort);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setSingleInstance(false);
    // Frame threading is off because the effect threads itself over rows.
    desc.setHostFrameThreading(false);
    desc.setSupportsMultiResolution(true);
    desc.setSupportsTiles(true);
    desc.setTemporalClipAccess(false);
    desc.setRenderTwiceAlways(false);
    desc.setSupportsMultipleClipPARs(false);
    // Instance-safe: separate instances may render at the same time, but one instance renders one
    // frame at a time.
    desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
#ifdef QV_PROBE_OVERLAY
    desc.setOverlayInteractDescriptor(new ProbeOverlayDescriptor);
#endif
  }

  // Every context gets the same clips and parameters.
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) override {
    OFX::ClipDescriptor* source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    source->addSupportedComponent(OFX::ePixelComponentRGBA);
    source->setSupportsTiles(true);
    OFX::ClipDescriptor* extra = desc.defineClip(kClipExtra);
    extra->addSupportedComponent(OFX::ePixelComponentRGBA);
    // Extra is optional, which is why render checks isConnected before fetching it.
    extra->setOptional(true);
    extra->setSupportsTiles(true);
    OFX::ClipDescriptor* output = desc.defineClip(kOfxImageEffectOutputClipName);
    output->addSupportedComponent(OFX::ePixelComponentRGBA);
    output->setSupportsTiles(true);

    OFX::PageParamDescriptor* page = desc.definePageParam(kPageMain);
    desc.setPageParamOrder(*page);

    OFX::DoubleParamDescriptor* gain = desc.defineDoubleParam(kParamGain);
    gain->setLabels("Gain", "Gain", "Gain");
    gain->setHint("Multiplies the colour channels.");
    gain->setDefault(kGainDefault);
    // The hard range 0..100 is what callers can enforce, while the display range 0..4 only guides
    // sliders.
    gain->setRange(0.0, kGainMax);
    gain->setDisplayRange(0.0, 4.0);
    page->addChild(*gain);

    OFX::Double2DParamDescriptor* position = desc.defineDouble2DParam(kParamPosition);
    position->setLabel("Position");
    position->setDoubleType(OFX::eDoubleTypeXYAbsolute);
    position->setDefaultCoordinateSystem(OFX::eCoordinatesCanonical);
    position->setDefault(kPositionDefaultX, kPositionDefaultY);
    page->addChild(*position);

    OFX::BooleanParamDescriptor* swap = desc.defineBooleanParam(kParamSwap);
    swap->setLabel("Swap red and blue");
    swap->setDefault(false);
    page->addChild(*swap);

    OFX::RGBParamDescriptor* tint = desc.defineRGBParam(kParamTint);
    tint->setLabel("Tint");
    tint->setDefault(1.0, 1.0, 1.0);
    page->addChild(*tint);

    OFX::RGBAParamDescriptor* marker = desc.defineRGBAParam(kParamMarkerColour);
    marker->setLabel("Marker colour");
    marker->setDefault(kMarkerDefault[0], kMarkerDefault[1], kMarkerDefault[2], kMarkerDefault[3]);
    page->addChild(*marker);

    OFX::StringParamDescriptor* note = desc.defineStringParam(kParamNote);
    note->setLabel("Note");
    note->setStringType(OFX::eStringTypeSingleLine);
    note->setDefault(kNoteDefault);
    note->setAnimates(false);
    page->addChild(*note);

    OFX::PushButtonParamDescriptor* reset = desc.definePushButtonParam(kParamReset);
    reset->setLabel("Reset gain");
    page->addChild(*reset);

    // The group starts closed; scratch and fail are placed in it through setParent rather than
    // added to the page.
    OFX::GroupParamDescriptor* group = desc.defineGroupParam(kGroupTesting);
    group->setLabel("Testing");
    group->setOpen(false);
    page->addChild(*group);

    OFX::IntParamDescriptor* scratch = desc.defineIntParam(kParamScratch);
    scratch->setLabel("Scratch memory (KiB)");
    scratch->setDefault(kScratchDefault);
    // The range reaches INT_MAX, so large settings get through to the size_t check in render.
    scratch->setRange(0, INT_MAX);
    scratch->setDisplayRange(0, 4096);
    scratch->setAnimates(false);
    scratch->setParent(*group);

    OFX::ChoiceParamDescriptor* fail = desc.defineChoiceParam(kParamFail);
    fail->setLabel("Fail");
    // Options are appended in kFailOptions order, so their indices match kFailNone, kFailFailed
    // and kFailMemory.
    for (const char* option : kFailOptions) fail->appendOption(option);
    fail->setDefault(kFailNone);
    fail->setAnimates(false);
    fail->setParent(*group);
  }

  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    return new ProbeEffect(handle);
  }
};

}  // namespace

namespace OFX {
namespace Plugin {
// The factory is a function-local static, so the pointer handed out stays valid for the life of
// the process.
void getPluginIDs(PluginFactoryArray& ids) {
  static ProbeFactory factory;
  ids.push_back(&factory);
}
}  // namespace Plugin
}  // namespace OFX
