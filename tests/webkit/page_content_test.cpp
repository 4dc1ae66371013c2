// What the hosted app's pages get in the main window with the shell's own
// assembly, as in a browser tab: spell checking with suggestions, files
// dropped on the page that never replace it, and downloads that never
// overwrite a file, never open, and are announced.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/downloads.h"
#include "support/scoped_env.h"
#include "webkit/fake_notifications.h"
#include "webkit/loopback_server.h"
#include "webkit/shell_harness.h"

namespace zv::webkit_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file. One that cannot be opened gives an empty string, so an equal, non-empty
// text also proves that the file exists.
std::string content(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page is an editable box. The test writes a misspelt word into it, right-clicks the word, and
// reads the suggestions from the menu WebKit was about to show.
TEST(Spelling, AMisspeltWordGetsSuggestionsInEnglishWhenNoneOfTheUsersLanguagesHasADictionary) {
  // A language no machine has a dictionary for: the checker falls back to
  // English.
  test::ScopedEnv locale;
  // Set before the harness starts the shell. LANGUAGE, LC_ALL and LC_MESSAGES are unset below
  // because each takes precedence over LANG for messages, so a value inherited from the machine
  // would hide this one.
  locale.set("LANG", "xx_XX.UTF-8");
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
    ::unsetenv(name);
  LoopbackServer server([](const std::string&) {
    return HttpReply{.body = "<!doctype html><body style='margin:0'>"
                             "<div id=e contenteditable style='font-size:30px'></div>"};
  });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();

  // A failed ASSERT in here returns from this lambda only, so the checks on the run's result below
  // it still execute.
  auto ran = harness.run([&](ShellHarness& h) {
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    // The dictionaries load once a window is shown, not while the first pages
    // start.
    WebKitWebContext* context = webkit_web_view_get_context(main->web_view());
    EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context));
    ASSERT_TRUE(main->show());
    EXPECT_TRUE(
        h.spin_until([&] { return webkit_web_context_get_spell_checking_enabled(context); }, 5s));
    // Filled by the signal handler while the main loop spins, so it has to be polled rather than
    // read straight after the click.
    std::vector<std::string> guesses;
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs. Such a
    // lambda can capture nothing, so the vector travels as the signal's user data.
    g_signal_connect(
        main->web_view(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) -> gboolean {
          auto* out = static_cast<std::vector<std::string>*>(data);
          // The list belongs to the menu: it is walked here and not freed.
          for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
            auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
            // Suggestions share the menu with ordinary entries such as Copy. The stock action
            // tells them apart without relying on translated labels.
            if (webkit_context_menu_item_get_stock_action(entry) ==
                WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
              // The label is only reachable through GtkAction, which GTK 3 marks as deprecated;
              // the macros silence that warning for this one call.
              G_GNUC_BEGIN_IGNORE_DEPRECATIONS
              out->push_back(gtk_action_get_label(webkit_context_menu_item_get_action(entry)));
              G_GNUC_END_IGNORE_DEPRECATIONS
            }
          }
          return TRUE; // no menu on screen
        }),
        &guesses);
    h.spin_for(300ms);
    // Typed, as the checker looks at words as they are written.
    const std::string at =
        h.eval("main", "(() => { const e = document.getElementById('e'); e.focus();"
                       " document.execCommand('insertText', false, 'hello wrold ');"
                       " const r = document.createRange(); r.setStart(e.firstChild, 6);"
                       " r.setEnd(e.firstChild, 11); const b = r.getBoundingClientRect();"
                       " return [b.left + b.width / 2, b.top + b.height / 2]; })()");
    // In "hello wrold " the offsets 6 to 11 span the misspelt word, and the point is the middle of
    // its box. The array comes back as text, such as [110.5,17], and both numbers must parse
    // before they are used.
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at.c_str(), "[%lf,%lf]", &x, &y), 2) << at;
    h.spin_for(300ms);
    // Button 3 asks for the context menu at the word, which runs the handler connected above.
    ShellHarness::click(main->web_view(), x, y, 3);
    EXPECT_TRUE(h.spin_until([&] { return !guesses.empty(); }, 10s)) << "no spelling guesses";
    // Other suggestions and their order depend on the installed dictionary, so only the presence
    // of the right word is checked.
    EXPECT_NE(std::find(guesses.begin(), guesses.end(), "world"), guesses.end());
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

