#include "desktop/rendezvous.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zv::desktop {

namespace {

std::string file_stem(std::string_view identifier) {
  std::string stem;
  for (const char c : identifier) {
    stem += (c == '.' || c == '-') ? '_' : c;
  }
  return stem;
}

bool fits_socket_address(const std::string& path) {
  return path.size() < sizeof(sockaddr_un{}.sun_path);
}

// A folder of this user, which may be open to read but that only this user
// may write into (`path` may be a link to it).
Status check_closed_to_writers(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return make_error(path + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    return make_error(path + ": not a folder");
  }
  if (st.st_uid != ::geteuid()) {
    return make_error(path + ": belongs to another user");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return make_error(path + ": others may write to it");
  }
  return {};
}

// $HOME when it is the user's own, else the user database's home.
Result<std::string> user_home(const RendezvousPlaces& places) {
  std::string why = "no home folder";
  if (auto home = absolute_env(places.env, "HOME")) {
    auto checked = check_closed_to_writers(*home);
    if (checked)
      return *home;
    why = checked.error().message;
  }
  if (auto home = places.database_home(); home && home->is_absolute()) {
    auto checked = check_closed_to_writers(home->string());
    if (checked)
      return home->string();
    why = checked.error().message;
  }
  return make_error(why);
}

} // namespace

std::string rendezvous_file_name(std::string_view identifier) {
  return file_stem(identifier) + "_si.sock";
}

Status check_private_folder(const std::string& path, bool follow_link) {
  struct stat st {};
  if ((follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    return make_error(path + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    return make_error(path + ": not a folder");
  }
  if (st.st_uid != ::geteuid()) {
    return make_error(path + ": belongs to another user");
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return make_error(path + ": open to other users");
  }
  return {};
}

Result<std::string> user_rendezvous_path(std::string_view identifier,
                                         const RendezvousPlaces& places) {
  const std::string name = rendezvous_file_name(identifier);
  if (auto runtime = absolute_env(places.env, "XDG_RUNTIME_DIR")) {
    const std::string path = *runtime + "/" + name;
    if (check_private_folder(*runtime, true) && fits_socket_address(path)) {
      return path;
    }
  }
  auto home = user_home(places);
  if (!home)
    return home.error();
  // The cache folder may be a link the user made to another disk; whatever
  // it leads to must be the user's alone to change, as the home folder is.
  const std::string cache = *home + "/.cache";
  if (::mkdir(cache.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return make_error(cache + ": " + std::strerror(errno));
  }
  if (auto checked = check_closed_to_writers(cache); !checked) {
    return checked.error();
  }
  const std::string folder =
      cache + "/" + file_stem(identifier) + "-" + std::to_string(::geteuid());
  // mkdir never follows a link in the last component, and nobody else may
  // change the folder it is made in; so what is checked below stays what is
  // used.
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return make_error(folder + ": " + std::strerror(errno));
  }
  if (auto checked = check_private_folder(folder, false); !checked) {
    return checked.error();
  }
  const std::string path = folder + "/" + name;
  if (!fits_socket_address(path)) {
    return make_error(path + ": too long for a socket address");
  }
  return path;
}

} // namespace zv::desktop
