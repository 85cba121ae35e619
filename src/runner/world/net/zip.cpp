#include "runner/world/net/zip.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runner/core/console.h"
#include "runner/core/job_manager.h"
#include "runner/core/memory.h"
#include "runner/script/error.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/files/load_save.h"
#include "runner/world/net/buffer_async.h"
#include "runner/world/net/http.h"
#include "runner/world/run/fatal.h"
#include "runner/world/stages/stages.h"

namespace {

// --- Async completion -----------------------------------------------------------------------------------------------
// Work on a job thread fills in the status and sets done; the main thread's
// request pass sees done and delivers the one event. Both sides hold a
// reference, so whichever finishes last frees the record.
struct AsyncOutcome {
  int32_t id = -1;
  std::atomic<int32_t> status{0};
  std::atomic<bool> done{false};
};
using OutcomePtr = std::shared_ptr<AsyncOutcome>;

void OutcomePerFrame(AsyncRequest* request) {
  auto* outcome = static_cast<OutcomePtr*>(request->user);
  if ((*outcome)->done.load(std::memory_order_acquire)) request->state = ASYNC_REQUEST_COMPLETE;
}

int32_t OutcomeProcess(AsyncRequest*, void* user, int32_t* asyncLoad) {
  const AsyncOutcome& outcome = **static_cast<OutcomePtr*>(user);
  *asyncLoad = DsMap_CreateWith(2, "id", static_cast<double>(outcome.id), nullptr, "status",
                                static_cast<double>(outcome.status.load()), nullptr);
  return kZipAsyncSubtype;
}

void OutcomeCleanup(AsyncRequest* request) {
  delete static_cast<OutcomePtr*>(request->user);
  request->user = nullptr;
}

// Main thread: lists the request that will carry the outcome's event.
OutcomePtr NewOutcome() {
  auto outcome = std::make_shared<AsyncOutcome>();
  outcome->id = Http_TakeNextId();
  AsyncRequest* request = AsyncRequest_Add();
  request->id = outcome->id;
  request->user = new OutcomePtr(outcome);
  request->perFrame = &OutcomePerFrame;
  request->process = &OutcomeProcess;
  request->cleanup = &OutcomeCleanup;
  return outcome;
}

void Finish(AsyncOutcome& outcome, int32_t status) {
  if (status != 0) outcome.status.store(-1);
  outcome.done.store(true, std::memory_order_release);
}

// Runs work on a job thread; false when no job could be queued.
template <typename Work>
bool PushWork(Work* work) {
  JobManager* jobs = JobManager_Get();
  if (jobs == nullptr) return false;
  return jobs->PushJob(
             [](void* user) {
               auto* w = static_cast<Work*>(user);
               w->Run();
               delete w;
             },
             0, work, -1, nullptr, 0, false) >= 0;
}

// --- Reading archives -----------------------------------------------------------------------------------------------

// An entry name that stays inside its folder: relative, no drive, no ".."
// part. Separators are made '/'.
bool SafeEntryName(const char* name, std::string* out) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
  if (name[1] == ':') return false;  // "C:..." names a drive
  std::string clean(name);
  for (char& c : clean)
    if (c == '\\') c = '/';
  size_t start = 0;
  while (start <= clean.size()) {
    size_t end = clean.find('/', start);
    if (end == std::string::npos) end = clean.size();
    if (clean.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  *out = std::move(clean);
  return true;
}

// The file an entry goes to, or "" when it would land outside folder. The
// text check above is backed by the resolved path: it must still lie below
// the resolved folder.
std::string EntryTarget(const std::string& folder, const char* name) {
  std::string clean;
  if (!SafeEntryName(name, &clean)) return {};
  std::string joined = folder + "/" + clean;
  if (joined.size() > 1023) return {};
  const std::string base = LoadSave_SavePath(folder.c_str());
  const std::string resolved = LoadSave_SavePath(joined.c_str());
  if (base.empty() || resolved.size() <= base.size() + 1) return {};
  const bool baseEndsInSlash = base.back() == '/';
  if (resolved.compare(0, base.size(), base) != 0 || (!baseEndsInSlash && resolved[base.size()] != '/')) return {};
  return joined;
}

// The bytes of entry index. The block grows with what really decompresses,
// never beyond the size the archive claims, so a forged size cannot make a
// huge allocation.
std::vector<uint8_t> ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  std::vector<uint8_t> bytes;
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return bytes;
  constexpr zip_uint64_t kChunk = 64 * 1024;
  while (bytes.size() < size) {
    const zip_uint64_t want = std::min<zip_uint64_t>(kChunk, size - bytes.size());
    const size_t at = bytes.size();
    bytes.resize(at + want);
    const zip_int64_t got = zip_fread(file, bytes.data() + at, want);
    if (got < 0) {
      bytes.resize(at);
      break;
    }
    bytes.resize(at + static_cast<size_t>(got));
    if (static_cast<zip_uint64_t>(got) < want) Console_PrintStdout("read underflow detected");
    if (got == 0) break;
  }
  zip_fclose(file);
  return bytes;
}

struct ExtractedFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Hands each file entry of an open archive to take(target, bytes), one at a
// time; folders (size 0) are skipped and unsafe names refused. Returns the
// entry count.
template <typename Take>
int32_t ForEachFile(zip_t* archive, const std::string& folder, int32_t slotCount, int32_t slotSize, char** slots,
                    Take take) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    if (i < slotCount && slots != nullptr && slotSize > 0)
      snprintf(slots[i], static_cast<size_t>(slotSize), "%s/%s", folder.c_str(), name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 ||
        st.size == 0)
      continue;
    std::string target = EntryTarget(folder, name);
    if (target.empty()) {
      DebugConsole_Printf("UNZIP: refusing entry outside the target folder: %s\n", name);
      continue;
    }
    take(std::move(target), ReadEntry(archive, static_cast<zip_uint64_t>(i), st.size));
  }
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// False when any file could not be written.
bool WriteFiles(const std::vector<ExtractedFile>& files) {
  bool ok = true;
  for (const ExtractedFile& f : files) {
    if (!LoadSave_WriteSaveFile(f.path.c_str(), f.bytes.data(), f.bytes.size())) {
      DebugConsole_Printf("Couldn't write file: %s\n", f.path.c_str());
      ok = false;
    }
  }
  return ok;
}