// A small window of the test's that offers a file to drag, as a file
// manager does.
struct DragSource {
  // GTK itself holds toplevel windows, so this pointer is released by destroying the window, not
  // by unreferencing it.
  GtkWidget* window = nullptr;
  // Read again at each drop, so it must stay valid as long as the window does.
  std::string uri;

  explicit DragSource(const fs::path& file) : uri("file://" + file.string()) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // With no title bar and a corner at 0,0, the window's 120 by 120 pixels are also screen
    // coordinates, so the press at 60,60 in drag_to lands in its middle.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    // An event box has a window of its own to receive the button press that starts the drag.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    static const GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    // Button 1 matches the button drag_to presses. Copy is the only action offered, so a target
    // cannot ask to move the file.
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    // The handler keeps this object's address, so a DragSource must stay where it was built and
    // not be copied or moved.
    g_signal_connect(box, "drag-data-get", G_CALLBACK(&DragSource::give), this);
    gtk_widget_show_all(window);
  }
  ~DragSource() { gtk_widget_destroy(window); }

  // GTK calls this when the drop target asks for the data, not when the drag begins. It is called
  // from C code, hence noexcept.
  static void give(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                   gpointer self) noexcept {
    std::string& u = static_cast<DragSource*>(self)->uri;
    // The list must end in a null pointer. GTK copies the strings into the selection, so the local
    // array may go away.
    gchar* uris[] = {u.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  }

  // Drags the file with the real pointer (XTest, through xdotool) from this
  // window to a point of the screen and lets go; true once the drag ran.
  bool drag_to(int x, int y) {
    // The move from 60,60 to 90,90 stays inside the source window but is far enough to count as a
    // drag. The pointer then stops 20 pixels short of the target, for example at 580,380 for
    // 600,400, so that the target sees it move before the release. The pauses let both sides
    // handle each step.
    const std::string command =
        "xdotool mousemove 60 60 mousedown 1 sleep 0.2 mousemove 90 90 sleep 0.2 mousemove " +
        std::to_string(x - 20) + " " + std::to_string(y - 20) + " sleep 0.3 mousemove " +
        std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 mouseup 1";
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    GPid pid = 0;
    // The command must not block: this process serves the drag itself, through give, and needs its
    // main loop running. The child is left unreaped because the watch below collects its status.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       nullptr)) {
      return false;
    }
    bool done = false;
    int status = -1;
    g_child_watch_add(
        pid,
        [](GPid p, gint s, gpointer data) {
          auto* state = static_cast<std::pair<bool*, int*>*>(data);
          *state->first = true;
          *state->second = s;
          g_spawn_close_pid(p);
        },
        new std::pair<bool*, int*>(&done, &status));
    // If the command has not ended after 20 seconds, done is still false and the drag counts as
    // failed.
    ShellHarness::spin_until([&] { return done; }, 20s);
    // What the drop starts comes after the button is let go.
    ShellHarness::spin_for(1500ms);
    // The status is zero only for a normal exit with code 0. A missing xdotool makes the shell
    // exit with 127, so that also gives false. The result says nothing about where the file
    // landed; callers check that.
    return done && status == 0;
  }
};

