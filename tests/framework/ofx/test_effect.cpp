// A test effect built with the framework the way every effect is: a parameter set, an
// effect host template, an instance class, a factory and the registration. It renders
// nothing; it writes what reached it (views, values, loop and memory results) as lines
// to the file named by QV_TEST_EFFECT_RECORD, and answers with the status the test asks
// for through its parameters.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ofx_host.h"
#include "framework/ofx_host_factory.h"
#include "framework/runtime_parameters.h"
#ifdef QV_TEST_EFFECT_OVERLAY
#include <GL/gl.h>

#include "framework/point_interact.h"
#endif

namespace {

// Each call opens the file in append mode, writes one line and closes it again, so the lines keep
// the order of the calls and no file stays open between them. Without the variable, or when the
// file cannot be opened, the line is dropped without any error.
void record(const std::string& line) {
  const char* path = std::getenv("QV_TEST_EFFECT_RECORD");
  if (!path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

// Tests read this line by field position: name, the data address, then the geometry and flags in a
// fixed order. The address is printed as an integer so a test can tell whether two views share one
// buffer.
std::string describe_view(const std::string& name, const ImageView& v) {
  std::ostringstream out;
  // Seventeen significant digits let a double such as a render scale print exactly enough to
  // compare its value.
  out.precision(17);
  out << name << ' ' << static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v.data)) << ' '
      << v.width << ' ' << v.height << ' ' << v.x_offset << ' ' << v.y_offset << ' ' << v.row_bytes << ' '
      << v.bits_per_channel << ' ' << v.full_width << ' ' << v.full_height << ' ' << v.pixel_aspect << ' '
      << v.render_scale_x << ' ' << v.render_scale_y << ' ' << v.valid << ' ' << v.premultiplied;
  return out.str();
}

}  // namespace

// ---- parameter set ---------------------------------------------------------------------

class TestParameters : public xParameterList {
 public:
  // Members are declared in the same order they are pushed below, and the third argument of each
  // definition counts up from 1 to 23 in that order.
  xGroup outer;
  xFloat span_1;
  xFloat span_5;
  xGroup inner;
  xFloat span_100;
  xAngle angle;
  xGroupEnd inner_end;
  xFloat unbounded;
  xGroupEnd outer_end;
  xIntSlider render_status;
  xIntSlider loop_count;
  xIntSlider fail_index;
  xIntSlider fail_status;
  xIntSlider blocks;
  xIntSlider block_bytes;
  xCheckbox keep_blocks;
  xCheckbox shrink_region;
  xChoice mode;
  xRGBA tint;
  xRGBA tint_alpha;
  xLayer matte;
  xLayer ghost;
  xPoint2d origin;

