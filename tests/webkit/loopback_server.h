#pragma once

// A tiny HTTP server on 127.0.0.1 so that tests can follow real navigations
// to an http address without any network. By default it answers every
// request with one small HTML page; a site answers each path its own way. It
// serves on its own thread until destroyed. A silent one takes connections
// and never answers: a page with a resource from it never finishes loading.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::webkit_test {

struct HttpReply {
  std::string type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int status = 200;
};

class LoopbackServer {
public:
  LoopbackServer();
  // Answers every request with `page` (HTML) in place of the default one.
  explicit LoopbackServer(const std::string& page);
  // Answers each request by its path (with the query); called on the
  // server's thread.
  using Site = std::function<HttpReply(const std::string& path)>;
  explicit LoopbackServer(Site site);
  struct Silent {};
  explicit LoopbackServer(Silent);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return m_fd >= 0; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // "http://localhost:<port>": the same server under a host name.
  std::string localhost_origin() const;
  int requests() const { return m_requests.load(); }
  // Every path requested so far, in order.
  std::vector<std::string> paths() const;
  int count(const std::string& path) const;

private:
  // Listens on a free port of 127.0.0.1; false when it cannot.
  bool listen_on_loopback();
  void serve();

  const Site m_site;
  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  mutable std::mutex m_paths_mutex;
  std::vector<std::string> m_paths;
  std::thread m_thread;
};

} // namespace zv::webkit_test
