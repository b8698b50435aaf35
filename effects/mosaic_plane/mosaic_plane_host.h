// The mosaic plane's effect host: a host implementation H joined with the
// mosaic plane's parameter set. Every parameter stays enabled as described, so
// the change hook and the region hook stay the framework's.
#pragma once

#include <utility>

#include "effects/mosaic_plane/mosaic_plane_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class MosaicPlaneHost : public H, public MosaicPlaneParameters {
 public:
  template <class... Args>
  explicit MosaicPlaneHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }
};
