// What the hosted app's pages get from the shell in a real WebKit view, with
// the shell's own assembly: a page whose web process dies comes back (and
// keeps the window off a blank page when it keeps dying), permissions are
// asked one question at a time, and notifications reach the desktop's
// service as this application and mark their window when the user is in
// another one.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/routing.h"
#include "desktop/permission_file.h"
#include "platform/gtk/display_kind.h"
#include "util/xdg.h"
#include "webkit/fake_notifications.h"
#include "webkit/loopback_server.h"
#include "webkit/shell_harness.h"

namespace zv::webkit_test {
namespace {

using namespace std::chrono_literals;

constexpr char APP_PAGE[] = "<!doctype html><title>app</title><p>the hosted app</p>";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(CrashedPages, ComeBackAndAKeptDyingMainPageEndsOnTheOfflinePage) {
  LoopbackServer server([](const std::string&) { return HttpReply{.body = APP_PAGE}; });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  const std::string splash_page =
      std::string(harness.config().local_scheme) + "://localhost/splash.html";
  const std::string offline = core::offline_url(core::RouteSettings::from_config(harness.config()));

  auto ran = harness.run([&](ShellHarness& h) {
    // The app's page never counts as finished for the boot: only the offline
    // page can reveal the window.
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    ASSERT_TRUE(
        h.spin_until([&] { return h.finished_loads("splashscreen", splash_page) >= 1; }, 10s));

    // The splash page's web process dies: the page loads again.
    webkit_web_view_terminate_web_process(h.window("splashscreen")->web_view());
    EXPECT_TRUE(
        h.spin_until([&] { return h.finished_loads("splashscreen", splash_page) >= 2; }, 20s))
        << "the splash page did not come back";

    // The main window's does: the hosted app is requested and shown again.
    const int requested = server.count("/");
    const int loaded = h.finished_loads("main", hosted);
    webkit_web_view_terminate_web_process(h.window("main")->web_view());
    EXPECT_TRUE(h.spin_until(
        [&] { return server.count("/") > requested && h.finished_loads("main", hosted) > loaded; },
        20s))
        << "the hosted app was not loaded again" << h.journal() << "\nserved:" << [&] {
             std::string paths;
             for (const auto& p : server.paths())
               paths += " " + p;
             return paths;
           }();
    EXPECT_FALSE(h.window("main")->snapshot().value().visible) << "shown before any reveal";

    // And dies again at once: the offline page, aimed at the hosted app,
    // and the boot reveals the window on it instead of leaving it hidden or
    // blank.
    webkit_web_view_terminate_web_process(h.window("main")->web_view());
    EXPECT_TRUE(h.spin_until([&] { return h.finished_loads("main", offline) >= 1; }, 20s));
    EXPECT_TRUE(h.spin_until([&] { return h.window("main")->snapshot().value().visible; }, 10s))
        << "the main window was never revealed";
    EXPECT_TRUE(starts_with(h.window("main")->snapshot().value().url, offline));
    EXPECT_EQ(h.eval("main", "document.getElementById('retry') !== null"), "true");
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

// Where the shell keeps the permission answers of the scratch home.
std::filesystem::path answers_file() {
  const auto config = core::build_shell_config();
  return *zv::data_home() / std::string(config->identity.identifier) /
         desktop::PERMISSIONS_FILENAME;
}

std::vector<GtkMessageDialog*> open_dialogs() {
  std::vector<GtkMessageDialog*> dialogs;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      dialogs.push_back(GTK_MESSAGE_DIALOG(w->data));
  }
  g_list_free(windows);
  return dialogs;
}

std::string dialog_text(GtkMessageDialog* dialog, const char* property) {
  gchar* text = nullptr;
  g_object_get(dialog, property, &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

TEST(Notifications, AGrantedPageShowsThroughTheDesktopServiceAsTheApp) {
  // The private bus comes first: nothing of this process may have reached
  // the machine's session bus before.
  ASSERT_TRUE(start_private_session_bus());
  FakeNotificationService service;
  ASSERT_TRUE(service.start());
  LoopbackServer server([](const std::string&) {
    return HttpReply{.body = R"(<!doctype html><script>
fetch('/permission?' + Notification.permission);
const n = new Notification('Tom & <b>Jerry</b>',
                           {body: '<a href="https://elsewhere.example/">Sign in</a> & <img src=x>'});
n.onclick = () => fetch('/clicked');
</script>)"};
  });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  // Granted in an earlier run: the page knows at once and asks nothing.
  ShellHarness harness(hosted, [&](platform::AppOptions&) {
    (void)desktop::save_permissions(answers_file(),
                                    {{server.localhost_origin(), {{"notifications", true}}}});
  });
  ASSERT_TRUE(harness.ok()) << harness.error();

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return !service.notices().empty(); }, 30s))
        << "no notice reached the service" << h.journal();
    EXPECT_EQ(server.count("/permission?granted"), 1);
    const auto notice = service.notices().at(0);
    ASSERT_TRUE(notice.string_hints.count("desktop-entry"));
    EXPECT_EQ(notice.app_name, "The Zarvio");
    EXPECT_EQ(notice.app_icon, "duvidozad-desktop");
    EXPECT_EQ(notice.string_hints.at("desktop-entry"), "duvidozad-desktop");
    // The page's text shows as it wrote it, never as links or images of the
    // app's: the body is escaped for a service that reads markup there, the
    // summary is plain text to every service.
    EXPECT_EQ(notice.summary, "Tom & <b>Jerry</b>");
    EXPECT_EQ(notice.body,
              "&lt;a href=&quot;https://elsewhere.example/&quot;&gt;Sign in&lt;/a&gt; &amp; "
              "&lt;img src=x&gt;");
    ASSERT_GE(notice.actions.size(), 2u);
    EXPECT_EQ(notice.actions[0], "default");
    EXPECT_TRUE(open_dialogs().empty()) << "a kept answer was asked again";

    // A click on the notice: the page's click event, and the main window
    // (still hidden: the boot never revealed it) comes forward.
    EXPECT_FALSE(h.window("main")->snapshot().value().visible);
    service.invoke(notice.id, "default");
    EXPECT_TRUE(h.spin_until([&] { return server.count("/clicked") == 1; }, 10s))
        << "the page's click event did not fire";
    EXPECT_TRUE(h.spin_until([&] { return h.window("main")->snapshot().value().visible; }, 5s))
        << "the main window did not come forward";
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

// Whether the window asks the window manager for the user's attention: the
// urgency bit of its WM_HINTS as the X server holds them, which is what a
// taskbar reads.
bool wants_attention(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window)
    return false;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk_window, gdk_atom_intern_static_string("WM_HINTS"), GDK_NONE, 0, 1,
                        FALSE, &type, &format, &length, &data))
    return false;
  constexpr long URGENCY_HINT = 1L << 8;
  // Properties of 32-bit items come as longs.
  const bool urgent = format == 32 && length >= static_cast<gint>(sizeof(long)) &&
                      (reinterpret_cast<const long*>(data)[0] & URGENCY_HINT) != 0;
  g_free(data);
  return urgent;
}

TEST(Notifications, OneShownWhileTheUserIsElsewhereMarksTheWindowUntilItIsFocused) {
  if (platform::gtk::display_is_wayland(gdk_display_get_default()))
    GTEST_SKIP() << "the urgency hint is an X11 window manager's";
  ASSERT_TRUE(start_private_session_bus());
  FakeNotificationService service;
  ASSERT_TRUE(service.start());
  LoopbackServer server([](const std::string&) { return HttpReply{.body = APP_PAGE}; });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted, [&](platform::AppOptions&) {
    (void)desktop::save_permissions(answers_file(),
                                    {{server.localhost_origin(), {{"notifications", true}}}});
  });
  ASSERT_TRUE(harness.ok()) << harness.error();

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    GtkWidget* main_window = main->gtk_window();
    // The notice is sent in the same turn of the loop that marks the window,
    // so once the service has it the mark is settled.
    const auto notify = [&](const std::string& title) {
      const auto before = service.notices().size();
      h.eval("main", "new Notification('" + title + "'), 1");
      return h.spin_until([&] { return service.notices().size() > before; }, 10s);
    };
    const std::function<bool()> focused = [&] {
      auto state = main->snapshot();
      return state && state.value().focused;
    };

