/*
 * A named, typed property store that plug-ins reach through an opaque handle. Each Prop keeps its
 * current values in the one vector matching its type, next to a default copy used by reset. The
 * host-side add/get/set methods throw Error on an unknown name, wrong type or bad index, while the
 * suite_* entry points return OFX status codes and append each written name to a write log. A
 * recursive mutex guards each public call, and from_handle turns a handle back into a set by
 * checking a tag written in the constructor and overwritten in the destructor.
 */
#include "host/property_set.h"

#include <algorithm>

namespace qvhost {

namespace {
// Tag held by every constructed set; from_handle accepts a handle only when it finds this value.
constexpr std::uint32_t kPropertySetMagic = 0x51565053u;  // "QVPS"
constexpr std::uint32_t kDeadMagic = 0xDEADDEADu;
}  // namespace

// The "?" return covers a value outside the four enumerators.
const char* prop_type_name(PropType type) {
  switch (type) {
    case PropType::Int: return "int";
    case PropType::Double: return "double";
    case PropType::String: return "string";
    case PropType::Pointer: return "pointer";
  }
  return "?";
}

// Only the vector matching type counts; the other three are ignored.
int PropertySet::Prop::size() const {
  switch (type) {
    case PropType::Int: return static_cast<int>(ints.size());
    case PropType::Double: return static_cast<int>(doubles.size());
    case PropType::String: return static_cast<int>(strings.size());
    case PropType::Pointer: return static_cast<int>(pointers.size());
  }
  return 0;
}

// New entries are zero, empty or null; a smaller n truncates.
void PropertySet::Prop::resize(int n) {
  const auto count = static_cast<std::size_t>(n);
  switch (type) {
    case PropType::Int: ints.resize(count, 0); break;
    case PropType::Double: doubles.resize(count, 0.0); break;
    case PropType::String: strings.resize(count); break;
    case PropType::Pointer: pointers.resize(count, nullptr); break;
  }
}

// A non-empty type name is added as kOfxPropType with HostOnly access, so plug-ins cannot
// overwrite it.
PropertySet::PropertySet(const std::string& type_name) : magic_(kPropertySetMagic) {
  if (!type_name.empty()) add_string(kOfxPropType, {type_name}, Access::HostOnly);
}

// The tag is overwritten so from_handle stops matching this address.
PropertySet::~PropertySet() { magic_ = kDeadMagic; }

// A null handle or one without the live tag yields nullptr, which the suite layer can reject.
PropertySet* PropertySet::from_handle(OfxPropertySetHandle handle) {
  auto* set = reinterpret_cast<PropertySet*>(handle);
  if (set == nullptr || set->magic_ != kPropertySetMagic) return nullptr;
  return set;
}

// Replaces any existing entry wholesale, so re-adding a name may change its type and drops old
// values and defaults; callers hold the lock.
PropertySet::Prop& PropertySet::define(const std::string& name, PropType type, Access access,
                                       Dim dim) {
  Prop& prop = props_[name];
  prop = Prop();
  prop.type = type;
  prop.access = access;
  prop.dim = dim;
  return prop;
}

// The values become both current and default, so suite_reset returns to them.
void PropertySet::add_int(const std::string& name, std::vector<int> values, Access access,
                          Dim dim) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Prop& prop = define(name, PropType::Int, access, dim);
  prop.ints = values;
  prop.default_ints = std::move(values);
}

void PropertySet::add_double(const std::string& name, std::vector<double> values, Access access,
                             Dim dim) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Prop& prop = define(name, PropType::Double, access, dim);
  prop.doubles = values;
  prop.default_doubles = std::move(values);
}

void PropertySet::add_string(const std::string& name, std::vector<std::string> values,
                             Access access, Dim dim) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Prop& prop = define(name, PropType::String, access, dim);
  prop.strings = values;
  prop.default_strings = std::move(values);
}

void PropertySet::add_pointer(const std::string& name, std::vector<void*> values, Access access,
                              Dim dim) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Prop& prop = define(name, PropType::Pointer, access, dim);
  prop.pointers = values;
  prop.default_pointers = std::move(values);
}

void PropertySet::remove(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  props_.erase(name);
}

