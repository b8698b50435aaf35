// Frame-time benchmark of the plug-in bundles, loaded through the headless host exactly
// as a host loads them.
//
// For every plug-in bundle (found in the build's plugins folder, or named on the command
// line; the test helpers qv_* are skipped) it renders one frame of each size, depth and
// thread count, with the default parameters, with each main mode of the plug-in and with
// its further cases (the tables below). Beside every render it times a plain read-and-write pass over a frame of
// the same size and depth on the same threads (frames taken in turn from a set larger
// than the caches): the floor no effect can beat, and a figure that moves with the
// machine as the renders do. The table at the end (stdout) gives
// ms/frame, megapixels per second, the render as a multiple of that pass and the peak of
// work memory the plug-in asked the host for (image memory and memory suite together).
// Google Benchmark's own per-run lines go to stderr; its flags (--benchmark_filter,
// --benchmark_repetitions, --benchmark_out, ...) work as usual.
//
// Exit status: 0 when every render succeeded, 1 when a plug-in failed to load or a
// render failed, 2 for a bad command line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/synthetic_source.h"
#include "host/headless_host.h"
#include "ofxMultiThread.h"

#ifndef QV_BENCH_PLUGINS_DIR
#define QV_BENCH_PLUGINS_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using qvhost::Depth;
using Clock = std::chrono::steady_clock;

// The main modes of each plug-in: the choice parameter and the option labels to render.
// The default parameters are always rendered; the mode they select is marked "(default)".
struct ModeSet {
  const char* plugin;
  const char* parameter;
  std::vector<const char*> labels;
};

const std::vector<ModeSet>& mode_table() {
  static const std::vector<ModeSet> table = {
      {"glow_fx", "glow mode", {"standard", "angular", "box", "abberative"}},
      {"radial_blur_fx", "mode", {"normal", "abberative"}},
      {"volumetrics_fx", "mode", {"straight", "smooth"}},
      {"box_blur_fx", "mode", {"normal", "abberative"}},
  };
  return table;
}

// Further cases of a plug-in that no choice selects: a label, the values (numbers; integer
// parameters take them whole, choices their 0-based option) to set on top of the defaults
// and, optionally, a layer clip that gets the frame's picture (otherwise every layer clip
// stays unconnected). Each case is rendered after the mode rows.
struct SettingCase {
  const char* plugin;
  const char* label;
  std::vector<std::pair<const char*, double>> values;
  const char* layer = nullptr;
};

const std::vector<SettingCase>& setting_table() {
  static const std::vector<SettingCase> table = {
      // The default sphere covers a tenth of the frame with one sample per pixel; with
      // "antialias" 5 every pixel of it takes 25.
      {"glassphere_fx", "antialias 5", {{"antialias", 5}}},
      // The mosaic projects every sub-sample twice: "antialis" n costs n x n.
      {"mosaic_plane_fx", "antialis 3", {{"antialis", 3}}},
      {"mosaic_plane_fx", "antialis 1 + layer", {{"antialis", 1}}, "offset layer"},
      {"mosaic_plane_fx", "antialis 3 + layer", {{"antialis", 3}}, "offset layer"},
      // The offset layer drives the plain box blur's window per pixel.
      {"box_blur_fx", "normal + offset layer", {}, "offset layer"},
      // The aberration with a window far beyond the frame: its lines are folded by the
      // outside modes, so the frame costs about what a window inside it costs.
      {"box_blur_fx", "abberative radius 1e6", {{"mode", 1}, {"radius", 1e6}}},
      // One ray per pixel (the default) against nine.
      {"zemba_torvo_fx", "antialias 1", {{"antialias", 1}}},
      {"zemba_torvo_fx", "antialias 3", {{"antialias", 3}}},
      // The default highlight draws 7 streaks, each a walk of every line from the four
      // borders; one streak shows the part of a frame that does not grow with the count.
      {"highlight_fx", "1 streak", {{"streak count", 1}}},
  };
  return table;
}

constexpr double kBytesPerMB = 1024.0 * 1024.0;

struct FrameSize {
  int width = 0;
  int height = 0;
  std::string label() const { return std::to_string(width) + "x" + std::to_string(height); }
};

struct Options {
  std::string plugins_dir = QV_BENCH_PLUGINS_DIR;
  std::vector<std::string> plugin_paths;  // bundles or binaries named by path
  std::vector<std::string> plugin_names;  // restrict the found bundles to these names
  std::vector<FrameSize> sizes;
  std::vector<Depth> depths;
  std::vector<unsigned> threads;
  bool smoke = false;
  double min_time = 0.5;
};