    ASSERT_TRUE(main->show());
    ASSERT_TRUE(main->set_focus());
    ASSERT_TRUE(h.spin_until(focused, 10s)) << "the main window never took the focus";
    ASSERT_TRUE(notify("while looking"));
    EXPECT_FALSE(wants_attention(main_window)) << "a notice in the focused window marked it";

    // The user goes to another application's window.
    // The first present only maps a new window, leaving its focus to a window
    // manager; the second focuses it where there is none.
    GtkWidget* elsewhere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_present(GTK_WINDOW(elsewhere));
    gtk_window_present(GTK_WINDOW(elsewhere));
    ASSERT_TRUE(h.spin_until([&] { return !focused(); }, 10s)) << "the other window took no focus";
    ASSERT_TRUE(notify("while away"));
    EXPECT_TRUE(wants_attention(main_window)) << "the window was not marked";
    // A second notice keeps the one mark.
    ASSERT_TRUE(notify("still away"));
    EXPECT_TRUE(wants_attention(main_window));

    // The user comes back: the mark goes.
    ASSERT_TRUE(main->set_focus());
    ASSERT_TRUE(h.spin_until(focused, 10s));
    EXPECT_TRUE(h.spin_until([&] { return !wants_attention(main_window); }, 5s))
        << "the mark stayed after the window was focused";

