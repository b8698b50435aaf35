// The support layer driven through its exported entry points by the fake host: action
// dispatch and statuses, exceptions turned into statuses, and the wrappers the
// framework leans on (clips, images, parameters, processor, memory, overlays).
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "fake_host.h"
#include "ofxsImageEffect.h"
#include "ofxsInteract.h"
#include "ofxsMemory.h"
#include "ofxsMultiThread.h"

namespace {

// What the test effect and factory do; reset by every fixture.
struct Script {
  // A test sets this to a thrower to see how an exception from describe reaches the host.
  // TestFactory::describe runs it before writing anything, so a throw leaves the descriptor empty.
  std::function<void()> onDescribe;
  // Runs in TestFactory::createInstance before the TestEffect exists, so a throw here leaves
  // created unchanged and TearDown sends no destroy for it.
  std::function<void()> onCreate;
  std::function<void(OFX::ImageEffect &)> onRender;
  // The clip reference is the out-parameter TestEffect::isIdentity passes through; a hook that
  // answers true must point it at the clip the host should use instead.
  std::function<bool(OFX::ImageEffect &, OFX::Clip *&)> onIsIdentity;
  std::function<bool(OFX::ImageEffect &, OfxRectD &)> onRegionOfDefinition;
  std::function<void(OFX::ImageEffect &, OFX::RegionOfInterestSetter &)> onRegionsOfInterest;
  std::vector<std::string> changed;  // "param:name@time" / "clip:name@time"
  // TearDown compares these two counts to decide whether the fixture's instance is still alive and
  // needs a destroy action.
  int created = 0;
  int destroyed = 0;
};
// The support layer constructs the factory and effect itself, so tests reach them only through
// this global; SetUp replaces it with a fresh Script, so hooks and counters never carry over
// between tests.
Script gScript;

// Each override forwards to its gScript hook when one is set and otherwise gives the no-answer
// result (false or nothing); the tests expect that to reach the host as kOfxStatReplyDefault.
class TestEffect : public OFX::ImageEffect {
 public:
  explicit TestEffect(OfxImageEffectHandle h) : OFX::ImageEffect(h) { ++gScript.created; }
  ~TestEffect() override { ++gScript.destroyed; }
  void render(const OFX::RenderArguments &) override {
    if (gScript.onRender) gScript.onRender(*this);
  }
  bool isIdentity(const OFX::IsIdentityArguments &, OFX::Clip *&clip, double &) override {
    // The && short-circuits, so with no hook this returns false without touching clip.
    return gScript.onIsIdentity && gScript.onIsIdentity(*this, clip);
  }
  // With no hook the region stays untouched and false tells the caller to keep the default region.
  bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments &, OfxRectD &rod) override {
    return gScript.onRegionOfDefinition && gScript.onRegionOfDefinition(*this, rod);
  }
  void getRegionsOfInterest(const OFX::RegionsOfInterestArguments &, OFX::RegionOfInterestSetter &rois) override {
    if (gScript.onRegionsOfInterest) gScript.onRegionsOfInterest(*this, rois);
  }
  void changedParam(const OFX::InstanceChangedArgs &args, const std::string &name) override {
    // The time is cast to int before formatting, so 12.0 gives "param:radius@12"; a fractional
    // time would be cut to its whole part.
    gScript.changed.push_back("param:" + name + "@" + std::to_string(static_cast<int>(args.time)));
  }
  void changedClip(const OFX::InstanceChangedArgs &args, const std::string &name) override {
    gScript.changed.push_back("clip:" + name + "@" + std::to_string(static_cast<int>(args.time)));
  }
};

// draw always reports that it drew; pen handlers are left to the base class, whose false answer
// the lifecycle test checks.
class TestOverlay : public OFX::OverlayInteract {
 public:
  TestOverlay(OfxInteractHandle h, OFX::ImageEffect *) : OFX::OverlayInteract(h) {}
  bool draw(const OFX::DrawArgs &) override { return true; }
};

// describe hands a new one of these to setOverlayInteractDescriptor; the tests expect its entry
// point under kOfxImageEffectPluginPropOverlayInteractV1 only when the host supports overlays.
class TestOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<TestOverlayDescriptor, TestOverlay> {};

