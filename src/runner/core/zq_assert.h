// ZQ_ASSERT: checks of the runner's own invariants (what a caller inside the
// runner must never get wrong), as opposed to validation at the boundary
// (script arguments, handles, data files), which reports an error and goes on.
//
//   ZQ_ASSERT(room != nullptr, "a room to insert the layer into");
//
// On in the sanitizer and fuzzing builds and in test code (ZQ_ASSERTS is
// defined by the build), compiled out of the release build; a failing assert
// prints its text, the failing expression, file and line to stderr and
// aborts. The condition must have no side effect the program relies on.
// Use it in .cpp files only: a header's inline code would differ between a
// library and a test that includes it.
#pragma once

// Prints the report and aborts. Present in every build, so that test code
// with asserts on links against a release library.
[[noreturn]] void ZQ_AssertFailed(const char* what, const char* expression, const char* file, int line);

// True when the runner's libraries were built with their asserts on.
bool ZQ_AssertsEnabled();

#if defined(ZQ_ASSERTS)
#define ZQ_ASSERT(condition, what) \
  ((condition) ? static_cast<void>(0) : ZQ_AssertFailed(what, #condition, __FILE__, __LINE__))
#else
// Compiled out, yet the condition still has to compile.
#define ZQ_ASSERT(condition, what) static_cast<void>(sizeof(!(condition)))
#endif