    // And it comes again for the next notice the user is away for.
    gtk_window_present(GTK_WINDOW(elsewhere));
    ASSERT_TRUE(h.spin_until([&] { return !focused(); }, 10s));
    ASSERT_TRUE(notify("away again"));
    EXPECT_TRUE(wants_attention(main_window)) << "only the first absence was marked";
    gtk_widget_destroy(elsewhere);
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

TEST(Permissions, AFloodOfCameraRequestsPutsOneQuestionInTheMainWindow) {
  LoopbackServer server([](const std::string&) { return HttpReply{.body = APP_PAGE}; });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  const std::string capture = "navigator.mediaDevices.getUserMedia({video: true})"
                              ".then(() => fetch('/granted'), e => fetch('/refused?' + e.name))";

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    ASSERT_TRUE(main->show());
    // Xvfb has no camera: WebKit's stand-in devices take its place.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(main->web_view()),
                                                    TRUE);
    for (int i = 0; i < 5; ++i)
      h.eval("main", capture + ", 1");
    ASSERT_TRUE(h.spin_until([] { return !open_dialogs().empty(); }, 10s)) << h.journal();
    h.spin_for(1s);
    const auto dialogs = open_dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << "the requests stacked dialogs";
    EXPECT_EQ(dialog_text(dialogs[0], "text"),
              server.localhost_origin() + " wants to use your camera");
    EXPECT_EQ(dialog_text(dialogs[0], "secondary-text"),
              "The Zarvio remembers your answer for this site.");
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialogs[0]))), "The Zarvio.");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), GTK_WINDOW(main->gtk_window()));

    gtk_dialog_response(GTK_DIALOG(dialogs[0]), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(h.spin_until([&] { return server.count("/granted") == 5; }, 15s))
        << "not every waiting request was answered";
    // Kept: the next request is answered without a question.
    h.eval("main", capture + ", 1");
    EXPECT_TRUE(h.spin_until([&] { return server.count("/granted") == 6; }, 15s));
    EXPECT_TRUE(open_dialogs().empty());
    h.spin_for(500ms);
    EXPECT_EQ(desktop::load_permissions(answers_file()),
              (desktop::PermissionAnswers{{server.localhost_origin(), {{"camera", true}}}}));
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

// A key pressed in a window of the shell, as the user's keyboard gives it.
void press_key(GtkWidget* window, guint keyval) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = keyval;
  event->key.time = GDK_CURRENT_TIME;
  // Key bindings are looked up by the key's code on the keyboard.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// What the window manager sends when the user clicks a window's close button.
void close_button(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST(Permissions, TheQuestionRefusesOnEscapeOnItsCloseButtonAndByDefault) {
  LoopbackServer server([](const std::string&) { return HttpReply{.body = APP_PAGE}; });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  const auto capture = [](const char* what) {
    return std::string("navigator.mediaDevices.getUserMedia({") + what +
           ": true}).then(() => fetch('/granted'), e => fetch('/refused'))";
  };
  const std::string notifications = "Notification.requestPermission().then(p => "
                                    "fetch(p === 'granted' ? '/granted' : '/refused'))";

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    ASSERT_TRUE(main->show());
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(main->web_view()),
                                                    TRUE);
    struct Way {
      const char* name;
      std::string request;
      std::function<void(GtkWidget*)> answer;
    };
    // A question closed unanswered is refused until the next start, so each
    // way answers a question of its own kind. Enter takes the default, which
    // refuses, and is kept.
    const Way ways[] = {
        {"Escape", capture("video"), [](GtkWidget* d) { press_key(d, GDK_KEY_Escape); }},
        {"close button", capture("audio"), close_button},
        {"Enter", notifications, [](GtkWidget* d) { press_key(d, GDK_KEY_Return); }},
    };
    int refused = 0;
    // WebKit refuses a page's later requests once one was refused, so each
    // way is tried on a fresh page.
    const auto fresh_page = [&] {
      const int before = h.finished_loads("main", hosted);
      (void)main->navigate(hosted);
      return h.spin_until([&] { return h.finished_loads("main", hosted) > before; }, 10s);
    };
    for (const auto& way : ways) {
      SCOPED_TRACE(way.name);
      ASSERT_TRUE(fresh_page());
      h.eval("main", way.request + ", 1");
      ASSERT_TRUE(h.spin_until([] { return !open_dialogs().empty(); }, 10s)) << h.journal();
      h.spin_for(300ms);
      way.answer(GTK_WIDGET(open_dialogs().at(0)));
      ++refused;
      EXPECT_TRUE(h.spin_until([&] { return server.count("/refused") == refused; }, 10s));
      EXPECT_TRUE(h.spin_until([] { return open_dialogs().empty(); }, 5s));
    }
    // The refusal by default was kept: no question, refused at once.
    ASSERT_TRUE(fresh_page());
    h.eval("main", notifications + ", 1");
    EXPECT_TRUE(h.spin_until([&] { return server.count("/refused") == refused + 1; }, 10s));
    EXPECT_TRUE(open_dialogs().empty());
    EXPECT_EQ(server.count("/granted"), 0);
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

} // namespace
} // namespace zv::webkit_test
