// Registration of the glow plug-in.
#include "effects/glow/glow_ofx_host.h"
#include "effects/glow/glow_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The factory is static, so the pointer pushed into ids stays valid after this function returns.
  static OFXHostFactory<GlowOFXHost, GlowParameters> factory(
      "com.quorvandel.openFX.Glow", 1, 2, "QV Glow", "Quorvandel",
      "Orvik 'Glow' - Creates a glow on selected picture parts.", 1, 2, 3);
  ids.push_back(&factory);
}