class TestFactory : public OFX::PluginFactoryHelper<TestFactory> {
 public:
  // The identifier and version 1.2 are what ExportsOneImageEffectRecord reads back from the
  // exported record.
  TestFactory() : OFX::PluginFactoryHelper<TestFactory>("com.example.test", 1, 2) {}
  void describe(OFX::ImageEffectDescriptor &desc) override {
    if (gScript.onDescribe) gScript.onDescribe();
    desc.setLabels("Test", "Test", "Test");
    // Contexts are written in the order added, so index 1 of the supported-contexts property is
    // the general context.
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthUByte);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setRenderThreadSafety(OFX::eRenderUnsafe);
    desc.setOverlayInteractDescriptor(new TestOverlayDescriptor);
  }
  // Defines two clips and two choice parameters. The hint given for "Hard" is expected in the
  // parameter's hint as "Hard: edges stay sharp". Only "shape" passes explicit orders (1, 0), so
  // only it gets a choice-order property.
  void describeInContext(OFX::ImageEffectDescriptor &desc, OFX::ContextEnum) override {
    desc.defineClip("Source")->addSupportedComponent(OFX::ePixelComponentRGBA);
    desc.defineClip("Output")->addSupportedComponent(OFX::ePixelComponentRGBA);
    OFX::ChoiceParamDescriptor *choice = desc.defineChoiceParam("mode");
    choice->appendOption("Soft");
    choice->appendOption("Hard", "edges stay sharp");
    choice->appendOption("Ring");
    OFX::ChoiceParamDescriptor *ordered = desc.defineChoiceParam("shape");
    ordered->appendOption("Disc", "", 1);
    ordered->appendOption("Star", "", 0);
    // Defining an existing name again returns the same descriptor, while asking for that name as
    // another parameter type yields nullptr.
    EXPECT_EQ(desc.defineChoiceParam("mode"), choice);
    EXPECT_EQ(desc.defineDoubleParam("mode"), nullptr);
  }
  OFX::ImageEffect *createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    if (gScript.onCreate) gScript.onCreate();
    return new TestEffect(handle);
  }
};

}  // namespace

// The function-local static lives for the whole process, so the pointer pushed into ids stays
// valid across every test; one factory makes OfxGetNumberOfPlugins answer 1.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray &ids) {
  static TestFactory factory;
  ids.push_back(&factory);
}

namespace {

// Sends an action through plug-in 0's main entry as a host would; in and out default to null for
// actions that take no arguments.
OfxStatus call(const char *action, const void *handle, OfxPropertySetHandle in = nullptr,
               OfxPropertySetHandle out = nullptr) {
  return OfxGetPlugin(0)->mainEntry(action, handle, in, out);
}

class SupportTest : public ::testing::Test {
 protected:
  // gScript is reset before setHost so no hook from an earlier test fires. The host is a fixture
  // member, so each test gets a new one and points the plug-in at it.
  void SetUp() override {
    gScript = Script();
    OfxGetPlugin(0)->setHost(&host.ofxHost);
  }
  void TearDown() override {
    // Sends a destroy only if more instances were created than destroyed, so tests that destroy
    // the instance themselves don't trigger a second destroy.
    if (instance && gScript.created > gScript.destroyed) call(kOfxActionDestroyInstance, instance->handle());
    // Unloads once for each load that succeeded, keeping every load paired with an unload.
    while (loads > 0) {
      call(kOfxActionUnload, nullptr);
      --loads;
    }
  }
  void load() {
    // ASSERT in a void helper returns only from the helper; loads is counted only when the load
    // succeeded.
    ASSERT_EQ(call(kOfxActionLoad, nullptr), kOfxStatOK);
    ++loads;
  }
  // A loaded plug-in with one live instance.
  void createInstance() {
    load();
    // An instance-type effect gets an "Output" and a "Source" clip; its handle is what the plug-in
    // receives.
    instance = fake::makeEffect(kOfxTypeImageEffectInstance);
    ASSERT_EQ(call(kOfxActionCreateInstance, instance->handle()), kOfxStatOK);
  }
  // The pointer stored under kOfxPropInstanceData is read back here; the static_cast holds because
  // TestFactory only ever creates TestEffect.
  TestEffect *effect() { return static_cast<TestEffect *>(instance->props.getPointer(kOfxPropInstanceData)); }

