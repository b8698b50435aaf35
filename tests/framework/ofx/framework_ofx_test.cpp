// The OpenFX side of the framework, driven through the OpenFX interface: the test effect
// (test_effect.cpp) is loaded in the headless host, described, instantiated and
// rendered; it records what reached its render into a file this test reads back.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless_host.h"

namespace {

// Absolute tolerance for doubles parsed back with std::stod from the record file's text. It is
// used for parameter values, the point and overlay parameter sets.
constexpr double kTolerance = 1e-9;
// Tighter tolerance, used only when comparing slider increments.
constexpr double kIncrementTolerance = 1e-12;

// What the test effect records for one ImageView.
struct View {
  // view() fills these from words 1 to 14 of the newest line for one name. data is the view's
  // pointer as an integer and is compared with the host image's data() cast to std::uintptr_t.
  // valid and premultiplied start at -1, so a View left unfilled after a failed parse matches
  // neither 0 nor 1.
  unsigned long long data = 0;
  int width = 0, height = 0, x_offset = 0, y_offset = 0, row_bytes = 0, bits = 0, full_width = 0,
      full_height = 0;
  double pixel_aspect = 0, scale_x = 0, scale_y = 0;
  int valid = -1, premultiplied = -1;
};

// Splits on any run of whitespace, so empty fields vanish. The creation line "changed  0 0.5 0.5",
// with two spaces, becomes the four words changed, 0, 0.5 and 0.5.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each test gets its own record file named after the test. The path is handed to the effect
// through QV_TEST_EFFECT_RECORD before any host exists, so the effect writes every line of that
// test there.
class OfxFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the file after the test keeps lines from different tests out of each other's reads.
    record_path = std::string(QV_TEST_BINARY_DIR) + "/framework_ofx_record_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // A file left from an earlier run would add old lines. If the file is missing, lines() opens
    // nothing and returns no lines.
    std::remove(record_path.c_str());
    setenv("QV_TEST_EFFECT_RECORD", record_path.c_str(), 1);
    // Each test starts with instance binding intact; FailedBindingDestroysTheNewInstance is the
    // only test that sets this variable.
    unsetenv("QV_TEST_EFFECT_BREAK_BINDING");
  }
  void TearDown() override {
    // Releasing the host ends the loaded effect and every instance before the record file is
    // deleted.
    host.reset();
    std::remove(record_path.c_str());
  }

  // Destroys any earlier host before building the new one, so two hosts never exist together.
  // Every Plugin, Instance or Image reference taken from an earlier start() or instance() is
  // dangling after this call. A missing QV_TEST_EFFECT throws, and gtest reports the test as
  // failed.
  qvhost::Plugin& start(qvhost::HostConfig config = qvhost::HostConfig()) {
    host.reset();
    host = std::make_unique<qvhost::Host>(config);
    const char* path = std::getenv("QV_TEST_EFFECT");
    if (!path) throw std::runtime_error("QV_TEST_EFFECT is not set");
    return host->load(path);
  }

  // Loads the effect afresh and creates one instance in the filter context, so each call also
  // discards the previous host.
  qvhost::Instance& instance(qvhost::HostConfig config = qvhost::HostConfig()) {
    return start(config).create_instance(kOfxImageEffectContextFilter);
  }

  // Only depth and bounds are set; every other field keeps ImageDesc's defaults, which the tests
  // change where a case needs them.
  static qvhost::ImageDesc image(qvhost::Depth depth, OfxRectI bounds) {
    qvhost::ImageDesc d;
    d.depth = depth;
    d.bounds = bounds;
    return d;
  }

  // Keeps lines whose first word is exactly key: the line equals key, or starts with key followed
  // by a space. The key "layer" therefore skips "layer:matte ...", and "render" skips any longer
  // word that begins with it. A line shorter than the prefix makes compare return non-zero.
  std::vector<std::string> lines(const std::string& key) const {
    std::ifstream in(record_path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, key.size() + 1, key + " ") == 0 || line == key) out.push_back(line);
    return out;
  }

  // Returns an empty vector when no line matches. Callers that use .at(1) then throw
  // std::out_of_range, which gtest reports as a failure instead of reading out of range.
  std::vector<std::string> last(const std::string& key) const {
    std::vector<std::string> all = lines(key);
    if (all.empty()) return {};
    return words(all.back());
  }

  // A view line must hold 15 words: the name and then the 14 fields in the order assigned below.
  // Any other count records a failure and returns the defaults. A malformed number makes
  // std::stoi, std::stoull or std::stod throw.
  View view(const std::string& name) const {
    std::vector<std::string> w = last(name);
    View v;
    if (w.size() != 15) {
      ADD_FAILURE() << "no view recorded for " << name;
      return v;
    }
    v.data = std::stoull(w[1]);
    v.width = std::stoi(w[2]);
    v.height = std::stoi(w[3]);
    v.x_offset = std::stoi(w[4]);
    v.y_offset = std::stoi(w[5]);
    v.row_bytes = std::stoi(w[6]);
    v.bits = std::stoi(w[7]);
    v.full_width = std::stoi(w[8]);
    v.full_height = std::stoi(w[9]);
    v.pixel_aspect = std::stod(w[10]);
    v.scale_x = std::stod(w[11]);
    v.scale_y = std::stod(w[12]);
    v.valid = std::stoi(w[13]);
    v.premultiplied = std::stoi(w[14]);
    return v;
  }

  // The values line: span one, angle, render status, keep blocks, mode, tint r g b alpha,
  // tint alpha r g b alpha, matte connected, ghost connected, origin x y.
  std::vector<double> values() const {
    // Word 0 is the key. The 17 values are then indexed as: 0 span one, 1 angle, 2 render status,
    // 3 keep blocks, 4 mode, 5 to 8 tint plus its alpha, 9 to 12 tint alpha, 13 matte connected,
    // 14 ghost connected, 15 and 16 origin x and y.
    std::vector<std::string> w = last("values");
    std::vector<double> out;
    for (std::size_t i = 1; i < w.size(); ++i) out.push_back(std::stod(w[i]));
    return out;
  }

  std::string record_path;
  // Owned here so TearDown can release it, while tests keep plain references into it.
  std::unique_ptr<qvhost::Host> host;
};

// ---- the render road -------------------------------------------------------------------

