#include "runner/stdlib/ds/ds_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/stream/cstream.h"

namespace {
// Every encoded value takes at least its 4-byte kind: a count above this
// cannot be honest, and refusing it bounds every allocation by the text size.
bool CountFits(const CStream* s, int64_t count, int64_t bytesPerItem = 4) {
  return !s->overrun && count >= 0 && count <= s->Remaining() / bytesPerItem;
}

void SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}

// --- Writing ---------------------------------------------------------------------

// path holds the arrays being written around this value: an array met again
// on its own path (an array holding itself) is written empty, which keeps a
// cycle from recursing without end.
void WriteValue(CStream* s, const RValue* v, std::vector<const RefDynamicArrayOfRValue*>& path) {
  if (s->overrun) return;  // too large to encode: stop walking
  const uint32_t kind = v->Kind();
  s->WriteInt32(static_cast<int32_t>(kind));
  switch (kind) {
    case KIND_NUMBER:
    case KIND_BOOL:
      s->WriteDouble(v->val);
      break;
    case KIND_STRING:
      s->WriteString(v->str != nullptr ? v->str->text : nullptr);
      break;
    case KIND_ARRAY: {
      const RefDynamicArrayOfRValue* arr = v->arr;
      if (arr == nullptr || arr->elements == nullptr || arr->length <= 0) {
        s->WriteInt32(0);
        break;
      }
      const bool cycle = std::find(path.begin(), path.end(), arr) != path.end();
      if (cycle || path.size() >= static_cast<size_t>(kDsMaxArrayDepth)) {
        ReleaseConsole().Output("Array that holds itself or nests more than %d deep written as an empty array\n",
                                kDsMaxArrayDepth);
        s->WriteInt32(0);
        break;
      }
      s->WriteInt32(arr->length);
      path.push_back(arr);
      for (int32_t i = 0; i < arr->length && !s->overrun; ++i) WriteValue(s, &arr->elements[i], path);
      path.pop_back();
      break;
    }
    case KIND_PTR:
    case KIND_INT64:
    case KIND_REF:
      s->WriteInt64(v->v64);
      break;
    case KIND_UNDEFINED:
      break;
    case KIND_INT32:
      s->WriteInt32(v->v32);
      break;
    default:
      ReleaseConsole().Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(v->kind));
      break;
  }
}

// --- Reading ---------------------------------------------------------------------

bool ReadValue(RValue* v, CStream* s, int32_t mode, int depth);

RefDynamicArrayOfRValue* NewArray(RValue* v, int32_t count) {
  RefDynamicArrayOfRValue* arr = Array_Create();
  if (count > 0) Array_Resize(arr, count);
  v->arr = arr;
  v->flags = 0;
  v->kind = KIND_ARRAY;
  return arr;
}

bool ReadElements(RefDynamicArrayOfRValue* arr, int32_t count, CStream* s, int32_t mode, int depth) {
  for (int32_t i = 0; i < count; ++i) {
    RValue* e = &arr->elements[i];
    if (!ReadValue(e, s, mode, depth)) return false;
    if (Ds_IsCollectable(e)) GC_RecordReference(arr, e->obj);
  }
  return true;
}

