// The shell proper: configuration, platform layer and components. The launcher
// loads this library only when the launch is not a hand-off.

#include <pthread.h>

#include <chrono>
#include <memory>
#include <optional>

#include "build_settings.h"
#include "core/boot.h"
#include "core/config.h"
#include "desktop/handoff_message.h"
#include "desktop/single_instance.h"
#include "platform/app_options.h"
#include "platform/desktop_services.h"
#include "platform/log_sink.h"
#include "platform/prepared_window.h"
#include "shell_entry.h"
#include "shell_start.h"
#include "util/executable_path.h"
#include "util/exit_now.h"

namespace {

constexpr std::size_t CONFIG_THREAD_STACK = 8 * 1024 * 1024;

// Builds the configuration record on a thread with an 8 MiB stack and joins
// it, as the generated context is large.
zv::Result<zv::core::ShellConfig> build_config_on_big_stack() {
  struct Job {
    std::optional<zv::Result<zv::core::ShellConfig>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONFIG_THREAD_STACK);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->result.emplace(zv::core::build_shell_config());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    zv::exit_now(101, "unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result)
    return zv::make_error("no result");
  return std::move(*job.result);
}

zv::wiring::Launch launch_from(int argc, char** argv, std::int64_t launch_ns, int listener_fd,
                               const char* rendezvous) {
  zv::wiring::Launch launch;
  launch.instant = std::chrono::steady_clock::time_point{std::chrono::nanoseconds(launch_ns)};
  launch.args = zv::desktop::handoff_args(argc, argv);
  if (listener_fd >= 0) {
    launch.listener = std::make_shared<zv::desktop::SingleInstanceListener>(
        listener_fd, rendezvous, zv::desktop::ListenerLimits{});
  }
  launch.rendezvous = rendezvous;
  return launch;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
zv_shell_main(int argc, char** argv, std::int64_t launch_ns, int listener_fd,
              const char* rendezvous, void* splash_window) {
  // From here on every line of the log goes to the desktop's journal, or to
  // standard error when the shell runs in a terminal.
  zv::platform::use_desktop_log(zv::build::PACKAGE_NAME);
  // The path of the launch is taken now, before an update can move this
  // install aside; every later question gets this answer.
  (void)zv::executable_path();
  // The launcher's native splash window, already on screen, becomes the
  // configured splash window.
  zv::platform::set_prepared_window(zv::core::SPLASH_LABEL, splash_window);
  const zv::wiring::StartupSeams seams{build_config_on_big_stack,
                                       zv::platform::build_app,
                                       {.show_items = zv::platform::show_items_in_file_manager}};
  const auto end =
      zv::wiring::start_shell(launch_from(argc, argv, launch_ns, listener_fd, rendezvous), seams);
  // Workers may still be blocked (the hand-off listener); end the process
  // without waiting for them or running static destructors.
  zv::exit_now(end.status, end.message);
}
