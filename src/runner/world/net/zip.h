// Zip archives over libzip: building an archive from files and extracting an
// archive into a folder of the save area, at once or on job worker threads.
// The asynchronous forms report their outcome as one save/load async event
// (subtype 72) whose async_load map holds "id" and "status" (0 or -1).
//
// Extraction only ever writes below its target folder: an entry whose name
// is absolute, carries a drive, or has a ".." part is refused and skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kZipAsyncSubtype = 72;

// Extracts the archive file archivePath (already resolved) into folder
// (already resolved). The first slotCount slots receive "folder/name" of
// each entry, cut to slotSize - 1 bytes. Returns the number of entries in
// the archive (folders and refused entries included), 0 when it cannot be
// opened.
int32_t Command_ZipUnzip(const char* archivePath, const char* folder, int32_t slotCount = 0,
                         int32_t slotSize = 0, char** slots = nullptr);
// Reads, decompresses and writes on a job thread; returns the async id that
// the one event will carry, or -1 (with its runtime error) while an
// asynchronous buffer group is open.
int32_t Command_ZipUnzipAsync(const char* archivePath, const char* folder);

// What a running save shares with its job thread.
struct ZipSaveState {
  std::atomic<bool> saving{false};
  std::atomic<int32_t> status{0};  // -1 after any failure, for good
};

struct ZipEntry {
  std::string name;    // inside the archive
  std::string source;  // path as the script gave it
  int32_t extra = 0;   // kept, not used
};

class ZQZipFile {
 public:
  // A level outside 0..9 prints a line and falls back to 0.
  explicit ZQZipFile(int32_t compressionLevel = 0);

  // 0, or -1 while a save is under way (with its runtime error).
  int32_t AddFile(const char* name, const char* source, int32_t extra = 0);
  // Starts a save to outputPath (a save-area name); returns the async id, or
  // -1 when there is nothing to save or a save is under way.
  int32_t Save(const char* outputPath);

  bool Saving() const { return state_->saving.load(); }
  int32_t Status() const { return state_->status.load(); }
  int32_t Id() const { return id_; }
  int32_t CompressionLevel() const { return level_; }
  const std::vector<ZipEntry>& Entries() const { return entries_; }

 private:
  int32_t id_ = -1;
  int32_t level_ = 0;
  std::vector<ZipEntry> entries_;
  std::shared_ptr<ZipSaveState> state_;
};

// Where a zip's sources and an archive to extract are read from: the save
// area when the file is there, else the game bundle when it is there, else
// the save area.
std::string Zip_ResolveSource(const char* name);