enum class Kind { MemoryPass, Render, Failed };

struct Case {
  Kind kind = Kind::Render;
  std::string name;    // the benchmark's name
  std::string plugin;  // bundle name ("" for the memory pass)
  std::string mode;    // label shown in the table
  std::string parameter;  // the mode's choice parameter ("" = default parameters)
  int choice = -1;        // 0-based option to set; -1 keeps the parameter's default
  const SettingCase* setting = nullptr;  // values set on top (a row of setting_table)
  FrameSize size;
  Depth depth = Depth::Byte;
  unsigned threads = 1;
  std::string error;  // Kind::Failed: why this plug-in cannot be benchmarked
};

struct PluginSlot {
  std::string name;
  std::string path;
  qvhost::Instance* instance = nullptr;
  // The mode, size and depth the instance's frames were last prepared for ("" = none).
  std::string prepared;
  bool output_is_source = false;  // the first render of those frames left the source as is
};

// The frames of the read-and-write pass for one size and depth (see pass_frames).
struct PassFrames {
  std::string key;  // depth and size ("" = none)
  std::vector<std::unique_ptr<qvhost::Image>> sources;
  std::vector<std::unique_ptr<qvhost::Image>> targets;
  std::size_t next = 0;
};

// Everything the benchmark functions share. Created in main, destroyed before exit so the
// plug-ins are unloaded in order.
struct Bench {
  std::unique_ptr<qvhost::Host> host;
  std::map<std::string, PluginSlot> plugins;
  std::vector<Case> cases;
  std::map<std::string, std::size_t> case_index;
  std::map<std::pair<int, int>, std::vector<float>> pictures;
  std::vector<std::vector<double>> frame_seconds;  // per case: every timed frame
  std::vector<double> wall_seconds;                // per case: set-up and warm-up included
  std::vector<char> output_is_source;              // per case: the render changed nothing
  PassFrames pass;
  unsigned processors = 1;
};

Bench* g_bench = nullptr;

const char* depth_label(Depth d) {
  switch (d) {
    case Depth::Byte: return "8-bit";
    case Depth::Short: return "16-bit";
    case Depth::Float: return "float";
    case Depth::None: break;
  }
  return "?";
}

const std::vector<float>& picture(FrameSize size) {
  auto key = std::make_pair(size.width, size.height);
  auto it = g_bench->pictures.find(key);
  if (it == g_bench->pictures.end())
    it = g_bench->pictures.emplace(key, qvbench::make_synthetic_rgba(size.width, size.height)).first;
  return it->second;
}

qvhost::ImageDesc frame_desc(FrameSize size, Depth depth) {
  qvhost::ImageDesc desc;
  desc.depth = depth;
  desc.bounds = {0, 0, size.width, size.height};
  return desc;
}

// Adds the time from its making to its end to a case's wall time.
class WallTimer {
 public:
  explicit WallTimer(std::size_t case_id) : case_id_(case_id), start_(Clock::now()) {}
  ~WallTimer() {
    g_bench->wall_seconds[case_id_] += std::chrono::duration<double>(Clock::now() - start_).count();
  }
  WallTimer(const WallTimer&) = delete;
  WallTimer& operator=(const WallTimer&) = delete;

 private:
  std::size_t case_id_;
  Clock::time_point start_;
};

// Whether two frames of the same size and depth hold the same pixels.
bool same_pixels(const qvhost::Image& a, const qvhost::Image& b) {
  const OfxRectI r = a.bounds();
  const std::size_t row_bytes =
      static_cast<std::size_t>(r.x2 - r.x1) * static_cast<std::size_t>(a.bytes_per_pixel());
  for (int y = r.y1; y < r.y2; ++y)
    if (std::memcmp(a.pixel_address(r.x1, y), b.pixel_address(r.x1, y), row_bytes) != 0) return false;
  return true;
}

// What multiThreadNumCPUs answers from now on.
void use_threads(unsigned threads) {
  qvhost::HostConfig config = g_bench->host->config();
  if (config.cpu_count == threads) return;
  config.cpu_count = threads;
  g_bench->host->set_config(config);
}

// ---------------------------------------------------------------------------------------
// The read-and-write pass: rows copied from one frame into another. On one thread the
// calling thread does it all; on several, each thread of one team started through the
// host's multithread suite (as the plug-ins' parallel loops are) copies a band of rows,
// so the pass includes the start of one thread team, the least a parallel render pays.

struct CopyJob {
  const qvhost::Image* source;
  qvhost::Image* target;
};

