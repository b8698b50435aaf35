// The headless host: property store, host description, loading, description, parameters,
// images, faults and the memory and message suites.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"
#include "tests/host/raw_fixture.h"

namespace {

using qvhost::Access;
using qvhost::Depth;
using qvhost::Dim;
using qvhost::Host;
using qvhost::HostConfig;
using qvhost::ImageDesc;
using qvhost::PropertySet;
using qvhost_test::RawInstance;

// Fetches version 1 of the property suite and dereferences it without a check, so only hosts that
// offer that version may be passed in.
const OfxPropertySuiteV1& property_suite(Host& host) {
  return *static_cast<const OfxPropertySuiteV1*>(host.fetch_suite(kOfxPropertySuite, 1));
}

// ---------------------------------------------------------------------------------------
// Property store

TEST(PropertyStore, TypesDimensionsAndStatuses) {
  Host host;
  const OfxPropertySuiteV1& ps = property_suite(host);
  // A free-standing set, not owned by the host; its handle still works with the host's property
  // suite.
  PropertySet set("TestSet");
  // Each property gets a default, a dimension and an access mode. "i2" is a fixed pair, "dN"
  // starts empty with a variable dimension, and "ro" is readable but not writable through the
  // suite.
  set.add_int("i2", {1, 2});
  set.add_double("dN", {}, Access::ReadWrite, Dim::Variable);
  set.add_string("s1", {"a"});
  set.add_pointer("p1", {nullptr});
  set.add_int("ro", {7}, Access::HostOnly);
  const OfxPropertySetHandle h = set.handle();

  int i = 0;
  double d = 0;
  char* s = nullptr;
  struct Case {
    const char* what;
    OfxStatus got;
    OfxStatus want;
  };
  // The initialisers are evaluated in array order, so the steps depend on each other. "dN" gets
  // index 0 before the set at index 2 is tried, and "s1" holds "hello" before it is read back into
  // s.
  const Case cases[] = {
      {"get int in range", ps.propGetInt(h, "i2", 1, &i), kOfxStatOK},
      {"get int past the dimension", ps.propGetInt(h, "i2", 2, &i), kOfxStatErrBadIndex},
      {"get int at a negative index", ps.propGetInt(h, "i2", -1, &i), kOfxStatErrBadIndex},
      {"get double from an int property", ps.propGetDouble(h, "i2", 0, &d), kOfxStatErrValue},
      {"get an unknown property", ps.propGetInt(h, "nope", 0, &i), kOfxStatErrUnknown},
      {"set an unknown property", ps.propSetInt(h, "nope", 0, 1), kOfxStatErrUnknown},
      {"set a string into an int property", ps.propSetString(h, "i2", 0, "x"), kOfxStatErrValue},
      {"set a host-only property", ps.propSetInt(h, "ro", 0, 1), kOfxStatErrValue},
      {"set past a fixed dimension", ps.propSetInt(h, "i2", 2, 3), kOfxStatErrBadIndex},
      {"append to a variable property", ps.propSetDouble(h, "dN", 0, 0.5), kOfxStatOK},
      {"skip an index of a variable property", ps.propSetDouble(h, "dN", 2, 1.5), kOfxStatErrBadIndex},
      {"getN past the dimension", ps.propGetIntN(h, "i2", 3, &i), kOfxStatErrBadIndex},
      {"null handle", ps.propGetInt(nullptr, "i2", 0, &i), kOfxStatErrBadHandle},
      {"set string", ps.propSetString(h, "s1", 0, "hello"), kOfxStatOK},
      {"get string", ps.propGetString(h, "s1", 0, &s), kOfxStatOK},
  };
  // Each row's label goes into the failure message, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "hello");

  int dim = 0;
  // The one append at index 0 grew "dN" from 0 to 1. The failed set at index 2 did not grow it,
  // because index 1 was skipped.
  EXPECT_EQ(ps.propGetDimension(h, "dN", &dim), kOfxStatOK);
  EXPECT_EQ(dim, 1);
  const int values[2] = {5, 6};
  // Setting both values at once counts as one plug-in write of "i2".
  EXPECT_EQ(ps.propSetIntN(h, "i2", 2, values), kOfxStatOK);
  EXPECT_EQ(set.get_ints("i2"), (std::vector<int>{5, 6}));
  // A reset brings back the defaults given to add_int, {1, 2}, not zeros. It is recorded as a
  // second write of "i2".
  EXPECT_EQ(ps.propReset(h, "i2"), kOfxStatOK);
  EXPECT_EQ(set.get_ints("i2"), (std::vector<int>{1, 2}));
  // Only successful suite writes are logged, in call order; every refused set above is missing
  // from the list.
  const std::vector<std::string> writes = {"dN", "s1", "i2", "i2"};
  EXPECT_EQ(set.plugin_writes(), writes);
  // The refused propSetInt on the host-only property left its value at 7.
  EXPECT_EQ(set.get_int("ro"), 7);
}

// The host's description and its suite table are built from HostConfig and rebuilt when the
// configuration changes.
TEST(HostDescription, FollowsTheConfiguration) {
  HostConfig config;
  config.name = "uk.co.thefoundry.nuke";
  // A page count of 0 goes into the description as is; it is not replaced by a default.
  config.max_pages = 0;
  config.page_rows = 3;
  config.page_columns = 2;
  config.supports_overlays = false;
  // With overlays off, the description leaves out the native-origin property and the interact
  // suite is not offered.
  Host host(config);
  PropertySet& d = host.descriptor();
  EXPECT_EQ(d.get_string(kOfxPropType), kOfxTypeImageEffectHost);
  EXPECT_EQ(d.get_string(kOfxPropName), "uk.co.thefoundry.nuke");
  EXPECT_EQ(d.get_int(kOfxParamHostPropMaxPages), 0);
  EXPECT_EQ(d.get_ints(kOfxParamHostPropPageRowColumnCount), (std::vector<int>{3, 2}));
  EXPECT_EQ(d.get_int(kOfxImageEffectPropSupportsOverlays), 0);
  EXPECT_FALSE(d.has(kOfxImageEffectHostPropNativeOrigin));
  EXPECT_EQ(host.fetch_suite(kOfxInteractSuite, 1), nullptr);

  // Every suite and version pair the host must offer, including two versions each of the message
  // and progress suites.
  const std::pair<const char*, int> suites[] = {
      {kOfxPropertySuite, 1}, {kOfxImageEffectSuite, 1}, {kOfxParameterSuite, 1},
      {kOfxMemorySuite, 1},   {kOfxMultiThreadSuite, 1}, {kOfxMessageSuite, 1},
      {kOfxMessageSuite, 2},  {kOfxProgressSuite, 1},    {kOfxProgressSuite, 2},
      {kOfxTimeLineSuite, 1}};
  // Suites are fetched through the OfxHost struct handed to plug-ins, the same path a plug-in
  // takes, not the C++ helper.
  for (const auto& [name, version] : suites)
    EXPECT_NE(host.ofx_host()->fetchSuite(host.ofx_host()->host, name, version), nullptr)
        << name << " " << version;
  // A version the host does not implement gives null, not the nearest version.
  EXPECT_EQ(host.fetch_suite(kOfxPropertySuite, 2), nullptr);

  config.name = "com.eyeonline.Fusion";
  config.supports_overlays = true;
  // set_config updates the existing descriptor in place, so the reference d taken earlier shows
  // the new name. The interact suite appears once overlays are on.
  host.set_config(config);
  EXPECT_EQ(d.get_string(kOfxPropName), "com.eyeonline.Fusion");
  EXPECT_NE(host.fetch_suite(kOfxInteractSuite, 1), nullptr);
}

// ---------------------------------------------------------------------------------------
// Loading

TEST(Loader, RejectsBadBinariesWithAOneLineReason) {
  Host host;
  // The load error must name the path that failed, so a caller can tell which file was rejected.
  const std::string missing = "/nonexistent/none.ofx";
  try {
    host.load(missing);
    FAIL() << "a missing file loaded";
  } catch (const qvhost::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }

  const std::string text_file = QV_TEST_BINARY_DIR "/qv_host_not_a_plugin.ofx";
  // A file ending in .ofx that the dynamic loader cannot open must fail with LoadError, not crash.
  std::ofstream(text_file) << "not a shared library\n";
  EXPECT_THROW(host.load(text_file), qvhost::LoadError);

  // The error for a library without the OFX_1.0 version node must name that node and fit on one
  // line.
  try {
    host.load(qvhost_test::env_path("QV_HOST_UNVERSIONED_PLUGIN"));
    FAIL() << "a plug-in without the OFX_1.0 version node loaded";
  } catch (const qvhost::LoadError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("OFX_1.0"), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
  // A plain directory is neither a library nor a bundle with the expected layout.
  EXPECT_THROW(host.load(QV_TEST_BINARY_DIR), qvhost::LoadError);  // not a bundle

  // A real shared library without the entry points: the C library itself.
  Dl_info libc{};
  // dladdr on getpid finds the path of the loaded C library. That gives a real shared object that
  // opens but exports no OFX entry points.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
  try {
    host.load(libc.dli_fname);
    FAIL() << "the C library loaded as a plug-in";
  } catch (const qvhost::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("no entry point OfxGetNumberOfPlugins"), std::string::npos)
        << e.what();
  }
}

// A path given without a folder is that file in the working folder, never a name looked
// up on the library search path; a bundle given relatively loads the same way.
TEST(Loader, LoadsRelativePathsAsFilesInTheWorkingFolder) {
  // The single binary and the bundle are each split into their folder and the last path part,
  // which is then loaded relative to that folder.
  const std::string binary = qvhost_test::raw_plugin_path();
  const std::string bundle = qvhost_test::env_path("QV_HOST_RAW_BUNDLE");
  const std::size_t binary_slash = binary.rfind('/');
  const std::size_t bundle_slash = bundle.rfind('/');
  ASSERT_NE(binary_slash, std::string::npos);
  ASSERT_NE(bundle_slash, std::string::npos);
  // The working folder is saved so it can be restored after each chdir. getcwd fails for paths
  // longer than the buffer, and the assert stops the test in that case.
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  struct Case {
    std::string folder;
    std::string path;
  };
  const std::vector<Case> cases = {
      {binary.substr(0, binary_slash), binary.substr(binary_slash + 1)},  // qv_host_raw.ofx
      {bundle.substr(0, bundle_slash), bundle.substr(bundle_slash + 1)},  // qv_host_raw.ofx.bundle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Changing folder makes the bare file name resolve only against the working folder.
    ASSERT_EQ(::chdir(c.folder.c_str()), 0);
    Host host;
    try {
      EXPECT_EQ(host.load(c.path).identifier(), "com.quorvandel.test.RawGain");
    } catch (const qvhost::LoadError& e) {
      ADD_FAILURE() << e.what();
    }
    // A library the search path knows but the working folder does not hold.
    EXPECT_THROW(host.load("libc.so.6"), qvhost::LoadError);
    // The working folder is restored before the next case, which changes folder again from here.
    ASSERT_EQ(::chdir(saved), 0);
  }
}

TEST(Loader, LoadsABundleAndDescribesTheEffect) {
  Host host;
  // Loading by bundle path resolves the binary inside the bundle, then runs the load and describe
  // actions.
  qvhost::Plugin& plugin = host.load(qvhost_test::env_path("QV_HOST_RAW_BUNDLE"));
  // The binary inside the bundle is the same file as the plain plug-in the fixture loads.
  EXPECT_EQ(plugin.binary_path(), qvhost_test::raw_plugin_path());
  EXPECT_EQ(plugin.identifier(), "com.quorvandel.test.RawGain");
  EXPECT_EQ(plugin.version_major(), 1u);
  // The plug-in keeps a log of the actions sent to it. Load must come before Describe, and
  // Describe must succeed.
  const std::vector<qvhost::ActionRecord> actions = plugin.actions();
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[0].action, kOfxActionLoad);
  EXPECT_EQ(actions[1].action, kOfxActionDescribe);
  EXPECT_EQ(actions[1].status, kOfxStatOK);

