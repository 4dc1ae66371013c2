#include "util/process.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "util/unique_fd.h"

#ifdef __linux__
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

extern char** environ;

namespace zv {

bool ProcessOutcome::success() const {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

int ProcessOutcome::exit_code() const {
  if (WIFEXITED(wait_status))
    return WEXITSTATUS(wait_status);
  return 128 + (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
}

std::string ProcessOutcome::describe() const {
  if (WIFEXITED(wait_status))
    return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status))
    return "signal: " + std::to_string(WTERMSIG(wait_status));
  return "wait status: " + std::to_string(wait_status);
}

std::string describe_command(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& arg : argv) {
    if (!text.empty())
      text += ' ';
    text += '"';
    for (const char c : arg) {
      if (c == '"' || c == '\\')
        text += '\\';
      text += c;
    }
    text += '"';
  }
  return text;
}

namespace {

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

enum class Lookup { as_given, search_path };

// Starts the program; 0 and its id, or the error number.
int spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
          Lookup lookup, pid_t& pid) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return lookup == Lookup::search_path
             ? ::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ)
             : ::posix_spawn(&pid, args[0], actions, nullptr, args.data(), environ);
}

// Waits for the program to end; 0 and its wait status, or the error number.
int wait_for(pid_t pid, int& wait_status) {
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}

} // namespace

Result<int> start_process(const std::vector<std::string>& argv) {
  if (argv.empty())
    return make_error("no program to start");
  pid_t pid = 0;
  if (const int rc = spawn(argv, nullptr, Lookup::as_given, pid); rc != 0)
    return make_error("failed to start " + argv[0] + ": " + std::strerror(rc));
  return static_cast<int>(pid);
}

Result<int> run_and_wait(const std::vector<std::string>& argv) {
  auto pid = start_process(argv);
  if (!pid)
    return pid.error();
  ProcessOutcome outcome;
  if (const int rc = wait_for(*pid, outcome.wait_status); rc != 0)
    return make_error("failed to wait for " + argv[0] + ": " + std::strerror(rc));
  return outcome.exit_code();
}

void run_at_idle_priority(const std::function<void()>& work) {
  std::thread idle([&work] {
    // On Linux the policy belongs to the calling thread alone; the programs
    // it starts inherit it. Where the policy is missing, the lowest nice
    // value does nearly as well.
    const sched_param none{};
    if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0)
      (void)::setpriority(PRIO_PROCESS, 0, 19);
    work();
  });
  idle.join();
}

Result<ProcessOutcome> run_quietly(const std::vector<std::string>& argv, bool capture_output) {
  if (argv.empty())
    return make_error("no program given");
  UniqueFd read_end, write_end;
  if (capture_output) {
    int pipe_fds[2] = {-1, -1};
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
      return make_error(std::strerror(errno));
    read_end = UniqueFd(pipe_fds[0]);
    write_end = UniqueFd(pipe_fds[1]);
  }
  SpawnActions spawn_actions;
  posix_spawn_file_actions_t* actions = &spawn_actions.actions;
  posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture_output)
    posix_spawn_file_actions_adddup2(actions, write_end.get(), 1);
  else
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);

  pid_t pid = 0;
  const int rc = spawn(argv, actions, Lookup::search_path, pid);
  // Only the child may hold the write end now, so that reading ends when it does.
  write_end.reset();
  if (rc != 0)
    return make_error(std::strerror(rc));

  ProcessOutcome outcome;
  if (capture_output) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    read_end.reset();
  }
  if (const int error = wait_for(pid, outcome.wait_status); error != 0)
    return make_error(std::strerror(error));
  return outcome;
}

namespace {

// Only async-signal-safe calls below: the caller may have other threads
// running, so the forked children may do nothing else before exec.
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
  // Keep the caller's sockets and files out of the program. Older kernels lack
  // the flag; the program then merely inherits them.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  execv(program, argv);
  const int error = errno;
  (void)!write(error_fd, &error, sizeof error);
  _exit(127);
}

} // namespace

Status launch_detached(const std::string& program, const std::string& argument) {
  if (program.empty() || program.front() != '/')
    return make_error("launcher program must be an absolute path: " + program);
  // Built before forking: the children may not allocate.
  std::string program_copy = program;
  std::string argument_copy = argument;
  char* argv[] = {program_copy.data(), argument_copy.data(), nullptr};

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) and the parent reads end of file.
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0)
    return make_error(std::string("cannot create pipe: ") + std::strerror(errno));
  UniqueFd read_end(error_pipe[0]);
  UniqueFd write_end(error_pipe[1]);

  const pid_t child = fork();
  if (child < 0)
    return make_error(std::string("cannot fork: ") + std::strerror(errno));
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

  write_end.reset();
  // The intermediate child ends at once; reaping it leaves no zombie and
  // hands the grandchild to init.
  int wait_status = 0;
  (void)wait_for(child, wait_status);

  int child_error = 0;
  ssize_t got = 0;
  do {
    got = read(read_end.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);

  if (got == static_cast<ssize_t>(sizeof child_error))
    return make_error("cannot start " + program + ": " + std::strerror(child_error));
  return {};
}

} // namespace zv
