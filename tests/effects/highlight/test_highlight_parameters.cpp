// The highlight bloom's parameter set against its parameter table: order, ids,
// names, labels, kinds, defaults, ranges, digits, options and the change flags.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "effects/highlight/highlight_parameters.h"
#include "effects/parameter_table.h"
#include "filters/blend_mode.h"
#include "ofxsImageEffect.h"

// The framework library carries the Support library's entry points, which ask
// for the registration; this test registers nothing.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& /*ids*/) {}

namespace {

using namespace parameter_table;

// The table, in list order: the highlight's seven, then the selection block
// with its own defaults (selection on, lightness from 200, offsets on a 0..255
// slider with 3 digits).
std::vector<Row> table() {
  std::vector<Row> rows = {
      {1, "show", "show", Choice, 1, 0, 0, 0, 0, 0},
      {2, "radius", "radius", Float, 20.0, 0, 150, 0, M, 3},
      {3, "amount", "amount", Float, 4.0, 0, 10, 0, M, 3},
      {4, "gamma", "gamma", Float, 1.0, 0, 3, 0, M, 3},
      {5, "streak count", "streak count", Float, 7, 1, 20, 1, 100, 0},  // an integer slider, checked below
      {6, "angle", "angle", Angle, 0.0, 0, 360, -M, M, 2},
      {7, "blend mode", "blend mode", Choice, 3, 0, 0, 0, 0, 0},
  };
  for (Row row : selection_block_rows(8)) {
    const std::string name = row.name;
    if (name == "selection enable") row.value = 1;
    if (name == "lightness start") row.value = 200;
    if (name == "lightness offset" || name == "hue offset" || name == "saturation offset") {
      row.display_max = 255;
      row.digits = 3;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(HighlightParameters, MatchTheTableInOrder) {
  HighlightParameters set;
  std::vector<Row> rows = table();
  // The integer slider has a table of its own.
  const xIntSliderDef& count = set.streak_count.def;
  EXPECT_EQ(count.id, 5);
  EXPECT_EQ(count.name, "streak count");
  EXPECT_EQ(count.default_value, 7);
  EXPECT_EQ(count.display_min, 1);
  EXPECT_EQ(count.display_max, 20);
  EXPECT_EQ(count.min, 1);
  EXPECT_EQ(count.max, 100);
  EXPECT_FALSE(count.notify_on_change);
  ParameterList others;
  std::vector<Row> other_rows;
  size_t i = 0;
  for (xParameterBase* p : set) {
    if (p != &set.streak_count) {
      others.push_back(p);
      other_rows.push_back(rows[i]);
    }
    ++i;
  }
  ASSERT_EQ(set.size(), 45u);
  expect_table(others, other_rows, {"show", "selection enable"});
  EXPECT_EQ(set.show.def.options, (std::vector<std::string>{"normal", "selected footage", "selection only"}));
  ASSERT_EQ(set.blend_mode.def.options.size(), 23u);
  for (int k = 0; k < 23; ++k) EXPECT_EQ(set.blend_mode.def.options[k], kBlendModeLabels[k]);
  EXPECT_EQ(set.blend_mode.def.options[2], "screen");
}

}  // namespace
