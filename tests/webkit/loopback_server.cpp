#include "webkit/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zv::webkit_test {

namespace {

constexpr char DEFAULT_PAGE[] = "<!DOCTYPE html><title>target</title><p>t</p>";

} // namespace

LoopbackServer::LoopbackServer() : LoopbackServer(DEFAULT_PAGE) {}

LoopbackServer::LoopbackServer(const std::string& page)
    : m_response("HTTP/1.1 200 OK\r\n"
                 "Content-Type: text/html; charset=utf-8\r\n"
                 "Content-Length: " +
                 std::to_string(page.size()) +
                 "\r\n"
                 "Connection: close\r\n"
                 "\r\n" +
                 page) {
  if (listen_on_loopback())
    m_thread = std::thread([this] { serve(); });
}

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
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_fd, 16) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_port = ntohs(address.sin_port);
  return true;
}

LoopbackServer::~LoopbackServer() {
  m_stop = true;
  if (m_thread.joinable())
    m_thread.join();
  if (m_fd >= 0)
    ::close(m_fd);
}

std::string LoopbackServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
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
    // Read the request head; its content does not matter, only that it came.
    char buffer[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 2000) <= 0)
        break;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    if (!head.empty()) {
      m_requests += 1;
      std::size_t sent = 0;
      const std::size_t total = m_response.size();
      while (sent < total) {
        const ssize_t n = ::send(client, m_response.data() + sent, total - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(client);
  }
}

} // namespace zv::webkit_test
