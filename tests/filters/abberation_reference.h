// The aberration blur's passes written out directly from its formulas, for the
// tests of both depth families.
#pragma once

#include <cmath>
#include <vector>

#include "edge_reference.h"

namespace abberation_reference {

// One pass of the filter written out directly from its formulas: running sums
// S, T, S', T' of a line laid out with margin m, read by linear interpolation,
// and the five-part colour layout, on the channel values as doubles.
struct DirectLine {
  std::vector<double> S, T, Sb, Tb;  // per position, one channel
  explicit DirectLine(const std::vector<double>& v)
      : S(v.size()), T(v.size()), Sb(v.size()), Tb(v.size()) {
    const size_t n = v.size();
    for (size_t p = 1; p < n; ++p) {
      S[p] = S[p - 1] + v[p];
      T[p] = T[p - 1] + S[p];
    }
    for (size_t p = n - 1; p-- > 0;) {
      Sb[p] = Sb[p + 1] + v[p];
      Tb[p] = Tb[p + 1] + Sb[p];
    }
  }
  static double F(const std::vector<double>& f, double x) {
    const int k = static_cast<int>(std::trunc(x));
    return f[k] * (1 - (x - k)) + f[k + 1] * (x - k);
  }
  double wa(double a, double b) const {
    if (b - a <= 1) a = b - 1;
    return (F(S, b) - F(S, a)) / (b - a);
  }
  double down(double a, double b) const {
    double w = b - a;
    if (w < 1) a = b - 1, w = 1;
    const double d = std::trunc(w), f = w - d, b1 = b - f;
    const double R = F(T, b1) - F(T, a) - (b1 - a) * F(S, a);
    const double E = F(S, b1 + 1) - F(S, b1);
    return (R + (d + 1) * f * E) / ((d + 1) * f + d * (d + 1) / 2);
  }
  double up(double a, double b) const {
    double w = b - a;
    if (w < 1) b = a + 1, w = 1;
    const double d = std::trunc(w), f = w - d, a1 = a + f;
    const double R = F(Tb, a1) - F(Tb, b) - (b - a1) * F(Sb, b);
    const double E = (F(Sb, a1 - 1) - F(Sb, a1 + 1)) / 2;
    return (R + (d + 1) * f * E) / ((d + 1) * f + d * (d + 1) / 2);
  }
};

// Blurs one line of n pixels (channels of pixel q at line[4 q + c]) with radius r.
inline std::vector<double> direct_pass(const std::vector<double>& line, int n, double r, int m, int mode,
                                bool inverted) {
  DirectLine lines[4] = {DirectLine({0}), DirectLine({0}), DirectLine({0}), DirectLine({0})};
  for (int c = 0; c < 4; ++c) {
    std::vector<double> v(n + 2 * m);
    for (int p = 0; p < n + 2 * m; ++p) {
      v[p] = line[4 * edge_index(p - m, n, mode) + c];
    }
    lines[c] = DirectLine(v);
  }
  std::vector<double> out(4 * n);
  for (int q = 0; q < n; ++q) {
    const double P = q + m;
    double x[6];
    x[0] = P - r;
    for (int j = 1; j <= 5; ++j) x[j] = j * (2 * r) / 5 + x[0];
    const DirectLine &R = lines[0], &G = lines[1], &B = lines[2];
    double* o = &out[4 * q];
    if (!inverted) {
      o[0] = (R.wa(x[0], x[1]) + 0.5 * R.down(x[1], x[2]) + 0.5 * R.up(x[4], x[5])) * 0.5;
      o[1] = (0.5 * G.up(x[0], x[1]) + G.wa(x[1], x[2]) + G.wa(x[2], x[3]) +
              0.5 * G.down(x[3], x[4])) / 3;
      o[2] = (0.5 * B.up(x[2], x[3]) + B.wa(x[3], x[4]) + B.wa(x[4], x[5])) / 2.5;
    } else {
      o[0] = (R.wa(x[4], x[5]) + 0.5 * R.up(x[3], x[4]) + 0.5 * R.down(x[0], x[1])) * 0.5;
      o[1] = (0.5 * G.down(x[4], x[5]) + G.wa(x[3], x[4]) + G.wa(x[2], x[3]) +
              0.5 * G.up(x[1], x[2])) / 3;
      o[2] = (0.5 * B.down(x[2], x[3]) + B.wa(x[1], x[2]) + B.wa(x[0], x[1])) / 2.5;
    }
    o[3] = lines[3].wa(x[0], x[5]);
  }
  return out;
}

}  // namespace abberation_reference
