// The iterator over the instances an id names.
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/world/objects/object.h"

namespace {
DeactivatedListHooks g_deactivatedHooks;
}

DeactivatedListHooks& Object_DeactivatedListHooks() { return g_deactivatedHooks; }

bool InstanceIterator::Matches(const CInstance* instance) const {
  return instance != nullptr && Object_IsOrDescends(instance->objectRecord, id_);
}

void InstanceIterator::Start(int32_t id, CInstance* self, CInstance* other, bool includeDeactivated) {
  *this = InstanceIterator{};
  id_ = id;
  includeDeactivated_ = includeDeactivated;
  switch (id) {
    case -1:
      state_ = State::Single;
      single_ = self;
      return;
    case -2:
      state_ = State::Single;
      single_ = other;
      return;
    case -3:
      if (CRoom* room = Room_Current()) {
        state_ = State::Room;
        cursor_ = room->firstActive;
      }
      return;
    case -5:
      state_ = State::Single;
      single_ = Object_AsSelf(GC_GlobalObject());
      return;
    default: break;
  }
  if (id >= OBJECT_INDEX_LIMIT) {
    state_ = State::Single;
    single_ = Instance_FindById(id);
    return;
  }
  if (id < 0) return;
  object_ = Object_Get(id);
  if (object_ == nullptr) return;
  state_ = object_->instances.count > 0 ? State::Object : State::ObjectChange;
}

CInstance* InstanceIterator::Get() {
  for (;;) {
    switch (state_) {
      case State::Done: return nullptr;
      case State::Single: return single_;
      case State::Room:
      case State::Deactivated:
        if (state_ == State::Deactivated)
          while (cursor_ != nullptr && !Matches(cursor_)) cursor_ = g_deactivatedHooks.next(cursor_);
        return cursor_;
      case State::Object:
        if (position_ < object_->instances.count) return current_ = object_->instances.items[position_];
        state_ = State::ObjectChange;
        position_ = 0;
        continue;
      case State::ObjectChange: {
        InstanceList& list = PendingInstances_Changed();
        while (position_ < list.count && !Matches(list.items[position_])) ++position_;
        if (position_ < list.count) return list.items[position_];
        state_ = State::ActivationChange;
        position_ = 0;
        continue;
      }
      case State::ActivationChange: {
        InstanceList& list = PendingInstances_Deactivated();
        while (position_ < list.count && !(Matches(list.items[position_]) &&
                                           (list.items[position_]->m_Instflags & INSTANCE_ACTIVATION_QUEUED) != 0))
          ++position_;
        if (position_ < list.count) return list.items[position_];
        if (includeDeactivated_ && g_deactivatedHooks.first != nullptr && g_deactivatedHooks.next != nullptr) {
          state_ = State::Deactivated;
          cursor_ = g_deactivatedHooks.first();
          continue;
        }
        state_ = State::Done;
        return nullptr;
      }
    }
  }
}

void InstanceIterator::Next() {
  switch (state_) {
    case State::Single: single_ = nullptr; break;
    case State::Room:
      if (cursor_ != nullptr) cursor_ = cursor_->nextInRoom;
      break;
    case State::Deactivated:
      if (cursor_ != nullptr) cursor_ = g_deactivatedHooks.next(cursor_);
      break;
    case State::Object:
      // The current instance may have left the list since Get: then the
      // next one already sits at this position.
      if (position_ < object_->instances.count && object_->instances.items[position_] == current_) ++position_;
      current_ = nullptr;
      break;
    case State::ObjectChange:
    case State::ActivationChange: ++position_; break;
    case State::Done: break;
  }
}
