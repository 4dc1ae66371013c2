#pragma once

// A tiny HTTP server on 127.0.0.1 that answers every request with one small
// HTML page, so that tests can follow a real navigation to an http address
// without any network. It serves on its own thread until destroyed. A silent
// one takes connections and never answers: a page with a resource from it
// never finishes loading.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zv::webkit_test {

class LoopbackServer {
public:
  LoopbackServer();
  // Answers every request with `page` (HTML) in place of the default one.
  explicit LoopbackServer(const std::string& page);
  struct Silent {};
  explicit LoopbackServer(Silent);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return m_fd >= 0; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  int requests() const { return m_requests.load(); }

private:
  // Listens on a free port of 127.0.0.1; false when it cannot.
  bool listen_on_loopback();
  void serve();

  const std::string m_response;
  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

} // namespace zv::webkit_test
