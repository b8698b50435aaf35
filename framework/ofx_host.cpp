/*
 * Implements OFXHost, which adapts the effect's host-neutral hooks to the OpenFX Support library.
 * Instance actions record the action time, turn the host's double rectangles and fetched images
 * into clamped integer PixelRect and ImageView values, and call the effect's input_region,
 * parameter_changed and render_images hooks. While render_images runs, the effect may call
 * parallel_for, which stores a Task and an iteration counter under task_mutex; the host's threads
 * then claim iterations in multiThreadFunction. progress reads the same shared_status, so a task
 * on a worker can see a failure stored by another iteration. allocate and release keep host image
 * memory in a map under allocation_mutex, and the destructor frees whatever is left.
 */
#include "framework/ofx_host.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The failure code thrown to the host by render, and stored by tasks that throw anything other
// than std::bad_alloc.
constexpr int kStatusFailed = kOfxStatFailed;

// The host name is fetched and compared on every call; make_view uses the answer to decide how to
// read the render scale.
bool is_fusion() { return ofx_host_name() == "com.eyeonline.Fusion"; }

}  // namespace

std::string ofx_host_name() {
  const OFX::ImageEffectHostDescription* description = OFX::getImageEffectHostDescription();
  // Without a host description the name is empty, so comparisons against a host name simply fail.
  return description ? description->hostName : std::string();
}

int clamp_to_int(double value) {
  // NaN is tested first because every comparison with it is false and casting it to int is
  // undefined. Out-of-range values then clamp, and anything else truncates toward zero: 3e9 gives
  // INT_MAX and -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

int clamp_to_int(std::int64_t value) {
  // Used for differences of two int coordinates, which can exceed int: 2147483647 - (-10) clamps
  // to INT_MAX.
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The description argument is dropped, and the base host receives an empty string in its place.
OFXHost::OFXHost(const std::string& label, const std::string& grouping, const std::string& /*description*/,
                 int i1, int i2, int i3, OfxImageEffectHandle handle)
    : QuorvandelHost(label, grouping, i1, i2, i3, std::string()),
      OFX::ImageEffect(handle),
      OFX::MultiThread::Processor() {}

OFXHost::~OFXHost() {
  // Frees each ImageMemory whose block the effect never released, under the same lock that
  // allocate and release take.
  std::lock_guard<std::recursive_mutex> lock(allocation_mutex);
  for (auto& entry : allocations) delete entry.second;
  allocations.clear();
}

// ---- time and hooks --------------------------------------------------------------------

double OFXHost::current_time() { return action_time; }

double OFXHost::frame_rate() { return getFrameRate(); }

// A fixed range of 0 to 100, whatever the clips hold.
void OFXHost::time_range(double* first, double* last) {
  *first = 0.0;
  *last = 100.0;
}

// 0 is the success code that hooks, tasks and shared_status are compared against.
int OFXHost::status_ok() { return 0; }

int OFXHost::status_out_of_memory() { return kOfxStatErrMemory; }

void OFXHost::changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
  // Set before the hook runs, so current_time answers the time of this change while the hook is
  // working.
  action_time = args.time;
  parameter_changed(args, paramName);
}

void OFXHost::apply_initial_states() noexcept {
  try {
    const double time = timeLineGetTime();
    action_time = time;
    // The timeline time stands in for an action time. The empty name tells the hook that no single
    // parameter changed.
    parameter_changed(OFX::InstanceChangedArgs{OFX::eChangePluginEdit, time, {1.0, 1.0}}, std::string());
  } catch (...) {
    // Only the greying of controls is at stake: the instance stays usable.
  }
}

void OFXHost::changedClip(const OFX::InstanceChangedArgs& args, const std::string& clipName) {
  action_time = args.time;
  // Clip changes reach the same hook through changedParam, with the clip name standing in for the
  // parameter name.
  changedParam(args, clipName);
}

// ---- regions ---------------------------------------------------------------------------

void OFXHost::fill_geometry(double at, double render_scale_x, double render_scale_y, OFX::Clip*& src,
                            PixelRect& bounds, ClipGeometry& geometry, OfxRectD& rod) {
  src = fetchClip(source_clip_name());
  rod = src->getRegionOfDefinition(at);
  geometry.pixel_aspect = src->getPixelAspectRatio();
  geometry.render_scale_x = render_scale_x;
  geometry.render_scale_y = render_scale_y;
  // Width and height are differences of the region of definition, truncated after subtraction. For
  // example, rod (0.5, 0, 1920.7, 1080) gives width 1920, and bounds x1 0, x2 1920.
  geometry.width = clamp_to_int(rod.x2 - rod.x1);
  geometry.height = clamp_to_int(rod.y2 - rod.y1);
  bounds.x1 = clamp_to_int(rod.x1);
  bounds.x2 = clamp_to_int(rod.x2);
  bounds.y1 = clamp_to_int(rod.y1);
  bounds.y2 = clamp_to_int(rod.y2);
}

bool OFXHost::getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) {
  OFX::Clip* src = nullptr;
  PixelRect bounds{};
  ClipGeometry geometry;
  OfxRectD r{};
  fill_geometry(args.time, args.renderScale.x, args.renderScale.y, src, bounds, geometry, r);
  PixelRect region = bounds;
  ClipGeometry first = geometry;
  ClipGeometry second = geometry;
  // The hook starts from the source bounds and rewrites region for the output clip. first and
  // second are copies it may alter, and they are not read back here.
  input_region(output_clip_name(), &region, bounds, &first, &second, geometry);
  // The hook works top-down; mirror its answer back inside the source's region.
  const std::int64_t mirror = static_cast<std::int64_t>(bounds.y1) + bounds.y2;
  // The y sum is taken in 64 bits. With source bounds y1 0 and y2 1080, a hook answer of y1 100,
  // y2 300 becomes rod y1 780, y2 980.
  rod.x1 = region.x1;
  rod.y1 = static_cast<double>(mirror - region.y2);
  rod.x2 = region.x2;
  rod.y2 = static_cast<double>(mirror - region.y1);
  return true;
}