  TestParameters() {
    outer.def = xGroupDef("-> Outer...", "outer group", 1);
    span_1.def = xFloatDef("span one", "", 2, 3, 0.25, 0.0, 1.0, -10.0, 10.0);
    span_1.def.hint = "a slider over one unit";
    span_5.def = xFloatDef("span five", "", 3, 2, 1.0, 0.0, 5.0, 0.0, 50.0);
    inner.def = xGroupDef("-> Inner...", "inner group", 4);
    span_100.def = xFloatDef("span hundred", "", 5, 2, 10.0, 0.0, 100.0, -1000.0, 1000.0);
    angle.def = xAngleDef("angle", "", 6, 1, 45.0, 0.0, 360.0, -DBL_MAX, DBL_MAX);
    inner_end.def = xGroupEndDef("", "", 7);
    // Both ranges reach to plus and minus DBL_MAX, so this value has no effective bound.
    unbounded.def = xFloatDef("unbounded", "", 8, 2, 0.0, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX);
    outer_end.def = xGroupEndDef("", "", 9);
    render_status.def = xIntSliderDef("render status", "", 10, 0, 0, 20, 0, 1000);
    loop_count.def = xIntSliderDef("iterations", "", 11, 0, 0, 100, 0, 100000);
    // With the default of -1, no chunk fails as long as chunks are numbered from zero.
    fail_index.def = xIntSliderDef("fail index", "", 12, -1, -1, 100, -1, 100000);
    // A lower bound of -1 allows the negative value that makes loop_chunk throw instead of
    // returning a status.
    fail_status.def = xIntSliderDef("fail status", "", 13, 0, -1, 20, -1, 1000);
    blocks.def = xIntSliderDef("blocks", "", 14, 0, 0, 10, 0, 100);
    // The minimum of 1 keeps the byte count positive before take_memory casts it to unsigned int.
    block_bytes.def = xIntSliderDef("block bytes", "", 15, 1024, 1, 65536, 1, 1 << 30);
    keep_blocks.def = xCheckboxDef("keep blocks", "", 16, false);
    shrink_region.def = xCheckboxDef("shrink region", "", 17, false);
    mode.def = xChoiceDef("mode", "", 18, 2);
    mode.def.options.push_back("first");
    mode.def.options.push_back("second");
    mode.def.options.push_back("third");
    tint.def = xRGBADef("tint", "", 19, "", -1, 0.1, 0.2, 0.3, 0.4);
    tint_alpha.def = xRGBADef("tint alpha", "", 20, "alpha", 0, 0.5, 0.6, 0.7, 0.25);
    matte.def = xLayerDef("matte layer", "matte", 21, false, true);
    ghost.def = xLayerDef("ghost layer", "ghost", 22, false, false);
    // The "values" line prints this layer's is_connected next to the matte's, so a test can
    // compare the two layers.
    ghost.def.not_host_parameter = true;
    origin.def = xPoint2dDef("origin", "origin", 23, 0.5, 0.5);

    // The list order mirrors the declarations, so each group and its group end bracket the
    // parameters listed between them.
    for (xParameterBase* p : std::initializer_list<xParameterBase*>{
             &outer, &span_1, &span_5, &inner, &span_100, &angle, &inner_end, &unbounded, &outer_end,
             &render_status, &loop_count, &fail_index, &fail_status, &blocks, &block_bytes, &keep_blocks,
             &shrink_region, &mode, &tint, &tint_alpha, &matte, &ghost, &origin})
      push_back(p);
  }
};

// ---- effect host -----------------------------------------------------------------------

template <class H>
class TestHost : public H, public TestParameters {
 public:
  // Bases are built in the order listed, so H's constructor runs before any TestParameters member
  // exists. All arguments go to H.
  template <class... Args>
  explicit TestHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  // The host's parameter list is this same object, so whatever fills the list fills these members.
  ParameterList* parameters() override { return this; }

  // Records each change with the instance's time and the point as the effect reads it.
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& name) override {
    std::ostringstream out;
    out.precision(17);
    // If get_value does not write the coordinates, the line shows -1 -1.
    double x = -1, y = -1;
    origin.get_value(&x, &y);
    out << "changed " << name << ' ' << this->current_time() << ' ' << x << ' ' << y;
    record(out.str());
    // Lets a test make the hook fail after it recorded its call.
    if (std::getenv("QV_TEST_EFFECT_BREAK_CHANGED")) throw std::runtime_error("the hook failed");
  }

  // With "shrink region" the effect needs and defines rows 10 to 20 (top-down) only.
  void input_region(const std::string& /*clip_name*/, PixelRect* region, PixelRect /*bounds*/,
                    ClipGeometry* /*source*/, ClipGeometry* /*output*/, ClipGeometry /*geometry*/) override {
    // When the checkbox is off, the region stays exactly as the caller passed it.
    if (!shrink_region.get_value()) return;
    region->y1 = 10;
    region->y2 = 20;
  }
};

// ---- effect instance -------------------------------------------------------------------

#ifdef QV_TEST_EFFECT_OVERLAY
class TestInteract : public PointInteract {
 public:
  TestInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : PointInteract(handle, effect) {
    // The name has to match the point parameter's name for the interact to find it, which is why
    // renaming that parameter breaks binding.
    set_point_param("origin");
  }

