// Checks an effect's parameter set against its parameter table: order, ids,
// names, labels, kinds, defaults, ranges, digits and the change flags.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <string>
#include <vector>

#include "framework/runtime_parameters.h"

namespace parameter_table {

// M stands for an unbounded limit: rows put -M and M in min and max where only the display range
// is limited, so "lightness start" shows 0 to 255 but accepts any double.
constexpr double M = DBL_MAX;

// The kind decides which definition class expect_table casts an entry to. Point and Colour rows
// are checked against fixed constants there, not against the row's numbers.
enum Kind { Choice, Point, Float, Check, Group, Colour, End, Layer, Angle };

struct Row {
  int id;
  const char* name;
  const char* label;
  Kind kind;
  double value;  // default (choice: 1-based; colour: red = green = blue)
  // The display pair bounds the slider shown, and the min/max pair bounds the accepted value.
  // Every comparison is exact equality on doubles.
  double display_min, display_max, min, max;
  // The number of decimal places expected on the definition.
  int digits;
};

// D is any definition type with default_value, display_min, display_max, min, max and digits;
// expect_table passes xFloatDef and xAngleDef.
template <class D>
void expect_slider(const D* d, const Row& row) {
  // A failed ASSERT returns from this helper only. So a row whose cast failed skips its range
  // checks, while expect_table goes on with the next row.
  ASSERT_NE(d, nullptr) << row.name;
  EXPECT_EQ(d->default_value, row.value) << row.name;
  EXPECT_EQ(d->display_min, row.display_min) << row.name;
  EXPECT_EQ(d->display_max, row.display_max) << row.name;
  EXPECT_EQ(d->min, row.min) << row.name;
  EXPECT_EQ(d->max, row.max) << row.name;
  EXPECT_EQ(d->digits, row.digits) << row.name;
}

// The rows of the selection block that every selecting effect shows (the
// selection, channel and bias groups), ids from first_id, with the defaults
// of the glow, the radial blur and the volumetric light.
inline std::vector<Row> selection_block_rows(int first_id) {
  // The 38 rows get consecutive ids: first_id 10 gives ids 10 to 47. The selection group encloses
  // the three range groups. That is why two End rows follow "saturation offset": first_id + 23
  // closes saturation and first_id + 24 closes selection.
  return {
      {first_id, "selection group", "-> Selection...", Group, 0, 0, 0, 0, 0, 0},
      {first_id + 1, "selection enable", "enable", Check, 0, 0, 0, 0, 0, 0},
      {first_id + 2, "selection layer", "selection layer", Layer, 0, 0, 0, 0, 0, 0},
      {first_id + 3, "lightness group", "-> Lightness...", Group, 0, 0, 0, 0, 0, 0},
      {first_id + 4, "lightness start", "lightness start", Float, 0.0, 0, 255, -M, M, 3},
      {first_id + 5, "lightness end", "lightness end", Float, 255.0, 0, 255, -M, M, 3},
      {first_id + 6, "lightness climax", "lightness climax", Float, 1.0, -1, 1, -1, 1, 3},
      {first_id + 7, "lightness soften", "lightness soften", Float, 0.0, 0, 3, 0, M, 3},
      {first_id + 8, "lightness offset", "lightness offset", Angle, 0.0, 0, 360, -M, M, 2},
      {first_id + 9, "", "", End, 0, 0, 0, 0, 0, 0},
      {first_id + 10, "hue group", "-> Hue...", Group, 0, 0, 0, 0, 0, 0},
      {first_id + 11, "hue start", "hue start", Float, 0.0, 0, 255, -M, M, 3},
      {first_id + 12, "hue end", "hue end", Float, 255.0, 0, 255, -M, M, 3},
      {first_id + 13, "hue climax", "hue climax", Float, 1.0, -1, 1, -1, 1, 3},
      {first_id + 14, "hue soften", "hue soften", Float, 0.0, 0, 3, 0, M, 3},
      {first_id + 15, "hue offset", "hue offset", Angle, 0.0, 0, 360, -M, M, 2},
      {first_id + 16, "", "", End, 0, 0, 0, 0, 0, 0},
      {first_id + 17, "saturation group", "-> Saturation...", Group, 0, 0, 0, 0, 0, 0},
      {first_id + 18, "saturation start", "saturation start", Float, 0.0, 0, 255, -M, M, 3},
      {first_id + 19, "saturation end", "saturation end", Float, 255.0, 0, 255, -M, M, 3},
      {first_id + 20, "saturation climax", "saturation climax", Float, 1.0, -1, 1, -1, 1, 3},
      {first_id + 21, "saturation soften", "saturation soften", Float, 0.0, 0, 3, 0, M, 3},
      {first_id + 22, "saturation offset", "saturation offset", Angle, 0.0, 0, 360, -M, M, 2},
      {first_id + 23, "", "", End, 0, 0, 0, 0, 0, 0},
      {first_id + 24, "", "", End, 0, 0, 0, 0, 0, 0},
      {first_id + 25, "channel group", "-> Channel Control...", Group, 0, 0, 0, 0, 0, 0},
      {first_id + 26, "channel enable", "enable", Check, 0, 0, 0, 0, 0, 0},
      {first_id + 27, "channel red", "red", Float, 1.0, 0, 1, 0, M, 3},
      {first_id + 28, "channel green", "green", Float, 1.0, 0, 1, 0, M, 3},
      {first_id + 29, "channel blue", "blue", Float, 1.0, 0, 1, 0, M, 3},
      {first_id + 30, "channel alpha", "alpha", Float, 1.0, 0, 1, 0, M, 3},
      {first_id + 31, "", "", End, 0, 0, 0, 0, 0, 0},
      {first_id + 32, "bias group", "-> Color Bias...", Group, 0, 0, 0, 0, 0, 0},
      {first_id + 33, "bias enable", "enable", Check, 0, 0, 0, 0, 0, 0},
      {first_id + 34, "bias hue", "hue", Float, 0.0, -1, 1, -1, 1, 3},
      {first_id + 35, "bias saturation", "saturation", Float, 0.0, -1, 1, -1, 1, 3},
      {first_id + 36, "bias lightness", "lightness", Float, 0.0, -1, 1, -1, 1, 3},
      {first_id + 37, "", "", End, 0, 0, 0, 0, 0, 0},
  };
}

// Every entry of the list against the row of the same position; notify names
// the parameters whose definitions carry notify_on_change.
inline void expect_table(ParameterList& set, const std::vector<Row>& kTable, const std::set<std::string>& notify) {
  // Stopping here on a size mismatch keeps kTable[i++] from reading past the table.
  ASSERT_EQ(set.size(), kTable.size());
  size_t i = 0;
  // The set's iteration order must match the table's order. Because i is incremented before the
  // messages are built, "row n" in a failure message counts from 1.
  for (xParameterBase* p : set) {
    const Row& row = kTable[i++];
    xParameterDef& d = p->definition();
    EXPECT_EQ(d.id, row.id) << "row " << i;
    EXPECT_EQ(d.name, row.name) << "row " << i;
    EXPECT_EQ(d.label, row.label) << "row " << i;
    // Every entry, whatever its kind, must animate, be enabled, be a host parameter and have an
    // empty hint.
    EXPECT_TRUE(d.animates);
    EXPECT_TRUE(d.enabled);
    EXPECT_FALSE(d.not_host_parameter);
    EXPECT_EQ(d.hint, "");
    const std::string name = row.name;
    // A name absent from notify expects the flag to be false.
    EXPECT_EQ(d.notify_on_change, notify.count(name) == 1) << name;
    switch (row.kind) {
      case Choice: {
        // An ASSERT here returns from expect_table itself, so an entry of the wrong class stops
        // the checks of all later rows.
        auto* c = dynamic_cast<xChoiceDef*>(&d);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->default_value, row.value);
        break;
      }
      case Point: {
        auto* c = dynamic_cast<xPoint2dDef*>(&d);
        ASSERT_NE(c, nullptr);
        // Every Point entry must default to the centre (0.5, 0.5), whatever the row holds.
        EXPECT_EQ(c->x, 0.5);
        EXPECT_EQ(c->y, 0.5);
        break;
      }
      case Float:
        expect_slider(dynamic_cast<xFloatDef*>(&d), row);
        break;
      case Angle:
        expect_slider(dynamic_cast<xAngleDef*>(&d), row);
        break;
      case Check: {
        auto* c = dynamic_cast<xCheckboxDef*>(&d);
        ASSERT_NE(c, nullptr);
        // A nonzero row value means checked by default. Every Check row of the selection block
        // uses 0, so those boxes start off.
        EXPECT_EQ(c->default_value, row.value != 0) << name;
        break;
      }
      case Group:
        // Group and End rows only have their class checked.
        EXPECT_NE(dynamic_cast<xGroupDef*>(&d), nullptr);
        break;
      case End:
        EXPECT_NE(dynamic_cast<xGroupEndDef*>(&d), nullptr);
        break;
      case Colour: {
        auto* c = dynamic_cast<xRGBADef*>(&d);
        ASSERT_NE(c, nullptr);
        // Every Colour entry must be white with zero alpha and no separate alpha parameter,
        // whatever the row holds.
        EXPECT_EQ(c->red, 1.0);
        EXPECT_EQ(c->green, 1.0);
        EXPECT_EQ(c->blue, 1.0);
        EXPECT_EQ(c->alpha, 0.0);
        EXPECT_EQ(c->alpha_id, -1);
        EXPECT_EQ(c->alpha_label, "");
        break;
      }
      case Layer: {
        auto* c = dynamic_cast<xLayerDef*>(&d);
        ASSERT_NE(c, nullptr);
        // A Layer entry must ask for neither access to other times nor mask treatment.
        EXPECT_FALSE(c->temporal_access);
        EXPECT_FALSE(c->is_mask);
        break;
      }
    }
  }
}

}  // namespace parameter_table