  PropertySet& desc = plugin.descriptor().properties();
  EXPECT_EQ(desc.get_string(kOfxPropLabel), "Raw gain");
  // The label is the plug-in's first property write during describe.
  EXPECT_EQ(desc.plugin_writes().front(), kOfxPropLabel);
  EXPECT_EQ(plugin.supported_contexts(),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(desc.get_strings(kOfxImageEffectPropSupportedPixelDepths).size(), 3u);
  // The file-path property points at the bundle, not the binary inside it.
  EXPECT_EQ(desc.get_string(kOfxPluginPropFilePath), qvhost_test::env_path("QV_HOST_RAW_BUNDLE"));
  EXPECT_EQ(plugin.bundle_path(), qvhost_test::env_path("QV_HOST_RAW_BUNDLE"));

  // describe_in_context builds an effect for that context. Clips and parameters are listed in the
  // order the plug-in defined them, and the page parameter "Main" comes last.
  qvhost::Effect& general = plugin.describe_in_context(kOfxImageEffectContextGeneral);
  EXPECT_EQ(general.clip_names(), (std::vector<std::string>{"Source", "Output", "Mask"}));
  EXPECT_EQ(general.param_names(), (std::vector<std::string>{"gain", "count", "threads", "flag",
                                                             "mode", "colour", "point", "label",
                                                             "Main"}));
  // The plug-in supports only the filter and general contexts, so asking for another context
  // throws.
  EXPECT_THROW(plugin.describe_in_context(kOfxImageEffectContextGenerator), qvhost::Error);
  // The plug-in is handed back to the host before it goes out of scope.
  host.unload(plugin);
}

// ---------------------------------------------------------------------------------------
// Parameters

TEST(Parameters, DefinitionsDefaultsAndPluginEdits) {
  RawInstance r;
  qvhost::Instance& fx = r.fx;
  // RawInstance loads the test plug-in and creates a ready instance. Defaults, ranges and choice
  // options come from the plug-in's describe-in-context code.
  EXPECT_EQ(fx.param("gain").properties().get_double(kOfxParamPropMax), 10.0);
  EXPECT_EQ(fx.param("gain").properties().get_string(kOfxPropLabel), "Gain");
  EXPECT_EQ(fx.param("gain").properties().get_string(kOfxPropType), kOfxTypeParameterInstance);
  EXPECT_EQ(fx.param("gain").get_double(), 1.0);
  EXPECT_TRUE(fx.param("flag").get_bool());
  EXPECT_EQ(fx.param("mode").get_int(), 1);
  EXPECT_EQ(fx.param("mode").properties().get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(fx.param("colour").values(), (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(fx.param("label").get_string(), "none");
  EXPECT_EQ(fx.param("Main").properties().get_strings(kOfxParamPropPageChild),
            (std::vector<std::string>{"gain", "count"}));
  // "gain" is a single double, so setting two values is refused with an exception.
  EXPECT_THROW(fx.param("gain").set_doubles({1.0, 2.0}), qvhost::Error);

  // count 0: the plug-in disables gain and names the change.
  EXPECT_EQ(fx.instance_changed("count"), kOfxStatOK);
  // After the change to "count", the plug-in's own suite call has cleared the enabled flag on
  // "gain".
  EXPECT_FALSE(fx.param("gain").enabled());
  EXPECT_EQ(fx.param("label").get_string(), "changed:count");
  ASSERT_EQ(fx.param("label").plugin_sets().size(), 1u);
  // The plug-in set the label without a time, so the recorded set is not at_time.
  EXPECT_FALSE(fx.param("label").plugin_sets()[0].at_time);

  // count 3 is non-zero, and with this value the plug-in turns "gain" back on.
  fx.param("count").set_int(3);
  EXPECT_EQ(fx.instance_changed("count"), kOfxStatOK);
  EXPECT_TRUE(fx.param("gain").enabled());
  // A changed parameter is wrapped in begin and end instance-changed actions, three from the end
  // of the log.
  const std::vector<qvhost::ActionRecord> actions = fx.actions();
  ASSERT_GE(actions.size(), 3u);
  EXPECT_EQ(actions[actions.size() - 3].action, kOfxActionBeginInstanceChanged);
  EXPECT_EQ(actions.back().action, kOfxActionEndInstanceChanged);
}

TEST(Parameters, SuiteValuesAndKeys) {
  RawInstance r;
  // The parameter suite works on handles taken from the instance's parameters.
  const auto& pm = *static_cast<const OfxParameterSuiteV1*>(r.host.fetch_suite(kOfxParameterSuite, 1));
  OfxParamHandle point = r.fx.param("point").handle();
  double x = 0, y = 0;
  // With no keys, "point" returns its default at any time; here it is (32, 16) at time 5.
  EXPECT_EQ(pm.paramGetValueAtTime(point, 5.0, &x, &y), kOfxStatOK);
  EXPECT_EQ(x, 32.0);
  EXPECT_EQ(y, 16.0);
  EXPECT_EQ(pm.paramSetValueAtTime(point, 4.0, 1.0, 2.0), kOfxStatOK);
  // Keys are kept sorted by time, so the key set at time 2 becomes index 0 even though it was
  // added second.
  EXPECT_EQ(pm.paramSetValueAtTime(point, 2.0, 3.0, 4.0), kOfxStatOK);
  unsigned int keys = 0;
  EXPECT_EQ(pm.paramGetNumKeys(point, &keys), kOfxStatOK);
  EXPECT_EQ(keys, 2u);
  double t = 0;
  EXPECT_EQ(pm.paramGetKeyTime(point, 0, &t), kOfxStatOK);
  EXPECT_EQ(t, 2.0);
  // Only indices 0 and 1 exist after two keys.
  EXPECT_EQ(pm.paramGetKeyTime(point, 2, &t), kOfxStatErrBadIndex);
  int index = 0;
  // Direction 1 looks for the next key after time 3: the key at 4, index 1.
  EXPECT_EQ(pm.paramGetKeyIndex(point, 3.0, 1, &index), kOfxStatOK);
  EXPECT_EQ(index, 1);
  // Direction 0 asks for a key exactly at time 3, and there is none.
  EXPECT_EQ(pm.paramGetKeyIndex(point, 3.0, 0, &index), kOfxStatFailed);
  // values() reports (3, 4), the pair set at time 2.
  EXPECT_EQ(r.fx.param("point").values(), (std::vector<double>{3.0, 4.0}));
  int count = -1;
  EXPECT_EQ(pm.paramGetValue(r.fx.param("count").handle(), &count), kOfxStatOK);
  EXPECT_EQ(count, 0);
  // A null parameter handle is refused before the output pointer is used.
  EXPECT_EQ(pm.paramGetValue(nullptr, &count), kOfxStatErrBadHandle);
}

// ---------------------------------------------------------------------------------------
// Images and render

struct ImageCase {
  // One image layout: pixel depth, bounds in pixels, row order, and the extra bytes after each
  // row.
  Depth depth;
  OfxRectI bounds;
  bool top_down;
  int padding;
};

// A reproducible value per pixel and channel, scaled to each depth's range. For x=1, y=2, c=0: (7
// + 26) % 100 = 33 gives 0.33, which is 66 as bytes and 16500 as shorts.
double pattern(int x, int y, int c, Depth depth) {
  const double v = ((x * 7 + y * 13 + c * 29) % 100) / 100.0;
  return depth == Depth::Byte ? std::floor(v * 200) : depth == Depth::Short ? std::floor(v * 50000) : v;
}

// The result the plug-in must produce: integer depths round half up and clamp at the depth's
// maximum, and floats are narrowed to float precision. For bytes, 66 * 1.5 = 99 stays 99.
double gained(double v, double gain, Depth depth) {
  const double g = v * gain;
  if (depth == Depth::Byte) return std::min(255.0, std::floor(g + 0.5));
  if (depth == Depth::Short) return std::min(65535.0, std::floor(g + 0.5));
  return static_cast<float>(g);
}

TEST(Render, ImagesWithOriginsAndRowLayoutsAtEveryDepth) {
  // The cases mix zero, negative and large origins, both row orders and odd row paddings, so the
  // plug-in must find pixels through each image's bounds and row bytes.
  const ImageCase cases[] = {
      {Depth::Byte, {0, 0, 17, 9}, false, 0},
      {Depth::Byte, {-5, 3, 12, 11}, true, 3},
      {Depth::Short, {10, -4, 25, 6}, false, 6},
      {Depth::Short, {0, 0, 8, 8}, true, 0},
      {Depth::Float, {-3, -7, 9, 2}, true, 8},
      {Depth::Float, {100, 200, 113, 205}, false, 4},
  };
  for (const ImageCase& c : cases) {
    // The trace names depth and row order, so a failure shows which layout broke.
    SCOPED_TRACE(std::string(qvhost::depth_name(c.depth)) + (c.top_down ? " top-down" : " bottom-up"));
    RawInstance r;
    ImageDesc desc;
    desc.depth = c.depth;
    desc.bounds = c.bounds;
    desc.top_down = c.top_down;
    desc.row_padding = c.padding;
    qvhost::Image& src = r.fx.clip("Source").set_image(desc);
    for (int y = c.bounds.y1; y < c.bounds.y2; ++y)
      for (int x = c.bounds.x1; x < c.bounds.x2; ++x)
        for (int k = 0; k < 4; ++k) src.set(x, y, k, pattern(x, y, k, c.depth));
    ImageDesc out_desc = desc;
    out_desc.top_down = !c.top_down;  // the output's layout differs from the source's
    qvhost::Image& out = r.fx.clip("Output").set_image(out_desc);
    // The output, padding bytes included, is filled with 0xA5 first, so writes outside the pixels
    // can be detected.
    out.fill_bytes(0xA5);
    r.fx.param("gain").set_double(1.5);
    // One thread keeps the render's actions and messages in a single order.
    r.fx.param("threads").set_int(1);

    ASSERT_EQ(r.fx.render(), kOfxStatOK);
    // Every image the plug-in fetched has been released again.
    EXPECT_TRUE(r.fx.held_images().empty());
    // One fetch for the source and one for the output.
    EXPECT_EQ(r.fx.fetches().size(), 2u);
    // Padding still holding 0xA5 means the plug-in wrote only inside each row's pixels.
    EXPECT_TRUE(out.padding_is(0xA5));
    if (c.top_down) {
      // A top-down image reports negative row bytes, so stepping to a higher y moves back through
      // memory.
      EXPECT_LT(src.row_bytes(), 0);
    }
    int wrong = 0;
    // Each output pixel is compared with the gain applied to the source pixel at the same
    // coordinates, whatever either image's row order.
    for (int y = c.bounds.y1; y < c.bounds.y2; ++y)
      for (int x = c.bounds.x1; x < c.bounds.x2; ++x)
        for (int k = 0; k < 4; ++k)
          if (out.get(x, y, k) != gained(src.get(x, y, k), 1.5, c.depth)) ++wrong;
    EXPECT_EQ(wrong, 0);
    // The render is wrapped in begin and end sequence-render actions, so the last three entries
    // are these three.
    const auto actions = r.fx.actions();
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(actions[actions.size() - 3].action, kOfxImageEffectActionBeginSequenceRender);
    EXPECT_EQ(actions[actions.size() - 2].action, kOfxImageEffectActionRender);
    EXPECT_EQ(actions.back().action, kOfxImageEffectActionEndSequenceRender);
  }
}

TEST(Render, OutputImageIsMadeLikeTheSource) {
  RawInstance r;
  ImageDesc desc;
  desc.depth = Depth::Short;
  desc.bounds = {2, 3, 10, 7};
  // Only the source has an image. The output clip has none until render, when the host creates
  // one.
  r.fx.clip("Source").set_image(desc).fill(1000, 2000, 3000, 4000);
  r.fx.param("gain").set_double(2.0);
  r.fx.param("threads").set_int(1);
  ASSERT_EQ(r.fx.render(), kOfxStatOK);
  // The host made the output with the source's depth and bounds.
  const qvhost::Image* out = r.fx.clip("Output").image();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->depth(), Depth::Short);
  EXPECT_EQ(out->bounds().x1, 2);
  EXPECT_EQ(out->bounds().y2, 7);
  // (9, 6) is the last pixel inside bounds {2, 3, 10, 7}; its alpha is 4000 * 2 = 8000.
  EXPECT_EQ(out->get(9, 6, 3), 8000.0);
}

TEST(Render, RegionsOfDefinitionAndInterest) {
  RawInstance r;
  ImageDesc desc;
  desc.bounds = {0, 0, 40, 20};
  // Pixel aspect 2 stretches the image to 80 canonical units wide.
  desc.pixel_aspect = 2.0;
  r.fx.clip("Source").set_image(desc);
  r.fx.param("count").set_int(3);
  // The plug-in grows the source's definition by "count" on every side. With count 3, x runs from
  // 0 - 3 = -3 to 80 + 3 = 83, and y from -3 to 20 + 3 = 23.
  OfxRectD rod{};
  EXPECT_EQ(r.fx.region_of_definition(&rod), kOfxStatOK);
  // Canonical x is pixel x times the pixel aspect.
  EXPECT_EQ(rod.x1, -3.0);
  EXPECT_EQ(rod.y1, -3.0);
  EXPECT_EQ(rod.x2, 83.0);
  EXPECT_EQ(rod.y2, 23.0);
  std::map<std::string, OfxRectD> rois;
  // The region asked of the source is the render window grown by count: 10 - 3 = 7 and 20 + 3 =
  // 23.
  EXPECT_EQ(r.fx.regions_of_interest({10, 10, 20, 20}, &rois), kOfxStatOK);
  EXPECT_EQ(rois["Source"].x1, 7.0);
  EXPECT_EQ(rois["Source"].y2, 23.0);
  EXPECT_EQ(rois["Mask"].x1, 10.0);  // the preset the plug-in left alone
  EXPECT_EQ(r.fx.last_status(kOfxImageEffectActionGetRegionsOfInterest), kOfxStatOK);
  // The identity action is expected to report kOfxStatErrUnknown.
  EXPECT_EQ(r.fx.last_status(kOfxImageEffectActionIsIdentity), kOfxStatErrUnknown);
}

// ---------------------------------------------------------------------------------------
// Faults

TEST(Faults, ImageMemoryRefusedAlwaysOrAtTheKthRequest) {
  // A 16 by 4 float source, so each image request asks for the same amount of memory.
  RawInstance r;
  ImageDesc desc;
  desc.bounds = {0, 0, 16, 4};
  r.fx.clip("Source").set_image(desc);
  r.fx.param("threads").set_int(1);

  // With memory always refused, the render fails with the memory error, and the plug-in passes
  // that error on.
  r.host.faults().refuse_image_memory = true;
  EXPECT_EQ(r.fx.render(), kOfxStatErrMemory);
  r.host.faults().refuse_image_memory = false;
  // Refusing only the second request after the counters are reset makes the second of the next
  // three renders fail.
  r.host.faults().refuse_image_memory_at = 2;
  r.host.reset_fault_counters();
  EXPECT_EQ(r.fx.render(), kOfxStatOK);
  EXPECT_EQ(r.fx.render(), kOfxStatErrMemory);
  EXPECT_EQ(r.fx.render(), kOfxStatOK);
  EXPECT_TRUE(r.fx.held_images().empty());

  const qvhost::MemoryStats mem = r.host.memory();
  // Four requests were made: one refused while refusal was always on, then three, of which the
  // second was refused.
  EXPECT_EQ(mem.image_requests, 4u);
  EXPECT_EQ(mem.refused, 2u);
  EXPECT_EQ(mem.live_image_blocks, 0u);
  EXPECT_EQ(mem.live_bytes, 0u);
  EXPECT_EQ(mem.locked_blocks, 0u);
  EXPECT_GE(mem.peak_bytes, 16u * 4u * sizeof(float));
  // The two successful renders each allocated the same peak amount, so the running total is twice
  // the peak.
  EXPECT_EQ(mem.total_bytes, 2 * mem.peak_bytes);
}

TEST(Faults, AbortFromTheNthQuery) {
  RawInstance r;
  ImageDesc desc;
  desc.bounds = {0, 10, 4, 20};
  r.fx.clip("Source").set_image(desc).fill(0.5, 0.5, 0.5, 1.0);
  qvhost::Image& out = r.fx.clip("Output").set_image(desc);
  r.fx.param("threads").set_int(1);
  // The plug-in asks whether to abort once per row. The third query (before row 12 of rows 10 to
  // 19) answers yes, and the render still returns OK.
  r.host.faults().abort_from_query = 3;
  EXPECT_EQ(r.fx.render(), kOfxStatOK);
  EXPECT_EQ(r.host.abort_queries(), 3);
  // Rows 10 and 11 were rendered before the third query said "abort".
  EXPECT_EQ(out.get(0, 11, 0), 0.5);
  // Row 12 was never written, so it keeps the output image's initial 0.
  EXPECT_EQ(out.get(0, 12, 0), 0.0);
  const std::vector<qvhost::Message> messages = r.host.messages();
  ASSERT_FALSE(messages.empty());
  // The plug-in reports, in its last message, the row at which it stopped.
  EXPECT_NE(messages.back().text.find("aborted_at=12"), std::string::npos) << messages.back().text;
}

TEST(Faults, ClipWithoutAnImage) {
  RawInstance r;
  r.fx.clip("Source").set_image(ImageDesc());
  // The source clip has an image, but fetching it returns failure.
  r.fx.clip("Source").set_fetch_fails(true);
  EXPECT_EQ(r.fx.render(), kOfxStatFailed);
  const std::vector<qvhost::ImageFetch> fetches = r.fx.fetches();
  // The output is fetched first and released even though the source fetch failed afterwards.
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[0].clip, "Output");
  EXPECT_TRUE(fetches[0].released);
  EXPECT_EQ(fetches[1].clip, "Source");
  EXPECT_EQ(fetches[1].status, kOfxStatFailed);
  EXPECT_FALSE(r.fx.clip("Mask").connected());  // optional clips start unconnected

  r.fx.clip("Source").set_fetch_fails(false);
  // An unconnected source also fails the render, and nothing is left held.
  r.fx.clip("Source").remove_image();
  EXPECT_EQ(r.fx.render(), kOfxStatFailed);
  EXPECT_TRUE(r.fx.held_images().empty());
}

// ---------------------------------------------------------------------------------------
// Memory, message, progress and time-line suites

TEST(Suites, MemoryMessagesProgressAndTime) {
  // Questions are answered no, and the time line starts at 7.
  HostConfig config;
  config.question_answer_yes = false;
  config.time = 7.0;
  RawInstance r(config);
  Host& host = r.host;
  const auto& mem = *static_cast<const OfxMemorySuiteV1*>(host.fetch_suite(kOfxMemorySuite, 1));
  const auto& ie = *static_cast<const OfxImageEffectSuiteV1*>(host.fetch_suite(kOfxImageEffectSuite, 1));
  void* block = nullptr;
  // A null instance handle is accepted for plain memory. The block is aligned for any fundamental
  // type.
  ASSERT_EQ(mem.memoryAlloc(nullptr, 100, &block), kOfxStatOK);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(host.memory().live_memory_blocks, 1u);
  EXPECT_EQ(mem.memoryFree(block), kOfxStatOK);
  // A second free of the same block is refused, because the host no longer tracks it.
  EXPECT_EQ(mem.memoryFree(block), kOfxStatErrBadHandle);
  host.faults().refuse_memory_alloc = true;
  // With the allocation fault on, the call fails and writes null to the output pointer.
  EXPECT_EQ(mem.memoryAlloc(r.fx.handle(), 100, &block), kOfxStatErrMemory);
  EXPECT_EQ(block, nullptr);

  OfxImageMemoryHandle image = nullptr;
  ASSERT_EQ(ie.imageMemoryAlloc(r.fx.handle(), 64, &image), kOfxStatOK);
  void* a = nullptr;
  void* b = nullptr;
  // Locking twice gives the same address; locked_blocks counts blocks, not locks.
  EXPECT_EQ(ie.imageMemoryLock(image, &a), kOfxStatOK);
  EXPECT_EQ(ie.imageMemoryLock(image, &b), kOfxStatOK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(host.memory().locked_blocks, 1u);
  EXPECT_EQ(ie.imageMemoryUnlock(image), kOfxStatOK);
  // Two unlocks match the two locks, so the block is unlocked.
  EXPECT_EQ(ie.imageMemoryUnlock(image), kOfxStatOK);
  EXPECT_EQ(ie.imageMemoryUnlock(image), kOfxStatOK);  // unlocking an unlocked block is harmless
  EXPECT_EQ(host.memory().locked_blocks, 0u);
  EXPECT_EQ(ie.imageMemoryFree(image), kOfxStatOK);
  EXPECT_EQ(ie.imageMemoryFree(image), kOfxStatErrBadHandle);

  const auto& msg = *static_cast<const OfxMessageSuiteV2*>(host.fetch_suite(kOfxMessageSuite, 2));
  // The question is formatted like printf and answered with the configured no.
  EXPECT_EQ(msg.message(r.fx.handle(), kOfxMessageQuestion, "q", "go on? %d", 42), kOfxStatReplyNo);
  EXPECT_EQ(msg.setPersistentMessage(r.fx.handle(), kOfxMessageWarning, "w", "%s", "careful"), kOfxStatOK);
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0].text, "go on? 42");
  EXPECT_TRUE(host.messages()[1].persistent);
  // Clearing removes only the persistent message, leaving the question in the log.
  EXPECT_EQ(msg.clearPersistentMessage(r.fx.handle()), kOfxStatOK);
  EXPECT_EQ(host.messages().size(), 1u);

  // Start, update and end are each logged, so the update is entry 1.
  const auto& pg = *static_cast<const OfxProgressSuiteV2*>(host.fetch_suite(kOfxProgressSuite, 2));
  EXPECT_EQ(pg.progressStart(r.fx.handle(), "working", "id"), kOfxStatOK);
  EXPECT_EQ(pg.progressUpdate(r.fx.handle(), 0.5), kOfxStatOK);
  EXPECT_EQ(pg.progressEnd(r.fx.handle()), kOfxStatOK);
  ASSERT_EQ(host.progress().size(), 3u);
  EXPECT_EQ(host.progress()[1].value, 0.5);

  const auto& tl = *static_cast<const OfxTimeLineSuiteV1*>(host.fetch_suite(kOfxTimeLineSuite, 1));
  double t = 0;
  EXPECT_EQ(tl.getTime(r.fx.handle(), &t), kOfxStatOK);
  EXPECT_EQ(t, 7.0);
  // gotoTime moves both the instance's time and the host's time line.
  EXPECT_EQ(tl.gotoTime(r.fx.handle(), 12.0), kOfxStatOK);
  EXPECT_EQ(r.fx.time(), 12.0);
  EXPECT_EQ(host.timeline_time(), 12.0);
}

}  // namespace
