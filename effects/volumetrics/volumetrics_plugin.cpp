// Registration of the volumetric light plug-in.
#include "effects/volumetrics/volumetrics_ofx_host.h"
#include "effects/volumetrics/volumetrics_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The factory is static, so the pointer pushed into ids stays valid after this function returns.
  static OFXHostFactory<VolumetricsOFXHost, VolumetricsParameters> factory(
      "com.quorvandel.openFX.Volumetrics", 1, 2, "QV Volumetrics", "Quorvandel",
      "Orvik 'Volumetrics' - Gererates a fake Volumetrics Light.", 1, 2, 3);
  ids.push_back(&factory);
}
