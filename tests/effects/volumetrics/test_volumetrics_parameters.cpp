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
std::vector<Row> table() {
  std::vector<Row> rows = {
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
  };
  for (const Row& row : selection_block_rows(15)) rows.push_back(row);
  return rows;
}

TEST(VolumetricsParameters, MatchTheTableInOrder) {
  VolumetricsParameters set;
  expect_table(set, table(), {"show", "mode", "selection enable"});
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
