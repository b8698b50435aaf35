// Every built effect with extreme finite parameter values over a small finite
// float picture: no output pixel may be NaN. The values come from each
// effect's own parameter set as the host sees it: for every numeric parameter
// (and every component of a point or colour) 0, the smallest and the largest
// value its hard range accepts, the others at their defaults; the same again
// with every checkbox on (the gains and biases act only then); and every
// option of every choice on its own and, for the "blend mode", with each of
// those extremes. An infinite result of a huge gain may stay infinite.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/headless_host.h"

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 4;
// Failing cases printed per effect; the count of all of them is printed too.
constexpr std::size_t kShownFailures = 25;

struct Effect {
  const char* name;      // the binary's name, also the test's name
  const char* variable;  // the environment variable holding its binary's path
};

const Effect kEffects[] = {
    {"glow_fx", "QV_SWEEP_GLOW_FX"},
    {"radial_blur_fx", "QV_SWEEP_RADIAL_BLUR_FX"},
    {"volumetrics_fx", "QV_SWEEP_VOLUMETRICS_FX"},
    {"box_blur_fx", "QV_SWEEP_BOX_BLUR_FX"},
    {"mosaic_plane_fx", "QV_SWEEP_MOSAIC_PLANE_FX"},
    {"zemba_torvo_fx", "QV_SWEEP_ZEMBA_TORVO_FX"},
    {"glassphere_fx", "QV_SWEEP_GLASSPHERE_FX"},
    {"highlight_fx", "QV_SWEEP_HIGHLIGHT_FX"},
};

// The "blend mode" option "screen", counting from 0.
constexpr int kScreenIndex = 2;

// Finite, opaque and half-transparent, from 0 up to 100 (premultiplied).
void paint(qvhost::Image& img) {
  const double levels[] = {0.0, 0.25, 1.0, 7.5, 100.0, 0.5, 42.0};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double a = (x + y) % 3 == 0 ? 0.5 : 1.0;
      for (int c = 0; c < 3; ++c) img.set(x, y, c, levels[(x * 3 + y * 5 + c * 2) % 7] * a);
      img.set(x, y, 3, a);
    }
}

// One setting of one parameter: its values (a choice's index as a double).
struct Setting {
  std::string param;
  std::vector<double> values;
  std::string text;  // how the test prints it
};