// Merges rather than replaces: names from other overwrite same-named entries, and others stay.
// Other's current values become this set's defaults, so a reset returns to the copied state.
// scoped_lock takes both mutexes without a fixed-order deadlock; copying onto itself is a no-op.
void PropertySet::copy_from(const PropertySet& other) {
  if (&other == this) return;
  std::scoped_lock lock(mutex_, other.mutex_);
  for (const auto& [name, prop] : other.props_) {
    Prop copy = prop;
    copy.default_ints = copy.ints;
    copy.default_doubles = copy.doubles;
    copy.default_strings = copy.strings;
    copy.default_pointers = copy.pointers;
    props_[name] = std::move(copy);
  }
}

// When lenient, a plug-in write to an unknown name creates it (see check_set) instead of failing.
void PropertySet::set_lenient(bool lenient) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  lenient_ = lenient;
}

bool PropertySet::has(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return props_.count(name) != 0;
}

PropType PropertySet::type_of(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end()) throw Error("unknown property " + name);
  return it->second.type;
}

int PropertySet::dimension(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end()) throw Error("unknown property " + name);
  return it->second.size();
}

std::vector<std::string> PropertySet::names() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : props_) out.push_back(entry.first);
  return out;
}

// The const lookup never grows a property, so host getters reject index == size.
const PropertySet::Prop& PropertySet::find(const std::string& name, PropType type,
                                           int index) const {
  auto it = props_.find(name);
  if (it == props_.end()) throw Error("unknown property " + name);
  if (it->second.type != type)
    throw Error("property " + name + " is " + prop_type_name(it->second.type) + ", not " +
                prop_type_name(type));
  if (index < 0 || index >= it->second.size())
    throw Error("property " + name + " has no index " + std::to_string(index));
  return it->second;
}

// Writing exactly one past the end of a Variable property appends an entry: size 2, index 2
// resizes to 3; index 3 still throws.
PropertySet::Prop& PropertySet::find(const std::string& name, PropType type, int index) {
  auto it = props_.find(name);
  if (it == props_.end()) throw Error("unknown property " + name);
  Prop& prop = it->second;
  if (prop.type != type)
    throw Error("property " + name + " is " + prop_type_name(prop.type) + ", not " +
                prop_type_name(type));
  if (index == prop.size() && prop.dim == Dim::Variable) prop.resize(index + 1);
  if (index < 0 || index >= prop.size())
    throw Error("property " + name + " has no index " + std::to_string(index));
  return prop;
}

int PropertySet::get_int(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return find(name, PropType::Int, index).ints[static_cast<std::size_t>(index)];
}

double PropertySet::get_double(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return find(name, PropType::Double, index).doubles[static_cast<std::size_t>(index)];
}

std::string PropertySet::get_string(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return find(name, PropType::String, index).strings[static_cast<std::size_t>(index)];
}

void* PropertySet::get_pointer(const std::string& name, int index) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return find(name, PropType::Pointer, index).pointers[static_cast<std::size_t>(index)];
}

// Returns the whole vector, which may be empty; a missing name and a wrong type throw the same
// message.
std::vector<int> PropertySet::get_ints(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end() || it->second.type != PropType::Int)
    throw Error("no int property " + name);
  return it->second.ints;
}

std::vector<double> PropertySet::get_doubles(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end() || it->second.type != PropType::Double)
    throw Error("no double property " + name);
  return it->second.doubles;
}

std::vector<std::string> PropertySet::get_strings(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end() || it->second.type != PropType::String)
    throw Error("no string property " + name);
  return it->second.strings;
}

void PropertySet::set_int(const std::string& name, int value, int index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  find(name, PropType::Int, index).ints[static_cast<std::size_t>(index)] = value;
}

void PropertySet::set_double(const std::string& name, double value, int index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  find(name, PropType::Double, index).doubles[static_cast<std::size_t>(index)] = value;
}

void PropertySet::set_string(const std::string& name, const std::string& value, int index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  find(name, PropType::String, index).strings[static_cast<std::size_t>(index)] = value;
}

void PropertySet::set_pointer(const std::string& name, void* value, int index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  find(name, PropType::Pointer, index).pointers[static_cast<std::size_t>(index)] = value;
}

