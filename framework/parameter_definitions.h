// Parameter definitions: the value records from which an effect declares its
// parameters (name, label, hint, flags, default, ranges, choice options).
//
// Every kind is constructed from (label, name, id, ...its own values). The name is the
// second string, or the label when that string is empty. Nothing is validated or
// clamped. Definitions are plain values: copied, never shared; the describe and bind
// code tells the kinds apart by dynamic type.
//
// Note the argument order of the slider kinds: the display range comes before the
// hard range, while the fields keep the hard range first.
#pragma once

#include <string>
#include <vector>

class xParameterDef {
 public:
  xParameterDef() = default;
  xParameterDef(const std::string& label, const std::string& name, int id);
  virtual ~xParameterDef();
  xParameterDef(const xParameterDef&) = default;
  xParameterDef& operator=(const xParameterDef&) = default;

  std::string name;
  std::string label;
  int id = 0;
  bool animates = true;
  bool notify_on_change = false;
  std::string hint;
  bool not_host_parameter = false;  // declared nothing, bound to nothing
  bool enabled = true;              // enabled state declared at describe time
};

// Opens a group (a heading on hosts that lay parameters out in pages).
class xGroupDef : public xParameterDef {
 public:
  xGroupDef() = default;
  xGroupDef(const std::string& label, const std::string& name, int id);
};

// Closes the innermost open group.
class xGroupEndDef : public xParameterDef {
 public:
  xGroupEndDef() = default;
  xGroupEndDef(const std::string& label, const std::string& name, int id);
};

class xCheckboxDef : public xParameterDef {
 public:
  xCheckboxDef() = default;
  xCheckboxDef(const std::string& label, const std::string& name, int id, bool default_value);

  bool default_value = false;
};

// An extra optional RGBA input clip named like the definition.
class xLayerDef : public xParameterDef {
 public:
  xLayerDef() = default;
  xLayerDef(const std::string& label, const std::string& name, int id, bool temporal_access,
            bool is_mask);

  bool temporal_access = false;
  bool is_mask = false;
};

// A menu. Items are appended to `options` after construction; the k-th item appended
// is choice value k (values count from 1).
class xChoiceDef : public xParameterDef {
 public:
  xChoiceDef() = default;
  xChoiceDef(const std::string& label, const std::string& name, int id, int default_value);

  std::vector<std::string> options;
  int default_value = 1;
};

// Double slider. `digits` is kept for the effect and not passed to the host.
class xFloatDef : public xParameterDef {
 public:
  xFloatDef();
  xFloatDef(const std::string& label, const std::string& name, int id, int digits,
            double default_value, double display_min, double display_max, double min, double max);

  int digits = 2;
  double default_value = 0.0;
  double min;
  double max;
  double display_min;
  double display_max;
};

// Angle in degrees; fields as xFloatDef. A default-made one shows 0 to 360.
class xAngleDef : public xParameterDef {
 public:
  xAngleDef();
  xAngleDef(const std::string& label, const std::string& name, int id, int digits,
            double default_value, double display_min, double display_max, double min, double max);

  int digits = 2;
  double default_value = 0.0;
  double min;
  double max;
  double display_min = 0.0;
  double display_max = 360.0;
};

// Colour; the four doubles are the default in 0..1. alpha_id < 0 declares an RGB
// parameter without alpha, otherwise an RGBA parameter.
class xRGBADef : public xParameterDef {
 public:
  xRGBADef() = default;
  xRGBADef(const std::string& label, const std::string& name, int id,
           const std::string& alpha_label, int alpha_id, double red, double green, double blue,
           double alpha);

  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 0.0;
  std::string alpha_label;
  int alpha_id = -1;
};

// 2D point in normalised project coordinates (0..1 across the project).
class xPoint2dDef : public xParameterDef {
 public:
  xPoint2dDef() = default;
  xPoint2dDef(const std::string& label, const std::string& name, int id, double x, double y);

  double x = 0.5;
  double y = 0.5;
};

// Integer slider; `min`/`max` the hard range, `display_min`/`display_max` the slider's.
class xIntSliderDef : public xParameterDef {
 public:
  xIntSliderDef() = default;
  xIntSliderDef(const std::string& label, const std::string& name, int id, int default_value,
                int display_min, int display_max, int min, int max);

  int default_value = 0;
  int min = -2147483647 - 1;
  int max = 2147483647;
  int display_min = -2147483647 - 1;
  int display_max = 2147483647;
};
