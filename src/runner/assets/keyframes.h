// Keys, keyframes and keyframe stores: the thirteen key classes (one per kind
// of value a track animates, plus the two event keys of a sequence), the
// channel map of a keyframe, Keyframe<T> and CKeyFrameStore<T> with ordered
// insertion, lookup by time and change propagation.
#pragma once

#include <cstdint>

#include "runner/assets/sequence_model.h"

// --- Keys ------------------------------------------------------------------------------------------
class CTrackKeyBase : public CSequenceBaseClass {
 public:
  CTrackKeyBase();  // kind 16, channel -1, struct "SequenceKeyframeData"
  // Gives the key its script class and prototype.
  virtual void BuildPrototype();

  int32_t channel = -1;
};

class CGraphicTrackKey final : public CTrackKeyBase {
 public:
  CGraphicTrackKey();
  void BuildPrototype() override;
  int32_t spriteIndex = -1;
};
class CInstanceTrackKey final : public CTrackKeyBase {
 public:
  CInstanceTrackKey();
  void BuildPrototype() override;
  int32_t objectIndex = -1;
};
class CParticleTrackKey final : public CTrackKeyBase {
 public:
  CParticleTrackKey();
  void BuildPrototype() override;
  int32_t particleSystemIndex = -1;
};
class CSequenceTrackKey final : public CTrackKeyBase {
 public:
  CSequenceTrackKey();
  void BuildPrototype() override;
  bool Mark() override;
  int32_t sequence = -1;  // a sequence index
};
class CAudioTrackKey final : public CTrackKeyBase {
 public:
  CAudioTrackKey();
  void BuildPrototype() override;
  int32_t soundIndex = -1;
  int32_t emitterIndex = -1;
  int32_t playbackMode = 0;
};
class CSpriteFramesTrackKey final : public CTrackKeyBase {
 public:
  CSpriteFramesTrackKey();
  void BuildPrototype() override;
  int32_t imageIndex = 0;
};
class CBoolTrackKey final : public CTrackKeyBase {
 public:
  CBoolTrackKey();
  void BuildPrototype() override;
  bool value = false;
};
class CStringTrackKey final : public CTrackKeyBase {
 public:
  CStringTrackKey();
  ~CStringTrackKey() override;
  void BuildPrototype() override;
  char* value = nullptr;  // owned
};
class CTextTrackKey final : public CTrackKeyBase {
 public:
  CTextTrackKey();
  ~CTextTrackKey() override;
  void BuildPrototype() override;
  char* text = nullptr;  // owned
  bool wrap = false;
  int32_t alignment = 0;  // low 8 bits horizontal, the bits above vertical
  int32_t fontIndex = -1;
};
class CColorTrackKey final : public CTrackKeyBase {
 public:
  CColorTrackKey();
  void BuildPrototype() override;
  bool Mark() override;
  uint32_t colour = 0xffffffffu;  // alpha in the high byte
  int32_t hasEmbeddedCurve = 0;
  int32_t curveIndex = -1;
  CSequenceBaseClass* embeddedCurve = nullptr;  // a CAnimCurve
  // The embedded curve when flagged and there, else the table's curveIndex.
  CSequenceBaseClass* Curve() const;
};
class CRealTrackKey final : public CTrackKeyBase {
 public:
  CRealTrackKey();
  void BuildPrototype() override;
  bool Mark() override;
  float value = 0.0f;
  int32_t hasEmbeddedCurve = 0;
  int32_t curveIndex = -1;
  CSequenceBaseClass* embeddedCurve = nullptr;  // a CAnimCurve
  CSequenceBaseClass* Curve() const;
};
class CMessageEventKey final : public CTrackKeyBase {
 public:
  CMessageEventKey();
  ~CMessageEventKey() override;
  void BuildPrototype() override;
  int32_t eventCount = 0;
  char** events = nullptr;  // eventCount owned texts (entries may be null)
  // Frees the old events and takes copies of texts.
  void SetEvents(const char* const* texts, int32_t count);
};
class CMomentEventKey final : public CTrackKeyBase {
 public:
  CMomentEventKey();  // also sets the plain member "event" to -1
  ~CMomentEventKey() override;
  char* eventName = nullptr;  // owned until the name is resolved
};

