#pragma once

// Making the shell the desktop's handler of a URL scheme: a desktop entry in
// the user's applications folder that declares x-scheme-handler/<protocol>,
// made the default through xdg-mime.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/mime_handler.h"
#include "util/process.h"
#include "util/result.h"

namespace zv::desktop {

// Where the entry goes and what runs the helper; the defaults describe the
// running process, tests point them elsewhere.
struct SchemeRegistrar {
  std::filesystem::path applications_dir; // $XDG_DATA_HOME/applications
  std::filesystem::path mimeapps_list;    // $XDG_CONFIG_HOME/mimeapps.list
  std::string executable;                 // what Exec= starts
  std::string entry_prefix;               // file name: <prefix>-<protocol>-handler.desktop
  std::string product_name;
  // Where the desktop looks up the handler the user chose.
  MimeSearchPaths search;
  std::function<Result<ProcessOutcome>(const std::vector<std::string>&, bool)> run = run_quietly;

  static Result<SchemeRegistrar> for_this_process(std::string entry_prefix,
                                                  std::string product_name);
};

// A scheme as RFC 3986 spells it: a letter, then letters, digits, "+", "-" or
// ".". Anything else is refused before it can reach a file or a command.
bool is_valid_scheme(std::string_view protocol);

// Quotes one Exec= argument by the Desktop Entry rules, including
// the string-value escaping that is applied to the key's value afterwards.
std::string quote_exec_argument(std::string_view arg);

std::string desktop_entry_name(const SchemeRegistrar& registrar, std::string_view protocol);
std::string scheme_handler_entry(const SchemeRegistrar& registrar, std::string_view protocol);

inline constexpr char SHELL_ENTRY_PREFIX[] = "duvidozad-desktop";

Status register_scheme(const SchemeRegistrar& registrar, std::string_view protocol);

// True when `desktop_id` names an entry of this shell: the handler entry it
// writes (whatever executable path an older copy put there) or the entry its
// package installs.
bool is_shell_entry(const SchemeRegistrar& registrar, std::string_view protocol,
                    std::string_view desktop_id);

// What setup does on every launch: registers the scheme only when no
// application handles it yet or the one that does is an entry of this shell,
// so a handler the user picked is never replaced. An install that laid its own
// desktop entry claiming the scheme (the Debian package's under
// /usr/share/applications, the tarball's install script's in the user's
// folder) needs no entry of the user's: nothing is written then, and the
// user's mimeapps.list is left as it is, so that removing the install leaves
// no link pointing at a program that is gone. True when it registered.
Result<bool> claim_scheme(const SchemeRegistrar& registrar, std::string_view protocol);
Status unregister_scheme(const SchemeRegistrar& registrar, std::string_view protocol);
Result<bool> is_scheme_registered(const SchemeRegistrar& registrar, std::string_view protocol);

// The deep-link component's operations for this process (entry prefix
// SHELL_ENTRY_PREFIX, the running executable, the user's XDG folders). They
// run a helper program and wait for it, so they belong on a worker thread.
// register_schemes is setup's: it claims each scheme (see claim_scheme); the
// others are the explicit page commands.
Status register_schemes(const std::vector<std::string_view>& schemes,
                        std::string_view product_name);
Status register_protocol(std::string_view protocol, std::string_view product_name);
Status unregister_protocol(std::string_view protocol);
Result<bool> is_protocol_registered(std::string_view protocol);

} // namespace zv::desktop
