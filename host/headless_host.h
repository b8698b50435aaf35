// Headless OpenFX image-effect host for tests, the command-line renderer and benchmarks.
//
// Typical use:
//
//   qvhost::HostConfig cfg;              // name, pages, overlays, CPU count, project, ...
//   qvhost::Host host(cfg);
//   qvhost::Plugin& plugin = host.load("/path/glow_fx.ofx.bundle");   // or the .ofx file
//   qvhost::Instance& fx = plugin.create_instance(kOfxImageEffectContextFilter);
//   fx.param("radius").set_double(12.0);
//   qvhost::ImageDesc desc;               // depth, bounds, row layout, aspect, scale, ...
//   desc.depth = qvhost::Depth::Float;
//   desc.bounds = {0, 0, 64, 32};
//   qvhost::Image& src = fx.clip("Source").set_image(desc);
//   src.fill(0.5, 0.5, 0.5, 1.0);
//   fx.clip("Output").set_image(desc);    // optional: render() creates one like the source
//   OfxStatus st = fx.render();           // begin sequence, render, end sequence
//   const qvhost::Image& out = *fx.clip("Output").image();
//   double red = out.get(10, 5, 0);
//
// Observation: fx.fetches() / fx.held_images() (images fetched and not released),
// host.memory() (image-memory and memory-suite blocks, live, total and peak bytes),
// fx.actions() (each action's status), fx.param("x").plugin_sets() (values the plug-in set),
// param properties (enabled, secret), host.messages(), host.progress(), overlay redraw
// requests (Interact::redraw_requests()).
//
// Faults: host.faults() refuses image memory (always or at the k-th request), answers
// "abort" from the n-th abort query on; Clip::set_fetch_fails() makes a clip give no image.
//
// Overlays: fx.overlay() creates the overlay interact; draw() renders into an offscreen
// OpenGL context (EGL, Mesa surfaceless) and returns the pixels. Without OpenGL (32-bit
// line, or EGL failing) draw() reports unavailable; Interact::gl_available() tells why.
//
// Threading: the suites may be called from any thread (render workers included). The
// host API itself (load, create_instance, actions, set_image, ...) is meant to be driven
// from one thread at a time. With several Host objects alive, suite calls that carry no
// handle (multithread, memory with a null handle) go to the most recently created one.
// multiThread runs each index on a thread of its own while the caller waits; the threads
// are kept in the host (started on first use, reused by later calls, more started when a
// call needs more than are idle) and joined when the host is destroyed.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/property_set.h"
#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxParam.h"

namespace qvhost {

class Host;
class Plugin;
class Effect;
class Instance;
class Clip;
class Param;
class Interact;
struct HostState;

// A plug-in binary that cannot be used (bad file, missing or unversioned entry point,
// wrong API, a failing Load or Describe). what() is one line naming the file and reason.
class LoadError : public Error {
 public:
  using Error::Error;
};

// An action that must succeed did not (DescribeInContext, CreateInstance).
class ActionError : public Error {
 public:
  ActionError(const std::string& what, OfxStatus status) : Error(what), status_(status) {}
  OfxStatus status() const { return status_; }

 private:
  OfxStatus status_;
};

// "kOfxStatOK", "kOfxStatFailed", ... ("status N" for unknown values).
std::string status_name(OfxStatus status);

// ---------------------------------------------------------------------------------------
// Configuration

struct ProgressEvent {
  enum Kind { Start, Update, End } kind = Start;
  std::string text;     // start: the label (v1) or message (v2)
  std::string id;       // start (v2): the message id
  double value = 0.0;   // update: the progress 0..1
};

struct HostConfig {
  std::string name = "com.quorvandel.HeadlessHost";  // kOfxPropName
  std::string label = "Quorvandel headless host";     // kOfxPropLabel
  std::vector<int> api_version = {1, 4};              // kOfxPropAPIVersion (empty = absent)
  std::vector<int> version = {1, 0, 0};               // kOfxPropVersion
  std::string version_label = "1.0";

