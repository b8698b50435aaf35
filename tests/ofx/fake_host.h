// A small in-memory OpenFX host for testing the support layer on its own: property
// sets, effects, clips, images, parameters and the suites that reach them, all plain C
// structs and function pointers as a real host hands them out.
#ifndef QV_TESTS_OFX_FAKE_HOST_H
#define QV_TESTS_OFX_FAKE_HOST_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"

namespace fake {

struct Value {
  int i = 0;
  double d = 0;
  std::string s;
  void *p = nullptr;
};

// One property set; the handle handed to the plug-in is its address.
struct PropertySet {
  std::map<std::string, std::vector<Value>> props;
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  bool has(const std::string &name) const { return props.count(name) != 0; }
  int dimension(const std::string &name) const {
    auto it = props.find(name);
    return it == props.end() ? 0 : static_cast<int>(it->second.size());
  }
  void setInt(const std::string &name, std::vector<int> v);
  void setDouble(const std::string &name, std::vector<double> v);
  void setString(const std::string &name, std::vector<std::string> v);
  void setPointer(const std::string &name, void *v);
  int getInt(const std::string &name, int idx = 0) const { return props.at(name).at(idx).i; }
  double getDouble(const std::string &name, int idx = 0) const { return props.at(name).at(idx).d; }
  const std::string &getString(const std::string &name, int idx = 0) const { return props.at(name).at(idx).s; }
  void *getPointer(const std::string &name, int idx = 0) const { return props.at(name).at(idx).p; }
};

struct Param {
  std::string type;
  PropertySet props;
  std::vector<double> value;  // every numeric type; booleans and choices as 0/1, index
  std::string text;
};

struct ParamSet {
  PropertySet props;
  std::map<std::string, std::unique_ptr<Param>> params;
};

struct Image {
  PropertySet props;
  std::vector<unsigned char> pixels;
};

struct Clip {
  PropertySet props;
  bool hasImage = false;
  Image image;
};

struct Effect {
  PropertySet props;
  ParamSet params;
  std::map<std::string, std::unique_ptr<Clip>> clips;
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

struct Interact {
  PropertySet props;
  int redraws = 0;
  OfxInteractHandle handle() { return reinterpret_cast<OfxInteractHandle>(this); }
};

// The host: which suites it offers and what happened.
struct Host {
  Host();
  ~Host();
  PropertySet description;  // the host descriptor
  OfxHost ofxHost;
  std::vector<std::string> missingSuites;  // names fetchSuite answers NULL for
  unsigned int numCPUs = 1;
  int multiThreadCalls = 0;
  int releasedImages = 0;
  int memoryBlocks = 0;  // image memory allocated and not yet freed
  bool refuseMemory = false;
  std::string lastMessage;
  std::string lastMessageType;
};

// The one host the suites work on; set by Host's constructor.
Host &current();

// A new effect handle of the given kOfxPropType, with an "Output" and a "Source" clip
// when it is an instance.
std::unique_ptr<Effect> makeEffect(const char *type, const char *context = kOfxImageEffectContextFilter);

// Adds a parameter of the given type to an instance's parameter set.
Param &addParam(Effect &effect, const std::string &name, const char *type, std::vector<double> value = {});

// Gives the clip an RGBA float image with the given bounds.
void giveImage(Clip &clip, OfxRectI bounds, const char *field = kOfxImageFieldNone);

}  // namespace fake

#endif