void copy_band(unsigned int index, unsigned int count, void* arg) {
  auto* job = static_cast<CopyJob*>(arg);
  const OfxRectI b = job->source->bounds();
  const int h = b.y2 - b.y1;
  const std::size_t row_bytes =
      static_cast<std::size_t>(b.x2 - b.x1) * static_cast<std::size_t>(job->source->bytes_per_pixel());
  const int first = static_cast<int>(static_cast<long long>(h) * index / count);
  const int last = static_cast<int>(static_cast<long long>(h) * (index + 1) / count);
  for (int y = b.y1 + first; y < b.y1 + last; ++y)
    std::memcpy(job->target->pixel_address(b.x1, y), job->source->pixel_address(b.x1, y), row_bytes);
}

// The frames the pass copies: as many source and target pairs as make up about
// kPassWorkingSet, used in turn, so each pass reads and writes memory that is not in the
// processor's caches, as a render of a fresh frame does (and as the renders here do: their
// work buffers alone are larger than the caches). A pass over one pair copied again and
// again would measure the cache size instead, which differs from machine to machine.
// Small frames (the smoke run's) stay in the caches whatever is done; no more pairs than
// kPassMostPairs are made for them.
constexpr double kPassWorkingSet = 512.0 * 1024.0 * 1024.0;
constexpr double kPassMostPairs = 64.0;

PassFrames& pass_frames(FrameSize size, Depth depth) {
  PassFrames& f = g_bench->pass;
  const std::string key = std::string(depth_label(depth)) + "/" + size.label();
  if (f.key == key) return f;
  f = PassFrames();
  const qvhost::ImageDesc desc = frame_desc(size, depth);
  const double pair_bytes = 2.0 * size.width * size.height * 4 * qvhost::depth_bytes(depth);
  const std::size_t pairs = static_cast<std::size_t>(std::clamp(std::ceil(kPassWorkingSet / pair_bytes), 1.0, kPassMostPairs));
  for (std::size_t i = 0; i < pairs; ++i) {
    f.sources.push_back(std::make_unique<qvhost::Image>(desc));
    f.targets.push_back(std::make_unique<qvhost::Image>(desc));
    // Every page written once, so none is the kernel's shared zero page.
    if (i == 0) {
      qvbench::write_rgba(picture(size), *f.sources[0]);
    } else {
      CopyJob fill{f.sources[0].get(), f.sources[i].get()};
      copy_band(0, 1, &fill);
    }
    CopyJob fill{f.sources[0].get(), f.targets[i].get()};
    copy_band(0, 1, &fill);
  }
  f.key = key;
  return f;
}

