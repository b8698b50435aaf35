/*
 * Builds the OpenFX description of an effect. describe_effect sets its identity, contexts, depths
 * and flags. describe_effect_in_context then defines the Source and Output clips and walks an
 * xParameterList in order, turning each definition into a parameter or an optional clip. Layout
 * follows the host's page properties: with pages, a Pages cursor places entries column by column
 * and opens new pages as they fill, and groups become label headings; without pages, nested group
 * parameters are kept on a stack. Every define call goes through checked.
 */
#include "framework/ofx_host_factory.h"

#include <cmath>
#include <vector>

#include "ofxsParam.h"

namespace {

// A define call answers null when the name is taken by another type; report that as a
// failed action instead of following the null.
template <class T>
T* checked(T* descriptor) {
  if (!descriptor) throw OFX::Exception::Suite(kOfxStatFailed);
  return descriptor;
}

void set_labels(OFX::ParamDescriptor& param, const std::string& label) {
  // An empty label sets nothing and leaves the descriptor's labels as they were.
  if (!label.empty()) param.setLabels(label, label, label);
}

// Labels, hint, animation, enabled state and parent of an ordinary parameter.
void set_common(OFX::ValueParamDescriptor& param, const xParameterDef& def, OFX::GroupParamDescriptor* parent) {
  set_labels(param, def.label);
  if (!def.hint.empty()) param.setHint(def.hint);
  param.setAnimates(def.animates);
  param.setEnabled(def.enabled);
  // parent is the innermost open group; it is null at top level and whenever pages are used.
  if (parent) param.setParent(*parent);
}

// Page layout state: a page holds rows x columns entries, filled column by column.
struct Pages {
  // desc and label are held by reference, so a Pages value must not outlive the descriptor and
  // label it was built from.
  OFX::ImageEffectDescriptor& desc;
  const std::string& label;
  // Taken from the host's page row and column counts, or 0 without a host description; in that
  // case no page is ever opened.
  int rows;
  int columns;
  int row = 1;
  int column = 1;
  int number = 1;
  // Null until open runs, so add and advance may only be called after the first open.
  OFX::PageParamDescriptor* page = nullptr;

  void open(const std::string& name) {
    page = checked(desc.definePageParam(name));
    // Each page joins the page order as it is opened, so pages appear in the order they were
    // created.
    desc.setPageParamOrder(*page);
  }

  void add(const OFX::ParamDescriptor& param) { page->addChild(param); }

  // After every declared entry, whatever its kind.
  void advance() {
    // With 3 rows and 2 columns, entries 1 to 3 fill column 1, and a skip-column marker then moves
    // on to column 2. After entry 6, column would become 3, so the marker is added and "<label>
    // Page 2" opens.
    ++row;
    if (row > rows) {
      page->addChild(OFX::PageParamDescriptor::gSkipColumn);
      row = 1;
      ++column;
      if (column > columns) {
        ++number;
        open(label + " Page " + std::to_string(number));
        column = 1;
      }
    }
  }
};

}  // namespace