namespace {
// Fixed-dimension properties need exactly their current length: dimension 2 with {1, 2, 3} throws.
// Variable ones take any length, including zero.
template <typename T>
void assign_values(std::vector<T>& target, const std::vector<T>& values, bool variable,
                   const std::string& name) {
  if (!variable && values.size() != target.size())
    throw Error("property " + name + " has dimension " + std::to_string(target.size()));
  target = values;
}
}  // namespace

void PropertySet::set_ints(const std::string& name, const std::vector<int>& values) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end() || it->second.type != PropType::Int)
    throw Error("no int property " + name);
  assign_values(it->second.ints, values, it->second.dim == Dim::Variable, name);
}

void PropertySet::set_doubles(const std::string& name, const std::vector<double>& values) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end() || it->second.type != PropType::Double)
    throw Error("no double property " + name);
  assign_values(it->second.doubles, values, it->second.dim == Dim::Variable, name);
}

void PropertySet::set_strings(const std::string& name, const std::vector<std::string>& values) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = props_.find(name);
  if (it == props_.end() || it->second.type != PropType::String)
    throw Error("no string property " + name);
  assign_values(it->second.strings, values, it->second.dim == Dim::Variable, name);
}

// The log gains one entry per successful suite write or reset, in order and with repeats.
std::vector<std::string> PropertySet::plugin_writes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return writes_;
}

bool PropertySet::written_by_plugin(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return std::find(writes_.begin(), writes_.end(), name) != writes_.end();
}

void PropertySet::clear_write_log() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  writes_.clear();
}

// ---- suite entry points

OfxStatus PropertySet::check_set(Prop*& prop, const char* name, PropType type, int index,
                                 bool creating) {
  // Checks in order: null name or missing property gives ErrUnknown, unless lenient and creating,
  // which adds a Variable entry of the requested type. Then a type mismatch or HostOnly access
  // gives ErrValue, and a negative index ErrBadIndex.
  if (name == nullptr) return kOfxStatErrUnknown;
  auto it = props_.find(name);
  if (it == props_.end()) {
    if (!lenient_ || !creating) return kOfxStatErrUnknown;
    it = props_.emplace(name, Prop()).first;
    it->second.type = type;
    it->second.dim = Dim::Variable;
  }
  prop = &it->second;
  if (prop->type != type) return kOfxStatErrValue;
  if (prop->access == Access::HostOnly) return kOfxStatErrValue;
  if (index < 0) return kOfxStatErrBadIndex;
  return kOfxStatOK;
}

// An index may equal the size only for Variable properties, to append; a Variable property of size
// 1 accepts index 1 (size becomes 2) but index 3 gives ErrBadIndex. A null string is stored as
// empty.
OfxStatus PropertySet::suite_set(const char* name, PropType type, int index, const void* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Prop* prop = nullptr;
  OfxStatus st = check_set(prop, name, type, index, true);
  if (st != kOfxStatOK) return st;
  if (index > prop->size()) return kOfxStatErrBadIndex;
  if (index == prop->size()) {
    // Appending one entry is how N-dimensional properties grow.
    if (prop->dim != Dim::Variable) return kOfxStatErrBadIndex;
    prop->resize(index + 1);
  }
  const auto i = static_cast<std::size_t>(index);
  switch (type) {
    case PropType::Int: prop->ints[i] = *static_cast<const int*>(value); break;
    case PropType::Double: prop->doubles[i] = *static_cast<const double*>(value); break;
    case PropType::String: {
      const char* text = *static_cast<const char* const*>(value);
      prop->strings[i] = text ? text : "";
      break;
    }
    case PropType::Pointer: prop->pointers[i] = *static_cast<void* const*>(value); break;
  }
  writes_.push_back(name);
  return kOfxStatOK;
}

