// End-to-end tests of the support layer: the probe plug-in driven through the headless host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "tests/probe/probe_names.h"

namespace {

using namespace qv_probe;

// Integer depths: the gains (1.5 times 1, 0.5 and 2) are exact in binary, so the expected
// value is exact and half-way cases check the rounding (to nearest, halves up).
constexpr double kIntegerTolerance = 0.0;
// Relative tolerance used by check_output as 1e-6 * max(1, |want|). On integer depths this stays
// far below one step (for want 255 it is 2.55e-4), so integer results must still match exactly.
constexpr double kFloatRelativeTolerance = 1e-6;
// Byte written over the whole output buffer before a render. Any pixel or padding byte that still
// holds it afterwards was never written by the probe.
constexpr unsigned char kSentinel = 0xAB;

// Reads the plug-in path from the environment. When the variable is unset it records a non-fatal
// failure and still returns an empty string, so the test goes on and loads that path.
std::string probe_path() {
  const char* path = std::getenv("QV_PROBE_PLUGIN");
  if (!path) ADD_FAILURE() << "QV_PROBE_PLUGIN is not set (run the test through ctest)";
  return path ? path : "";
}

// Bundles a host with the plug-in it loads. The members are declared host first, so the host is
// fully built before host.load runs in the initializer list.
struct Probe {
  // The default config gives the host's standard settings; tests pass their own config to change
  // CPU count or overlay support.
  explicit Probe(const qvhost::HostConfig& config = qvhost::HostConfig())
      : host(config), plugin(host.load(probe_path())) {}
  qvhost::Host host;
  qvhost::Plugin& plugin;
};

// Takes its argument by value and sorts the copy, so two lists can be compared as sets regardless
// of the order the probe wrote them in.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ----------------------------------------------------------------------------------- describe

TEST(ProbeDescribe, EffectDescriptorCarriesWhatTheProbeSets) {
  Probe p;
  EXPECT_EQ(p.plugin.plugin_count(), 1);
  EXPECT_EQ(p.plugin.identifier(), kPluginId);
  EXPECT_EQ(p.plugin.version_major(), kVersionMajor);
  EXPECT_EQ(p.plugin.version_minor(), kVersionMinor);

  // Properties the probe wrote onto its effect descriptor during describe.
  qvhost::PropertySet& d = p.plugin.descriptor().properties();
  const struct {
    const char* name;
    std::string value;
  } strings[] = {
      {kOfxPropLabel, kLabel},
      {kOfxPropShortLabel, kShortLabel},
      {kOfxPropLongLabel, kLongLabel},
      {kOfxImageEffectPluginPropGrouping, kGrouping},
      {kOfxPropPluginDescription, kDescription},
      {kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderInstanceSafe},
  };
  // Streaming the property name makes a failure say which entry of the table was wrong.
  for (const auto& s : strings) EXPECT_EQ(d.get_string(s.name), s.value) << s.name;

  const struct {
    const char* name;
    int value;
  } ints[] = {
      {kOfxImageEffectPluginPropSingleInstance, 0},
      {kOfxImageEffectPluginPropHostFrameThreading, 0},
      {kOfxImageEffectPropSupportsMultiResolution, 1},
      {kOfxImageEffectPropSupportsTiles, 1},
      {kOfxImageEffectPropTemporalClipAccess, 0},
      {kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0},
      {kOfxImageEffectPropSupportsMultipleClipPARs, 0},
  };
  for (const auto& i : ints) EXPECT_EQ(d.get_int(i.name), i.value) << i.name;

  // Contexts and depths are compared sorted, so only membership is checked, not order.
  EXPECT_EQ(sorted(d.get_strings(kOfxImageEffectPropSupportedContexts)),
            sorted({kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(sorted(d.get_strings(kOfxImageEffectPropSupportedPixelDepths)),
            sorted({kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));

#ifdef QV_PROBE_OVERLAY
  // With overlays compiled in, the descriptor must carry a non-null overlay entry point.
  EXPECT_NE(d.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);
#else
  // Without overlays, the property may be absent or present but null. The has check comes first so
  // get_pointer is only reached when the property exists.
  EXPECT_TRUE(!d.has(kOfxImageEffectPluginPropOverlayInteractV1) ||
              d.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1) == nullptr);
#endif
}

#ifdef QV_PROBE_OVERLAY
TEST(ProbeDescribe, NoOverlayForAHostWithoutOverlays) {
  // A host that reports no overlay support must get no overlay entry point, even from a probe
  // built with overlays.
  qvhost::HostConfig config;
  config.supports_overlays = false;
  Probe p(config);
  qvhost::PropertySet& d = p.plugin.descriptor().properties();
  EXPECT_TRUE(!d.has(kOfxImageEffectPluginPropOverlayInteractV1) ||
              d.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1) == nullptr);
}
#endif

// Runs the same checks once per context string, listed in the instantiation below.
class ProbeDescribeInContext : public ::testing::TestWithParam<const char*> {};

TEST_P(ProbeDescribeInContext, ClipsAndParameters) {
  Probe p;
  qvhost::Effect& e = p.plugin.describe_in_context(GetParam());

  // The clip list is compared as an exact vector, so declaration order is part of what is checked.
  EXPECT_EQ(e.clip_names(), (std::vector<std::string>{"Source", kClipExtra, "Output"}));
  const struct {
    const char* clip;
    int optional;
  } clips[] = {{"Source", 0}, {kClipExtra, 1}, {"Output", 0}};
  for (const auto& c : clips) {
    qvhost::PropertySet& cp = e.clip(c.clip).properties();
    EXPECT_EQ(cp.get_strings(kOfxImageEffectPropSupportedComponents),
              std::vector<std::string>{kOfxImageComponentRGBA}) << c.clip;
    EXPECT_EQ(cp.get_int(kOfxImageClipPropOptional), c.optional) << c.clip;
    EXPECT_EQ(cp.get_int(kOfxImageEffectPropSupportsTiles), 1) << c.clip;
  }

  // One row per parameter. An empty parent means top level, while the scratch and fail parameters
  // belong to the testing group.
  const struct {
    const char* name;
    const char* type;
    const char* label;
    std::vector<double> defaults;  // empty: no default to check
    const char* parent;
  } params[] = {
      {kPageMain, kOfxParamTypePage, kPageMain, {}, ""},
      {kParamGain, kOfxParamTypeDouble, "Gain", {kGainDefault}, ""},
      {kParamPosition, kOfxParamTypeDouble2D, "Position", {kPositionDefaultX, kPositionDefaultY}, ""},
      {kParamSwap, kOfxParamTypeBoolean, "Swap red and blue", {0}, ""},
      {kParamTint, kOfxParamTypeRGB, "Tint", {1, 1, 1}, ""},
      {kParamMarkerColour, kOfxParamTypeRGBA, "Marker colour",
       {kMarkerDefault[0], kMarkerDefault[1], kMarkerDefault[2], kMarkerDefault[3]}, ""},
      {kParamNote, kOfxParamTypeString, "Note", {}, ""},
      {kParamReset, kOfxParamTypePushButton, "Reset gain", {}, ""},
      {kGroupTesting, kOfxParamTypeGroup, "Testing", {}, ""},
      {kParamScratch, kOfxParamTypeInteger, "Scratch memory (KiB)", {kScratchDefault}, kGroupTesting},
      {kParamFail, kOfxParamTypeChoice, "Fail", {kFailNone}, kGroupTesting},
  };
  std::vector<std::string> names;
  for (const auto& q : params) {
    names.push_back(q.name);
    qvhost::Param& param = e.param(q.name);
    qvhost::PropertySet& pp = param.properties();
    EXPECT_EQ(param.type(), q.type) << q.name;
    EXPECT_EQ(pp.get_string(kOfxPropLabel), q.label) << q.name;
    EXPECT_EQ(pp.get_string(kOfxParamPropParent), q.parent) << q.name;
    // Each default is read as int or double according to the property's stored type, so one
    // numeric table covers both kinds. For example, an int default of 3 reads back and compares
    // equal to 3.0.
    for (size_t i = 0; i < q.defaults.size(); ++i) {
      const double value = pp.type_of(kOfxParamPropDefault) == qvhost::PropType::Int
                               ? pp.get_int(kOfxParamPropDefault, static_cast<int>(i))
                               : pp.get_double(kOfxParamPropDefault, static_cast<int>(i));
      EXPECT_EQ(value, q.defaults[i]) << q.name << " default " << i;
    }
  }
  // Set comparison against the table, so a parameter the probe defines but the table lacks also
  // fails.
  EXPECT_EQ(sorted(e.param_names()), sorted(names));

  // The string default is checked here because the table holds only numeric defaults.
  EXPECT_EQ(e.param(kParamNote).properties().get_string(kOfxParamPropDefault), kNoteDefault);
  EXPECT_EQ(e.param(kParamNote).properties().get_string(kOfxParamPropStringMode),
            kOfxParamStringIsSingleLine);
  EXPECT_EQ(e.param(kParamGain).properties().get_double(kOfxParamPropMin), 0.0);
  EXPECT_EQ(e.param(kParamGain).properties().get_double(kOfxParamPropMax), kGainMax);
  EXPECT_EQ(e.param(kParamGain).properties().get_string(kOfxParamPropHint),
            "Multiplies the colour channels.");
  EXPECT_EQ(e.param(kParamScratch).properties().get_int(kOfxParamPropMax), INT_MAX);
  EXPECT_EQ(e.param(kParamScratch).properties().get_int(kOfxParamPropAnimates), 0);
  EXPECT_EQ(e.param(kParamPosition).properties().get_string(kOfxParamPropDoubleType),
            kOfxParamDoubleTypeXYAbsolute);
  EXPECT_EQ(e.param(kParamFail).properties().get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{kFailOptions[0], kFailOptions[1], kFailOptions[2]}));
  EXPECT_EQ(e.param(kGroupTesting).properties().get_int(kOfxParamPropGroupOpen), 0);
  // The page lists the group itself, not the scratch and fail parameters inside it. The order is
  // checked exactly.
  EXPECT_EQ(e.param(kPageMain).properties().get_strings(kOfxParamPropPageChild),
            (std::vector<std::string>{kParamGain, kParamPosition, kParamSwap, kParamTint,
                                      kParamMarkerColour, kParamNote, kParamReset, kGroupTesting}));
  EXPECT_EQ(e.param_set_properties().get_strings(kOfxPluginPropParamPageOrder),
            std::vector<std::string>{kPageMain});
}

INSTANTIATE_TEST_SUITE_P(Contexts, ProbeDescribeInContext,
                         ::testing::Values(kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral));

// ----------------------------------------------------------------------------------- instances

TEST(ProbeInstance, LivesFromCreateToDestroyAndAnswersParameterChanges) {
  Probe p;
  // Two instances in different contexts must each get their own instance data pointer.
  qvhost::Instance& a = p.plugin.create_instance(kOfxImageEffectContextFilter);
  qvhost::Instance& b = p.plugin.create_instance(kOfxImageEffectContextGeneral);
  EXPECT_EQ(a.last_status(kOfxActionCreateInstance), kOfxStatOK);
  EXPECT_EQ(b.last_status(kOfxActionCreateInstance), kOfxStatOK);
  void* data_a = a.properties().get_pointer(kOfxPropInstanceData);
  void* data_b = b.properties().get_pointer(kOfxPropInstanceData);
  EXPECT_NE(data_a, nullptr);
  EXPECT_NE(data_b, nullptr);
  EXPECT_NE(data_a, data_b);

  // The push button makes the instance set its own gain back; the other instance keeps its value.
  // (The support layer answers InstanceChanged with the default reply, handled or not.)
  a.param(kParamGain).set_double(3.0);
  // The second instance is given its own gain before the first is reset, so the reset can be shown
  // not to reach it.
  b.param(kParamGain).set_double(2.5);
  EXPECT_EQ(a.instance_changed(kParamReset), kOfxStatReplyDefault);
  EXPECT_EQ(a.param(kParamGain).get_double(), kGainDefault);
  // plugin_sets records only values set by the plug-in. Exactly one set is expected, carrying the
  // default gain.
  ASSERT_EQ(a.param(kParamGain).plugin_sets().size(), 1u);
  EXPECT_EQ(a.param(kParamGain).plugin_sets()[0].values, std::vector<double>{kGainDefault});
  EXPECT_EQ(b.param(kParamGain).get_double(), 2.5);
  // A change the probe does not handle leaves everything as it was.
  EXPECT_EQ(b.instance_changed(kParamGain), kOfxStatReplyDefault);
  // The host's own set_double(2.5) on this instance does not show up here, and the unhandled
  // change adds none.
  EXPECT_TRUE(b.param(kParamGain).plugin_sets().empty());

  p.plugin.destroy_instance(a);
  // Destroying one instance leaves the other alive.
  EXPECT_EQ(p.plugin.instances().size(), 1u);
  qvhost::Instance& c = p.plugin.create_instance(kOfxImageEffectContextFilter);
  EXPECT_EQ(c.last_status(kOfxActionCreateInstance), kOfxStatOK);
  // A fresh instance starts at the default gain, not at a value left by a destroyed instance.
  EXPECT_EQ(c.param(kParamGain).get_double(), kGainDefault);
  p.plugin.destroy_instance(b);
  p.plugin.destroy_instance(c);
  EXPECT_TRUE(p.plugin.instances().empty());
  // Once every instance is gone, no image or memory block may remain live.
  EXPECT_EQ(p.host.memory().live_image_blocks + p.host.memory().live_memory_blocks, 0u);
}

// ----------------------------------------------------------------------------------- render

double unit_of(qvhost::Depth depth) {
  // Full-scale value of each depth. Float, and any other depth, uses 1.0.
  switch (depth) {
    case qvhost::Depth::Byte: return 255.0;
    case qvhost::Depth::Short: return 65535.0;
    default: return 1.0;
  }
}

// A source pattern that varies per pixel and channel, over [0, 1] of the depth's range.
void fill_pattern(qvhost::Image& image, unsigned seed) {
  const OfxRectI b = image.bounds();
  const double unit = unit_of(image.depth());
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Pixel and channel offsets are relative to the image origin, so the pattern does not
        // depend on where the bounds sit. For example, x offset 2, y offset 1, channel 1, seed 3
        // gives k = 10 + 11 + 17 + 3 = 41.
        const unsigned k = static_cast<unsigned>((x - b.x1) * 5 + (y - b.y1) * 11 + c * 17) + seed;
        // k % 64 spreads values over 64 levels from 0 to exactly unit. For k = 41 on a byte image,
        // the value passed in is 41 / 63 * 255, about 165.95. expected_channel reads values back
        // with get, so whatever the image stores is what the formula starts from.
        image.set(x, y, c, static_cast<double>(k % 64u) / 63.0 * unit);
      }
    }
  }
}

