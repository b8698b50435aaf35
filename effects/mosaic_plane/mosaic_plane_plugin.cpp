// Registration of the mosaic plane plug-in.
#include "effects/mosaic_plane/mosaic_plane_ofx_host.h"
#include "effects/mosaic_plane/mosaic_plane_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The factory is a function-local static, so it is built once and the pointer handed to ids
  // stays valid after the call returns.
  static OFXHostFactory<MosaicPlaneOFXHost, MosaicPlaneParameters> factory(
      "com.quorvandel.openFX.MosaicPlane", 1, 2, "QV Mosaic Plane", "Quorvandel",
      "Orvik 'Mosaic Plane' - Generates a Mosaic Effect on a virtual plane.", 1, 2, 3);
  ids.push_back(&factory);
}
