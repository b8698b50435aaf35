// The radial blur's parameter set against its parameter table: order, ids,
// names, labels, kinds, defaults, ranges, digits, options and the change flags.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "effects/radial_blur/radial_blur_parameters.h"
#include "effects/parameter_table.h"
#include "filters/blend_mode.h"
#include "ofxsImageEffect.h"

// The framework library carries the Support library's entry points, which ask
// for the registration; this test registers nothing.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& /*ids*/) {}

namespace {

using namespace parameter_table;

// The table, in list order.
const std::vector<Row> kTable = {
    {1, "show", "show", Choice, 1, 0, 0, 0, 0, 0},
    {2, "origin", "origin", Point, 0.5, 0, 0, 0, 0, 0},
    {3, "intensiy", "intensiy", Float, 1.0, 0, 5, 0, M, 2},
    {4, "strength", "strength", Float, 0.5, 0, 1, 0, 9999, 2},
    {5, "start", "start", Float, 0.5, -0.5, 0.5, -9999, 9999, 2},
    {6, "holdout radius", "holdout radius", Float, 0.2, 0, 1, 0, M, 2},
    {7, "contrast", "contrast", Float, 0.0, 0, 2, 0, M, 2},
    {8, "gamma", "gamma", Float, 1.0, 0, 3, 0, M, 2},
    {55, "gamma correction", "gamma correction", Check, 1, 0, 0, 0, 0, 0},
    {9, "mode", "mode", Choice, 1, 0, 0, 0, 0, 0},
    {10, "invert gradient", "invert gradient", Check, 0, 0, 0, 0, 0, 0},
    {11, "blend mode", "blend mode", Choice, 23, 0, 0, 0, 0, 0},
    {12, "light color group", "-> Light Color...", Group, 0, 0, 0, 0, 0, 0},
    {13, "low color", "low color", Colour, 1, 0, 0, 0, 0, 0},
    {14, "high color", "high color", Colour, 1, 0, 0, 0, 0, 0},
    {15, "color balance", "color balance", Float, 0.0, -1, 1, -1, 1, 2},
    {16, "", "", End, 0, 0, 0, 0, 0, 0},
    {17, "selection group", "-> Selection...", Group, 0, 0, 0, 0, 0, 0},
    {18, "selection enable", "enable", Check, 0, 0, 0, 0, 0, 0},
    {19, "selection layer", "selection layer", Layer, 0, 0, 0, 0, 0, 0},
    {20, "lightness group", "-> Lightness...", Group, 0, 0, 0, 0, 0, 0},
    {21, "lightness start", "lightness start", Float, 0.0, 0, 255, -M, M, 3},
    {22, "lightness end", "lightness end", Float, 255.0, 0, 255, -M, M, 3},
    {23, "lightness climax", "lightness climax", Float, 1.0, -1, 1, -1, 1, 3},
    {24, "lightness soften", "lightness soften", Float, 0.0, 0, 3, 0, M, 3},
    {25, "lightness offset", "lightness offset", Angle, 0.0, 0, 360, -M, M, 2},
    {26, "", "", End, 0, 0, 0, 0, 0, 0},
    {27, "hue group", "-> Hue...", Group, 0, 0, 0, 0, 0, 0},
    {28, "hue start", "hue start", Float, 0.0, 0, 255, -M, M, 3},
    {29, "hue end", "hue end", Float, 255.0, 0, 255, -M, M, 3},
    {30, "hue climax", "hue climax", Float, 1.0, -1, 1, -1, 1, 3},
    {31, "hue soften", "hue soften", Float, 0.0, 0, 3, 0, M, 3},
    {32, "hue offset", "hue offset", Angle, 0.0, 0, 360, -M, M, 2},
    {33, "", "", End, 0, 0, 0, 0, 0, 0},
    {34, "saturation group", "-> Saturation...", Group, 0, 0, 0, 0, 0, 0},
    {35, "saturation start", "saturation start", Float, 0.0, 0, 255, -M, M, 3},
    {36, "saturation end", "saturation end", Float, 255.0, 0, 255, -M, M, 3},
    {37, "saturation climax", "saturation climax", Float, 1.0, -1, 1, -1, 1, 3},
    {38, "saturation soften", "saturation soften", Float, 0.0, 0, 3, 0, M, 3},
    {39, "saturation offset", "saturation offset", Angle, 0.0, 0, 360, -M, M, 2},
    {40, "", "", End, 0, 0, 0, 0, 0, 0},
    {41, "", "", End, 0, 0, 0, 0, 0, 0},
    {42, "channel group", "-> Channel Control...", Group, 0, 0, 0, 0, 0, 0},
    {43, "channel enable", "enable", Check, 0, 0, 0, 0, 0, 0},
    {44, "channel red", "red", Float, 1.0, 0, 1, 0, M, 3},
    {45, "channel green", "green", Float, 1.0, 0, 1, 0, M, 3},
    {46, "channel blue", "blue", Float, 1.0, 0, 1, 0, M, 3},
    {47, "channel alpha", "alpha", Float, 1.0, 0, 1, 0, M, 3},
    {48, "", "", End, 0, 0, 0, 0, 0, 0},
    {49, "bias group", "-> Color Bias...", Group, 0, 0, 0, 0, 0, 0},
    {50, "bias enable", "enable", Check, 0, 0, 0, 0, 0, 0},
    {51, "bias hue", "hue", Float, 0.0, -1, 1, -1, 1, 3},
    {52, "bias saturation", "saturation", Float, 0.0, -1, 1, -1, 1, 3},
    {53, "bias lightness", "lightness", Float, 0.0, -1, 1, -1, 1, 3},
    {54, "", "", End, 0, 0, 0, 0, 0, 0},
};

TEST(RadialBlurParameters, MatchTheTableInOrder) {
  RadialBlurParameters set;
  expect_table(set, kTable, {"show", "selection enable"});
  EXPECT_EQ(set.show.def.options, (std::vector<std::string>{"normal", "selected footage", "selection only"}));
  EXPECT_EQ(set.mode.def.options, (std::vector<std::string>{"normal", "abberative"}));
  ASSERT_EQ(set.blend_mode.def.options.size(), 23u);
  for (int k = 0; k < 23; ++k) EXPECT_EQ(set.blend_mode.def.options[k], kBlendModeLabels[k]);
  EXPECT_EQ(set.blend_mode.def.options[22], "(none) replace");
}

}  // namespace