void run_memory_pass(benchmark::State& state, std::size_t case_id) {
  const WallTimer wall(case_id);
  const Case& c = g_bench->cases[case_id];
  try {
    const auto* suite = static_cast<const OfxMultiThreadSuiteV1*>(
        g_bench->host->fetch_suite(kOfxMultiThreadSuite, 1));
    if (suite == nullptr) {
      state.SkipWithError("the host has no multithread suite");
      return;
    }
    PassFrames& frames = pass_frames(c.size, c.depth);
    CopyJob job{nullptr, nullptr};
    auto pass = [&]() -> OfxStatus {
      job.source = frames.sources[frames.next].get();
      job.target = frames.targets[frames.next].get();
      frames.next = (frames.next + 1) % frames.sources.size();
      if (c.threads == 1) {
        copy_band(0, 1, &job);
        return kOfxStatOK;
      }
      return suite->multiThread(copy_band, c.threads, &job);
    };
    OfxStatus st = kOfxStatOK;
    std::vector<double>& times = g_bench->frame_seconds[case_id];
    for (auto _ : state) {
      const auto t0 = Clock::now();
      st = pass();
      benchmark::ClobberMemory();
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      if (st != kOfxStatOK) {
        state.SkipWithError(("multiThread failed: " + qvhost::status_name(st)).c_str());
        break;
      }
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// ---------------------------------------------------------------------------------------
// One plug-in render per iteration: begin sequence, render, end sequence, as a host does
// for one frame.

void run_render(benchmark::State& state, std::size_t case_id) {
  const WallTimer wall(case_id);
  const Case& c = g_bench->cases[case_id];
  if (c.kind == Kind::Failed) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  try {
    g_bench->pass = PassFrames();  // the passes have run (they come first); free their frames
    qvhost::Host& host = *g_bench->host;
    PluginSlot& slot = g_bench->plugins.at(c.plugin);
    qvhost::Instance& fx = *slot.instance;
    use_threads(c.threads);

    // Google Benchmark calls this function again for each trial of an iteration count,
    // and the thread counts of one mode, size and depth follow each other: the frames are
    // made, and a first untimed render (page faults, one-time set-up) is run, only when
    // the mode, size or depth change.
    const std::string key = c.mode + "/" + depth_label(c.depth) + "/" + c.size.label();
    const bool prepare = slot.prepared != key;
    if (prepare) {
      slot.prepared.clear();
      // Every setting case of the plug-in is undone first (a case may set the mode too),
      // then the mode and this case's values set.
      for (const SettingCase& sc : setting_table()) {
        if (c.plugin != sc.plugin) continue;
        for (const auto& value : sc.values) {
          fx.param(value.first).reset_to_default();
          fx.instance_changed(value.first);
        }
        if (sc.layer != nullptr) {
          fx.clip(sc.layer).set_connected(false);
          fx.instance_changed(sc.layer, kOfxTypeClip);
        }
      }
      for (const ModeSet& m : mode_table()) {
        if (c.plugin != m.plugin) continue;
        qvhost::Param& p = fx.param(m.parameter);
        p.reset_to_default();
        if (c.choice >= 0) p.set_choice(c.choice);
        fx.instance_changed(m.parameter);
      }
      if (c.setting != nullptr) {
        for (const auto& value : c.setting->values) {
          qvhost::Param& p = fx.param(value.first);
          if (p.type() == kOfxParamTypeInteger)
            p.set_int(static_cast<int>(value.second));
          else if (p.type() == kOfxParamTypeChoice)
            p.set_choice(static_cast<int>(value.second));  // 0-based option
          else
            p.set_double(value.second);
          fx.instance_changed(value.first);
        }
      }
      fx.set_project({static_cast<double>(c.size.width), static_cast<double>(c.size.height)},
                     {0.0, 0.0});
      qvhost::Image& source = fx.clip("Source").set_image(frame_desc(c.size, c.depth));
      qvbench::write_rgba(picture(c.size), source);
      if (c.setting != nullptr && c.setting->layer != nullptr) {
        qvbench::write_rgba(picture(c.size), fx.clip(c.setting->layer).set_image(frame_desc(c.size, c.depth)));
        fx.instance_changed(c.setting->layer, kOfxTypeClip);
      }
      fx.clip("Output").set_image(frame_desc(c.size, c.depth));
      fx.clear_logs();
      host.clear_logs();
    }

    const qvhost::MemoryStats before = host.memory();
    host.reset_memory_peak();
    if (prepare) {
      const OfxStatus st = fx.render();
      if (st != kOfxStatOK) {
        state.SkipWithError(("render failed: " + qvhost::status_name(st)).c_str());
        return;
      }
      slot.prepared = key;
      // A render that leaves the source unchanged is timed, but the table says so: it may
      // be an unfinished effect or a selection that found nothing.
      slot.output_is_source = same_pixels(*fx.clip("Source").image(), *fx.clip("Output").image());
    }
    g_bench->output_is_source[case_id] = slot.output_is_source;
    std::vector<double>& times = g_bench->frame_seconds[case_id];
    const int loops_before = host.multithread_calls();
    for (auto _ : state) {
      const auto t0 = Clock::now();
      const OfxStatus st = fx.render();
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      if (st != kOfxStatOK) {
        state.SkipWithError(("render failed: " + qvhost::status_name(st)).c_str());
        break;
      }
    }
    const qvhost::MemoryStats after = host.memory();
    state.counters["peak_MB"] = static_cast<double>(after.peak_bytes - before.live_bytes) / kBytesPerMB;
    state.counters["kept_MB"] =
        (static_cast<double>(after.live_bytes) - static_cast<double>(before.live_bytes)) / kBytesPerMB;
    // Thread teams the plug-in started per frame (each multiThread call starts one).
    if (state.iterations() > 0)
      state.counters["mt_calls"] = static_cast<double>(host.multithread_calls() - loops_before) /
                                   static_cast<double>(state.iterations());
    // The host keeps a log of fetches, actions and progress per render; keep it short.
    fx.clear_logs();
    host.clear_logs();
  } catch (const std::exception& e) {
    g_bench->plugins.at(c.plugin).prepared.clear();
    state.SkipWithError(e.what());
  }
}

// ---------------------------------------------------------------------------------------
// The table

struct Result {
  bool done = false;
  bool failed = false;
  std::string error;
  double peak_mb = 0.0;
  double kept_mb = 0.0;
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  // Plain lines (no colour): they go to stderr, which bench.sh keeps in a log.
  TableReporter() : benchmark::ConsoleReporter(OO_None) {
    SetOutputStream(&std::cerr);
    SetErrorStream(&std::cerr);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = g_bench->case_index.find(run.run_name.function_name);
      if (it == g_bench->case_index.end()) continue;
      Result& r = results_[it->second];
      r.done = true;
      if (run.error_occurred) {
        r.failed = true;
        r.error = run.error_message;
        continue;
      }
      if (run.run_type == Run::RT_Aggregate) continue;
      auto peak = run.counters.find("peak_MB");
      if (peak != run.counters.end()) r.peak_mb = std::max(r.peak_mb, peak->second.value);
      auto kept = run.counters.find("kept_MB");
      if (kept != run.counters.end()) r.kept_mb = std::max(r.kept_mb, kept->second.value);
    }
  }

  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    print_table(std::cout);
  }

  bool any_failed() const {
    for (const auto& [id, r] : results_)
      if (r.failed) return true;
    return false;
  }

 private:
  // The median of the case's timed frames: one late frame (the machine is shared) does
  // not move it.
  static double frame_seconds(std::size_t case_id) {
    std::vector<double> t = g_bench->frame_seconds[case_id];
    if (t.empty()) return -1.0;
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return n % 2 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]);
  }

  // The memory pass of the same size, depth and threads, when it ran.
  double pass_seconds(const Case& c) const {
    for (std::size_t i = 0; i < g_bench->cases.size(); ++i) {
      const Case& m = g_bench->cases[i];
      if (m.kind != Kind::MemoryPass || m.size.width != c.size.width ||
          m.size.height != c.size.height || m.depth != c.depth || m.threads != c.threads)
        continue;
      auto it = results_.find(i);
      if (it == results_.end() || it->second.failed) return -1.0;
      return frame_seconds(i);
    }
    return -1.0;
  }

  void print_table(std::ostream& out) const {
    char line[512];
    std::snprintf(line, sizeof line, "%-16s %-20s %-7s %-10s %7s %10s %9s %11s %13s  %s\n",
                  "plug-in", "mode", "depth", "size", "threads", "ms/frame", "MP/s",
                  "x mem pass", "peak work MB", "note");
    out << "\n" << line;
    out << std::string(std::strlen(line) - 1, '-') << "\n";
    for (std::size_t i = 0; i < g_bench->cases.size(); ++i) {
      const Case& c = g_bench->cases[i];
      auto it = results_.find(i);
      if (it == results_.end()) continue;  // filtered out
      const Result& r = it->second;
      const std::string plugin = c.kind == Kind::MemoryPass ? "memory pass" : c.plugin;
      const std::string size = c.kind == Kind::Failed ? "-" : c.size.label();
      const std::string depth = c.kind == Kind::Failed ? "-" : depth_label(c.depth);
      const std::string threads = c.kind == Kind::Failed ? "-" : std::to_string(c.threads);
      if (r.failed) {
        std::snprintf(line, sizeof line, "%-16s %-20s %-7s %-10s %7s %10s %9s %11s %13s  FAILED: %s\n",
                      plugin.c_str(), c.mode.c_str(), depth.c_str(), size.c_str(), threads.c_str(),
                      "-", "-", "-", "-", r.error.c_str());
        out << line;
        continue;
      }
      const double s = frame_seconds(i);
      const double mp = static_cast<double>(c.size.width) * c.size.height / 1e6;
      const double pass = c.kind == Kind::MemoryPass ? s : pass_seconds(c);
      char ratio[32] = "-";
      if (pass > 0.0 && s >= 0.0) std::snprintf(ratio, sizeof ratio, "%.1f", s / pass);
      char peak[32] = "-";
      std::string note;
      if (c.kind == Kind::Render) {
        std::snprintf(peak, sizeof peak, "%.1f", r.peak_mb);
        if (g_bench->output_is_source[i]) note = "output equals the source";
        if (r.kept_mb > 0.0) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.1f MB of work memory not released", r.kept_mb);
          note += (note.empty() ? "" : "; ") + std::string(buf);
        }
      }
      char ms[32];
      std::snprintf(ms, sizeof ms, s < 0.01 ? "%.3f" : "%.1f", s * 1e3);
      std::snprintf(line, sizeof line, "%-16s %-20s %-7s %-10s %7s %10s %9.1f %11s %13s  %s\n",
                    plugin.c_str(), c.mode.c_str(), depth.c_str(), size.c_str(), threads.c_str(),
                    ms, s > 0.0 ? mp / s : 0.0, ratio, peak, note.c_str());
      out << line;
    }
    out << "\nms/frame: median of the timed frames (begin sequence, render, end sequence); "
           "threads: 1 and all "
        << g_bench->processors
        << " processors (the host's multithread suite); x mem pass: the render time over a plain "
           "read-and-write pass of a frame of the same size, depth and threads; peak work MB: "
           "image memory and memory-suite blocks the plug-in held at once.\n";
    // Where the run's time went, per frame size (set-up and untimed first renders included).
    std::map<std::pair<int, int>, double> wall;
    double total = 0.0;
    for (std::size_t i = 0; i < g_bench->cases.size(); ++i) {
      const Case& c = g_bench->cases[i];
      wall[{c.size.width, c.size.height}] += g_bench->wall_seconds[i];
      total += g_bench->wall_seconds[i];
    }
    out << "run time:";
    for (const auto& [size, seconds] : wall)
      if (size.first > 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " %dx%d %.0f s,", size.first, size.second, seconds);
        out << buf;
      }
    char buf[64];
    std::snprintf(buf, sizeof buf, " total %.0f s\n", total);
    out << buf;
    out.flush();
  }

  std::map<std::size_t, Result> results_;
};