struct UnzipWork {
  OutcomePtr outcome;
  std::string archivePath;
  std::string folder;

  void Run() {
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(archivePath.c_str(), &size);
    if (data == nullptr) {
      DebugConsole_Printf("Couldn't load zip file: %s\n", archivePath.c_str());
      Finish(*outcome, -1);
      return;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, static_cast<zip_uint64_t>(size), 0, &error);
    zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
      if (source != nullptr) zip_source_free(source);
      zip_error_fini(&error);
      MemoryManager::Free(data);
      DebugConsole_Printf("Unable to open %s for decompression\n", archivePath.c_str());
      Finish(*outcome, -1);
      return;
    }
    std::vector<ExtractedFile> files;
    ForEachFile(archive, folder, 0, 0, nullptr, [&files](std::string target, std::vector<uint8_t> bytes) {
      files.push_back({std::move(target), std::move(bytes)});
    });
    zip_discard(archive);  // frees the source as well
    zip_error_fini(&error);
    MemoryManager::Free(data);
    Finish(*outcome, WriteFiles(files) ? 0 : -1);
  }
};

// --- Building archives ----------------------------------------------------------------------------------------------

struct SaveWork {
  OutcomePtr outcome;
  std::shared_ptr<ZipSaveState> state;
  std::vector<ZipEntry> entries;
  std::vector<std::string> sources;  // resolved source paths, one per entry
  std::string outputPath;

  bool Build(std::vector<uint8_t>* out) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target != nullptr ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
      if (target != nullptr) zip_source_free(target);
      DebugConsole_Printf("Couldn't start creation of zip: %s\n", outputPath.c_str());
      return false;
    }
    zip_source_keep(target);  // read the archive back after closing
    for (size_t i = 0; i < entries.size(); ++i) {
      int32_t size = 0;
      uint8_t* data = LoadSave_ReadWholeFile(sources[i].c_str(), &size);
      if (data == nullptr) {
        DebugConsole_Printf("Couldn't load file: %s to add to zip: %s\n", entries[i].source.c_str(),
                            outputPath.c_str());
        zip_discard(archive);
        zip_source_free(target);
        return false;
      }
      // libzip frees what it owns with free(): hand it a malloc copy.
      void* copy = malloc(size > 0 ? static_cast<size_t>(size) : 1);
      if (copy != nullptr && size > 0) memcpy(copy, data, static_cast<size_t>(size));
      MemoryManager::Free(data);
      zip_source_t* s = copy != nullptr ? zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(size), 1) : nullptr;
      if (s == nullptr) {
        free(copy);
        continue;
      }
      if (zip_file_add(archive, entries[i].name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
        zip_source_free(s);
    }
    if (zip_close(archive) != 0) {
      DebugConsole_Printf("Couldn't finish creation of zip: %s\n", outputPath.c_str());
      zip_discard(archive);
      zip_source_free(target);
      return false;
    }
    bool ok = false;
    zip_stat_t st;
    if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && zip_source_open(target) == 0) {
      out->resize(st.size);
      ok = zip_source_read(target, out->data(), st.size) == static_cast<zip_int64_t>(st.size);
      zip_source_close(target);
    }
    zip_source_free(target);
    if (!ok) DebugConsole_Printf("Couldn't finish creation of zip: %s\n", outputPath.c_str());
    return ok;
  }

  void Run() {
    std::vector<uint8_t> bytes;
    bool ok = state->status.load() == 0 && Build(&bytes);
    if (ok && !LoadSave_WriteSaveFile(outputPath.c_str(), bytes.data(), bytes.size())) {
      DebugConsole_Printf("Couldn't write file: %s\n", outputPath.c_str());
      ok = false;
    }
    if (!ok) state->status.store(-1);
    const int32_t status = state->status.load();
    state->saving.store(false);
    Finish(*outcome, status);
  }
};


}  // namespace