  bool is_background = false;  // true: a render-farm style host without a user interface
  bool supports_overlays = true;  // also serves the interact suite when true
  bool supports_custom_interact = false;
  bool supports_multi_resolution = true;
  bool supports_tiles = true;
  bool temporal_clip_access = true;
  bool supports_multiple_clip_depths = false;
  bool supports_multiple_clip_pars = false;
  bool setable_frame_rate = false;
  bool setable_fielding = false;
  bool supports_string_animation = false;
  bool supports_choice_animation = false;
  bool supports_boolean_animation = false;
  bool supports_custom_animation = false;
  int max_parameters = -1;  // -1 = unlimited
  int max_pages = -1;       // 0 = no pages, -1 = unlimited
  int page_rows = 10;       // OfxParamHostPropPageRowColumnCount[0]
  int page_columns = 2;     // OfxParamHostPropPageRowColumnCount[1]
  int sequential_render = 0;
  std::string native_origin;  // "" = the property is absent
  std::vector<std::string> contexts = {kOfxImageEffectContextFilter,
                                       kOfxImageEffectContextGeneral,
                                       kOfxImageEffectContextGenerator};
  std::vector<std::string> pixel_depths = {kOfxBitDepthByte, kOfxBitDepthShort,
                                           kOfxBitDepthFloat};
  std::vector<std::string> components = {kOfxImageComponentRGBA, kOfxImageComponentAlpha};

  unsigned int cpu_count = 0;  // what multiThreadNumCPUs answers; 0 = the machine's count

  // Project and time, copied into each new instance (Instance has setters too).
  OfxPointD project_size = {640.0, 480.0};
  OfxPointD project_offset = {0.0, 0.0};
  std::optional<OfxPointD> project_extent;  // default: offset + size
  double project_pixel_aspect = 1.0;
  double frame_rate = 25.0;
  OfxRangeD frame_range = {0.0, 100.0};  // clip frame ranges and time-line bounds
  double time = 0.0;                     // default time of actions and of the time line
  OfxPointD render_scale = {1.0, 1.0};   // default render scale of actions
  std::string field = kOfxImageFieldNone;  // default field to render
  bool interactive = false;

  // Properties the effect descriptors of Describe and DescribeInContext (their parameter
  // sets included) leave out, as some hosts do, e.g. kOfxPluginPropParamPageOrder; a
  // plug-in that sets or reads one gets kOfxStatErrUnknown.
  std::vector<std::string> omitted_descriptor_properties;

  bool question_answer_yes = true;  // reply to OfxMessageQuestion messages
  bool echo_messages = false;       // also print posted messages to stderr
  // Called with every progress-suite call as it comes (it is also recorded for
  // Host::progress()), on whichever thread the plug-in calls from, no host lock held.
  // It must not throw.
  std::function<void(const ProgressEvent&)> progress_listener;
};

// Injected faults. Counters start at 0 when the Host is made or reset_fault_counters() runs.
struct Faults {
  bool refuse_image_memory = false;  // every imageMemoryAlloc answers kOfxStatErrMemory
  int refuse_image_memory_at = 0;    // only the k-th request (1-based) is refused; 0 = none
  bool refuse_memory_alloc = false;  // every memoryAlloc (memory suite) answers ErrMemory
  int abort_from_query = 0;          // the n-th abort query (1-based) and later ones say
                                     // "abort"; 0 = never
};

struct MemoryStats {
  std::size_t live_image_blocks = 0;   // imageMemoryAlloc blocks not freed
  std::size_t live_memory_blocks = 0;  // memoryAlloc blocks not freed
  std::size_t live_bytes = 0;          // bytes of both kinds alive now
  std::size_t peak_bytes = 0;          // highest live_bytes since the last reset_memory_peak()
  std::size_t total_bytes = 0;         // bytes of every granted request since the start
  std::size_t image_requests = 0;      // imageMemoryAlloc calls (refused ones included)
  std::size_t memory_requests = 0;     // memoryAlloc calls (refused ones included)
  std::size_t refused = 0;             // requests answered with kOfxStatErrMemory
  std::size_t locked_blocks = 0;       // image blocks with a lock count above 0
};

struct Message {
  std::string type;  // kOfxMessageError, ...
  std::string id;
  std::string text;  // the formatted message
  bool persistent = false;
  const void* handle = nullptr;
};

struct ActionRecord {
  std::string action;  // kOfxImageEffectActionRender, ...
  OfxStatus status = kOfxStatOK;
};

// ---------------------------------------------------------------------------------------
// Images

enum class Depth { None, Byte, Short, Float };
const char* depth_name(Depth depth);                // kOfxBitDepthByte, ...
Depth depth_from_name(const std::string& name);     // Depth::None for unknown names
int depth_bytes(Depth depth);                       // bytes per component (0 for None)
int component_count(const std::string& components);  // RGBA 4, RGB 3, Alpha 1, else 0

struct ImageDesc {
  Depth depth = Depth::Float;
  std::string components = kOfxImageComponentRGBA;
  OfxRectI bounds = {0, 0, 64, 64};    // pixels; any origin
  std::optional<OfxRectI> rod;         // kOfxImagePropRegionOfDefinition; default = bounds
  bool top_down = false;               // true: rows stored top row first, negative row bytes
  int row_padding = 0;                 // extra bytes after each row
  double pixel_aspect = 1.0;
  OfxPointD render_scale = {1.0, 1.0};
  std::string premultiplication = kOfxImagePreMultiplied;
  std::string field = kOfxImageFieldNone;
};

// Host-owned pixels of one clip image. Values are raw component values of the depth
// (0..255, 0..65535 or float).
class Image {
 public:
  explicit Image(const ImageDesc& desc);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const ImageDesc& desc() const { return desc_; }
  Depth depth() const { return desc_.depth; }
  OfxRectI bounds() const { return desc_.bounds; }
  OfxRectI region_of_definition() const;
  int width() const { return desc_.bounds.x2 - desc_.bounds.x1; }
  int height() const { return desc_.bounds.y2 - desc_.bounds.y1; }
  int components() const { return components_; }
  int bytes_per_pixel() const { return components_ * depth_bytes(desc_.depth); }
  int row_bytes() const { return row_bytes_; }  // negative when top_down
  const std::string& unique_id() const { return id_; }