// The same drag is made twice at the same point, first over a page that ignores drops and then
// over one that handles them. Each page reports what it saw by fetching a path from the server,
// where the test counts it.
TEST(Drops, AFileDroppedOnThePageNeverReplacesTheAppAndAPageThatTakesDropsGetsThem) {
  LoopbackServer server([](const std::string& path) {
    // Cancelling dragover is what makes a page a drop target; without it the browser would not
    // send the page a drop event.
    if (path == "/takes-drops") {
      return HttpReply{.body = R"(<!doctype html><body style='margin:0;height:100vh'><script>
addEventListener('dragover', e => e.preventDefault());
addEventListener('drop', e => { e.preventDefault();
  fetch('/dropped?' + encodeURIComponent(e.dataTransfer.types.join(','))); });
</script>)"};
    }
    // It sees the file come over it, and leaves the drop to the browser.
    return HttpReply{.body = "<!doctype html><body style='margin:0;height:100vh'>no drops<script>"
                             "addEventListener('dragenter', () => fetch('/drag-seen'), "
                             "{once: true});</script>"};
  });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  const fs::path file = harness.home() / "notes.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // drag begins.
  std::ofstream(file) << "a file on the desktop";

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    ASSERT_TRUE(main->show());
    ASSERT_TRUE(h.spin_until([&] { return main->snapshot().value().visible; }, 5s));
    DragSource source(file);
    h.spin_for(1s);
    int x = 0, y = 0;
    // xdotool works in screen coordinates, so the point is counted from the window's origin: an
    // origin of 200,100 gives 600,400.
    gdk_window_get_origin(gtk_widget_get_window(main->gtk_window()), &x, &y);
    const int to_x = x + 400, to_y = y + 300;

    // The page takes no drops: WebKit would open the file in its place.
    h.eval("main", "window.sameDocument = true");
    ASSERT_TRUE(source.drag_to(to_x, to_y)) << "xdotool could not drag";
    // Without this the checks below would also pass if the drag had missed the window. The page
    // listens once, so the count is exactly 1.
    ASSERT_TRUE(h.spin_until([&] { return server.count("/drag-seen") == 1; }, 5s))
        << "the file never came over the page";
    EXPECT_EQ(main->snapshot().value().url, hosted);
    // A property on the window object is lost with its document, so this also notices a reload
    // that ends at the same address.
    EXPECT_EQ(h.eval("main", "window.sameDocument === true"), "true")
        << "the page was replaced" << h.journal();
    EXPECT_EQ(h.finished_loads("main", "file://" + file.string()), 0) << h.journal();

    // A page that takes drops gets the file.
    ASSERT_TRUE(main->navigate(hosted + "takes-drops"));
    ASSERT_TRUE(
        h.spin_until([&] { return h.finished_loads("main", hosted + "takes-drops") >= 1; }, 10s));
    ASSERT_TRUE(source.drag_to(to_x, to_y));
    EXPECT_TRUE(h.spin_until(
        [&] {
          // The page joins the offered types with commas and encodes them, so the slash in
          // text/uri-list arrives as %2F. Other types may stand beside it, hence a search and not
          // a comparison.
          for (const auto& path : server.paths()) {
            if (path.rfind("/dropped?", 0) == 0 &&
                path.find("text%2Furi-list") != std::string::npos)
              return true;
          }
          return false;
        },
        5s))
        << "the page's drop handler did not get the file";
    EXPECT_EQ(main->snapshot().value().url, hosted + "takes-drops");
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

// The user's file picker, answered for the test: it picks `file`.
gboolean pick_file(WebKitWebView*, WebKitFileChooserRequest* request, gpointer file) noexcept {
  // The signal's user data is a std::string, and the list given to WebKit ends in a null pointer.
  const gchar* files[] = {static_cast<const std::string*>(file)->c_str(), nullptr};
  webkit_file_chooser_request_select_files(request, files);
  // TRUE tells WebKit that the request is handled, so no file dialog appears.
  return TRUE;
}

// The click on the input raises run-file-chooser, pick_file answers it, and the page's change
// handler reads the file and sends its text to the server.
TEST(Uploads, AFileTheUserChoosesIsReadByThePageThatItsSandboxKeepsFromTheFiles) {
  LoopbackServer server([](const std::string&) {
    // A failed read is reported under /unread with its error, which then shows in the list of
    // paths printed on failure.
    return HttpReply{.body = R"(<!doctype html><input type=file id=pick><script>
pick.onchange = () => pick.files[0].text().then(
  t => fetch('/read?' + encodeURIComponent(t)), e => fetch('/unread?' + encodeURIComponent(e)));
</script>)"};
  });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  // In the user's home folder, which the web process has no way to open.
  const std::string file = (harness.home() / "letter.txt").string();
  std::ofstream(file) << "dear app";

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    // A page outside the sandbox could read the file anyway, so the test would prove nothing
    // without this.
    EXPECT_TRUE(
        webkit_web_context_get_sandbox_enabled(webkit_web_view_get_context(main->web_view())));
    // The string is declared outside the run, so it outlives the handler's use of it. The cast
    // only fits the untyped argument; pick_file does not change it.
    g_signal_connect(main->web_view(), "run-file-chooser", G_CALLBACK(pick_file),
                     const_cast<std::string*>(&file));
    // Script the shell runs counts as the user's click.
    h.eval("main", "document.getElementById('pick').click()");
    // encodeURIComponent turns the space of "dear app" into %20, so this path shows that the page
    // read the exact content.
    EXPECT_TRUE(h.spin_until([&] { return server.count("/read?dear%20app") == 1; }, 10s))
        << "the page could not read the chosen file: " << testing::PrintToString(server.paths());
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

// Two downloads run in turn: one whose name is already taken, and one whose name comes from the
// server's header. Notices are caught by a fake service on a private bus, which must be up before
// the shell starts.
TEST(Downloads, NeverOverwriteNeverRunAndAreAnnouncedWithShowInFolder) {
  ASSERT_TRUE(start_private_session_bus());
  FakeNotificationService service;
  ASSERT_TRUE(service.start());
  LoopbackServer server([](const std::string& path) {
    if (path == "/report")
      return HttpReply{.type = "text/plain", .body = "fresh report"};
    if (path == "/attachment") {
      return HttpReply{
          .type = "application/x-sh",
          .body = "#!/bin/sh\necho hi\n",
          .headers = {{"Content-Disposition", "attachment; filename=\"../../.profile\""}}};
    }
    return HttpReply{.body = "<!doctype html><a id=report download='report.txt' "
                             "href='/report'>r</a><a id=attachment href='/attachment'>a</a>"};
  });
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted);
  ASSERT_TRUE(harness.ok()) << harness.error();
  const fs::path downloads = harness.home() / "Downloads";
  fs::create_directories(downloads);
  // Takes the name the page suggests, so the first download has to choose another.
  std::ofstream(downloads / "report.txt") << "the user's own report";

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    // click() returns undefined; the trailing 1 gives the expression a plain value to return.
    h.eval("main", "document.getElementById('report').click(), 1");
    // The notice is the sign that the download has finished, so the files are read only after it.
    ASSERT_TRUE(h.spin_until([&] { return !service.notices().empty(); }, 20s))
        << "no notice of the download" << h.journal();
    EXPECT_EQ(content(downloads / "report (1).txt"), "fresh report");
    EXPECT_EQ(content(downloads / "report.txt"), "the user's own report");
    // Kept for its id, which is used again after the second notice has arrived.
    const auto notice = service.notices().at(0);
    EXPECT_EQ(notice.summary, "Download finished");
    EXPECT_EQ(notice.body, "report (1).txt");
    EXPECT_EQ(notice.app_name, "The Zarvio");
    // Notification actions are a flat list of pairs, a key and then its label. The key "default"
    // stands for a click on the notice itself.
    EXPECT_EQ(notice.actions,
              (std::vector<std::string>{"default", "Show in Folder", desktop::SHOW_IN_FOLDER_ACTION,
                                        "Show in Folder"}));

    // An attachment that names a hidden file outside the folder: a plain
    // name inside it, and nothing that runs.
    h.eval("main", "document.getElementById('attachment').click(), 1");
    // The first notice stays in the list, so the second download makes two.
    ASSERT_TRUE(h.spin_until([&] { return service.notices().size() == 2; }, 20s)) << h.journal();
    // From "../../.profile" the folders and the leading dot are dropped, which leaves "profile".
    EXPECT_EQ(service.notices()[1].body, "profile");
    EXPECT_EQ(content(downloads / "profile"), "#!/bin/sh\necho hi\n");
    struct stat info {};
    ASSERT_EQ(::stat((downloads / "profile").c_str(), &info), 0);
    // 0111 covers the execute bits of owner, group and others; a mode of 0644, for example, leaves
    // 0.
    EXPECT_EQ(info.st_mode & 0111, 0u);
    EXPECT_FALSE(fs::exists(h.home() / ".profile"));

    // The notice's action shows the file in its folder; the page stays.
    service.invoke(notice.id, desktop::SHOW_IN_FOLDER_ACTION);
    EXPECT_TRUE(h.spin_until([&] { return !h.shown_in_folder().empty(); }, 10s));
    // The address is percent-encoded: the space in "report (1).txt" becomes %20 and the brackets
    // %28 and %29.
    EXPECT_EQ(h.shown_in_folder(),
              std::vector<std::string>{"file://" + downloads.string() + "/report%20%281%29.txt"});
    EXPECT_EQ(h.window("main")->snapshot().value().url, hosted);
  });
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

} // namespace
} // namespace zv::webkit_test
