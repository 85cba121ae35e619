// Calls the async file and network built-ins through the built-in table, with
// a save area on disk, the runtime in its "game loaded" state (errors are
// script errors), job workers, and every delivered async event recorded with
// the numbers and texts of its async_load map.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../files/files_fixture.h"
#include "runner/core/job_manager.h"
#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/net/buffer_async.h"
#include "runner/world/net/http.h"
#include "runner/world/net/http_builtins.h"
#include "runner/world/net/zip_builtins.h"
#include "runner/world/stages/stages.h"

namespace nettest {

struct Event {
  int32_t subtype = 0;
  std::map<std::string, double> numbers;
  std::map<std::string, std::string> texts;
  double Num(const std::string& key) const {
    auto it = numbers.find(key);
    return it != numbers.end() ? it->second : -999;
  }
};

inline std::vector<Event>& Events() {
  static std::vector<Event> events;
  return events;
}

inline void RecordEvent(int32_t, int32_t subtype) {
  Event e;
  e.subtype = subtype;
  if (CDS_Map* map = DsMap_Get(Async_LoadValue())) {
    for (RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
      const DsPair* pair = map->Find(key);
      if (pair == nullptr || key->Kind() != KIND_STRING) continue;
      const std::string name = RValue_GetCString(key);
      if (pair->value.Kind() == KIND_STRING)
        e.texts[name] = RValue_GetCString(&pair->value);
      else
        e.numbers[name] = RValue_AsReal(&pair->value);
    }
  }
  // HTTP progress events (status 1) come and go with timing: not recorded.
  if (subtype == 62 && e.Num("status") == 1) return;
  Events().push_back(e);
}

}  // namespace nettest

struct NetFixture : FilesFixture {
  void SetUp() override {
    FilesFixture::SetUp();
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    Stages_Reset();
    Ds_ResetTables();
    Buffers_Reset();
    BufferAsync_Reset();
    nettest::Events().clear();
    ASSERT_TRUE(Directory_Create(Save().c_str()));
    Stage_Hooks().sequencesBroadcast = &nettest::RecordEvent;
    JobManager_Startup(2);
    // Other tests of this binary may empty the built-in table.
    int32_t id = -1;
    if (!Function_FindByName("buffer_save_async", &id)) Register_BufferAsyncFunctions();
    if (!Function_FindByName("http_get_file", &id)) Register_HttpFunctions();
    if (!Function_FindByName("zip_create", &id)) Register_ZipFunctions();
  }
  void TearDown() override {
    HttpEngine_Shutdown();
    JobManager_Shutdown();
    Stages_Reset();
    BufferAsync_Reset();
    Buffers_Reset();
    Ds_ResetTables();
    GC_FreeAll();
    Variable_Names_Free();
    Error_ResetState();
    FilesFixture::TearDown();
  }

  // The raw result of a built-in; the arguments are released afterwards.
  static RValue CallValue(const char* name, std::vector<RValue> args) {
    return zqtest::CallBuiltinByName(name, std::move(args));
  }
  static double Call(const char* name, std::vector<RValue> args) {
    RValue result = CallValue(name, std::move(args));
    const double number = result.Kind() == KIND_NUMBER ? result.val : -99;
    RValue_Free(&result);
    return number;
  }

  // Runs the async stage until count events arrived (bounded), then a few
  // more times to show that no further one follows.
  static bool Pump(size_t count, int seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (nettest::Events().size() < count && std::chrono::steady_clock::now() < deadline) {
      Run_HttpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 20; ++i) {
      Run_HttpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nettest::Events().size() == count;
  }

  // A grow buffer holding the bytes.
  static int32_t BufferWith(const std::string& bytes) {
    const int32_t handle = Buffer_New(0, buffer_grow, 1);
    if (!bytes.empty()) Buffer_WriteBytesByIndex(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    return handle;
  }
  static std::string BufferBytes(int32_t handle) {
    IBuffer* b = Buffer_FromIndex(handle);
    return b != nullptr && b->m_pData != nullptr
               ? std::string(reinterpret_cast<const char*>(b->m_pData), static_cast<size_t>(b->m_usedSize))
               : std::string();
  }

  std::string S(const std::string& name) const { return Save() + "/" + name; }
};
