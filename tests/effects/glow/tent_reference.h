// The standard glow's tent along one line, written out directly for the tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/filters/edge_reference.h"

// Tent of radius r, the line extended by edge mode: weight r + 0.5 - |d|
// within i = trunc(r), f / 2 one further, divided by the sum of the weights.
inline std::vector<double> tent_by_mode(const std::vector<double>& line, double r, int mode) {
  const int n = static_cast<int>(line.size());
  const int i = static_cast<int>(r);
  const double f = r - i;
  std::vector<double> out(line.size());
  for (int x = 0; x < n; ++x) {
    double sum = 0, weights = 0;
    for (int d = -i - 1; d <= i + 1; ++d) {
      const double w = std::abs(d) <= i ? r + 0.5 - std::abs(d) : f / 2;
      sum += w * line[edge_index(x + d, n, mode)];
      weights += w;
    }
    out[x] = sum / weights;
  }
  return out;
}

// The tent with the line mirrored at both ends.
inline std::vector<double> tent(const std::vector<double>& line, double r) {
  return tent_by_mode(line, r, kEdgeMirror);
}

// The separable tent with the depth's stores: the horizontal pass truncates
// (integers) or rounds to float, the vertical pass rounds half up or to float.
inline std::vector<std::vector<double>> tent_2d(std::vector<std::vector<double>> rows, double rx, double ry,
                                                bool integer) {
  for (auto& row : rows) {
    row = tent(row, rx);
    for (double& v : row) v = integer ? std::trunc(v) : static_cast<float>(v);
  }
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  for (int x = 0; x < w; ++x) {
    std::vector<double> column(h);
    for (int y = 0; y < h; ++y) column[y] = rows[y][x];
    column = tent(column, ry);
    for (int y = 0; y < h; ++y) rows[y][x] = integer ? std::trunc(column[y] + 0.5) : static_cast<float>(column[y]);
  }
  return rows;
}
