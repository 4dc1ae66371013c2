#include "core/launcher.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

namespace zv::core {

namespace {

// Only async-signal-safe calls below: the shell has other threads running, so
// the forked children may do nothing else before exec.
[[noreturn]] void run_grandchild(const char* program, char* const argv[], int error_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    if (null_fd > STDERR_FILENO)
      close(null_fd);
  }
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
  // Keep the shell's sockets and files out of the helper. Older kernels lack
  // the flag; the helper then merely inherits them.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  execv(program, argv);
  const int error = errno;
  (void)!write(error_fd, &error, sizeof error);
  _exit(127);
}

} // namespace

Status launch_detached(const std::string& program, const std::string& argument) {
  if (program.empty() || program.front() != '/') {
    return make_error("launcher program must be an absolute path: " + program);
  }
  // Built before forking: the children may not allocate.
  std::string program_copy = program;
  std::string argument_copy = argument;
  char* argv[] = {program_copy.data(), argument_copy.data(), nullptr};

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) and the parent reads end of file.
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    return make_error(std::string("cannot create pipe: ") + std::strerror(errno));
  }

  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(error_pipe[0]);
    close(error_pipe[1]);
    return make_error(std::string("cannot fork: ") + std::strerror(error));
  }
  if (child == 0) {
    close(error_pipe[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild < 0) {
      const int error = errno;
      (void)!write(error_pipe[1], &error, sizeof error);
      _exit(127);
    }
    if (grandchild == 0)
      run_grandchild(argv[0], argv, error_pipe[1]);
    _exit(0);
  }

  close(error_pipe[1]);
  // The intermediate child ends at once; reaping it leaves no zombie and
  // hands the grandchild to init.
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }

  int child_error = 0;
  ssize_t got = 0;
  do {
    got = read(error_pipe[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close(error_pipe[0]);

  if (got == static_cast<ssize_t>(sizeof child_error)) {
    return make_error("cannot start " + program + ": " + std::strerror(child_error));
  }
  return {};
}

} // namespace zv::core
