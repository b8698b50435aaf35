#include "framework/point_interact.h"

#include <GL/gl.h>

#include <cmath>

#include "framework/ofx_host.h"
#include "ofxsParam.h"

namespace {

constexpr double kTargetRadius = 30.0;  // outer radius and hover distance
constexpr int kCircles = 8;
constexpr int kVertices = 30;
constexpr double kPi = 3.14159265358979323846;
// Every attribute group of the classic OpenGL 1.x set (what GL_ALL_ATTRIB_BITS was
// before newer headers widened it to all 32 bits).
constexpr GLbitfield kAllAttributeGroups = 0x000FFFFF;

// Restores every OpenGL attribute group on the way out of draw, exceptions included.
class AttributeGuard {
 public:
  AttributeGuard() { glPushAttrib(kAllAttributeGroups); }
  ~AttributeGuard() { glPopAttrib(); }
  AttributeGuard(const AttributeGuard&) = delete;
  AttributeGuard& operator=(const AttributeGuard&) = delete;
};

void draw_circle(double cx, double cy, double radius, const OfxPointD& pixel_scale, double red, double green,
                 double blue, double alpha) {
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(1.5f);
  glColor4f(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), static_cast<float>(alpha));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glBegin(GL_LINE_LOOP);
  for (int k = 0; k < kVertices; ++k) {
    const double angle = k * 2.0 * kPi / kVertices;
    glVertex2f(static_cast<float>(cx + pixel_scale.x * radius * std::cos(angle)),
               static_cast<float>(cy + pixel_scale.y * radius * std::sin(angle)));
  }
  glEnd();
}

}  // namespace

PointInteract::PointInteract(OfxInteractHandle handle, OFX::ImageEffect* effect_)
    : OFX::OverlayInteract(handle), effect(effect_) {}

void PointInteract::set_point_param(const std::string& name) { point = effect->fetchDouble2DParam(name); }

OfxPointD PointInteract::canonical_point(double time) {
  double vx = 0.0, vy = 0.0;
  point->getValueAtTime(time, vx, vy);
  const OfxPointD size = effect->getProjectSize();
  const OfxPointD offset = effect->getProjectOffset();
  return OfxPointD{offset.x + vx * size.x, offset.y + vy * size.y};
}

// Writes a canonical position as the normalised value; a project without size has no
// normalised position, so nothing is written then.
void PointInteract::write_point(double x, double y) {
  const OfxPointD size = effect->getProjectSize();
  if (size.x == 0.0 || size.y == 0.0) return;
  const OfxPointD offset = effect->getProjectOffset();
  point->setValue((x - offset.x) / size.x, (y - offset.y) / size.y);
}

void PointInteract::redraw() {
  if (effect) effect->redrawOverlays();
}

bool PointInteract::draw(const OFX::DrawArgs& args) {
  AttributeGuard attributes;
  if (ofx_host_name() == "Autodesk Toxik") {
    // Toxik's projection squeezes depth; give it a depth scale of 1 and no depth offset.
    // Restoring the attributes does not restore the matrix: it stays changed.
    glMatrixMode(GL_PROJECTION);
    GLfloat matrix[16];
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    matrix[10] = 1.0f;
    matrix[14] = 0.0f;
    glLoadMatrixf(matrix);
  }
  if (point) {
    const float h = state == idle ? 0.0f : (state == hover ? 0.33f : 0.66f);
    const OfxPointD p = canonical_point(args.time);
    const double exponent = static_cast<double>(1.3f);
    for (int i = 0; i < kCircles; ++i) {
      const double t = (i + 0.5) / 12.0;
      const double grey = 1.0 - ((1.0 - h) * t + h * t * t);
      const double blue = 1.0 - t * t;
      const double radius = kTargetRadius * std::pow(t, exponent);
      draw_circle(p.x, p.y, radius, args.pixelScale, grey, grey, blue, blue);
    }
  }
  return true;
}

bool PointInteract::penMotion(const OFX::PenArgs& args) {
  if (!point) return state != idle;
  const OfxPointD p = canonical_point(args.time);
  if (state == idle || state == hover) {
    // Hover distance in canonical units, not scaled like the drawn radii.
    const double dx = args.penPosition.x - p.x;
    const double dy = args.penPosition.y - p.y;
    const int now = std::sqrt(dx * dx + dy * dy) <= kTargetRadius ? hover : idle;
    if (now != state) {
      state = now;
      redraw();
    }
  } else {
    write_point(args.penPosition.x + drag_offset_x, args.penPosition.y + drag_offset_y);
    redraw();
  }
  return state != idle;
}

bool PointInteract::penDown(const OFX::PenArgs& args) {
  if (!point) return state == drag;
  penMotion(args);
  if (state != hover) return state == drag;
  const OfxPointD p = canonical_point(args.time);
  drag_offset_x = p.x - args.penPosition.x;
  drag_offset_y = p.y - args.penPosition.y;
  state = drag;
  write_point(args.penPosition.x + drag_offset_x, args.penPosition.y + drag_offset_y);
  redraw();
  return true;
}

bool PointInteract::penUp(const OFX::PenArgs& args) {
  if (state != drag) return false;
  state = hover;
  penMotion(args);
  redraw();
  return true;
}
