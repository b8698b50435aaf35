/*
 * Runtime wrappers that forward reads and writes to the OpenFX parameter and clip objects bound to
 * each kind. Every method checks its pointer first. An unbound wrapper ignores writes, and its
 * reads give a neutral value (0, false, choice 1, alpha 1.0) or leave the caller's outputs as they
 * were. Two kinds translate values: choices count from 1 here and from 0 on the host, and 2D
 * points are stored normalised and read back in source-image pixels through to_pixels.
 */
#include "framework/runtime_parameters.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "framework/ofx_host.h"
#include "ofxsImageEffect.h"
#include "ofxsParam.h"

// ---- colour ----------------------------------------------------------------------------

void xRGBA::set_enabled(bool enabled) {
  // A colour is bound as RGB or as RGBA; each pointer is tested on its own.
  if (rgb) rgb->setEnabled(enabled);
  if (rgba) rgba->setEnabled(enabled);
}

void xRGBA::set_value(double r, double g, double b, double a) {
  // The RGB form has no alpha, so a is dropped there.
  if (rgb) rgb->setValue(r, g, b);
  if (rgba) rgba->setValue(r, g, b, a);
}

void xRGBA::get_value(double* r, double* g, double* b) {
  // The RGB pointer is tried first; with neither bound, *r, *g and *b keep what the caller stored.
  if (rgb) {
    rgb->getValue(*r, *g, *b);
  } else if (rgba) {
    // The host call needs a place for alpha; the value is discarded, and alpha() reads it
    // separately.
    double a = 0.0;
    rgba->getValue(*r, *g, *b, a);
  }
}

void xRGBA::get_value_at_time(double t, double* r, double* g, double* b) {
  if (rgb) {
    rgb->getValueAtTime(t, *r, *g, *b);
  } else if (rgba) {
    double a = 0.0;
    rgba->getValueAtTime(t, *r, *g, *b, a);
  }
}

double xRGBA::alpha() {
  // An RGB colour reads as fully opaque.
  if (!rgba) return 1.0;
  double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
  rgba->getValue(r, g, b, a);
  return a;
}

double xRGBA::alpha_at_time(double t) {
  if (!rgba) return 1.0;
  double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
  rgba->getValueAtTime(t, r, g, b, a);
  return a;
}

// ---- integer slider --------------------------------------------------------------------

void xIntSlider::set_enabled(bool enabled) {
  if (param) param->setEnabled(enabled);
}

int xIntSlider::get_value() {
  // Unbound reads answer 0 and unbound writes do nothing, as in the float, angle and checkbox
  // wrappers below.
  if (!param) return 0;
  int v = 0;
  param->getValue(v);
  return v;
}

int xIntSlider::get_value_at_time(double t) {
  if (!param) return 0;
  int v = 0;
  param->getValueAtTime(t, v);
  return v;
}

void xIntSlider::set_value(int v) {
  if (param) param->setValue(v);
}

void xIntSlider::set_display_range(int min, int max) {
  if (param) param->setDisplayRange(min, max);
}

void xIntSlider::set_range(int min, int max) {
  if (param) param->setRange(min, max);
}

// ---- float and angle -------------------------------------------------------------------

namespace {

// Shared by xFloat and xAngle, which both wrap an OFX::DoubleParam.
double double_value(OFX::DoubleParam* param) {
  if (!param) return 0.0;
  double v = 0.0;
  param->getValue(v);
  return v;
}

double double_value_at(OFX::DoubleParam* param, double t) {
  if (!param) return 0.0;
  double v = 0.0;
  param->getValueAtTime(t, v);
  return v;
}

}  // namespace

void xFloat::set_enabled(bool enabled) {
  if (param) param->setEnabled(enabled);
}
double xFloat::get_value() { return double_value(param); }
double xFloat::get_value_at_time(double t) { return double_value_at(param, t); }
void xFloat::set_value(double v) {
  if (param) param->setValue(v);
}
void xFloat::set_range(double min, double max) {
  if (param) param->setRange(min, max);
}
void xFloat::set_display_range(double min, double max) {
  if (param) param->setDisplayRange(min, max);
}
void xFloat::set_digits(int digits) {
  if (param) param->setDigits(digits);
}

void xAngle::set_enabled(bool enabled) {
  if (param) param->setEnabled(enabled);
}
double xAngle::get_value() { return double_value(param); }
double xAngle::get_value_at_time(double t) { return double_value_at(param, t); }
void xAngle::set_value(double v) {
  if (param) param->setValue(v);
}
void xAngle::set_range(double min, double max) {
  if (param) param->setRange(min, max);
}
void xAngle::set_display_range(double min, double max) {
  if (param) param->setDisplayRange(min, max);
}
void xAngle::set_digits(int digits) {
  if (param) param->setDigits(digits);
}

