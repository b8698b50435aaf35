// General memory from the host's memory suite.

#include "ofxsMemory.h"

#include <new>

#include "ofxsImageEffect.h"

namespace OFX {
namespace Memory {

// Asks the host's memory suite for nBytes, passing the effect's instance handle when one is given
// and a null handle otherwise.
void *allocate(size_t nBytes, ImageEffect *effect) {
  if (!Private::gMemorySuite) throwHostMissingSuiteException(kOfxMemorySuite);
  void *data = 0;
  OfxStatus stat = Private::gMemorySuite->memoryAlloc(effect ? static_cast<void *>(effect->getHandle()) : 0,
                                                      nBytes, &data);
  if (stat == kOfxStatErrMemory || (stat == kOfxStatOK && !data)) throw std::bad_alloc();
  throwSuiteStatusException(stat);
  // A reply status passes throwSuiteStatusException, so a block that is still null is reported as
  // std::bad_alloc here.
  if (!data) throw std::bad_alloc();
  return data;
}

// Never throws, and does nothing for a null pointer or a missing suite.
void free(void *ptr) noexcept {
  if (ptr && Private::gMemorySuite) Private::gMemorySuite->memoryFree(ptr);
}

}  // namespace Memory
}  // namespace OFX