std::string Zip_ResolveSource(const char* name) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
  return LoadSave_SavePath(name);
}

// --- Extraction -----------------------------------------------------------------------------------------------------

int32_t Command_ZipUnzip(const char* archivePath, const char* folder, int32_t slotCount, int32_t slotSize,
                         char** slots) {
  int error = 0;
  zip_t* archive = archivePath != nullptr ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    DebugConsole_Printf("Unable to open %s for decompression\n", archivePath != nullptr ? archivePath : "");
    return 0;
  }
  // Entries are written as they are read, so memory holds one at a time.
  const int32_t count =
      ForEachFile(archive, folder != nullptr ? folder : "", slotCount, slotSize, slots,
                  [](const std::string& target, const std::vector<uint8_t>& bytes) {
                    if (!LoadSave_WriteSaveFile(target.c_str(), bytes.data(), bytes.size()))
                      DebugConsole_Printf("UNZIP: Failed to write compressed file entry :o");
                  });
  zip_discard(archive);
  return count;
}

int32_t Command_ZipUnzipAsync(const char* archivePath, const char* folder) {
  if (BufferAsyncGroup_IsOpen()) {
    Error_Report("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    return -1;
  }
  OutcomePtr outcome = NewOutcome();
  auto* work = new UnzipWork{outcome, archivePath != nullptr ? archivePath : "", folder != nullptr ? folder : ""};
  if (!PushWork(work)) {
    delete work;
    DebugConsole_Printf("Unable to start job to write files from zip %s\n", archivePath != nullptr ? archivePath : "");
    Finish(*outcome, -1);
  }
  return outcome->id;
}

// --- Building -------------------------------------------------------------------------------------------------------

ZQZipFile::ZQZipFile(int32_t compressionLevel) : state_(std::make_shared<ZipSaveState>()) {
  if (compressionLevel < 0 || compressionLevel > 9) {
    DebugConsole_Printf(
        "zip_create() - compression level must be between 0 and 9 but specified value was %d - reverting to "
        "default\n",
        compressionLevel);
    compressionLevel = 0;
  }
  level_ = compressionLevel;
}

int32_t ZQZipFile::AddFile(const char* name, const char* source, int32_t extra) {
  if (name == nullptr) {
    Error_Report("zip_add_file() - second argument should be path to destination location in zip file");
    return -1;
  }
  if (source == nullptr) {
    Error_Report("zip_add_file() - third argument should be path to source file");
    return -1;
  }
  if (Saving()) {
    Error_Report("zip_add_file() - can't add new file as specified zip file is currently being saved");
    return -1;
  }
  entries_.push_back({name, source, extra});
  return 0;
}

int32_t ZQZipFile::Save(const char* outputPath) {
  if (outputPath == nullptr) {
    Error_Report("zip_save() - second argument should be output path");
    return -1;
  }
  if (Saving()) {
    Error_Report("zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
    return -1;
  }
  if (entries_.empty()) return -1;
  state_->saving.store(true);
  auto* work = new SaveWork;
  work->state = state_;
  work->entries = entries_;
  for (const ZipEntry& e : entries_) work->sources.push_back(Zip_ResolveSource(e.source.c_str()));
  work->outputPath = outputPath;
  work->outcome = NewOutcome();
  id_ = work->outcome->id;
  OutcomePtr outcome = work->outcome;
  if (!PushWork(work)) {
    delete work;
    DebugConsole_Printf("Unable to start job to write zip file %s\n", outputPath);
    state_->status.store(-1);
    state_->saving.store(false);
    Finish(*outcome, -1);
  }
  return id_;
}
