/*
 * Tries a new build's launcher in a forked child and turns the way it ends into a Status. The
 * account from check_account is meant to be passed to run_start_check, whose child switches to it
 * before execve. The parent polls the child until it ends or the limit passes. A failed setup step
 * in the child reaches the parent only as an exit status, which describe puts into the error text.
 */
#include "update/start_check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "update/helper_entry.h"

extern char** environ;

namespace zv::update {
namespace {

constexpr uid_t NOBODY = 65534;

// The status a child reports when it could not become the account or start
// the launcher: the shell's own "cannot execute".
constexpr int CANNOT_START = 126;

std::string describe(int status) {
  if (WIFEXITED(status))
    return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

} // namespace

std::optional<CheckAccount> check_account() {
  if (::geteuid() != 0)
    return std::nullopt;
  uid_t uid = NOBODY;
  if (const char* caller = std::getenv("PKEXEC_UID")) {
    uid_t parsed = 0;
    const auto [end, ec] = std::from_chars(caller, caller + std::strlen(caller), parsed);
    // The whole value must be a number: "1000" is taken, while "1000x" or "0" leaves NOBODY, so
    // the check never runs as root.
    if (ec == std::errc() && *end == '\0' && parsed != 0)
      uid = parsed;
  }
  gid_t gid = NOBODY;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // When the lookup fails or finds no entry, the uid is kept and the group stays NOBODY.
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    gid = found->pw_gid;
  return CheckAccount{uid, gid};
}

Status run_start_check(const std::filesystem::path& launcher,
                       const std::optional<CheckAccount>& account,
                       std::chrono::milliseconds limit) {
  // Everything the child needs is made before the fork: after it, only calls
  // that are safe in a copy of a threaded process may run.
  const std::string path = launcher.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(ZV_CHECK_START_FLAG),
                        nullptr};
  const pid_t pid = ::fork();
  if (pid < 0)
    return make_error(std::string("cannot start the new build's check: ") + std::strerror(errno));
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
      ::_exit(CANNOT_START);
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 ||
                    ::setuid(account->uid) != 0)) {
      ::_exit(CANNOT_START);
    }
    ::execve(argv[0], argv, environ);
    ::_exit(errno == ENOENT ? 127 : CANNOT_START);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      break;
    if (done < 0 && errno != EINTR)
      return make_error(std::string("lost the new build's check: ") + std::strerror(errno));
    // Tested after waitpid, so a child that has already ended is judged by its status even past
    // the limit.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return make_error("the new build did not start within " + std::to_string(limit.count()) +
                        " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A missing launcher, for example, gives "exit status 127".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return make_error("the new build cannot start: its launcher ended with " + describe(status));
  return {};
}

} // namespace zv::update