// Half-open rectangle: x1 and y1 are inside, x2 and y2 are not.
bool inside(const OfxRectI& r, int x, int y) { return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2; }

// Default render settings. RGB is scaled by gain times tint, that is 1.5, 0.75 and 3.
struct RenderSetup {
  double gain = 1.5;
  double tint[3] = {1.0, 0.5, 2.0};
  bool swap = true;
};

// The probe's formula, from the source (and extra) images the host holds.
double expected_channel(const qvhost::Image& src, const qvhost::Image* extra, const RenderSetup& s,
                        int x, int y, int c) {
  const double unit = unit_of(src.depth());
  double v = 0.0;
  // Outside the source bounds the channel starts from 0, so output there comes out as 0 after
  // scaling.
  if (inside(src.bounds(), x, y)) {
    // With swap on, channel c reads from 2 - c: red and blue trade places, green maps to itself,
    // and alpha is never swapped.
    const int from = s.swap && c != 3 ? 2 - c : c;
    v = src.get(x, y, from);
  }
  if (c < 3) v *= s.gain * s.tint[c];
  // Alpha is scaled by the extra clip's alpha normalised to [0, 1], and becomes 0 where the extra
  // clip has no pixel.
  if (c == 3 && extra) v *= inside(extra->bounds(), x, y) ? extra->get(x, y, 3) / unit : 0.0;
  // Integer depths round halves up and clamp to [0, unit]. For example, 84.5 becomes floor(85.0) =
  // 85, and a byte blue of 170 times 3 = 510 clamps to 255.
  if (src.depth() != qvhost::Depth::Float) v = std::min(unit, std::max(0.0, std::floor(v + 0.5)));
  return v;
}

