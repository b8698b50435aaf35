// The zoom rotator's effect host: a host implementation H joined with the
// zoom rotator's parameter set and the region the plane needs from its
// inputs. No parameter is ever disabled, so the change hook stays the
// framework's.
#pragma once

#include <string>
#include <utility>

#include "effects/zemba_torvo/zemba_torvo_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class ZembaTorvoHost : public H, public ZembaTorvoParameters {
 public:
  template <class... Args>
  explicit ZembaTorvoHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // The plane may show any part of its texture anywhere: the source (and the
  // alternative layer) are always needed whole, whatever part of the output
  // is rendered. The region of definition stays the source's.
  void input_region(const std::string& clip_name, PixelRect* region, PixelRect bounds, ClipGeometry* /*source*/,
                    ClipGeometry* /*output*/, ClipGeometry /*geometry*/) override {
    if (clip_name == this->source_clip_name()) *region = bounds;
    if (clip_name == "alternative layer") *region = bounds;
  }
};
