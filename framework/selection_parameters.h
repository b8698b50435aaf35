// The selection block of the selecting effects: the groups that choose picture
// parts by lightness, hue and saturation ranges (with the "selection layer"),
// then the channel gains and the colour bias. Every selecting effect shows the
// same parameters under the same names; an effect builds its block with the
// ids and the few defaults that are its own.
#pragma once

#include "framework/runtime_parameters.h"

// What differs between the blocks of two effects.
struct SelectionParameterDefaults {
  int first_id = 1;                   // id of "selection group"; the others follow
  bool selection_enable = false;      // "selection enable"
  double lightness_start = 0.0;       // "lightness start"
  double offset_display_max = 360.0;  // display maximum of the three offsets
  int offset_digits = 2;              // digits of the three offsets
};

class SelectionParameters {
 public:
  explicit SelectionParameters(const SelectionParameterDefaults& defaults);
  SelectionParameters(const SelectionParameters&) = delete;
  SelectionParameters& operator=(const SelectionParameters&) = delete;

  // Appends the 38 members to an effect's list, in the order they are shown.
  void append_to(ParameterList& list);

  // The block's enabled states: the ranges (and their groups and the layer)
  // act with "selection enable"; the channel and bias groups only when the
  // effect shows its result (`normal`), the gains and biases only with their
  // own enable box as well. "selection enable" itself stays usable.
  void update_enabled(bool normal);

  xGroup selection_group;
  xCheckbox selection_enable;
  xLayer selection_layer;
  xGroup lightness_group;
  xFloat lightness_start;
  xFloat lightness_end;
  xFloat lightness_climax;
  xFloat lightness_soften;
  xAngle lightness_offset;
  xGroupEnd lightness_group_end;
  xGroup hue_group;
  xFloat hue_start;
  xFloat hue_end;
  xFloat hue_climax;
  xFloat hue_soften;
  xAngle hue_offset;
  xGroupEnd hue_group_end;
  xGroup saturation_group;
  xFloat saturation_start;
  xFloat saturation_end;
  xFloat saturation_climax;
  xFloat saturation_soften;
  xAngle saturation_offset;
  xGroupEnd saturation_group_end;
  xGroupEnd selection_group_end;
  xGroup channel_group;
  xCheckbox channel_enable;
  xFloat channel_red;
  xFloat channel_green;
  xFloat channel_blue;
  xFloat channel_alpha;
  xGroupEnd channel_group_end;
  xGroup bias_group;
  xCheckbox bias_enable;
  xFloat bias_hue;
  xFloat bias_saturation;
  xFloat bias_lightness;
  xGroupEnd bias_group_end;
};