  fake::Host host;
  int loads = 0;
  // Declared after host, so the instance is destroyed before the host it belongs to.
  std::unique_ptr<fake::Effect> instance;
};

TEST_F(SupportTest, ExportsOneImageEffectRecord) {
  ASSERT_EQ(OfxGetNumberOfPlugins(), 1);
  const OfxPlugin *p = OfxGetPlugin(0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(p->apiVersion, 1);
  EXPECT_STREQ(p->pluginIdentifier, "com.example.test");
  EXPECT_EQ(p->pluginVersionMajor, 1u);
  EXPECT_EQ(p->pluginVersionMinor, 2u);
  EXPECT_NE(p->setHost, nullptr);
  EXPECT_NE(p->mainEntry, nullptr);
  // Indexes outside 0..count-1 give null, on both sides of the range.
  EXPECT_EQ(OfxGetPlugin(1), nullptr);
  EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

TEST_F(SupportTest, LoadNeedsEveryMandatorySuiteAndReadsTheHost) {
  // One mandatory suite is withheld per pass; each pass must refuse to load, and since none
  // succeed, loads stays 0.
  for (const char *suite : {kOfxPropertySuite, kOfxImageEffectSuite, kOfxParameterSuite, kOfxMemorySuite,
                            kOfxMultiThreadSuite, kOfxMessageSuite, kOfxInteractSuite}) {
    host.missingSuites = {suite};
    EXPECT_EQ(call(kOfxActionLoad, nullptr), kOfxStatErrMissingHostFeature) << suite;
  }
  host.missingSuites.clear();
  // The page count is read as part of load, so without it load must refuse too.
  host.description.props.erase(kOfxParamHostPropMaxPages);
  EXPECT_EQ(call(kOfxActionLoad, nullptr), kOfxStatErrMissingHostFeature);
  host.description.setInt(kOfxParamHostPropMaxPages, {4});
  host.description.setString(kOfxPropName, {"Blackmagic Fusion"});
  load();

  // Values this test does not set come from the descriptor as the host was built; the row and
  // column counts and the RGBA default are read from it.
  const OFX::ImageEffectHostDescription &d = *OFX::getImageEffectHostDescription();
  EXPECT_EQ(d.hostName, "Blackmagic Fusion");
  EXPECT_EQ(d.APIVersionMajor, 1);
  EXPECT_EQ(d.APIVersionMinor, 0);
  EXPECT_EQ(d.maxPages, 4);
  EXPECT_EQ(d.pageRowCount, 10);
  EXPECT_EQ(d.pageColumnCount, 2);
  EXPECT_TRUE(d.supportsOverlays);
  EXPECT_EQ(d.nativeOrigin, OFX::eNativeOriginTopLeft);
  EXPECT_TRUE(d.supportsBitDepth(OFX::eBitDepthFloat));
  EXPECT_FALSE(d.supportsBitDepth(OFX::eBitDepthUShort));
  EXPECT_EQ(d.getDefaultPixelComponent(), OFX::ePixelComponentRGBA);
  EXPECT_FALSE(d.supportsProgressSuite);
}

TEST_F(SupportTest, DescribeWritesTheDescriptorAndPublishesTheOverlay) {
  load();
  std::unique_ptr<fake::Effect> desc = fake::makeEffect(kOfxTypeImageEffect);
  ASSERT_EQ(call(kOfxActionDescribe, desc->handle()), kOfxStatOK);
  EXPECT_EQ(desc->props.getString(kOfxPropLabel), "Test");
  // ASSERT before the index-1 read so a shorter property fails cleanly instead of throwing from
  // at().
  ASSERT_EQ(desc->props.dimension(kOfxImageEffectPropSupportedContexts), 2);
  EXPECT_EQ(desc->props.getString(kOfxImageEffectPropSupportedContexts, 1), kOfxImageEffectContextGeneral);
  EXPECT_EQ(desc->props.getString(kOfxImageEffectPropSupportedPixelDepths, 0), kOfxBitDepthByte);
  EXPECT_EQ(desc->props.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderUnsafe);
  EXPECT_NE(desc->props.getPointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);

  std::unique_ptr<fake::Effect> inContext = fake::makeEffect(kOfxTypeImageEffect);
  fake::PropertySet in;
  in.setString(kOfxImageEffectPropContext, {kOfxImageEffectContextFilter});
  ASSERT_EQ(call(kOfxImageEffectActionDescribeInContext, inContext->handle(), in.handle()), kOfxStatOK);
  EXPECT_EQ(inContext->clips.size(), 2u);
  // The parameter set is filled through the parameter suite, so at() finds "mode" only if
  // describeInContext defined it.
  const fake::PropertySet &mode = inContext->params.params.at("mode")->props;
  ASSERT_EQ(mode.dimension(kOfxParamPropChoiceOption), 3);
  EXPECT_EQ(mode.getString(kOfxParamPropChoiceOption, 2), "Ring");
  EXPECT_EQ(mode.getString(kOfxParamPropHint), "Hard: edges stay sharp");
  // An order is written only where one was given.
  EXPECT_FALSE(mode.has(kOfxParamPropChoiceOrder));
  const fake::PropertySet &shape = inContext->params.params.at("shape")->props;
  ASSERT_EQ(shape.dimension(kOfxParamPropChoiceOrder), 2);
  EXPECT_EQ(shape.getInt(kOfxParamPropChoiceOrder, 0), 1);
  EXPECT_EQ(shape.getInt(kOfxParamPropChoiceOrder, 1), 0);
}

TEST_F(SupportTest, OverlayIsNotPublishedWhenTheHostHasNone) {
  // With overlays reported off, describe must leave the overlay property unset.
  host.description.setInt(kOfxImageEffectPropSupportsOverlays, {0});
  load();
  std::unique_ptr<fake::Effect> desc = fake::makeEffect(kOfxTypeImageEffect);
  ASSERT_EQ(call(kOfxActionDescribe, desc->handle()), kOfxStatOK);
  EXPECT_FALSE(desc->props.has(kOfxImageEffectPluginPropOverlayInteractV1));
}

// Whatever escapes a handler reaches the host as a status, never as an exception.
TEST_F(SupportTest, ExceptionsBecomeStatuses) {
  // Each thrower is used three ways per pass: from describe, from instance creation, and from
  // render.
  const struct {
    const char *what;
    std::function<void()> thrower;
    OfxStatus expected;
  } cases[] = {
      {"suite", [] { throw OFX::Exception::Suite(kOfxStatErrBadIndex); }, kOfxStatErrBadIndex},
      {"host inadequate", [] { throw OFX::Exception::HostInadequate("x"); }, kOfxStatErrMissingHostFeature},
      {"unknown property", [] { throw OFX::Exception::PropertyUnknownToHost("x"); }, kOfxStatErrMissingHostFeature},
      {"bad_alloc", [] { throw std::bad_alloc(); }, kOfxStatErrMemory},
      {"other std", [] { throw std::runtime_error("x"); }, kOfxStatFailed},
      {"illegal value", [] { throw OFX::Exception::PropertyValueIllegalToHost("x"); }, kOfxStatFailed},
      {"not std", [] { throw 42; }, kOfxStatFailed},
  };
  load();
  for (const auto &c : cases) {
    gScript.onDescribe = c.thrower;
    std::unique_ptr<fake::Effect> desc = fake::makeEffect(kOfxTypeImageEffect);
    EXPECT_EQ(call(kOfxActionDescribe, desc->handle()), c.expected) << c.what;

    gScript.onCreate = c.thrower;
    std::unique_ptr<fake::Effect> inst = fake::makeEffect(kOfxTypeImageEffectInstance);
    // The create hook is cleared again right after so the createInstance below it succeeds.
    EXPECT_EQ(call(kOfxActionCreateInstance, inst->handle()), c.expected) << c.what;
    gScript.onCreate = nullptr;

    // A new instance each pass; createInstance also loads again, and TearDown balances each of
    // those loads.
    createInstance();
    gScript.onRender = [&](OFX::ImageEffect &) { c.thrower(); };
    fake::PropertySet in;
    in.setDouble(kOfxPropTime, {3});
    in.setDouble(kOfxImageEffectPropRenderScale, {1, 1});
    in.setInt(kOfxImageEffectPropRenderWindow, {0, 0, 8, 8});
    in.setString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    EXPECT_EQ(call(kOfxImageEffectActionRender, instance->handle(), in.handle()), c.expected) << c.what;
    // Destroying here keeps created equal to destroyed, so TearDown does not destroy a handle
    // twice.
    EXPECT_EQ(call(kOfxActionDestroyInstance, instance->handle()), kOfxStatOK);
  }
}

TEST_F(SupportTest, StatusesBecomeExceptions) {
  // OK and reply statuses are answers, not errors, so none of them throws.
  for (OfxStatus passes : {kOfxStatOK, kOfxStatReplyYes, kOfxStatReplyNo, kOfxStatReplyDefault})
    EXPECT_NO_THROW(OFX::throwSuiteStatusException(passes)) << passes;
  // A memory error comes back as std::bad_alloc; other errors come back as a Suite exception
  // carrying the status.
  EXPECT_THROW(OFX::throwSuiteStatusException(kOfxStatErrMemory), std::bad_alloc);
  try {
    OFX::throwSuiteStatusException(kOfxStatErrBadHandle);
    ADD_FAILURE() << "an error status must throw";
  } catch (const OFX::Exception::Suite &e) {
    EXPECT_EQ(static_cast<OfxStatus>(e), kOfxStatErrBadHandle);
  }

  // An unknown property throws only while throwing is on.
  load();
  // Wraps the host descriptor's handle directly, the same set the plug-in reads at load.
  OFX::PropertySet hostProps(host.description.handle());
  EXPECT_THROW(hostProps.propGetInt("OfxNoSuchProperty"), OFX::Exception::PropertyUnknownToHost);
  // Passing false turns the throw off for this call only, and the missing value reads as 0.
  EXPECT_EQ(hostProps.propGetInt("OfxNoSuchProperty", false), 0);
  OFX::PropertySet::setThrowOnUnsupportedProperties(false);
  EXPECT_NO_THROW(hostProps.propGetInt("OfxNoSuchProperty"));
  // The switch is static, so it is turned back on for the checks and tests after this one.
  OFX::PropertySet::setThrowOnUnsupportedProperties(true);
  // A bad index is a plain suite error.
  EXPECT_THROW(hostProps.propGetInt(kOfxParamHostPropPageRowColumnCount, 5), OFX::Exception::Suite);
}

TEST_F(SupportTest, InstanceActionsAnswerByWhatTheHandlerDid) {
  createInstance();
  ASSERT_NE(effect(), nullptr);
  EXPECT_EQ(effect()->getContext(), OFX::eContextFilter);

  fake::PropertySet in;
  in.setDouble(kOfxPropTime, {5});
  in.setDouble(kOfxImageEffectPropRenderScale, {1, 1});
  in.setInt(kOfxImageEffectPropRenderWindow, {0, 0, 8, 8});
  in.setString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  // The region of interest is in the same argument set so the regions-of-interest action finds it.
  in.setDouble(kOfxImageEffectPropRegionOfInterest, {1, 2, 3, 4});

  // Handlers that keep the defaults.
  for (const char *action : {kOfxImageEffectActionIsIdentity, kOfxImageEffectActionGetRegionOfDefinition,
                             kOfxImageEffectActionGetRegionsOfInterest, kOfxActionPurgeCaches,
                             "OfxActionNobodyKnows"}) {
    fake::PropertySet out;
    EXPECT_EQ(call(action, instance->handle(), in.handle(), out.handle()), kOfxStatReplyDefault) << action;
  }
  // Render with no hook answers OK, not the default reply that the handlers above gave.
  EXPECT_EQ(call(kOfxImageEffectActionRender, instance->handle(), in.handle()), kOfxStatOK);

  // Handlers that answer.
  gScript.onIsIdentity = [](OFX::ImageEffect &e, OFX::Clip *&clip) {
    clip = e.fetchClip("Source");
    return true;
  };
  fake::PropertySet identityOut;
  // The reply names the chosen clip and repeats the time from in (5).
  ASSERT_EQ(call(kOfxImageEffectActionIsIdentity, instance->handle(), in.handle(), identityOut.handle()), kOfxStatOK);
  EXPECT_EQ(identityOut.getString(kOfxPropName), "Source");
  EXPECT_EQ(identityOut.getDouble(kOfxPropTime), 5.0);

  gScript.onRegionOfDefinition = [](OFX::ImageEffect &, OfxRectD &rod) {
    rod = OfxRectD{-1, -2, 30, 40};
    return true;
  };
  fake::PropertySet rodOut;
  ASSERT_EQ(call(kOfxImageEffectActionGetRegionOfDefinition, instance->handle(), in.handle(), rodOut.handle()),
            kOfxStatOK);
  EXPECT_EQ(rodOut.getDouble(kOfxImageEffectPropRegionOfDefinition, 0), -1.0);
  EXPECT_EQ(rodOut.getDouble(kOfxImageEffectPropRegionOfDefinition, 3), 40.0);

  gScript.onRegionsOfInterest = [](OFX::ImageEffect &e, OFX::RegionOfInterestSetter &rois) {
    rois.setRegionOfInterest(*e.fetchClip("Source"), OfxRectD{0, 0, 10, 20});
  };
  fake::PropertySet roiOut;
  ASSERT_EQ(call(kOfxImageEffectActionGetRegionsOfInterest, instance->handle(), in.handle(), roiOut.handle()),
            kOfxStatOK);
  // The reply property name is "OfxImageClipPropRoI_" plus the clip name; its four values are x1,
  // y1, x2, y2, so index 3 is y2 = 20.
  ASSERT_EQ(roiOut.dimension("OfxImageClipPropRoI_Source"), 4);
  EXPECT_EQ(roiOut.getDouble("OfxImageClipPropRoI_Source", 3), 20.0);

  fake::PropertySet changed;
  changed.setString(kOfxPropType, {kOfxTypeParameter});
  changed.setString(kOfxPropName, {"radius"});
  changed.setString(kOfxPropChangeReason, {kOfxChangeUserEdited});
  changed.setDouble(kOfxPropTime, {12});
  changed.setDouble(kOfxImageEffectPropRenderScale, {1, 1});
  // Instance-changed replies default even though the handler ran; the record is checked after both
  // calls.
  EXPECT_EQ(call(kOfxActionInstanceChanged, instance->handle(), changed.handle()), kOfxStatReplyDefault);
  changed.setString(kOfxPropType, {kOfxTypeClip});
  changed.setString(kOfxPropName, {"Source"});
  EXPECT_EQ(call(kOfxActionInstanceChanged, instance->handle(), changed.handle()), kOfxStatReplyDefault);
  EXPECT_EQ(gScript.changed, (std::vector<std::string>{"param:radius@12", "clip:Source@12"}));

  // A missing mandatory argument is a missing host feature, not a crash.
  changed.props.erase(kOfxPropTime);
  // Without kOfxPropTime the arguments cannot be read, so the call answers with a status rather
  // than throwing into the host.
  EXPECT_EQ(call(kOfxActionInstanceChanged, instance->handle(), changed.handle()), kOfxStatErrMissingHostFeature);

  EXPECT_EQ(call(kOfxActionDestroyInstance, instance->handle()), kOfxStatOK);
  EXPECT_EQ(gScript.destroyed, 1);
}

TEST_F(SupportTest, ClipsAndImages) {
  createInstance();
  OFX::Clip *source = effect()->fetchClip("Source");
  // A second fetch returns the same wrapper, so clips are looked up once per name.
  EXPECT_EQ(effect()->fetchClip("Source"), source);
  EXPECT_TRUE(source->isConnected());
  EXPECT_EQ(source->getPixelDepth(), OFX::eBitDepthFloat);
  EXPECT_EQ(source->getPixelComponents(), OFX::ePixelComponentRGBA);
  // 64 is the clip's region of definition width as makeEffect sets it.
  EXPECT_EQ(source->getRegionOfDefinition(0).x2, 64.0);
  try {
    effect()->fetchClip("Mask");
    ADD_FAILURE() << "an unknown clip must throw";
  } catch (const OFX::Exception::Suite &e) {
    EXPECT_EQ(e.status(), kOfxStatErrUnknown);
  }

  // The host has no image: null, not an exception.
  EXPECT_EQ(source->fetchImage(0), nullptr);

  // Bounds x 10..14, y 20..23 give 4 pixels per row; 4 float channels are 16 bytes a pixel, so a
  // row is 64 bytes.
  fake::giveImage(*instance->clips.at("Source"), OfxRectI{10, 20, 14, 23}, kOfxImageFieldUpper);
  std::unique_ptr<OFX::Image> image(source->fetchImage(0));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getPixelComponentCount(), 4);
  EXPECT_EQ(image->getRowBytes(), 64);
  EXPECT_EQ(image->getBounds().y2, 23);
  EXPECT_EQ(image->getPreMultiplication(), OFX::eImagePreMultiplied);
  EXPECT_EQ(image->getField(), OFX::eFieldLower);  // upper is reported as lower
  unsigned char *base = static_cast<unsigned char *>(image->getPixelData());
  EXPECT_EQ(image->getPixelAddress(10, 20), base);
  // (13, 22) is 2 rows and 3 pixels from the corner: 2*64 + 3*16 = 176 bytes past base.
  EXPECT_EQ(image->getPixelAddress(13, 22), base + 2 * 64 + 3 * 16);
  // x2 and y1 bound the image as [x1, x2) and [y1, y2), so x = 14 and y = 19 both fall outside and
  // give null.
  EXPECT_EQ(image->getPixelAddress(14, 22), nullptr);
  EXPECT_EQ(image->getPixelAddress(10, 19), nullptr);
  image.reset();
  // Dropping the image releases it with the host exactly once.
  EXPECT_EQ(host.releasedImages, 1);
}

TEST_F(SupportTest, ParametersAreFetchedByNameAndType) {
  createInstance();
  fake::addParam(*instance, "gain", kOfxParamTypeDouble, {0.25});
  fake::addParam(*instance, "origin", kOfxParamTypeDouble2D, {0.5, 0.75});
  fake::addParam(*instance, "tint", kOfxParamTypeRGBA, {0.1, 0.2, 0.3, 0.4});
  fake::addParam(*instance, "on", kOfxParamTypeBoolean, {1});
  fake::addParam(*instance, "mode", kOfxParamTypeChoice, {2});

  OFX::DoubleParam *gain = effect()->fetchDoubleParam("gain");
  // Fetching again returns the cached wrapper, not a new one.
  EXPECT_EQ(effect()->fetchDoubleParam("gain"), gain);
  EXPECT_EQ(gain->getValueAtTime(3), 0.25);
  // The value is written to the host and read back, so getValue returns the new value.
  gain->setValue(0.5);
  EXPECT_EQ(gain->getValue(), 0.5);

  double x = 0, y = 0;
  effect()->fetchDouble2DParam("origin")->getValueAtTime(0, x, y);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 0.75);
  double r, g, b, a;
  effect()->fetchRGBAParam("tint")->getValue(r, g, b, a);
  EXPECT_EQ(a, 0.4);
  EXPECT_TRUE(effect()->fetchBooleanParam("on")->getValue());
  int mode = -1;
  effect()->fetchChoiceParam("mode")->getValue(mode);
  EXPECT_EQ(mode, 2);

  // A known name of another type throws TypeRequest; an unknown name throws Suite carrying
  // kOfxStatErrUnknown.
  EXPECT_THROW(effect()->fetchIntParam("gain"), OFX::Exception::TypeRequest);
  try {
    effect()->fetchDoubleParam("missing");
    ADD_FAILURE() << "an unknown parameter must throw";
  } catch (const OFX::Exception::Suite &e) {
    EXPECT_EQ(e.status(), kOfxStatErrUnknown);
  }
  EXPECT_TRUE(effect()->paramExists("gain"));
  EXPECT_FALSE(effect()->paramExists("missing"));
}

// Each call records threadID*100 + nThreads, so thread 2 of 3 is 203 and thread 0 of 1 is 1. The
// thread named by throwOn records its call first and then throws.
class CountingProcessor : public OFX::MultiThread::Processor {
 public:
  void multiThreadFunction(unsigned int threadID, unsigned int nThreads) override {
    calls.push_back(threadID * 100 + nThreads);
    if (throwOn >= 0 && threadID == static_cast<unsigned int>(throwOn)) throw std::bad_alloc();
  }
  std::vector<unsigned int> calls;
  int throwOn = -1;
};

TEST_F(SupportTest, ProcessorRunsInlineOnOneCpuAndThroughTheSuiteOtherwise) {
  load();
  CountingProcessor one;
  // With 0 threads asked for and one CPU, the function runs once on this thread and the
  // multithread suite is not used.
  one.multiThread(0);
  EXPECT_EQ(one.calls, (std::vector<unsigned int>{1}));  // (0, 1) on this thread
  EXPECT_EQ(host.multiThreadCalls, 0);

  host.numCPUs = 3;
  // The CPU count is asked of the host each time, so raising numCPUs takes effect at once.
  EXPECT_EQ(OFX::MultiThread::getNumCPUs(), 3u);
  CountingProcessor three;
  three.multiThread(0);
  EXPECT_EQ(three.calls, (std::vector<unsigned int>{3, 103, 203}));
  EXPECT_EQ(host.multiThreadCalls, 1);

  // A worker's exception does not go into the host; the caller gets it.
  CountingProcessor failing;
  failing.throwOn = 1;
  // All three calls are recorded although thread 1 throws; the exception reaches this caller after
  // the suite call returns.
  EXPECT_THROW(failing.multiThread(3), std::bad_alloc);
  EXPECT_EQ(failing.calls.size(), 3u);
}

TEST_F(SupportTest, MemoryMessagesAndImageMemory) {
  createInstance();
  // Allocation goes through the host's memory suite with the effect as owner and is handed back
  // with free.
  void *block = OFX::Memory::allocate(100, effect());
  ASSERT_NE(block, nullptr);
  OFX::Memory::free(block);

  {
    // The host counts the block while this object lives; leaving the scope frees it and the count
    // drops back to 0.
    OFX::ImageMemory memory(256, effect());
    EXPECT_NE(memory.lock(), nullptr);
    EXPECT_EQ(host.memoryBlocks, 1);
  }
  EXPECT_EQ(host.memoryBlocks, 0);
  host.refuseMemory = true;
  // When the host refuses, the constructor throws std::bad_alloc instead of returning an object
  // with no memory.
  EXPECT_THROW(OFX::ImageMemory(256, effect()), std::bad_alloc);

  // The text is never read as a format.
  EXPECT_EQ(effect()->sendMessage(OFX::Message::eMessageError, "id", "100% done %s"),
            OFX::Message::eMessageReplyOK);
  // The text reaches the host unchanged, with "%" and "%s" intact.
  EXPECT_EQ(host.lastMessage, "100% done %s");
  EXPECT_EQ(host.lastMessageType, kOfxMessageError);
  // No progress suite and no start: updates go nowhere and never ask to stop.
  EXPECT_TRUE(effect()->progressUpdate(0.5));
  EXPECT_EQ(effect()->timeLineGetTime(), 0.0);
}

TEST_F(SupportTest, OverlayInteractLifecycle) {
  createInstance();
  std::unique_ptr<fake::Effect> desc = fake::makeEffect(kOfxTypeImageEffect);
  ASSERT_EQ(call(kOfxActionDescribe, desc->handle()), kOfxStatOK);
  // The describe action publishes the overlay's entry point as a pointer property, which the host
  // calls directly.
  OfxPluginEntryPoint *overlayEntry =
      reinterpret_cast<OfxPluginEntryPoint *>(desc->props.getPointer(kOfxImageEffectPluginPropOverlayInteractV1));
  ASSERT_NE(overlayEntry, nullptr);

  fake::Interact interact;
  interact.props.setPointer(kOfxPropEffectInstance, instance->handle());
  // Instance data starts null; create must fill it with the overlay object.
  interact.props.setPointer(kOfxPropInstanceData, nullptr);
  ASSERT_EQ(overlayEntry(kOfxActionCreateInstance, interact.handle(), nullptr, nullptr), kOfxStatOK);
  ASSERT_NE(interact.props.getPointer(kOfxPropInstanceData), nullptr);

  fake::PropertySet draw;
  draw.setPointer(kOfxPropEffectInstance, instance->handle());
  draw.setDouble(kOfxPropTime, {0});
  draw.setDouble(kOfxImageEffectPropRenderScale, {1, 1});
  draw.setDouble(kOfxInteractPropPixelScale, {1, 1});
  draw.setDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
  EXPECT_EQ(overlayEntry(kOfxInteractActionDraw, interact.handle(), draw.handle(), nullptr), kOfxStatOK);
  // Pen handlers keep the default (false) and the draw set lacks the pen arguments.
  EXPECT_EQ(overlayEntry(kOfxInteractActionPenDown, interact.handle(), draw.handle(), nullptr), kOfxStatFailed);
  // With pen position and pressure present the arguments are complete, and the base handler's
  // false becomes a default reply.
  draw.setDouble(kOfxInteractPropPenPosition, {1, 1});
  draw.setDouble(kOfxInteractPropPenPressure, {1});
  EXPECT_EQ(overlayEntry(kOfxInteractActionPenDown, interact.handle(), draw.handle(), nullptr),
            kOfxStatReplyDefault);

  // Redraw reaches each overlay registered for the effect, counted on the host's interact.
  effect()->redrawOverlays();
  EXPECT_EQ(interact.redraws, 1);
  EXPECT_EQ(overlayEntry(kOfxActionDestroyInstance, interact.handle(), nullptr, nullptr), kOfxStatOK);
  effect()->redrawOverlays();  // the destroyed overlay unregistered itself
  EXPECT_EQ(interact.redraws, 1);
}

}  // namespace