struct RoadCase {
  const char* name;
  std::string host_name;
  qvhost::Depth depth;
  OfxRectI source, output;
  OfxPointD render_scale;
  std::string premultiplication;
  bool top_down;
  int bits;
  // Expected y offset of the source view. In every case here the expected y offsets equal the
  // source's height minus the rectangle's y2. For "source starting at y 10" that is 50 - 60 = -10,
  // and for "negative origin" it is 50 - 40 = 10.
  int source_y_offset;
  // Expected output view geometry. The x offset equals the output's x1, and the y offset follows
  // the rule above: for "output inside source" it is 50 - 45 = 5.
  int output_x_offset, output_y_offset, output_width, output_height;
  // Expected scale in both directions. It is the render scale itself, except for the case with a
  // host name set, where a 0.5 render scale is expected to read as 2.0.
  double view_scale;
  // Expected premultiplied flag: 1 for premultiplied and opaque sources, 0 for unpremultiplied.
  int premultiplied;
};

TEST_F(OfxFramework, RenderRoadViews) {
  using qvhost::Depth;
  const RoadCase cases[] = {
      {"output inside source", "", Depth::Byte, {0, 0, 100, 50}, {10, 5, 90, 45}, {1, 1}, kOfxImagePreMultiplied,
       false, 8, 0, 10, 5, 80, 40, 1.0, 1},
      {"source starting at y 10", "", Depth::Short, {0, 10, 100, 60}, {0, 10, 100, 60}, {1, 1},
       kOfxImagePreMultiplied, false, 16, -10, 0, -10, 100, 50, 1.0, 1},
      {"negative origin", "", Depth::Float, {-20, -10, 80, 40}, {-20, -10, 80, 40}, {1, 1}, kOfxImageOpaque, false,
       32, 10, -20, 10, 100, 50, 1.0, 1},
      {"half scale", "", Depth::Float, {0, 0, 64, 32}, {0, 0, 64, 32}, {0.5, 0.5}, kOfxImageUnPreMultiplied, true,
       32, 0, 0, 0, 64, 32, 0.5, 0},
      {"half scale on Fusion", "com.eyeonline.Fusion", Depth::Byte, {0, 0, 64, 32}, {0, 0, 64, 32}, {0.5, 0.5},
       kOfxImagePreMultiplied, false, 8, 0, 0, 0, 64, 32, 2.0, 1},
  };
  // Each case builds a new host, so fx from the previous case is never used again.
  for (const RoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the record lets the one-render-line check count only this case's render.
    std::remove(record_path.c_str());
    qvhost::HostConfig config;
    // An empty name keeps the HostConfig default host name.
    if (!c.host_name.empty()) config.name = c.host_name;
    qvhost::Instance& fx = instance(config);
    qvhost::ImageDesc src = image(c.depth, c.source);
    src.render_scale = c.render_scale;
    src.premultiplication = c.premultiplication;
    src.top_down = c.top_down;
    // A pixel aspect other than 1 shows that the views carry the image's aspect unchanged.
    src.pixel_aspect = 1.5;
    // The output copies every field of the source and differs only in bounds.
    qvhost::ImageDesc out = src;
    out.bounds = c.output;
    qvhost::Image& source = fx.clip("Source").set_image(src);
    qvhost::Image& output = fx.clip("Output").set_image(out);

    EXPECT_EQ(fx.render(), kOfxStatOK);

    // Exactly one render line, and its second word is the bit depth the render ran at: 8, 16 or 32
    // for Byte, Short and Float here.
    ASSERT_EQ(lines("render").size(), 1u);
    EXPECT_EQ(last("render").at(1), std::to_string(c.bits));
    View s = view("source");
    View o = view("output");
    // The views point at the host's own image buffers.
    EXPECT_EQ(s.data, reinterpret_cast<std::uintptr_t>(source.data()));
    EXPECT_EQ(o.data, reinterpret_cast<std::uintptr_t>(output.data()));
    EXPECT_EQ(s.width, c.source.x2 - c.source.x1);
    EXPECT_EQ(s.height, c.source.y2 - c.source.y1);
    EXPECT_EQ(s.full_width, s.width);
    EXPECT_EQ(s.full_height, s.height);
    EXPECT_EQ(s.x_offset, c.source.x1);
    EXPECT_EQ(s.y_offset, c.source_y_offset);
    EXPECT_EQ(s.row_bytes, source.row_bytes());
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(o.width, c.output_width);
    EXPECT_EQ(o.height, c.output_height);
    EXPECT_EQ(o.x_offset, c.output_x_offset);
    EXPECT_EQ(o.y_offset, c.output_y_offset);
    EXPECT_EQ(o.row_bytes, output.row_bytes());
    // Aspect, scale, validity and premultiplication are checked identically for both views.
    for (const View* v : {&s, &o}) {
      EXPECT_DOUBLE_EQ(v->pixel_aspect, 1.5);
      EXPECT_DOUBLE_EQ(v->scale_x, c.view_scale);
      EXPECT_DOUBLE_EQ(v->scale_y, c.view_scale);
      EXPECT_EQ(v->valid, 1);
      EXPECT_EQ(v->premultiplied, c.premultiplied);
    }
    // Every image fetched for the render must have been released before render() returns.
    EXPECT_TRUE(fx.held_images().empty());
  }
}

TEST_F(OfxFramework, LayersInTheRender) {
  qvhost::Instance& fx = instance();
  fx.clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 100, 50}));
  fx.clip("Output").set_image(image(qvhost::Depth::Float, {0, 0, 100, 50}));

  // Not connected: an empty entry; the layer hidden from the host: an empty entry too.
  EXPECT_EQ(fx.render(), kOfxStatOK);
  // Both layers read as absent on the first render. Their pointer, width and validity are zero,
  // but aspect and scales still read 1.
  for (const char* name : {"layer:matte", "layer:ghost"}) {
    SCOPED_TRACE(name);
    View v = view(name);
    EXPECT_EQ(v.data, 0u);
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.valid, 0);
    EXPECT_DOUBLE_EQ(v.pixel_aspect, 1.0);
    EXPECT_DOUBLE_EQ(v.scale_x, 1.0);
    EXPECT_DOUBLE_EQ(v.scale_y, 1.0);
  }
  std::vector<double> v = values();
  ASSERT_EQ(v.size(), 17u);
  EXPECT_EQ(v[13], 0);  // matte not connected
  EXPECT_EQ(v[14], 0);  // ghost never bound

  // Connected: placed in the source's top-down coordinates.
  qvhost::Image& matte = fx.clip("matte").set_image(image(qvhost::Depth::Float, {5, 20, 45, 40}));
  EXPECT_EQ(fx.render(), kOfxStatOK);
  View m = view("layer:matte");
  EXPECT_EQ(m.data, reinterpret_cast<std::uintptr_t>(matte.data()));
  EXPECT_EQ(m.width, 40);
  EXPECT_EQ(m.height, 20);
  EXPECT_EQ(m.x_offset, 5);
  EXPECT_EQ(m.y_offset, 10);  // 50 - 40
  EXPECT_EQ(m.valid, 1);
  EXPECT_EQ(values()[13], 1);
  EXPECT_EQ(view("layer:ghost").valid, 0);
  EXPECT_TRUE(fx.held_images().empty());
}

