// The live-wallpaper link: in "-wallpaper" mode the runner keeps one TCP
// connection to the wallpaper companion on this machine (127.0.0.1, port
// 38183) and exchanges JSON messages with it, each after a 4-byte
// little-endian length. It pings every 10 s, reconnecting then when the
// socket was lost, and hands every received message to the wallpaper
// config. Main thread only; the socket is non-blocking and polled per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t WALLPAPER_PORT = 38183;
constexpr int32_t WALLPAPER_BUFFER_SIZE = 65536;
constexpr int64_t WALLPAPER_PING_PERIOD = 10000000;  // microseconds

class NetworkManager {
 public:
  explicit NetworkManager(uint16_t port = WALLPAPER_PORT);
  ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // The one link of the process; null outside wallpaper mode.
  static NetworkManager* GetInstance();
  // Makes the one link and tries to connect at once.
  static void Create(uint16_t port = WALLPAPER_PORT);
  static void Destroy();

  void Connect();
  // Once per frame: the ping (and reconnect) when the period has passed,
  // then every message of what arrived.
  void Process();
  // Sends a message; -1 without a socket or when it does not fit the send
  // buffer, else what the write gave.
  int32_t Send(const char* text, int32_t length);
  bool Connected() const { return fd_ >= 0; }

 private:
  void Close();

  int fd_ = -1;
  uint16_t port_;
  int64_t lastPing_ = 0;
  std::vector<uint8_t> receive_;
  std::vector<char> message_;
  std::vector<uint8_t> sendBuffer_;
};

// Installs the link's start and frame hooks in wallpaper mode, the
// wallpaper built-ins and the wallpaper_config variable.
void Wallpaper_Install();