  void* data() { return origin_; }  // pixel (bounds.x1, bounds.y1)
  const void* data() const { return origin_; }
  void* pixel_address(int x, int y);  // nullptr outside the bounds
  const void* pixel_address(int x, int y) const;
  double get(int x, int y, int c) const;       // throws Error outside the bounds
  void set(int x, int y, int c, double value);  // integer depths round and clamp
  void fill(double r, double g, double b, double a);  // every pixel (fewer components: first ones)
  // Fills every byte of the buffer, padding included (e.g. a sentinel pattern).
  void fill_bytes(unsigned char value);
  // True when the bytes outside the pixel rows (row padding) still equal `value`.
  bool padding_is(unsigned char value) const;

 private:
  ImageDesc desc_;
  int components_;
  int row_bytes_;
  std::string id_;
  std::unique_ptr<unsigned char[]> storage_;
  std::size_t storage_size_ = 0;
  unsigned char* origin_ = nullptr;
};

// One clipGetImage answer, as the instance logged it.
struct ImageFetch {
  std::string clip;
  double time = 0.0;
  bool with_region = false;
  OfxRectD region = {0, 0, 0, 0};
  OfxStatus status = kOfxStatOK;
  bool released = false;
  std::string image_id;  // unique id of the image handed out ("" when none)
};

// ---------------------------------------------------------------------------------------
// Clips

class Clip {
 public:
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  ~Clip();

  const std::string& name() const { return name_; }
  PropertySet& properties() { return *props_; }
  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  bool is_instance() const { return instance_ != nullptr; }

  // ---- instance clips only (throw Error on a descriptor clip)
  bool connected() const;
  void set_connected(bool connected);  // an unconnected clip gives no image
  // Gives the clip an image (connects it) and sets the clip's depth, components, pixel
  // aspect and premultiplication from it. Handles fetched earlier keep their old pixels.
  Image& set_image(const ImageDesc& desc);
  void remove_image();              // still connected; clipGetImage answers kOfxStatFailed
  Image* image();                   // nullptr when none
  const Image* image() const;
  void set_fetch_fails(bool fails);  // fault: no image although one is set
  // What clipGetRegionOfDefinition answers (canonical). Default: the image's region of
  // definition in canonical coordinates, else the project window; empty when unconnected.
  void set_region_of_definition(std::optional<OfxRectD> rod);
  OfxRectD region_of_definition() const;

