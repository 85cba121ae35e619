#include "runner/core/mutex.h"

// The name only documents the lock; the class keeps it for diagnostics.
Mutex* Mutex_Construct(const char* name) { return new Mutex(name); }

bool Mutex_Lock(Mutex* m) { return m->Lock(); }

void Mutex_Unlock(Mutex* m) { m->Unlock(); }

void Mutex_Destroy(Mutex* m) { delete m; }