bool ReadArray(RValue* v, CStream* s, int32_t mode, int depth) {
  if (depth >= kDsMaxArrayDepth) return false;
  if (mode == DS_VALUE_CURRENT) {
    const int32_t count = s->ReadInt32();
    if (!CountFits(s, count)) return false;
    return ReadElements(NewArray(v, count), count, s, mode, depth + 1);
  }
  // x01 and x02: rows of a two-dimensional array; x02 stores a single row as
  // a plain array.
  const int32_t rows = s->ReadInt32();
  if (!CountFits(s, rows)) return false;
  // Rows sit one level deeper than their array: refuse them where the writer
  // could not write them back.
  const bool singleRow = rows == 1 && mode == DS_VALUE_X02;
  if (!singleRow && depth + 1 >= kDsMaxArrayDepth) return false;
  if (singleRow) {
    const int32_t count = s->ReadInt32();
    if (!CountFits(s, count)) return false;
    return ReadElements(NewArray(v, count), count, s, mode, depth + 1);
  }
  RefDynamicArrayOfRValue* outer = NewArray(v, rows);
  for (int32_t r = 0; r < rows; ++r) {
    RValue* row = &outer->elements[r];
    const int32_t count = s->ReadInt32();
    if (!CountFits(s, count)) return false;
    RefDynamicArrayOfRValue* inner = NewArray(row, count);
    GC_RecordReference(outer, inner);
    if (!ReadElements(inner, count, s, mode, depth + 2)) return false;
  }
  return true;
}

bool ReadString(RValue* v, CStream* s) {
  char* text = s->ReadString();
  if (s->overrun) return false;
  RValue_InitString(v, text != nullptr ? text : "");
  MemoryManager::Free(text);
  return true;
}

bool ReadValue(RValue* v, CStream* s, int32_t mode, int depth) {
  RValue_Free(v);
  SetUndefined(v);
  const int32_t kindWord = s->ReadInt32();
  if (s->overrun) return false;
  const uint32_t kind = static_cast<uint32_t>(kindWord);
  bool ok = true;
  if (mode == DS_VALUE_LEGACY) {
    s->ReadDouble();
    ok = ReadString(v, s);
  } else if (kind == KIND_NUMBER || kind == KIND_STRING || kind == KIND_ARRAY) {
    if (kind == KIND_NUMBER) {
      v->val = s->ReadDouble();
      v->kind = KIND_NUMBER;
    } else if (kind == KIND_STRING) {
      ok = ReadString(v, s);
    } else {
      ok = ReadArray(v, s, mode, depth);
    }
  } else if (mode == DS_VALUE_X01) {
    // x01 encoded nothing else: the kind stays with a zero payload, for the
    // kinds where a zero payload is a valid value.
    switch (kind) {
      case KIND_PTR:
      case KIND_UNDEFINED:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_NULL:
      case KIND_BOOL:
      case KIND_REF:
        v->v64 = 0;
        v->kind = kind;
        break;
      default:
        break;
    }
  } else {
    switch (kind) {
      case KIND_BOOL:
        v->val = s->ReadDouble();
        v->kind = KIND_BOOL;
        break;
      case KIND_PTR:
      case KIND_INT64:
      case KIND_REF:
        v->v64 = s->ReadInt64();
        v->kind = kind;
        break;
      case KIND_UNDEFINED:
        break;
      case KIND_INT32:
        v->v64 = 0;
        v->v32 = s->ReadInt32();
        v->kind = KIND_INT32;
        break;
      default:
        ReleaseConsole().Output("Attempting to ReadValue for unsupported type %d\n", kindWord);
        break;
    }
  }
  if (!ok || s->overrun) {
    RValue_Free(v);
    SetUndefined(v);
    return false;
  }
  return true;
}

// Values read from a text before they go into a container; whatever is not
// handed over is released, so a refused text leaks nothing.
class PendingValues {
 public:
  explicit PendingValues(int64_t n) : values_(static_cast<size_t>(n)) {
    for (RValue& v : values_) SetUndefined(&v);
  }
  ~PendingValues() {
    for (RValue& v : values_) RValue_Free(&v);
  }
  PendingValues(const PendingValues&) = delete;
  PendingValues& operator=(const PendingValues&) = delete;

  RValue* At(int64_t i) { return &values_[static_cast<size_t>(i)]; }
  bool ReadAll(CStream* s, int32_t mode) {
    for (RValue& v : values_)
      if (!ReadValue(&v, s, mode, 0)) return false;
    return true;
  }

 private:
  std::vector<RValue> values_;
};
}  // namespace

