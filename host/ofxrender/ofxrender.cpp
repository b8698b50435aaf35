// ofxrender: renders one frame of an OpenFX image-effect plug-in through the headless
// host, from PNG or OpenEXR files to a PNG or OpenEXR file. See usage_text below.
#include "host/headless_host.h"
#include "host/ofxrender/image_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ofxrender::Image;
using ofxrender::ImageError;
using ofxrender::PixelDepth;

// Printed unchanged to stdout by --help. The exit statuses it lists are the ones Failure carries:
// fail gives 1, while usage_error and bad_argument give 2.
const char* const usage_text =
    "usage: ofxrender --plugin PATH --list\n"
    "       ofxrender --plugin PATH [--input] FILE [--clip NAME=FILE]... [--param NAME=VALUE]...\n"
    "                 [--depth byte|short|float] [--host-name NAME] [--threads N]\n"
    "                 [--render-scale S] [--time T] --output FILE\n"
    "\n"
    "Renders one frame of an OpenFX image effect.\n"
    "\n"
    "  --plugin PATH        the plug-in: a NAME.ofx.bundle folder or a .ofx file\n"
    "  --list               print the plug-in's identity, contexts, clips and parameters\n"
    "  --input FILE, FILE   the image for the clip \"Source\" (PNG or OpenEXR)\n"
    "  --clip NAME=FILE     the image for another input clip, e.g. a mask layer\n"
    "  --param NAME=VALUE   set a parameter (repeatable); VALUE by kind:\n"
    "                         double, integer: a number\n"
    "                         boolean: true, false, 1 or 0\n"
    "                         choice: an option's label or its number, counting from 1\n"
    "                         2D, 3D, RGB, RGBA: numbers separated by commas\n"
    "                         string: any text\n"
    "                       a value outside the parameter's range is refused\n"
    "  --depth D            pixel depth of the render: byte, short or float\n"
    "                       (default: the Source file's: 8-bit PNG byte, 16-bit PNG\n"
    "                       short, OpenEXR float); other inputs are converted to it\n"
    "  --host-name NAME     the host name the plug-in sees (default\n"
    "                       \"com.quorvandel.HeadlessHost\"); some plug-ins adapt to hosts\n"
    "  --threads N          processors the host offers to the plug-in (default: all)\n"
    "  --render-scale S     render as a host does at reduced resolution: the images are\n"
    "                       taken as already scaled by S, the project is their size / S\n"
    "  --time T             the frame to render (default 0)\n"
    "  --output FILE, -o    the result: .png (8-bit for byte, 16-bit for short and float)\n"
    "                       or .exr (float, with the Source's data and display windows);\n"
    "                       written only when the render succeeds, never left\n"
    "                       half-written; never an input file (refused)\n"
    "  --help               this text\n"
    "\n"
    "A PATH without a folder is a file in the working folder (never looked up on the\n"
    "library search path). Renders longer than a second show the plug-in's progress on\n"
    "stderr (one updating line on a terminal, a line per tenth otherwise).\n"
    "\n"
    "Exit status (an error is one line on stderr):\n"
    "  0  done\n"
    "  1  an error while running: a plug-in that does not load or refuses a value, an\n"
    "     image file that cannot be read or written, a depth the plug-in does not\n"
    "     render, a failed render\n"
    "  2  a bad command line: an unknown or incomplete option, a parameter or clip the\n"
    "     plug-in does not have, a value its parameter does not take (not of its kind,\n"
    "     outside its range, no such option), a missing image for a clip that needs\n"
    "     one, an output file that is an input file\n";

// A problem that ends the program: one line on stderr and the exit status.
struct Failure {
  // Printed by main after "ofxrender: " as the program's single line on stderr.
  std::string message;
  // Returned from main unchanged: kExitError or kExitBadCommandLine.
  int status;
};

// Exit status of an error while running (a file, the plug-in, the render) and of a
// command line that asks for something that does not exist or is not allowed.
constexpr int kExitError = 1;
constexpr int kExitBadCommandLine = 2;

// Throws rather than exiting, so locals in the unwound frames are destroyed before main prints the
// message. For example, ProgressReporter's destructor stops and joins its ticker thread.
[[noreturn]] void fail(const std::string& message, int status = kExitError) { throw Failure{message, status}; }
// Appends the hint to --help and always exits with status 2. Used for syntax faults found before
// the plug-in is loaded.
[[noreturn]] void usage_error(const std::string& message) { fail(message + " (see --help)", kExitBadCommandLine); }
// A parameter, a value or a clip on the command line that the plug-in does not take.
[[noreturn]] void bad_argument(const std::string& message) { fail(message, kExitBadCommandLine); }

// Filled by parse_options and only read afterwards, by run, host_config, render and set_param.
struct Options {
  std::string plugin;
  bool list = false;
  // emplace refuses a second entry, so two images for one clip are refused. --input, a bare FILE
  // and --clip Source=FILE all share the key "Source".
  std::map<std::string, std::string> clips;  // clip name -> file, "Source" included
  // Kept in command-line order and not checked until an instance exists. A name given twice is set
  // twice, and the last value stays.
  std::vector<std::pair<std::string, std::string>> params;
  // Tells an explicit --depth byte apart from the default. Without it, render uses the Source
  // file's depth instead of depth.
  bool depth_given = false;
  PixelDepth depth = PixelDepth::byte_depth;
  std::string host_name;
  // 0 when --threads is absent, otherwise 1..1024. It is passed as it is to HostConfig::cpu_count.
  unsigned int threads = 0;
  // Always above 0 and at most 1 once parse_options returns.
  double render_scale = 1.0;
  double time = 0.0;
  // Empty until --output is given. A second --output is refused, so it is set at most once.
  std::string output;
};

