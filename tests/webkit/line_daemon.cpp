#include "webkit/line_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace zv::webkit_test {

LineDaemon start_line_daemon(std::vector<std::string> argv) {
  LineDaemon daemon;
  int fds[2];
  if (argv.empty() || ::pipe(fds) != 0)
    return daemon;
  const std::string fd = std::to_string(fds[1]);
  for (auto& arg : argv) {
    if (const auto at = arg.find("{fd}"); at != std::string::npos)
      arg.replace(at, 4, fd);
  }
  daemon.pid = ::fork();
  if (daemon.pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return daemon;
  }
  if (daemon.pid == 0) {
    ::close(fds[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Such programs talk of what they try on the way (displays taken, limits
    // they may not raise in a container); the test has no use for it.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0)
      ::dup2(quiet, STDERR_FILENO);
    std::vector<char*> args;
    for (auto& arg : argv)
      args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n')
    daemon.line += c;
  ::close(fds[0]);
  return daemon;
}

} // namespace zv::webkit_test
