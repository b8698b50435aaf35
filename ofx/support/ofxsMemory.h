#ifndef QV_OFXS_MEMORY_H
#define QV_OFXS_MEMORY_H

// General memory from the host's memory suite.

#include "ofxsCore.h"

namespace OFX {
namespace Memory {

// Throws std::bad_alloc when the host has no memory for it.
void *allocate(size_t nBytes, ImageEffect *handle = 0);
// Gives memory from allocate back; null is ignored.
void free(void *ptr) noexcept;

}  // namespace Memory
}  // namespace OFX

#endif