void DsValue_Write(CStream* stream, const RValue* value) {
  std::vector<const RefDynamicArrayOfRValue*> path;
  WriteValue(stream, value, path);
}

bool DsValue_Read(RValue* value, CStream* stream, int32_t mode) { return ReadValue(value, stream, mode, 0); }

bool Ds_OpenText(CStream* stream, const char* text, int32_t base, bool legacy, int32_t* mode) {
  if (text == nullptr) return false;
  stream->FromHex(text);
  const int32_t version = stream->ReadInt32();
  if (stream->overrun || version < base + 1 || version > base + 3) return false;
  if (legacy)
    *mode = DS_VALUE_LEGACY;
  else if (version == base + 1)
    *mode = DS_VALUE_X01;
  else if (version == base + 2)
    *mode = DS_VALUE_X02;
  else
    *mode = DS_VALUE_CURRENT;
  return true;
}

char* Ds_CloseText(const CStream* stream) {
  if (stream->overrun) {
    ReleaseConsole().Output("Data structure too large to write\n");
    return nullptr;
  }
  return stream->ToHex();
}

// --- List --------------------------------------------------------------------------

void CDS_List::Write(char** out) const {
  CStream s(0);
  s.WriteInt32(303);
  s.WriteInt32(count);
  for (int32_t i = 0; i < count; ++i) DsValue_Write(&s, &store[i]);
  *out = Ds_CloseText(&s);
}

bool CDS_List::Read(const char* text, bool legacy) {
  CStream s(0);
  int32_t mode;
  if (!Ds_OpenText(&s, text, 300, legacy, &mode)) return false;
  const int32_t n = s.ReadInt32();
  if (!CountFits(&s, n)) return false;
  PendingValues values(n);
  if (!values.ReadAll(&s, mode)) return false;
  Clear();
  store = Ds_ResizeStore(store, n);
  capacity = n;
  for (int32_t i = 0; i < n; ++i) Ds_StoreMove(&store[i], values.At(i), &gcProxy, DS_KIND_LIST, this);
  count = n;
  return true;
}

// --- Stack ---------------------------------------------------------------------------

void CDS_Stack::Write(char** out) const {
  CStream s(0);
  s.WriteInt32(103);
  s.WriteInt32(count);
  for (int32_t i = 0; i < count; ++i) DsValue_Write(&s, &store[i]);
  *out = Ds_CloseText(&s);
}

bool CDS_Stack::Read(const char* text, bool legacy) {
  CStream s(0);
  int32_t mode;
  if (!Ds_OpenText(&s, text, 100, legacy, &mode)) return false;
  const int32_t n = s.ReadInt32();
  if (!CountFits(&s, n)) return false;
  PendingValues values(n);
  if (!values.ReadAll(&s, mode)) return false;
  Clear();
  store = Ds_ResizeStore(nullptr, n);
  capacity = n;
  for (int32_t i = 0; i < n; ++i) Ds_StoreMove(&store[i], values.At(i), &gcProxy, DS_KIND_STACK, this);
  count = n;
  return true;
}

// --- Queue ---------------------------------------------------------------------------

void CDS_Queue::Write(char** out) const {
  CStream s(0);
  s.WriteInt32(203);
  s.WriteInt32(tail);
  s.WriteInt32(head);
  s.WriteInt32(capacity);
  for (int32_t i = 0; i < capacity; ++i) DsValue_Write(&s, &store[i]);
  *out = Ds_CloseText(&s);
}