// Accepts only a whole, finite decimal number and writes *value only on success. For example,
// "2.5" gives 2.5, while " 2", "2x", "1e400" (ERANGE) and "inf" or "nan" (not finite) are all
// refused.
bool parse_double(const std::string& text, double* value) {
  // strtod would skip leading blanks by itself, so they are refused here, before the call.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // *end != '\0' catches trailing text such as "1.5x". The empty string was already refused above,
  // so it cannot pass as 0.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Same rules as parse_double, for base-10 integers that fit in int.
bool parse_int(const std::string& text, int* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Where long is wider than int, strtol accepts "3000000000" without ERANGE; the INT_MIN/INT_MAX
  // test refuses it.
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Splits at the first '=', so the value may itself hold '=': "label=a=b" gives ("label", "a=b").
// An empty name is refused, but an empty value is kept ("title=" gives "").
std::pair<std::string, std::string> split_assignment(const std::string& text, const char* option) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) usage_error(std::string(option) + " takes NAME=VALUE, not '" + text + "'");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// One pass from left to right. Each option that takes a value consumes the next argument, so a
// value starting with '-' is never read as an option. Parameters and clip names are checked later,
// against the loaded plug-in. Only the file-name rules are checked here.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value it returns. An option in the last position has no value and is a
    // usage error.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage_text, stdout);
      // Exits at once, so later arguments are never looked at. Faults earlier on the line still
      // win: "--threads 0 --help" ends with status 2 before --help is reached.
      std::exit(0);
    } else if (arg == "--plugin") {
      o.plugin = value();
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--input") {
      const std::string file = value();
      // Shares the Source key with a bare FILE argument, so "--input a.png b.png" is refused as
      // two Source images.
      if (!o.clips.emplace(kOfxImageEffectSimpleSourceClipName, file).second) usage_error("more than one Source image");
    } else if (arg == "--clip") {
      const auto [name, file] = split_assignment(value(), "--clip");
      if (!o.clips.emplace(name, file).second) usage_error("more than one image for the clip '" + name + "'");
    } else if (arg == "--param") {
      o.params.push_back(split_assignment(value(), "--param"));
    } else if (arg == "--depth") {
      const std::string d = value();
      if (d == "byte") o.depth = PixelDepth::byte_depth;
      else if (d == "short") o.depth = PixelDepth::short_depth;
      else if (d == "float") o.depth = PixelDepth::float_depth;
      else usage_error("--depth takes byte, short or float, not '" + d + "'");
      o.depth_given = true;
    } else if (arg == "--host-name") {
      o.host_name = value();
      if (o.host_name.empty()) usage_error("--host-name needs a name");
    } else if (arg == "--threads") {
      const std::string t = value();
      int n = 0;
      // parse_int refuses text such as "4x". The 1..1024 range is checked separately, so "0" and
      // "2000" are refused too.
      if (!parse_int(t, &n) || n < 1 || n > 1024) usage_error("--threads takes a number from 1 to 1024, not '" + t + "'");
      o.threads = static_cast<unsigned int>(n);
    } else if (arg == "--render-scale") {
      const std::string s = value();
      // The scale is stored before the range test. On refusal usage_error throws, so the stored
      // value never reaches a render.
      if (!parse_double(s, &o.render_scale) || !(o.render_scale > 0.0) || o.render_scale > 1.0) {
        usage_error("--render-scale takes a number above 0 and at most 1, not '" + s + "'");
      }
    } else if (arg == "--time") {
      const std::string t = value();
      if (!parse_double(t, &o.time)) usage_error("--time takes a number, not '" + t + "'");
    } else if (arg == "--output" || arg == "-o") {
      if (!o.output.empty()) usage_error("more than one output file");
      o.output = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage_error("unknown option " + arg);
    } else {
      if (!o.clips.emplace(kOfxImageEffectSimpleSourceClipName, arg).second) usage_error("more than one Source image");
    }
  }
  // The required options are checked only after the whole line is read, so their order on the line
  // does not matter.
  if (o.plugin.empty()) usage_error("no plug-in given (--plugin PATH)");
  if (!o.list) {
    if (o.output.empty()) usage_error("no output file given (--output FILE)");
    // The extension is checked here, so a bad output name is a command-line error (status 2) found
    // before any file is read or any plug-in loaded.
    if (!ofxrender::is_png_path(o.output) && !ofxrender::is_exr_path(o.output)) {
      usage_error("the output file must end in .png or .exr: " + o.output);
    }
  }
  return o;
}

// ---- describing a plug-in --------------------------------------------------------------

