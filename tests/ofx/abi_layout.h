/* Layout figures measured by the C compiler, compared with the C++ ones in abi_test.cpp. */
#ifndef QV_TESTS_OFX_ABI_LAYOUT_H
#define QV_TESTS_OFX_ABI_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AbiFigure {
  const char *name;
  size_t value;
} AbiFigure;

/* Null-terminated table of sizes and offsets as seen from C. */
const AbiFigure *qv_abi_figures_c(void);

#ifdef __cplusplus
}
#endif

#endif
