// Offscreen OpenGL for overlay drawing: one process-wide EGL context on Mesa's surfaceless
// platform with a pbuffer of the viewport's size, compatibility profile (immediate mode).
// Plug-ins call OpenGL through the vendor-neutral libGL, which dispatches to the context
// made current here.
#include <cstdlib>
#include <mutex>

#include "host/host_state.h"

#if defined(QV_HOST_HAS_GL)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#endif

namespace qvhost {
namespace gl {

#if defined(QV_HOST_HAS_GL)

namespace {

// Holds all EGL state of the process, guarded by mutex. tried makes init run once, so a failure is
// kept in ok and error and is never retried.
struct Context {
  std::mutex mutex;
  bool tried = false;
  bool ok = false;
  std::string error;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  int width = 0;
  int height = 0;
};

Context& context() {
  // Never destroyed: the driver may still be in use by plug-ins at exit.
  static Context* ctx = new Context;
  return *ctx;
}

// eglGetError reports the calling thread's last EGL error, printed as at least four hex digits
// after the name of the failed call.
std::string egl_error(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

bool init(Context& c) {
  if (c.tried) return c.ok;
  c.tried = true;
  // llvmpipe rasterises on the calling thread: overlays are small, and no driver threads
  // run beside the plug-in's (unless the user asked for them).
  setenv("LP_NUM_THREADS", "0", 0);
  // eglGetPlatformDisplayEXT is an extension entry point, so it has to be looked up; a null result
  // means this EGL lacks it.
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) {
    c.error = "EGL has no eglGetPlatformDisplayEXT";
    return false;
  }
  c.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (c.display == EGL_NO_DISPLAY) {
    c.error = egl_error("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(c.display, &major, &minor)) {
    c.error = egl_error("eglInitialize");
    return false;
  }
  // This selects desktop OpenGL rather than OpenGL ES for the context created below.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    c.error = egl_error("eglBindAPI(EGL_OPENGL_API)");
    return false;
  }
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                   EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLint count = 0;
  // Only the first matching config is taken; zero matches fails even when the call itself
  // succeeds.
  if (!eglChooseConfig(c.display, config_attribs, &c.config, 1, &count) || count < 1) {
    c.error = "no EGL config with an RGBA8 pbuffer for desktop OpenGL";
    return false;
  }
  // The compatibility profile keeps the fixed-function calls draw uses (glMatrixMode, glOrtho,
  // glColor4f) and the plug-ins' immediate mode.
  const EGLint context_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  c.context = eglCreateContext(c.display, c.config, EGL_NO_CONTEXT, context_attribs);
  if (c.context == EGL_NO_CONTEXT) {
    c.error = egl_error("eglCreateContext (OpenGL compatibility profile)");
    return false;
  }
  c.ok = true;
  return true;
}

// The pbuffer is rebuilt only when the size changes: two 640x480 draws share one, and a later
// 800x600 draw replaces it. If creation fails, surface stays EGL_NO_SURFACE, so the next call
// tries again.
bool make_current(Context& c, int width, int height, std::string* error) {
  if (c.surface == EGL_NO_SURFACE || c.width != width || c.height != height) {
    if (c.surface != EGL_NO_SURFACE) {
      // The context is unbound first, so the surface is not current while it is destroyed.
      eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroySurface(c.display, c.surface);
      c.surface = EGL_NO_SURFACE;
    }
    const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    c.surface = eglCreatePbufferSurface(c.display, c.config, attribs);
    if (c.surface == EGL_NO_SURFACE) {
      *error = egl_error("eglCreatePbufferSurface");
      return false;
    }
    c.width = width;
    c.height = height;
  }
  if (!eglMakeCurrent(c.display, c.surface, c.surface, c.context)) {
    *error = egl_error("eglMakeCurrent");
    return false;
  }
  return true;
}

}  // namespace

// Calling this runs the one-time init under the lock. `why` is optional and is filled only on
// failure.
bool available(std::string* why) {
  Context& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  const bool ok = init(c);
  if (!ok && why) *why = "overlay drawing unavailable: " + c.error;
  return ok;
}

// The context is made current, and released again at the end, all under the lock. This lets draws
// from different threads take turns with the one context.
void draw(const DrawOptions& o, const std::function<OfxStatus()>& action, DrawResult* result) {
  Context& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!init(c)) {
    result->available = false;
    result->error = "overlay drawing unavailable: " + c.error;
    return;
  }
  // The size check comes after init, so a missing driver is reported in the result, while an empty
  // viewport throws and leaves result->available unchanged.
  if (o.width <= 0 || o.height <= 0) throw Error("a draw needs a viewport of at least 1x1");
  if (!make_current(c, o.width, o.height, &result->error)) {
    result->available = false;
    return;
  }
  result->available = true;
  glViewport(0, 0, o.width, o.height);
  // The context lives across draws, so state a previous action enabled is switched off again.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(static_cast<float>(o.background[0]), static_cast<float>(o.background[1]),
               static_cast<float>(o.background[2]), 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Canonical coordinates to pixels: the viewport shows origin .. origin + size * scale.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Example: origin (0,0), width 200 and pixel_scale.x 2 show x from 0 to 400, so one pixel covers
  // two canonical units.
  glOrtho(o.origin.x, o.origin.x + o.width * o.pixel_scale.x, o.origin.y,
          o.origin.y + o.height * o.pixel_scale.y, -1.0, 1.0);
  // The projection is recorded before and after the action, so the two can be compared.
  glGetFloatv(GL_PROJECTION_MATRIX, result->projection_before.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

  result->status = action();

  // glFinish waits until the action's drawing is complete before the read-back.
  glFinish();
  glGetFloatv(GL_PROJECTION_MATRIX, result->projection_after.data());
  result->pixels.width = o.width;
  result->pixels.height = o.height;
  // The size is computed in size_t: 1920x1080 gives 8294400 bytes. As glReadPixels delivers them,
  // the bottom row of the viewport comes first.
  result->pixels.rgba.assign(static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.height) * 4, 0);
  // Alignment 1 keeps the rows packed with no padding between them.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, o.width, o.height, GL_RGBA, GL_UNSIGNED_BYTE, result->pixels.rgba.data());
  eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

#else  // no OpenGL in this line

// Without OpenGL support compiled in, both calls report unavailability and never draw.
bool available(std::string* why) {
  if (why) *why = "overlay drawing unavailable: this build has no OpenGL";
  return false;
}

void draw(const DrawOptions&, const std::function<OfxStatus()>&, DrawResult* result) {
  result->available = false;
  result->error = "overlay drawing unavailable: this build has no OpenGL";
}

#endif

}  // namespace gl
}  // namespace qvhost
