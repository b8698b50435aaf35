// Runtime parameters: what an effect instance reads its parameter values through.
//
// Every runtime parameter embeds its definition by value (field `def`, also reachable
// through `definition()`, which returns the concrete definition type when called on the
// concrete parameter, so `radius.definition() = xFloatDef(...)` assigns the whole
// definition). Once `OFXHost::bind_parameters` has run, a parameter points at the
// Support library object (parameter or clip) of the same name; until then it answers
// the unbound values listed with each kind.
//
// An effect parameter set derives from `xParameterList` and lists the addresses of its
// members in definition order; the list never owns them.
#ifndef QV_FRAMEWORK_RUNTIME_PARAMETERS_H
#define QV_FRAMEWORK_RUNTIME_PARAMETERS_H

#include <list>

#include "framework/parameter_definitions.h"
#include "framework/quorvandel_host.h"

namespace OFX {
class RGBParam;
class RGBAParam;
class IntParam;
class DoubleParam;
class BooleanParam;
class ChoiceParam;
class Clip;
class Double2DParam;
}  // namespace OFX

class OFXHost;

// Abstract interface of every runtime parameter. No virtual destructor on purpose: the
// members are destroyed by the parameter set through their own types.
class xParameterBase {
 public:
  virtual void set_enabled(bool enabled) = 0;
  virtual xParameterDef& definition() = 0;

 protected:
  ~xParameterBase() = default;
};

// The instance a bound parameter belongs to (null until binding).
class xParameterBaseOFX {
 public:
  OFXHost* host = nullptr;
};

// ---- per-kind interfaces holding the definition --------------------------------------

class xGroupBase : public xParameterBase {
 public:
  xGroupDef def;
  xGroupDef& definition() override { return def; }

 protected:
  ~xGroupBase() = default;
};

class xGroupEndBase : public xParameterBase {
 public:
  xGroupEndDef def;
  xGroupEndDef& definition() override { return def; }

 protected:
  ~xGroupEndBase() = default;
};

class xRGBABase : public xParameterBase {
 public:
  xRGBADef def;
  xRGBADef& definition() override { return def; }
  virtual void set_value(double r, double g, double b, double a) = 0;
  virtual void get_value(double* r, double* g, double* b) = 0;
  virtual void get_value_at_time(double t, double* r, double* g, double* b) = 0;
  virtual double alpha() = 0;
  virtual double alpha_at_time(double t) = 0;

 protected:
  ~xRGBABase() = default;
};

class xIntSliderBase : public xParameterBase {
 public:
  xIntSliderDef def;
  xIntSliderDef& definition() override { return def; }
  virtual int get_value() = 0;
  virtual int get_value_at_time(double t) = 0;
  virtual void set_value(int v) = 0;
  virtual void set_display_range(int min, int max) = 0;
  virtual void set_range(int min, int max) = 0;

 protected:
  ~xIntSliderBase() = default;
};

class xFloatBase : public xParameterBase {
 public:
  xFloatDef def;
  xFloatDef& definition() override { return def; }
  virtual double get_value() = 0;
  virtual double get_value_at_time(double t) = 0;
  virtual void set_value(double v) = 0;
  virtual void set_range(double min, double max) = 0;
  virtual void set_display_range(double min, double max) = 0;
  virtual void set_digits(int digits) = 0;

 protected:
  ~xFloatBase() = default;
};

class xAngleBase : public xParameterBase {
 public:
  xAngleDef def;
  xAngleDef& definition() override { return def; }
  virtual double get_value() = 0;
  virtual double get_value_at_time(double t) = 0;
  virtual void set_value(double v) = 0;
  virtual void set_range(double min, double max) = 0;
  virtual void set_display_range(double min, double max) = 0;
  virtual void set_digits(int digits) = 0;

 protected:
  ~xAngleBase() = default;
};

class xCheckboxBase : public xParameterBase {
 public:
  xCheckboxDef def;
  xCheckboxDef& definition() override { return def; }
  virtual bool get_value() = 0;
  virtual bool get_value_at_time(double t) = 0;
  virtual void set_value(bool v) = 0;

 protected:
  ~xCheckboxBase() = default;
};

