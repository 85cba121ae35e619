// Animation curves: curves of named channels whose control points are turned
// into samples and read by linear interpolation, the curve table (curves of
// the data file's ACRV chunk, of sequence tracks and of animcurve_create),
// the curve record reader shared with the sequence reader, the script
// structs and the animcurve_* built-ins. Main thread only, but for the
// destructors, which the collector may run on its own thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runner/assets/curve_samples.h"
#include "runner/assets/sequence_model.h"
#include "runner/script/builtins.h"

class ChunkReader;
class DataCursor;

class CCurvePoint final : public CSequenceBaseClass {
 public:
  CCurvePoint();  // kind 13, struct "CurvePoint", all values 0
  CurvePointValues values;
};

class CAnimCurveChannel final : public CSequenceBaseClass {
 public:
  CAnimCurveChannel();  // kind 12, struct "AnimationCurveChannel", linear, 16 iterations
  ~CAnimCurveChannel() override;
  bool Mark() override;
  void Refresh() override;

  char* name = nullptr;  // owned, may be null
  int32_t type = CURVE_LINEAR;
  int32_t iterations = 16;  // samples per smooth span, half those per bezier span
  std::vector<CCurvePoint*> points;  // entries may be null
  std::vector<CurveSample> samples;  // empty: to be built before use

  // Stores point (with the write barrier) in place of the point list entry i.
  void SetPoint(size_t i, CCurvePoint* point);
  // Whether the samples must be rebuilt before use.
  bool IsDirty();
  // Rebuilds the samples by type; the change stamp takes the largest of
  // its own and its points'.
  void BuildSamples();
  // The value at x (clamped to [0, 1]); rebuilds dirty samples first.
  float Evaluate(float x);
};

class CAnimCurve final : public CSequenceBaseClass {
 public:
  CAnimCurve();  // kind 11, struct "AnimationCurve", index -1
  ~CAnimCurve() override;
  bool Mark() override;
  void Free() override;
  void ClearWeakRefs() override;  // pre-free: leaves the table
  void Refresh() override;

  int32_t index = -1;    // slot in the curve table, -1 while unregistered
  char* name = nullptr;  // owned, may be null
  std::vector<CAnimCurveChannel*> channels;  // entries may be null
  bool isAsset = false;  // read from the data file: scripts cannot destroy it

  // Stores channel (with the write barrier) in place of entry i.
  void SetChannel(size_t i, CAnimCurveChannel* channel);
};

// --- Curve table ----------------------------------------------------------------------------------
// A new curve in the first free slot (the table doubles from 1 when full),
// held in the global container while it stands there. Null when no slot.
CAnimCurve* AnimCurve_New();
CAnimCurve* AnimCurve_Get(int32_t index);  // null outside the table or for a free slot
bool AnimCurve_Exists(int32_t index);
const char* AnimCurve_GetName(int32_t index);  // null when no curve
// The index of the first curve, in slot order, named text exactly; -1 when none.
int32_t AnimCurve_FindByName(const char* text);
bool AnimCurve_IsRegistered(const CAnimCurve* curve);
// Frees the curve's slot and ends the container's hold; null or an
// unregistered curve is ignored.
void AnimCurve_Unregister(CAnimCurve* curve);
int32_t AnimCurve_Count();  // live entries
// Unregisters every curve and frees the table (game end, the next load).
void AnimCurves_FreeAll();

// --- Reading ---------------------------------------------------------------------------------------
// Reads a curve record without its name (a skipped word, the channel count,
// the channels with their points) at the reader's position, leaving the
// position after it. register_ puts the curve in the table. Counts are
// bounded by what the reader's region still holds and each object built is
// charged to the load; null (with the reader failed or a fault noted) when
// the record does not fit or builds more than the load allows; the reason
// is noted for the load's failure text.
CAnimCurve* AnimCurve_ReadRecord(const DataCursor& image, ChunkReader& reader, bool register_);
// Reads one channel record (name, type, iterations, points) the same way.
CAnimCurveChannel* AnimCurveChannel_ReadRecord(const DataCursor& image, ChunkReader& reader);

// Registers the ACRV chunk reader, the table's reset, the curve access the
// sequence model uses and the built-ins with the resource family.
void AnimCurves_Install();

// The animcurve_* built-ins, offered to the resource family.
std::span<const BuiltinDef> AnimCurve_Builtins();
