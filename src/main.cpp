// The launcher. A second launch must hand its arguments to the running copy
// and end at once, so this executable loads nothing heavy: it takes the launch
// instant, runs the single-instance probe, and only when this copy is the one
// that runs loads the shell library beside it (GTK, WebKit and the rest).

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "build_settings.h"
#include "desktop/single_instance.h"
#include "launcher_update.h"
#include "library_entry.h"
#include "platform/splash_entry.h"
#include "shell_entry.h"
#include "update/bundle/helper_entry.h"
#include "util/executable_path.h"

namespace {

// The release this launcher was built as stays in its file, where
// tools/release-update reads it before it signs a tree.
[[gnu::used]] const char* const release_tag = zv::build::RELEASE_TAG;

// Where this launcher lives and what it is called, as the kernel named it at
// launch; the libraries it loads sit beside it.
struct OwnPath {
  std::string folder = ".";
  std::string name;
};

OwnPath own_path() {
  const auto exe = zv::executable_path();
  if (!exe)
    return {};
  return {exe->parent_path().string(), exe->filename().string()};
}

} // namespace

int main(int argc, char** argv) {
  // Nothing may come before this: the minimum splash time counts from here.
  const auto launch_instant = std::chrono::steady_clock::now();
  // The path of the launch, before anything can move this install aside.
  const OwnPath own = own_path();

  // pkexec starts this executable as root to install an update, or to put
  // the previous build back in a folder only root may change. That run is
  // never a launch of the shell: it takes part in no hand-off and loads no
  // toolkit, only the helper beside it.
  if (argc >= 2 && (std::strcmp(argv[1], ZV_UPDATE_HELPER_FLAG) == 0 ||
                    std::strcmp(argv[1], ZV_ROLL_BACK_FLAG) == 0)) {
    auto helper =
        zv::launcher::load_entry(own.folder, ZV_UPDATE_HELPER_LIBRARY, ZV_UPDATE_HELPER_ENTRY);
    if (!helper) {
      std::fprintf(stderr, "update helper: %s\n", helper.error().message.c_str());
      return 1;
    }
    return reinterpret_cast<ZvUpdateHelperMain>(*helper)(argc, argv);
  }
  if (argc >= 2 && std::strcmp(argv[1], ZV_CHECK_START_FLAG) == 0)
    return zv::launcher::check_start(own.folder);

  std::string rendezvous;
  auto probe = zv::desktop::probe_this_launch(zv::build::APP_IDENTIFIER, argc, argv, rendezvous);
  if (probe.outcome == zv::desktop::ProbeOutcome::HandedOff)
    return 0;

  // Only the copy that holds the single-instance role keeps an updated
  // build's trial: it starts the shell in a child and watches how it ends.
  // A build that failed gives way to the previous one, which takes this
  // launch over; the socket goes first so that it can listen there.
  if (probe.outcome == zv::desktop::ProbeOutcome::Listening) {
    const auto trial = zv::launcher::keep_trial(own.folder, own.name);
    using Kind = zv::update::TrialOutcome::Kind;
    if (trial.kind == Kind::Exit)
      ::_exit(trial.exit_status);
    if (trial.kind == Kind::RunPrevious) {
      zv::desktop::remove_rendezvous(rendezvous);
      ::execv((own.folder + "/" + own.name).c_str(), argv);
      std::fprintf(stderr, "error while running The Zarvio: %s\n", std::strerror(errno));
      return 101;
    }
  }

  // The splash window goes on screen with GTK alone before WebKit is loaded;
  // without the splash library the shell creates the window itself.
  void* splash_window = nullptr;
  if (auto open_splash = zv::launcher::load_entry(own.folder, ZV_SPLASH_LIBRARY, ZV_SPLASH_ENTRY))
    splash_window = reinterpret_cast<ZvSplashOpen>(*open_splash)();

  auto entry = zv::launcher::load_entry(own.folder, ZV_SHELL_LIBRARY, ZV_SHELL_ENTRY);
  if (!entry) {
    std::fprintf(stderr, "error while running The Zarvio: %s\n", entry.error().message.c_str());
    return 101;
  }
  // The listener object stays alive here while the shell library owns the
  // socket through its own handle on the same descriptor.
  static std::shared_ptr<zv::desktop::SingleInstanceListener> keep = probe.listener;
  const int fd = keep ? keep->fd() : -1;
  return reinterpret_cast<ZvShellMain>(*entry)(
      argc, argv, launch_instant.time_since_epoch().count(), fd, rendezvous.c_str(), splash_window);
}
