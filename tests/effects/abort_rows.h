// What an abort left of an effect's output in the headless host, for the
// plug-ins' abort tests.
#pragma once

#include <gtest/gtest.h>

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
