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

constexpr double M = DBL_MAX;

enum Kind { Choice, Point, Float, Check, Group, Colour, End, Layer, Angle };

struct Row {
  int id;
  const char* name;
  const char* label;
  Kind kind;
  double value;  // default (choice: 1-based; colour: red = green = blue)
  double display_min, display_max, min, max;
  int digits;
};

template <class D>
void expect_slider(const D* d, const Row& row) {
  ASSERT_NE(d, nullptr) << row.name;
  EXPECT_EQ(d->default_value, row.value) << row.name;
  EXPECT_EQ(d->display_min, row.display_min) << row.name;
  EXPECT_EQ(d->display_max, row.display_max) << row.name;
  EXPECT_EQ(d->min, row.min) << row.name;
  EXPECT_EQ(d->max, row.max) << row.name;
  EXPECT_EQ(d->digits, row.digits) << row.name;
}

// Every entry of the list against the row of the same position; notify names
// the parameters whose definitions carry notify_on_change.
inline void expect_table(ParameterList& set, const std::vector<Row>& kTable, const std::set<std::string>& notify) {
  ASSERT_EQ(set.size(), kTable.size());
  size_t i = 0;
  for (xParameterBase* p : set) {
    const Row& row = kTable[i++];
    xParameterDef& d = p->definition();
    EXPECT_EQ(d.id, row.id) << "row " << i;
    EXPECT_EQ(d.name, row.name) << "row " << i;
    EXPECT_EQ(d.label, row.label) << "row " << i;
    EXPECT_TRUE(d.animates);
    EXPECT_TRUE(d.enabled);
    EXPECT_FALSE(d.not_host_parameter);
    EXPECT_EQ(d.hint, "");
    const std::string name = row.name;
    EXPECT_EQ(d.notify_on_change, notify.count(name) == 1) << name;
    switch (row.kind) {
      case Choice: {
        auto* c = dynamic_cast<xChoiceDef*>(&d);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->default_value, row.value);
        break;
      }
      case Point: {
        auto* c = dynamic_cast<xPoint2dDef*>(&d);
        ASSERT_NE(c, nullptr);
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
        EXPECT_EQ(c->default_value, row.value != 0) << name;
        break;
      }
      case Group:
        EXPECT_NE(dynamic_cast<xGroupDef*>(&d), nullptr);
        break;
      case End:
        EXPECT_NE(dynamic_cast<xGroupEndDef*>(&d), nullptr);
        break;
      case Colour: {
        auto* c = dynamic_cast<xRGBADef*>(&d);
        ASSERT_NE(c, nullptr);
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
        EXPECT_FALSE(c->temporal_access);
        EXPECT_FALSE(c->is_mask);
        break;
      }
    }
  }
}

}  // namespace parameter_table
