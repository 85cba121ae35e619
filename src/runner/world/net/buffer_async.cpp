// Asynchronous buffer saves and loads, their groups and the built-ins.
#include "runner/world/net/buffer_async.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/files/load_save.h"

namespace {

// Nodes waiting for the open group, in queue order; both empty outside one.
struct QueueState {
  std::vector<BufferAsyncNode> saves;
  std::vector<BufferAsyncNode> loads;
  bool groupOpen = false;
  std::string groupName;
  BufferAsyncGroupOptions options;
};
QueueState g_queue;

void ClearLists() {
  g_queue.saves.clear();
  g_queue.loads.clear();
}

// A name that is absolute on either platform: "X:\" or "X:/", a leading
// separator, or the "\\?\" prefix (which starts with a separator too).
bool IsAbsoluteName(const std::string& name) {
  if (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
  return !name.empty() && (name[0] == '\\' || name[0] == '/');
}

std::string JoinPath(const std::string& folder, const std::string& name, bool noFolder) {
  if (noFolder || IsAbsoluteName(name)) return name;
  return folder + "/" + name;
}

// Lowers the reference count a queued load raised.
void ReleaseLoadReference(int32_t handle) {
  if (handle < 0 || handle >= Buffer_TableLength()) {
    DebugConsole_Printf("Attempting to dec buffer ref count on buffer with invalid index %d\n", handle);
    return;
  }
  IBuffer* buffer = Buffer_FromIndex(handle);
  if (buffer == nullptr) {
    DebugConsole_Printf("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", handle);
    return;
  }
  if (--buffer->m_refCount < 0) DebugConsole_Printf("Decrementing buffer ref count to less than zero\n");
}

// Reads a file whole: from the save area when it is there, else from the
// bundle. A memory-manager block, or null.
uint8_t* ReadForLoad(const std::string& path, int32_t* size) {
  if (LoadSave_SaveFileExists(path.c_str())) return LoadSave_ReadSaveFile(path.c_str(), size);
  return LoadSave_ReadBundleFile(path.c_str(), size);
}

void DoSaves(ASYNC_SAVE_LOAD_REQ_CONTEXT* request) {
  char folder[1024];
  LoadSave_GetSavePath(folder, sizeof folder, request->folder.c_str());
  for (auto node = request->nodes.rbegin(); node != request->nodes.rend(); ++node) {
    const bool needsFolder = !request->noFolder && !IsAbsoluteName(node->fileName);
    // A refused folder must not turn the name into one below the root.
    if (needsFolder && folder[0] == '\0') {
      request->status = 0;
      continue;
    }
    const std::string path = JoinPath(folder, node->fileName, request->noFolder);
    if (!LoadSave_WriteSaveFile(path.c_str(), node->data.data(), node->data.size())) request->status = 0;
  }
}

void DoLoads(ASYNC_SAVE_LOAD_REQ_CONTEXT* request) {
  for (auto node = request->nodes.rbegin(); node != request->nodes.rend(); ++node) {
    if (node->skip) continue;
    int32_t size = 0;
    uint8_t* bytes = ReadForLoad(JoinPath(request->folder, node->fileName, request->noFolder), &size);
    if (bytes == nullptr) bytes = ReadForLoad(node->fileName, &size);
    IBuffer* buffer = Buffer_FromIndex(node->handle);
    if (bytes == nullptr) {
      // A buffer deleted meanwhile takes nothing and leaves the status alone.
      if (buffer != nullptr) request->status = 0;
      continue;
    }
    if (buffer != nullptr)
      Buffer_CopyMemory(buffer, bytes, size, 0, node->size, node->offset, true, buffer->m_kind == buffer_wrap, false);
    MemoryManager::Free(bytes);
  }
}

void SetNumber(RValue* result, double value) { RValue_InitReal(result, value); }

bool HasGroupForbiddenChar(const char* name) { return std::strpbrk(name, " \t\r\n\\/") != nullptr; }

}  // namespace

// --- Requests --------------------------------------------------------------------------------------

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<BufferAsyncNode> n, const char* f, bool save,
                                                         bool group, HttpProcessFn p, void* caller)
    : HTTP_REQ_CONTEXT(nullptr, 0, p != nullptr ? p : &Buffer_AsyncComplete, nullptr, nullptr, true),
      nodes(std::move(n)),
      folder(f != nullptr ? f : ""),
      isSave(save),
      isGroup(group),
      noFolder(folder.empty()),
      callerData(caller) {
  perFrame = &Buffer_AsyncProcess;
}

void Buffer_AsyncProcess(HTTP_REQ_CONTEXT* context) {
  if (context->state.load(std::memory_order_relaxed) == HTTP_STATE_COMPLETE) return;
  auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
  if (request->isSave)
    DoSaves(request);
  else
    DoLoads(request);
  context->state.store(HTTP_STATE_COMPLETE, std::memory_order_release);
}