class xChoiceBase : public xParameterBase {
 public:
  xChoiceDef def;
  xChoiceDef& definition() override { return def; }
  virtual int get_value() = 0;
  virtual int get_value_at_time(double t) = 0;
  virtual void set_value(int v) = 0;

 protected:
  ~xChoiceBase() = default;
};

class xLayerBase : public xParameterBase {
 public:
  xLayerDef def;
  xLayerDef& definition() override { return def; }
  virtual bool is_connected() = 0;

 protected:
  ~xLayerBase() = default;
};

class xPoint2dBase : public xParameterBase {
 public:
  xPoint2dDef def;
  xPoint2dDef& definition() override { return def; }
  virtual void get_value(double* x, double* y) = 0;
  virtual void get_value_at_time(double t, double* x, double* y) = 0;
  virtual void set_value(double x, double y) = 0;

 protected:
  ~xPoint2dBase() = default;
};

// ---- the runtime parameters the effects hold as members ------------------------------

class xGroup : public xGroupBase, public xParameterBaseOFX {
 public:
  void set_enabled(bool) override {}
};

class xGroupEnd : public xGroupEndBase, public xParameterBaseOFX {
 public:
  void set_enabled(bool) override {}
};

class xRGBA : public xRGBABase, public xParameterBaseOFX {
 public:
  OFX::RGBParam* rgb = nullptr;
  OFX::RGBAParam* rgba = nullptr;

  void set_enabled(bool enabled) override;
  void set_value(double r, double g, double b, double a) override;
  void get_value(double* r, double* g, double* b) override;
  void get_value_at_time(double t, double* r, double* g, double* b) override;
  double alpha() override;
  double alpha_at_time(double t) override;
};

class xIntSlider : public xIntSliderBase, public xParameterBaseOFX {
 public:
  OFX::IntParam* param = nullptr;

  void set_enabled(bool enabled) override;
  int get_value() override;
  int get_value_at_time(double t) override;
  void set_value(int v) override;
  void set_display_range(int min, int max) override;
  void set_range(int min, int max) override;
};

class xFloat : public xFloatBase, public xParameterBaseOFX {
 public:
  OFX::DoubleParam* param = nullptr;

  void set_enabled(bool enabled) override;
  double get_value() override;
  double get_value_at_time(double t) override;
  void set_value(double v) override;
  void set_range(double min, double max) override;
  void set_display_range(double min, double max) override;
  void set_digits(int digits) override;
};

class xAngle : public xAngleBase, public xParameterBaseOFX {
 public:
  OFX::DoubleParam* param = nullptr;

  void set_enabled(bool enabled) override;
  double get_value() override;
  double get_value_at_time(double t) override;
  void set_value(double v) override;
  void set_range(double min, double max) override;
  void set_display_range(double min, double max) override;
  void set_digits(int digits) override;
};

class xCheckbox : public xCheckboxBase, public xParameterBaseOFX {
 public:
  OFX::BooleanParam* param = nullptr;

  void set_enabled(bool enabled) override;
  bool get_value() override;
  bool get_value_at_time(double t) override;
  void set_value(bool v) override;
};

// Values are 1-based: option index + 1.
class xChoice : public xChoiceBase, public xParameterBaseOFX {
 public:
  OFX::ChoiceParam* param = nullptr;

  void set_enabled(bool enabled) override;
  int get_value() override;
  int get_value_at_time(double t) override;
  void set_value(int v) override;
};

// The pixels of a layer reach the effect only through the LayerMap of a render.
class xLayer : public xLayerBase, public xParameterBaseOFX {
 public:
  OFX::Clip* clip = nullptr;

  void set_enabled(bool) override {}
  bool is_connected() override;
};

// Reads return pixel coordinates of the source image (x in the source's pixel columns,
// y measured downward from the source's top row); set_value writes the normalised value.
class xPoint2d : public xPoint2dBase, public xParameterBaseOFX {
 public:
  OFX::Double2DParam* param = nullptr;

  void set_enabled(bool enabled) override;
  void get_value(double* x, double* y) override;
  void get_value_at_time(double t, double* x, double* y) override;
  void set_value(double x, double y) override;

 private:
  void to_pixels(double* x, double* y);
};

// Base of every effect parameter set (the host abstraction's ParameterList).
using xParameterList = ParameterList;

#endif
