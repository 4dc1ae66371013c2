#pragma once

// An owning file descriptor: closed once, when its owner goes away.

#include <unistd.h>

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

} // namespace zv