bool CDS_Queue::Read(const char* text, bool legacy) {
  CStream s(0);
  int32_t mode;
  if (!Ds_OpenText(&s, text, 200, legacy, &mode)) return false;
  const int32_t newTail = s.ReadInt32();
  const int32_t newHead = s.ReadInt32();
  const int32_t newCapacity = s.ReadInt32();
  if (!CountFits(&s, newCapacity)) return false;
  if (newHead < 0 || newHead > newTail || newTail > newCapacity) return false;
  PendingValues values(newCapacity);
  if (!values.ReadAll(&s, mode)) return false;
  Clear();
  store = Ds_ResizeStore(store, newCapacity);
  capacity = newCapacity;
  for (int32_t i = 0; i < newCapacity; ++i) {
    // Only the pending slots hold values; a dequeued one left in the text
    // would otherwise stay owned where nothing would ever release it.
    if (i >= newHead && i < newTail)
      Ds_StoreMove(&store[i], values.At(i), &gcProxy, DS_KIND_QUEUE, this);
    else
      Ds_SetZero(&store[i]);
  }
  tail = newTail;
  head = newHead;
  return true;
}

// --- Map -------------------------------------------------------------------------------

void CDS_Map::Write(char** out) const {
  CStream s(0);
  s.WriteInt32(403);
  s.WriteInt32(hash.count);
  for (int32_t b = 0; b <= hash.mask; ++b) {
    for (const ChainedHash::Node* n = hash.buckets[b].first; n != nullptr; n = n->next) {
      const auto* pair = static_cast<const DsPair*>(n->data);
      DsValue_Write(&s, &pair->key);
      DsValue_Write(&s, &pair->value);
    }
  }
  *out = Ds_CloseText(&s);
}

namespace {
int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One field of the colon text, [begin, end): a string as hex bytes, or a
// number as up to 16 hex digits of its IEEE bits.
bool ParseColonField(const char* begin, const char* end, bool isString, RValue* out) {
  const size_t digits = static_cast<size_t>(end - begin);
  if (isString) {
    if (digits % 2 != 0) return false;
    std::string bytes;
    bytes.reserve(digits / 2);
    for (const char* p = begin; p < end; p += 2) {
      const int hi = UpperHexDigit(p[0]), lo = UpperHexDigit(p[1]);
      if (hi < 0 || lo < 0) return false;
      bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    RValue_InitString(out, bytes.c_str());
    return true;
  }
  if (digits == 0 || digits > 16) return false;  // more would not fit in 8 bytes
  uint64_t bits = 0;
  for (const char* p = begin; p < end; ++p) {
    const int d = UpperHexDigit(*p);
    if (d < 0) return false;
    bits = bits << 4 | static_cast<uint64_t>(d);
  }
  double value;
  std::memcpy(&value, &bits, 8);
  RValue_InitReal(out, value);
  return true;
}

struct ColonEntry {
  RValue key;
  RValue value;
};

class ColonEntries {
 public:
  ~ColonEntries() {
    for (ColonEntry& e : entries_) {
      RValue_Free(&e.key);
      RValue_Free(&e.value);
    }
  }
  ColonEntry* Add() {
    entries_.emplace_back();
    SetUndefined(&entries_.back().key);
    SetUndefined(&entries_.back().value);
    return &entries_.back();
  }
  std::vector<ColonEntry>& All() { return entries_; }

 private:
  std::vector<ColonEntry> entries_;
};

bool ParseColonText(const char* text, ColonEntries* entries) {
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '3' || p[1] != ':') return false;
    const int flags = *p - '0';
    p += 2;
    const char* keyEnd = p;
    while (*keyEnd != '\0' && *keyEnd != ':' && *keyEnd != ',') ++keyEnd;
    if (*keyEnd != ':') return false;
    const char* valueBegin = keyEnd + 1;
    const char* valueEnd = valueBegin;
    while (*valueEnd != '\0' && *valueEnd != ':' && *valueEnd != ',') ++valueEnd;
    if (*valueEnd == ':') return false;
    ColonEntry* e = entries->Add();
    if (!ParseColonField(p, keyEnd, (flags & 1) != 0, &e->key)) return false;
    if (!ParseColonField(valueBegin, valueEnd, (flags & 2) != 0, &e->value)) return false;
    if (*valueEnd == '\0') return true;
    p = valueEnd + 1;
    if (*p == '\0') return true;  // a trailing separator ends the text too
  }
}
}  // namespace

