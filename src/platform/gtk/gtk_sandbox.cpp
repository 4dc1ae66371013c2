// Every web process of the shell (the splash page, the main window, popups)
// runs in WebKit's sandbox: bubblewrap gives it namespaces of its own, a
// file system with only what WebKit binds for it (none of the user's files,
// nothing the shell keeps), a seccomp filter and a filtering D-Bus proxy. WebKitGTK
// leaves the sandbox off unless the program asks, and it must be asked
// before the first web process starts.
//
// Where bubblewrap cannot make a sandbox (no user namespaces, a security
// module that forbids them), WebKit cannot start a web process at all, and
// aborts the program that asked; that is how browsers built on it behave, so
// that no page ever runs unconfined without the user having said so with
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS, which WebKit itself reads. The
// shell tries bubblewrap once, as WebKit's own check does, before it asks
// for the sandbox: where it fails, the shell says why in one line of the log
// and to the user, and ends without starting a web process.
//
// The shell's own pages need no path of their own in the sandbox: they come
// from the local scheme, answered by this process.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_prepared_window.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

constexpr char BUBBLEWRAP[] = "/usr/bin/bwrap";
constexpr char DBUS_PROXY[] = "/usr/bin/xdg-dbus-proxy";
constexpr char OPT_OUT[] = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";
// A loaded machine may take a moment to make namespaces; one that takes
// longer than this would not start web processes in time either.
constexpr std::chrono::seconds PROBE_LIMIT{10};

bool opted_out() {
  return std::getenv(OPT_OUT) != nullptr;
}

// bubblewrap around a program that does nothing, in every namespace it can
// make, as WebKit's own check of a container runs it.
std::vector<std::string> probe_command() {
  return {BUBBLEWRAP,      "--ro-bind",         "/",   "/", "--proc", "/proc", "--dev", "/dev",
          "--unshare-all", "--die-with-parent", "true"};
}

// The first line bubblewrap complained with, kept short.
std::string first_line(const std::string& text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos)
    return {};
  std::string line = text.substr(start, text.find('\n', start) - start);
  if (line.size() > 200)
    line = line.substr(0, 200) + "...";
  return line;
}

} // namespace

std::optional<Result<StartedProcess>> start_sandbox_probe() {
  if (opted_out())
    return std::nullopt;
  return StartedProcess::start(probe_command());
}

Status GtkPlatformApp::confine_web_processes() {
  if (opted_out()) {
    log::warning("sandbox",
                 std::string("web pages run without their sandbox: ") + OPT_OUT + " is set");
    return {};
  }
  std::string why;
  if (!m_sandbox_probe)
    m_sandbox_probe = start_sandbox_probe();
  const auto asked = std::chrono::steady_clock::now();
  if (!*m_sandbox_probe) {
    why = m_sandbox_probe->error().message;
  } else if (auto outcome = (*m_sandbox_probe)->wait(PROBE_LIMIT); !outcome) {
    why = "bubblewrap: " + outcome.error().message;
  } else if (!outcome->success()) {
    why = first_line(outcome->output);
    if (why.empty())
      why = "bubblewrap ended with " + outcome->describe();
  } else if (::access(DBUS_PROXY, X_OK) != 0) {
    why = std::string(DBUS_PROXY) + " is missing";
  }
  m_sandbox_probe.reset();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  log::debug("sandbox", "bubblewrap's trial run kept the start waiting " +
                            std::to_string(waited.count()) + " ms");
  if (!why.empty()) {
    log::critical("sandbox", "web pages cannot run in their sandbox here (" + why +
                                 "), and none runs without it; " + OPT_OUT +
                                 "=1 runs them unconfined");
    show_sandbox_refusal(why);
    return make_error("the sandbox for web pages cannot start: " + why);
  }
  webkit_web_context_set_sandbox_enabled(m_context, TRUE);
  return {};
}

void GtkPlatformApp::show_sandbox_refusal(const std::string& why) {
  // The launcher's splash window goes first: nothing is coming after it.
  for (const auto& window_spec : m_options.configured_windows) {
    if (GtkWidget* splash = take_prepared_window(window_spec.label))
      gtk_widget_destroy(splash);
  }
  const std::string name = m_options.app_name.empty() ? "The app" : m_options.app_name;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                             "%s cannot show its pages on this computer", name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "It shows web pages only inside a sandbox that keeps them away from your files, and this "
      "system does not let it make one (%s).",
      why.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

} // namespace zv::platform::gtk
