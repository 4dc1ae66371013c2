#pragma once

// Replacing the bundle with administrator rights, for a bundle whose folder
// the user cannot write.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "update/bundle/root_only.h"
#include "util/result.h"

namespace zv::update {

class PrivilegedInstaller {
public:
  virtual ~PrivilegedInstaller() = default;
  // Installs the signed `archive` of the offered `version` in place of
  // `bundle`, asking the user for administrator rights.
  virtual Status install(std::string_view archive, std::string_view signature,
                         std::string_view version, const std::filesystem::path& bundle) = 0;
};

struct PkexecSettings {
  std::string pkexec = "/usr/bin/pkexec";
  // The bundle's own launcher, which pkexec runs as root in its helper mode.
  std::filesystem::path helper;
  // Where the downloaded archive waits for the helper; empty means the
  // system temporary directory.
  std::filesystem::path temp_root;
  // Decides whether root may run a file; tests replace it, since their
  // scratch folders are never root's alone.
  std::function<Status(const std::filesystem::path&)> check_trusted;
};

// The Linux form: the archive goes to a private file, and pkexec runs the
// bundle's own helper with that file, the signature, the offered version and
// the bundle path as separate arguments. The helper trusts none of them: it
// checks the signature and its signed comment again with the key, version
// and floor of its own build and accepts only the bundle it belongs to.
std::unique_ptr<PrivilegedInstaller> make_pkexec_installer(PkexecSettings settings);

// The argument vector the pkexec installer starts.
std::vector<std::string> pkexec_argv(const std::string& pkexec, const std::filesystem::path& helper,
                                     const std::filesystem::path& archive,
                                     std::string_view signature, std::string_view version,
                                     const std::filesystem::path& bundle);

// One POSIX shell word that stands for `text` exactly.
std::string shell_quote(std::string_view text);

// The macOS form: an AppleScript `do shell script ... with administrator
// privileges` whose shell command moves the bundle aside to `saved`, moves
// `updated` into its place, puts the saved bundle back if that fails, and
// removes the saved copy only once the new one is in place. Every path is
// quoted as a single word, and the string literal escapes backslashes,
// double quotes and line breaks.
std::string build_admin_move_applescript(const std::string& bundle, const std::string& updated,
                                         const std::string& saved);

} // namespace zv::update
