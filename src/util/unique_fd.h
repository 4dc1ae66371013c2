#pragma once

// An owning file descriptor: closed once, when its owner goes away.

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace zv {

class UniqueFd {
public:
  UniqueFd() = default;
  // Takes over `fd`; a negative value owns nothing.
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other)
      reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  // Closes the descriptor held, if any, and takes over `fd`.
  void reset(int fd = -1) {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = fd;
  }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(m_fd, -1); }

private:
  int m_fd = -1;
};

// Writes all of `data`, again after an interrupting signal; 0, or the error
// number of the write that failed.
inline int write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    if (n == 0)
      return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

} // namespace zv