// Pushes the settings into the instance's parameters before a render.
void apply(qvhost::Instance& fx, const RenderSetup& s) {
  fx.param(kParamGain).set_double(s.gain);
  fx.param(kParamTint).set_doubles({s.tint[0], s.tint[1], s.tint[2]});
  fx.param(kParamSwap).set_bool(s.swap);
}

// True only if every byte of the pixel still equals value, meaning nothing was written there.
bool raw_equals(const qvhost::Image& image, int x, int y, unsigned char value) {
  const unsigned char* p = static_cast<const unsigned char*>(image.pixel_address(x, y));
  for (int i = 0; i < image.bytes_per_pixel(); ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

// Checks the render window against the formula and that nothing outside it (padding included)
// was written. Returns the number of wrong pixels.
int check_output(const qvhost::Image& out, const qvhost::Image& src, const qvhost::Image* extra,
                 const RenderSetup& s, const OfxRectI& window) {
  int wrong = 0;
  const OfxRectI b = out.bounds();
  // Float gets no integer floor. Both branches are 0 today, so the relative term alone decides.
  const double tol_int = out.depth() == qvhost::Depth::Float ? 0.0 : kIntegerTolerance;
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) {
      // Pixels of the output bounds outside the window must be left untouched.
      if (!inside(window, x, y)) {
        if (!raw_equals(out, x, y, kSentinel)) {
          // Every mismatch is counted, but only the first five are reported, which keeps logs
          // short.
          if (++wrong <= 5) ADD_FAILURE() << "written outside the render window at " << x << "," << y;
        }
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        const double want = expected_channel(src, extra, s, x, y, c);
        const double got = out.get(x, y, c);
        const double tol = std::max(tol_int, kFloatRelativeTolerance * std::max(1.0, std::fabs(want)));
        if (std::fabs(got - want) > tol) {
          if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got
                                          << " != " << want;
        }
      }
    }
  }
  // Row padding bytes must also still hold the sentinel.
  EXPECT_TRUE(out.padding_is(kSentinel)) << "row padding was written";
  return wrong;
}

