// The plug-in tests' fixture: a headless host made afresh for every load of
// the effect's bundle, whose path comes from the environment variable the
// test's CMake sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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

  std::unique_ptr<qvhost::Host> host;
};
