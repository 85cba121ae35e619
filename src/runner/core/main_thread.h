// Which thread is the main one: errors throw only there.
#pragma once

namespace MainThread {
// Records the calling thread as the main thread (done at process start and
// by test fixtures).
void Claim();
bool IsCurrent();
}  // namespace MainThread
