// The volumetric light's parameter set against its parameter table: order, ids,
// names, labels, kinds, defaults, ranges, digits, options and the change flags.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "effects/parameter_table.h"
#include "effects/volumetrics/volumetrics_parameters.h"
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
    {3, "intensity", "intensity", Float, 2.0, 0, 5, 0, M, 2},
    {4, "ray length", "ray length", Float, 1.0, 0, 1, 0, 1, 2},
    {5, "radius", "radius", Float, 5.0, 0, 5, 0, M, 2},
    {6, "contrast", "contrast", Float, 0.0, 0, 2, 0, M, 2},
    {7, "gamma", "gamma", Float, 1.0, 0, 3, 0, 9999, 2},
    {8, "mode", "mode", Choice, 1, 0, 0, 0, 0, 0},
    {9, "blend mode", "blend mode", Choice, 2, 0, 0, 0, 0, 0},
    {10, "light color group", "-> Light Color...", Group, 0, 0, 0, 0, 0, 0},
    {11, "low color", "low color", Colour, 1, 0, 0, 0, 0, 0},
    {12, "high color", "high color", Colour, 1, 0, 0, 0, 0, 0},
    {13, "color balance", "color balance", Float, 0.0, -1, 1, -1, 1, 2},
    {14, "", "", End, 0, 0, 0, 0, 0, 0},
    {15, "selection group", "-> Selection...", Group, 0, 0, 0, 0, 0, 0},
    {16, "selection enable", "enable", Check, 0, 0, 0, 0, 0, 0},
    {17, "selection layer", "selection layer", Layer, 0, 0, 0, 0, 0, 0},
    {18, "lightness group", "-> Lightness...", Group, 0, 0, 0, 0, 0, 0},
    {19, "lightness start", "lightness start", Float, 0.0, 0, 255, -M, M, 3},
    {20, "lightness end", "lightness end", Float, 255.0, 0, 255, -M, M, 3},
    {21, "lightness climax", "lightness climax", Float, 1.0, -1, 1, -1, 1, 3},
    {22, "lightness soften", "lightness soften", Float, 0.0, 0, 3, 0, M, 3},
    {23, "lightness offset", "lightness offset", Angle, 0.0, 0, 360, -M, M, 2},
    {24, "", "", End, 0, 0, 0, 0, 0, 0},
    {25, "hue group", "-> Hue...", Group, 0, 0, 0, 0, 0, 0},
    {26, "hue start", "hue start", Float, 0.0, 0, 255, -M, M, 3},
    {27, "hue end", "hue end", Float, 255.0, 0, 255, -M, M, 3},
    {28, "hue climax", "hue climax", Float, 1.0, -1, 1, -1, 1, 3},
    {29, "hue soften", "hue soften", Float, 0.0, 0, 3, 0, M, 3},
    {30, "hue offset", "hue offset", Angle, 0.0, 0, 360, -M, M, 2},
    {31, "", "", End, 0, 0, 0, 0, 0, 0},
    {32, "saturation group", "-> Saturation...", Group, 0, 0, 0, 0, 0, 0},
    {33, "saturation start", "saturation start", Float, 0.0, 0, 255, -M, M, 3},
    {34, "saturation end", "saturation end", Float, 255.0, 0, 255, -M, M, 3},
    {35, "saturation climax", "saturation climax", Float, 1.0, -1, 1, -1, 1, 3},
    {36, "saturation soften", "saturation soften", Float, 0.0, 0, 3, 0, M, 3},
    {37, "saturation offset", "saturation offset", Angle, 0.0, 0, 360, -M, M, 2},
    {38, "", "", End, 0, 0, 0, 0, 0, 0},
    {39, "", "", End, 0, 0, 0, 0, 0, 0},
    {40, "channel group", "-> Channel Control...", Group, 0, 0, 0, 0, 0, 0},
    {41, "channel enable", "enable", Check, 0, 0, 0, 0, 0, 0},
    {42, "channel red", "red", Float, 1.0, 0, 1, 0, M, 3},
    {43, "channel green", "green", Float, 1.0, 0, 1, 0, M, 3},
    {44, "channel blue", "blue", Float, 1.0, 0, 1, 0, M, 3},
    {45, "channel alpha", "alpha", Float, 1.0, 0, 1, 0, M, 3},
    {46, "", "", End, 0, 0, 0, 0, 0, 0},
    {47, "bias group", "-> Color Bias...", Group, 0, 0, 0, 0, 0, 0},
    {48, "bias enable", "enable", Check, 0, 0, 0, 0, 0, 0},
    {49, "bias hue", "hue", Float, 0.0, -1, 1, -1, 1, 3},
    {50, "bias saturation", "saturation", Float, 0.0, -1, 1, -1, 1, 3},
    {51, "bias lightness", "lightness", Float, 0.0, -1, 1, -1, 1, 3},
    {52, "", "", End, 0, 0, 0, 0, 0, 0},
};

TEST(VolumetricsParameters, MatchTheTableInOrder) {
  VolumetricsParameters set;
  expect_table(set, kTable, {"show", "mode", "selection enable"});
  EXPECT_EQ(set.show.def.options, (std::vector<std::string>{"normal", "selected footage", "selection only"}));
  EXPECT_EQ(set.mode.def.options, (std::vector<std::string>{"straight", "smooth"}));
  ASSERT_EQ(set.blend_mode.def.options.size(), 23u);
  for (int k = 0; k < 23; ++k) EXPECT_EQ(set.blend_mode.def.options[k], kBlendModeLabels[k]);
  EXPECT_EQ(set.blend_mode.def.options[1], "max weight");
  EXPECT_EQ(set.blend_mode.def.options[22], "(none) replace");
}

// The selection block of another effect: its own ids and the defaults it sets.
TEST(SelectionParameters, AnotherEffectBuildsItsBlockWithItsOwnDefaults) {
  SelectionParameterDefaults d;
  d.first_id = 8;
  d.selection_enable = true;
  d.lightness_start = 200.0;
  d.offset_display_max = 255.0;
  d.offset_digits = 3;
  SelectionParameters block(d);
  ParameterList list;
  block.append_to(list);
  ASSERT_EQ(list.size(), 38u);
  int id = 8;
  for (xParameterBase* p : list) EXPECT_EQ(p->definition().id, id++);
  EXPECT_TRUE(block.selection_enable.def.default_value);
  EXPECT_EQ(block.lightness_start.def.default_value, 200.0);
  EXPECT_EQ(block.hue_start.def.default_value, 0.0);
  for (xAngle* offset : {&block.lightness_offset, &block.hue_offset, &block.saturation_offset}) {
    EXPECT_EQ(offset->def.display_max, 255.0);
    EXPECT_EQ(offset->def.digits, 3);
  }
}

}  // namespace