std::string join(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

bool numeric(const std::string& type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeInteger || type == kOfxParamTypeDouble2D ||
         type == kOfxParamTypeInteger2D || type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D ||
         type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
}

// The hard range of each component; colours without a range take the
// whole of double.
void hard_range(qvhost::Param& p, std::vector<double>* lo, std::vector<double>* hi) {
  qvhost::PropertySet& props = p.properties();
  const int n = p.value_count();
  lo->assign(n, -DBL_MAX);
  hi->assign(n, DBL_MAX);
  if (p.type() == kOfxParamTypeInteger || p.type() == kOfxParamTypeInteger2D ||
      p.type() == kOfxParamTypeInteger3D) {
    lo->assign(n, INT_MIN);
    hi->assign(n, INT_MAX);
    if (props.has(kOfxParamPropMin))
      for (int i = 0; i < n; ++i) (*lo)[i] = props.get_int(kOfxParamPropMin, i);
    if (props.has(kOfxParamPropMax))
      for (int i = 0; i < n; ++i) (*hi)[i] = props.get_int(kOfxParamPropMax, i);
    return;
  }
  if (props.has(kOfxParamPropMin))
    for (int i = 0; i < n; ++i) (*lo)[i] = props.get_double(kOfxParamPropMin, i);
  if (props.has(kOfxParamPropMax))
    for (int i = 0; i < n; ++i) (*hi)[i] = props.get_double(kOfxParamPropMax, i);
}

// 0 (when the range holds it), the smallest and the largest value of each
// component alone; with several components also all of them at one end and
// the two ends alternating.
std::vector<Setting> extremes(qvhost::Param& p) {
  std::vector<double> lo, hi;
  hard_range(p, &lo, &hi);
  const std::vector<double> defaults = p.values();
  const int n = static_cast<int>(defaults.size());
  std::vector<Setting> out;
  auto add = [&](std::vector<double> v) { out.push_back({p.name(), v, p.name() + "=" + join(v)}); };
  for (int i = 0; i < n; ++i)
    for (double x : {0.0, lo[i], hi[i]}) {
      if (x < lo[i] || x > hi[i]) continue;
      std::vector<double> v = defaults;
      v[i] = x;
      add(v);
    }
  if (n > 1) {
    add(lo);
    add(hi);
    std::vector<double> alternating = hi;
    for (int i = 1; i < n; i += 2) alternating[i] = lo[i];
    add(alternating);
  }
  return out;
}

void apply(qvhost::Param& p, const std::vector<double>& v) {
  const std::string& type = p.type();
  if (type == kOfxParamTypeChoice) {
    p.set_choice(static_cast<int>(v[0]));
  } else if (type == kOfxParamTypeBoolean) {
    p.set_bool(v[0] != 0);
  } else if (type == kOfxParamTypeInteger || type == kOfxParamTypeInteger2D || type == kOfxParamTypeInteger3D) {
    std::vector<int> ints(v.begin(), v.end());
    p.set_ints(ints);
  } else {
    p.set_doubles(v);
  }
}

class ExtremeValues : public ::testing::TestWithParam<Effect> {};

TEST_P(ExtremeValues, FinitePictureAndValuesGiveNoNaN) {
  const Effect& effect = GetParam();
  const char* path = std::getenv(effect.variable);
  if (!path || !*path) GTEST_SKIP() << effect.name << " is not built in this line";

  qvhost::HostConfig config;
  config.cpu_count = 1;
  config.project_size = {kWidth, kHeight};
  qvhost::Host host(config);
  qvhost::Instance& fx = host.load(path).create_instance(kOfxImageEffectContextFilter);
  qvhost::ImageDesc desc;
  desc.depth = qvhost::Depth::Float;
  desc.bounds = {0, 0, kWidth, kHeight};
  paint(fx.clip("Source").set_image(desc));

  std::vector<Setting> numeric_cases, choice_cases, checkboxes_on;
  for (const std::string& name : fx.param_names()) {
    qvhost::Param& p = fx.param(name);
    if (numeric(p.type())) {
      for (Setting& s : extremes(p)) numeric_cases.push_back(s);
    } else if (p.type() == kOfxParamTypeBoolean) {
      checkboxes_on.push_back({name, {1.0}, name + "=on"});
    } else if (p.type() == kOfxParamTypeChoice) {
      const std::vector<std::string> options = p.properties().get_strings(kOfxParamPropChoiceOption);
      for (std::size_t i = 0; i < options.size(); ++i)
        choice_cases.push_back({name, {static_cast<double>(i)}, name + "=\"" + options[i] + "\""});
    }
  }
  ASSERT_FALSE(numeric_cases.empty());

  int renders = 0;
  std::vector<std::string> failures;
  // One render with the settings (the rest at defaults); a NaN anywhere
  // records the case.
  auto render = [&](const std::vector<const Setting*>& settings) {
    std::string text;
    for (const Setting* s : settings) text += (text.empty() ? "" : ", ") + s->text;
    for (const std::string& name : fx.param_names()) fx.param(name).reset_to_default();
    for (const Setting* s : settings) apply(fx.param(s->param), s->values);
    fx.clip("Output").set_image(desc);
    const OfxStatus status = fx.render();
    ++renders;
    if (status != kOfxStatOK) return;  // nothing rendered, nothing to check here
    const qvhost::Image& out = *fx.clip("Output").image();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c)
          if (std::isnan(out.get(x, y, c))) {
            failures.push_back(text + ": NaN at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            return;
          }
  };

  std::vector<const Setting*> on;
  for (const Setting& s : checkboxes_on) on.push_back(&s);
  for (const Setting& s : choice_cases) render({&s});
  for (const Setting& s : numeric_cases) {
    render({&s});
    std::vector<const Setting*> with_boxes = on;
    with_boxes.push_back(&s);
    render(with_boxes);
  }
  // Every blend mode with every extreme, checkboxes on (the gains take part).
  for (const Setting& mode : choice_cases) {
    if (mode.param != "blend mode") continue;
    for (const Setting& s : numeric_cases) {
      std::vector<const Setting*> with_mode = on;
      with_mode.push_back(&mode);
      with_mode.push_back(&s);
      render(with_mode);
    }
  }

  std::string shown;
  for (std::size_t i = 0; i < failures.size() && i < kShownFailures; ++i) shown += "\n  " + failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << renders << " renders hold NaN:" << shown;
}

std::string effect_name(const ::testing::TestParamInfo<Effect>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllEffects, ExtremeValues, ::testing::ValuesIn(kEffects), effect_name);

// Where a huge value makes a colour infinite, the composite still has a value
// for it, worked out here from the blend formulas (Max 1). An opaque 3 x 3
// float picture (0.5, 0.25, 0, 1) is the source, the blend mode "screen"; the
// pixel checked is the middle one. "amount" at the largest double times a
// colour above 0 squared by "gamma" 0.5 is infinite, 0 stays 0; "intensiy" 4
// and "contrast" at the largest double make x + contrast x (x + 1/2)
// infinite for red 2 and green 1 and 0.5 x the largest double for blue 0.
// - "screen" takes the larger of an infinite colour and the background
//   (f + b x (1 - f) has no value there): infinite; blue (foreground 0)
//   gives 0 + 0 x (1 - 0) = 0 and 0.5 x the largest double, stored as float
//   infinity; alpha is raised to 1;
// - a gain of 0 weighs an infinite colour to 0: red gives 0 + 0.5 x (1 - 0);
// - the colour bias has no hue for an infinite colour and leaves it as it is.
struct HugeCase {
  const char* effect;
  const char* variable;
  std::vector<std::pair<std::string, double>> settings;
  double expected[4];
};

TEST(ExtremeValueComposites, InfiniteColoursKeepAValue) {
  const double inf = INFINITY;
  const HugeCase cases[] = {
      {"glow_fx", "QV_SWEEP_GLOW_FX", {{"amount", DBL_MAX}, {"gamma", 0.5}}, {inf, inf, 0, 1}},
      {"glow_fx",
       "QV_SWEEP_GLOW_FX",
       {{"amount", DBL_MAX}, {"gamma", 0.5}, {"channel enable", 1}, {"channel red", 0}},
       {0.5, inf, 0, 1}},
      {"glow_fx",
       "QV_SWEEP_GLOW_FX",
       {{"amount", DBL_MAX}, {"gamma", 0.5}, {"bias enable", 1}, {"bias hue", 0.3}},
       {inf, inf, 0, 1}},
      {"highlight_fx",
       "QV_SWEEP_HIGHLIGHT_FX",
       {{"amount", DBL_MAX}, {"gamma", 0.5}, {"selection enable", 0}},
       {inf, inf, 0, 1}},
      {"highlight_fx",
       "QV_SWEEP_HIGHLIGHT_FX",
       {{"amount", DBL_MAX}, {"gamma", 0.5}, {"selection enable", 0}, {"channel enable", 1}, {"channel red", 0}},
       {0.5, inf, 0, 1}},
      {"highlight_fx",
       "QV_SWEEP_HIGHLIGHT_FX",
       {{"amount", DBL_MAX}, {"gamma", 0.5}, {"selection enable", 0}, {"bias enable", 1}, {"bias lightness", 0.5}},
       {inf, inf, 0, 1}},
      {"radial_blur_fx",
       "QV_SWEEP_RADIAL_BLUR_FX",
       {{"intensiy", 4}, {"contrast", DBL_MAX}, {"gamma correction", 0}},
       {inf, inf, inf, 1}},
  };
  for (const HugeCase& c : cases) {
    const char* path = std::getenv(c.variable);
    if (!path || !*path) continue;
    std::string text = c.effect;
    for (const auto& [name, value] : c.settings) text += ", " + name + "=" + join({value});
    qvhost::HostConfig config;
    config.cpu_count = 1;
    config.project_size = {3, 3};
    qvhost::Host host(config);
    qvhost::Instance& fx = host.load(path).create_instance(kOfxImageEffectContextFilter);
    qvhost::ImageDesc desc;
    desc.depth = qvhost::Depth::Float;
    desc.bounds = {0, 0, 3, 3};
    fx.clip("Source").set_image(desc).fill(0.5, 0.25, 0, 1);
    fx.param("blend mode").set_choice(kScreenIndex);
    for (const auto& [name, value] : c.settings) apply(fx.param(name), {value});
    ASSERT_EQ(fx.render(), kOfxStatOK) << text;
    const qvhost::Image& out = *fx.clip("Output").image();
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out.get(1, 1, ch), c.expected[ch]) << text << " channel " << ch;
  }
}

}  // namespace