 private:
  friend class Effect;
  friend class Instance;
  friend class Plugin;
  friend struct HostState;
  Clip(const std::string& name, Instance* instance);
  std::uint32_t magic_;
  std::string name_;
  Instance* instance_;
  std::unique_ptr<PropertySet> props_;
  std::shared_ptr<Image> image_;
  bool fetch_fails_ = false;
  std::optional<OfxRectD> rod_;
};

// ---------------------------------------------------------------------------------------
// Parameters

class Param {
 public:
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  ~Param();

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }  // kOfxParamTypeDouble, ...
  PropertySet& properties() { return *props_; }
  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  int value_count() const;  // 0 for group, page and push button

  // ---- host-side values (no action is sent; Instance::instance_changed() tells the plug-in)
  int get_int(int index = 0) const;  // integer types, boolean, choice
  double get_double(int index = 0) const;
  bool get_bool() const;
  std::string get_string() const;
  std::vector<double> values() const;
  void set_int(int value);
  void set_ints(const std::vector<int>& values);
  void set_double(double value);
  void set_doubles(const std::vector<double>& values);
  void set_bool(bool value);
  void set_choice(int index);
  void set_string(const std::string& value);
  void reset_to_default();

  bool enabled() const;  // kOfxParamPropEnabled
  bool secret() const;   // kOfxParamPropSecret

  // ---- what the plug-in did
  // Every paramSetValue / paramSetValueAtTime call, with the values it passed.
  struct PluginSet {
    bool at_time = false;
    double time = 0.0;
    std::vector<double> values;
    std::string text;
  };
  std::vector<PluginSet> plugin_sets() const;
  std::vector<double> key_times() const;

  // ---- the parameter suite's variadic entry points (OpenFX statuses)
  OfxStatus suite_get(std::va_list* args);
  OfxStatus suite_set(std::va_list* args, bool at_time, double time);
  OfxStatus suite_num_keys(unsigned int* n);
  OfxStatus suite_key_time(unsigned int nth, OfxTime* time);
  OfxStatus suite_key_index(OfxTime time, int direction, int* index);
  OfxStatus suite_delete_key(OfxTime time);
  OfxStatus suite_delete_all_keys();
  OfxStatus suite_copy_from(Param& from, OfxTime offset, const OfxRangeD* range);

 private:
  friend class Effect;
  friend class Plugin;
  friend struct HostState;
  Param(const std::string& type, const std::string& name, bool instance);
  bool is_string() const;
  void load_default();
  std::uint32_t magic_;
  std::string type_;
  std::string name_;
  bool instance_;
  std::unique_ptr<PropertySet> props_;
  mutable std::mutex mutex_;
  std::vector<double> values_;
  std::string text_;
  std::vector<double> keys_;
  std::vector<PluginSet> sets_;
};

// ---------------------------------------------------------------------------------------
// Effects: a descriptor (Describe / DescribeInContext) or an instance

class Effect {
 public:
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;
  virtual ~Effect();

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  bool is_instance() const { return is_instance_; }
  const std::string& context() const { return context_; }  // "" for the Describe descriptor
  Plugin& plugin() { return *plugin_; }
  Host& host();

  PropertySet& properties() { return *props_; }
  PropertySet& param_set_properties() { return *param_set_props_; }
  OfxParamSetHandle param_set_handle() { return reinterpret_cast<OfxParamSetHandle>(&param_set_tag_); }

  Param* find_param(const std::string& name);
  Param& param(const std::string& name);  // throws Error when unknown
  std::vector<std::string> param_names() const;  // definition order
  Clip* find_clip(const std::string& name);
  Clip& clip(const std::string& name);  // throws Error when unknown
  std::vector<std::string> clip_names() const;  // definition order

  // The suites' entry points.
  OfxStatus suite_clip_define(const char* name, OfxPropertySetHandle* props);
  OfxStatus suite_param_define(const char* type, const char* name, OfxPropertySetHandle* props);
  static Effect* from_handle(const void* handle);
  static Effect* from_param_set(OfxParamSetHandle handle);

 protected:
  friend class Plugin;
  friend struct HostState;
  Effect(Plugin* plugin, const std::string& context, bool instance);
  std::uint32_t magic_;
  Plugin* plugin_;
  std::string context_;
  bool is_instance_;
  struct ParamSetTag {
    std::uint32_t magic;
    Effect* owner;
  } param_set_tag_;
  std::unique_ptr<PropertySet> props_;
  std::unique_ptr<PropertySet> param_set_props_;
  std::vector<std::unique_ptr<Param>> params_;
  std::vector<std::unique_ptr<Clip>> clips_;
};