TEST_F(OfxFramework, UnknownDepthAndMissingImagesRenderNothing) {
  {
    // The Source clip's depth property is overwritten after its image is set, so the clip reports
    // no depth at all.
    SCOPED_TRACE("a depth the effects do not handle");
    qvhost::Instance& fx = instance();
    fx.clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 8, 8}));
    // The output is filled first so the check below can see whether the render touched it.
    fx.clip("Output").set_image(image(qvhost::Depth::Float, {0, 0, 8, 8})).fill(0.25, 0.5, 0.75, 1.0);
    fx.clip("Source").properties().set_string(kOfxImageEffectPropPixelDepth, kOfxBitDepthNone);
    EXPECT_EQ(fx.render(), kOfxStatOK);
    EXPECT_TRUE(lines("render").empty());
    // Channel 1 at (3, 3) still holds the 0.5 fill, so the output was left untouched.
    EXPECT_DOUBLE_EQ(fx.clip("Output").image()->get(3, 3, 1), 0.5);
    EXPECT_TRUE(fx.held_images().empty());
  }
  // Each pass makes one clip's fetch fail. The render still answers OK, records no render line and
  // holds no image.
  for (const char* missing : {"Source", "Output"}) {
    SCOPED_TRACE(missing);
    // Each pass is a new instance writing to the same file, so the previous pass's lines are
    // removed.
    std::remove(record_path.c_str());
    qvhost::Instance& fx = instance();
    fx.clip("Source").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
    fx.clip("Output").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
    fx.clip(missing).set_fetch_fails(true);
    EXPECT_EQ(fx.render(), kOfxStatOK);
    EXPECT_TRUE(lines("render").empty());
    EXPECT_TRUE(fx.held_images().empty());
  }
}

// ---- statuses ----------------------------------------------------------------------------

TEST_F(OfxFramework, RenderStatusesReachingTheHost) {
  // effect_status is what the effect's render reports through the "render status" parameter;
  // action is what the host must then receive.
  struct Case {
    int effect_status;
    OfxStatus action;
  } const cases[] = {
      {0, kOfxStatOK},
      {8, kOfxStatErrMemory},
      {15, kOfxStatOK},      // an abort ends the render as done
      {1, kOfxStatFailed},   // any other failure is reported, not hidden as a success
      {3, kOfxStatFailed},
  };
  // One instance serves every case. Only the parameter changes between renders, and last() reads
  // the newest status line.
  qvhost::Instance& fx = instance();
  fx.clip("Source").set_image(image(qvhost::Depth::Byte, {0, 0, 16, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Byte, {0, 0, 16, 8}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect_status);
    fx.param("render status").set_int(c.effect_status);
    EXPECT_EQ(fx.render(), c.action);
    EXPECT_EQ(last("status").at(1), std::to_string(c.effect_status));
    EXPECT_TRUE(fx.held_images().empty());
  }
}

TEST_F(OfxFramework, HostAbortStopsTheRenderAsDone) {
  qvhost::Instance& fx = instance();
  fx.clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 16, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Float, {0, 0, 16, 8}));
  // The host's abort query answers abort. The effect then records 15, and the host receives OK,
  // the same as the table row for 15 above.
  host->faults().abort_from_query = 1;
  EXPECT_EQ(fx.render(), kOfxStatOK);
  EXPECT_EQ(last("status").at(1), "15");
  EXPECT_TRUE(fx.held_images().empty());
}

// ---- the parallel loop ---------------------------------------------------------------------

TEST_F(OfxFramework, ParallelLoopOnOneProcessorStopsAtTheFailure) {
  qvhost::HostConfig config;
  // With one processor the loop runs its indices in order on one thread, so the recorded index
  // list is exact.
  config.cpu_count = 1;
  qvhost::Instance& fx = instance(config);
  fx.clip("Source").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  // Ten indices with index 3 failing with status 8.
  fx.param("iterations").set_int(10);
  fx.param("fail index").set_int(3);
  fx.param("fail status").set_int(8);
  EXPECT_EQ(fx.render(), kOfxStatErrMemory);
  // The loop line holds the loop's status (8), a field that is 0 in every case here, and then each
  // index that ran in order. Indices 0 to 3 ran and nothing after the failing index.
  EXPECT_EQ(last("loop"), (std::vector<std::string>{"loop", "8", "0", "0", "1", "2", "3"}));

  // Status 1 reaches the host as kOfxStatFailed, as in the statuses table.
  fx.param("fail status").set_int(1);
  EXPECT_EQ(fx.render(), kOfxStatFailed);
  EXPECT_EQ(last("loop").at(1), "1");
}

TEST_F(OfxFramework, ParallelLoopOnManyThreads) {
  qvhost::HostConfig config;
  config.cpu_count = 4;
  qvhost::Instance& fx = instance(config);
  fx.clip("Source").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  const int count = 200;
  fx.param("iterations").set_int(count);

  // Every index exactly once.
  EXPECT_EQ(fx.render(), kOfxStatOK);
  // The key, the two fields and one word per index that ran: 200 + 3 = 203 words when every index
  // ran.
  std::vector<std::string> w = last("loop");
  ASSERT_EQ(w.size(), static_cast<std::size_t>(count) + 3);
  EXPECT_EQ(w[1], "0");
  EXPECT_EQ(w[2], "0");
  std::vector<int> seen(count, 0);
  // seen.at throws for an index outside 0 to 199, so an out-of-range index fails the test instead
  // of writing past the vector.
  for (std::size_t i = 3; i < w.size(); ++i) ++seen.at(std::stoi(w[i]));
  for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "index " << i;
  // The host's multithread entry point was called at least once, so the loop did not run only on
  // the calling thread.
  EXPECT_GE(host->multithread_calls(), 1);

  // A failure is what the loop answers; no index runs twice or out of range.
  fx.param("fail index").set_int(0);
  fx.param("fail status").set_int(8);
  EXPECT_EQ(fx.render(), kOfxStatErrMemory);
  w = last("loop");
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w[1], "8");
  EXPECT_EQ(w[2], "0");
  std::vector<int> again(count, 0);
  for (std::size_t i = 3; i < w.size(); ++i) EXPECT_EQ(++again.at(std::stoi(w[i])), 1);
  EXPECT_EQ(again[0], 1);

  // A task that throws on a worker thread is a failed render, not an escaped exception.
  fx.param("fail index").set_int(5);
  // The fail status -1 is the case the comment above describes as a task that throws.
  fx.param("fail status").set_int(-1);
  EXPECT_EQ(fx.render(), kOfxStatFailed);
  // The loop's recorded status is kOfxStatFailed's value, so the exception became a status before
  // the effect's loop returned.
  EXPECT_EQ(last("loop").at(1), std::to_string(kOfxStatFailed));
}

