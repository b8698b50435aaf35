/*
 * Declares the plug-in side of interacts: an argument struct for each action, a base Interact
 * whose virtual handlers a subclass overrides, and descriptors that build instances. A host call
 * reaches overlayInteractMainEntry of InteractMainEntry<DESC>. That function keeps one
 * function-local static DESC and passes the action, handle and property sets, together with that
 * descriptor, to Private::interactMainEntry. The two Default descriptor templates hand that
 * function out as their entry point and build INSTANCE objects through createInstance. Interacts
 * and descriptors cannot be copied.
 */
#ifndef QV_OFXS_INTERACT_H
#define QV_OFXS_INTERACT_H

// Interacts: overlays in the host's viewer and custom parameter widgets.

#include "ofxsParam.h"

#include <list>

namespace OFX {

class ImageEffect;

// Arguments common to every interact action.
struct InteractArgs {
  InteractArgs(const PropertySet &props);
  double time;
  OfxPointD renderScale;
};

// Each argument struct adds the fields its action carries to the time and render scale of
// InteractArgs. FocusArgs always holds viewportSize, while DrawArgs and PenArgs hold it only when
// kOfxInteractPropViewportSize is defined.
struct DrawArgs : public InteractArgs {
  DrawArgs(const PropertySet &props);
#ifdef kOfxInteractPropViewportSize
  OfxPointD viewportSize;  // (0, 0) when the host does not give it
#endif
  OfxPointD pixelScale;
  OfxRGBColourD backGroundColour;
};

struct PenArgs : public InteractArgs {
  PenArgs(const PropertySet &props);
#ifdef kOfxInteractPropViewportSize
  OfxPointD viewportSize;  // (0, 0) when the host does not give it
#endif
  OfxPointD pixelScale;
  OfxRGBColourD backGroundColour;
  OfxPointD penPosition;
  OfxPointD penViewportPosition;  // (-1, -1) when the host does not give it
  double penPressure;
};

struct KeyArgs : public InteractArgs {
  KeyArgs(const PropertySet &props);
  int keySymbol;
  std::string keyString;
};

struct FocusArgs : public InteractArgs {
  FocusArgs(const PropertySet &props);
  OfxPointD viewportSize;
  OfxPointD pixelScale;
  OfxRGBColourD backGroundColour;
};

class Interact {
 public:
  Interact(OfxInteractHandle handle);
  virtual ~Interact();

  PropertySet &getProperties() { return _interactProperties; }
  int getBitDepth() const;
  bool hasAlpha() const;
  OfxPointD getPixelScale() const;
  // False when the host suggests no colour.
  bool getSuggestedColour(OfxRGBColourD &c) const;
  OfxRGBColourD getBackgroundColour() const;

  void addParamToSlaveTo(Param *p);
  void removeParamToSlaveTo(Param *p);
  void requestRedraw() const;
  void swapBuffers() const;

  // Handlers answer true when they acted on the event.
  virtual bool draw(const DrawArgs &args);
  virtual bool penMotion(const PenArgs &args);
  virtual bool penDown(const PenArgs &args);
  virtual bool penUp(const PenArgs &args);
  virtual bool keyDown(const KeyArgs &args);
  virtual bool keyUp(const KeyArgs &args);
  virtual bool keyRepeat(const KeyArgs &args);
  virtual void gainFocus(const FocusArgs &args);
  virtual void loseFocus(const FocusArgs &args);

 protected:
  OfxInteractHandle _interactHandle;
  PropertySet _interactProperties;
  // Holds plain Param pointers; the std::list itself frees none of them when it is cleared or
  // destroyed.
  std::list<Param *> _slaveParams;
  ImageEffect *_effect;

