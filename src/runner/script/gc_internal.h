// Between the collector (gc.cpp) and the release of swept objects
// (gc_release.cpp: free lists, release contexts, the GC thread). Not for use
// outside the collector.
#pragma once

#include <cstdint>
#include <vector>

class ZQObjectBase;

// The objects swept by the current pass (the release list).
std::vector<ZQObjectBase*>& GCRelease_Batch();
// A handed-over batch the thread has not finished.
bool GCRelease_BatchPending();
// Spins until the thread has finished its batch.
void GCRelease_WaitBatch();
// Takes a finished batch back: pending free lists, deferred values, slots.
void GCRelease_Finish();
// Thread mode for the next hand-off: the setting, while the thread runs.
bool GCRelease_TakeThreadMode();
// Hands the release list to the thread (or notes an empty cycle).
void GCRelease_HandOver();
// Releases the release list on the main thread, at once.
void GCRelease_FreeOnMainThread();
ZQObjectBase* GCRelease_TakeFromFreeList(int32_t kind);
int64_t GCRelease_CollectionTime();

void GCInternal_ResetTableAndState();
std::vector<ZQObjectBase*> GCInternal_TakeAllObjects();
void GCInternal_ForgetGlobals();
bool GCInternal_Headless();
