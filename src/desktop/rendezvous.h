#pragma once

// Where the single-instance socket lives. Each user has a running copy of
// their own, so the socket sits in a folder of that user which no other user
// can create, replace or write into: another user can then neither take the
// name first (and receive this user's links) nor keep this user from it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/xdg.h"

namespace zv::desktop {

// The socket's file name: the identifier with every '.' and '-' turned into
// '_', then "_si.sock".
std::string rendezvous_file_name(std::string_view identifier);

// The folder that holds it, in this order:
// - $XDG_RUNTIME_DIR, when it is an absolute path to a folder that belongs to
//   this user and is closed to everyone else (a value inherited from another
//   user's session, as `su` leaves it, fails that and is passed over);
// - else `<home>/.cache/<file stem>-<uid>`, made owner-only when missing, in
//   the user's home folder: $HOME when it is a folder of this user that no
//   one else may write to, else the user database's home under the same
//   rule. Only this user can make a folder there, so no other user can have
//   taken the name first. One that already exists is used only when it is a
//   real folder (not a link), belongs to this user and is closed to everyone
//   else.
struct RendezvousPlaces {
  EnvLookup env = process_env;
  std::function<std::optional<std::filesystem::path>()> database_home = user_database_home;
};

// The socket's full path, or why there is no safe place for it (the launch
// then runs without hand-off).
Result<std::string> user_rendezvous_path(std::string_view identifier,
                                         const RendezvousPlaces& places = {});

// Whether `path` is a folder of this user that no one else may enter or
// change. `follow_link` allows `path` itself to be a symbolic link.
Status check_private_folder(const std::string& path, bool follow_link);

} // namespace zv::desktop