// count is passed to check_set as the index, so a negative count gives ErrBadIndex. Variable
// properties are resized to exactly count, which may shrink them; fixed ones overwrite only the
// first count entries and keep the rest, e.g. dimension 4, count 2 leaves entries 2 and 3.
OfxStatus PropertySet::suite_set_n(const char* name, PropType type, int count,
                                   const void* values) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Prop* prop = nullptr;
  OfxStatus st = check_set(prop, name, type, count, true);
  if (st != kOfxStatOK) return st;
  if (count > 0 && values == nullptr) return kOfxStatErrValue;
  if (prop->dim == Dim::Variable) {
    prop->resize(count);
  } else if (count > prop->size()) {
    return kOfxStatErrBadIndex;
  }
  for (int k = 0; k < count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    switch (type) {
      case PropType::Int: prop->ints[i] = static_cast<const int*>(values)[k]; break;
      case PropType::Double: prop->doubles[i] = static_cast<const double*>(values)[k]; break;
      case PropType::String: {
        const char* text = static_cast<const char* const*>(values)[k];
        prop->strings[i] = text ? text : "";
        break;
      }
      case PropType::Pointer: prop->pointers[i] = static_cast<void* const*>(values)[k]; break;
    }
  }
  writes_.push_back(name);
  return kOfxStatOK;
}

// Index is checked before the output pointer, so an out-of-range index with a null pointer reports
// ErrBadIndex.
OfxStatus PropertySet::suite_get(const char* name, PropType type, int index, void* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (name == nullptr) return kOfxStatErrUnknown;
  auto it = props_.find(name);
  if (it == props_.end()) return kOfxStatErrUnknown;
  Prop& prop = it->second;
  if (prop.type != type) return kOfxStatErrValue;
  if (index < 0 || index >= prop.size()) return kOfxStatErrBadIndex;
  if (value == nullptr) return kOfxStatErrValue;
  const auto i = static_cast<std::size_t>(index);
  switch (type) {
    case PropType::Int: *static_cast<int*>(value) = prop.ints[i]; break;
    case PropType::Double: *static_cast<double*>(value) = prop.doubles[i]; break;
    // Points into the store; the text is valid until the property changes.
    case PropType::String:
      // Points into the store; valid until the property changes.
      *static_cast<char**>(value) = const_cast<char*>(prop.strings[i].c_str());
      break;
    case PropType::Pointer: *static_cast<void**>(value) = prop.pointers[i]; break;
  }
  return kOfxStatOK;
}

// count may be below the size to read a prefix; count 0 succeeds even with a null output array.
OfxStatus PropertySet::suite_get_n(const char* name, PropType type, int count, void* values) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (name == nullptr) return kOfxStatErrUnknown;
  auto it = props_.find(name);
  if (it == props_.end()) return kOfxStatErrUnknown;
  Prop& prop = it->second;
  if (prop.type != type) return kOfxStatErrValue;
  if (count < 0 || count > prop.size()) return kOfxStatErrBadIndex;
  if (count > 0 && values == nullptr) return kOfxStatErrValue;
  for (int k = 0; k < count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    switch (type) {
      case PropType::Int: static_cast<int*>(values)[k] = prop.ints[i]; break;
      case PropType::Double: static_cast<double*>(values)[k] = prop.doubles[i]; break;
      case PropType::String:
        static_cast<char**>(values)[k] = const_cast<char*>(prop.strings[i].c_str());
        break;
      case PropType::Pointer: static_cast<void**>(values)[k] = prop.pointers[i]; break;
    }
  }
  return kOfxStatOK;
}

// All four vectors go back to their defaults, not only the one matching the type; HostOnly
// properties are refused, and a reset is logged as a write.
OfxStatus PropertySet::suite_reset(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (name == nullptr) return kOfxStatErrUnknown;
  auto it = props_.find(name);
  if (it == props_.end()) return kOfxStatErrUnknown;
  Prop& prop = it->second;
  if (prop.access == Access::HostOnly) return kOfxStatErrValue;
  prop.ints = prop.default_ints;
  prop.doubles = prop.default_doubles;
  prop.strings = prop.default_strings;
  prop.pointers = prop.default_pointers;
  writes_.push_back(name);
  return kOfxStatOK;
}

// A missing name gives ErrUnknown before the null output check.
OfxStatus PropertySet::suite_dimension(const char* name, int* count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (name == nullptr) return kOfxStatErrUnknown;
  auto it = props_.find(name);
  if (it == props_.end()) return kOfxStatErrUnknown;
  if (count == nullptr) return kOfxStatErrValue;
  *count = it->second.size();
  return kOfxStatOK;
}

}  // namespace qvhost
