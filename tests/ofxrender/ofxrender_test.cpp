// The command-line renderer, run as a program: listing, renders at the three depths
// through the probe plug-in, and its errors. Expected pixels follow the probe's formula:
// out.rgb = src.rgb * gain * tint (red and blue swapped first with "swap"), out.a = src.a
// times the alpha of "Extra" (as a fraction of the channel maximum); integer depths round
// to nearest and clamp.
#include "host/ofxrender/image_io.h"
#include "tests/probe/probe_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ofxrender;

namespace {

// Float renders are computed in double and stored as float by the probe.
constexpr float kFloatTolerance = 1e-6f;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OfxRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = env("QV_PROBE_BUNDLE");
    if (probe_.empty()) GTEST_SKIP() << "the probe plug-in is not part of this build";
    ofxrender_ = env("QV_OFXRENDER");
    ASSERT_FALSE(ofxrender_.empty());
    std::string pattern = (fs::temp_directory_path() / "qv_ofxrender_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
    dir_ = buffer.data();
  }
  void TearDown() override {
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  RunResult run(const std::vector<std::string>& args) const {
    const std::string out_path = file("stdout.txt");
    const std::string err_path = file("stderr.txt");
    std::vector<std::string> all = {ofxrender_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    RunResult result;
    int wstatus = 0;
    if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
  }

  // A 5x3 byte picture whose every channel differs, top row first.
  static Image byte_picture() {
    Image image(5, 3, PixelDepth::byte_depth);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        unsigned char* p = image.row<unsigned char>(y) + 4 * x;
        p[0] = static_cast<unsigned char>(10 + 40 * x + y);
        p[1] = static_cast<unsigned char>(200 - 30 * y + x);
        p[2] = static_cast<unsigned char>(60 * y + 7 * x);
        p[3] = static_cast<unsigned char>(255 - 20 * x - y);
      }
    }
    return image;
  }

  std::string probe_;
  std::string ofxrender_;
  fs::path dir_;
};

unsigned round_store(double v, double max) { return static_cast<unsigned>(std::min(max, std::max(0.0, std::floor(v + 0.5)))); }

TEST_F(OfxRenderTest, ListPrintsIdentityContextsClipsAndParameters) {
  const RunResult r = run({"--plugin", probe_, "--list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      std::string("identifier:   ") + qv_probe::kPluginId,
      "version:      1.3",
      std::string("label:        ") + qv_probe::kLabel,
      std::string("grouping:     ") + qv_probe::kGrouping,
      std::string("description:  ") + qv_probe::kDescription,
      "contexts:", "filter", "general",
      "pixel depths: byte, short, float",
      "Source", "Extra", "optional", "Output",
      // kind, label, default, range, display range, digits
      "gain", "double", "\"Gain\"", "default 1", "range 0 .. 100", "display 0 .. 4", "digits",
      "position", "double2d (xyabsolute)", "default 40, 30",
      "swap", "boolean", "default false",
      "tint", "rgb", "default 1, 1, 1",
      "markerColour", "rgba", "default 1, 0, 0, 1",
      "note", "string", "default \"probe\"",
      "reset", "pushbutton",
      "testing", "group",
      "scratch", "integer", "default 64", "range 0 .. +inf",
      "fail", "choice", "default 1 (none)", "1 = none", "2 = failed", "3 = memory",
  };
  std::size_t from = 0;
  for (const std::string& e : expected) {
    const std::size_t at = r.out.find(e, from);
    ASSERT_NE(at, std::string::npos) << "'" << e << "' missing after offset " << from << " in:\n" << r.out;
    from = at + e.size();
  }
}

TEST_F(OfxRenderTest, RendersBytePngWithParametersOfEachKind) {
  const Image src = byte_picture();
  write_png(file("in.png"), src);
  // The extra clip's alpha scales the output alpha.
  Image extra(5, 3, PixelDepth::byte_depth);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) extra.row<unsigned char>(y)[4 * x + 3] = static_cast<unsigned char>(51 * x + 10 * y);
  }
  write_png(file("extra.png"), extra);
  const double gain = 1.5;
  const double tint[3] = {0.5, 1.0, 2.0};
  const RunResult r = run({"--plugin", probe_, file("in.png"), "--clip", "Extra=" + file("extra.png"),
                           "--param", "gain=1.5", "--param", "tint=0.5, 1, 2", "--param", "swap=true",
                           "--param", "fail=none", "--param", "scratch=16", "--param", "note=any text",
                           "--param", "position=1,2", "--param", "markerColour=0,0,1,1",
                           "--threads", "3", "--time", "4", "--host-name", "com.example.Host",
                           "--output", file("out.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image out = read_png(file("out.png"));
  ASSERT_EQ(out.depth(), PixelDepth::byte_depth);
  ASSERT_EQ(out.width(), 5);
  ASSERT_EQ(out.height(), 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const unsigned char* s = src.row<unsigned char>(y) + 4 * x;
      const unsigned char* o = out.row<unsigned char>(y) + 4 * x;
      const double swapped[3] = {double(s[2]), double(s[1]), double(s[0])};
      for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], round_store(swapped[c] * gain * tint[c], 255)) << x << "," << y << " c" << c;
      const double a = s[3] * (extra.row<unsigned char>(y)[4 * x + 3] / 255.0);
      EXPECT_EQ(o[3], round_store(a, 255)) << x << "," << y;
    }
  }
}

