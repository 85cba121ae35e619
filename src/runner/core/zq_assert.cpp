// The report of a failed ZQ_ASSERT and whether the libraries assert at all.
#include "runner/core/zq_assert.h"

#include <cstdio>
#include <cstdlib>

void ZQ_AssertFailed(const char* what, const char* expression, const char* file, int line) {
  std::fprintf(stderr, "ZQ_ASSERT failed: %s\n  expression: %s\n  at %s:%d\n", what, expression, file, line);
  std::fflush(stderr);
  std::abort();
}

bool ZQ_AssertsEnabled() {
#if defined(ZQ_ASSERTS)
  return true;
#else
  return false;
#endif
}
