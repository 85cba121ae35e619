// Sequences read from the game data: the sequence table (slots, lookups by
// index and name), the sequence and track record readers shared by the SEQN
// chunk and the sprites that carry a sequence, and the SEQN chunk reader.
// The data file is untrusted: every record is read through a bounds-checked
// reader, counts are bounded by what the file still holds, and what the
// records build is charged to the load; a record that does not fit, or a
// track whose model names no track class, stops the load with the reason.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/assets/sequence_model.h"

class ChunkReader;
class DataCursor;

// --- Sequence table ---------------------------------------------------------------------------------
// Puts sequence in the first free slot (the table doubles from 1 when full)
// and holds it in the global container; its index becomes the slot.
void Sequences_Register(CSequence* sequence);
CSequence* Sequences_Get(int32_t index);  // null outside the table or for a free slot
bool Sequences_Exists(int32_t index);
const char* Sequences_GetName(int32_t index);  // null when no sequence
// The index of the first sequence, in slot order, named text exactly; -1 when none.
int32_t Sequences_FindByName(const char* text);
int32_t Sequences_Count();  // live entries
// Releases every sequence from the table and the global container.
void Sequences_FreeAll();

// --- Readers -------------------------------------------------------------------------------------------
// Fills sequence from the record at the reader's position (name, playback
// fields, message keyframes, tracks, event functions, moment keyframes),
// leaving the position after it. False, with the fault noted for the load's
// failure text, when the record does not fit, names a text that is not one
// of the file's, has a track of an unknown model, or builds more than the
// load allows.
bool Sequence_ReadRecord(CSequence* sequence, const DataCursor& image, ChunkReader& reader);
// Reads one track record (head, tags, owned curves, sub-tracks, keyframes)
// and returns the new track; null as Sequence_ReadRecord fails. depth counts
// the enclosing tracks.
CSequenceBaseTrack* Track_ReadRecord(const DataCursor& image, ChunkReader& reader, int32_t depth = 0);

// Binds what the records name once the scripts are prepared: each event
// function (events 0 to 6) becomes a method in the sequence's member of
// that event ("event_create" ... "event_async_system"), and each moment
// keyframe's first key gets the method of the function it names in
// "event" (left at -1 when no function has the name). Names are resolved
// once and then freed. Always true.
bool Sequences_ResolveEvents();

// Registers the SEQN chunk reader, the resolution step of the game's
// preparation, the table's reset and the table's
// lookups (the sequence model's and the asset lookup's).
void Sequences_Install();