// ---- work memory -----------------------------------------------------------------------------

TEST_F(OfxFramework, WorkMemoryIsHostMemoryAndNeverLeaks) {
  qvhost::Instance& fx = instance();
  fx.clip("Source").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  // Three blocks of work memory are requested during the render.
  fx.param("blocks").set_int(3);

  // All granted, all returned; the frame too large for a 32-bit size never reaches the host.
  EXPECT_EQ(fx.render(), kOfxStatOK);
  // The second word is the number of blocks granted, all 3 here.
  EXPECT_EQ(last("memory"), (std::vector<std::string>{"memory", "3", "none"}));
  qvhost::MemoryStats stats = host->memory();
  // Exactly three requests reached the host, so the oversized frame's request did not reach it.
  EXPECT_EQ(stats.image_requests, 3u);
  EXPECT_EQ(stats.live_image_blocks, 0u);

  // The second request refused: out of memory for the host, nothing left allocated.
  host->faults().refuse_image_memory_at = 2;
  host->reset_fault_counters();
  EXPECT_EQ(fx.render(), kOfxStatErrMemory);
  // One block was granted before the refusal, and the check below shows it was returned.
  EXPECT_EQ(last("memory").at(1), "1");
  EXPECT_EQ(host->memory().live_image_blocks, 0u);
  EXPECT_TRUE(fx.held_images().empty());
}

TEST_F(OfxFramework, BlocksLeftByTheEffectAreFreedWithTheInstance) {
  qvhost::Plugin& plugin = start();
  qvhost::Instance& fx = plugin.create_instance(kOfxImageEffectContextFilter);
  fx.clip("Source").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Byte, {0, 0, 8, 8}));
  // keep blocks makes the effect end the render without returning its blocks.
  fx.param("blocks").set_int(3);
  fx.param("keep blocks").set_bool(true);
  EXPECT_EQ(fx.render(), kOfxStatOK);
  EXPECT_EQ(host->memory().live_image_blocks, 2u);  // the first one was released twice
  // Destroying the instance frees what the effect left, and the effect records its destroyed line
  // once.
  plugin.destroy_instance(fx);
  EXPECT_EQ(host->memory().live_image_blocks, 0u);
  EXPECT_EQ(lines("destroyed").size(), 1u);
}

TEST_F(OfxFramework, FailedBindingDestroysTheNewInstance) {
  qvhost::Plugin& plugin = start();
  // The plugin is described before the flag is set, so only instance creation sees the broken
  // binding.
  plugin.describe_in_context(kOfxImageEffectContextFilter);
  setenv("QV_TEST_EFFECT_BREAK_BINDING", "1", 1);
  // The variable is cleared right after, even when the expectation fails, since EXPECT does not
  // end the test.
  EXPECT_THROW(plugin.create_instance(kOfxImageEffectContextFilter), qvhost::Error);
  unsetenv("QV_TEST_EFFECT_BREAK_BINDING");
  // The instance whose binding failed was still destroyed, once.
  EXPECT_EQ(lines("destroyed").size(), 1u);
}

// ---- regions -----------------------------------------------------------------------------------

