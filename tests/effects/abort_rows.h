// What an abort left of an effect's output in the headless host, for the
// plug-ins' abort tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/headless_host.h"

// Every progress report asks the host whether to abort, and the render ends
// with one report of its own. The effects' composites are the only stage that
// writes the output, one row per report, and come last: in a render of
// `queries` abort queries, output row y is reported by query queries - h + y.
// With one processor (bands one after the other, rows in order) an abort at query k leaves
// every row after the one reported at k with the fill (1, 2, 3, 4) the test
// gave the output, and no query comes after k but the final report's.
inline void expect_abort_stopped_the_render(const qvhost::Host& host, const qvhost::Image& out, int k, int queries) {
  EXPECT_EQ(host.abort_queries(), k + 1);
  const int h = out.height();
  const int first_row_query = queries - h;
  const int written = k >= first_row_query ? k - first_row_query + 1 : 0;
  int untouched = 0;
  for (int y = 0; y < h; ++y) {
    bool kept = true;
    for (int x = 0; x < out.width(); ++x)
      for (int c = 0; c < 4; ++c) kept = kept && out.get(x, y, c) == c + 1;
    untouched += kept;
  }
  EXPECT_EQ(untouched, h - written);
}

// Renders with the host aborting from query k on, after the counters are
// reset, and checks that the render ended as done and stopped at k (see
// above). The caller's instance holds the output `out`, filled (1, 2, 3, 4).
inline void expect_abort_at(qvhost::Host& host, qvhost::Instance& fx, const qvhost::Image& out, int k, int queries) {
  host.reset_fault_counters();
  host.faults().abort_from_query = k;
  EXPECT_EQ(fx.render(), kOfxStatOK);  // an abort ends the render as done
  expect_abort_stopped_the_render(host, out, k, queries);
}

// A render whose passes report the given numbers of rows one after the other,
// the composite last, and then its own final report: its number of queries.
inline int queries_of_passes(const std::vector<int>& passes) {
  int total = 1;
  for (int n : passes) total += n;
  return total;
}

// Where to abort such a render: the first and the second report of every
// pass, and late in the composite's rows (the fourth last and the last query
// before the render's own).
inline std::vector<int> abort_points(const std::vector<int>& passes) {
  int total = 1;
  std::vector<int> aborts;
  for (int n : passes) {
    aborts.push_back(total);
    aborts.push_back(total + 1);
    total += n;
  }
  aborts.insert(aborts.end(), {total - 4, total - 1});
  return aborts;
}