// ---- checkbox and choice ---------------------------------------------------------------

void xCheckbox::set_enabled(bool enabled) {
  if (param) param->setEnabled(enabled);
}

bool xCheckbox::get_value() {
  if (!param) return false;
  bool v = false;
  param->getValue(v);
  return v;
}

bool xCheckbox::get_value_at_time(double t) {
  if (!param) return false;
  bool v = false;
  param->getValueAtTime(t, v);
  return v;
}

void xCheckbox::set_value(bool v) {
  if (param) param->setValue(v);
}

void xChoice::set_enabled(bool enabled) {
  if (param) param->setEnabled(enabled);
}

int xChoice::get_value() {
  // An unbound choice answers 1, the first option.
  if (!param) return 1;
  int index = 0;
  param->getValue(index);
  // The host counts options from 0 and this wrapper from 1, as xChoiceDef does: host index 2 reads
  // back as value 3.
  return index + 1;
}

int xChoice::get_value_at_time(double t) {
  if (!param) return 1;
  int index = 0;
  param->getValueAtTime(t, index);
  return index + 1;
}

void xChoice::set_value(int v) {
  // Value 3 is stored as host index 2; a value of 0 is passed on as -1.
  if (param) param->setValue(v - 1);
}

// ---- layer -----------------------------------------------------------------------------

bool xLayer::is_connected() { return clip && clip->isConnected(); }

// ---- 2D point --------------------------------------------------------------------------

void xPoint2d::set_enabled(bool enabled) {
  if (param) param->setEnabled(enabled);
}

void xPoint2d::set_value(double x, double y) {
  if (param) param->setValue(x, y);
}

void xPoint2d::get_value(double* x, double* y) {
  // When unbound, *x and *y are left untouched and no pixel conversion runs.
  if (!param) return;
  param->getValue(*x, *y);
  to_pixels(x, y);
}

void xPoint2d::get_value_at_time(double t, double* x, double* y) {
  if (!param) return;
  param->getValueAtTime(t, *x, *y);
  // The value is read at t, but to_pixels fetches the source image at the host's current time.
  to_pixels(x, y);
}

// Normalised value -> pixel coordinates of the source image at the instance's current
// time. Without a source image the normalised value stays.
void xPoint2d::to_pixels(double* x, double* y) {
  // *x and *y are written only at the very end, so every early return below leaves the normalised
  // value in place.
  if (!host) return;
  std::unique_ptr<OFX::Image> image;
  // A failing clip or image fetch is caught and treated like a missing source.
  try {
    OFX::Clip* source = host->fetchClip(host->source_clip_name());
    if (!source) return;
    image.reset(source->fetchImage(host->current_time()));
  } catch (...) {
    return;
  }
  // image owns the fetched image and frees it on every return path below.
  if (!image) return;

  const OfxPointD size = host->getProjectSize();
  const OfxPointD offset = host->getProjectOffset();
  // From normalised to canonical: with a project of 1920 by 1080 and zero offset, (0.5, 0.5)
  // becomes (960, 540).
  const double cx = offset.x + *x * size.x;
  const double cy = offset.y + *y * size.y;

  double sx = image->getRenderScale().x;
  double sy = image->getRenderScale().y;
  if (ofx_host_name() == "com.eyeonline.Fusion") {
    // Fusion hands the render scale the other way round.
    if (sx == 0.0 || sy == 0.0) return;
    sx = 1.0 / sx;
    sy = 1.0 / sy;
  }
  const double aspect = host->getProjectPixelAspectRatio();
  // The x division below needs a non-zero aspect.
  if (aspect == 0.0) return;

  const OFX::FieldEnum field = image->getField();
  // A fielded image has half the rows, so y distances are halved.
  const double f = (field == OFX::eFieldLower || field == OFX::eFieldUpper) ? 0.5 : 1.0;
  // The height is taken in 64 bits, so y2 - y1 cannot overflow int. Continuing the example with
  // render scale 0.5, aspect 1, no fields and 540 rows: x = 960 × 0.5 = 480 and y = 540 − 540 ×
  // 0.5 = 270.
  const OfxRectI& bounds = image->getBounds();
  // y top-down from the source's top row, in the render's common coordinates.
  const double height = static_cast<double>(static_cast<std::int64_t>(bounds.y2) - bounds.y1);
  *x = cx * sx / aspect;
  *y = height - cy * sy * f;
}
