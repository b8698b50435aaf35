// What a host is told of one value parameter of an effect: its kind, its
// default (a point's two, a colour's three or four values), its ranges and a
// choice's options, checked against the effect's parameter table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless_host.h"
#include "ofxOld.h"

namespace described {

enum Kind { Point, Angle, Float, Slider, Choice, Colour };

struct Expected {
  Kind kind;
  std::vector<double> value;  // a choice's default counts from 0, as hosts store it
  double display_min = 0, display_max = 0, min = 0, max = 0;
  std::vector<std::string> options = {};
};

// A colour with four default values is an RGBA parameter, with three an RGB one.
inline void expect_described(qvhost::Param& param, const Expected& e) {
  qvhost::PropertySet& p = param.properties();
  switch (e.kind) {
    case Point:
      EXPECT_EQ(param.type(), kOfxParamTypeDouble2D);
      EXPECT_EQ(p.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeNormalisedXYAbsolute);
      EXPECT_EQ(p.get_doubles(kOfxParamPropDefault), e.value);
      break;
    case Colour:
      EXPECT_EQ(param.type(), e.value.size() == 4 ? kOfxParamTypeRGBA : kOfxParamTypeRGB);
      EXPECT_EQ(p.get_doubles(kOfxParamPropDefault), e.value);
      break;
    case Choice:
      EXPECT_EQ(param.type(), kOfxParamTypeChoice);
      EXPECT_EQ(p.get_int(kOfxParamPropDefault), e.value.at(0));
      EXPECT_EQ(p.get_strings(kOfxParamPropChoiceOption), e.options);
      break;
    case Slider:
      EXPECT_EQ(param.type(), kOfxParamTypeInteger);
      EXPECT_EQ(p.get_int(kOfxParamPropDefault), e.value.at(0));
      EXPECT_EQ(p.get_int(kOfxParamPropDisplayMin), e.display_min);
      EXPECT_EQ(p.get_int(kOfxParamPropDisplayMax), e.display_max);
      EXPECT_EQ(p.get_int(kOfxParamPropMin), e.min);
      EXPECT_EQ(p.get_int(kOfxParamPropMax), e.max);
      break;
    case Float:
    case Angle:
      EXPECT_EQ(param.type(), kOfxParamTypeDouble);
      EXPECT_EQ(p.get_string(kOfxParamPropDoubleType),
                e.kind == Angle ? kOfxParamDoubleTypeAngle : kOfxParamDoubleTypePlain);
      EXPECT_EQ(p.get_double(kOfxParamPropDefault), e.value.at(0));
      EXPECT_EQ(p.get_double(kOfxParamPropDisplayMin), e.display_min);
      EXPECT_EQ(p.get_double(kOfxParamPropDisplayMax), e.display_max);
      EXPECT_EQ(p.get_double(kOfxParamPropMin), e.min);
      EXPECT_EQ(p.get_double(kOfxParamPropMax), e.max);
      break;
  }
}

}  // namespace described
