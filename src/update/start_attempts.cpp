#include "update/start_attempts.h"

#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

#include "update/helper_entry.h"
#include "update/kept_copy.h"
#include "util/file_write.h"
#include "util/process.h"
#include "util/xdg.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

constexpr char RECORD_NAME[] = ".update-trial";
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

struct StateName {
  AttemptState state;
  std::string_view name;
};
constexpr StateName STATE_NAMES[] = {{AttemptState::Started, "started"},
                                     {AttemptState::Ended, "ended"},
                                     {AttemptState::Revealed, "revealed"}};

std::string_view name_of(AttemptState state) {
  for (const auto& entry : STATE_NAMES) {
    if (entry.state == state)
      return entry.name;
  }
  return "started";
}

bool is_this_trial(const std::optional<Attempt>& attempt, const fs::path& bundle,
                   const std::string& trial) {
  return attempt && attempt->bundle == bundle && attempt->trial == trial;
}

// Starts the restored previous build in place of the failed one.
void start_previous(const Successor& successor) {
  (void)start_process(successor.argv);
}

} // namespace

std::optional<fs::path> attempt_record_path(std::string_view app_identifier) {
  auto data = data_home();
  if (!data)
    return std::nullopt;
  return *data / std::string(app_identifier) / RECORD_NAME;
}

std::optional<Attempt> read_attempt(const fs::path& record) {
  std::ifstream in(record, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text;
  text.resize(MAX_RECORD_BYTES + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MAX_RECORD_BYTES)
    return std::nullopt;
  // The state, the trial, then the bundle path, which may hold any byte but
  // NUL and so comes last.
  const auto first = text.find('\n');
  const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos)
    return std::nullopt;
  Attempt attempt;
  const std::string_view state = std::string_view(text).substr(0, first);
  bool known = false;
  for (const auto& entry : STATE_NAMES) {
    if (entry.name == state) {
      attempt.state = entry.state;
      known = true;
    }
  }
  if (!known)
    return std::nullopt;
  attempt.trial = text.substr(first + 1, second - first - 1);
  attempt.bundle = text.substr(second + 1);
  return attempt;
}

Status write_attempt(const fs::path& record, const Attempt& attempt) {
  std::error_code ec;
  fs::create_directories(record.parent_path(), ec);
  return replace_file(record, std::string(name_of(attempt.state)) + "\n" + attempt.trial + "\n" +
                                  attempt.bundle.string());
}

StartDecision check_trial_at_start(const fs::path& bundle, const ProgramFiles& program,
                                   const fs::path& record) {
  const auto trial = trial_of(bundle);
  if (!trial)
    return StartDecision::Run;
  const auto last = read_attempt(record);
  if (is_this_trial(last, bundle, *trial)) {
    if (last->state == AttemptState::Revealed)
      return StartDecision::Run;
    if (last->state == AttemptState::Started) {
      // The last start neither showed the main window nor ended on purpose:
      // it crashed, or ended with a failure.
      auto rolled = put_previous_back(bundle, *trial, program);
      if (rolled && *rolled == RollBack::Done)
        return StartDecision::RolledBack;
      // Nothing could be put back (the kept copy is damaged, or root's
      // password was not given): this build is the only one there is.
    }
  }
  (void)write_attempt(record, Attempt{AttemptState::Started, *trial, bundle});
  return StartDecision::Run;
}

void note_revealed(const fs::path& bundle, const std::string& trial, const fs::path& record) {
  if (trial.empty())
    return;
  (void)write_attempt(record, Attempt{AttemptState::Revealed, trial, bundle});
  end_trial(bundle, trial);
}

void note_clean_exit(const fs::path& bundle, const std::string& trial, const fs::path& record) {
  if (trial.empty())
    return;
  const auto last = read_attempt(record);
  if (is_this_trial(last, bundle, trial) && last->state == AttemptState::Started)
    (void)write_attempt(record, Attempt{AttemptState::Ended, trial, bundle});
}

std::vector<std::string> watcher_argv(const Successor& successor) {
  // The running launcher, whatever has become of its file since it started:
  // the kernel resolves this path to the program of the process it starts.
  std::vector<std::string> argv{"/proc/self/exe", ZV_WATCH_FLAG, successor.bundle.string(),
                                successor.trial};
  argv.insert(argv.end(), successor.argv.begin(), successor.argv.end());
  return argv;
}

Result<Successor> successor_from_args(const std::vector<std::string>& args) {
  if (args.size() < 5 || args[1] != ZV_WATCH_FLAG || args[3].empty())
    return make_error("expected " + std::string(ZV_WATCH_FLAG) + " BUNDLE TRIAL PROGRAM [ARG]...");
  return Successor{args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end())};
}

void watch_successor(const Successor& successor, const ProgramFiles& program,
                     const std::optional<fs::path>& record, std::chrono::milliseconds limit) {
  auto roll_back_and_restart = [&] {
    auto rolled = put_previous_back(successor.bundle, successor.trial, program);
    if (rolled && *rolled == RollBack::Done)
      start_previous(successor);
  };
  auto pid = start_process(successor.argv);
  if (!pid) {
    roll_back_and_restart();
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(*pid, &status, WNOHANG);
    if (done == *pid) {
      // Status 0 is an end on purpose (the user quit before the main window
      // came, or another copy took the launch over).
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        roll_back_and_restart();
      return;
    }
    if (done < 0 && errno != EINTR)
      return;
    // The trial is over: the main window was shown, or the successor's own
    // launcher has already put the previous build back.
    if (trial_of(successor.bundle) != successor.trial)
      return;
    if (record) {
      const auto last = read_attempt(*record);
      if (is_this_trial(last, successor.bundle, successor.trial) &&
          last->state == AttemptState::Revealed) {
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

} // namespace zv::update