// ---------------------------------------------------------------------------------------
// Command line

const char* kUsage =
    "usage: qv_bench [options] [google benchmark flags]\n"
    "  --plugins-dir=DIR   where to look for NAME.ofx.bundle (default: this build's plugins)\n"
    "  --plugin=NAME|PATH  only this plug-in (name such as glow_fx or glow), or a bundle or\n"
    "                      .ofx file to load; repeatable, or a comma list\n"
    "  --size=S            1080 (1920x1080), 2160 (3840x2160) or WxH; repeatable/comma list\n"
    "  --depth=D           8, 16 or float; repeatable/comma list\n"
    "  --threads=T         1, all or a count; repeatable/comma list (default: 1,all)\n"
    "  --min-time=SECONDS  least time per measurement (default 0.5)\n"
    "  --smoke             one render per case of a 64x36 frame (checks that renders work)\n";

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> out;
  std::stringstream in(value);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

FrameSize parse_size(const std::string& s) {
  if (s == "1080" || s == "hd" || s == "HD") return {1920, 1080};
  if (s == "2160" || s == "4k" || s == "4K" || s == "uhd" || s == "UHD") return {3840, 2160};
  FrameSize f;
  char x = 0;
  std::stringstream in(s);
  if (!(in >> f.width >> x >> f.height) || x != 'x' || f.width <= 0 || f.height <= 0 || !in.eof())
    throw std::invalid_argument("bad size '" + s + "'");
  return f;
}