void OFXHost::getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                                   OFX::RegionOfInterestSetter& rois) {
  OFX::Clip* src = nullptr;
  PixelRect bounds{};
  ClipGeometry geometry;
  OfxRectD r{};
  fill_geometry(args.time, args.renderScale.x, args.renderScale.y, src, bounds, geometry, r);
  PixelRect region{};
  // The host's requested output area is truncated to int and handed to the hook, which rewrites it
  // into the area needed from the source.
  region.x1 = clamp_to_int(args.regionOfInterest.x1);
  region.x2 = clamp_to_int(args.regionOfInterest.x2);
  region.y1 = clamp_to_int(args.regionOfInterest.y1);
  region.y2 = clamp_to_int(args.regionOfInterest.y2);
  ClipGeometry first = geometry;
  ClipGeometry second = geometry;
  input_region(source_clip_name(), &region, bounds, &first, &second, geometry);
  // Not mirrored, and only the source gets a region; layer clips keep the host's default.
  OfxRectD roi{static_cast<double>(region.x1), static_cast<double>(region.y1), static_cast<double>(region.x2),
               static_cast<double>(region.y2)};
  rois.setRegionOfInterest(*src, roi);
}

// ---- render road -----------------------------------------------------------------------

ImageView OFXHost::make_view(OFX::Image& image, OFX::Clip& clip, std::int64_t source_height) const {
  ImageView view;
  const OfxRectI& b = image.getBounds();
  view.data = image.getPixelData();
  view.width = clamp_to_int(static_cast<std::int64_t>(b.x2) - b.x1);
  view.height = clamp_to_int(static_cast<std::int64_t>(b.y2) - b.y1);
  view.x_offset = b.x1;
  // Converts to a top-down offset measured against the source height. With a source height of 1080
  // and an image top b.y2 of 1080, y_offset is 0.
  view.y_offset = clamp_to_int(source_height - b.y2);
  view.row_bytes = image.getRowBytes();
  switch (clip.getPixelDepth()) {
    case OFX::eBitDepthUByte: view.bits_per_channel = 8; break;
    case OFX::eBitDepthUShort: view.bits_per_channel = 16; break;
    case OFX::eBitDepthFloat: view.bits_per_channel = 32; break;
    // An unlisted depth leaves 0, which dispatch_render_depth treats as nothing to render.
    default: view.bits_per_channel = 0; break;
  }
  // The full size is the fetched image itself, since tiles and multi-resolution are declared
  // unsupported.
  view.full_width = view.width;
  view.full_height = view.height;
  view.pixel_aspect = image.getPixelAspectRatio();
  const OfxPointD& scale = image.getRenderScale();
  if (is_fusion()) {
    // Fusion hands the render scale the other way round.
    view.render_scale_x = 1.0 / scale.x;
    view.render_scale_y = 1.0 / scale.y;
  } else {
    view.render_scale_x = scale.x;
    view.render_scale_y = scale.y;
  }
  view.valid = true;
  // Everything except an explicit unpremultiplied state, opaque included, counts as premultiplied.
  view.premultiplied = image.getPreMultiplication() != OFX::eImageUnPreMultiplied;
  return view;
}

