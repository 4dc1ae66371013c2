/*
 * Serves one connection at a time on a single thread: it reads a request head, notes the path,
 * asks the site for a reply, sends it and closes. A fixed page is just a site that ignores the
 * path, while a silent server listens without a thread. The path list is shared with the test's
 * thread under a mutex, and the counter and stop flag are atomic. Descriptor and port are set
 * before the thread starts.
 */
#include "webkit/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zv::webkit_test {

namespace {

constexpr char DEFAULT_PAGE[] = "<!DOCTYPE html><title>target</title><p>t</p>";

// "GET /path?query HTTP/1.1" -> "/path?query".
std::string request_path(const std::string& head) {
  const auto first = head.find(' ');
  if (first == std::string::npos)
    return {};
  // In "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so 4 characters from index 4 give "/a?b".
  // Without a second space the rest of the head is taken.
  const auto second = head.find(' ', first + 1);
  return head.substr(first + 1,
                     second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string response_text(const HttpReply& reply) {
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\n";
  text += "Content-Type: " + reply.type + "\r\n";
  text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers)
    text += name + ": " + value + "\r\n";
  // Matches serve(), which closes the connection after one reply.
  text += "Connection: close\r\n\r\n";
  return text + reply.body;
}

} // namespace

LoopbackServer::LoopbackServer() : LoopbackServer(DEFAULT_PAGE) {}

LoopbackServer::LoopbackServer(const std::string& page)
    : LoopbackServer(Site([page](const std::string&) { return HttpReply{.body = page}; })) {}

LoopbackServer::LoopbackServer(Site site) : m_site(std::move(site)) {
  if (listen_on_loopback())
    m_thread = std::thread([this] { serve(); });
}

// The kernel completes connections up to the backlog without an accept, so a client connects and
// then waits for an answer.
LoopbackServer::LoopbackServer(Silent) {
  (void)listen_on_loopback();
}

bool LoopbackServer::listen_on_loopback() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads back which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_fd, 16) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_fd);
    // Makes ok() false and keeps the destructor from closing the descriptor again.
    m_fd = -1;
    return false;
  }
  m_port = ntohs(address.sin_port);
  return true;
}

LoopbackServer::~LoopbackServer() {
  m_stop = true;
  // The thread polls m_fd, so it has to end before the descriptor is closed.
  if (m_thread.joinable())
    m_thread.join();
  if (m_fd >= 0)
    ::close(m_fd);
}

std::string LoopbackServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string LoopbackServer::localhost_origin() const {
  return "http://localhost:" + std::to_string(m_port);
}

std::vector<std::string> LoopbackServer::paths() const {
  std::lock_guard lock(m_paths_mutex);
  return m_paths;
}

int LoopbackServer::count(const std::string& path) const {
  std::lock_guard lock(m_paths_mutex);
  // Matches the whole path with its query: "/a" does not count "/a?b".
  return static_cast<int>(std::count(m_paths.begin(), m_paths.end(), path));
}

void LoopbackServer::serve() {
  while (!m_stop) {
    // Polling with a short time-out lets the destructor stop the thread.
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0)
      continue;
    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    // Read the request head; only its path matters.
    char buffer[4096];
    std::string head;
    // Also stops at the size limit, after two seconds of silence or when the client closes;
    // whatever arrived by then is still answered.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 2000) <= 0)
        break;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // A connection that sent nothing is neither counted nor answered.
    if (!head.empty()) {
      const std::string path = request_path(head);
      {
        std::lock_guard lock(m_paths_mutex);
        // Noted before the reply goes out, so a test that has seen the page load finds its path
        // here.
        m_paths.push_back(path);
      }
      m_requests += 1;
      // Called without the lock, so a site may itself use paths() or count().
      const std::string response = response_text(m_site(path));
      std::size_t sent = 0;
      while (sent < response.size()) {
        const ssize_t n =
            ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(client);
  }
}

} // namespace zv::webkit_test