std::string format_number(double v) {
  // Values at or beyond ±DBL_MAX, the "no bound" extremes, print as ±inf. Others get 10
  // significant digits: 1234567.891234 prints as "1234567.891".
  if (v >= DBL_MAX) return "+inf";
  if (v <= -DBL_MAX) return "-inf";
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

// Drops the prefix only when the value starts with it, then lowercases the rest. For example,
// ("OfxParamTypeDouble2D", "OfxParamType") gives "double2d", while a value without the prefix is
// just lowercased.
std::string short_enum(const std::string& value, const std::string& prefix) {
  std::string s = value.compare(0, prefix.size(), prefix) == 0 ? value.substr(prefix.size()) : value;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Puts the separator only between items. An empty list gives "".
std::string join(const std::vector<std::string>& items, const char* separator = ", ") {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Returns the fallback when the property is missing, is not a string, or has no values. get_string
// is therefore only called when at least one string value exists.
std::string prop_string(qvhost::PropertySet& props, const char* name, const std::string& fallback = "") {
  if (!props.has(name) || props.type_of(name) != qvhost::PropType::String || props.dimension(name) < 1) return fallback;
  return props.get_string(name);
}

// True when every value of a numeric property is its type's extreme (no bound).
bool unbounded(qvhost::PropertySet& props, const char* name) {
  // A missing property counts as unbounded, and so does one that is neither Int nor Double, or one
  // with no values.
  if (!props.has(name)) return true;
  if (props.type_of(name) == qvhost::PropType::Int) {
    for (int v : props.get_ints(name)) {
      if (v != INT_MAX && v != INT_MIN) return false;
    }
  } else if (props.type_of(name) == qvhost::PropType::Double) {
    for (double v : props.get_doubles(name)) {
      if (v < DBL_MAX && v > -DBL_MAX) return false;
    }
  }
  return true;
}

// The values of a numeric property as text ("" when absent).
std::string prop_numbers(qvhost::PropertySet& props, const char* name) {
  if (!props.has(name)) return std::string();
  std::vector<std::string> parts;
  if (props.type_of(name) == qvhost::PropType::Int) {
    for (int v : props.get_ints(name)) {
      parts.push_back(v == INT_MAX ? "+inf" : v == INT_MIN ? "-inf" : std::to_string(v));
    }
  } else if (props.type_of(name) == qvhost::PropType::Double) {
    for (double v : props.get_doubles(name)) parts.push_back(format_number(v));
  }
  return join(parts);
}

// Appends the double type only when it is not plain. For example, type Double with an angle double
// type reads "double (angle)", and a plain Double reads just "double".
std::string param_kind(qvhost::Param& param) {
  std::string kind = short_enum(param.type(), "OfxParamType");
  qvhost::PropertySet& props = param.properties();
  const std::string double_type = prop_string(props, kOfxParamPropDoubleType);
  if (!double_type.empty() && double_type != kOfxParamDoubleTypePlain) {
    kind += " (" + short_enum(double_type, "OfxParamDoubleType") + ")";
  }
  return kind;
}

// Groups, pages and push buttons hold no value. print_param lists them without a default, and
// set_param refuses a value for them.
bool is_valued(const std::string& type) {
  return type != kOfxParamTypeGroup && type != kOfxParamTypePage && type != kOfxParamTypePushButton;
}

std::vector<std::string> choice_options(qvhost::Param& param) {
  qvhost::PropertySet& props = param.properties();
  if (!props.has(kOfxParamPropChoiceOption)) return {};
  return props.get_strings(kOfxParamPropChoiceOption);
}

// Writes one line per parameter: name and kind in fixed columns of 20 and 21, then the label (the
// name when there is none) and the value details for its kind. Choice options follow on lines of
// their own.
void print_param(qvhost::Param& param) {
  qvhost::PropertySet& props = param.properties();
  const std::string& type = param.type();
  std::printf("  %-20s %-21s", param.name().c_str(), param_kind(param).c_str());
  const std::string label = prop_string(props, kOfxPropLabel, param.name());
  std::printf(" \"%s\"", label.c_str());
  if (type == kOfxParamTypeChoice) {
    const std::vector<std::string> options = choice_options(param);
    const int def = props.has(kOfxParamPropDefault) ? props.get_int(kOfxParamPropDefault) : 0;
    // Choice defaults are stored from 0 but printed from 1, matching how --param counts them. A
    // default of 2 with options a, b, c prints "default 3 (c)".
    std::printf("  default %d", def + 1);
    // An index outside the option list prints only its number, never an option.
    if (def >= 0 && def < static_cast<int>(options.size())) std::printf(" (%s)", options[static_cast<std::size_t>(def)].c_str());
    std::printf("\n");
    for (std::size_t i = 0; i < options.size(); ++i) std::printf("      %zu = %s\n", i + 1, options[i].c_str());
    return;
  }
  if (type == kOfxParamTypeBoolean) {
    const int def = props.has(kOfxParamPropDefault) ? props.get_int(kOfxParamPropDefault) : 0;
    std::printf("  default %s\n", def ? "true" : "false");
    return;
  }
  if (type == kOfxParamTypeString || type == kOfxParamTypeCustom) {
    std::printf("  default \"%s\"\n", prop_string(props, kOfxParamPropDefault).c_str());
    return;
  }
  // Parameters without a value print only their page children, if any, and end the line.
  if (!is_valued(type)) {
    const std::string parent = prop_string(props, kOfxParamPropParent);
    if (type == kOfxParamTypePage && props.has(kOfxParamPropPageChild)) {
      std::printf("  children %s", join(props.get_strings(kOfxParamPropPageChild)).c_str());
    }
    std::printf("\n");
    return;
  }
  const std::string def = prop_numbers(props, kOfxParamPropDefault);
  if (!def.empty()) std::printf("  default %s", def.c_str());
  const std::string min = prop_numbers(props, kOfxParamPropMin);
  const std::string max = prop_numbers(props, kOfxParamPropMax);
  // A range shows only when both ends exist and at least one end is a real bound. For example, a
  // min of -DBL_MAX with a max of 10 prints "range -inf .. 10", while two extremes print nothing.
  if (!min.empty() && !max.empty() && !(unbounded(props, kOfxParamPropMin) && unbounded(props, kOfxParamPropMax))) {
    std::printf("  range %s .. %s", min.c_str(), max.c_str());
  }
  const std::string dmin = prop_numbers(props, kOfxParamPropDisplayMin);
  const std::string dmax = prop_numbers(props, kOfxParamPropDisplayMax);
  if (!dmin.empty() && !dmax.empty() &&
      !(unbounded(props, kOfxParamPropDisplayMin) && unbounded(props, kOfxParamPropDisplayMax))) {
    std::printf("  display %s .. %s", dmin.c_str(), dmax.c_str());
  }
  // Digits is read as an int without a type check. It is only printed, never used in parsing.
  if (props.has(kOfxParamPropDigits)) std::printf("  digits %d", props.get_int(kOfxParamPropDigits));
  std::printf("\n");
}

// The context renders use: filter when the plug-in offers it, else general.
std::string choose_context(qvhost::Plugin& plugin) {
  // Prefers filter over general. list_plugin and render both call it, so --list shows the clips
  // and parameters a render will get.
  const std::vector<std::string> contexts = plugin.supported_contexts();
  for (const char* preferred : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    if (std::find(contexts.begin(), contexts.end(), preferred) != contexts.end()) return preferred;
  }
  fail("the plug-in supports neither the filter nor the general context (it has: " +
       join(contexts) + ")");
}

void list_plugin(qvhost::Plugin& plugin) {
  // The top part comes from the plug-in's descriptor. Clips and parameters come only after
  // describing it in a context.
  qvhost::PropertySet& props = plugin.descriptor().properties();
  std::printf("identifier:   %s\n", plugin.identifier().c_str());
  std::printf("version:      %u.%u", plugin.version_major(), plugin.version_minor());
  const std::string version_label = prop_string(props, kOfxPropVersionLabel);
  if (!version_label.empty()) std::printf(" (%s)", version_label.c_str());
  std::printf("\n");
  std::printf("label:        %s\n", prop_string(props, kOfxPropLabel).c_str());
  const std::string short_label = prop_string(props, kOfxPropShortLabel);
  const std::string long_label = prop_string(props, kOfxPropLongLabel);
  if (!short_label.empty()) std::printf("short label:  %s\n", short_label.c_str());
  if (!long_label.empty()) std::printf("long label:   %s\n", long_label.c_str());
  std::printf("grouping:     %s\n", prop_string(props, kOfxImageEffectPluginPropGrouping).c_str());
  std::printf("description:  %s\n", prop_string(props, kOfxPropPluginDescription).c_str());
  std::vector<std::string> contexts;
  for (const std::string& c : plugin.supported_contexts()) contexts.push_back(short_enum(c, "OfxImageEffectContext"));
  std::printf("contexts:     %s\n", join(contexts).c_str());
  std::vector<std::string> depths;
  if (props.has(kOfxImageEffectPropSupportedPixelDepths)) {
    for (const std::string& d : props.get_strings(kOfxImageEffectPropSupportedPixelDepths)) {
      depths.push_back(short_enum(d, "OfxBitDepth"));
    }
  }
  std::printf("pixel depths: %s\n", join(depths).c_str());

  // Fails with status 1 before anything about clips is printed when neither context is offered.
  const std::string context = choose_context(plugin);
  // Only describes the effect; no instance is created and no parameter is set when listing.
  qvhost::Effect& effect = plugin.describe_in_context(context);
  std::printf("\nclips (%s context):\n", short_enum(context, "OfxImageEffectContext").c_str());
  for (const std::string& name : effect.clip_names()) {
    qvhost::PropertySet& clip = effect.clip(name).properties();
    std::vector<std::string> notes;
    if (clip.has(kOfxImageEffectPropSupportedComponents)) {
      std::vector<std::string> components;
      for (const std::string& c : clip.get_strings(kOfxImageEffectPropSupportedComponents)) {
        components.push_back(short_enum(c, "OfxImageComponent"));
      }
      notes.push_back(join(components, "/"));
    }
    // The optional and mask flags are ints; any non-zero value counts as set.
    if (clip.has(kOfxImageClipPropOptional) && clip.get_int(kOfxImageClipPropOptional)) notes.push_back("optional");
    if (clip.has(kOfxImageClipPropIsMask) && clip.get_int(kOfxImageClipPropIsMask)) notes.push_back("mask");
    std::printf("  %-20s %s\n", name.c_str(), join(notes).c_str());
  }
  std::printf("\nparameters:\n");
  for (const std::string& name : effect.param_names()) print_param(effect.param(name));
}

// ---- setting parameters -----------------------------------------------------------------

std::vector<std::string> split_commas(const std::string& text) {
  // Splits at every comma and trims spaces and tabs from each part. Empty parts are kept, so "1,
  // ,2" gives ["1", "", "2"], "1,2," gives three parts and "" gives one empty part. The number
  // parsers then refuse the empty parts.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t first = part.find_first_not_of(" \t");
    const std::size_t last = part.find_last_not_of(" \t");
    parts.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Types not named here count as 1, the plain double and integer parameters.
int dimension_of(const std::string& type) {
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D || type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 1;
}

bool is_integer_type(const std::string& type) {
  return type == kOfxParamTypeInteger || type == kOfxParamTypeInteger2D || type == kOfxParamTypeInteger3D;
}

// Checks values against the parameter's kOfxParamPropMin / kOfxParamPropMax.
void check_range(qvhost::Param& param, const std::vector<double>& values, const std::string& text) {
  qvhost::PropertySet& props = param.properties();
  if (!props.has(kOfxParamPropMin) || !props.has(kOfxParamPropMax)) return;
  // The min property's type decides whether both bounds are read as ints or as doubles.
  const bool ints = props.type_of(kOfxParamPropMin) == qvhost::PropType::Int;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i);
    if (index >= props.dimension(kOfxParamPropMin) || index >= props.dimension(kOfxParamPropMax)) break;
    const double min = ints ? props.get_int(kOfxParamPropMin, index) : props.get_double(kOfxParamPropMin, index);
    const double max = ints ? props.get_int(kOfxParamPropMax, index) : props.get_double(kOfxParamPropMax, index);
    if (values[i] < min || values[i] > max) {
      bad_argument("parameter '" + param.name() + "': " + text + " is outside its range " +
                   prop_numbers(props, kOfxParamPropMin) + " .. " + prop_numbers(props, kOfxParamPropMax));
    }
  }
}

// Finds the parameter, parses the text by its type, checks the range and stores the value, then
// reports the change. A wrong name or value ends the program with status 2. A plug-in that rejects
// the change ends it with status 1.
void set_param(qvhost::Instance& fx, const std::string& name, const std::string& text) {
  qvhost::Param* found = fx.find_param(name);
  if (!found) bad_argument("unknown parameter '" + name + "' (ofxrender --plugin PATH --list shows them)");
  qvhost::Param& param = *found;
  const std::string& type = param.type();
  const std::string kind = short_enum(type, "OfxParamType");
  // bad_argument never returns, so each call to wrong() ends the branch it is in.
  auto wrong = [&](const std::string& expected) {
    bad_argument("parameter '" + name + "' is " + kind + ": '" + text + "' is not " + expected);
  };

  // Only exact lowercase words or digits are accepted; "True" and "yes" are refused.
  if (type == kOfxParamTypeBoolean) {
    if (text == "true" || text == "1") param.set_bool(true);
    else if (text == "false" || text == "0") param.set_bool(false);
    else wrong("true, false, 1 or 0");
  } else if (type == kOfxParamTypeChoice) {
    const std::vector<std::string> options = choice_options(param);
    int index = -1;
    // Labels are matched first, so an option whose label is "2" wins over the second option by
    // position.
    for (std::size_t i = 0; i < options.size() && index < 0; ++i) {
      if (options[i] == text) index = static_cast<int>(i);
    }
    int number = 0;
    // Falls back to a position counted from 1, so with three options "3" gives index 2, and "0" or
    // "4" are refused.
    if (index < 0 && parse_int(text, &number) && number >= 1 && number <= static_cast<int>(options.size())) {
      index = number - 1;
    }
    if (index < 0) {
      std::string list;
      for (std::size_t i = 0; i < options.size(); ++i) {
        list += (i ? ", " : "") + std::to_string(i + 1) + " = " + options[i];
      }
      wrong("one of its options (" + list + ")");
    }
    // Stored from 0, as the plug-in's options are.
    param.set_choice(index);
  } else if (type == kOfxParamTypeString) {
    // Any text is taken as it is, the empty string included.
    param.set_string(text);
  } else if (!is_valued(type) || type == kOfxParamTypeCustom) {
    bad_argument("parameter '" + name + "' is " + kind + " and takes no value");
  } else {
    const int n = dimension_of(type);
    const std::vector<std::string> parts = split_commas(text);
    const bool ints = is_integer_type(type);
    const std::string expected = n == 1 ? (ints ? "an integer" : "a number")
                                        : std::to_string(n) + (ints ? " integers" : " numbers") + " separated by commas";
    // The count must match exactly. "1,2" for a 3D parameter is refused before any part is parsed.
    if (static_cast<int>(parts.size()) != n) wrong(expected);
    std::vector<double> values;
    for (const std::string& part : parts) {
      double v = 0.0;
      int iv = 0;
      // Integer types go through parse_int, so "1.5" is refused for an integer instead of being
      // rounded.
      if (ints ? !parse_int(part, &iv) : !parse_double(part, &v)) wrong(expected);
      // Every int fits a double exactly, so one values list serves both range checking and
      // storing.
      values.push_back(ints ? iv : v);
    }
    check_range(param, values, text);
    if (ints) {
      // Converted back from values that came from ints, so no value changes on the way.
      std::vector<int> iv(values.begin(), values.end());
      if (n == 1) param.set_int(iv[0]);
      else param.set_ints(iv);
    } else if (n == 1) {
      param.set_double(values[0]);
    } else {
      param.set_doubles(values);
    }
  }
  // Tell the plug-in, as a host does after a user's edit.
  const OfxStatus st = fx.instance_changed(name, kOfxTypeParameter, kOfxChangeUserEdited);
  // ReplyDefault, returned when the plug-in does not handle the change, counts as accepted as well
  // as OK.
  if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
    fail("the plug-in refused the value of '" + name + "': " + qvhost::status_name(st));
  }
}

// ---- images --------------------------------------------------------------------------------

qvhost::Depth host_depth(PixelDepth depth) {
  // Maps one to one; the return after the switch is only reached for a value outside the enum.
  switch (depth) {
    case PixelDepth::byte_depth: return qvhost::Depth::Byte;
    case PixelDepth::short_depth: return qvhost::Depth::Short;
    case PixelDepth::float_depth: return qvhost::Depth::Float;
  }
  return qvhost::Depth::Byte;
}

struct InputImage {
  std::string file;
  Image image;
  bool premultiplied = false;  // OpenEXR stores premultiplied colour, PNG straight colour
};

// File positions count rows down, OpenFX's up: a row's OpenFX y is its file y mirrored
// inside the Source's display window, which so keeps its place (a PNG's rows 0..h-1 become
// h-1..0). Every clip's image gets its data window, mirrored so, as its bounds.
struct Canvas {
  ofxrender::PixelBox display;  // the Source's display window
  // Mirrors a row inside the display window. With rows 0..1079, file row 0 becomes OpenFX row 1079
  // and row 1079 becomes 0. With rows 10..19, file row 10 becomes 19.
  int ofx_y(int file_y) const { return display.min_y + display.max_y - file_y; }
};

// Describes an input as RGBA at its own depth, with the data window mirrored by Canvas. The bounds
// exclude x2 and y2, so a 640×480 PNG with data window 0..639 by 0..479 gets bounds {0, 0, 640,
// 480}.
qvhost::ImageDesc image_desc(const Image& image, const Canvas& canvas, double render_scale, bool premultiplied) {
  const ofxrender::PixelBox data = image.data_window();
  qvhost::ImageDesc desc;
  desc.depth = host_depth(image.depth());
  desc.components = kOfxImageComponentRGBA;
  // The file's bottom row (data.max_y) gives the lowest OpenFX row y1. The top row gives y2 after
  // adding one.
  desc.bounds = {data.min_x, canvas.ofx_y(data.max_y), data.max_x + 1, canvas.ofx_y(data.min_y) + 1};
  desc.render_scale = {render_scale, render_scale};
  desc.premultiplication = premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied;
  return desc;
}

// Files hold the top row first; OpenFX images count rows from the bottom (see Canvas).
void copy_to_host(const Image& from, qvhost::Image& to) {
  // Copies whole rows as raw bytes, so the host image must have the same width and pixel layout as
  // the file image. image_desc gives it the same bounds and depth.
  const std::size_t bytes = from.row_bytes();
  for (int y = 0; y < from.height(); ++y) {
    // File row 0, the top, lands on the host image's highest row: with a height of 480 it goes to
    // y1 + 479.
    void* row = to.pixel_address(to.bounds().x1, to.bounds().y1 + from.height() - 1 - y);
    std::memcpy(row, from.row<unsigned char>(y), bytes);
  }
}

// Reverses copy_to_host: the host's top row becomes the file's row 0. The result takes the host
// image's width and height, with no windows yet.
Image copy_from_host(const qvhost::Image& from, PixelDepth depth) {
  // A non-RGBA output fails with status 1, because the row byte counts only match for four
  // components.
  if (from.components() != 4) fail("the output image is not RGBA");
  Image to(from.width(), from.height(), depth);
  const std::size_t bytes = to.row_bytes();
  for (int y = 0; y < to.height(); ++y) {
    const void* row = from.pixel_address(from.bounds().x1, from.bounds().y1 + to.height() - 1 - y);
    std::memcpy(to.row<unsigned char>(y), row, bytes);
  }
  return to;
}

// ---- progress -------------------------------------------------------------------------------

// Shows a render's progress on stderr once it has run for a second (the environment
// variable QV_OFXRENDER_PROGRESS_AFTER=SECONDS sets another delay, 0 for tests). The value
// is the plug-in's own, from the host's progress suite, as it comes; a plug-in that starts
// no progress report (the suite is optional) shows the time spent only. On a terminal one
// line is rewritten in place; into a file or pipe a line goes at every tenth of the
// render, and every five seconds while no tenth is passed.
class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether stderr is a terminal, and the delay, are settled once here, before any render starts.
  ProgressReporter() : terminal_(::isatty(::fileno(stderr)) == 1), delay_(delay_setting()) {}
  // A failure thrown between start() and finish() still stops and joins the ticker here. When
  // start() never ran, finish returns at once.
  ~ProgressReporter() { finish(false); }
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // The render starts: from now on progress events count and the time runs.
  void start() {
    // The ticker starts while the lock is held. tick() locks first, so it cannot run show() before
    // start_ and running_ are set.
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = Clock::now();
    running_ = true;
    ticker_ = std::thread([this] { tick(); });
  }

  // The render is over: when any line was shown, a last one says "done" after a render
  // that succeeded; after one that failed the terminal line is only ended, so the error
  // that follows stands on a line of its own.
  void finish(bool succeeded) {
    {
      // running_ is cleared under the lock. The ticker's wait predicate and event() both check it,
      // so neither can draw a line after this point.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_) return;
      running_ = false;
    }
    wake_.notify_all();
    // The join comes before shown_ is read. Once the ticker has ended and running_ is false,
    // nothing else changes the drawing state.
    ticker_.join();
    if (!shown_) return;
    // After a failure no "done" line is printed. A pending terminal line is only ended, so main's
    // error starts a line of its own.
    if (!succeeded) {
      if (terminal_) std::fputc('\n', stderr);
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char line[64];
    std::snprintf(line, sizeof line, "ofxrender: done in %.1f s", seconds);
    print(line);
    if (terminal_) std::fputc('\n', stderr);
  }

  // A progress-suite call of the plug-in (on any of its threads).
  void event(const qvhost::ProgressEvent& e) {
    // Plug-in threads may call this at the same time as the ticker; the mutex puts them in turn.
    // Events arriving before start() or after finish() are dropped.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    if (e.kind == qvhost::ProgressEvent::Start) {
      // A new report starts from 0 again.
      value_ = 0.0;
      shown_percent_ = -1;
    } else if (e.kind == qvhost::ProgressEvent::Update) {
      // Clamped to 0..1 and never lowered within a report. Updates of 0.3 then 0.2 keep 0.3, and
      // 1.7 counts as 1.0.
      value_ = std::max(value_, std::min(1.0, std::max(0.0, e.value)));
      has_value_ = true;
    }
    show(Clock::now());
  }

 private:
  // Unparsable text keeps 1 second and negative values become 0: "abc" gives 1, "-3" gives 0.
  static double delay_setting() {
    const char* text = std::getenv("QV_OFXRENDER_PROGRESS_AFTER");
    double seconds = 1.0;
    if (text != nullptr && !parse_double(text, &seconds)) seconds = 1.0;
    return std::max(0.0, seconds);
  }

  void tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Checks four times a second; the wait releases the lock, so events go on meanwhile. The
    // predicate turns true once finish clears running_, and the loop ends.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return !running_; })) {
      show(Clock::now());
    }
  }

  // Called with the lock held.
  void show(Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < delay_) return;
    // Rounded down, so 0.999 shows 99% and only a full 1.0 shows 100%.
    const int percent = has_value_ ? static_cast<int>(std::floor(value_ * 100.0)) : -1;
    const double since_last = std::chrono::duration<double>(now - last_shown_).count();
    if (terminal_) {
      // On a terminal the line is redrawn at most ten times a second.
      if (shown_ && since_last < 0.1) return;
    } else {
      // In a file or pipe, a new tenth always prints a line. After a line at 23%, 29% waits (2 =
      // 2), but 30% prints (3 > 2). Without any value, percent is -1, which is never a new tenth,
      // so a line comes every five seconds.
      const bool next_tenth = percent >= 0 && (shown_percent_ < 0 || percent / 10 > shown_percent_ / 10);
      if (shown_ && !next_tenth && since_last < 5.0) return;
    }
    char line[64];
    if (percent >= 0) {
      std::snprintf(line, sizeof line, "ofxrender: rendering, %d%% after %d s", percent, static_cast<int>(elapsed));
    } else {
      std::snprintf(line, sizeof line, "ofxrender: rendering, %d s", static_cast<int>(elapsed));
    }
    print(line);
    shown_percent_ = percent;
    shown_ = true;
    last_shown_ = now;
  }

  // One line on a file or pipe; on a terminal the line in place, its old tail blanked.
  void print(const std::string& line) {
    if (terminal_) {
      // "\r" returns to the start of the line, and spaces cover any tail of a longer earlier line.
      // For example, "done in 12.3 s" after a longer percentage line leaves no old characters
      // behind.
      const std::size_t blank = printed_width_ > line.size() ? printed_width_ - line.size() : 0;
      std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(blank), "");
      printed_width_ = line.size();
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }

  const bool terminal_;
  const double delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool running_ = false;
  Clock::time_point start_;
  Clock::time_point last_shown_;
  // The highest fraction reported in the current report, from 0 to 1.
  double value_ = 0.0;
  // Whether any Update has arrived; without one, lines show the elapsed time only.
  bool has_value_ = false;
  bool shown_ = false;
  // The percent of the last line shown, or -1, which makes the next pipe line count as a new
  // tenth.
  int shown_percent_ = -1;
  // The width of the last terminal line, so that print() knows how much to blank.
  std::size_t printed_width_ = 0;
};

