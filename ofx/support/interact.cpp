// Interacts and the dispatch of interact actions.

#include "ofxsInteract.h"

#include <new>

#include "ofxsImageEffect.h"

namespace OFX {

namespace Private {
ImageEffect *retrieveImageEffectPointer(OfxImageEffectHandle handle);
}

namespace {

// Returns the interact suite the host supplied, or throws a missing-suite exception when there is
// none. loadAction in main_entry.cpp fetches it only when the host reports overlay or
// custom-interact support.
OfxInteractSuiteV1 &interactSuite() {
  if (!Private::gInteractSuite) throwHostMissingSuiteException(kOfxInteractSuite);
  return *Private::gInteractSuite;
}

// Any status other than kOfxStatOK becomes an Exception::Suite carrying that status. A handle
// without a property set therefore aborts the caller rather than yielding a null set.
OfxPropertySetHandle interactProps(OfxInteractHandle handle) {
  OfxPropertySetHandle props = 0;
  OfxStatus stat = interactSuite().interactGetPropertySet(handle, &props);
  if (stat != kOfxStatOK) throw Exception::Suite(stat);
  return props;
}

// Reads elements 0 and 1 of a double property as x and y. Callers pass throwOnFailure false only
// for the viewport size.
OfxPointD getPoint(const PropertySet &props, const char *name, bool throwOnFailure = true) {
  OfxPointD p;
  p.x = props.propGetDouble(name, 0, throwOnFailure);
  p.y = props.propGetDouble(name, 1, throwOnFailure);
  return p;
}

// Reads elements 0, 1 and 2 of a double property as r, g and b.
OfxRGBColourD getColour(const PropertySet &props, const char *name, bool throwOnFailure = true) {
  OfxRGBColourD c;
  c.r = props.propGetDouble(name, 0, throwOnFailure);
  c.g = props.propGetDouble(name, 1, throwOnFailure);
  c.b = props.propGetDouble(name, 2, throwOnFailure);
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Arguments

InteractArgs::InteractArgs(const PropertySet &props) {
  // Time and render scale are the fields every argument type shares. A host that omits either
  // makes the constructor throw, which interactMainEntry turns into kOfxStatFailed.
  time = props.propGetDouble(kOfxPropTime);
  renderScale = getPoint(props, kOfxImageEffectPropRenderScale);
}

DrawArgs::DrawArgs(const PropertySet &props) : InteractArgs(props) {
  // Viewport size is the one field here read with throwOnFailure false. Pixel scale and background
  // colour are still read strictly.
  viewportSize = getPoint(props, kOfxInteractPropViewportSize, false);
  pixelScale = getPoint(props, kOfxInteractPropPixelScale);
  backGroundColour = getColour(props, kOfxInteractPropBackgroundColour);
}

PenArgs::PenArgs(const PropertySet &props) : InteractArgs(props) {
  viewportSize = getPoint(props, kOfxInteractPropViewportSize, false);
  pixelScale = getPoint(props, kOfxInteractPropPixelScale);
  backGroundColour = getColour(props, kOfxInteractPropBackgroundColour);
  penPosition = getPoint(props, kOfxInteractPropPenPosition);
  // The pen viewport position is optional. With fewer than two values both coordinates become -1,
  // so a handler can test for x == -1 rather than reading a garbage point.
  if (props.propGetDimension(kOfxInteractPropPenViewportPosition, false) >= 2) {
    penViewportPosition.x = props.propGetInt(kOfxInteractPropPenViewportPosition, 0);
    penViewportPosition.y = props.propGetInt(kOfxInteractPropPenViewportPosition, 1);
  } else {
    penViewportPosition.x = -1;
    penViewportPosition.y = -1;
  }
  // Pressure is read strictly, so a pen action without it fails as a whole.
  penPressure = props.propGetDouble(kOfxInteractPropPenPressure);
}

KeyArgs::KeyArgs(const PropertySet &props) : InteractArgs(props) {
  // Both the symbol and its string form are mandatory for every key action.
  keySymbol = props.propGetInt(kOfxPropKeySym);
  keyString = props.propGetString(kOfxPropKeyString);
}

FocusArgs::FocusArgs(const PropertySet &props) : InteractArgs(props) {
  viewportSize = getPoint(props, kOfxInteractPropViewportSize, false);
  pixelScale = getPoint(props, kOfxInteractPropPixelScale);
  backGroundColour = getColour(props, kOfxInteractPropBackgroundColour);
}

// ---------------------------------------------------------------------------------------

Interact::Interact(OfxInteractHandle handle) : _interactHandle(handle), _effect(0) {
  // The property handle must be attached before anything else, because every later read and write
  // on _interactProperties goes through it.
  _interactProperties.propSetHandle(interactProps(handle));
  // Storing this as instance data is what lets retrieveInteractPointer recover the object on every
  // later action for this handle, including kOfxActionDestroyInstance.
  _interactProperties.propSetPointer(kOfxPropInstanceData, this);
  OfxImageEffectHandle effectHandle =
      static_cast<OfxImageEffectHandle>(_interactProperties.propGetPointer(kOfxPropEffectInstance));
  // The owning effect is found through the effect-instance pointer in the interact's own
  // properties; retrieveImageEffectPointer throws if that effect has no instance data.
  _effect = Private::retrieveImageEffectPointer(effectHandle);
}

Interact::~Interact() {}

int Interact::getBitDepth() const { return _interactProperties.propGetInt(kOfxInteractPropBitDepth); }

bool Interact::hasAlpha() const { return _interactProperties.propGetInt(kOfxInteractPropHasAlpha) != 0; }

OfxPointD Interact::getPixelScale() const { return getPoint(_interactProperties, kOfxInteractPropPixelScale); }

// Returns false and leaves c untouched when the host gives fewer than three values, so callers
// keep their own default colour.
bool Interact::getSuggestedColour(OfxRGBColourD &c) const {
  if (_interactProperties.propGetDimension(kOfxInteractPropSuggestedColour, false) < 3) return false;
  c = getColour(_interactProperties, kOfxInteractPropSuggestedColour, false);
  return true;
}

OfxRGBColourD Interact::getBackgroundColour() const {
  return getColour(_interactProperties, kOfxInteractPropBackgroundColour);
}

namespace {

// Rewrites the whole property from the list. After a reset, names go to indices 0..n-1 in list
// order; for example, removing b from [a, b, c] leaves a at 0 and c at 1.
void writeSlaves(PropertySet &props, const std::list<Param *> &params) {
  props.propReset(kOfxInteractPropSlaveToParam);
  int i = 0;
  for (Param *p : params) props.propSetString(kOfxInteractPropSlaveToParam, p->getName(), i++);
}

}  // namespace

void Interact::addParamToSlaveTo(Param *p) {
  // A parameter already present is ignored, so each one appears at most once in the property.
  for (Param *q : _slaveParams)
    if (q == p) return;
  _slaveParams.push_back(p);
  writeSlaves(_interactProperties, _slaveParams);
}

void Interact::removeParamToSlaveTo(Param *p) {
  // list::remove drops every matching entry. A parameter that was never added leaves the list as
  // it was, but the property is still rewritten.
  _slaveParams.remove(p);
  writeSlaves(_interactProperties, _slaveParams);
}

// Both calls go straight to the host through the interact suite and throw if that suite is absent.
void Interact::requestRedraw() const { interactSuite().interactRedraw(_interactHandle); }

void Interact::swapBuffers() const { interactSuite().interactSwapBuffers(_interactHandle); }

// Each default handler returns false; interactMainEntry maps that to kOfxStatReplyDefault so the
// host applies its own handling. An override returns true to claim the event.
bool Interact::draw(const DrawArgs &) { return false; }
bool Interact::penMotion(const PenArgs &) { return false; }
bool Interact::penDown(const PenArgs &) { return false; }
bool Interact::penUp(const PenArgs &) { return false; }
bool Interact::keyDown(const KeyArgs &) { return false; }
bool Interact::keyUp(const KeyArgs &) { return false; }
bool Interact::keyRepeat(const KeyArgs &) { return false; }
// Focus handlers have no result; the dispatcher always answers kOfxStatReplyDefault for them.
void Interact::gainFocus(const FocusArgs &) {}
void Interact::loseFocus(const FocusArgs &) {}

OverlayInteract::OverlayInteract(OfxInteractHandle handle) : Interact(handle) {
  // Registration here is paired with removal in the destructor, so the effect's overlay list only
  // holds live interacts.
  if (_effect) _effect->addOverlayInteract(this);
}

OverlayInteract::~OverlayInteract() {
  if (_effect) _effect->removeOverlayInteract(this);
}

// _props stays null except while interactMainEntry runs describe, so the setters below do nothing
// outside that window.
InteractDescriptor::InteractDescriptor() : _props(0) {}

InteractDescriptor::~InteractDescriptor() {}

void ParamInteractDescriptor::setInteractSizeAspect(double asp) {
  // Nothing is written when no property set is attached.
  if (_props) _props->propSetDouble(kOfxParamPropInteractSizeAspect, asp);
}

void ParamInteractDescriptor::setInteractMinimumSize(int x, int y) {
  if (!_props) return;
  _props->propSetDouble(kOfxParamPropInteractMinimumSize, x, 0);
  _props->propSetDouble(kOfxParamPropInteractMinimumSize, y, 1);
}

void ParamInteractDescriptor::setInteractPreferredSize(int x, int y) {
  if (!_props) return;
  _props->propSetInt(kOfxParamPropInteractPreferedSize, x, 0);
  _props->propSetInt(kOfxParamPropInteractPreferedSize, y, 1);
}

ParamInteract::ParamInteract(OfxInteractHandle handle, ImageEffect *effect) : Interact(handle) {
  // An explicitly passed effect replaces the one the base constructor found; a null argument keeps
  // that one.
  if (effect) _effect = effect;
}

OfxPointI ParamInteract::getInteractSize() const {
  OfxPointI s;
  // The size is read as doubles and truncated toward zero, so 120.7 becomes 120.
  s.x = static_cast<int>(_interactProperties.propGetDouble(kOfxParamPropInteractSize, 0));
  s.y = static_cast<int>(_interactProperties.propGetDouble(kOfxParamPropInteractSize, 1));
  return s;
}

// ---------------------------------------------------------------------------------------

namespace Private {

namespace {

Interact *retrieveInteractPointer(OfxInteractHandle handle) {
  PropertySet props(interactProps(handle));
  // This is the pointer the Interact constructor stored. A null value means the handle was never
  // instantiated, reported as kOfxStatErrBadHandle.
  Interact *interact = static_cast<Interact *>(props.propGetPointer(kOfxPropInstanceData));
  if (!interact) throw Exception::Suite(kOfxStatErrBadHandle);
  return interact;
}

}  // namespace

// Every failure, whatever its kind, is reported as kOfxStatFailed: nothing is thrown
// back into the host.
OfxStatus interactMainEntry(const char *action, const void *handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle, InteractDescriptor &desc) {
  try {
    // Null action or handle is rejected before any string or property is built from it.
    if (!action || !handle) return kOfxStatErrBadHandle;
    OfxInteractHandle interactHandle = static_cast<OfxInteractHandle>(const_cast<void *>(handle));
    const std::string act(action);
    PropertySet args(inArgs);

    if (act == kOfxActionDescribe) {
      // The descriptor borrows a property set that lives only on this stack frame, so it is
      // detached again right after describe.
      PropertySet props(interactProps(interactHandle));
      desc.setPropertySet(&props);
      desc.describe();
      desc.setPropertySet(0);
      return kOfxStatOK;
    }
    if (act == kOfxActionCreateInstance) {
      PropertySet props(interactProps(interactHandle));
      // The effect comes from the interact's own properties, not from the arguments, and is handed
      // to createInstance.
      OfxImageEffectHandle effectHandle = static_cast<OfxImageEffectHandle>(props.propGetPointer(kOfxPropEffectInstance));
      ImageEffect *effect = retrieveImageEffectPointer(effectHandle);
      desc.createInstance(interactHandle, effect);
      return kOfxStatOK;
    }
    if (act == kOfxActionDestroyInstance) {
      // Deleting runs the derived destructor; for an OverlayInteract that also unregisters it from
      // its effect.
      delete retrieveInteractPointer(interactHandle);
      return kOfxStatOK;
    }
    if (act == kOfxInteractActionDraw) {
      DrawArgs drawArgs(args);
      // A handler's true becomes kOfxStatOK and false becomes kOfxStatReplyDefault; the pen and
      // key branches follow the same rule.
      return retrieveInteractPointer(interactHandle)->draw(drawArgs) ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (act == kOfxInteractActionPenMotion || act == kOfxInteractActionPenDown || act == kOfxInteractActionPenUp) {
      PenArgs penArgs(args);
      Interact *interact = retrieveInteractPointer(interactHandle);
      // One PenArgs is built for all three pen actions, and the action name picks which handler
      // receives it.
      bool consumed = act == kOfxInteractActionPenMotion ? interact->penMotion(penArgs)
                      : act == kOfxInteractActionPenDown ? interact->penDown(penArgs)
                                                         : interact->penUp(penArgs);
      return consumed ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (act == kOfxInteractActionKeyDown || act == kOfxInteractActionKeyUp || act == kOfxInteractActionKeyRepeat) {
      KeyArgs keyArgs(args);
      Interact *interact = retrieveInteractPointer(interactHandle);
      bool consumed = act == kOfxInteractActionKeyDown ? interact->keyDown(keyArgs)
                      : act == kOfxInteractActionKeyUp ? interact->keyUp(keyArgs)
                                                       : interact->keyRepeat(keyArgs);
      return consumed ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (act == kOfxInteractActionGainFocus || act == kOfxInteractActionLoseFocus) {
      FocusArgs focusArgs(args);
      Interact *interact = retrieveInteractPointer(interactHandle);
      if (act == kOfxInteractActionGainFocus)
        interact->gainFocus(focusArgs);
      else
        interact->loseFocus(focusArgs);
      // Focus changes never claim the event, whatever the handler did.
      return kOfxStatReplyDefault;
    }
    // Actions not listed here are left to the host's default.
    return kOfxStatReplyDefault;
  } catch (...) {
    // Covers exceptions from argument parsing and from user handlers alike.
    return kOfxStatFailed;
  }
}

}  // namespace Private

}  // namespace OFX
