// Registration of the radial blur plug-in.
#include "effects/radial_blur/radial_blur_ofx_host.h"
#include "effects/radial_blur/radial_blur_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The factory is static, so the pointer stored in ids stays valid after this call returns.
  static OFXHostFactory<RadialBlurOFXHost, RadialBlurParameters> factory(
      "com.quorvandel.openFX.RadialBlur", 1, 2, "QV Radial Blur", "Quorvandel",
      "Orvik 'RadialBlur' - Gererates a Radial Blur using selected footage.", 1, 2, 3);
  // One factory is registered, which covers the radial blur plug-in.
  ids.push_back(&factory);
}
