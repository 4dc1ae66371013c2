#include "desktop/second_instance.h"

#include "core/window_labels.h"

namespace zv::desktop {

bool is_shell_link_argument(std::string_view arg) {
  return arg.size() >= SHELL_LINK_PREFIX.size() &&
         arg.substr(0, SHELL_LINK_PREFIX.size()) == SHELL_LINK_PREFIX;
}

void on_second_instance(platform::App& app, const HandoffMessage& message,
                        const NavigateFn& navigate_main) {
  if (const auto main = app.get_window(core::MAIN_LABEL)) {
    (void)main->show();
    (void)(message.activation_token.empty() ? main->set_focus()
                                            : main->activate(message.activation_token));
  }
  for (const auto& arg : message.args) {
    if (!is_shell_link_argument(arg)) {
      continue;
    }
    auto parsed = url::parse(arg);
    if (parsed) {
      navigate_main(*parsed);
    }
  }
}

void start_accept_loop(const platform::AppPtr& app,
                       std::shared_ptr<SingleInstanceListener> listener, NavigateFn navigate_main) {
  // The task holds the application weakly: the application owns the worker
  // pool this task runs on, so a strong hold would keep it alive from inside.
  app->spawn([weak = std::weak_ptr<platform::App>(app), listener = std::move(listener),
              navigate = std::move(navigate_main)] {
    // The windows belong to the loop: each message is handed to it.
    listener->run([&](const HandoffMessage& message) {
      if (auto alive = weak.lock()) {
        (void)alive->post([weak, message, navigate] {
          if (auto on_loop = weak.lock())
            on_second_instance(*on_loop, message, navigate);
        });
      }
    });
  });
}

} // namespace zv::desktop