// One image layout to render. It holds the source, output and window rectangles, row order, row
// padding, and whether an extra clip is attached with its bounds.
struct LayoutCase {
  const char* name;
  qvhost::Depth depth;
  OfxRectI source;
  OfxRectI output;
  OfxRectI window;
  bool top_down;
  int padding;
  bool extra;
  OfxRectI extra_bounds;
};

class ProbeRender : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ProbeRender, MatchesTheFormulaOverAnyImageLayout) {
  const LayoutCase& k = GetParam();
  qvhost::HostConfig config;
  // Three CPUs, so rows are shared among several threads during the render.
  config.cpu_count = 3;
  Probe p(config);
  qvhost::Instance& fx = p.plugin.create_instance(kOfxImageEffectContextFilter);
  RenderSetup s;
  apply(fx, s);

  qvhost::ImageDesc sd;
  sd.depth = k.depth;
  sd.bounds = k.source;
  sd.top_down = k.top_down;
  sd.row_padding = k.padding;
  // The source takes the case's depth, bounds, row order and padding.
  qvhost::Image& src = fx.clip("Source").set_image(sd);
  fill_pattern(src, 3);

  qvhost::Image* extra = nullptr;
  if (k.extra) {
    qvhost::ImageDesc ed = sd;
    ed.bounds = k.extra_bounds;
    // The extra image uses the opposite row order to the source, so the probe must address each
    // image through its own layout.
    ed.top_down = !k.top_down;
    extra = &fx.clip(kClipExtra).set_image(ed);
    fill_pattern(*extra, 29);
  }

