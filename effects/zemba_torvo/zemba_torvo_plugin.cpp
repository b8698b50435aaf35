// Registration of the zoom rotator plug-in.
#include "effects/zemba_torvo/zemba_torvo_ofx_host.h"
#include "effects/zemba_torvo/zemba_torvo_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The factory is static, so the pointer given to ids stays valid after getPluginIDs returns;
  // every call pushes the same factory again.
  static OFXHostFactory<ZembaTorvoOFXHost, ZembaTorvoParameters> factory(
      "com.quorvandel.openFX.ZembaTorvo", 1, 2, "QV Zemba Torvo", "Quorvandel",
      "Orvik 'Zemba Torvo' aka Zoom Rotator - Shows the source as a zoomed, rotated and tilted plane.", 1, 2, 3);
  ids.push_back(&factory);
}
