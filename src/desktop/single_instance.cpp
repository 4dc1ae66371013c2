#include "desktop/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "desktop/rendezvous.h"
#include "util/log.h"

namespace zv::desktop {

namespace {

constexpr std::size_t WRITE_BUFFER_BYTES = 8 * 1024;

bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// The socket's folder is the user's own, but root, or a folder that was
// loosened by hand, can still put another user at the other end: hand-offs
// carry paths and links of the user, so the peer is checked as well.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return false;
  }
  return cred.uid == ::geteuid();
}

// Sends everything through a buffer of 8 KiB; the error number on failure.
int send_all(int fd, const std::string& message) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const std::size_t chunk = std::min(WRITE_BUFFER_BYTES, message.size() - sent);
    const ssize_t n = ::send(fd, message.data() + sent, chunk, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    sent += static_cast<std::size_t>(n);
  }
  return 0;
}

ProbeResult take_over(const std::string& path, const sockaddr_un& addr, ListenerLimits limits) {
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    return {};
  }
  // Owner-only before listen(): until then a connect is refused anyway, so no
  // other user can slip in between the two calls.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    return {};
  }
  return {ProbeOutcome::Listening,
          std::make_shared<SingleInstanceListener>(fd.release(), path, limits)};
}

} // namespace

ProbeResult probe_single_instance(const std::string& path, const HandoffMessage& message,
                                  ListenerLimits limits) {
  sockaddr_un addr{};
  if (!make_address(path, addr)) {
    return {};
  }
  int error = 0;
  {
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      return {};
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      if (!peer_is_same_user(fd.get())) {
        return {};
      }
      error = send_all(fd.get(), encode_handoff(message));
      if (error == 0) {
        return {ProbeOutcome::HandedOff, nullptr};
      }
    } else {
      error = errno;
    }
  }
  // The failed connection is closed before the socket's name is taken over.
  if (error == ENOENT || error == ECONNREFUSED) {
    return take_over(path, addr, limits);
  }
  return {};
}

ProbeResult probe_this_launch(std::string_view identifier, int argc, const char* const* argv,
                              std::string& path) {
  auto place = user_rendezvous_path(identifier);
  if (!place) {
    path.clear();
    return {};
  }
  path = *place;
  return probe_single_instance(
      path, HandoffMessage{handoff_args(argc, argv), handoff_cwd(), handoff_activation_token()});
}

void remove_rendezvous(const std::string& path) {
  ::unlink(path.c_str());
}

SingleInstanceListener::SingleInstanceListener(int fd, std::string path, ListenerLimits limits)
    : m_fd(fd), m_path(std::move(path)), m_limits(limits) {}

void SingleInstanceListener::stop() {
  m_stopping = true;
  // Wakes a blocked accept() on Linux; the descriptor itself stays open until
  // the listener is destroyed so no other socket can take its number.
  ::shutdown(m_fd.get(), SHUT_RDWR);
}

void SingleInstanceListener::run(const Callback& callback) {
  while (!m_stopping) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const UniqueFd connection(
        ::accept4(m_fd.get(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC));
    if (!connection) {
      if (m_stopping) {
        return;
      }
      if (errno != EINTR && errno != ECONNABORTED) {
        // Out of descriptors or memory: pause instead of spinning on the error.
        log::warning("hand-off",
                     std::string("cannot take a second launch's call: ") + std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    if (addr.ss_family == AF_UNIX && peer_is_same_user(connection.get())) {
      serve(connection.get(), callback);
    } else {
      log::warning("hand-off", "a call from a process of another user was refused");
    }
  }
}

void SingleInstanceListener::serve(int connection, const Callback& callback) const {
  const auto deadline = std::chrono::steady_clock::now() + m_limits.receive_deadline;
  std::string bytes;
  char buffer[WRITE_BUFFER_BYTES];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      log::warning("hand-off", "a second launch's message was dropped: it did not end in time");
      return;
    }
    pollfd pfd{connection, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      log::warning("hand-off", ready == 0 ? "a second launch's message was dropped: it did not "
                                            "end in time"
                                          : std::string("a second launch's message was dropped: ") +
                                                std::strerror(errno));
      return;
    }
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      log::warning("hand-off",
                   std::string("a second launch's message was dropped: ") + std::strerror(errno));
      return;
    }
    if (n == 0) {
      break;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > m_limits.max_message_bytes) {
      log::warning("hand-off", "a second launch's message was dropped: it is too large");
      return;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  const auto message = decode_handoff(bytes);
  if (!message) {
    log::warning("hand-off", "a second launch's message was dropped: it is not valid UTF-8 text");
    return;
  }
  try {
    callback(*message);
  } catch (...) {
    // The callback's own failures end with it; the loop serves the next launch.
    log::caught("hand-off", "acting on a second launch's message");
  }
}

} // namespace zv::desktop
