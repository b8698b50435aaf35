/*
 * Fills in the shared selection block and hands it to an effect. The constructor gives every
 * member its definition, using ids that start at the caller's first id and rise by one in display
 * order. append_to pushes the same members onto an effect's list in that same order.
 * update_enabled sets enabled states from the three enable boxes. The id order in the constructor
 * and the list in append_to match member for member, so a member added to one belongs at the same
 * place in the other.
 */
#include "framework/selection_parameters.h"

#include <cfloat>
#include <initializer_list>

namespace {

// DBL_MAX as both hard limits means no limit. The display pair before it still gives the slider
// its span.
constexpr double kUnbounded = DBL_MAX;

}  // namespace

SelectionParameters::SelectionParameters(const SelectionParameterDefaults& d) {
  // The lambda below captures id by reference, so every definition takes the next id in the order
  // written. With first_id 1, the 38 members get 1..38, and bias group end gets 38.
  int id = d.first_id;
  // One range: start and end on a 0..255 slider, unbounded; climax -1..1;
  // soften without upper limit; the offset an angle.
  auto range = [&](const char* label, const char* name, const char* start, const char* end, const char* climax,
                   const char* soften, const char* offset, double start_default, xGroup& group, xFloat& s,
                   xFloat& e, xFloat& c, xFloat& f, xAngle& o, xGroupEnd& group_end) {
    group.def = xGroupDef(label, name, id++);
    // Only the start default comes from the caller: lightness passes d.lightness_start, while hue
    // and saturation pass 0. End always defaults to 255, the top of its slider.
    s.def = xFloatDef(start, "", id++, 3, start_default, 0.0, 255.0, -kUnbounded, kUnbounded);
    e.def = xFloatDef(end, "", id++, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
    c.def = xFloatDef(climax, "", id++, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
    // The soften slider spans 0..3, but typed values may go past 3 because only the lower limit 0
    // holds.
    f.def = xFloatDef(soften, "", id++, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
    // The offsets alone take their digits and display maximum from the defaults, so all three
    // offsets of one effect share them. With the default defaults, the slider is 0..360 at 2
    // digits.
    o.def = xAngleDef(offset, "", id++, d.offset_digits, 0.0, 0.0, d.offset_display_max, -kUnbounded, kUnbounded);
    // The group end also takes an id, so each range uses 7 ids: lightness takes first_id+3..+9,
    // hue +10..+16 and saturation +17..+23.
    group_end.def = xGroupEndDef("", "", id++);
  };

  selection_group.def = xGroupDef("-> Selection...", "selection group", id++);
  selection_enable.def = xCheckboxDef("enable", "selection enable", id++, d.selection_enable);
  // Of the three enable boxes, only this one has notify_on_change set here.
  selection_enable.def.notify_on_change = true;
  selection_layer.def = xLayerDef("selection layer", "", id++, false, false);
  range("-> Lightness...", "lightness group", "lightness start", "lightness end", "lightness climax",
        "lightness soften", "lightness offset", d.lightness_start, lightness_group, lightness_start, lightness_end,
        lightness_climax, lightness_soften, lightness_offset, lightness_group_end);
  range("-> Hue...", "hue group", "hue start", "hue end", "hue climax", "hue soften", "hue offset", 0.0, hue_group,
        hue_start, hue_end, hue_climax, hue_soften, hue_offset, hue_group_end);
  range("-> Saturation...", "saturation group", "saturation start", "saturation end", "saturation climax",
        "saturation soften", "saturation offset", 0.0, saturation_group, saturation_start, saturation_end,
        saturation_climax, saturation_soften, saturation_offset, saturation_group_end);
  // This closes the outer selection group after the three nested range groups. Its id is first_id
  // + 24.
  selection_group_end.def = xGroupEndDef("", "", id++);

  channel_group.def = xGroupDef("-> Channel Control...", "channel group", id++);
  channel_enable.def = xCheckboxDef("enable", "channel enable", id++, false);
  // Gains default to 1 on a 0..1 slider, with no upper limit, so a value above 1 can be typed.
  channel_red.def = xFloatDef("red", "channel red", id++, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_green.def = xFloatDef("green", "channel green", id++, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_blue.def = xFloatDef("blue", "channel blue", id++, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_alpha.def = xFloatDef("alpha", "channel alpha", id++, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_group_end.def = xGroupEndDef("", "", id++);

  bias_group.def = xGroupDef("-> Color Bias...", "bias group", id++);
  bias_enable.def = xCheckboxDef("enable", "bias enable", id++, false);
  // Biases are held to -1..1 both on the slider and as hard limits, and default to 0.
  bias_hue.def = xFloatDef("hue", "bias hue", id++, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_saturation.def = xFloatDef("saturation", "bias saturation", id++, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_lightness.def = xFloatDef("lightness", "bias lightness", id++, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_group_end.def = xGroupEndDef("", "", id++);
}

// The list receives member addresses, so these members must outlive it. Each call appends all 38
// again; it does not check whether they are already there.
void SelectionParameters::append_to(ParameterList& list) {
  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &selection_group, &selection_enable, &selection_layer,
           &lightness_group, &lightness_start, &lightness_end, &lightness_climax, &lightness_soften,
           &lightness_offset, &lightness_group_end,
           &hue_group, &hue_start, &hue_end, &hue_climax, &hue_soften, &hue_offset, &hue_group_end,
           &saturation_group, &saturation_start, &saturation_end, &saturation_climax, &saturation_soften,
           &saturation_offset, &saturation_group_end, &selection_group_end,
           &channel_group, &channel_enable, &channel_red, &channel_green, &channel_blue, &channel_alpha,
           &channel_group_end,
           &bias_group, &bias_enable, &bias_hue, &bias_saturation, &bias_lightness, &bias_group_end})
    list.push_back(p);
}

// The three enable boxes are read once, before any state changes. xGroup, xGroupEnd and xLayer
// members ignore set_enabled, so listing them has no effect. Example: normal true, channel off,
// bias on and selection off enables the channel and bias boxes and the bias values, but disables
// the gains and every range member.
void SelectionParameters::update_enabled(bool normal) {
  using List = std::initializer_list<xParameterBase*>;
  const bool selection_on = selection_enable.get_value();
  const bool channel_on = channel_enable.get_value();
  const bool bias_on = bias_enable.get_value();
  // The channel and bias enable boxes and their group markers follow only `normal`, so a box stays
  // usable while its own value is off.
  for (xParameterBase* p : List{&channel_enable, &bias_enable, &channel_group, &channel_group_end, &bias_group,
                                &bias_group_end})
    p->set_enabled(normal);
  for (xParameterBase* p : List{&channel_red, &channel_green, &channel_blue, &channel_alpha})
    p->set_enabled(normal && channel_on);
  for (xParameterBase* p : List{&bias_hue, &bias_saturation, &bias_lightness}) p->set_enabled(normal && bias_on);
  // The range members follow only "selection enable", whatever `normal` is. selection_enable,
  // selection_group and selection_group_end appear in no list, so they keep their state.
  for (xParameterBase* p :
       List{&selection_layer, &lightness_group, &lightness_start, &lightness_end, &lightness_climax,
            &lightness_soften, &lightness_offset, &lightness_group_end, &hue_group, &hue_start, &hue_end,
            &hue_climax, &hue_soften, &hue_offset, &hue_group_end, &saturation_group, &saturation_start,
            &saturation_end, &saturation_climax, &saturation_soften, &saturation_offset, &saturation_group_end})
    p->set_enabled(selection_on);
}