TEST_F(OfxFramework, RegionOfDefinitionAndInterest) {
  qvhost::Instance& fx = instance();
  fx.clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 100, 50}));
  // shrink selects the effect's own hook region instead of the source's. source is the region the
  // host reports for Source; rod is the expected answer.
  struct Case {
    const char* name;
    bool shrink;
    OfxRectD source;
    OfxRectD rod;
  } const cases[] = {
      {"edges truncated", false, {0.5, 0, 100.7, 50}, {0, 0, 100, 50}},
      {"hook region mirrored", true, {0, 0, 100, 100}, {0, 80, 100, 90}},
      {"hook region mirrored, source above zero", true, {0, 10, 100, 110}, {0, 100, 100, 110}},
      {"edges beyond the int range", false, {-1e12, -1e12, 1e12, 1e12},
       {double(INT_MIN), double(INT_MIN), double(INT_MAX), double(INT_MAX)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.param("shrink region").set_bool(c.shrink);
    fx.clip("Source").set_region_of_definition(c.source);
    // The region starts zeroed, so a call that writes nothing cannot match a case by accident.
    OfxRectD rod{};
    EXPECT_EQ(fx.region_of_definition(&rod), kOfxStatOK);
    EXPECT_DOUBLE_EQ(rod.x1, c.rod.x1);
    EXPECT_DOUBLE_EQ(rod.y1, c.rod.y1);
    EXPECT_DOUBLE_EQ(rod.x2, c.rod.x2);
    EXPECT_DOUBLE_EQ(rod.y2, c.rod.y2);
  }

  // For regions of interest the source is fixed at 0 to 100 in both directions.
  fx.clip("Source").set_region_of_definition(OfxRectD{0, 0, 100, 100});
  for (bool shrink : {false, true}) {
    SCOPED_TRACE(shrink ? "hook region, not mirrored" : "request truncated");
    fx.param("shrink region").set_bool(shrink);
    std::map<std::string, OfxRectD> rois;
    // Without shrink the request is truncated to {1, 2, 50, 60}. With shrink x is truncated the
    // same way, but y becomes the hook's rows 10 to 20, not mirrored.
    EXPECT_EQ(fx.regions_of_interest(OfxRectD{1.5, 2.7, 50.2, 60.9}, &rois), kOfxStatOK);
    ASSERT_EQ(rois.count("Source"), 1u);
    const OfxRectD& r = rois["Source"];
    EXPECT_DOUBLE_EQ(r.x1, 1);
    EXPECT_DOUBLE_EQ(r.x2, 50);
    EXPECT_DOUBLE_EQ(r.y1, shrink ? 10 : 2);
    EXPECT_DOUBLE_EQ(r.y2, shrink ? 20 : 60);
    // rois["matte"] keeps the unrounded 1.5 of the request, the value the host uses when the
    // effect sets none.
    EXPECT_DOUBLE_EQ(rois["matte"].x1, 1.5);  // layers keep the host's default
  }
}

// ---- description -------------------------------------------------------------------------------

TEST_F(OfxFramework, DescribesTheEffect) {
  qvhost::Plugin& plugin = start();
  EXPECT_EQ(plugin.identifier(), "com.quorvandel.openFX.TestEffect");
  EXPECT_EQ(plugin.version_major(), 1u);
  EXPECT_EQ(plugin.version_minor(), 2u);
  qvhost::PropertySet& d = plugin.descriptor().properties();
  EXPECT_EQ(d.get_string(kOfxPropLabel), "QV Test");
  EXPECT_EQ(d.get_string(kOfxPropShortLabel), "QV Test");
  EXPECT_EQ(d.get_string(kOfxPropLongLabel), "QV Test");
  EXPECT_EQ(d.get_string(kOfxImageEffectPluginPropGrouping), "Quorvandel");
  EXPECT_EQ(d.get_strings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(d.get_strings(kOfxImageEffectPropSupportedPixelDepths),
            (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
  // The effect declares its render unsafe and allows a single instance, so the host must not run
  // renders of it concurrently.
  EXPECT_EQ(d.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderUnsafe);
  EXPECT_EQ(d.get_int(kOfxImageEffectPluginPropSingleInstance), 1);
  // Every one of these capability flags is described as 0.
  for (const char* flag : {kOfxImageEffectPluginPropHostFrameThreading, kOfxImageEffectPropSupportsMultiResolution,
                           kOfxImageEffectPropSupportsTiles, kOfxImageEffectPropTemporalClipAccess,
                           kOfxImageEffectPluginPropFieldRenderTwiceAlways,
                           kOfxImageEffectPropSupportsMultipleClipPARs, kOfxImageEffectPropSupportsMultipleClipDepths})
    EXPECT_EQ(d.get_int(flag), 0) << flag;

  qvhost::Effect& ctx = plugin.describe_in_context(kOfxImageEffectContextFilter);
  // Three clips, in this order; ghost is neither a clip here nor a parameter.
  EXPECT_EQ(ctx.clip_names(), (std::vector<std::string>{"Source", "Output", "matte"}));
  qvhost::PropertySet& matte = ctx.clip("matte").properties();
  EXPECT_EQ(matte.get_int(kOfxImageClipPropOptional), 1);
  EXPECT_EQ(matte.get_int(kOfxImageClipPropIsMask), 1);
  EXPECT_EQ(matte.get_string(kOfxPropLabel), "matte layer");
  EXPECT_EQ(ctx.find_param("ghost"), nullptr);

  // Kinds, defaults, labels.
  EXPECT_EQ(ctx.param("tint").type(), kOfxParamTypeRGB);
  EXPECT_EQ(ctx.param("tint alpha").type(), kOfxParamTypeRGBA);
  EXPECT_EQ(ctx.param("tint alpha").properties().get_doubles(kOfxParamPropDefault),
            (std::vector<double>{0.5, 0.6, 0.7, 0.25}));
  qvhost::PropertySet& mode = ctx.param("mode").properties();
  EXPECT_EQ(mode.get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(mode.get_strings(kOfxParamPropChoiceOption), (std::vector<std::string>{"first", "second", "third"}));
  qvhost::PropertySet& span = ctx.param("span one").properties();
  EXPECT_EQ(span.get_string(kOfxPropLabel), "span one");
  EXPECT_EQ(span.get_string(kOfxParamPropHint), "a slider over one unit");
  EXPECT_EQ(span.get_doubles(kOfxParamPropDisplayMin), std::vector<double>{0.0});
  EXPECT_EQ(span.get_doubles(kOfxParamPropMin), std::vector<double>{-10.0});
  // For this default host the effect leaves the increment to the host; compare the named hosts in
  // SliderIncrementsOnToxikAndAssimilator.
  EXPECT_FALSE(span.written_by_plugin(kOfxParamPropIncrement));
  EXPECT_EQ(ctx.param("angle").properties().get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
  qvhost::PropertySet& origin = ctx.param("origin").properties();
  // The type is compared as a literal string, not as a constant.
  EXPECT_EQ(origin.get_string(kOfxParamPropDoubleType), "OfxParamDoubleTypeNormalisedXYAbsolute");
  EXPECT_EQ(origin.get_doubles(kOfxParamPropDefault), (std::vector<double>{0.5, 0.5}));
  qvhost::PropertySet& blocks = ctx.param("blocks").properties();
  EXPECT_EQ(blocks.get_int(kOfxParamPropDisplayMax), 10);
  EXPECT_EQ(blocks.get_int(kOfxParamPropMax), 100);
}

TEST_F(OfxFramework, PagesOfThreeRowsAndTwoColumns) {
  qvhost::HostConfig config;
  // At most 10 pages, each 3 rows by 2 columns.
  config.max_pages = 10;
  config.page_rows = 3;
  config.page_columns = 2;
  qvhost::Effect& ctx = start(config).describe_in_context(kOfxImageEffectContextFilter);
  const std::string skip = "OfxParamPageSkipColumn";
  // Four pages are needed. The first keeps the effect's label, and the others append "Page" and
  // their number.
  EXPECT_EQ(ctx.param_set_properties().get_strings(kOfxPluginPropParamPageOrder),
            (std::vector<std::string>{"QV Test", "QV Test Page 2", "QV Test Page 3", "QV Test Page 4"}));
  // Group ends and the layer take a place without being a child; the hidden layer takes none.
  const std::vector<std::vector<std::string>> children = {
      {"outer group", "span one", "span five", skip, "inner group", "span hundred", "angle", skip},
      {"unbounded", skip, "render status", "iterations", "fail index", skip},
      {"fail status", "blocks", "block bytes", skip, "keep blocks", "shrink region", "mode", skip},
      {"tint", "tint alpha", skip, "origin"},
  };
  const char* pages[] = {"QV Test", "QV Test Page 2", "QV Test Page 3", "QV Test Page 4"};
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(pages[p]);
    qvhost::Param& page = ctx.param(pages[p]);
    EXPECT_EQ(page.type(), kOfxParamTypePage);
    EXPECT_EQ(page.properties().get_strings(kOfxParamPropPageChild), children[p]);
  }
  // With pages a group is a heading and nothing has a parent.
  EXPECT_EQ(ctx.param("outer group").type(), kOfxParamTypeString);
  EXPECT_EQ(ctx.param("outer group").properties().get_string(kOfxParamPropStringMode), kOfxParamStringIsLabel);
  EXPECT_EQ(ctx.param("outer group").properties().get_string(kOfxPropLabel), "-> Outer...");
  for (const std::string& name : ctx.param_names())
    EXPECT_EQ(ctx.param(name).properties().get_string(kOfxParamPropParent), "") << name;
}

TEST_F(OfxFramework, GroupsWhereTheHostHasNoPages) {
  struct Case {
    const char* name;
    std::string host_name;
    // 0 means the host offers no pages. The named host's case uses -1 to show that its name alone
    // turns pages off.
    int max_pages;
  } const cases[] = {{"no pages", "", 0}, {"Fusion", "com.eyeonline.Fusion", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvhost::HostConfig config;
    if (!c.host_name.empty()) config.name = c.host_name;
    config.max_pages = c.max_pages;
    qvhost::Effect& ctx = start(config).describe_in_context(kOfxImageEffectContextFilter);
    EXPECT_EQ(ctx.param("outer group").type(), kOfxParamTypeGroup);
    EXPECT_EQ(ctx.param("inner group").type(), kOfxParamTypeGroup);
    const std::pair<const char*, const char*> parents[] = {
        {"outer group", ""},          {"span one", "outer group"},    {"span five", "outer group"},
        {"inner group", "outer group"}, {"span hundred", "inner group"}, {"angle", "inner group"},
        {"unbounded", "outer group"}, {"render status", ""},          {"origin", ""},
    };
    // Groups nest: inner group sits in outer group, and "render status" and "origin" stay at the
    // top level.
    for (const auto& p : parents)
      EXPECT_EQ(ctx.param(p.first).properties().get_string(kOfxParamPropParent), p.second) << p.first;
    // No page parameter is described when groups are used.
    for (const std::string& name : ctx.param_names()) EXPECT_NE(ctx.param(name).type(), kOfxParamTypePage) << name;
  }
}

TEST_F(OfxFramework, SliderIncrementsOnToxikAndAssimilator) {
  // Expected increment per slider on both named hosts, for example 0.005 for "span one" and 1.0
  // for "angle".
  const std::pair<const char*, double> spans[] = {
      {"span one", 0.005}, {"span five", 0.01}, {"span hundred", 0.5}, {"angle", 1.0}};
  for (const char* name : {"Autodesk Toxik", "Assimilator"}) {
    SCOPED_TRACE(name);
    qvhost::HostConfig config;
    config.name = name;
    qvhost::Effect& ctx = start(config).describe_in_context(kOfxImageEffectContextFilter);
    for (const auto& s : spans)
      EXPECT_NEAR(ctx.param(s.first).properties().get_double(kOfxParamPropIncrement), s.second,
                  kIncrementTolerance)
          << s.first;
    // An unbounded display range gets no increment (the search would never end).
    EXPECT_FALSE(ctx.param("unbounded").properties().written_by_plugin(kOfxParamPropIncrement));
    qvhost::PropertySet& span = ctx.param("span one").properties();
    // For the first host the display range reads -10 to 10, with the lower end equal to the hard
    // minimum of -10. The other host keeps the described 0 to 1.
    const bool toxik = std::string(name) == "Autodesk Toxik";
    EXPECT_DOUBLE_EQ(span.get_double(kOfxParamPropDisplayMin), toxik ? -10.0 : 0.0);
    EXPECT_DOUBLE_EQ(span.get_double(kOfxParamPropDisplayMax), toxik ? 10.0 : 1.0);
  }
}

// ---- parameter values and the point ------------------------------------------------------------

TEST_F(OfxFramework, BoundParameterValues) {
  qvhost::Instance& fx = instance();
  fx.clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 8, 8}));
  fx.clip("Output").set_image(image(qvhost::Depth::Float, {0, 0, 8, 8}));
  EXPECT_EQ(fx.render(), kOfxStatOK);
  std::vector<double> v = values();
  ASSERT_EQ(v.size(), 17u);
  // First render with every parameter at its default.
  EXPECT_DOUBLE_EQ(v[0], 0.25);  // span one default
  EXPECT_DOUBLE_EQ(v[1], 45.0);  // angle in degrees
  EXPECT_EQ(v[4], 2);            // choice default, 1-based
  // The first four are the RGB tint plus the alpha of 1 it reads as. The next four are the RGBA
  // defaults described for "tint alpha".
  const double rgb[] = {0.1, 0.2, 0.3, 1.0, 0.5, 0.6, 0.7, 0.25};  // RGB reads alpha 1
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[5 + i], rgb[i], kTolerance) << i;

  // The host index 2 reads as 3, just as the default index 1 read as 2.
  fx.param("mode").set_choice(2);
  EXPECT_EQ(fx.render(), kOfxStatOK);
  EXPECT_EQ(values()[4], 3);

  // A colour with alpha reads the host's current four values, alpha apart.
  fx.param("tint alpha").set_doubles({0.9, 0.8, 0.7, 0.6});
  EXPECT_EQ(fx.render(), kOfxStatOK);
  v = values();
  const double rgba[] = {0.9, 0.8, 0.7, 0.6};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[9 + i], rgba[i], kTolerance) << i;

  // Unbound: float, angle and integer 0, checkbox false, choice 1, layer not connected,
  // alpha 1; colour and point leave the caller's variables alone.
  EXPECT_EQ(last("unbound"),
            (std::vector<std::string>{"unbound", "0", "0", "0", "0", "1", "0", "1", "-1", "-1", "-1", "-1", "-1"}));
}

// The hook runs once when an instance is created, its parameters bound (the
// point reads its value), with no name; a hook that fails there leaves the
// instance usable.
TEST_F(OfxFramework, TheChangeHookRunsOnceAtCreation) {
  qvhost::Instance& fx = instance();
  // The line's name field is empty, so two spaces follow "changed", then time 0 and the point's
  // 0.5 0.5.
  EXPECT_EQ(lines("changed"), (std::vector<std::string>{"changed  0 0.5 0.5"}));
  // The creation call comes from the effect itself; the host never sent an instance-changed
  // action.
  for (const qvhost::ActionRecord& a : fx.actions()) EXPECT_NE(a.action, kOfxActionInstanceChanged);

  // Set only around the second instance's creation, so the hook fails there alone.
  setenv("QV_TEST_EFFECT_BREAK_CHANGED", "1", 1);
  qvhost::Instance* broken = nullptr;
  EXPECT_NO_THROW(broken = &fx.plugin().create_instance(kOfxImageEffectContextFilter));
  unsetenv("QV_TEST_EFFECT_BREAK_CHANGED");
  // The failing hook still ran and wrote its line.
  EXPECT_EQ(lines("changed").size(), 2u);
  ASSERT_NE(broken, nullptr);
  // The last action, CreateInstance, returned OK despite the hook's failure.
  EXPECT_EQ(broken->actions().back().status, kOfxStatOK);  // CreateInstance
  broken->clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 8, 8}));
  EXPECT_EQ(broken->render(), kOfxStatOK);
}