int32_t Buffer_AsyncComplete(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut) {
  auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
  if (!request->isSave)
    for (const BufferAsyncNode& node : request->nodes) ReleaseLoadReference(node.handle);
  *mapOut = DsMap_CreateWith(3, "id", static_cast<double>(request->id), nullptr, "status",
                             static_cast<double>(request->status), nullptr, "error",
                             static_cast<double>(request->error), nullptr);
  return kSaveLoadAsyncSubtype;
}

int32_t Buffer_MakeLoadRequest(std::vector<BufferAsyncNode> nodes, const char* folder, bool isGroup,
                               HttpProcessFn process, void* contextCallerData, bool clearLists) {
  if (clearLists) ClearLists();
  const int32_t count = static_cast<int32_t>(nodes.size());
  if (count > 1) {
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
      DebugConsole_Printf("LOAD: checking file %s\n", node->fileName.c_str());
      if (LoadSave_BundleFileExists(node->fileName.c_str())) {
        DebugConsole_Printf("LOAD: numFiles %d, numBundleFiles %d\n", count, 1);
        // The refused loads will never complete: give back their references.
        for (const BufferAsyncNode& n : nodes) ReleaseLoadReference(n.handle);
        Error_Report("Do not mix buffer loads from bundle and savedata in one group.");
        return -1;
      }
    }
  }
  DebugConsole_Printf("LOAD: numFiles %d, numBundleFiles %d\n", count, 0);
  auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(nodes), folder, false, isGroup, process,
                                                  contextCallerData);
  return request->id;
}

namespace {

// The buffer a save or load is queued for; null after the error when there
// is none, or when a group would mix saves and loads (others: the group's
// nodes of the other kind).
IBuffer* QueuedBuffer(int32_t handle, bool groupMode, const std::vector<BufferAsyncNode>& others) {
  if (groupMode && !others.empty()) {
    Error_Report("mixing async save and loads in the same group");
    return nullptr;
  }
  IBuffer* buffer = Buffer_FromIndex(handle);
  if (buffer == nullptr) Error_Report("Illegal Buffer Index %d", handle);
  return buffer;
}

BufferAsyncNode MakeNode(int32_t handle, const char* file, int32_t offset, int32_t size, void* callerData) {
  BufferAsyncNode node;
  node.handle = handle;
  node.fileName = file != nullptr ? file : "";
  node.size = size;
  node.offset = offset;
  node.callerData = callerData;
  return node;
}

// A request of its own for a node queued outside a group.
int32_t SingleRequest(BufferAsyncNode node, const char* folder, bool save, HttpProcessFn process,
                      void* contextCallerData) {
  std::vector<BufferAsyncNode> nodes;
  nodes.push_back(std::move(node));
  return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(nodes), folder, save, false, process, contextCallerData))->id;
}

}  // namespace

int32_t Buffer_QueueAsyncSave(int32_t handle, const char* file, int32_t offset, int32_t size, HttpProcessFn process,
                              void* nodeCallerData, void* contextCallerData, bool groupMode, const char* folder) {
  IBuffer* buffer = QueuedBuffer(handle, groupMode, g_queue.loads);
  if (buffer == nullptr) return -1;
  const int32_t used = std::max(buffer->m_usedSize, 0);
  const int32_t from = std::clamp(offset, 0, used);
  const int32_t count = size < 0 || static_cast<int64_t>(from) + size > used ? used - from : size;
  BufferAsyncNode node = MakeNode(handle, file, from, count, nodeCallerData);
  if (count > 0 && buffer->m_pData != nullptr) node.data.assign(buffer->m_pData + from, buffer->m_pData + from + count);
  if (!groupMode) return SingleRequest(std::move(node), folder, true, process, contextCallerData);
  g_queue.saves.push_back(std::move(node));
  if (g_queue.groupOpen) return -1;
  std::vector<BufferAsyncNode> nodes = std::move(g_queue.saves);
  ClearLists();
  return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(nodes), folder != nullptr ? folder : "default", true, false,
                                          process, contextCallerData))
      ->id;
}

int32_t Buffer_QueueAsyncRequest(int32_t handle, const char* file, int32_t offset, int32_t size,
                                 HttpProcessFn process, void* nodeCallerData, void* contextCallerData, bool groupMode,
                                 const char* folder) {
  IBuffer* buffer = QueuedBuffer(handle, groupMode, g_queue.saves);
  if (buffer == nullptr) return -1;
  ++buffer->m_refCount;  // not deleted until the load has run
  BufferAsyncNode node = MakeNode(handle, file, offset, size, nodeCallerData);
  if (!groupMode) return SingleRequest(std::move(node), folder, false, process, contextCallerData);
  g_queue.loads.push_back(std::move(node));
  if (g_queue.groupOpen) return -1;
  std::vector<BufferAsyncNode> nodes = std::move(g_queue.loads);
  return Buffer_MakeLoadRequest(std::move(nodes), folder != nullptr ? folder : "default", false, process,
                                contextCallerData, true);
}

bool BufferAsyncGroup_IsOpen() { return g_queue.groupOpen; }

