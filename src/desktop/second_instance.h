#pragma once

// What the running copy does with a hand-off from a second launch.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/single_instance.h"
#include "platform/app.h"
#include "url/url.h"

namespace zv::desktop {

using NavigateFn = std::function<void(const url::Url&)>;

inline constexpr std::string_view SHELL_LINK_PREFIX = "duvidozad://";

// True for an argument that starts with exactly "duvidozad://", byte for byte;
// whether it is a usable URL is the parser's decision.
bool is_shell_link_argument(std::string_view arg);

// Shows and focuses `main` when it exists (results ignored), then routes every
// argument, argument 0 included, that carries the shell's link prefix and
// parses as a URL. The focus request carries the launch's activation token
// when it had one, so that the desktop lets the window come forward. The
// working directory is not used.
void on_second_instance(platform::App& app, const HandoffMessage& message,
                        const NavigateFn& navigate_main);

// Runs the listener's accept loop as a task on the worker pool; every hand-off
// goes to on_second_instance on that worker while the application is still
// alive. The task keeps the listener (and whatever `navigate_main` holds) for
// as long as it runs, which is until the process ends (or the listener is
// stopped); the application it holds only weakly. It occupies its worker for
// good.
void start_accept_loop(const platform::AppPtr& app,
                       std::shared_ptr<SingleInstanceListener> listener, NavigateFn navigate_main);

} // namespace zv::desktop