// ---- the program -----------------------------------------------------------------------------

std::vector<std::string> supported_depths(qvhost::Plugin& plugin) {
  qvhost::PropertySet& props = plugin.descriptor().properties();
  // A missing list gives an empty one, and render then refuses every depth.
  if (!props.has(kOfxImageEffectPropSupportedPixelDepths)) return {};
  return props.get_strings(kOfxImageEffectPropSupportedPixelDepths);
}

// Shared by --list and render; render adds the project size, offset and progress listener.
qvhost::HostConfig host_config(const Options& o) {
  qvhost::HostConfig config;
  if (!o.host_name.empty()) config.name = o.host_name;
  config.cpu_count = o.threads;
  config.echo_messages = true;  // the plug-in's messages go to stderr
  config.time = o.time;
  // Always covers frames 0..100 and the chosen time: time 250 gives {0, 250}, time -5 gives {-5,
  // 100}.
  config.frame_range = {std::min(0.0, o.time), std::max(100.0, o.time)};
  config.render_scale = {o.render_scale, o.render_scale};
  return config;
}

// Checks and reads every file before the plug-in is loaded. It then sets up the instance (depth,
// context, clips, then parameters), renders, and writes only after a successful render. Each
// failure throws, so no output is written after an error.
int render(const Options& o) {
  // A missing output folder is found before the render, not after it.
  {
    const std::size_t slash = o.output.find_last_of('/');
    // "out/a.png" checks "out/", "a.png" checks ".", and "/a.png" checks "/".
    const std::string folder = slash == std::string::npos ? "." : o.output.substr(0, slash + 1);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      fail("no folder " + folder + " for the output file " + o.output);
    }
  }
  // The result never replaces an input: the same file under any name (a link, another
  // path) is found by its device and inode.
  {
    struct stat out {};
    // Only an existing output file can be an input, so for a new name the loop is skipped.
    if (::stat(o.output.c_str(), &out) == 0) {
      for (const auto& entry : o.clips) {
        struct stat in {};
        if (::stat(entry.second.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
          usage_error("the output file " + o.output + " is the input file " + entry.second +
                      "; write the result to another file");
        }
      }
    }
  }
  // Read every image first: a bad file ends the program before the plug-in runs.
  std::map<std::string, InputImage> inputs;
  for (const auto& [clip, file] : o.clips) {
    InputImage in;
    in.file = file;
    // read_image throws ImageError for a bad file, which main reports with status 1.
    in.image = ofxrender::read_image(file);
    // Chosen only by the file's extension: OpenEXR is taken as premultiplied, PNG as straight.
    in.premultiplied = ofxrender::is_exr_path(file);
    inputs.emplace(clip, std::move(in));
  }
  const auto source = inputs.find(kOfxImageEffectSimpleSourceClipName);
  if (source == inputs.end()) usage_error("no input image for the clip \"Source\" (--input FILE)");
  const PixelDepth depth = o.depth_given ? o.depth : source->second.image.depth();
  // Every input is converted to one depth, the Source included, because the host images of all
  // clips share the render depth.
  for (auto& entry : inputs) entry.second.image = ofxrender::convert_image(entry.second.image, depth);
  const Image& src = source->second.image;
  // The project is the Source's display window (for a PNG: the picture).
  const Canvas canvas{src.display_window()};
  // Windows include both ends, so columns 0..1919 give a width of 1920.
  const double project_width = static_cast<double>(canvas.display.max_x) - canvas.display.min_x + 1.0;
  const double project_height = static_cast<double>(canvas.display.max_y) - canvas.display.min_y + 1.0;

  ProgressReporter progress;
  qvhost::HostConfig config = host_config(o);
  // The images count as already scaled, so the project is scaled back up: 960-pixel-wide images at
  // scale 0.5 give a 1920-wide project.
  config.project_size = {project_width / o.render_scale, project_height / o.render_scale};
  config.project_offset = {canvas.display.min_x / o.render_scale, canvas.display.min_y / o.render_scale};
  // progress is declared before host, so it is destroyed after it and outlives every callback the
  // host can make.
  config.progress_listener = [&progress](const qvhost::ProgressEvent& e) { progress.event(e); };
  qvhost::Host host(config);

  qvhost::Plugin& plugin = host.load(o.plugin);
  const std::vector<std::string> depths = supported_depths(plugin);
  // The depth's OpenFX name is compared with the plug-in's list. A depth that is not in the list
  // ends with status 1.
  const std::string depth_id = qvhost::depth_name(host_depth(depth));
  if (std::find(depths.begin(), depths.end(), depth_id) == depths.end()) {
    fail(std::string("the plug-in does not render ") + ofxrender::depth_name(depth) + " images");
  }
  const std::string context = choose_context(plugin);
  qvhost::Instance& fx = plugin.create_instance(context);

  // Clips: the given images, every other input clip unconnected.
  for (const auto& [clip, input] : inputs) {
    // Refuses the Output clip and unknown names, and lists the real input clips so that the user
    // can pick one.
    if (clip == kOfxImageEffectOutputClipName || !fx.find_clip(clip)) {
      std::vector<std::string> names;
      for (const std::string& n : fx.clip_names()) {
        if (n != kOfxImageEffectOutputClipName) names.push_back(n);
      }
      bad_argument("the plug-in has no input clip '" + clip + "' (its input clips: " + join(names) + ")");
    }
  }
  for (const std::string& name : fx.clip_names()) {
    if (name == kOfxImageEffectOutputClipName) continue;
    qvhost::Clip& clip = fx.clip(name);
    const auto input = inputs.find(name);
    if (input == inputs.end()) {
      qvhost::PropertySet& props = clip.properties();
      // A clip that is not marked optional, or has no optional flag, needs an image, and a missing
      // one gives status 2.
      if (!props.has(kOfxImageClipPropOptional) || !props.get_int(kOfxImageClipPropOptional)) {
        bad_argument("the clip '" + name + "' needs an image (--clip " + name + "=FILE)");
      }
      clip.set_connected(false);
      continue;
    }
    qvhost::Image& image =
        clip.set_image(image_desc(input->second.image, canvas, o.render_scale, input->second.premultiplied));
    copy_to_host(input->second.image, image);
    // Clips other than Source are reported as changed once their image is set; the return status
    // is not checked.
    if (name != kOfxImageEffectSimpleSourceClipName) fx.instance_changed(name, kOfxTypeClip, kOfxChangeUserEdited);
  }
  // The output takes the Source's bounds, depth and premultiplication, so it has the same rows as
  // the Source for copy_from_host.
  fx.clip(kOfxImageEffectOutputClipName).set_image(image_desc(src, canvas, o.render_scale, source->second.premultiplied));

  // Parameters are set after the clips, in command-line order, so each instance_changed call sees
  // every clip connected.
  for (const auto& [name, value] : o.params) set_param(fx, name, value);

  qvhost::RenderOptions options;
  options.time = o.time;
  options.render_scale = OfxPointD{o.render_scale, o.render_scale};
  // Progress runs only around the render call. finish comes before any error, so a pending
  // terminal line is ended before main prints the message.
  progress.start();
  const OfxStatus status = fx.render(options);
  progress.finish(status == kOfxStatOK);
  if (status != kOfxStatOK) {
    std::string detail;
    for (const qvhost::Message& m : host.messages()) {
      // Only the last error or fatal message the plug-in posted is added to the failure line.
      if (m.type == kOfxMessageError || m.type == kOfxMessageFatal) detail = ": " + m.text;
    }
    fail("the render failed with " + qvhost::status_name(status) + detail + "; no output written");
  }
  const qvhost::Image* out = fx.clip(kOfxImageEffectOutputClipName).image();
  if (!out) fail("the render left no output image; no output written");
  // The result keeps the Source's place: its data and display windows.
  Image result = copy_from_host(*out, depth);
  result.set_windows_of(src);
  ofxrender::write_image(o.output, result);
  return 0;
}

int run(int argc, char** argv) {
  // parse_options may exit at once (--help) or throw a usage error before any plug-in is loaded.
  const Options o = parse_options(argc, argv);
  if (o.list) {
    // Listing loads the plug-in without reading images; the output and inputs may be absent.
    qvhost::Host host(host_config(o));
    list_plugin(host.load(o.plugin));
    return 0;
  }
  return render(o);
}

}  // namespace

// A Failure returns its own status. Every other exception is printed as one line and returns
// kExitError, as does any other way out of the try block.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::fprintf(stderr, "ofxrender: %s\n", f.message.c_str());
    return f.status;
  } catch (const qvhost::LoadError& e) {
    // Load errors get a prefix saying the plug-in did not load; the other errors print their text
    // as it is.
    std::fprintf(stderr, "ofxrender: cannot load the plug-in: %s\n", e.what());
  } catch (const qvhost::ActionError& e) {
    std::fprintf(stderr, "ofxrender: %s\n", e.what());
  } catch (const ImageError& e) {
    std::fprintf(stderr, "ofxrender: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ofxrender: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ofxrender: %s\n", e.what());
  }
  return kExitError;
}