  // The output copies the source's depth, order and padding but takes its own bounds.
  qvhost::ImageDesc od = sd;
  od.bounds = k.output;
  qvhost::Image& out = fx.clip("Output").set_image(od);
  out.fill_bytes(kSentinel);

  qvhost::RenderOptions options;
  options.render_window = k.window;
  // ASSERT stops the test here if the render fails, so pixels are not checked after a failed
  // render.
  ASSERT_EQ(fx.render(options), kOfxStatOK);
  EXPECT_EQ(check_output(out, src, extra, s, k.window), 0);
  // After the render the host must hold no fetched images, no live image blocks and no locked
  // blocks.
  EXPECT_TRUE(fx.held_images().empty());
  EXPECT_EQ(p.host.memory().live_image_blocks, 0u);
  EXPECT_EQ(p.host.memory().locked_blocks, 0u);
}

// In float_top_down the window starts at x = -101, left of the source's x1 = -100, so that column
// must come out as 0. In byte_extra, alpha outside the extra bounds {0, 8, 20, 30} must be 0.
const LayoutCase kLayouts[] = {
    // Origins away from zero, bottom-up and top-down rows (negative row bytes), padding.
    {"byte_bottom_up", qvhost::Depth::Byte, {-7, 5, 29, 22}, {-7, 5, 29, 22}, {-7, 5, 29, 22}, false, 0, false, {}},
    {"byte_top_down", qvhost::Depth::Byte, {-7, 5, 29, 22}, {-9, 3, 31, 24}, {-5, 6, 27, 20}, true, 12, false, {}},
    {"short_top_down", qvhost::Depth::Short, {13, -40, 50, -11}, {13, -40, 50, -11}, {15, -38, 44, -12}, true, 6, false, {}},
    {"float_top_down", qvhost::Depth::Float, {-100, -100, -61, -77}, {-102, -101, -60, -70}, {-101, -100, -61, -72}, true, 20, false, {}},
    // The extra clip multiplies alpha; outside its bounds alpha is 0.
    {"byte_extra", qvhost::Depth::Byte, {-7, 5, 29, 22}, {-7, 5, 29, 22}, {-7, 5, 29, 22}, true, 4, true, {0, 8, 20, 30}},
    {"short_extra", qvhost::Depth::Short, {2, 3, 40, 19}, {2, 3, 40, 19}, {2, 3, 40, 19}, false, 0, true, {-5, 0, 21, 12}},
    {"float_extra", qvhost::Depth::Float, {-3, -4, 30, 14}, {-3, -4, 30, 14}, {-1, -4, 30, 10}, false, 8, true, {5, -9, 40, 9}},
};