void describe_effect(OFX::ImageEffectDescriptor& desc, const std::string& label, const std::string& grouping) {
  // Declared render-unsafe and single-instance with host frame threading off, so the host renders
  // one frame at a time. OFXHost's shared task and action state assumes this.
  desc.setLabels(label, label, label);
  desc.setPluginGrouping(grouping);
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedContext(OFX::eContextGeneral);
  desc.addSupportedBitDepth(OFX::eBitDepthUByte);
  desc.addSupportedBitDepth(OFX::eBitDepthUShort);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setRenderThreadSafety(OFX::eRenderUnsafe);
  desc.setSingleInstance(true);
  desc.setHostFrameThreading(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  desc.setSupportsMultipleClipDepths(false);
}

double slider_increment(double span) {
  // Example: span 1 goes 1e-7, 5e-7, 1e-6 and so on up to 1e-3, where 1000 steps is still too
  // many. The next x5 gives 0.005 (200 steps) and stops. A span of 500e-7 or less, zero or
  // negative keeps 1e-7.
  double inc = 1e-7;
  if (span / inc > 500) {
    do {
      inc = inc * 5;
      if (span / inc < 500) break;
      inc = inc * 2;
    } while (span / inc > 500);
  }
  return inc;
}

OFX::DoubleParamDescriptor* define_double_parameter(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                    double default_value, double display_min, double display_max,
                                                    double min, double max) {
  OFX::DoubleParamDescriptor* param = checked(desc.defineDoubleParam(name));
  param->setDefault(default_value);
  // An empty host name takes the generic branch.
  const std::string host = ofx_host_name();
  const double span = display_max - display_min;
  // Toxik shows the hard range on its sliders; Toxik and Assimilator need an increment
  // that fits the slider. An unbounded display range has no sensible increment: the
  // host's own default stays.
  if (host == "Autodesk Toxik") {
    param->setDisplayRange(min, max);
    param->setRange(min, max);
    // The increment comes from the display span even where the hard range is what the slider
    // shows.
    if (std::isfinite(span)) param->setIncrement(slider_increment(span));
  } else if (host == "Assimilator") {
    param->setDisplayRange(display_min, display_max);
    param->setRange(min, max);
    if (std::isfinite(span)) param->setIncrement(slider_increment(span));
  } else {
    param->setDisplayRange(display_min, display_max);
    param->setRange(min, max);
  }
  return param;
}

void describe_effect_in_context(OFX::ImageEffectDescriptor& desc, const xParameterList& parameters,
                                const std::string& label) {
  // Source and Output are defined before any listed entry. Both accept only RGBA, and only the
  // source sets temporal access explicitly.
  OFX::ClipDescriptor* source = checked(desc.defineClip("Source"));
  source->addSupportedComponent(OFX::ePixelComponentRGBA);
  source->setTemporalClipAccess(false);
  source->setSupportsTiles(false);
  source->setIsMask(false);

  OFX::ClipDescriptor* output = checked(desc.defineClip("Output"));
  output->addSupportedComponent(OFX::ePixelComponentRGBA);
  output->setSupportsTiles(false);
  output->setIsMask(false);

  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  // Fusion announces pages but lays parameters out on its own; it gets groups.
  const bool use_pages = host && host->maxPages != 0 && host->pageRowCount != 0 && host->pageColumnCount != 0 &&
                         host->hostName != "com.eyeonline.Fusion";
  // Built even without pages; rows and columns are then read only when use_pages is true.
  Pages pages{desc, label, host ? host->pageRowCount : 0, host ? host->pageColumnCount : 0};
  if (use_pages) pages.open(label);

  // The stack of open group parameters; its back is the parent of each new entry.
  std::vector<OFX::GroupParamDescriptor*> groups;
  for (xParameterBase* entry : parameters) {
    const xParameterDef& d = entry->definition();
    // Entries not declared to the host get no descriptor and, with pages, take no page slot.
    if (d.not_host_parameter) continue;
    OFX::GroupParamDescriptor* parent = groups.empty() ? nullptr : groups.back();
    OFX::ValueParamDescriptor* common = nullptr;

    if (const xGroupDef* group = dynamic_cast<const xGroupDef*>(&d)) {
      if (use_pages) {
        // Pages have no nesting, so a group becomes a label-typed string parameter that acts as a
        // heading and takes a page slot like any entry.
        OFX::StringParamDescriptor* heading = checked(desc.defineStringParam(group->name));
        set_labels(*heading, group->label);
        heading->setStringType(OFX::eStringTypeLabel);
        heading->setDefault("");
        pages.add(*heading);
      } else {
        OFX::GroupParamDescriptor* opened = checked(desc.defineGroupParam(group->name));
        set_labels(*opened, group->label);
        if (parent) opened->setParent(*parent);
        groups.push_back(opened);
      }
    } else if (dynamic_cast<const xGroupEndDef*>(&d)) {
      // A group end with no open group is ignored; with pages there is no stack to close.
      if (!use_pages && !groups.empty()) groups.pop_back();
    } else if (const xRGBADef* colour = dynamic_cast<const xRGBADef*>(&d)) {
      if (colour->alpha_id < 0) {
        OFX::RGBParamDescriptor* param = checked(desc.defineRGBParam(colour->name));
        param->setDefault(colour->red, colour->green, colour->blue);
        common = param;
      } else {
        OFX::RGBAParamDescriptor* param = checked(desc.defineRGBAParam(colour->name));
        param->setDefault(colour->red, colour->green, colour->blue, colour->alpha);
        common = param;
      }
    } else if (const xIntSliderDef* slider = dynamic_cast<const xIntSliderDef*>(&d)) {
      OFX::IntParamDescriptor* param = checked(desc.defineIntParam(slider->name));
      param->setDisplayRange(slider->display_min, slider->display_max);
      param->setRange(slider->min, slider->max);
      param->setDefault(slider->default_value);
      common = param;
    } else if (const xFloatDef* value = dynamic_cast<const xFloatDef*>(&d)) {
      common = define_double_parameter(desc, value->name, value->default_value, value->display_min,
                                       value->display_max, value->min, value->max);
    } else if (const xAngleDef* angle = dynamic_cast<const xAngleDef*>(&d)) {
      OFX::DoubleParamDescriptor* param = define_double_parameter(
          desc, angle->name, angle->default_value, angle->display_min, angle->display_max, angle->min, angle->max);
      param->setDoubleType(OFX::eDoubleTypeAngle);
      common = param;
    } else if (const xCheckboxDef* checkbox = dynamic_cast<const xCheckboxDef*>(&d)) {
      OFX::BooleanParamDescriptor* param = checked(desc.defineBooleanParam(checkbox->name));
      param->setDefault(checkbox->default_value);
      common = param;
    } else if (const xChoiceDef* choice = dynamic_cast<const xChoiceDef*>(&d)) {
      OFX::ChoiceParamDescriptor* param = checked(desc.defineChoiceParam(choice->name));
      // The definition counts options from 1 and OpenFX from 0, so a default_value of 2 selects
      // index 1, the second appended option.
      param->setDefault(choice->default_value - 1);
      for (const std::string& option : choice->options) param->appendOption(option);
      common = param;
    } else if (const xLayerDef* layer = dynamic_cast<const xLayerDef*>(&d)) {
      // Layers become optional input clips rather than parameters, so common stays null: they get
      // no set_common and no page entry, yet still advance the layout.
      OFX::ClipDescriptor* clip = checked(desc.defineClip(layer->name));
      clip->addSupportedComponent(OFX::ePixelComponentRGBA);
      clip->setTemporalClipAccess(layer->temporal_access);
      clip->setOptional(true);
      clip->setSupportsTiles(false);
      clip->setIsMask(layer->is_mask);
      if (!layer->label.empty()) clip->setLabels(layer->label, layer->label, layer->label);
    } else if (const xPoint2dDef* point = dynamic_cast<const xPoint2dDef*>(&d)) {
      OFX::Double2DParamDescriptor* param = checked(desc.defineDouble2DParam(point->name));
      // Written as a string: the normalised double types are not among the enumerators.
      param->getPropertySet().propSetString("OfxParamPropDoubleType", "OfxParamDoubleTypeNormalisedXYAbsolute");
      param->setDefault(point->x, point->y);
      common = param;
    }

    if (common) {
      // The descriptor is added to the page before set_common sets its labels, hint, flags and
      // parent.
      if (use_pages) pages.add(*common);
      set_common(*common, d, parent);
    }
    if (use_pages) pages.advance();
  }
}

void forget_instance(OFX::ImageEffect& instance) {
  try {
    // Any exception is swallowed, because this runs on the failure path of createInstance, which
    // rethrows the original error.
    instance.getPropertySet().propSetPointer("OfxPropInstanceData", nullptr);
  } catch (...) {
  }
}