 private:
  // Copying is disabled, so each object keeps sole use of its host handle and its slave list.
  Interact(const Interact &) = delete;
  Interact &operator=(const Interact &) = delete;
};

// An overlay in the host's viewer; it registers itself with its effect.
class OverlayInteract : public Interact {
 public:
  OverlayInteract(OfxInteractHandle handle);
  ~OverlayInteract() override;
};

class InteractDescriptor {
 public:
  InteractDescriptor();
  virtual ~InteractDescriptor();
  // Keeps the pointer as given, without copying the property set it points to.
  void setPropertySet(PropertySet *props) { _props = props; }
  virtual Interact *createInstance(OfxInteractHandle handle, ImageEffect *effect) = 0;
  // Declared for source compatibility only; they are not defined.
  void setHasAlpha();
  bool getHasAlpha() const;
  void setBitDepth();
  int getBitDepth() const;
  virtual OfxPluginEntryPoint *getMainEntry() = 0;
  virtual void describe() {}

 protected:
  PropertySet *_props;

 private:
  InteractDescriptor(const InteractDescriptor &) = delete;
  InteractDescriptor &operator=(const InteractDescriptor &) = delete;
};

// Effect overlays use InteractDescriptor itself under this name, with no extra members.
typedef InteractDescriptor EffectOverlayDescriptor;

class ParamInteractDescriptor : public InteractDescriptor {
 public:
  ParamInteractDescriptor() {}
  void setInteractSizeAspect(double asp);
  void setInteractMinimumSize(int x, int y);
  void setInteractPreferredSize(int x, int y);
  virtual void setParamName(const std::string &pName) { _paramName = pName; }

 protected:
  std::string _paramName;
};

class ParamInteract : public Interact {
 public:
  ParamInteract(OfxInteractHandle handle, ImageEffect *effect);
  // Declared for source compatibility only; not defined.
  double getInteractSizeAspect() const;
  OfxPointI getInteractMinimumSize() const;
  OfxPointI getInteractPreferredSize() const;
  OfxPointI getInteractSize() const;
};

namespace Private {
// Dispatch of one interact action to the descriptor and its instances.
OfxStatus interactMainEntry(const char *action, const void *handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs, InteractDescriptor &desc);
}  // namespace Private

// DESC must be default-constructible. The static is built on the first host call, and C++11 makes
// that initialisation thread-safe. Every later call for that DESC shares it, separate from any
// descriptor object the plug-in created itself.
template <class DESC>
class InteractMainEntry {
 protected:
  static OfxStatus overlayInteractMainEntry(const char *action, const void *handle, OfxPropertySetHandle inArgs,
                                            OfxPropertySetHandle outArgs) {
    static DESC desc;
    return OFX::Private::interactMainEntry(action, handle, inArgs, outArgs, desc);
  }
};

template <class DESC, class INSTANCE>
class DefaultEffectOverlayDescriptor : public EffectOverlayDescriptor, public InteractMainEntry<DESC> {
 public:
  Interact *createInstance(OfxInteractHandle handle, ImageEffect *effect) override {
    return new INSTANCE(handle, effect);
  }
  // Returns the static entry function, so host calls go to InteractMainEntry's own static DESC,
  // not to this object. INSTANCE must be constructible from (handle, effect), and the caller of
  // createInstance receives a new heap object.
  OfxPluginEntryPoint *getMainEntry() override { return InteractMainEntry<DESC>::overlayInteractMainEntry; }
};

template <class DESC, class INSTANCE>
class DefaultParamInteractDescriptor : public ParamInteractDescriptor, public InteractMainEntry<DESC> {
 public:
  Interact *createInstance(OfxInteractHandle handle, ImageEffect *effect) override {
    // Passes the name stored by setParamName as a third constructor argument, so INSTANCE needs
    // (handle, effect, name). A name that was never set arrives as a default-constructed
    // std::string.
    return new INSTANCE(handle, effect, _paramName);
  }
  OfxPluginEntryPoint *getMainEntry() override { return InteractMainEntry<DESC>::overlayInteractMainEntry; }
};

}  // namespace OFX

#endif
