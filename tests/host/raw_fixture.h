// Shared helpers of the host tests: where the raw test plug-in is, and a loaded instance.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/headless_host.h"

namespace qvhost_test {

inline std::string env_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline std::string raw_plugin_path() { return env_path("QV_HOST_RAW_PLUGIN"); }

// A host with the raw plug-in loaded and one filter instance.
struct RawInstance {
  explicit RawInstance(const qvhost::HostConfig& config = qvhost::HostConfig())
      : host(config),
        plugin(host.load(raw_plugin_path())),
        fx(plugin.create_instance(kOfxImageEffectContextFilter)) {}
  qvhost::Host host;
  qvhost::Plugin& plugin;
  qvhost::Instance& fx;
};

}  // namespace qvhost_test
