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
  const std::string folder =
      places.shared_tmp + "/" + file_stem(identifier) + "-" + std::to_string(::geteuid());
  // mkdir never follows a link in the last component, and the shared folder's
  // sticky bit keeps anyone else from removing or renaming ours once it is
  // there; so what is checked below stays what is used.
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
