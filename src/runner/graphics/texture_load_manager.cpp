// The texture load manager: the request lists, the texture and group request
// state machines, the read and decode jobs with their completion callbacks,
// loading and unloading whole groups, and the asynchronous file read job.
#include "runner/graphics/texture_load_manager.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runner/core/console.h"
#include "runner/core/job_manager.h"
#include "runner/core/memory.h"
#include "runner/core/mutex.h"
#include "runner/core/timing.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/image_jobs.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/world/files/load_save.h"

namespace {

// How long Init waits for read and decode jobs still out before it leaves
// their requests (and the buffers those jobs use) alive rather than free them
// under a worker.
constexpr int64_t kOutstandingJobWaitMicroseconds = 5'000'000;
constexpr size_t kPageFileNameMax = 260;

template <typename Request>
struct RequestList {
  Request* head = nullptr;
  Request* tail = nullptr;
  int32_t count = 0;

  void Append(Request* r) {
    r->previous = tail;
    r->next = nullptr;
    if (tail) tail->next = r;
    else head = r;
    tail = r;
    ++count;
  }
  void Unlink(Request* r) {
    if (r->previous) r->previous->next = r->next;
    else head = r->next;
    if (r->next) r->next->previous = r->previous;
    else tail = r->previous;
    r->next = r->previous = nullptr;
    --count;
  }
};

struct Manager {
  Mutex* mutex = nullptr;
  RequestList<TextureLoadRequest> textures;
  RequestList<TextureGroupLoadRequest> groups;
  bool implicitLoading = true;
  bool debug = false;
  bool asynchronous = true;
  int32_t fallbackSprite = -1;
  // Not reset by Init: a callback of a request freed by an earlier Init must
  // never find a newer request under the same id.
  int32_t nextTextureRequest = 0;
  int32_t nextGroupRequest = 0;
};
Manager g_manager;

Mutex& LoadMutex() {
  TextureLoadManager::CreateMutex();
  return *g_manager.mutex;
}

TextureLoadRequest* FindTextureLocked(int32_t id) {
  for (TextureLoadRequest* r = g_manager.textures.head; r; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

bool JobOutstanding(const TextureLoadRequest* r) {
  const int32_t s = r->state.load();
  return s == TEXREQ_READING || s == TEXREQ_DECODING;
}

// File data arrives as a memory-manager block; a GPU texture frees the blob
// it owns with delete[], so the bytes move into a block of that kind.
uint8_t* AdoptFileData(uint8_t* block, int32_t size) {
  if (block == nullptr) return nullptr;
  uint8_t* data = nullptr;
  if (size > 0) {
    data = new uint8_t[static_cast<size_t>(size)];
    std::memcpy(data, block, static_cast<size_t>(size));
  }
  MemoryManager::Free(block);
  return data;
}

void DropData(TextureLoadRequest* r, bool pixelsToo) {
  delete[] r->fileData;
  r->fileData = nullptr;
  r->fileSize = 0;
  if (pixelsToo) {
    MemoryManager::Free(r->pixels);
    r->pixels = nullptr;
  }
}

void FreeRequest(TextureLoadRequest* r) {
  DropData(r, true);
  delete r;
}

// Re-read each step: an entry can be freed while its request waits.
TexturePage* EntryOf(const TextureLoadRequest* r) { return Texture_GetIfValid(r->textureId); }

void Fail(TextureLoadRequest* r, TexturePage* entry, int32_t state) {
  if (entry) entry->loadFailed = -1;
  r->state.store(state);
}

int32_t DoneState(const TextureLoadRequest* r) { return r->prefetch ? TEXREQ_PREFETCH : TEXREQ_DONE; }

// --- Jobs ---

struct ReadJob {
  std::string path;
  ReadFileCallback callback;
  void* userData;
};

void Job_ReadFileRun(void* userData) {
  auto* job = static_cast<ReadJob*>(userData);
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadWholeFile(job->path.c_str(), &size);
  job->callback(data, data ? size : 0, job->userData);
  delete job;
}

void OnReadJobDone(uint8_t* data, int32_t size, void* userData) {
  TextureLoadManager::OnTextureFileRead(data, size, static_cast<int32_t>(reinterpret_cast<intptr_t>(userData)));
}

void OnDecodeJobDone(uint8_t* pixels, int32_t width, int32_t height, void* userData, bool) {
  TextureLoadManager::OnTextureDecoded(pixels, width, height, static_cast<int32_t>(reinterpret_cast<intptr_t>(userData)));
}

// By the blob's first bytes alone: a damaged image still goes to its
// decoder, which then reports the damage.
int32_t DecoderOf(const uint8_t* data, int32_t size) {
  if (data == nullptr || size < 4) return DECODER_NONE;
  if (std::memcmp(data, "\x89PNG", 4) == 0) return DECODER_PNG;
  if (std::memcmp(data, "fioq", 4) == 0 || std::memcmp(data, "2zoq", 4) == 0) return DECODER_QOI;
  if (std::memcmp(data, "GIF8", 4) == 0) return DECODER_GIF;
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DECODER_JPEG;
  return DECODER_NONE;
}

// The page's GPU texture keeps its full size (it is made with the scale not
// allowed), so the pixels are decoded at full size too.
bool QueueDecode(TextureLoadRequest* r) {
  void* id = reinterpret_cast<void*>(static_cast<intptr_t>(r->id));
  const size_t size = static_cast<size_t>(r->fileSize);
  switch (r->decoder) {
    case DECODER_PNG: return ReadPNG_Async(r->fileData, size, &OnDecodeJobDone, id, -1, false);
    case DECODER_QOI: return ReadQOI_Async(r->fileData, size, &OnDecodeJobDone, id, -1, false);
    case DECODER_GIF: return ReadGIF_Async(r->fileData, size, &OnDecodeJobDone, id, -1, false);
    case DECODER_JPEG: return ReadJPEG_Async(r->fileData, size, &OnDecodeJobDone, id, -1, false);
    default: return false;
  }
}

// --- Texture request steps ---

// Reads the page's file now (save area first, else the bundle) or, when
// queued, starts the read job.
void StepRead(TextureLoadRequest* r, TexturePage* entry, bool queue) {
  r->path = TextureLoadManager_PageFileName(entry);
  const char* name = r->path.c_str();
  uint8_t* block = nullptr;
  int32_t size = 0;
  if (LoadSave_SaveFileExists(name)) {
    block = LoadSave_ReadSaveFile(name, &size);
  } else if (queue) {
    // The state goes first: the callback (which waits for the lock we hold)
    // moves it on from there.
    r->state.store(TEXREQ_READING);
    if (!Job_ReadFileAsync(name, &OnReadJobDone, reinterpret_cast<void*>(static_cast<intptr_t>(r->id))))
      Fail(r, entry, TEXREQ_READ_FAILED);
    return;
  } else {
    block = LoadSave_ReadBundleFile(name, &size);
  }
  uint8_t* data = AdoptFileData(block, size);
  if (data == nullptr) {
    Fail(r, entry, TEXREQ_READ_FAILED);
    return;
  }
  r->fileData = data;
  r->fileSize = size;
  r->state.store(!queue || !r->prefetch ? TEXREQ_MAKE_FROM_BLOB : TEXREQ_DECODE);
}

void StepDecode(TextureLoadRequest* r) {
  r->decoder = DecoderOf(r->fileData, r->fileSize);
  if (r->decoder == DECODER_NONE) {
    r->state.store(TEXREQ_MAKE_FROM_BLOB);
    return;
  }
  r->state.store(TEXREQ_DECODING);
  // A decode that cannot be queued leaves the blob to be decoded on upload.
  if (!QueueDecode(r)) r->state.store(TEXREQ_MAKE_FROM_BLOB);
}

// The page's GPU texture from its file data (the blob then belongs to it).
bool MakeFromBlob(TextureLoadRequest* r, TexturePage* entry) {
  DebugConsole().Output("Loaded texture - %s - %d(%08x)\n", r->path.c_str(), r->fileSize,
                        static_cast<uint32_t>(r->fileSize));
  TextureInfo info;
  GPUTexture* texture = GPUTexture_CreateFromImageBlob(r->fileData, static_cast<uint32_t>(r->fileSize), &info, false);
  if (texture == nullptr) return false;  // a blob of no known kind
  texture->ownsBlob = true;
  r->fileData = nullptr;
  r->fileSize = 0;
  texture->textureId = r->textureId;
  if (entry->mipLimit != 0) {
    texture->mipLimit = entry->mipLimit;
    texture->flags |= GPUTEX_MARKED_FOR_MIPS;
  }
  entry->gpuTexture = texture;
  entry->borrowed = 0;
  entry->loadFailed = 0;
  entry->width = entry->gpuWidth = static_cast<int16_t>(info.width);
  entry->height = entry->gpuHeight = static_cast<int16_t>(info.height);
  entry->texelWidth = info.width > 0 ? 1.0f / static_cast<float>(info.width) : 1.0f;
  entry->texelHeight = info.height > 0 ? 1.0f / static_cast<float>(info.height) : 1.0f;
  return true;
}

// Steps 8 to 14: the group's status and the result; the request is finished.
bool Finish(TextureLoadRequest* r, TexturePage* entry, bool success) {
  if (entry) TextureGroup_UpdateStatus(entry->group);
  r->state.store(TEXREQ_FINISHED);
  return success && entry != nullptr;
}

// One step; sets *stop when the request has ended (or waits for a job).
bool StepTexture(TextureLoadRequest* r, bool queue, bool* stop) {
  TexturePage* entry = EntryOf(r);
  const bool cancelled = r->cancelled.load();
  switch (r->state.load()) {
    case TEXREQ_NEW:
      r->state.store(Texture_Entry(r->textureId) ? TEXREQ_READ : TEXREQ_NO_ENTRY);
      if (queue) {
        g_manager.textures.Append(r);
        *stop = true;
      }
      return false;
    case TEXREQ_READ:
      if (cancelled) r->state.store(TEXREQ_CANCELLED);
      else if (!entry) r->state.store(TEXREQ_NO_ENTRY);
      else if (TexturePage_HasOwnTexture(entry)) r->state.store(DoneState(r));
      else StepRead(r, entry, queue);
      return false;
    case TEXREQ_READING:
    case TEXREQ_DECODING:
      *stop = true;  // the job's callback moves it on
      return false;
    case TEXREQ_DECODE:
      if (cancelled) {
        DropData(r, false);
        r->state.store(TEXREQ_CANCELLED);
      } else if (!entry) {
        r->state.store(TEXREQ_NO_ENTRY);
      } else if (TexturePage_HasOwnTexture(entry)) {
        DropData(r, false);
        r->state.store(DoneState(r));
      } else if (r->fileData == nullptr || r->fileSize == 0) {
        Fail(r, entry, TEXREQ_READ_FAILED);
      } else {
        StepDecode(r);
      }
      return false;
    case TEXREQ_MAKE_FROM_BLOB:
    case TEXREQ_MAKE_FROM_PIXELS: {
      const bool withPixels = r->state.load() == TEXREQ_MAKE_FROM_PIXELS;
      if (cancelled) {
        DropData(r, true);
        r->state.store(TEXREQ_CANCELLED);
      } else if (!entry) {
        r->state.store(TEXREQ_NO_ENTRY);
      } else if (TexturePage_HasOwnTexture(entry)) {
        DropData(r, true);
        r->state.store(withPixels ? TEXREQ_DONE : DoneState(r));
      } else if (r->fileData == nullptr) {
        Fail(r, entry, TEXREQ_READ_FAILED);
      } else if (!MakeFromBlob(r, entry)) {
        DropData(r, true);
        Fail(r, entry, TEXREQ_DECODE_FAILED);
      } else if (withPixels) {
        if (r->pixels) GR_Texture_Upload(entry->gpuTexture, r->pixels, r->pixelWidth, r->pixelHeight);
        DropData(r, true);
        r->state.store(TEXREQ_DONE);
      } else {
        r->state.store(DoneState(r));
      }
      return false;
    }
    case TEXREQ_PREFETCH:
      if (cancelled) {
        r->state.store(TEXREQ_CANCELLED);
        return false;
      }
      if (TexturePage_HasOwnTexture(entry)) GR_Texture_Prefetch(entry->gpuTexture);
      r->state.store(TEXREQ_DONE);
      return false;
    case TEXREQ_DONE:
    case TEXREQ_CANCELLED:
      *stop = true;
      return Finish(r, entry, true);
    case TEXREQ_FINISHED:
      *stop = true;
      return false;
    default:  // no entry, read failed, decode failed
      // A callback cannot write the entry; its failure is marked here.
      if (entry && r->state.load() != TEXREQ_NO_ENTRY) entry->loadFailed = -1;
      *stop = true;
      return Finish(r, entry, false);
  }
}

// --- Group request steps ---

bool StepGroup(TextureGroupLoadRequest* r, bool queue, bool* stop) {
  TextureGroup* group = TextureGroup_Get(r->group);
  switch (r->state.load()) {
    case GROUPREQ_NEW:
      if (group) {
        for (int32_t id : group->textures) {
          if (id < 0 || id >= Texture_TableLength()) continue;
          TextureLoadRequest* t = TextureLoadManager::NewTextureRequest(id, r->prefetch);
          TextureLoadManager::ProcessTextureRequest(t, queue);
          if (!queue) TextureLoadManager::DeleteTextureRequest(t);
        }
        r->state.store(GROUPREQ_WAIT);
      } else {
        r->state.store(GROUPREQ_NO_GROUP);
      }
      if (queue) {
        g_manager.groups.Append(r);
        *stop = true;
      }
      return false;
    case GROUPREQ_WAIT:
      if (r->cancelled.load()) r->state.store(GROUPREQ_CANCELLED);
      else if (!group) r->state.store(GROUPREQ_NO_GROUP);
      else if (group->failed) r->state.store(GROUPREQ_FAILED);
      else if (group->loaded && (!r->prefetch || group->fetched)) r->state.store(GROUPREQ_LOADED);
      // Run to its end, the request has done all it can: a group listing an
      // id that never loads would otherwise wait forever.
      else if (!queue) r->state.store(GROUPREQ_FAILED);
      else *stop = true;
      return false;
    case GROUPREQ_LOADED:
    case GROUPREQ_CANCELLED:
      r->state.store(GROUPREQ_FINISHED);
      *stop = true;
      return true;
    case GROUPREQ_FINISHED:
      *stop = true;
      return false;
    default:  // no group, failed
      r->state.store(GROUPREQ_FINISHED);
      *stop = true;
      return false;
  }
}

}  // namespace

// --- The manager ---

void TextureLoadManager::CreateMutex() {
  if (g_manager.mutex == nullptr) g_manager.mutex = Mutex_Construct("TextureLoadMutex");
}

void TextureLoadManager::Init() {
  CreateMutex();
  // Read and decode jobs still out use their request (and its file data):
  // wait for them to report before freeing.
  const int64_t deadline = Timing_Microseconds() + kOutstandingJobWaitMicroseconds;
  for (;;) {
    bool outstanding = false;
    {
      std::lock_guard<Mutex> lock(LoadMutex());
      for (TextureLoadRequest* r = g_manager.textures.head; r && !outstanding; r = r->next)
        outstanding = JobOutstanding(r);
    }
    if (!outstanding || Timing_Microseconds() >= deadline) break;
    Timing_Sleep(1000, false);
  }
  std::lock_guard<Mutex> lock(LoadMutex());
  while (TextureLoadRequest* r = g_manager.textures.head) {
    g_manager.textures.Unlink(r);
    if (!JobOutstanding(r)) FreeRequest(r);  // else left to the job that still reads it
  }
  while (TextureGroupLoadRequest* r = g_manager.groups.head) {
    g_manager.groups.Unlink(r);
    delete r;
  }
  g_manager.implicitLoading = true;
  g_manager.debug = false;
  g_manager.asynchronous = true;
  g_manager.fallbackSprite = -1;
}

void TextureLoadManager::Process() {
  {
    std::lock_guard<Mutex> lock(LoadMutex());
    for (TextureLoadRequest* r = g_manager.textures.head; r;) {
      TextureLoadRequest* next = r->next;
      ProcessTextureRequest(r, true);
      if (r->state.load() == TEXREQ_FINISHED) {
        g_manager.textures.Unlink(r);
        FreeRequest(r);
      }
      r = next;
    }
  }
  std::lock_guard<Mutex> lock(LoadMutex());
  for (TextureGroupLoadRequest* r = g_manager.groups.head; r;) {
    TextureGroupLoadRequest* next = r->next;
    ProcessGroupRequest(r, true);
    if (r->state.load() == GROUPREQ_FINISHED) {
      g_manager.groups.Unlink(r);
      delete r;
    }
    r = next;
  }
}

bool TextureLoadManager::ProcessTextureRequest(TextureLoadRequest* request, bool queue) {
  ZQ_ASSERT(request != nullptr, "a request to advance");
  std::lock_guard<Mutex> lock(LoadMutex());
  bool stop = false;
  bool result = false;
  do {
    result = StepTexture(request, queue, &stop);
  } while (!stop && !queue);
  return result;
}

bool TextureLoadManager::ProcessGroupRequest(TextureGroupLoadRequest* request, bool queue) {
  ZQ_ASSERT(request != nullptr, "a request to advance");
  std::lock_guard<Mutex> lock(LoadMutex());
  bool stop = false;
  bool result = false;
  do {
    result = StepGroup(request, queue, &stop);
  } while (!stop && !queue);
  return result;
}

TextureLoadRequest* TextureLoadManager::NewTextureRequest(int32_t textureId, bool prefetch) {
  auto* r = new TextureLoadRequest;
  std::lock_guard<Mutex> lock(LoadMutex());
  r->id = RequestId_Next(&g_manager.nextTextureRequest);
  r->textureId = textureId;
  r->prefetch = prefetch;
  return r;
}

TextureGroupLoadRequest* TextureLoadManager::NewGroupRequest(int32_t group, bool prefetch) {
  auto* r = new TextureGroupLoadRequest;
  std::lock_guard<Mutex> lock(LoadMutex());
  r->id = RequestId_Next(&g_manager.nextGroupRequest);
  r->group = group;
  r->prefetch = prefetch;
  return r;
}

void TextureLoadManager::DeleteTextureRequest(TextureLoadRequest* request) {
  if (request) FreeRequest(request);
}

bool TextureLoadManager::LoadGroup(int32_t group, bool prefetch, bool queue) {
  TextureGroup* g = TextureGroup_Get(group);
  if (g == nullptr) {
    DebugConsole().Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
    return false;
  }
  if (g->loaded && (!prefetch || g->fetched)) return false;
  if (FindGroupRequest(group, prefetch) >= 0) return false;
  TextureGroupLoadRequest* r = NewGroupRequest(group, prefetch);
  ProcessGroupRequest(r, queue);
  if (queue) return false;
  delete r;
  return g->loaded && (!prefetch || g->fetched);
}

bool TextureLoadManager::UnloadGroup(int32_t group) {
  TextureGroup* g = TextureGroup_Get(group);
  if (g == nullptr) {
    DebugConsole().Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
    return false;
  }
  if (g->loadType == TEXGROUP_IN_DATA_FILE) {
    DebugConsole().Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                          g->name ? g->name : "");
    return false;
  }
  CancelGroup(group, true);
  // No batched quad may refer to the pages once their textures are gone.
  VertexBuilder_Flush();
  for (int32_t id : g->textures)
    if (Texture_GetIfValid(id)) Texture_FreeGPU(id);
  TextureGroup_UpdateStatus(group);
  return true;
}

// --- Lookups and cancelling ---

TextureLoadRequest* TextureLoadManager::FindTextureRequest(int32_t id) {
  std::lock_guard<Mutex> lock(LoadMutex());
  return FindTextureLocked(id);
}

int32_t TextureLoadManager::FindGroupRequest(int32_t group, bool prefetch) {
  std::lock_guard<Mutex> lock(LoadMutex());
  for (TextureGroupLoadRequest* r = g_manager.groups.head; r; r = r->next)
    if (r->group == group && (!prefetch || r->prefetch)) return r->id;
  return -1;
}

int32_t TextureLoadManager::FindPrefetchTextureRequest(int32_t textureId) {
  std::lock_guard<Mutex> lock(LoadMutex());
  for (TextureLoadRequest* r = g_manager.textures.head; r; r = r->next)
    if (r->textureId == textureId && r->prefetch) return r->id;
  return -1;
}

int32_t TextureLoadManager::PendingTextureRequests() {
  std::lock_guard<Mutex> lock(LoadMutex());
  return g_manager.textures.count;
}

int32_t TextureLoadManager::PendingGroupRequests() {
  std::lock_guard<Mutex> lock(LoadMutex());
  return g_manager.groups.count;
}

void TextureLoadManager::CancelGroupRequest(TextureGroupLoadRequest* request, bool withPages) {
  std::lock_guard<Mutex> lock(LoadMutex());
  request->cancelled.store(true);
  if (!withPages) return;
  for (TextureLoadRequest* r = g_manager.textures.head; r; r = r->next) {
    const TexturePage* entry = Texture_GetIfValid(r->textureId);
    if (entry && entry->group == request->group) r->cancelled.store(true);
  }
}

void TextureLoadManager::CancelGroup(int32_t group, bool withPages) {
  std::lock_guard<Mutex> lock(LoadMutex());
  for (TextureGroupLoadRequest* r = g_manager.groups.head; r; r = r->next)
    if (r->group == group) CancelGroupRequest(r, withPages);
  // Page requests made without a group request (first use of a page).
  if (!withPages) return;
  for (TextureLoadRequest* r = g_manager.textures.head; r; r = r->next) {
    const TexturePage* entry = Texture_GetIfValid(r->textureId);
    if (entry && entry->group == group) r->cancelled.store(true);
  }
}

void TextureLoadManager::CancelTexture(int32_t textureId, bool withGroup) {
  std::lock_guard<Mutex> lock(LoadMutex());
  for (TextureLoadRequest* r = g_manager.textures.head; r; r = r->next)
    if (r->textureId == textureId) r->cancelled.store(true);
  if (!withGroup) return;
  const TexturePage* entry = Texture_GetIfValid(textureId);
  if (entry == nullptr || entry->group < 0) return;
  for (TextureGroupLoadRequest* r = g_manager.groups.head; r; r = r->next)
    if (r->group == entry->group) r->cancelled.store(true);
}

// --- Completion callbacks (job threads) ---

void TextureLoadManager::OnTextureFileRead(uint8_t* block, int32_t size, int32_t requestId) {
  // The copy happens before the lock, so the main thread never waits for it.
  uint8_t* data = AdoptFileData(block, size);
  {
    std::lock_guard<Mutex> lock(LoadMutex());
    TextureLoadRequest* r = FindTextureLocked(requestId);
    if (r != nullptr && r->state.load() == TEXREQ_READING) {
      if (data == nullptr) {
        // The entry's failure mark is the main thread's to write.
        r->state.store(TEXREQ_READ_FAILED);
        return;
      }
      r->fileData = data;
      r->fileSize = size;
      r->state.store(r->prefetch ? TEXREQ_DECODE : TEXREQ_MAKE_FROM_BLOB);
      return;
    }
  }
  delete[] data;  // no request is waiting for it
}

void TextureLoadManager::OnTextureDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId) {
  {
    std::lock_guard<Mutex> lock(LoadMutex());
    TextureLoadRequest* r = FindTextureLocked(requestId);
    if (r != nullptr && r->state.load() == TEXREQ_DECODING) {
      if (pixels != nullptr) {
        r->pixels = pixels;
        r->pixelWidth = width;
        r->pixelHeight = height;
        r->state.store(TEXREQ_MAKE_FROM_PIXELS);
        return;
      }
      r->state.store(TEXREQ_DECODE_FAILED);
    }
  }
  MemoryManager::Free(pixels);
}

