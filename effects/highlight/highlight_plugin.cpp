// Registration of the highlight bloom plug-in.
#include "effects/highlight/highlight_ofx_host.h"
#include "effects/highlight/highlight_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The factory is a function-local static, built on the first call and alive until the program
  // ends, so the pointer pushed into ids stays valid.
  static OFXHostFactory<HighlightOFXHost, HighlightParameters> factory(
      "com.quorvandel.openFX.Highlight", 1, 2, "QV Highlight", "Quorvandel",
      "Orvik 'Highlight' - Simulates a highlight bloom on selected picture parts.", 1, 2, 3);
  ids.push_back(&factory);
}
