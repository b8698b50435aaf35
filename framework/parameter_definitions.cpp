/*
 * Constructors for the parameter definition records. Each one passes label, name and id to
 * xParameterDef and copies its own values into the fields, with no checks or clamping. The only
 * derived value is the name, which falls back to the label. Default-made float and angle
 * definitions get open hard ranges from `largest`.
 */
#include "framework/parameter_definitions.h"

#include <limits>

namespace {

// The largest finite double, so -largest to largest spans every finite value.
constexpr double largest = std::numeric_limits<double>::max();

}  // namespace

// The parameter `name` hides the member, so the test reads the argument. ("Blur radius", "", 3)
// gives the name "Blur radius", while ("Blur radius", "radius", 3) keeps "radius".
xParameterDef::xParameterDef(const std::string& label, const std::string& name, int id)
    : name(name.empty() ? label : name), label(label), id(id) {}

// The destructor is virtual so definitions can be destroyed through an xParameterDef pointer and
// told apart by dynamic type.
xParameterDef::~xParameterDef() = default;

xGroupDef::xGroupDef(const std::string& label, const std::string& name, int id)
    : xParameterDef(label, name, id) {}

xGroupEndDef::xGroupEndDef(const std::string& label, const std::string& name, int id)
    : xParameterDef(label, name, id) {}

xCheckboxDef::xCheckboxDef(const std::string& label, const std::string& name, int id,
                           bool default_value)
    : xParameterDef(label, name, id), default_value(default_value) {}

xLayerDef::xLayerDef(const std::string& label, const std::string& name, int id,
                     bool temporal_access, bool is_mask)
    : xParameterDef(label, name, id), temporal_access(temporal_access), is_mask(is_mask) {}

xChoiceDef::xChoiceDef(const std::string& label, const std::string& name, int id,
                       int default_value)
    : xParameterDef(label, name, id), default_value(default_value) {}

xFloatDef::xFloatDef() : min(-largest), max(largest), display_min(-largest), display_max(largest) {}

// The arguments take the display range before the hard range. The initialiser list follows the
// field order instead, which is also the order in which the members are built.
xFloatDef::xFloatDef(const std::string& label, const std::string& name, int id, int digits,
                     double default_value, double display_min, double display_max, double min,
                     double max)
    : xParameterDef(label, name, id),
      digits(digits),
      default_value(default_value),
      min(min),
      max(max),
      display_min(display_min),
      display_max(display_max) {}

// Only the hard range is opened here; the display range keeps its 0 to 360 initialisers.
xAngleDef::xAngleDef() : min(-largest), max(largest) {}

xAngleDef::xAngleDef(const std::string& label, const std::string& name, int id, int digits,
                     double default_value, double display_min, double display_max, double min,
                     double max)
    : xParameterDef(label, name, id),
      digits(digits),
      default_value(default_value),
      min(min),
      max(max),
      display_min(display_min),
      display_max(display_max) {}

// An alpha_id below zero makes this an RGB colour, yet the alpha value and alpha label are still
// stored.
xRGBADef::xRGBADef(const std::string& label, const std::string& name, int id,
                   const std::string& alpha_label, int alpha_id, double red, double green,
                   double blue, double alpha)
    : xParameterDef(label, name, id),
      red(red),
      green(green),
      blue(blue),
      alpha(alpha),
      alpha_label(alpha_label),
      alpha_id(alpha_id) {}

xPoint2dDef::xPoint2dDef(const std::string& label, const std::string& name, int id, double x,
                         double y)
    : xParameterDef(label, name, id), x(x), y(y) {}

xIntSliderDef::xIntSliderDef(const std::string& label, const std::string& name, int id,
                             int default_value, int display_min, int display_max, int min,
                             int max)
    : xParameterDef(label, name, id),
      default_value(default_value),
      min(min),
      max(max),
      display_min(display_min),
      display_max(display_max) {}