  // Records the projection the overlay leaves behind.
  bool draw(const OFX::DrawArgs& args) override {
    const bool drawn = PointInteract::draw(args);
    GLfloat matrix[16];
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    std::ostringstream out;
    out.precision(9);
    // In OpenGL's column-major layout, elements 10 and 14 are the depth scale and the depth offset
    // of the projection. Nine digits are enough to print a float exactly.
    out << "projection " << matrix[10] << ' ' << matrix[14];
    record(out.str());
    return drawn;
  }
};

// The descriptor names itself as its first template argument, and TestInteract as the interact it
// creates.
class TestOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<TestOverlayDescriptor, TestInteract> {};
#endif

class TestOFXHost : public TestHost<OFXHost> {
 public:
  // Arguments arrive with the handle first and are passed on with the handle last.
  TestOFXHost(OfxImageEffectHandle handle, const std::string& label, const std::string& grouping,
              const std::string& description, int i1, int i2, int i3)
      : TestHost<OFXHost>(label, grouping, description, i1, i2, i3, handle) {
    // Lets a test make binding fail: the point then names a parameter that was never declared.
    if (std::getenv("QV_TEST_EFFECT_BREAK_BINDING")) origin.def.name = "no such point";
  }

  // The destructor writes a "destroyed" line, so a test can check that the host tore the instance
  // down.
  ~TestOFXHost() override { record("destroyed"); }

#ifdef QV_TEST_EFFECT_OVERLAY
  static void describe_overlay(OFX::ImageEffectDescriptor& desc) {
    describe_point_overlay<TestOverlayDescriptor>(desc);
  }
#endif