// Test names come from the case's name field, so names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ProbeRender, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// The rows are shared among the host's threads; each thread count gives the same image.
class ProbeThreads : public ::testing::TestWithParam<unsigned int> {};

TEST_P(ProbeThreads, RowsAreSharedOverTheHostsThreads) {
  const unsigned int cpus = GetParam();
  qvhost::HostConfig config;
  config.cpu_count = cpus;
  Probe p(config);
  qvhost::Instance& fx = p.plugin.create_instance(kOfxImageEffectContextFilter);
  RenderSetup s;
  apply(fx, s);
  qvhost::ImageDesc d;
  d.depth = qvhost::Depth::Float;
  // 97 rows (from -50 to 47) and 16 columns. 97 is not a multiple of 2, 5 or 8.
  d.bounds = {-4, -50, 12, 47};  // more rows than threads, not a multiple of them
  d.top_down = true;
  qvhost::Image& src = fx.clip("Source").set_image(d);
  fill_pattern(src, 7);
  qvhost::Image& out = fx.clip("Output").set_image(d);
  out.fill_bytes(kSentinel);

  ASSERT_EQ(fx.render(), kOfxStatOK);
  EXPECT_EQ(check_output(out, src, nullptr, s, d.bounds), 0);
  // With one CPU no multithread call is made. With more, exactly one call is made, and it runs
  // with as many threads as CPUs.
  if (cpus == 1) {
    EXPECT_EQ(p.host.multithread_calls(), 0);  // one CPU: the rows run on the calling thread
  } else {
    EXPECT_EQ(p.host.multithread_calls(), 1);
    EXPECT_EQ(p.host.max_threads_seen(), cpus);
  }

  // Progress: one start, one end, updates within (0, 1] that reach 1.
  const std::vector<qvhost::ProgressEvent> events = p.host.progress();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().kind, qvhost::ProgressEvent::Start);
  EXPECT_EQ(events.back().kind, qvhost::ProgressEvent::End);
  double highest = 0.0;
  int updates = 0;
  for (const auto& e : events) {
    if (e.kind != qvhost::ProgressEvent::Update) continue;
    ++updates;
    EXPECT_GT(e.value, 0.0);
    EXPECT_LE(e.value, 1.0);
    highest = std::max(highest, e.value);
  }
  // One update per row: 97 here.
  EXPECT_EQ(updates, d.bounds.y2 - d.bounds.y1);
  // The last row must drive progress exactly to 1.
  EXPECT_EQ(highest, 1.0);
}