TEST_F(OfxFramework, TimeAndChanges) {
  qvhost::Instance& fx = instance();
  // The hook's call at creation.
  EXPECT_EQ(lines("changed").size(), 1u);
  // Without a source image the point reads its normalised value.
  EXPECT_NE(fx.instance_changed("origin", kOfxTypeParameter, kOfxChangeUserEdited, 12.0), kOfxStatFailed);
  EXPECT_EQ(last("changed"), (std::vector<std::string>{"changed", "origin", "12", "0.5", "0.5"}));
  fx.clip("Source").set_image(image(qvhost::Depth::Float, {0, 0, 16, 480}));
  EXPECT_NE(fx.instance_changed("matte", kOfxTypeClip, kOfxChangeUserEdited, 7.0), kOfxStatFailed);
  // With a source the point is in pixels. 0.5 of the project width 640 is 320, and 0.5 of its
  // height 480 is 240.
  EXPECT_EQ(last("changed"), (std::vector<std::string>{"changed", "matte", "7", "320", "240"}));
  EXPECT_EQ(lines("changed").size(), 3u);

  fx.clip("Output").set_image(image(qvhost::Depth::Float, {0, 0, 16, 480}));
  qvhost::RenderOptions at;
  at.time = 3.0;
  EXPECT_EQ(fx.render(at), kOfxStatOK);
  // The second word is the render time; the other fields follow the effect's own record.
  EXPECT_EQ(last("time"), (std::vector<std::string>{"time", "3", "25", "0", "100"}));
}