void OFXHost::render(const OFX::RenderArguments& args) {
  action_time = args.time;
  // Images are released on every way out, the output before the source.
  OFX::Clip* source_clip = fetchClip(source_clip_name());
  std::unique_ptr<OFX::Image> source(source_clip->fetchImage(args.time));
  OFX::Clip* output_clip = fetchClip(output_clip_name());
  std::unique_ptr<OFX::Image> output(output_clip->fetchImage(args.time));
  // Returning here renders nothing and reports success; the unique_ptrs release whichever image
  // was fetched.
  if (!source || !output) return;

  const OfxRectI& sb = source->getBounds();
  // One source height serves the source, the output and every layer, so all their y offsets are
  // measured from the same top edge.
  const std::int64_t source_height = static_cast<std::int64_t>(sb.y2) - sb.y1;
  ImageView source_view = make_view(*source, *source_clip, source_height);
  ImageView output_view = make_view(*output, *output_clip, source_height);

  LayerMap layers;
  int status;
  {
    // Owns the fetched layer images until render_images returns, because the views in layers point
    // into their pixel data.
    std::vector<std::unique_ptr<OFX::Image>> layer_images;
    for (xParameterBase* entry : *parameters()) {
      xLayer* layer = dynamic_cast<xLayer*>(entry);
      if (!layer) continue;
      ImageView view;
      // A layer that is not declared to the host has no clip: it stays empty.
      if (!layer->def.not_host_parameter) {
        OFX::Clip* clip = fetchClip(layer->def.name);
        if (clip->isConnected()) {
          std::unique_ptr<OFX::Image> image(clip->fetchImage(args.time));
          if (image) {
            view = make_view(*image, *clip, source_height);
            layer_images.push_back(std::move(image));
          }
        }
      }
      // Every xLayer gets an entry under its name, default-constructed when nothing was fetched.
      layers[layer->def.name] = view;
    }
    status = render_images(args, source_view, output_view, layers);
  }

  // Out of memory is thrown before progress and the resets run; the unique_ptrs still release both
  // images while unwinding.
  if (status == status_out_of_memory()) throw std::bad_alloc();
  progress(1, 1, 0);
  output.reset();
  source.reset();
  // An abort ends the render as done; any other failure is the host's to know about.
  if (status != status_ok() && status != status_aborted) throw OFX::Exception::Suite(kStatusFailed);
}

// ---- host services ---------------------------------------------------------------------

