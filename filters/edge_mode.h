// What a filter assumes outside an image along one axis.
#pragma once

#include <cstdint>

using EdgeMode = int;

constexpr EdgeMode kEdgeClamp = 1;   // "border color": the nearest edge pixel repeats
constexpr EdgeMode kEdgeMirror = 2;  // "mirrored image": reflected, edge pixel repeated
constexpr EdgeMode kEdgeRepeat = 3;  // "repeated image": periodic

// Filters map any edge mode outside 1..3 to clamp before they address pixels,
// so an unknown mode can never send a read outside the image.
inline EdgeMode checked_edge_mode(int mode) {
  return mode == kEdgeMirror || mode == kEdgeRepeat ? mode : kEdgeClamp;
}

// True, index unchanged, when 0 <= index < size; otherwise maps the index back
// into the image by mode and returns false. Any other mode, and a size below
// 1, leave the index as it is.
inline bool apply_edge_mode(int* index, int size, EdgeMode mode) {
  const int i = *index;
  if (i >= 0 && i < size) return true;
  if (size < 1) return false;
  switch (mode) {
    case kEdgeClamp:
      *index = i < 0 ? 0 : size - 1;
      break;
    case kEdgeMirror: {
      const int64_t period = 2 * static_cast<int64_t>(size);
      int64_t m = static_cast<int64_t>(i) % period;
      if (m < 0) m += period;
      *index = static_cast<int>(m < size ? m : period - 1 - m);
      break;
    }
    case kEdgeRepeat: {
      int m = i % size;
      if (m < 0) m += size;
      *index = m;
      break;
    }
    default:
      break;
  }
  return false;
}

// The same mapping for a 64-bit index (windows far larger than the image), for
// the three known modes; any other mode clamps. size must be at least 1.
inline int64_t edge_index64(int64_t i, int64_t size, EdgeMode mode) {
  if (i >= 0 && i < size) return i;
  if (mode == kEdgeMirror) {
    const int64_t period = 2 * size;
    int64_t m = i % period;
    if (m < 0) m += period;
    return m < size ? m : period - 1 - m;
  }
  if (mode == kEdgeRepeat) {
    int64_t m = i % size;
    if (m < 0) m += size;
    return m;
  }
  return i < 0 ? 0 : size - 1;
}