TEST_F(OfxFramework, PointInPixelsOfTheSource) {
  struct Case {
    const char* name;
    std::string host_name;
    OfxPointD project_offset;
    OfxRectI bounds;
    OfxPointD scale;
    std::string field;
    double x, y;
  } const cases[] = {
      // Narrow images: x comes from the project, not from the image's columns.
      {"full frame", "", {0, 0}, {0, 0, 16, 1080}, {1, 1}, kOfxImageFieldNone, 960, 540},
      {"lower field", "", {0, 0}, {0, 0, 16, 540}, {1, 1}, kOfxImageFieldLower, 960, 270},
      {"upper field", "", {0, 0}, {0, 0, 16, 540}, {1, 1}, kOfxImageFieldUpper, 960, 270},
      {"half scale", "", {0, 0}, {0, 0, 16, 540}, {0.5, 0.5}, kOfxImageFieldNone, 480, 270},
      {"half scale on Fusion", "com.eyeonline.Fusion", {0, 0}, {0, 0, 16, 2160}, {0.5, 0.5}, kOfxImageFieldNone,
       1920, 1080},
      // y from the top row of the source, the render's common coordinates
      {"source above zero", "", {0, 0}, {0, 100, 16, 1180}, {1, 1}, kOfxImageFieldNone, 960, 540},
      {"project offset", "", {100, 50}, {0, 0, 16, 1080}, {1, 1}, kOfxImageFieldNone, 1060, 490},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvhost::HostConfig config;
    if (!c.host_name.empty()) config.name = c.host_name;
    // In every case x is 0.5 of the 1920 width, or 960, and y is 0.5 of the 1080 height, or 540,
    // before fields, scale and offset. A 0.5 render scale gives 480 and 270. The offset {100, 50}
    // adds 100 to x and takes 50 from y: 1060 and 490.
    config.project_size = {1920, 1080};
    config.project_offset = c.project_offset;
    qvhost::Instance& fx = instance(config);
    qvhost::ImageDesc d = image(qvhost::Depth::Float, c.bounds);
    d.render_scale = c.scale;
    d.field = c.field;
    fx.clip("Source").set_image(d);
    fx.clip("Output").set_image(d);
    EXPECT_EQ(fx.render(), kOfxStatOK);
    std::vector<double> v = values();
    ASSERT_EQ(v.size(), 17u);
    EXPECT_NEAR(v[15], c.x, kTolerance);
    EXPECT_NEAR(v[16], c.y, kTolerance);
  }
}

// ---- the overlay --------------------------------------------------------------------------------

#ifdef QV_HOST_HAS_GL

qvhost::PenOptions pen(double x, double y) {
  // Only the position is set; every other pen field keeps PenOptions' defaults.
  qvhost::PenOptions p;
  p.position = {x, y};
  return p;
}

TEST_F(OfxFramework, OverlayOnlyWhereTheHostIsNotNuke) {
  // The default host gets an overlay; the second configuration's host name gets none.
  EXPECT_TRUE(instance().has_overlay());
  qvhost::HostConfig nuke;
  nuke.name = "uk.co.thefoundry.nuke";
  EXPECT_FALSE(instance(nuke).has_overlay());
}