INSTANTIATE_TEST_SUITE_P(CpuCounts, ProbeThreads, ::testing::Values(1u, 2u, 5u, 8u));

// ----------------------------------------------------------------------------------- failures

struct FailureCase {
  const char* name;
  int fail_choice;
  int scratch_kib;
  bool refuse_image_memory;
  OfxStatus expected;
  std::size_t refusals;  // image-memory requests the host refused, over the three renders
};

class ProbeFailure : public ::testing::TestWithParam<FailureCase> {};

// Every failing render answers its status and gives back every image and every byte.
TEST_P(ProbeFailure, AnswersTheStatusAndReleasesEverything) {
  const FailureCase& k = GetParam();
  qvhost::HostConfig config;
  config.cpu_count = 4;
  Probe p(config);
  // Set once for all three depths, so refusals add up over the three renders.
  p.host.faults().refuse_image_memory = k.refuse_image_memory;
  // The same case is rendered at each depth with a fresh instance.
  for (qvhost::Depth depth : {qvhost::Depth::Byte, qvhost::Depth::Short, qvhost::Depth::Float}) {
    qvhost::Instance& fx = p.plugin.create_instance(kOfxImageEffectContextFilter);
    fx.param(kParamFail).set_choice(k.fail_choice);
    fx.param(kParamScratch).set_int(k.scratch_kib);
    qvhost::ImageDesc d;
    d.depth = depth;
    d.bounds = {1, 2, 20, 15};
    // All three clips get images, so the failure path has to release every one of them.
    fx.clip("Source").set_image(d).fill(0.25 * unit_of(depth), 0, 0, unit_of(depth));
    fx.clip("Output").set_image(d);
    fx.clip(kClipExtra).set_image(d).fill(0, 0, 0, unit_of(depth));

    EXPECT_EQ(fx.render(), k.expected) << qvhost::depth_name(depth);
    // Even after a failing render, no image stays held and no block or byte stays live.
    EXPECT_TRUE(fx.held_images().empty()) << qvhost::depth_name(depth);
    const qvhost::MemoryStats m = p.host.memory();
    EXPECT_EQ(m.live_image_blocks, 0u) << qvhost::depth_name(depth);
    EXPECT_EQ(m.live_memory_blocks, 0u) << qvhost::depth_name(depth);
    EXPECT_EQ(m.live_bytes, 0u) << qvhost::depth_name(depth);
    // Destroying the instance each pass keeps every depth independent of the one before.
    p.plugin.destroy_instance(fx);
  }
  // Compared with the refusals column. image_memory_refused expects 3, one refused request per
  // render.
  EXPECT_EQ(p.host.memory().refused, k.refusals);
}

