#include "runner/core/main_thread.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
}

namespace MainThread {
void Claim() { g_mainThread.store(std::this_thread::get_id()); }
bool IsCurrent() { return g_mainThread.load() == std::this_thread::get_id(); }
}  // namespace MainThread
