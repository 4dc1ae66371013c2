/*
 * Carries the outcome of a trial build's last start from one process to the next in a small text
 * file, and turns it into a decision. write_attempt and read_attempt are the two ends of the
 * format, plan_start and judge_start decide without touching a file, and the note functions store
 * what the shell knows. A record counts only when both its bundle and its trial match, so one left
 * by an earlier update decides nothing.
 */
#include "update/trial/start_attempts.h"

#include <sys/wait.h>

#include <charconv>

#include "update/trial/crash_signal.h"
#include "update/trial/kept_copy.h"
#include "util/file_read.h"
#include "util/file_write.h"
#include "util/log.h"
#include "util/xdg.h"

namespace zv::update {
namespace fs = std::filesystem;
namespace {

constexpr char RECORD_NAME[] = ".update-trial";
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;
// A count this large is no count the launcher wrote.
constexpr int MAX_STARTS = 1000;

struct StateName {
  AttemptState state;
  std::string_view name;
};
// Writing and parsing share this table, so a new state needs a row here: without one, name_of
// stores it as "started" and it is read back as a silent start.
constexpr StateName STATE_NAMES[] = {{AttemptState::Started, "started"},
                                     {AttemptState::Ended, "ended"},
                                     {AttemptState::Revealed, "revealed"},
                                     {AttemptState::Failed, "failed"}};

std::string_view name_of(AttemptState state) {
  for (const auto& entry : STATE_NAMES) {
    if (entry.state == state)
      return entry.name;
  }
  return "started";
}

// "started 2", "ended", ...: the state, and for a start the count.
bool parse_state_line(std::string_view line, Attempt& attempt) {
  // Without a space, find gives npos and substr takes the whole line, so "ended" and "started 2"
  // both yield their first word.
  const auto space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  bool known = false;
  for (const auto& entry : STATE_NAMES) {
    if (entry.name == word) {
      attempt.state = entry.state;
      known = true;
    }
  }
  if (!known)
    return false;
  attempt.starts = 1;
  if (space == std::string_view::npos)
    return true;
  // Only a start may carry a count: "ended 1" is refused, while a bare "started" counts as 1.
  if (attempt.state != AttemptState::Started)
    return false;
  const std::string_view count = line.substr(space + 1);
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), attempt.starts);
  // The number must fill the rest of the line and lie in range: "2x", an empty count, 0 and 1001
  // all make the record malformed.
  return ec == std::errc() && end == count.data() + count.size() && attempt.starts >= 1 &&
         attempt.starts <= MAX_STARTS;
}

} // namespace

std::optional<fs::path> attempt_record_path(std::string_view app_identifier) {
  auto data = data_home();
  if (!data)
    return std::nullopt;
  return *data / std::string(app_identifier) / RECORD_NAME;
}

bool is_this_trial(const std::optional<Attempt>& attempt, const fs::path& bundle,
                   const std::string& trial) {
  return attempt && attempt->bundle == bundle && attempt->trial == trial;
}

void record_attempt(const fs::path& path, const Attempt& attempt) {
  if (Status s = write_attempt(path, attempt); !s)
    log::warning("update", "cannot record the start of the build on trial: " + s.error().message);
}

std::optional<Attempt> read_attempt(const fs::path& path) {
  const auto text = read_small_regular_file(path, MAX_RECORD_BYTES);
  if (!text)
    return std::nullopt;
  // The state, the trial, then the bundle path, which may hold any byte but
  // NUL and so comes last.
  const auto first = text->find('\n');
  // With no newline at all, first + 1 would wrap round to 0, so the second search is skipped.
  const auto second = first == std::string::npos ? first : text->find('\n', first + 1);
  if (second == std::string::npos)
    return std::nullopt;
  Attempt attempt;
  if (!parse_state_line(std::string_view(*text).substr(0, first), attempt))
    return std::nullopt;
  attempt.trial = text->substr(first + 1, second - first - 1);
  attempt.bundle = text->substr(second + 1);
  return attempt;
}

Status write_attempt(const fs::path& path, const Attempt& attempt) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string state(name_of(attempt.state));
  if (attempt.state == AttemptState::Started)
    state += " " + std::to_string(attempt.starts);
  // The trial text must hold no newline, or its tail would be read back as the start of the bundle
  // path. No newline ends the file, because it would become part of that path.
  return replace_file(path, state + "\n" + attempt.trial + "\n" + attempt.bundle.string());
}

StartPlan plan_start(const std::optional<Attempt>& last, const fs::path& bundle,
                     const std::string& trial) {
  if (!is_this_trial(last, bundle, trial))
    return StartPlan::Keep;
  switch (last->state) {
  case AttemptState::Revealed:
    return StartPlan::Run;
  case AttemptState::Ended:
    return StartPlan::Keep;
  case AttemptState::Failed:
    return StartPlan::RollBack;
  case AttemptState::Started:
    // With the limit of 2, a record of "started 1" still allows another start and "started 2"
    // rolls back.
    return last->starts >= SILENT_STARTS_LIMIT ? StartPlan::RollBack : StartPlan::Keep;
  }
  return StartPlan::Keep;
}

StartVerdict judge_start(int status, bool was_revealed) {
  // Tested before the status, so that a crash after the main window appeared does not fail the
  // trial.
  if (was_revealed)
    return StartVerdict::Passed;
  if (WIFEXITED(status))
    return WEXITSTATUS(status) == 0 ? StartVerdict::EndedByUser : StartVerdict::Fails;
  if (WIFSIGNALED(status) && !is_crash_signal(WTERMSIG(status)))
    return StartVerdict::EndedFromOutside;
  return StartVerdict::Fails;
}

void note_revealed(const fs::path& bundle, const std::string& trial, const fs::path& path) {
  if (trial.empty())
    return;
  // Recorded before the trial is ended: when end_trial has to leave the kept copy in place, the
  // next plan_start still answers Run.
  record_attempt(path, Attempt{AttemptState::Revealed, 1, trial, bundle});
  end_trial(bundle, trial);
}

void note_clean_exit(const fs::path& bundle, const std::string& trial, const fs::path& path) {
  if (trial.empty())
    return;
  const auto last = read_attempt(path);
  // Only an open start becomes Ended, so an exit after the reveal cannot undo Revealed. Ended also
  // breaks the row of silent starts.
  if (is_this_trial(last, bundle, trial) && last->state == AttemptState::Started)
    record_attempt(path, Attempt{AttemptState::Ended, 1, trial, bundle});
}

} // namespace zv::update