struct RenderOptions {
  std::optional<double> time;              // default: the instance's time
  std::optional<OfxPointD> render_scale;   // default: the host's render scale
  std::optional<OfxRectI> render_window;   // default: the output image's bounds
  std::string field;                       // default: the host's field
  bool sequence = true;  // wrap the render in BeginSequenceRender / EndSequenceRender
  bool interactive = false;
  bool sequential = false;  // kOfxImageEffectPropSequentialRenderStatus
  bool draft = false;       // kOfxImageEffectPropRenderQualityDraft
};

struct IdentityResult {
  OfxStatus status = kOfxStatReplyDefault;
  std::string clip;  // the clip to pass through (outArgs kOfxPropName)
  double time = 0.0;
};

struct ClipPreferences {
  OfxStatus status = kOfxStatReplyDefault;
  std::unique_ptr<PropertySet> out;  // the outArgs as the plug-in left them
};

class Instance : public Effect {
 public:
  ~Instance() override;

  // ---- actions (each records its status; see actions())
  // BeginSequenceRender (optional), Render, EndSequenceRender. Creates an output image
  // like the source image when the connected output clip has none. Returns the render
  // status (or the begin status when that failed).
  OfxStatus render(const RenderOptions& options = {});
  OfxStatus begin_sequence_render(OfxRangeD frames, double step = 1.0,
                                  const RenderOptions& options = {});
  OfxStatus render_action(const RenderOptions& options = {});  // the render action alone
  OfxStatus end_sequence_render(OfxRangeD frames, double step = 1.0,
                                const RenderOptions& options = {});
  // The answer is preset to the host's default (the source's region, or the project
  // window); the status says whether the plug-in changed it.
  OfxStatus region_of_definition(OfxRectD* rod, std::optional<double> time = {},
                                 std::optional<OfxPointD> render_scale = {});
  // Regions per input clip, preset to `roi`.
  OfxStatus regions_of_interest(const OfxRectD& roi, std::map<std::string, OfxRectD>* rois,
                                std::optional<double> time = {},
                                std::optional<OfxPointD> render_scale = {});
  IdentityResult is_identity(const RenderOptions& options = {});
  ClipPreferences clip_preferences();
  OfxStatus frames_needed(std::map<std::string, std::vector<double>>* ranges,
                          std::optional<double> time = {});
  OfxStatus time_domain(OfxRangeD* range);
  // BeginInstanceChanged, InstanceChanged, EndInstanceChanged for a parameter
  // (type kOfxTypeParameter) or a clip (kOfxTypeClip). Returns the InstanceChanged status.
  OfxStatus instance_changed(const std::string& name, const std::string& type = kOfxTypeParameter,
                             const std::string& reason = kOfxChangeUserEdited,
                             std::optional<double> time = {});
  OfxStatus purge_caches();
  OfxStatus sync_private_data();
  OfxStatus begin_instance_edit();
  OfxStatus end_instance_edit();
  // Any action on this instance with the given argument sets (either may be null).
  OfxStatus call_action(const std::string& action, PropertySet* in, PropertySet* out);

  // ---- time and project (update the instance properties)
  double time() const { return time_; }
  void set_time(double time) { time_ = time; }
  void set_project(OfxPointD size, OfxPointD offset, std::optional<OfxPointD> extent = {},
                   double pixel_aspect = 1.0);
  void set_frame_rate(double rate);

  // ---- observation
  std::vector<ActionRecord> actions() const;
  // Status of the latest call of that action; kOfxStatErrUnknown when never called.
  OfxStatus last_status(const std::string& action) const;
  std::vector<ImageFetch> fetches() const;
  std::vector<std::string> held_images() const;  // clip names of unreleased images
  void clear_logs();

  // ---- overlay
  bool has_overlay() const;  // the descriptor names an overlay entry point
  // Describes (once per plug-in) and creates the overlay interact. Throws Error when the
  // effect has no overlay or the create action fails.
  Interact& overlay();

  // The suites' entry points.
  OfxStatus suite_get_image(Clip& clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* image);
  static OfxStatus suite_release_image(OfxPropertySetHandle image);
  static Instance* from_effect(Effect* effect);