TEST_F(OfxRenderTest, SixteenBitPngRendersAtShortDepth) {
  Image src(4, 2, PixelDepth::short_depth);
  for (int i = 0; i < 32; ++i) src.row<unsigned short>(0)[i] = static_cast<unsigned short>(i * 2053 + 1);
  write_png(file("in16.png"), src);
  // The choice by its number and the boolean as a digit.
  const RunResult r = run({"--plugin", probe_, "--input", file("in16.png"), "--param", "gain=0.75",
                           "--param", "fail=1", "--param", "swap=0", "--output", file("out16.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image out = read_png(file("out16.png"));
  ASSERT_EQ(out.depth(), PixelDepth::short_depth);
  for (int i = 0; i < 32; ++i) {
    const double s = src.row<unsigned short>(0)[i];
    EXPECT_EQ(out.row<unsigned short>(0)[i], round_store(i % 4 == 3 ? s : s * 0.75, 65535)) << i;
  }
}

TEST_F(OfxRenderTest, FloatRendersReadAndWriteOpenExr) {
  // A byte PNG rendered at float depth: the input is scaled to 0..1 first.
  const Image src = byte_picture();
  write_png(file("in.png"), src);
  RunResult r = run({"--plugin", probe_, file("in.png"), "--depth", "float", "--param", "gain=3",
                     "--render-scale", "0.5", "--output", file("out.exr")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image out = read_exr(file("out.exr"));
  ASSERT_EQ(out.width(), 5);
  for (int i = 0; i < 5 * 4; ++i) {
    const float s = src.row<unsigned char>(1)[i] / 255.0f;
    EXPECT_NEAR(out.row<float>(1)[i], i % 4 == 3 ? s : s * 3.0f, kFloatTolerance) << i;
  }
  // An OpenEXR input renders at float depth and keeps values above 1.
  r = run({"--plugin", probe_, file("out.exr"), "--param", "gain=2", "--output", file("again.exr")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image again = read_exr(file("again.exr"));
  for (int i = 0; i < 5 * 4; ++i) {
    const float s = out.row<float>(2)[i];
    EXPECT_NEAR(again.row<float>(2)[i], i % 4 == 3 ? s : s * 2.0f, kFloatTolerance) << i;
  }
}

TEST_F(OfxRenderTest, ErrorsGiveOneLineAndWriteNothing) {
  write_png(file("in.png"), byte_picture());
  std::ofstream(file("not-a-plugin.ofx")) << "text";
  std::ofstream(file("text.png")) << "text";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // besides --output
    int status;
    const char* message;  // part of the line on stderr
  };
  const std::string in = file("in.png");
  const std::vector<Case> cases = {
      {"missing plug-in", {"--plugin", file("nowhere.ofx.bundle"), in}, 1, "cannot load the plug-in"},
      {"not a plug-in", {"--plugin", file("not-a-plugin.ofx"), in}, 1, "cannot load the plug-in"},
      {"unknown parameter", {"--plugin", probe_, in, "--param", "nosuch=1"}, 1, "unknown parameter 'nosuch'"},
      {"text for a double", {"--plugin", probe_, in, "--param", "gain=bright"}, 1, "parameter 'gain' is double"},
      {"double out of range", {"--plugin", probe_, in, "--param", "gain=101"}, 1, "outside its range"},
      {"bad boolean", {"--plugin", probe_, in, "--param", "swap=maybe"}, 1, "parameter 'swap' is boolean"},
      {"unknown option label", {"--plugin", probe_, in, "--param", "fail=sometimes"}, 1, "parameter 'fail' is choice"},
      {"option number too high", {"--plugin", probe_, in, "--param", "fail=4"}, 1, "parameter 'fail' is choice"},
      {"too few colour values", {"--plugin", probe_, in, "--param", "tint=1,1"}, 1, "parameter 'tint' is rgb"},
      {"fraction for an integer", {"--plugin", probe_, in, "--param", "scratch=1.5"}, 1, "parameter 'scratch' is integer"},
      {"value for a button", {"--plugin", probe_, in, "--param", "reset=1"}, 1, "takes no value"},
      {"unknown clip", {"--plugin", probe_, in, "--clip", "Nope=" + in}, 1, "no input clip 'Nope'"},
      {"missing input", {"--plugin", probe_, file("missing.png")}, 1, "missing.png"},
      {"unreadable input", {"--plugin", probe_, file("text.png")}, 1, "text.png"},
      {"failed render", {"--plugin", probe_, in, "--param", "fail=failed"}, 1, "render failed"},
      {"render out of memory", {"--plugin", probe_, in, "--param", "fail=memory"}, 1, "render failed"},
      {"no input", {"--plugin", probe_}, 2, "no input image"},
      {"no output folder", {"--plugin", probe_, in, "--output", file("nowhere/out.png")}, 1, "no folder"},
      {"bad depth", {"--plugin", probe_, in, "--depth", "half"}, 2, "--depth"},
      {"unknown option", {"--plugin", probe_, in, "--frobnicate"}, 2, "unknown option"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    for (const char* output : {"out.png", "out.exr"}) {
      // An older result at the output path stays as it was.
      std::ofstream(file(output)) << "old";
      std::vector<std::string> args = t.args;
      if (std::find(args.begin(), args.end(), "--output") == args.end()) {
        args.insert(args.end(), {"--output", file(output)});
      }
      const RunResult r = run(args);
      EXPECT_EQ(r.status, t.status) << r.err;
      EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(read_text(file(output)), "old");
    }
  }
  // Nothing but the files made here: no temporary files left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.png", "not-a-plugin.ofx", "out.exr", "out.png", "text.png"}));
}

TEST_F(OfxRenderTest, SamplePictureRendersThroughThePlugin) {
  const std::string make_sample = env("QV_MAKE_SAMPLE");
  ASSERT_FALSE(make_sample.empty());
  ASSERT_EQ(std::system((make_sample + " " + file("sample.png") + " >/dev/null").c_str()), 0);
  const Image sample = read_png(file("sample.png"));
  EXPECT_EQ(sample.width(), 480);
  EXPECT_EQ(sample.height(), 270);
  const RunResult r = run({"--plugin", probe_, file("sample.png"), "--output", file("copy.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Gain 1 and tint 1 keep every pixel.
  const Image copy = read_png(file("copy.png"));
  ASSERT_EQ(copy.height(), sample.height());
  for (int y = 0; y < sample.height(); ++y) {
    ASSERT_EQ(0, std::memcmp(copy.row<unsigned char>(y), sample.row<unsigned char>(y), sample.row_bytes())) << y;
  }
}

}  // namespace
