// Registration of the glass sphere plug-in.
#include "effects/glassphere/glassphere_ofx_host.h"
#include "effects/glassphere/glassphere_parameters.h"
#include "framework/ofx_host_factory.h"

// Hands the host this plug-in's factory; each call appends the address of the same single factory
// object.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // Static, so the factory outlives this call and the pointer pushed below stays valid.
  static OFXHostFactory<GlassphereOFXHost, GlassphereParameters> factory(
      "com.quorvandel.openFX.Glassphere", 1, 2, "QV Glas Sphere", "Quorvandel",
      "Orvik 'Glas Sphere' - Generates a glas sphere with lighting.", 1, 2, 3);
  ids.push_back(&factory);
}