 private:
  friend class Plugin;
  friend class Interact;
  friend struct HostState;
  Instance(Plugin* plugin, const std::string& context);
  OfxStatus record(const std::string& action, OfxStatus status);
  void ensure_output_image();
  std::unique_ptr<PropertySet> render_args(const RenderOptions& options, bool with_window);

  struct HeldImage {
    std::unique_ptr<PropertySet> props;
    std::shared_ptr<Image> image;
    std::size_t fetch_index;
  };
  double time_ = 0.0;
  mutable std::mutex log_mutex_;
  std::vector<ActionRecord> actions_;
  std::vector<ImageFetch> fetches_;
  std::map<PropertySet*, HeldImage> held_;
  std::unique_ptr<Interact> overlay_;
};

// ---------------------------------------------------------------------------------------
// Interacts (the effect overlay)

struct DrawOptions {
  int width = 256;   // viewport in pixels
  int height = 256;
  OfxPointD origin = {0.0, 0.0};       // canonical coordinates of the viewport's lower left
  OfxPointD pixel_scale = {1.0, 1.0};  // canonical units per screen pixel
  std::array<double, 3> background = {0.0, 0.0, 0.0};
  std::optional<double> time;          // default: the instance's time
  OfxPointD render_scale = {1.0, 1.0};
};

struct PenOptions : DrawOptions {
  OfxPointD position = {0.0, 0.0};  // canonical
  double pressure = 1.0;
};

// RGBA8 pixels read back after a draw, bottom row first (OpenGL order).
struct Framebuffer {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  std::array<unsigned char, 4> pixel(int x, int y) const;  // x right, y up; throws outside
  // The pixel covering a canonical point for the DrawOptions of the draw.
  static OfxPointI to_pixel(const DrawOptions& options, OfxPointD canonical);
};

struct DrawResult {
  bool available = false;  // false: no OpenGL; nothing was sent to the plug-in
  std::string error;       // why not available
  OfxStatus status = kOfxStatReplyDefault;
  Framebuffer pixels;
  std::array<float, 16> projection_after{};  // GL_PROJECTION_MATRIX after the action
  std::array<float, 16> projection_before{};  // the projection the host set up
};

class Interact {
 public:
  Interact(const Interact&) = delete;
  Interact& operator=(const Interact&) = delete;
  ~Interact();  // sends DestroyInstance

  OfxInteractHandle handle() { return reinterpret_cast<OfxInteractHandle>(this); }
  PropertySet& properties() { return *props_; }
  Instance& effect() { return *effect_; }

  // Clears the viewport to the background colour, sets the projection so that canonical
  // coordinates map to pixels, sends the draw action and reads the pixels back.
  DrawResult draw(const DrawOptions& options = {});
  OfxStatus pen_motion(const PenOptions& options);
  OfxStatus pen_down(const PenOptions& options);
  OfxStatus pen_up(const PenOptions& options);
  OfxStatus key_down(int key_symbol, const std::string& key_string);
  OfxStatus key_up(int key_symbol, const std::string& key_string);
  OfxStatus key_repeat(int key_symbol, const std::string& key_string);
  OfxStatus gain_focus(const DrawOptions& options = {});
  OfxStatus lose_focus(const DrawOptions& options = {});

  int redraw_requests() const;  // interactRedraw calls
  int swap_requests() const;    // interactSwapBuffers calls
  void clear_counts();

  // Whether this build can draw: creates the OpenGL context on first use. `why` gets the
  // reason when not.
  static bool gl_available(std::string* why = nullptr);

  static Interact* from_handle(OfxInteractHandle handle);

 private:
  friend class Instance;
  friend struct HostState;
  Interact(Instance* effect, OfxPluginEntryPoint* entry);
  std::unique_ptr<PropertySet> args(const DrawOptions& options);
  OfxStatus pen(const char* action, const PenOptions& options);
  OfxStatus key(const char* action, int sym, const std::string& text);
  std::uint32_t magic_;
  Instance* effect_;
  OfxPluginEntryPoint* entry_;
  std::unique_ptr<PropertySet> props_;
  mutable std::mutex mutex_;
  int redraws_ = 0;
  int swaps_ = 0;
};

// ---------------------------------------------------------------------------------------
// Plug-ins