Depth parse_depth(const std::string& s) {
  if (s == "8" || s == "8-bit" || s == "byte") return Depth::Byte;
  if (s == "16" || s == "16-bit" || s == "short") return Depth::Short;
  if (s == "32" || s == "float") return Depth::Float;
  throw std::invalid_argument("bad depth '" + s + "'");
}

unsigned parse_threads(const std::string& s, unsigned processors) {
  if (s == "all") return processors;
  try {
    std::size_t used = 0;
    const int n = std::stoi(s, &used);
    if (used == s.size() && n > 0) return static_cast<unsigned>(n);
  } catch (const std::exception&) {
  }
  throw std::invalid_argument("bad thread count '" + s + "'");
}

bool looks_like_path(const std::string& s) {
  auto ends_with = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
  };
  return s.find('/') != std::string::npos || ends_with(".ofx") || ends_with(".ofx.bundle");
}

// The plug-in's name from a bundle or binary path: "glow_fx" for .../glow_fx.ofx.bundle.
std::string plugin_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string base = fs::path(path).filename().string();
  for (const char* suffix : {".ofx.bundle", ".ofx"}) {
    const std::size_t n = std::strlen(suffix);
    if (base.size() > n && base.compare(base.size() - n, n, suffix) == 0) return base.substr(0, base.size() - n);
  }
  return base;
}

