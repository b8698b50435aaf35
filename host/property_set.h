// Typed property store of the headless host.
//
// Every OpenFX property set the host hands out (host descriptor, effect descriptors and
// instances, clips, images, parameters, interacts, action arguments) is a PropertySet.
// Properties have a type (int, double, string or pointer), a dimension that is either
// fixed or variable, and an access rule (the plug-in may write, or only the host may).
// The store records every write the plug-in makes through the property suite, in order.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxCore.h"

namespace qvhost {

// Misuse of the host API by a test or tool (unknown name, wrong type, bad index, ...).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PropType { Int, Double, String, Pointer };
const char* prop_type_name(PropType type);

// Who may change a property through the property suite.
enum class Access { ReadWrite, HostOnly };
// Fixed: the dimension stays as defined. Variable: set calls may grow or replace it.
enum class Dim { Fixed, Variable };

class PropertySet {
 public:
  // `type_name` is what the set holds in kOfxPropType ("" = no such property).
  explicit PropertySet(const std::string& type_name = std::string());
  ~PropertySet();
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  // The set behind a handle, or nullptr when the handle is null or not a property set.
  static PropertySet* from_handle(OfxPropertySetHandle handle);

  // ---- host side: defining properties (redefining replaces type, values and defaults)
  void add_int(const std::string& name, std::vector<int> values, Access access = Access::ReadWrite,
               Dim dim = Dim::Fixed);
  void add_double(const std::string& name, std::vector<double> values,
                  Access access = Access::ReadWrite, Dim dim = Dim::Fixed);
  void add_string(const std::string& name, std::vector<std::string> values,
                  Access access = Access::ReadWrite, Dim dim = Dim::Fixed);
  void add_pointer(const std::string& name, std::vector<void*> values,
                   Access access = Access::ReadWrite, Dim dim = Dim::Fixed);
  void remove(const std::string& name);
  // Copies every property of `other` (values become the new defaults).
  void copy_from(const PropertySet& other);
  // When true, a plug-in's set call on an unknown property creates it (variable dimension)
  // instead of answering kOfxStatErrUnknown. Used for free-form argument sets.
  void set_lenient(bool lenient);

  // ---- host side: queries (throw Error on an unknown name, a wrong type or a bad index)
  bool has(const std::string& name) const;
  PropType type_of(const std::string& name) const;
  int dimension(const std::string& name) const;
  std::vector<std::string> names() const;
  int get_int(const std::string& name, int index = 0) const;
  double get_double(const std::string& name, int index = 0) const;
  std::string get_string(const std::string& name, int index = 0) const;
  void* get_pointer(const std::string& name, int index = 0) const;
  std::vector<int> get_ints(const std::string& name) const;
  std::vector<double> get_doubles(const std::string& name) const;
  std::vector<std::string> get_strings(const std::string& name) const;

  // ---- host side: writes (not recorded as plug-in writes; index == dimension grows a
  // variable property)
  void set_int(const std::string& name, int value, int index = 0);
  void set_double(const std::string& name, double value, int index = 0);
  void set_string(const std::string& name, const std::string& value, int index = 0);
  void set_pointer(const std::string& name, void* value, int index = 0);
  void set_ints(const std::string& name, const std::vector<int>& values);
  void set_doubles(const std::string& name, const std::vector<double>& values);
  void set_strings(const std::string& name, const std::vector<std::string>& values);

  // ---- what the plug-in did through the property suite
  // One entry per successful set call (propSetX, propSetXN, propReset), in call order.
  std::vector<std::string> plugin_writes() const;
  bool written_by_plugin(const std::string& name) const;
  void clear_write_log();

  // ---- the property suite's entry points (OpenFX statuses; thread-safe)
  OfxStatus suite_set(const char* name, PropType type, int index, const void* value);
  OfxStatus suite_set_n(const char* name, PropType type, int count, const void* values);
  OfxStatus suite_get(const char* name, PropType type, int index, void* value);
  OfxStatus suite_get_n(const char* name, PropType type, int count, void* values);
  OfxStatus suite_reset(const char* name);
  OfxStatus suite_dimension(const char* name, int* count);

 private:
  struct Prop {
    PropType type = PropType::Int;
    Access access = Access::ReadWrite;
    Dim dim = Dim::Fixed;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<void*> pointers;
    std::vector<int> default_ints;
    std::vector<double> default_doubles;
    std::vector<std::string> default_strings;
    std::vector<void*> default_pointers;
    int size() const;
    void resize(int n);
  };
  const Prop& find(const std::string& name, PropType type, int index) const;
  Prop& find(const std::string& name, PropType type, int index);
  Prop& define(const std::string& name, PropType type, Access access, Dim dim);
  OfxStatus check_set(Prop*& prop, const char* name, PropType type, int index, bool creating);

  std::uint32_t magic_;
  bool lenient_ = false;
  mutable std::recursive_mutex mutex_;
  std::map<std::string, Prop> props_;
  std::vector<std::string> writes_;
};

}  // namespace qvhost
