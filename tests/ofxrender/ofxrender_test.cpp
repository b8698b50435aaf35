// The command-line renderer, run as a program: listing, renders at the three depths
// through the probe plug-in, and its errors. Expected pixels follow the probe's formula:
// out.rgb = src.rgb * gain * tint (red and blue swapped first with "swap"), out.a = src.a
// times the alpha of "Extra" (as a fraction of the channel maximum); integer depths round
// to nearest and clamp.
#include "host/ofxrender/image_io.h"
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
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

  // Runs ofxrender with ARGS, in the folder CWD when given, with ENV added to its
  // environment.
  RunResult run(const std::vector<std::string>& args, const std::string& cwd = "",
                const std::vector<std::pair<std::string, std::string>>& env = {}) const {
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
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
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

// Errors of the command line (options, and parameters, values or clips the plug-in does
// not take) exit 2; errors while running (files, the plug-in, the render) exit 1.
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
      {"unknown parameter", {"--plugin", probe_, in, "--param", "nosuch=1"}, 2, "unknown parameter 'nosuch'"},
      {"text for a double", {"--plugin", probe_, in, "--param", "gain=bright"}, 2, "parameter 'gain' is double"},
      {"double out of range", {"--plugin", probe_, in, "--param", "gain=101"}, 2, "outside its range"},
      {"bad boolean", {"--plugin", probe_, in, "--param", "swap=maybe"}, 2, "parameter 'swap' is boolean"},
      {"unknown option label", {"--plugin", probe_, in, "--param", "fail=sometimes"}, 2, "parameter 'fail' is choice"},
      {"option number too high", {"--plugin", probe_, in, "--param", "fail=4"}, 2, "parameter 'fail' is choice"},
      {"too few colour values", {"--plugin", probe_, in, "--param", "tint=1,1"}, 2, "parameter 'tint' is rgb"},
      {"fraction for an integer", {"--plugin", probe_, in, "--param", "scratch=1.5"}, 2, "parameter 'scratch' is integer"},
      {"integer below its range", {"--plugin", probe_, in, "--param", "scratch=-1"}, 2, "outside its range"},
      {"option number zero", {"--plugin", probe_, in, "--param", "fail=0"}, 2, "parameter 'fail' is choice"},
      {"value for a button", {"--plugin", probe_, in, "--param", "reset=1"}, 2, "takes no value"},
      {"unknown clip", {"--plugin", probe_, in, "--clip", "Nope=" + in}, 2, "no input clip 'Nope'"},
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

// A plug-in path without a folder (or a bundle named relatively) is the file in the
// working folder, never a name for the library search path.
TEST_F(OfxRenderTest, RelativePluginPathsLoadFromTheWorkingFolder) {
  write_png(file("in.png"), byte_picture());
  const fs::path bundle(probe_);
  const fs::path binary_folder = bundle / "Contents" / "Linux-x86-64";  // ofxrender: 64-bit line only
  struct Case {
    fs::path cwd;
    std::string plugin;
  };
  const std::vector<Case> cases = {
      {binary_folder, "qv_probe.ofx"},
      {bundle.parent_path(), "qv_probe.ofx.bundle"},
      {bundle.parent_path().parent_path(), (bundle.parent_path().filename() / "qv_probe.ofx.bundle").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    const RunResult r = run({"--plugin", c.plugin, file("in.png"), "--output", file("out.png")}, c.cwd.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png(file("out.png")).width(), 5);
    fs::remove(file("out.png"));
  }
}

// Renders that take longer than the delay show the plug-in's own progress; into a file,
// one line per tenth, then "done". The probe reports after each of its rows: one thread
// over 40 rows reports 1/40 (2 %) first and reaches each tenth k at row 4k.
TEST_F(OfxRenderTest, ProgressIntoAFileGivesALinePerTenth) {
  Image src(5, 40, PixelDepth::byte_depth);
  write_png(file("tall.png"), src);
  const RunResult r = run({"--plugin", probe_, file("tall.png"), "--threads", "1", "--output", file("out.png")}, "",
                          {{"QV_OFXRENDER_PROGRESS_AFTER", "0"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<int> percents;
  std::vector<std::string> lines;
  std::istringstream in(r.err);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    EXPECT_EQ(line.rfind("ofxrender: ", 0), 0u) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    const std::size_t percent = line.find('%');
    if (percent == std::string::npos) continue;
    const std::size_t comma = line.rfind(", ", percent);
    ASSERT_NE(comma, std::string::npos) << line;
    percents.push_back(std::stoi(line.substr(comma + 2, percent - comma - 2)));
  }
  EXPECT_EQ(percents, (std::vector<int>{2, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << r.err;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("ofxrender: done in ", 0), 0u) << r.err;

  // A quick render at the usual delay prints nothing.
  const RunResult quick = run({"--plugin", probe_, file("tall.png"), "--output", file("out.png")});
  ASSERT_EQ(quick.status, 0) << quick.err;
  EXPECT_EQ(quick.err, "");
}

// The result never replaces an input file, whatever name reaches it; the file stays as
// it was.
TEST_F(OfxRenderTest, RefusesToWriteOverAnInputFile) {
  write_png(file("in.png"), byte_picture());
  write_png(file("extra.png"), byte_picture());
  ASSERT_EQ(::link(file("in.png").c_str(), file("hard.png").c_str()), 0);
  ASSERT_EQ(::symlink(file("in.png").c_str(), file("soft.png").c_str()), 0);
  const std::string before = read_text(file("in.png"));
  const std::string extra_before = read_text(file("extra.png"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
  };
  const std::vector<Case> cases = {
      {"same path", {file("in.png"), "--output", file("in.png")}, ""},
      {"another spelling", {file("in.png"), "--output", (dir_ / "." / "in.png").string()}, ""},
      {"relative name", {file("in.png"), "--output", "in.png"}, dir_.string()},
      {"hard link", {file("in.png"), "--output", file("hard.png")}, ""},
      {"symbolic link", {file("in.png"), "--output", file("soft.png")}, ""},
      {"another clip's file", {file("in.png"), "--clip", "Extra=" + file("extra.png"), "--output", file("extra.png")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--plugin", probe_, "--param", "gain=2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args, c.cwd);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(read_text(file("in.png")), before);
    EXPECT_EQ(read_text(file("extra.png")), extra_before);
  }
}

// An OpenEXR picture whose data window lies inside a larger display window: every clip's
// image sits at its data window, and the result is written with the Source's windows.
// The probe multiplies the alpha by the "Extra" clip's alpha at the same place, 0 where
// "Extra" has no pixel: Extra's 5x4 data window at (0, 0) overlaps the Source's 4x3 at
// (3, 2) in columns 3..4 and rows 2..3.
TEST_F(OfxRenderTest, OpenExrWindowsKeepTheirPlace) {
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(9, 7));
  const Imath::Box2i source_window(Imath::V2i(3, 2), Imath::V2i(6, 4));
  const Imath::Box2i extra_window(Imath::V2i(0, 0), Imath::V2i(4, 3));
  // Channel c of file pixel (x, y) of each input, HDR values included.
  auto source_value = [](int x, int y, int c) { return c == 3 ? 0.5f + 0.1f * x : 0.25f * (x + 2 * y + c); };
  auto extra_value = [](int x, int y, int c) { return c == 3 ? 0.2f * (1 + x) + 0.1f * y : 0.0f; };
  auto write = [&](const std::string& path, const Imath::Box2i& window, auto value) {
    const int w = window.max.x - window.min.x + 1;
    const int h = window.max.y - window.min.y + 1;
    std::vector<float> pixels(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          pixels[static_cast<std::size_t>((y * w + x) * 4 + c)] = value(window.min.x + x, window.min.y + y, c);
    Imf::Header header(display, window);
    const char* names[4] = {"R", "G", "B", "A"};
    for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    Imf::OutputFile out(path.c_str(), header);
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
      frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, window, 4 * sizeof(float),
                                               static_cast<std::size_t>(w) * 4 * sizeof(float)));
    }
    out.setFrameBuffer(frame);
    out.writePixels(h);
  };
  write(file("src.exr"), source_window, source_value);
  write(file("extra.exr"), extra_window, extra_value);

  const RunResult r = run({"--plugin", probe_, file("src.exr"), "--clip", "Extra=" + file("extra.exr"), "--param",
                           "gain=2", "--output", file("out.exr")});
  ASSERT_EQ(r.status, 0) << r.err;

  Imf::InputFile out(file("out.exr").c_str());
  const Imath::Box2i window = out.header().dataWindow();
  EXPECT_EQ(window, source_window);
  EXPECT_EQ(out.header().displayWindow(), display);
  ASSERT_EQ(window, source_window);
  const int w = 4;
  std::vector<float> pixels(4 * 3 * 4);
  Imf::FrameBuffer frame;
  const char* names[4] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) {
    frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, window, 4 * sizeof(float), w * 4 * sizeof(float)));
  }
  out.setFrameBuffer(frame);
  out.readPixels(window.min.y, window.max.y);
  for (int y = 2; y <= 4; ++y) {
    for (int x = 3; x <= 6; ++x) {
      const float* p = &pixels[static_cast<std::size_t>(((y - 2) * w + (x - 3)) * 4)];
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], 2.0f * source_value(x, y, c), kFloatTolerance) << x << "," << y;
      const bool covered = x <= 4 && y <= 3;
      const float alpha = source_value(x, y, 3) * (covered ? extra_value(x, y, 3) : 0.0f);
      EXPECT_NEAR(p[3], alpha, kFloatTolerance) << x << "," << y;
    }
  }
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
