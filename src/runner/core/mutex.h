// The runner's one lock primitive: a named, re-entrant mutex.
#pragma once

#include <mutex>

class Mutex {
 public:
  explicit Mutex(const char* name) : name_(name) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  bool Lock() {
    impl_.lock();
    return true;
  }
  bool TryLock() { return impl_.try_lock(); }
  void Unlock() { impl_.unlock(); }
  const char* Name() const { return name_; }

  // Standard lockable names, so std::lock_guard and std::scoped_lock work.
  void lock() { impl_.lock(); }
  bool try_lock() { return impl_.try_lock(); }
  void unlock() { impl_.unlock(); }

 private:
  const char* name_;
  std::recursive_mutex impl_;
};

// C-style entry points kept for callers that hold a lock by pointer.
Mutex* Mutex_Construct(const char* name);
bool Mutex_Lock(Mutex* m);
void Mutex_Unlock(Mutex* m);
void Mutex_Destroy(Mutex* m);
