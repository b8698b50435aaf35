// Registration of the box blur plug-in.
#include "effects/box_blur/box_blur_ofx_host.h"
#include "effects/box_blur/box_blur_parameters.h"
#include "framework/ofx_host_factory.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // A function-local static is constructed on the first call and reused after that.
  static OFXHostFactory<BoxBlurOFXHost, BoxBlurParameters> factory(
      "com.quorvandel.openFX.BoxBlur", 1, 2, "QV Box Blur", "Quorvandel",
      "Orvik 'Box Blur' - Creates a simple or abberated box blur.", 1, 2, 3);
  // The static's address stays valid for the rest of the program.
  ids.push_back(&factory);
}
