// The debugger link while the main thread is blocked, the way a game reaches
// it: the runner started with "-debugger <port>" on a written data file, a
// modal dialog called by name (the link is served by its own thread until
// the dialog ends), and a runtime error shown to the debugger instead of the
// error dialog (the game waits, stopped, until the debugger resumes it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../world/run/headless_start.h"
#include "datafile/writer.h"
#include "debugger_client.h"
#include "runner/core/main_thread.h"
#include "runner/net/debugger_link.h"
#include "runner/net/network_builtins.h"
#include "runner/script/error.h"
#include "runner/script/script_api.h"
#include "runner/script/test_support.h"
#include "runner/world/events/error_dialog.h"
#include "runner/world/interaction/dialogs.h"

namespace fs = std::filesystem;

namespace {

using debugtest::Client;
using debugtest::Request;

int32_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// The paused word and the echo of a status reply.
struct StatusWords {
  uint32_t paused = 0xFFFFFFFFu, echo = 0;
};
StatusWords ReadStatus(const std::vector<uint8_t>& reply) {
  StatusWords s;
  DebugReader r(reply.data(), reply.size());
  uint32_t magic = 0, length = 0, command = 0;
  if (!(r.U32(&magic) && r.U32(&length) && r.U32(&command) && r.U32(&s.paused) && r.U32(&s.echo))) return {};
  return s;
}

Client* g_client = nullptr;
StatusWords g_seenInDialog;
bool g_modalThreadInDialog = false;
bool g_errorDialogShown = false;

class DebuggerModal : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_debugger_modal_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    zqdata::DataFile file;
    file.header.gameName = "zq_debugger_modal";
    zqdata::RoomDef room;
    room.name = "rModal";
    file.rooms.push_back(room);
    file.header.roomOrder = {0};
    std::string error;
    ASSERT_TRUE(file.WriteFile((folder / "game.win").string(), &error)) << error;
    Runner_AddInstaller(&Network_Install);
    Runner_AddInstaller(&Debugger_Install);
    zqtest::StartRunnerHeadless((folder / "game.win").string(), {"-debugger", std::to_string(FreeTcpPort())},
                                &preInitDone);
    ASSERT_TRUE(Debug_ServerExists());
    client = std::make_unique<Client>(Debug_ServerPort());
    ASSERT_TRUE(client->Connected());
    for (int i = 0; i < 500 && !Debug_IsConnected(); ++i) {
      Debug_Tick();
      usleep(1000);
    }
    ASSERT_TRUE(Debug_IsConnected());
    g_client = client.get();
    g_seenInDialog = {};
    g_modalThreadInDialog = false;
    g_errorDialogShown = false;
  }
  void TearDown() override {
    g_client = nullptr;
    client.reset();
    Debug_StopServer();
    Dialog_Backend() = DialogBackend{};
    ErrorDialog_Backend() = ErrorDialogBackend{};
    zqtest::StopRunner(preInitDone);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  std::unique_ptr<Client> client;
  fs::path folder;
  bool preInitDone = false;
};

TEST_F(DebuggerModal, AModalDialogKeepsTheDebuggerServedByItsOwnThread) {
  // The player takes a while to answer: meanwhile the debugger asks for its
  // status and must get it although the main thread sits in the dialog.
  Dialog_Backend().question = [](const char*, const char*) {
    g_modalThreadInDialog = Debug_ModalThreadRunning();
    g_client->Send(Request(1, {0xBEEFu, 0}));
    g_seenInDialog = ReadStatus(g_client->Reply(/*tick=*/false));
    return true;
  };
  EXPECT_EQ(zqtest::CallBuiltinByName("show_question", std::vector<zq::Value>{zq::Value("Continue?")}).Real(), 1.0);
  EXPECT_TRUE(g_modalThreadInDialog);
  EXPECT_EQ(g_seenInDialog.echo, 0xBEEFu);
  EXPECT_EQ(g_seenInDialog.paused, 0u);
  // The thread ends with the dialog; the main thread serves the link again.
  EXPECT_FALSE(Debug_ModalThreadRunning());
  client->Send(Request(1, {7, 0}));
  EXPECT_EQ(ReadStatus(client->Reply()).echo, 7u);
}

TEST_F(DebuggerModal, AnErrorStopsTheGameForTheDebuggerInsteadOfTheDialog) {
  ErrorDialog_Backend().run = [](ErrorDialog&) {
    g_errorDialogShown = true;
    return 1;
  };
  // The debugger finds the game stopped at the error, then resumes it.
  StatusWords seen;
  std::string pending;
  std::thread debugger([&] {
    for (int i = 0; i < 500 && Debug_BreakState() != -1; ++i) usleep(1000);
    const char* text = Debug_PendingMessage();
    if (text != nullptr) pending = text;
    g_client->Send(Request(1, {3, 0}));
    seen = ReadStatus(g_client->Reply(/*tick=*/false));
    g_client->Send(Request(4));
  });
  const bool abort = Error_ShowDialog("Variable not set\tbefore reading it", true);
  debugger.join();
  EXPECT_FALSE(abort);
  EXPECT_FALSE(g_errorDialogShown);
  EXPECT_EQ(seen.echo, 3u);
  EXPECT_EQ(seen.paused, 1u);
  // The framed text (its rule line, the tab as seven spaces) was pending.
  EXPECT_NE(pending.find("___\r\nVariable not set       before reading it"), std::string::npos) << pending;
  EXPECT_EQ(Debug_PendingMessage(), nullptr);
  EXPECT_EQ(Debug_BreakState(), 0);
  EXPECT_FALSE(Debug_IsPaused());

  // Without a debugger the dialog is shown as before.
  client->Close();
  for (int i = 0; i < 500 && Debug_IsConnected(); ++i) {
    Debug_Tick();
    usleep(1000);
  }
  ASSERT_FALSE(Debug_IsConnected());
  EXPECT_TRUE(Error_ShowDialog("again", true));
  EXPECT_TRUE(g_errorDialogShown);
}

}  // namespace