class Plugin {
 public:
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();  // destroys the instances, sends Unload, closes the binary

  Host& host() { return *host_; }
  const std::string& binary_path() const { return binary_; }
  const std::string& bundle_path() const { return bundle_; }  // "" for a .ofx outside a bundle
  const std::string& identifier() const { return identifier_; }
  unsigned int version_major() const { return major_; }
  unsigned int version_minor() const { return minor_; }
  int plugin_count() const { return count_; }  // OfxGetNumberOfPlugins
  OfxPluginEntryPoint* main_entry() const { return entry_; }

  Effect& descriptor() { return *descriptor_; }  // from Describe
  std::vector<std::string> supported_contexts() const;
  // DescribeInContext, once per context. Throws ActionError when it fails, Error when the
  // plug-in does not list the context.
  Effect& describe_in_context(const std::string& context);
  // Creates an instance: DescribeInContext when not yet done, then CreateInstance.
  Instance& create_instance(const std::string& context = kOfxImageEffectContextFilter);
  // The same as a project load does it: `restore` sets the saved parameter values on the
  // new instance (Param setters) before CreateInstance is sent.
  Instance& create_instance(const std::string& context, const std::function<void(Instance&)>& restore);
  void destroy_instance(Instance& instance);
  std::vector<Instance*> instances();

  std::vector<ActionRecord> actions() const;  // Load, Describe, DescribeInContext, ...

 private:
  friend class Host;
  friend class Instance;
  friend class Interact;
  friend struct HostState;
  Plugin(Host* host, const std::string& path, int index);
  void open(const std::string& path, int index);
  void close();
  // Removes the configured omitted_descriptor_properties from a descriptor.
  void omit_properties(Effect& descriptor) const;
  // Runs an action on the effect's main entry, or on `entry` (an interact's) when given.
  OfxStatus call(const char* action, const void* handle, PropertySet* in, PropertySet* out,
                 OfxPluginEntryPoint* entry = nullptr);
  Host* host_;
  void* dl_ = nullptr;
  std::string binary_;
  std::string bundle_;
  std::string identifier_;
  unsigned int major_ = 0;
  unsigned int minor_ = 0;
  int count_ = 0;
  OfxPlugin* record_ = nullptr;
  OfxPluginEntryPoint* entry_ = nullptr;
  bool loaded_ = false;
  std::unique_ptr<Effect> descriptor_;
  std::map<std::string, std::unique_ptr<Effect>> contexts_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::unique_ptr<Interact> overlay_descriptor_;
  OfxStatus overlay_describe_status_ = kOfxStatReplyDefault;
  mutable std::mutex log_mutex_;
  std::vector<ActionRecord> actions_;
};

// ---------------------------------------------------------------------------------------
// The host

class Host {
 public:
  explicit Host(const HostConfig& config = HostConfig());
  ~Host();  // unloads every plug-in
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const HostConfig& config() const;
  // Replaces the configuration and rebuilds the host descriptor. Plug-ins read the
  // descriptor when they load, so set it before load().
  void set_config(const HostConfig& config);
  PropertySet& descriptor();  // the host property set (OfxHost::host)
  OfxHost* ofx_host();
  const void* fetch_suite(const char* name, int version);

  // Loads a .ofx file or a NAME.ofx.bundle directory: dlopen, version check of the entry
  // points, the plug-in record (API and version), setHost, Load, Describe. Throws LoadError.
  Plugin& load(const std::string& path, int index = 0);
  void unload(Plugin& plugin);
  // The binary inside a bundle directory for this line's architecture; other paths as given.
  static std::string binary_path(const std::string& path);

  Faults& faults();  // change between actions, not during a render
  void reset_fault_counters();
  int abort_queries() const;

  MemoryStats memory() const;
  void reset_memory_peak();  // peak_bytes = live_bytes

  std::vector<Message> messages() const;
  std::vector<ProgressEvent> progress() const;
  double timeline_time() const;  // last gotoTime, else the configured time
  int multithread_calls() const;  // multiThread suite calls that ran threads
  unsigned int max_threads_seen() const;  // most threads one multiThread call used
  std::size_t worker_threads() const;  // threads the host keeps for multiThread (0 before use)
  void clear_logs();

  HostState& state() { return *state_; }

 private:
  std::unique_ptr<HostState> state_;
};

}  // namespace qvhost
