// A run that ends with asynchronous events still queued leaves none behind:
// the next run (a chained game, a restarted runner) starts with an empty
// request list instead of events whose maps the shut-down destroyed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "datafile/writer.h"
#include "headless_start.h"
#include "runner/core/main_thread.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/run/listener_game.h"
#include "runner/world/stages/stages.h"

namespace fs = std::filesystem;

TEST(AsyncShutdown, QueuedEventsGoWithTheRun) {
  MainThread::Claim();
  char pattern[] = "/tmp/zq_async_shutdown_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  zqdata::DataFile file = zqtest::ListenerGame("zq_async_shutdown", "oQuiet", "rQuiet", EVENT_OTHER, EVENT_ASYNC_SYSTEM);
  file.objects[0].events.clear();  // nobody listens: the events stay queued
  std::string error;
  ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
  bool started = false;
  zqtest::StartRunnerHeadless((folder / "game.win").string(), {}, &started);
  Async_CreateEventWithMap(DsMap_CreateWith(1, "event_type", 0.0, "left behind"), EVENT_ASYNC_SYSTEM);
  EXPECT_GE(AsyncRequest_Count(), 1);
  zqtest::StopRunner(started);
  EXPECT_EQ(AsyncRequest_Count(), 0);
  std::error_code ec;
  fs::remove_all(folder, ec);
}