const FailureCase kFailures[] = {
    {"fail_choice_failed", kFailFailed, kScratchDefault, false, kOfxStatFailed, 0},
    {"fail_choice_memory", kFailMemory, kScratchDefault, false, kOfxStatErrMemory, 0},
    {"image_memory_refused", kFailNone, kScratchDefault, true, kOfxStatErrMemory, 3},
    {"no_scratch_not_refused", kFailNone, 0, true, kOfxStatOK, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProbeFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(ProbeMemory, ScratchIsGrantedAndGivenBack) {
  Probe p;
  qvhost::Instance& fx = p.plugin.create_instance(kOfxImageEffectContextFilter);
  // 256 KiB of scratch, 262144 bytes.
  fx.param(kParamScratch).set_int(256);
  qvhost::ImageDesc d;
  d.bounds = {0, 0, 8, 8};
  fx.clip("Source").set_image(d);
  // The peak is reset after the images are set up, so it reflects what the render itself
  // requested.
  p.host.reset_memory_peak();
  ASSERT_EQ(fx.render(), kOfxStatOK);
  const qvhost::MemoryStats m = p.host.memory();
  // The scratch memory is requested once, must peak at least at its size, and must be given back
  // unlocked.
  EXPECT_EQ(m.image_requests, 1u);
  EXPECT_GE(m.peak_bytes, 256u * 1024u);
  EXPECT_EQ(m.live_image_blocks, 0u);
  EXPECT_EQ(m.locked_blocks, 0u);
}

// ----------------------------------------------------------------------------------- abort

// On one CPU the rows run in order and the probe asks once per row: with "abort" from the
// n-th query on, exactly n - 1 rows are written and the render still ends as done.
TEST(ProbeAbort, StopsAtTheRowWhereTheHostSaysAbort) {
  const struct {
    unsigned int cpus;
    int abort_from;
  } cases[] = {{1, 1}, {1, 4}, {1, 11}, {4, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "cpus " << k.cpus << " abort from query " << k.abort_from);
    qvhost::HostConfig config;
    config.cpu_count = k.cpus;
    Probe p(config);
    qvhost::Instance& fx = p.plugin.create_instance(kOfxImageEffectContextFilter);
    RenderSetup s;
    apply(fx, s);
    qvhost::ImageDesc d;
    d.depth = qvhost::Depth::Short;
    // 36 rows, from -6 to 30, all at Short depth.
    d.bounds = {3, -6, 19, 30};
    qvhost::Image& src = fx.clip("Source").set_image(d);
    fill_pattern(src, 1);
    qvhost::Image& out = fx.clip("Output").set_image(d);
    out.fill_bytes(kSentinel);
    // The host answers abort from the given query onward.
    p.host.faults().abort_from_query = k.abort_from;

    // An aborted render still returns OK.
    EXPECT_EQ(fx.render(), kOfxStatOK);
    int written = 0;
    for (int y = d.bounds.y1; y < d.bounds.y2; ++y) {
      // Only the first column of each row is checked as a marker of whether that row was written.
      if (!raw_equals(out, d.bounds.x1, y, kSentinel)) ++written;
    }
    if (k.cpus == 1) {
      EXPECT_EQ(written, k.abort_from - 1);
      // The written rows are the lowest ones. For abort_from 4 these are y = -6, -5 and -4.
      // check_output then also requires every row above them to still hold the sentinel.
      const OfxRectI done = {d.bounds.x1, d.bounds.y1, d.bounds.x2, d.bounds.y1 + k.abort_from - 1};
      EXPECT_EQ(check_output(out, src, nullptr, s, done), 0);
    } else {
      EXPECT_EQ(written, 0);
    }
    // The host must have been asked at least up to the query that said abort.
    EXPECT_GE(p.host.abort_queries(), k.abort_from);
    EXPECT_TRUE(fx.held_images().empty());
    EXPECT_EQ(p.host.memory().live_image_blocks, 0u);
  }
}

}  // namespace
