// A plug-in module built on the support layer exports the two entry points and
// nothing else, and answers them before any host is set.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ofxCore.h"

namespace {

TEST(OfxModule, ExportsOnlyTheEntryPoints) {
  void *module = dlopen(QV_MINIMAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  typedef int (*CountFn)(void);
  typedef OfxPlugin *(*GetFn)(int);
  CountFn count = reinterpret_cast<CountFn>(dlsym(module, "OfxGetNumberOfPlugins"));
  GetFn get = reinterpret_cast<GetFn>(dlsym(module, "OfxGetPlugin"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(count(), 1);
  OfxPlugin *p = get(0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pluginIdentifier, "com.example.minimal");
  EXPECT_EQ(p->pluginVersionMajor, 3u);
  EXPECT_EQ(p->pluginVersionMinor, 4u);
  // Support-layer internals stay inside the module.
  EXPECT_EQ(dlsym(module, "_ZN3OFX17mapStatusToStringEi"), nullptr);
  EXPECT_EQ(dlsym(module, "_ZN3OFX7Private12mainEntryStrEPKcPKvP20OfxPropertySetStructS6_S1_"), nullptr);
  EXPECT_EQ(dlsym(module, "OfxSetHost"), nullptr);
  dlclose(module);
}

}  // namespace
