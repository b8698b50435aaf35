// The plug-in tests' fixture: a headless host made afresh for every load of
// the effect's bundle, whose path comes from the environment variable the
// test's CMake sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"

class PluginHostTest : public ::testing::Test {
 protected:
  // The environment variable holding the bundle's path.
  virtual const char* bundle_variable() const = 0;

  void TearDown() override { host.reset(); }

  std::string bundle() const {
    const char* path = std::getenv(bundle_variable());
    return path ? path : "";
  }
  // Loads the bundle into a new host (the previous one and its instances go).
  qvhost::Plugin& load(const qvhost::HostConfig& config = qvhost::HostConfig()) {
    host.reset();
    host = std::make_unique<qvhost::Host>(config);
    return host->load(bundle());
  }
  qvhost::Instance& instance(const qvhost::HostConfig& config = qvhost::HostConfig()) {
    return load(config).create_instance(kOfxImageEffectContextFilter);
  }

  // An image description of that depth, w x h pixels from (x0, y0).
  static qvhost::ImageDesc image(qvhost::Depth depth, int w, int h, int x0 = 0, int y0 = 0) {
    qvhost::ImageDesc d;
    d.depth = depth;
    d.bounds = {x0, y0, x0 + w, y0 + h};
    return d;
  }

  // The identity every effect of ours declares: its identifier, version 1.2, one label
  // in all three lengths and the "Quorvandel" grouping.
  static void expect_identity(qvhost::Plugin& plugin, const std::string& identifier, const std::string& label) {
    EXPECT_EQ(plugin.identifier(), identifier);
    EXPECT_EQ(plugin.version_major(), 1u);
    EXPECT_EQ(plugin.version_minor(), 2u);
    qvhost::PropertySet& d = plugin.descriptor().properties();
    EXPECT_EQ(d.get_string(kOfxPropLabel), label);
    EXPECT_EQ(d.get_string(kOfxPropShortLabel), label);
    EXPECT_EQ(d.get_string(kOfxPropLongLabel), label);
    EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Quorvandel");
  }

  // The names of the parameters described in a context, pages left out.
  static std::vector<std::string> parameter_names(qvhost::Effect& fx) {
    std::vector<std::string> names;
    for (const std::string& n : fx.param_names())
      if (fx.param(n).type() != kOfxParamTypePage) names.push_back(n);
    return names;
  }

  std::unique_ptr<qvhost::Host> host;
};