// Removes our options from argv (the rest goes to Google Benchmark).
Options parse_options(int* argc, char** argv, unsigned processors) {
  Options o;
  std::vector<std::string> sizes, depths, threads;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = argv[i];
    std::string key = arg, value;
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      key = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto take_value = [&]() {
      if (eq != std::string::npos) return;
      if (i + 1 >= *argc) throw std::invalid_argument(key + " needs a value");
      value = argv[++i];
    };
    if (key == "--help" || key == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (key == "--plugins-dir") {
      take_value();
      o.plugins_dir = value;
    } else if (key == "--plugin") {
      take_value();
      for (const std::string& p : split_list(value))
        (looks_like_path(p) ? o.plugin_paths : o.plugin_names).push_back(p);
    } else if (key == "--size") {
      take_value();
      for (const std::string& s : split_list(value)) sizes.push_back(s);
    } else if (key == "--depth") {
      take_value();
      for (const std::string& s : split_list(value)) depths.push_back(s);
    } else if (key == "--threads") {
      take_value();
      for (const std::string& s : split_list(value)) threads.push_back(s);
    } else if (key == "--min-time") {
      take_value();
      o.min_time = std::stod(value);
      if (!(o.min_time > 0.0)) throw std::invalid_argument("bad --min-time");
    } else if (key == "--smoke") {
      o.smoke = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  for (const std::string& s : sizes) o.sizes.push_back(parse_size(s));
  for (const std::string& s : depths) o.depths.push_back(parse_depth(s));
  for (const std::string& s : threads) {
    const unsigned n = parse_threads(s, processors);
    if (std::find(o.threads.begin(), o.threads.end(), n) == o.threads.end()) o.threads.push_back(n);
  }
  if (o.sizes.empty()) {
    if (o.smoke)
      o.sizes = {{64, 36}};
    else
      o.sizes = {{1920, 1080}, {3840, 2160}};
  }
  if (o.depths.empty()) o.depths = {Depth::Byte, Depth::Short, Depth::Float};
  if (o.threads.empty()) {
    o.threads = {1};
    if (processors > 1) o.threads.push_back(processors);
  }
  return o;
}

// The bundles to benchmark: those named by path, then those found in the plugins folder
// (restricted to the names given, if any). Test helpers (qv_*) are skipped.
std::vector<std::pair<std::string, std::string>> find_plugins(const Options& o, std::string* problem) {
  std::vector<std::pair<std::string, std::string>> found;  // name, path
  for (const std::string& p : o.plugin_paths) found.emplace_back(plugin_name(p), p);
  if (!o.plugin_paths.empty() && o.plugin_names.empty()) return found;
  std::vector<std::pair<std::string, std::string>> in_dir;
  std::error_code ec;
  if (!o.plugins_dir.empty() && fs::is_directory(o.plugins_dir, ec)) {
    for (const auto& entry : fs::directory_iterator(o.plugins_dir, ec)) {
      const std::string file = entry.path().filename().string();
      const std::string suffix = ".ofx.bundle";
      if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string name = plugin_name(file);
      if (name.rfind("qv_", 0) == 0) continue;
      in_dir.emplace_back(name, entry.path().string());
    }
  }
  std::sort(in_dir.begin(), in_dir.end());
  for (const std::string& wanted : o.plugin_names) {
    bool matched = false;
    for (const auto& p : in_dir)
      if (p.first == wanted || p.first == wanted + "_fx") {
        found.push_back(p);
        matched = true;
      }
    if (!matched) *problem += "no plug-in bundle '" + wanted + "' in " + o.plugins_dir + "\n";
  }
  if (o.plugin_names.empty()) found.insert(found.end(), in_dir.begin(), in_dir.end());
  return found;
}

// ---------------------------------------------------------------------------------------
// Cases

void add_case(Case c, const Options& o) {
  const std::size_t id = g_bench->cases.size();
  if (c.kind == Kind::MemoryPass) {
    c.name = std::string("memory-pass/") + depth_label(c.depth) + "/" + c.size.label() +
             "/threads:" + std::to_string(c.threads);
  } else if (c.kind == Kind::Failed) {
    c.name = c.plugin + "/" + c.mode;
  } else {
    c.name = c.plugin + "/" + c.mode + "/" + depth_label(c.depth) + "/" + c.size.label() +
             "/threads:" + std::to_string(c.threads);
  }
  // Names must be unique; a duplicate (the same bundle named twice) is benchmarked once.
  if (g_bench->case_index.count(c.name)) return;
  g_bench->cases.push_back(c);
  g_bench->frame_seconds.emplace_back();
  g_bench->wall_seconds.push_back(0.0);
  g_bench->output_is_source.push_back(0);
  g_bench->case_index[c.name] = id;
  benchmark::internal::Benchmark* b =
      c.kind == Kind::MemoryPass
          ? benchmark::RegisterBenchmark(c.name.c_str(), run_memory_pass, id)
          : benchmark::RegisterBenchmark(c.name.c_str(), run_render, id);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
  if (o.smoke || c.kind == Kind::Failed)
    b->Iterations(1);
  else
    b->MinTime(o.min_time);
}

// The mode rows of one plug-in: the default parameters first (labelled with the mode they
// select, when the plug-in has a mode table), then every other listed mode.
std::vector<Case> mode_cases(const std::string& name, qvhost::Instance& fx) {
  std::vector<Case> out;
  const ModeSet* set = nullptr;
  for (const ModeSet& m : mode_table())
    if (name == m.plugin) set = &m;
  Case base;
  base.plugin = name;
  base.mode = "default";
  std::vector<Case> settings;
  for (const SettingCase& sc : setting_table()) {
    if (name != sc.plugin) continue;
    Case c = base;
    c.mode = sc.label;
    for (const auto& value : sc.values)
      if (fx.find_param(value.first) == nullptr) {
        c.kind = Kind::Failed;
        c.error = std::string("no parameter '") + value.first + "'";
      }
    if (sc.layer != nullptr && fx.find_clip(sc.layer) == nullptr) {
      c.kind = Kind::Failed;
      c.error = std::string("no clip '") + sc.layer + "'";
    }
    c.setting = &sc;
    settings.push_back(c);
  }
  if (set == nullptr) {
    out.push_back(base);
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
  }

  Case fail = base;
  fail.kind = Kind::Failed;
  qvhost::Param* p = fx.find_param(set->parameter);
  if (p == nullptr || p->type() != kOfxParamTypeChoice) {
    fail.mode = set->parameter;
    fail.error = std::string("no choice parameter '") + set->parameter + "'";
    return {base, fail};
  }
  const std::vector<std::string> options = p->properties().get_strings(kOfxParamPropChoiceOption);
  const int def = p->properties().get_int(kOfxParamPropDefault);
  std::vector<Case> modes;
  bool default_listed = false;
  for (const char* label : set->labels) {
    auto it = std::find(options.begin(), options.end(), label);
    if (it == options.end()) {
      Case f = fail;
      f.mode = label;
      f.error = std::string("'") + set->parameter + "' has no option '" + label + "'";
      modes.push_back(f);
      continue;
    }
    const int index = static_cast<int>(it - options.begin());
    Case m = base;
    m.parameter = set->parameter;
    if (index == def) {
      m.mode = std::string(label) + " (default)";
      default_listed = true;
    } else {
      m.mode = label;
      m.choice = index;
    }
    modes.push_back(m);
  }
  if (!default_listed) out.push_back(base);
  out.insert(out.end(), modes.begin(), modes.end());
  out.insert(out.end(), settings.begin(), settings.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  g_bench = &bench;
  bench.processors = std::max(1u, std::thread::hardware_concurrency());

  Options options;
  try {
    options = parse_options(&argc, argv, bench.processors);
  } catch (const std::exception& e) {
    std::cerr << "qv_bench: " << e.what() << "\n" << kUsage;
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::string problem;
  const auto plugins = find_plugins(options, &problem);
  if (!problem.empty()) {
    std::cerr << "qv_bench: " << problem;
    return 2;
  }
  if (plugins.empty())
    std::cerr << "qv_bench: no plug-in bundle found in '" << options.plugins_dir
              << "'; timing the memory pass only\n";

  bench.host = std::make_unique<qvhost::Host>();

  for (const FrameSize& size : options.sizes)
    for (Depth depth : options.depths)
      for (unsigned threads : options.threads) {
        Case c;
        c.kind = Kind::MemoryPass;
        c.mode = "-";
        c.size = size;
        c.depth = depth;
        c.threads = threads;
        add_case(c, options);
      }

  for (const auto& [name, path] : plugins) {
    if (bench.plugins.count(name)) continue;
    std::vector<Case> modes;
    try {
      qvhost::Plugin& plugin = bench.host->load(path);
      qvhost::Instance& fx = plugin.create_instance(kOfxImageEffectContextFilter);
      bench.plugins[name] = PluginSlot{name, path, &fx, std::string()};
      modes = mode_cases(name, fx);
    } catch (const std::exception& e) {
      Case f;
      f.kind = Kind::Failed;
      f.plugin = name;
      f.mode = "(load)";
      f.error = e.what();
      add_case(f, options);
      continue;
    }
    for (const Case& m : modes) {
      if (m.kind == Kind::Failed) {
        add_case(m, options);
        continue;
      }
      for (const FrameSize& size : options.sizes)
        for (Depth depth : options.depths)
          for (unsigned threads : options.threads) {
            Case c = m;
            c.size = size;
            c.depth = depth;
            c.threads = threads;
            add_case(c, options);
          }
    }
  }

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool failed = reporter.any_failed();
  bench.host.reset();
  g_bench = nullptr;
  return failed ? 1 : 0;
}