int OFXHost::progress(int done, int total, int /*threadID*/) {
  // Called from the host's worker threads too; nothing may escape from here.
  try {
    // A total of 0 reports 0 instead of dividing by zero.
    progressUpdate(total != 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
  } catch (...) {
  }
  try {
    // Only spawned threads consult shared_status, so a task running on a worker sees a failure
    // stored by another iteration.
    if (OFX::MultiThread::isSpawnedThread()) {
      std::lock_guard<std::recursive_mutex> lock(task_mutex);
      if (shared_status != status_ok()) return shared_status;
    }
  } catch (...) {
  }
  try {
    // The abort query comes last, so a stored failure takes precedence over status_aborted.
    if (abort()) return status_aborted;
  } catch (...) {
  }
  return status_ok();
}

void* OFXHost::allocate(unsigned int bytes) {
  std::lock_guard<std::recursive_mutex> lock(allocation_mutex);
  OFX::ImageMemory* memory = nullptr;
  try {
    // Each block handed out is the locked pointer of one ImageMemory, recorded in allocations so
    // that release and the destructor can find its owner. On failure nothing is recorded and null
    // is returned.
    memory = new OFX::ImageMemory(static_cast<std::size_t>(bytes), this);
    void* block = memory->lock();
    if (!block) {
      delete memory;
      return nullptr;
    }
    allocations[block] = memory;
    return block;
  } catch (...) {
    delete memory;
    return nullptr;
  }
}

void OFXHost::release(void* block) {
  std::lock_guard<std::recursive_mutex> lock(allocation_mutex);
  auto found = allocations.find(block);
  // Blocks that are unknown or null, including a second release of the same block, are ignored.
  if (found == allocations.end()) return;
  delete found->second;
  allocations.erase(found);
}

int OFXHost::parallel_for(int count, const Task* task) {
  {
    std::lock_guard<std::recursive_mutex> lock(task_mutex);
    // The shared state is reset under the lock before any host thread starts. A null task resets
    // that state and returns success without running anything.
    shared_status = status_ok();
    next_iteration = 0;
    task_iterations = count;
    if (task) running_task = *task;
  }
  if (!task) return status_ok();
  int failure = status_ok();
  try {
    // 0 leaves the thread count to the Support library's default, and the call returns once the
    // threads' multiThreadFunction calls have returned.
    multiThread(0);
  } catch (const std::bad_alloc&) {
    failure = status_out_of_memory();
  } catch (...) {
    failure = kStatusFailed;
  }
  std::lock_guard<std::recursive_mutex> lock(task_mutex);
  // A failure from the call itself overrides any status a task stored; otherwise the status stored
  // by a failing task, if any, is returned.
  if (failure != status_ok()) shared_status = failure;
  return shared_status;
}

void OFXHost::multiThreadFunction(unsigned int threadIndex, unsigned int /*threadMax*/) {
  // Runs on the host's threads: a throwing task is stored as a failure, never rethrown.
  for (;;) {
    int index;
    {
      std::lock_guard<std::recursive_mutex> lock(task_mutex);
      // Each pass claims the next index under the lock, so with a count of 3 the threads between
      // them run indices 0, 1 and 2 once each. The claim comes before the status check.
      index = next_iteration;
      if (index >= task_iterations) return;
      next_iteration = index + 1;
      if (shared_status != status_ok()) return;
    }
    int result;
    try {
      // The task runs outside the lock, so iterations on different threads overlap.
      result = running_task.run(index, task_iterations, static_cast<int>(threadIndex));
    } catch (const std::bad_alloc&) {
      result = status_out_of_memory();
    } catch (...) {
      result = kStatusFailed;
    }
    if (result != status_ok()) {
      std::lock_guard<std::recursive_mutex> lock(task_mutex);
      shared_status = result;
    }
  }
}

// ---- binding ---------------------------------------------------------------------------

void OFXHost::bind_parameters() {
  // createInstance calls this right after construction, before apply_initial_states runs any hook.
  for (xParameterBase* entry : *parameters()) {
    const xParameterDef& def = entry->definition();
    if (!def.not_host_parameter) {
      if (xRGBA* colour = dynamic_cast<xRGBA*>(entry)) {
        // The same alpha_id test decides between RGB and RGBA in describe_effect_in_context, so
        // the fetch asks for the type that was defined.
        if (colour->def.alpha_id < 0)
          colour->rgb = fetchRGBParam(def.name);
        else
          colour->rgba = fetchRGBAParam(def.name);
      } else if (xIntSlider* slider = dynamic_cast<xIntSlider*>(entry)) {
        slider->param = fetchIntParam(def.name);
      } else if (xFloat* value = dynamic_cast<xFloat*>(entry)) {
        value->param = fetchDoubleParam(def.name);
      } else if (xAngle* angle = dynamic_cast<xAngle*>(entry)) {
        angle->param = fetchDoubleParam(def.name);
      } else if (xCheckbox* checkbox = dynamic_cast<xCheckbox*>(entry)) {
        checkbox->param = fetchBooleanParam(def.name);
      } else if (xChoice* choice = dynamic_cast<xChoice*>(entry)) {
        choice->param = fetchChoiceParam(def.name);
      } else if (xLayer* layer = dynamic_cast<xLayer*>(entry)) {
        layer->clip = fetchClip(def.name);
      } else if (xPoint2d* point = dynamic_cast<xPoint2d*>(entry)) {
        point->param = fetchDouble2DParam(def.name);
      }
    }
    // Every entry deriving from xParameterBaseOFX gets this host, including entries not declared
    // to the host.
    if (xParameterBaseOFX* bound = dynamic_cast<xParameterBaseOFX*>(entry)) bound->host = this;
  }
}
