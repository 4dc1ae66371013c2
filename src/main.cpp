// The launcher. A second launch must hand its arguments to the running copy
// and end at once, so this executable loads nothing heavy: it takes the launch
// instant, runs the single-instance probe, and only when this copy is the one
// that runs loads the shell library beside it (GTK, WebKit and the rest).

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "build_settings.h"
#include "desktop/single_instance.h"
#include "launcher_update.h"
#include "shell_entry.h"
#include "splash_entry.h"
#include "update/helper_entry.h"

namespace {

// The release this launcher was built as stays in its file, where
// tools/release-update reads it before it signs a tree.
[[gnu::used]] const char* const release_tag = zv::build::RELEASE_TAG;

std::string own_path() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string own_folder() {
  const std::string exe = own_path();
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string own_name() {
  const std::string exe = own_path();
  return exe.substr(exe.rfind('/') + 1);
}

// Loads a library that lives beside this executable and finds its entry.
void* load_entry(const char* library, const char* entry) {
  const std::string path = own_folder() + "/" + library;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle ? ::dlsym(handle, entry) : nullptr;
}

} // namespace

int main(int argc, char** argv) {
  // Nothing may come before this: the minimum splash time counts from here.
  const auto launch_instant = std::chrono::steady_clock::now();

  // pkexec starts this executable as root to install an update, or to put
  // the previous build back in a folder only root may change. That run is
  // never a launch of the shell: it takes part in no hand-off and loads no
  // toolkit, only the helper beside it.
  if (argc >= 2 && (std::strcmp(argv[1], ZV_UPDATE_HELPER_FLAG) == 0 ||
                    std::strcmp(argv[1], ZV_ROLL_BACK_FLAG) == 0)) {
    auto helper = reinterpret_cast<ZvUpdateHelperMain>(
        load_entry(ZV_UPDATE_HELPER_LIBRARY, ZV_UPDATE_HELPER_ENTRY));
    if (!helper) {
      std::fprintf(stderr, "update helper: %s\n", ::dlerror());
      return 1;
    }
    return helper(argc, argv);
  }
  if (argc >= 2 && std::strcmp(argv[1], ZV_CHECK_START_FLAG) == 0)
    return zv::launcher::check_start(own_folder());

  std::string rendezvous;
  auto probe = zv::desktop::probe_this_launch(zv::build::APP_IDENTIFIER, argc, argv, rendezvous);
  if (probe.outcome == zv::desktop::ProbeOutcome::HandedOff)
    return 0;

  // Only the copy that holds the single-instance role keeps an updated
  // build's trial: it starts the shell in a child and watches how it ends.
  // A build that failed gives way to the previous one, which takes this
  // launch over; the socket goes first so that it can listen there.
  if (probe.outcome == zv::desktop::ProbeOutcome::Listening) {
    const std::string folder = own_folder(), name = own_name();
    const auto trial = zv::launcher::keep_trial(folder, name);
    using Kind = zv::update::TrialOutcome::Kind;
    if (trial.kind == Kind::Exit)
      ::_exit(trial.exit_status);
    if (trial.kind == Kind::RunPrevious) {
      zv::desktop::remove_rendezvous(rendezvous);
      ::execv((folder + "/" + name).c_str(), argv);
      std::fprintf(stderr, "error while running The Zarvio: %s\n", std::strerror(errno));
      return 101;
    }
  }

  // The splash window goes on screen with GTK alone before WebKit is loaded;
  // without the splash library the shell creates the window itself.
  void* splash_window = nullptr;
  if (auto open_splash =
          reinterpret_cast<ZvSplashOpen>(load_entry(ZV_SPLASH_LIBRARY, ZV_SPLASH_ENTRY)))
    splash_window = open_splash();

  auto entry = reinterpret_cast<ZvShellMain>(load_entry(ZV_SHELL_LIBRARY, ZV_SHELL_ENTRY));
  if (!entry) {
    std::fprintf(stderr, "error while running The Zarvio: %s\n", ::dlerror());
    return 101;
  }
  // The listener object stays alive here while the shell library owns the
  // socket through its own handle on the same descriptor.
  static std::shared_ptr<zv::desktop::SingleInstanceListener> keep = probe.listener;
  const int fd = keep ? keep->fd() : -1;
  return entry(argc, argv, launch_instant.time_since_epoch().count(), fd, rendezvous.c_str(),
               splash_window);
}