// --- Settings ---

bool TextureLoadManager::ImplicitLoading() { return g_manager.implicitLoading; }
void TextureLoadManager::SetImplicitLoading(bool on) { g_manager.implicitLoading = on; }
bool TextureLoadManager::Debug() { return g_manager.debug; }
void TextureLoadManager::SetDebug(bool on) { g_manager.debug = on; }
bool TextureLoadManager::Asynchronous() { return g_manager.asynchronous; }
void TextureLoadManager::SetAsynchronous(bool on) { g_manager.asynchronous = on; }
int32_t TextureLoadManager::FallbackSprite() { return g_manager.fallbackSprite; }
void TextureLoadManager::SetFallbackSprite(int32_t sprite) { g_manager.fallbackSprite = sprite; }

// --- Helpers ---

int32_t RequestId_Next(int32_t* counter) {
  const int32_t id = *counter;
  *counter = id == INT32_MAX ? 0 : id + 1;
  return id;
}

std::string TextureLoadManager_PageFileName(const TexturePage* entry) {
  char name[kPageFileNameMax];
  const TextureGroup* group = entry ? TextureGroup_Get(entry->group) : nullptr;
  if (group != nullptr) {
    const char* groupName = group->name ? group->name : "";
    const char* extension = group->extension ? group->extension : "";
    if (group->directory && group->directory[0] != '\0')
      std::snprintf(name, sizeof name, "%s/%s_%d%s", group->directory, groupName, entry->numberInGroup, extension);
    else
      std::snprintf(name, sizeof name, "%s_%d%s", groupName, entry->numberInGroup, extension);
  } else {
    std::snprintf(name, sizeof name, "texture_%d.zqtex", entry ? entry->pageNumber : -1);
  }
  return name;
}

bool Job_ReadFileAsync(const char* name, ReadFileCallback callback, void* userData) {
  if (name == nullptr || callback == nullptr) return false;
  JobManager* jobs = JobManager_Get();
  if (jobs == nullptr) return false;
  char path[2048];
  LoadSave_GetBundlePath(path, sizeof path, name);
  auto* job = new ReadJob{path, callback, userData};
  if (jobs->PushJob(&Job_ReadFileRun, 0, job, -1, nullptr, 0, false) < 0) {
    delete job;
    return false;
  }
  return true;
}