bool CDS_Map::Read(const char* text) {
  Clear();
  if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
  if (text[1] == ':') {
    // Only numbers and strings occur here: appended as they come, with no
    // test for repeated keys and no proxy.
    ColonEntries entries;
    if (!ParseColonText(text, &entries)) return false;
    for (ColonEntry& e : entries.All()) AppendMoved(HashKey(&e.key), &e.key, &e.value);
    return true;
  }
  CStream s(0);
  int32_t mode;
  if (!Ds_OpenText(&s, text, 400, false, &mode)) return false;
  const int32_t n = s.ReadInt32();
  if (!CountFits(&s, n, 8)) return false;
  PendingValues values(static_cast<int64_t>(n) * 2);
  if (!values.ReadAll(&s, mode)) return false;
  for (int64_t i = 0; i < n; ++i) Add(values.At(i * 2), values.At(i * 2 + 1));
  return true;
}

// --- Priority ------------------------------------------------------------------------

void CDS_Priority::Write(char** out) const {
  CStream s(0);
  s.WriteInt32(503);
  s.WriteInt32(count);
  for (int32_t i = 0; i < count; ++i) DsValue_Write(&s, &priorities[i]);
  for (int32_t i = 0; i < count; ++i) DsValue_Write(&s, &values[i]);
  *out = Ds_CloseText(&s);
}

bool CDS_Priority::Read(const char* text, bool legacy) {
  CStream s(0);
  int32_t mode;
  if (!Ds_OpenText(&s, text, 500, legacy, &mode)) return false;
  const int32_t n = s.ReadInt32();
  if (!CountFits(&s, n, 8)) return false;
  PendingValues read(static_cast<int64_t>(n) * 2);  // priorities, then values
  if (!read.ReadAll(&s, mode)) return false;
  Clear();
  values = Ds_ResizeStore(nullptr, n);
  priorities = Ds_ResizeStore(nullptr, n);
  valueCapacity = priorityCapacity = n;
  for (int32_t i = 0; i < n; ++i) {
    Ds_StoreMove(&priorities[i], read.At(i), &gcProxy, DS_KIND_PRIORITY, this);
    Ds_StoreMove(&values[i], read.At(static_cast<int64_t>(n) + i), &gcProxy, DS_KIND_PRIORITY, this);
  }
  count = n;
  return true;
}

// --- Grid --------------------------------------------------------------------------------

void CDS_Grid::Write(char** out) const {
  CStream s(0);
  s.WriteInt32(603);
  s.WriteInt32(width);
  s.WriteInt32(height);
  if (store != nullptr) {
    for (int64_t x = 0; x < width; ++x)
      for (int64_t y = 0; y < height; ++y) DsValue_Write(&s, &store[x + y * width]);
  }
  *out = Ds_CloseText(&s);
}

bool CDS_Grid::Read(const char* text, bool legacy) {
  CStream s(0);
  int32_t mode;
  if (!Ds_OpenText(&s, text, 600, legacy, &mode)) return false;
  const int32_t w = s.ReadInt32();
  const int32_t h = s.ReadInt32();
  if (s.overrun) return false;
  const int64_t cells = w > 0 && h > 0 ? static_cast<int64_t>(w) * h : 0;
  if (!CountFits(&s, cells)) return false;
  PendingValues values(cells);
  // Column by column in the text; row-major in the store.
  for (int64_t x = 0; x < (cells > 0 ? w : 0); ++x)
    for (int64_t y = 0; y < h; ++y)
      if (!ReadValue(values.At(x + y * w), &s, mode, 0)) return false;
  Allocate(w, h);
  for (int64_t i = 0; i < cells; ++i) Ds_StoreMove(&store[i], values.At(i), &gcProxy, DS_KIND_GRID, this);
  return true;
}
