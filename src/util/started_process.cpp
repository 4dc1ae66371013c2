/*
 * Starts a program with posix_spawn and later collects its exit status and the start of its
 * standard error. start() gives the object the child's pid and the pipe's read end; wait() drains
 * that pipe to its end and then polls for the exit, both under one deadline. A positive m_pid
 * means a child still to be reaped, so the paths that finish with it set m_pid to -1, and the
 * destructor and move assignment kill a child that is left.
 */
#include "util/started_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace zv {

namespace {

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// A signal can interrupt waitpid before the child has ended, so EINTR tries again; other failures
// come back as the error number.
int reap(pid_t pid, int& wait_status) {
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}

} // namespace

Result<StartedProcess> StartedProcess::start(const std::vector<std::string>& argv) {
  if (argv.empty())
    return make_error("no program to start");
  int pipe_fds[2] = {-1, -1};
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return make_error(std::string("cannot create pipe: ") + std::strerror(errno));
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  SpawnActions spawn_actions;
  posix_spawn_file_actions_t* actions = &spawn_actions.actions;
  posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  // The copy made by dup2 lacks close-on-exec, so it survives the exec while the pipe's own
  // descriptors close.
  posix_spawn_file_actions_adddup2(actions, write_end.get(), 2);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message is built from rc and not from
  // errno.
  const int rc = ::posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ);
  if (rc != 0)
    return make_error(argv[0] + ": " + std::strerror(rc));
  // Only the child holds the write end now, so reading ends when it does.
  write_end.reset();
  return StartedProcess(pid, std::move(read_end));
}

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_errors(std::move(other.m_errors)) {}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
  if (this != &other) {
    // Without this, overwriting m_pid would leave the old child running with nobody to reap it.
    kill_and_reap();
    m_pid = std::exchange(other.m_pid, -1);
    m_errors = std::move(other.m_errors);
  }
  return *this;
}

StartedProcess::~StartedProcess() {
  kill_and_reap();
}

void StartedProcess::kill_and_reap() {
  // This also keeps kill() from getting 0 or -1, which would signal a whole group of processes.
  if (m_pid <= 0)
    return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  (void)reap(m_pid, status);
  m_pid = -1;
  m_errors.reset();
}

Result<ProcessOutcome> StartedProcess::wait(std::chrono::milliseconds limit) {
  if (m_pid <= 0)
    return make_error("the program was already waited for");
  ProcessOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[1024];
  for (;;) {
    // Worked out anew on each pass, so signals and steady output cannot stretch the limit. The
    // cast rounds down: 0.6 ms left counts as 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill_and_reap();
      return make_error("it did not end within " + std::to_string(limit.count()) + " ms");
    }
    pollfd watched{m_errors.get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0) {
      const int error = errno;
      kill_and_reap();
      return make_error(std::strerror(error));
    }
    if (ready == 0)
      continue;
    const ssize_t n = ::read(m_errors.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      break;
    // Bytes past the cap are still read, then dropped, so the child does not block on a full pipe.
    // With 4000 bytes kept and 1024 read, room is 96.
    const std::size_t room = MAX_ERROR_BYTES - std::min(outcome.output.size(), MAX_ERROR_BYTES);
    outcome.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  m_errors.reset();
  // Standard error may close before the program ends; the limit still holds.
  for (;;) {
    // Asked before the deadline is checked, so a program that has already ended still yields its
    // outcome.
    const pid_t done = ::waitpid(m_pid, &outcome.wait_status, WNOHANG);
    if (done == m_pid) {
      m_pid = -1;
      return outcome;
    }
    if (done < 0 && errno != EINTR) {
      const int error = errno;
      m_pid = -1;
      return make_error(std::strerror(error));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap();
      return make_error("it did not end within " + std::to_string(limit.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace zv