// --- Channel map -------------------------------------------------------------------------------
// Channel number -> key, kept sorted by channel so walks are deterministic.
// Does not own the keys (the collector does); inserting a key under a
// channel that is present replaces the earlier key.
class ChannelMap {
 public:
  ChannelMap() = default;
  ~ChannelMap();
  ChannelMap(const ChannelMap&) = delete;
  ChannelMap& operator=(const ChannelMap&) = delete;

  void Insert(int32_t channel, CTrackKeyBase* key);
  CTrackKeyBase* Find(int32_t channel) const;
  void Clear();  // drops every entry (the keys stay the collector's)
  int32_t Count() const { return count_; }
  CTrackKeyBase* KeyAt(int32_t i) const { return entries_[i].key; }
  int32_t ChannelAt(int32_t i) const { return entries_[i].channel; }

 private:
  struct Entry {
    int32_t channel;
    CTrackKeyBase* key;
  };
  Entry* entries_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// --- Keyframes ----------------------------------------------------------------------------------
// The part of a keyframe that does not depend on its key class; the script
// struct "SequenceKeyframe" reads and writes it.
class KeyframeBase : public CSequenceBaseClass {
 public:
  KeyframeBase();  // kind 15, struct "SequenceKeyframe", an empty map
  ~KeyframeBase() override;
  bool Mark() override;
  void Refresh() override;

  float frame = 0.0f;
  float length = 0.0f;
  bool stretch = false;
  bool disabled = false;
  ChannelMap* channels = nullptr;  // owned

  // Takes map in place of the current one (which is freed).
  void TakeChannels(ChannelMap* map);
};

template <typename T>
class Keyframe final : public KeyframeBase {
 public:
  Keyframe() = default;
  void Refresh() override { KeyframeBase::Refresh(); }
  T* KeyAt(int32_t i) const { return static_cast<T*>(channels->KeyAt(i)); }
};
// Real keyframes follow the curves their keys name, not the keys.
template <>
void Keyframe<CRealTrackKey>::Refresh();

// --- Keyframe stores -----------------------------------------------------------------------------
class IKeyframeStore : public CSequenceBaseClass {
 public:
  IKeyframeStore();  // kind 14, class "SequenceKeyframeStore", own "keyframes" member
  ~IKeyframeStore() override;
  bool Mark() override;
  void Refresh() override;

  int32_t GetKeyframeCount() const { return count; }
  KeyframeBase* KeyframeAt(int32_t i) const { return keyframes[i]; }
  // Whether key objects of this store's class are what obj holds.
  virtual bool AcceptsKey(const CTrackKeyBase* key) const = 0;

  // Replaces the keyframes with list in its order (no sorting, no frame
  // check), with the write barrier; the store is not marked changed.
  void ReplaceKeyframes(KeyframeBase* const* list, int32_t listCount);

  // Adds a keyframe at its frame order; false (and nothing changed, the map
  // still the caller's) when a keyframe at exactly that frame exists.
  bool AddKeyframeBase(float frame, float length, bool stretch, bool disabled, ChannelMap* map);
  // Index of the keyframe covering time t in a sequence of length seqLength,
  // -1 when none.
  int32_t FindKeyframeAt(float t, float seqLength) const;
  // Frames keyframe index lasts; 0 for an index outside the store.
  float GetKeyframeLength(int32_t index, float seqLength) const;

  KeyframeBase** keyframes = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

 protected:
  virtual KeyframeBase* NewKeyframe() const = 0;

 private:
  float SpanOf(int32_t index) const;
};

template <typename T>
class CKeyFrameStore final : public IKeyframeStore {
 public:
  CKeyFrameStore() = default;
  bool AddKeyframe(float frame, float length, bool stretch, bool disabled, ChannelMap* map) {
    return AddKeyframeBase(frame, length, stretch, disabled, map);
  }
  Keyframe<T>* At(int32_t i) const { return static_cast<Keyframe<T>*>(keyframes[i]); }
  bool AcceptsKey(const CTrackKeyBase* key) const override { return dynamic_cast<const T*>(key) != nullptr; }

 protected:
  KeyframeBase* NewKeyframe() const override { return new Keyframe<T>(); }
};

// Script structs of keyframes and stores (sequence_members.cpp); the keys'
// BuildPrototype operations are defined there too.
void SequenceKeyframe_BuildStruct(KeyframeBase* keyframe);
void SequenceKeyframeStore_BuildStruct(IKeyframeStore* store);

// The largest float: the span of a last stretched keyframe.
constexpr float kKeyframeOpenSpan = 3.4028235e38f;
