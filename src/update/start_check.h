#pragma once

// Running a new build's launcher once before it is put in place, so that a
// build which cannot start on this machine (a launcher the system cannot
// execute, a library it needs missing here, one of its own libraries that
// does not load) is never installed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "util/result.h"

namespace zv::update {

// The account a check runs as when the caller is root: the privileged helper
// never runs code of the new build with its own rights.
struct CheckAccount {
  uid_t uid;
  gid_t gid;
};

// The unprivileged account for a check started by root: the user pkexec
// names as its caller (PKEXEC_UID), else nobody. None when not root.
std::optional<CheckAccount> check_account();

// How long a check may take; a launcher that neither loads nor fails by then
// is taken as one that cannot start.
inline constexpr std::chrono::seconds START_CHECK_LIMIT{30};

// Runs `launcher` with the start-check flag (see helper_entry.h), as
// `account` when one is given, with its standard streams on the null device,
// and waits for it. Succeeds when it exits with status 0 within the limit.
Status run_start_check(const std::filesystem::path& launcher,
                       const std::optional<CheckAccount>& account,
                       std::chrono::milliseconds limit = START_CHECK_LIMIT);

} // namespace zv::update
