// OFXHost: the host abstraction implemented on the OpenFX Support library. It is also the
// effect instance the library dispatches the instance actions to, and the processor the
// host's multithread suite runs the parallel loop on.
//
// Every effect completes it after one pattern (the glow as example):
//
//   class GlowParameters : public xParameterList { ... members, listed in order ... };
//
//   template <class H>
//   class GlowHost : public H, public GlowParameters {
//    public:
//     template <class... Args>
//     explicit GlowHost(Args&&... args) : H(std::forward<Args>(args)...) {}
//     ParameterList* parameters() override { return this; }
//     void parameter_changed(const OFX::InstanceChangedArgs&, const std::string&) override;
//   };
//
//   class GlowOFXHost : public GlowHost<OFXHost> {
//    public:
//     GlowOFXHost(OfxImageEffectHandle handle, const std::string& label, const std::string& grouping,
//                 const std::string& description, int i1, int i2, int i3)
//         : GlowHost<OFXHost>(label, grouping, description, i1, i2, i3, handle) {}
//     int render_images(const OFX::RenderArguments&, ImageView& source, ImageView& output,
//                       LayerMap& layers) override {
//       return dispatch_render_depth(*this, source, output, layers);
//     }
//     template <class C_Channel>  // unsigned char, unsigned short, float
//     int render_depth(ImageView& source, ImageView& output, LayerMap& layers);
//   };
//
// and registers OFXHostFactory<GlowOFXHost, GlowParameters> (framework/ofx_host_factory.h).
#ifndef QV_FRAMEWORK_OFX_HOST_H
#define QV_FRAMEWORK_OFX_HOST_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/image_view.h"
#include "framework/quorvandel_host.h"
#include "framework/runtime_parameters.h"
#include "ofxsImageEffect.h"
#include "ofxsMemory.h"
#include "ofxsMultiThread.h"

class OFXHost : public QuorvandelHost, public OFX::ImageEffect, public OFX::MultiThread::Processor {
 public:
  // Status a task or the abort query reports when the host asks the render to stop.
  static constexpr int status_aborted = QuorvandelStatus::aborted;

  OFXHost(const std::string& label, const std::string& grouping, const std::string& description,
          int i1, int i2, int i3, OfxImageEffectHandle handle);
  ~OFXHost() override;

  OFXHost(const OFXHost&) = delete;
  OFXHost& operator=(const OFXHost&) = delete;

  // Host abstraction.
  int progress(int done, int total, int threadID) override;
  void* allocate(unsigned int bytes) override;
  void release(void* block) override;
  int parallel_for(int iterations, const Task* task) override;
  double current_time() override;
  double frame_rate() override;
  void time_range(double* first, double* last) override;
  int status_ok() override;
  int status_out_of_memory() override;

  // Support library instance actions.
  void changedClip(const OFX::InstanceChangedArgs& args, const std::string& clipName) override;
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;
  void render(const OFX::RenderArguments& args) override;
  bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) override;
  void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                            OFX::RegionOfInterestSetter& rois) override;
  void multiThreadFunction(unsigned int threadIndex, unsigned int threadMax) override;

  // The effect's render: picks its render_depth by source.bits_per_channel.
  virtual int render_images(const OFX::RenderArguments& args, ImageView& source, ImageView& output,
                            LayerMap& layers) = 0;

  // Attaches every listed runtime parameter to its OpenFX parameter or clip.
  void bind_parameters();

  // Runs the parameter_changed hook once for a new instance, its parameters bound, with
  // an empty name: hosts send no instance-changed action when they create an instance or
  // load a project, so the enabled states its values imply would show only after the
  // first edit. A failing hook leaves the definitions' states and never fails the
  // creation.
  void apply_initial_states() noexcept;

 private:
  ImageView make_view(OFX::Image& image, OFX::Clip& clip, std::int64_t source_height) const;
  void fill_geometry(double time, double render_scale_x, double render_scale_y, OFX::Clip*& src,
                     PixelRect& bounds, ClipGeometry& geometry, OfxRectD& rod);

  std::map<void*, OFX::ImageMemory*> allocations;
  double action_time = 0.0;
  std::recursive_mutex allocation_mutex;
  Task running_task{};
  int shared_status = 0;
  std::recursive_mutex task_mutex;
  int next_iteration = 0;
  int task_iterations = 0;
};

// The running host's name ("" when the host gave no description).
std::string ofx_host_name();

// Double to int for pixel coordinates: truncation toward zero, limited to the int range
// (not-a-number gives 0).
int clamp_to_int(double value);

// An angle as hosts show it (degrees) in radians: degrees / 360 x 2 pi, in that order.
constexpr double kTwoPi = 6.283185307179586;
inline double radians(double degrees) { return degrees / 360 * kTwoPi; }
int clamp_to_int(std::int64_t value);

// Dispatch of render_images every effect instance uses: 8, 16 and 32 bits per channel
// go to the effect's render_depth for unsigned char, unsigned short and float; any other
// depth renders nothing and reports success.
template <class Effect>
int dispatch_render_depth(Effect& effect, ImageView& source, ImageView& output, LayerMap& layers) {
  switch (source.bits_per_channel) {
    case 8:
      return effect.template render_depth<unsigned char>(source, output, layers);
    case 16:
      return effect.template render_depth<unsigned short>(source, output, layers);
    case 32:
      return effect.template render_depth<float>(source, output, layers);
    default:
      return 0;
  }
}

#endif
