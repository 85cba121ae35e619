// The live-wallpaper link: connecting, pinging, splitting what arrives into
// messages, and sending.
#include "runner/net/wallpaper_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/net/wallpaper_config.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

std::unique_ptr<NetworkManager> g_manager;

constexpr char kPing[] = "{\"type\": \"ping\"}";  // 16 bytes, no terminator sent

int32_t SendThroughLink(const char* text, int32_t length) {
  return g_manager != nullptr ? g_manager->Send(text, length) : -1;
}

}  // namespace

NetworkManager::NetworkManager(uint16_t port)
    : port_(port),
      receive_(WALLPAPER_BUFFER_SIZE + 1),
      message_(WALLPAPER_BUFFER_SIZE + 1),
      sendBuffer_(WALLPAPER_BUFFER_SIZE + 1) {}

NetworkManager::~NetworkManager() { Close(); }

NetworkManager* NetworkManager::GetInstance() { return g_manager.get(); }

void NetworkManager::Create(uint16_t port) {
  g_manager = std::make_unique<NetworkManager>(port);
  Wallpaper_SetSender(&SendThroughLink);
  g_manager->Connect();
}

void NetworkManager::Destroy() {
  Wallpaper_SetSender(nullptr);
  g_manager.reset();
}

void NetworkManager::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void NetworkManager::Connect() {
  if (fd_ >= 0) return;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int size = WALLPAPER_BUFFER_SIZE;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  DebugConsole().Output("Connecting to %s:%i...\n", "127.0.0.1", port_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  const int result = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (result != 0 && errno != EINPROGRESS) {
    DebugConsole().Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", "127.0.0.1", port_,
                          result, errno);
    Close();
  }
}

int32_t NetworkManager::Send(const char* text, int32_t length) {
  if (fd_ < 0 || length < 0 || length + 4 > static_cast<int32_t>(sendBuffer_.size())) return -1;
  std::memcpy(sendBuffer_.data(), &length, 4);
  std::memcpy(sendBuffer_.data() + 4, text, static_cast<size_t>(length));
  const ssize_t sent = send(fd_, sendBuffer_.data(), static_cast<size_t>(length) + 4, MSG_NOSIGNAL);
  if (sent < 0) DebugConsole().Output("Error sending packet. Error code: %i!\n", static_cast<int32_t>(sent));
  return static_cast<int32_t>(sent);
}

void NetworkManager::Process() {
  const int64_t now = Timing_Microseconds();
  if (now - lastPing_ >= WALLPAPER_PING_PERIOD) {
    lastPing_ = now;
    Connect();
    if (fd_ < 0) return;
    if (Send(kPing, static_cast<int32_t>(sizeof kPing - 1)) < 0) {
      Close();  // only a failed ping drops the link; the next period reconnects
      return;
    }
  }
  if (fd_ < 0) return;
  const ssize_t got = recv(fd_, receive_.data(), WALLPAPER_BUFFER_SIZE, MSG_DONTWAIT);
  if (got <= 0) return;
  DebugConsole().Output("NetworkManager::Process, read %i bytes.\n", static_cast<int32_t>(got));
  // Each read is split by itself: a message must arrive whole in one read.
  size_t at = 0;
  const auto total = static_cast<size_t>(got);
  while (total - at >= 4) {
    int32_t length = 0;
    std::memcpy(&length, receive_.data() + at, 4);
    if (length < 0 || static_cast<size_t>(length) > total - at - 4) break;
    std::memcpy(message_.data(), receive_.data() + at + 4, static_cast<size_t>(length));
    message_[static_cast<size_t>(length)] = '\0';
    DebugConsole().Output("NetworkManager::Process, processing message of %i bytes: %s.\n", length,
                          message_.data());
    at += static_cast<size_t>(length) + 4;
    Wallpaper_HandleMessage(message_.data());
  }
}

namespace {

void StartLink() {
  if (NetworkManager::GetInstance() == nullptr) NetworkManager::Create();
}

void ProcessLink() {
  if (NetworkManager* manager = NetworkManager::GetInstance()) manager->Process();
}

}  // namespace

void Wallpaper_Install() {
  BuiltinVariables_Hooks().wallpaperConfig = &Wallpaper_GetConfig;
  Runner_AddFamilyRegistration("Networking..", &Register_WallpaperFunctions);  // beside the sockets' built-ins
  NetworkSeam& network = Seam_Network();
  const bool wallpaper = CommandLine_Options().wallpaper;
  network.wallpaperStart = wallpaper ? &StartLink : nullptr;
  network.wallpaperProcess = wallpaper ? &ProcessLink : nullptr;
}
