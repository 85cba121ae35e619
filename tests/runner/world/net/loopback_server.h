// A loopback HTTP server for the request tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// A loopback HTTP server: one thread per connection reads the request (head
// and Content-Length body) and writes the canned response. With hold set,
// connections wait for Release (all) or ReleaseOne before answering. Everything is bounded in
// time so a broken client cannot hang the test.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string response, bool hold = false) : response_(std::move(response)), hold_(hold) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0) return;
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    Release();
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : handlers_) t.join();
    close(fd_);
  }

  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Port() const { return port_; }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // Lets one held connection answer (the one that asks first).
  void ReleaseOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
    cv_.notify_all();
  }
  int Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  int MaxOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxOpen_;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void AcceptLoop() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      handlers_.emplace_back([this, client] { Serve(client); });
    }
  }

  void Serve(int client) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      maxOpen_ = std::max(maxOpen_, ++open_);
    }
    const std::string request = ReadRequest(client);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      requests_.push_back(request);
      if (hold_) {
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_ || releases_ > 0; });
        if (!released_ && releases_ > 0) --releases_;
      }
    }
    size_t sent = 0;
    while (sent < response_.size()) {
      const ssize_t n = send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(client, SHUT_WR);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --open_;
    }
    close(client);
  }

  static std::string ReadRequest(int client) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t want = std::string::npos;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t head = text.find("\r\n\r\n");
      if (head != std::string::npos && want == std::string::npos) {
        const size_t at = text.find("Content-Length: ");
        want = head + 4 + (at != std::string::npos && at < head ? std::stoul(text.substr(at + 16)) : 0);
      }
      if (want != std::string::npos && text.size() >= want) break;
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char piece[4096];
      const ssize_t n = recv(client, piece, sizeof piece, 0);
      if (n <= 0) break;
      text.append(piece, static_cast<size_t>(n));
    }
    return text;
  }

  std::string response_;
  bool hold_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> handlers_;  // the acceptor's only
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  int releases_ = 0;
  int open_ = 0;
  int maxOpen_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace nettest