const BufferAsyncGroupOptions& BufferAsync_Options() { return g_queue.options; }

void BufferAsync_Reset() {
  for (const BufferAsyncNode& node : g_queue.loads)
    if (IBuffer* buffer = Buffer_FromIndex(node.handle)) --buffer->m_refCount;
  g_queue = QueueState{};
}

// --- Built-ins ---------------------------------------------------------------------------------------

namespace {

// buffer_save_async and buffer_load_async: buffer, file, offset, size.
template <int32_t (*Queue)(int32_t, const char*, int32_t, int32_t, HttpProcessFn, void*, void*, bool, const char*)>
ZQ_BUILTIN(F_BufferAsync) {
  SetNumber(result, -1.0);
  const int32_t handle = Arg_GetInt32(args, 0);
  const char* file = Arg_GetString(args, 1);
  const int32_t offset = Arg_GetInt32(args, 2);
  const int32_t size = Arg_GetInt32(args, 3);
  SetNumber(result, Queue(handle, file, offset, size, nullptr, nullptr, nullptr, true, nullptr));
}

ZQ_BUILTIN(F_BufferAsyncGroupBegin) {
  const char* name = Arg_GetString(args, 0);
  if (g_queue.groupOpen) {
    Error_Report("only one buffer group at a time");
    return;
  }
  if (name == nullptr) name = "";
  if (HasGroupForbiddenChar(name)) {
    Error_Report("Group name should not contain whitespace or slash characters.");
    return;
  }
  g_queue.groupOpen = true;
  g_queue.groupName = name;
}

void CloseGroup() {
  g_queue.options.accountIndex = -1;
  g_queue.groupName.clear();
  g_queue.groupOpen = false;
}

ZQ_BUILTIN(F_BufferAsyncGroupEnd) {
  SetNumber(result, -1.0);
  if (!g_queue.groupOpen) {
    Error_Report("no matching buffer_group_begin");
    return;
  }
  int32_t id = -1;
  if (!g_queue.loads.empty()) {
    std::vector<BufferAsyncNode> nodes = std::move(g_queue.loads);
    const std::string folder = g_queue.groupName;
    CloseGroup();  // closed even when the bundle check refuses the loads
    SetNumber(result, Buffer_MakeLoadRequest(std::move(nodes), folder.c_str(), true, nullptr, nullptr, true));
    return;
  }
  if (!g_queue.saves.empty()) {
    std::vector<BufferAsyncNode> nodes = std::move(g_queue.saves);
    ClearLists();
    id = (new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(nodes), g_queue.groupName.c_str(), true, true, nullptr, nullptr))
             ->id;
    CloseGroup();
    SetNumber(result, id);
    return;
  }
  Error_Report("no content in group to save");
}

ZQ_BUILTIN(F_BufferAsyncGroupOption) {
  SetNumber(result, 0.0);
  const char* option = Arg_GetString(args, 0);
  if (option == nullptr) return;
  BufferAsyncGroupOptions& o = g_queue.options;
  const std::string name = option;
  auto text = [&]() -> std::string {
    const char* s = Arg_GetString(args, 1);
    return s != nullptr ? s : "";
  };
  if (name == "subtitle") {
    o.subtitle = text();
  } else if (name == "slottitle") {
    o.slotTitle = text();
  } else if (name == "ps4_titleid" || name == "ps4_fingerprint" || name == "ps5_titleid" ||
             name == "ps5_fingerprint") {
    o.platformText = text();
  } else if (name == "showdialog") {
    o.showDialog = Arg_GetBool(args, 1);
  } else {
    if (name == "temprloc") {
      FileAllowList_AddScriptFolder(text().c_str());
    } else if (name == "savepadindex") {
      o.savePadIndex = Arg_GetInt32(args, 1);
    } else if (name == "saveslotsize") {
      o.saveSlotSize = Arg_GetInt32(args, 1);
    } else if (name == "vita_outofspace_msg") {
      o.vitaOutOfSpaceMessage = Arg_GetInt32(args, 1);
    } else if (name == "accountindex") {
      o.accountIndex = Arg_GetInt32(args, 1);
    } else if (name == "ps_create_backup") {
      o.createBackup = Arg_GetInt32(args, 1);
    } else if (name == "ps5_nospace_dialog") {
      o.noSpaceDialog = Arg_GetInt32(args, 1) != 0;
    } else if (name == "ps5_retrysavewhennospace") {
      o.retryWhenNoSpace = Arg_GetInt32(args, 1) != 0;
    } else {
      DebugConsole_Printf("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
    return;
  }
  SetNumber(result, 1.0);
}

}  // namespace

namespace {
const BuiltinDef kBufferAsyncFunctions[] = {
    {"buffer_save_async", F_BufferAsync<Buffer_QueueAsyncSave>, 4},
    {"buffer_load_async", F_BufferAsync<Buffer_QueueAsyncRequest>, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
};
}  // namespace

void Register_BufferAsyncFunctions() {
  Builtin_RegisterTable(kBufferAsyncFunctions);
}