  int render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                    LayerMap& layers) override {
    // dispatch_render_depth selects the render_depth instantiation, and its status is returned
    // unchanged.
    return dispatch_render_depth(*this, source, output, layers);
  }

  template <class C_Channel>
  int render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
    // The bit depth comes from the channel type's size, for example one byte gives "render 8" and
    // a float gives "render 32".
    record("render " + std::to_string(sizeof(C_Channel) * 8));
    record(describe_view("source", source));
    record(describe_view("output", output));
    // Each layer gets its own line, named "layer:" plus its map key.
    for (auto& layer : layers) record(describe_view("layer:" + layer.first, layer.second));
    record_values();
    record_unbound();
    {
      std::ostringstream out;
      double first = -1, last = -1;
      time_range(&first, &last);
      out << "time " << current_time() << ' ' << frame_rate() << ' ' << first << ' ' << last;
      record(out.str());
    }

    // Each stage runs only while the status is still ok: a failed loop skips the memory stage, and
    // the "render status" value replaces the status only after both succeed. Progress is then
    // reported as 1 of 3, 2 of 3 and 3 of 3 until a call returns something else.
    int status = status_ok();
    if (loop_count.get_value() > 0) status = run_loop();
    if (status == status_ok()) status = take_memory();
    if (status == status_ok()) {
      status = render_status.get_value();
      // Rows as a filter would report them; an abort stops the rows.
      for (int row = 0; row < 3 && status == status_ok(); ++row) status = progress(row + 1, 3, 0);
    }
    // The line is written just before returning, so the record ends with the exact status the host
    // gets.
    record("status " + std::to_string(status));
    return status;
  }

 private:
  void record_values() {
    std::ostringstream out;
    out.precision(17);
    // Every output starts at -1, so any value left unwritten shows as -1.
    double r = -1, g = -1, b = -1, ar = -1, ag = -1, ab = -1, x = -1, y = -1;
    tint.get_value(&r, &g, &b);
    tint_alpha.get_value(&ar, &ag, &ab);
    origin.get_value(&x, &y);
    out << "values " << span_1.get_value() << ' ' << angle.get_value() << ' ' << render_status.get_value() << ' '
        << keep_blocks.get_value() << ' ' << mode.get_value() << ' ' << r << ' ' << g << ' ' << b << ' '
        << tint.alpha() << ' ' << ar << ' ' << ag << ' ' << ab << ' ' << tint_alpha.alpha() << ' '
        << matte.is_connected() << ' ' << ghost.is_connected() << ' ' << x << ' ' << y;
    record(out.str());
  }

  // A parameter set nobody bound: what the effects read before binding.
  static void record_unbound() {
    // This set is never handed to a host. The two sets happen after the tint_alpha and origin
    // reads but before span_1 and tint's alpha are printed, so the line shows whether writes to an
    // unbound set stick.
    TestParameters unbound;
    double r = -1, g = -1, b = -1, x = -1, y = -1;
    unbound.tint_alpha.get_value(&r, &g, &b);
    unbound.origin.get_value(&x, &y);
    unbound.span_1.set_enabled(false);
    unbound.tint.set_value(1, 1, 1, 1);
    std::ostringstream out;
    out << "unbound " << unbound.span_1.get_value() << ' ' << unbound.angle.get_value() << ' '
        << unbound.loop_count.get_value() << ' ' << unbound.keep_blocks.get_value() << ' '
        << unbound.mode.get_value() << ' ' << unbound.matte.is_connected() << ' ' << unbound.tint.alpha() << ' '
        << r << ' ' << g << ' ' << b << ' ' << x << ' ' << y;
    record(out.str());
  }

  // Chunks may run on several threads, so the mutex guards the started list and the out-of-range
  // flag. The failing index and status are only written in run_loop before parallel_for starts and
  // are read here without the lock.
  int loop_chunk(int index, int count, int /*threadID*/) {
    {
      std::lock_guard<std::mutex> lock(loop_mutex);
      loop_started.push_back(index);
      // Any index at or past the count sets the flag, so a test can catch the loop handing out too
      // many indices.
      if (index >= count) loop_out_of_range = true;
    }
    if (index == failing_index) {
      // A negative "fail status" makes the task throw instead of answering.
      if (failing_status < 0) throw std::runtime_error("task failed");
      return failing_status;
    }
    return status_ok();
  }

  int run_loop() {
    // State is reset on each call, so a later render does not carry indices from an earlier loop.
    loop_started.clear();
    loop_out_of_range = false;
    failing_index = fail_index.get_value();
    failing_status = fail_status.get_value();
    const int count = loop_count.get_value();
    Task task = Task::make<&TestOFXHost::loop_chunk>(this);
    const int status = parallel_for(count, &task);
    std::ostringstream out;
    out << "loop " << status << ' ' << loop_out_of_range;
    // Indices are written in the order the chunks took the lock, not sorted.
    for (int index : loop_started) out << ' ' << index;
    record(out.str());
    return status;
  }

  int take_memory() {
    const int count = blocks.get_value();
    // With no blocks requested, no "memory" line is written at all.
    if (count <= 0) return status_ok();
    std::vector<void*> taken;
    int status = status_ok();
    for (int i = 0; i < count; ++i) {
      void* block = allocate(static_cast<unsigned int>(block_bytes.get_value()));
      // The first failed allocation stops the loop, so at most one request fails and the blocks
      // already taken are still counted.
      if (!block) {
        status = status_out_of_memory();
        break;
      }
      taken.push_back(block);
    }
    // A frame too large for a 32-bit byte count is refused without asking the host.
    void* huge = allocate_image(70000, 70000, 16);
    record(std::string("memory ") + std::to_string(taken.size()) + ' ' + (huge ? "huge" : "none"));
    release(huge);
    release(nullptr);
    if (!taken.empty()) release(taken.front());  // twice: the second is ignored
    // Blocks are kept only when every allocation succeeded. Even then the first block has already
    // been freed above, and on failure all taken blocks are freed.
    if (keep_blocks.get_value() && status == status_ok()) return status;
    for (void* block : taken) release(block);
    return status;
  }

  // These fields belong to one render call, and run_loop resets them before any chunk can read
  // them.
  std::mutex loop_mutex;
  std::vector<int> loop_started;
  bool loop_out_of_range = false;
  int failing_index = -1;
  int failing_status = 0;
};

// ---- registration ----------------------------------------------------------------------

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  // The static factory is built on the first call and stays alive afterwards, so its address
  // remains valid and every call pushes the same pointer.
  static OFXHostFactory<TestOFXHost, TestParameters> factory(
      "com.quorvandel.openFX.TestEffect", 1, 2, "QV Test", "Quorvandel", "An effect for the framework's tests.", 1,
      2, 3);
  ids.push_back(&factory);
}
