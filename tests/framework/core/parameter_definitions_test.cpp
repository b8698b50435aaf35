/*
 * Checks the parameter definition kinds. It covers how each constructor maps its arguments onto
 * fields, the values of default-constructed kinds, the base fields every kind shares, and that
 * copy assignment replaces every field, including a choice's option list. A definition's name is
 * its second string, or its label when that string is empty. Constructors store what they are
 * given without validating or clamping it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/parameter_definitions.h"

namespace {

// The default float and angle limits span -largest to largest, so they are effectively unbounded.
constexpr double largest = std::numeric_limits<double>::max();

// Base fields every kind shares: animates and enabled start true, notify_on_change and
// not_host_parameter start false, and the hint starts empty.
void expect_base_defaults(const xParameterDef& def) {
  EXPECT_TRUE(def.animates);
  EXPECT_FALSE(def.notify_on_change);
  EXPECT_EQ(def.hint, "");
  EXPECT_FALSE(def.not_host_parameter);
  EXPECT_TRUE(def.enabled);
}

// For example, label "radius" with an empty second string gets the name "radius", while label
// "enable" with second "selection enable" gets "selection enable".
TEST(ParameterDefinition, NameIsTheSecondStringElseTheLabel) {
  struct Case {
    const char* label;
    const char* second;
    const char* name;
  };
  const Case cases[] = {
      {"radius", "", "radius"},
      {"enable", "selection enable", "selection enable"},
      {"same", "same", "same"},
      {"", "origin", "origin"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    xGroupDef def(c.label, c.second, 12);
    EXPECT_EQ(def.label, c.label);
    EXPECT_EQ(def.name, c.name);
    EXPECT_EQ(def.id, 12);
    expect_base_defaults(def);
  }
}

// For float and angle kinds the arguments after the id run: digits, default, display min, display
// max, min, max. The integer slider has the same order without digits.
TEST(ParameterDefinition, ConstructorsStoreTheirValuesInTheDocumentedOrder) {
  const xFloatDef real("Radius", "radius", 3, 3, 1.5, 0.25, 5.0, -1.0, 10.0);
  EXPECT_EQ(real.digits, 3);
  EXPECT_EQ(real.default_value, 1.5);
  EXPECT_EQ(real.display_min, 0.25);
  EXPECT_EQ(real.display_max, 5.0);
  EXPECT_EQ(real.min, -1.0);
  EXPECT_EQ(real.max, 10.0);

  // Because the second string is empty, the name falls back to the label "Angle".
  const xAngleDef angle("Angle", "", 4, 2, 45.0, -180.0, 180.0, -720.0, 720.0);
  EXPECT_EQ(angle.name, "Angle");
  EXPECT_EQ(angle.digits, 2);
  EXPECT_EQ(angle.default_value, 45.0);
  EXPECT_EQ(angle.display_min, -180.0);
  EXPECT_EQ(angle.display_max, 180.0);
  EXPECT_EQ(angle.min, -720.0);
  EXPECT_EQ(angle.max, 720.0);

  const xIntSliderDef slider("Cells", "cells", 5, 7, 1, 100, -5, 500);
  EXPECT_EQ(slider.default_value, 7);
  EXPECT_EQ(slider.display_min, 1);
  EXPECT_EQ(slider.display_max, 100);
  EXPECT_EQ(slider.min, -5);
  EXPECT_EQ(slider.max, 500);

  // Colour arguments after the id are the alpha label and alpha id, then red, green, blue and
  // alpha.
  const xRGBADef colour("Low", "low color", 6, "opacity", 2, 0.1, 0.2, 0.3, 0.4);
  EXPECT_EQ(colour.alpha_label, "opacity");
  EXPECT_EQ(colour.alpha_id, 2);
  EXPECT_EQ(colour.red, 0.1);
  EXPECT_EQ(colour.green, 0.2);
  EXPECT_EQ(colour.blue, 0.3);
  EXPECT_EQ(colour.alpha, 0.4);

  const xPoint2dDef point("Origin", "origin", 7, 0.25, 0.75);
  EXPECT_EQ(point.x, 0.25);
  EXPECT_EQ(point.y, 0.75);

  // Layer flags come in the order temporal access, then mask.
  const xLayerDef layer("Selection", "selection layer", 8, true, false);
  EXPECT_TRUE(layer.temporal_access);
  EXPECT_FALSE(layer.is_mask);
  const xLayerDef mask("Mask", "", 9, false, true);
  EXPECT_FALSE(mask.temporal_access);
  EXPECT_TRUE(mask.is_mask);

  EXPECT_TRUE(xCheckboxDef("On", "", 10, true).default_value);
  EXPECT_FALSE(xCheckboxDef("Off", "", 11, false).default_value);

  // The default index 3 is kept even though the option list is empty.
  const xChoiceDef choice("Show", "show", 12, 3);
  EXPECT_EQ(choice.default_value, 3);
  EXPECT_TRUE(choice.options.empty());

  // Nothing is validated or clamped.
  const xFloatDef odd("Odd", "", 13, 2, 50.0, 10.0, -10.0, 0.0, 1.0);
  // The reversed display range and a default of 50 outside 0..1 come back unchanged.
  EXPECT_EQ(odd.default_value, 50.0);
  EXPECT_EQ(odd.display_min, 10.0);
  EXPECT_EQ(odd.display_max, -10.0);
  EXPECT_EQ(xChoiceDef("Menu", "", 14, 40).default_value, 40);
}

TEST(ParameterDefinition, DefaultConstructedKindsHoldTheirDefaultState) {
  const xFloatDef real;
  EXPECT_EQ(real.digits, 2);
  EXPECT_EQ(real.default_value, 0.0);
  EXPECT_EQ(real.min, -largest);
  EXPECT_EQ(real.display_min, -largest);
  EXPECT_EQ(real.max, largest);
  EXPECT_EQ(real.display_max, largest);

  // Unlike the float kind, an angle shows 0..360 on its display range while its limits stay
  // unbounded.
  const xAngleDef angle;
  EXPECT_EQ(angle.digits, 2);
  EXPECT_EQ(angle.default_value, 0.0);
  EXPECT_EQ(angle.min, -largest);
  EXPECT_EQ(angle.max, largest);
  EXPECT_EQ(angle.display_min, 0.0);
  EXPECT_EQ(angle.display_max, 360.0);

  const xIntSliderDef slider;
  EXPECT_EQ(slider.default_value, 0);
  EXPECT_EQ(slider.min, std::numeric_limits<int>::min());
  EXPECT_EQ(slider.display_min, std::numeric_limits<int>::min());
  EXPECT_EQ(slider.max, std::numeric_limits<int>::max());
  EXPECT_EQ(slider.display_max, std::numeric_limits<int>::max());

  const xRGBADef colour;
  EXPECT_EQ(colour.red, 0.0);
  EXPECT_EQ(colour.green, 0.0);
  EXPECT_EQ(colour.blue, 0.0);
  EXPECT_EQ(colour.alpha, 0.0);
  EXPECT_EQ(colour.alpha_label, "");
  // An alpha id of -1 marks a colour without a separate alpha parameter.
  EXPECT_EQ(colour.alpha_id, -1);

  const xPoint2dDef point;
  EXPECT_EQ(point.x, 0.5);
  EXPECT_EQ(point.y, 0.5);

  EXPECT_FALSE(xCheckboxDef().default_value);
  // A default-constructed choice selects 1, not 0.
  EXPECT_EQ(xChoiceDef().default_value, 1);
  EXPECT_TRUE(xChoiceDef().options.empty());
  EXPECT_FALSE(xLayerDef().temporal_access);
  EXPECT_FALSE(xLayerDef().is_mask);

  // Every kind, default-constructed and held through the base type, has an empty label and name,
  // id 0, and the shared base defaults.
  const std::unique_ptr<xParameterDef> kinds[] = {
      std::make_unique<xGroupDef>(), std::make_unique<xGroupEndDef>(),
      std::make_unique<xCheckboxDef>(), std::make_unique<xLayerDef>(),
      std::make_unique<xChoiceDef>(), std::make_unique<xFloatDef>(),
      std::make_unique<xAngleDef>(), std::make_unique<xRGBADef>(),
      std::make_unique<xPoint2dDef>(), std::make_unique<xIntSliderDef>(),
  };
  for (const auto& def : kinds) {
    EXPECT_EQ(def->label, "");
    EXPECT_EQ(def->name, "");
    EXPECT_EQ(def->id, 0);
    expect_base_defaults(*def);
  }
}

TEST(ParameterDefinition, ChoiceCopyReplacesTheOptionsAndEveryBaseField) {
  xChoiceDef source("Blend", "blend mode", 9, 2);
  source.options = {"normal", "screen", "add"};
  source.hint = "how to combine";
  source.animates = false;
  source.notify_on_change = true;
  source.not_host_parameter = true;
  source.enabled = false;

  // The target starts with 23 options and a different default value. After assignment only the
  // source's three options may remain.
  xChoiceDef target("Other", "", 1, 20);
  for (int i = 0; i < 23; ++i) target.options.push_back("item " + std::to_string(i));
  target = source;
  EXPECT_EQ(target.options, (std::vector<std::string>{"normal", "screen", "add"}));
  EXPECT_EQ(target.default_value, 2);
  EXPECT_EQ(target.label, "Blend");
  EXPECT_EQ(target.name, "blend mode");
  EXPECT_EQ(target.id, 9);
  EXPECT_EQ(target.hint, "how to combine");
  EXPECT_FALSE(target.animates);
  EXPECT_TRUE(target.notify_on_change);
  EXPECT_TRUE(target.not_host_parameter);
  EXPECT_FALSE(target.enabled);

  // Assigning the target to itself through an alias must leave its three options intact.
  xChoiceDef& alias = target;
  target = alias;
  EXPECT_EQ(target.options.size(), 3u);
  EXPECT_EQ(target.options[2], "add");

  // A copy is independent of its source.
  source.options.push_back("multiply");
  EXPECT_EQ(target.options.size(), 3u);
}

// Assigning a fully constructed temporary over a default-constructed object must replace its
// default limits and digits, not just its name.
TEST(ParameterDefinition, CopyOverADefaultStateTakesEveryOwnField) {
  xFloatDef real;
  real = xFloatDef("Gamma", "gamma", 7, 3, 1.0, 0.0, 3.0, 0.0, 9999.0);
  EXPECT_EQ(real.name, "gamma");
  EXPECT_EQ(real.digits, 3);
  EXPECT_EQ(real.display_max, 3.0);
  EXPECT_EQ(real.max, 9999.0);

  xRGBADef colour;
  colour = xRGBADef("High", "high color", 12, "", -1, 1.0, 0.5, 0.25, 0.0);
  EXPECT_EQ(colour.alpha_id, -1);
  EXPECT_EQ(colour.green, 0.5);

  xIntSliderDef slider;
  slider = xIntSliderDef("Count", "", 3, 10, 0, 50, 1, 1000);
  EXPECT_EQ(slider.name, "Count");
  EXPECT_EQ(slider.min, 1);
  EXPECT_EQ(slider.display_max, 50);
}

}  // namespace
