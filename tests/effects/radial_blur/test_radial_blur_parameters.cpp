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
std::vector<Row> table() {
  std::vector<Row> rows = {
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
  };
  for (const Row& row : selection_block_rows(17)) rows.push_back(row);
  return rows;
}

TEST(RadialBlurParameters, MatchTheTableInOrder) {
  RadialBlurParameters set;
  expect_table(set, table(), {"show", "selection enable"});
  EXPECT_EQ(set.show.def.options, (std::vector<std::string>{"normal", "selected footage", "selection only"}));
  EXPECT_EQ(set.mode.def.options, (std::vector<std::string>{"normal", "abberative"}));
  ASSERT_EQ(set.blend_mode.def.options.size(), 23u);
  for (int k = 0; k < 23; ++k) EXPECT_EQ(set.blend_mode.def.options[k], kBlendModeLabels[k]);
  EXPECT_EQ(set.blend_mode.def.options[22], "(none) replace");
}

}  // namespace