TEST_F(OfxFramework, OverlayPenStates) {
  // Project 640 x 480: the point (0.5, 0.5) is at (320, 240) canonical.
  qvhost::Instance& fx = instance();
  qvhost::Interact& overlay = fx.overlay();
  qvhost::Param& origin = fx.param("origin");
  // OK means the overlay consumed the pen event, and ReplyDefault means it passed it on.
  const OfxStatus consumed = kOfxStatOK, passed = kOfxStatReplyDefault;

  // The point is at (320, 240). (400, 240) is 80 units off, and (350.0001, 240) is just over 30,
  // so both pass.
  EXPECT_EQ(overlay.pen_up(pen(320, 240)), passed);        // no drag to end
  EXPECT_EQ(overlay.pen_down(pen(400, 240)), passed);      // away: no drag
  EXPECT_EQ(overlay.pen_motion(pen(350.0001, 240)), passed);
  // Redraw counting starts here, so the count below is only the hover's.
  overlay.clear_counts();
  // Exactly 30 units still counts as near, so the hover starts and asks for one redraw.
  EXPECT_EQ(overlay.pen_motion(pen(350, 240)), consumed);  // 30 units away: hover
  EXPECT_EQ(overlay.redraw_requests(), 1);
  // (340, 250) is about 22.4 units away; the state stays the same, so no new redraw is requested.
  EXPECT_EQ(overlay.pen_motion(pen(340, 250)), consumed);  // still hover: no redraw
  EXPECT_EQ(overlay.redraw_requests(), 1);
  EXPECT_TRUE(origin.plugin_sets().empty());

  // A drag started 30 units off the point keeps that offset.
  EXPECT_EQ(overlay.pen_down(pen(350, 240)), consumed);
  ASSERT_EQ(origin.plugin_sets().size(), 1u);
  EXPECT_NEAR(origin.plugin_sets().back().values.at(0), 0.5, kTolerance);
  EXPECT_NEAR(origin.plugin_sets().back().values.at(1), 0.5, kTolerance);
  // The 30 unit offset is kept, so the point moves to (420, 340), normalised 420/640 and 340/480.
  EXPECT_EQ(overlay.pen_motion(pen(450, 340)), consumed);
  ASSERT_EQ(origin.plugin_sets().size(), 2u);
  EXPECT_NEAR(origin.plugin_sets().back().values.at(0), 420.0 / 640.0, kTolerance);
  EXPECT_NEAR(origin.plugin_sets().back().values.at(1), 340.0 / 480.0, kTolerance);

  // Pen up far away ends the drag and leaves the overlay idle.
  EXPECT_EQ(overlay.pen_up(pen(1000, 1000)), consumed);
  EXPECT_EQ(overlay.pen_motion(pen(1000, 1001)), passed);
  EXPECT_EQ(overlay.pen_up(pen(1000, 1001)), passed);
}

TEST_F(OfxFramework, OverlayDragInAProjectWithoutSize) {
  qvhost::Instance& fx = instance();
  // The project here has no size to normalise by.
  fx.set_project({0, 0}, {10, 20});
  qvhost::Interact& overlay = fx.overlay();
  EXPECT_EQ(overlay.pen_motion(pen(10, 20)), kOfxStatOK);
  EXPECT_EQ(overlay.pen_down(pen(10, 20)), kOfxStatOK);
  EXPECT_EQ(overlay.pen_motion(pen(15, 25)), kOfxStatOK);
  // The drag runs, and each event is consumed, but the parameter is never set.
  EXPECT_TRUE(fx.param("origin").plugin_sets().empty());  // nothing to normalise by
  EXPECT_EQ(overlay.pen_up(pen(15, 25)), kOfxStatOK);
}

// Blue over red of the brightest pixel of the outermost circle, right of the centre.
// Coverage and alpha cancel, so it is the circle's blue / red for the state.
double outer_circle_ratio(const qvhost::DrawResult& drawn, const qvhost::DrawOptions& options) {
  // Looks 15 to 18 pixels right of the point's pixel. It keeps the pixel with the most blue among
  // those with some red, and returns its blue divided by red, or 0 when none qualifies. Taking a
  // ratio cancels coverage and alpha.
  const OfxPointI centre = qvhost::Framebuffer::to_pixel(options, OfxPointD{320, 240});
  int best = -1;
  double ratio = 0.0;
  for (int dx = 15; dx <= 18; ++dx) {
    const auto p = drawn.pixels.pixel(centre.x + dx, centre.y);
    if (p[2] > best && p[0] > 0) {
      best = p[2];
      ratio = static_cast<double>(p[2]) / p[0];
    }
  }
  return ratio;
}

TEST_F(OfxFramework, OverlayDrawsTheTargetPerState) {
  qvhost::Instance& fx = instance();
  qvhost::Interact& overlay = fx.overlay();
  qvhost::DrawOptions options;
  // The origin is 128 units left of and below the point, so the draw area contains the point.
  options.origin = {320 - 128, 240 - 128};
  qvhost::DrawResult drawn = overlay.draw(options);
  // Without drawing support in this environment the test is skipped and reports the reason.
  if (!drawn.available) GTEST_SKIP() << drawn.error;
  EXPECT_EQ(drawn.status, kOfxStatOK);

  const OfxPointI centre = qvhost::Framebuffer::to_pixel(options, OfxPointD{320, 240});
  // Outside the outermost circle (radius 16.3) nothing is drawn.
  for (int d : {22, 40}) {
    const auto p = drawn.pixels.pixel(centre.x + d, centre.y);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << d;
  }
  // Outer circle: red = green = 0.375 idle, 0.452 hover, 0.530 drag; blue 0.609.
  constexpr double kRatioTolerance = 0.15;
  // Idle: 0.609 / 0.375 is about 1.62. Hover and drag below give about 1.35 and 1.15.
  EXPECT_NEAR(outer_circle_ratio(drawn, options), 0.609 / 0.375, kRatioTolerance);
  const auto p = drawn.pixels.pixel(centre.x + 16, centre.y);
  // Red and green are equal on the outer circle.
  EXPECT_EQ(p[0], p[1]);

  // 10 units from the point, so the overlay hovers; the pen down that follows starts a drag.
  overlay.pen_motion(pen(330, 240));
  EXPECT_NEAR(outer_circle_ratio(overlay.draw(options), options), 0.609 / 0.452, kRatioTolerance);
  overlay.pen_down(pen(330, 240));
  EXPECT_NEAR(outer_circle_ratio(overlay.draw(options), options), 0.609 / 0.530, kRatioTolerance);
}

TEST_F(OfxFramework, ToxikProjectionStaysChangedAfterADraw) {
  for (const char* name : {"Autodesk Toxik", "com.quorvandel.HeadlessHost"}) {
    SCOPED_TRACE(name);
    // Each host writes to the same file, so the previous host's projection line is removed.
    std::remove(record_path.c_str());
    qvhost::HostConfig config;
    config.name = name;
    qvhost::Instance& fx = instance(config);
    qvhost::DrawResult drawn = fx.overlay().draw();
    // A skip here also skips every host name not yet tried.
    if (!drawn.available) GTEST_SKIP() << drawn.error;
    std::vector<std::string> w = last("projection");
    ASSERT_EQ(w.size(), 3u);
    // For the first host name the recorded projection values are expected to be exactly 1 and 0
    // after drawing.
    if (std::string(name) == "Autodesk Toxik") {
      EXPECT_DOUBLE_EQ(std::stod(w[1]), 1.0);
      EXPECT_DOUBLE_EQ(std::stod(w[2]), 0.0);
    } else {
      EXPECT_NE(std::stod(w[1]), 1.0);  // the host's own canonical projection
    }
  }
}

#endif

}  // namespace
