// The menu of the main window in the shell's own assembly: the Edit menu's
// items act on the page in the window, and About names the product and its
// version.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webkit/loopback_server.h"
#include "webkit/shell_harness.h"

namespace zv::webkit_test {
namespace {

using namespace std::chrono_literals;

// The item of a menu bar under `root` whose titles are `path`, top first.
GtkWidget* find_item(GtkWidget* root, const std::vector<std::string>& path) {
  // Stays null when there is no menu bar, when `path` is empty or when a title is not found.
  GtkWidget* found = nullptr;
  const auto title_of = [](GtkWidget* item) {
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    // A null label becomes an empty title, since a std::string cannot be built from null.
    return std::string(label ? label : "");
  };
  std::vector<GtkWidget*> shells;
  // The menu bar is a child of the window's box.
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* c = children; c; c = c->next) {
    if (GTK_IS_MENU_BAR(c->data))
      shells.push_back(GTK_WIDGET(c->data));
  }
  // Frees only the list; the widgets belong to their container.
  g_list_free(children);
  if (shells.empty())
    return nullptr;
  GtkWidget* shell = shells[0];
  // For {"Edit", "Copy"}, level 0 finds Edit and moves into its submenu, and level 1 finds Copy
  // there. A title that is missing leaves `found` and `shell` null, which ends the search.
  for (std::size_t level = 0; level < path.size() && shell; ++level) {
    found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* i = items; i; i = i->next) {
      // There is no break, so the last of several items with the same title wins.
      if (GTK_IS_MENU_ITEM(i->data) && title_of(GTK_WIDGET(i->data)) == path[level])
        found = GTK_WIDGET(i->data);
    }
    g_list_free(items);
    shell = found ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(found)) : nullptr;
  }
  return found;
}

std::string clipboard_text() {
  // Runs the main loop until the clipboard's owner has answered. The result is ours to free, and
  // null when the clipboard holds no text.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

TEST(Menu, EditItemsActOnThePageAndAboutNamesTheProductAndItsVersion) {
  LoopbackServer server(std::string("<!doctype html><textarea id=t>hello world</textarea>"));
  ASSERT_TRUE(server.ok());
  const std::string hosted = server.localhost_origin() + "/";
  ShellHarness harness(hosted, [](platform::AppOptions& options) {
    options.menu_style = platform::MenuStyle::MenuBar;
  });
  ASSERT_TRUE(harness.ok()) << harness.error();

  auto ran = harness.run([&](ShellHarness& h) {
    h.hold_app_loads = true;
    ASSERT_TRUE(h.spin_until([&] { return h.finished_loads("main", hosted) >= 1; }, 30s));
    auto main = h.window("main");
    ASSERT_TRUE(main->show());
    gtk_window_present(GTK_WINDOW(main->gtk_window()));
    h.spin_for(500ms);
    // find_item looks only at direct children, so it is given the box that holds the menu bar and
    // not the window.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(main->gtk_window()));
    ASSERT_TRUE(GTK_IS_CONTAINER(box));
    // Starts with nothing selected, so the [0,11] of the first step can only come from Select All.
    h.eval("main", "(() => { t.focus(); t.setSelectionRange(0, 0); return 1; })()");

    struct Step {
      const char* item;
      const char* value;     // the text field's value after the item
      const char* selection; // its selected range, as [start,end]
      const char* clipboard; // "" when not looked at
    };
    // The order matters, as each step works on what the one before it left. "hello world" has 11
    // characters: Cut empties the field, Paste puts the text back with the caret at 11, Undo takes
    // back that paste and Redo repeats it.
    const Step steps[] = {
        {"Select All", "hello world", "[0,11]", ""},
        {"Copy", "hello world", "[0,11]", "hello world"},
        {"Cut", "", "[0,0]", "hello world"},
        {"Paste", "hello world", "[11,11]", ""},
        {"Undo", "", "[0,0]", ""},
        {"Redo", "hello world", "[11,11]", ""},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.item);
      GtkWidget* item = find_item(box, {"Edit", step.item});
      ASSERT_NE(item, nullptr);
      gtk_menu_item_activate(GTK_MENU_ITEM(item));
      // eval gives a string back in quotes, so an empty field reads as two quote marks.
      const std::string value = std::string("\"") + step.value + "\"";
      // The edit happens in WebKit's web process, after the activation has returned, so the value
      // is polled.
      EXPECT_TRUE(h.spin_until([&] { return h.eval("main", "t.value") == value; }, 5s))
          << h.eval("main", "t.value");
      EXPECT_EQ(h.eval("main", "[t.selectionStart, t.selectionEnd]"), step.selection);
      if (*step.clipboard) {
        EXPECT_EQ(clipboard_text(), step.clipboard);
      }
    }

    // About runs its dialog until it is closed: what it shows is read, and it
    // is closed, from inside.
    struct Seen {
      std::string name, version;
    } seen;
    // Set before the item is activated, because the activation does not return while the dialog is
    // open; the timer fires inside the dialog's own loop.
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          auto* out = static_cast<Seen*>(data);
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next) {
            // Skips the other top-level windows, such as the main one.
            if (!GTK_IS_ABOUT_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
              continue;
            auto* about = GTK_ABOUT_DIALOG(w->data);
            const char* name = gtk_about_dialog_get_program_name(about);
            const char* version = gtk_about_dialog_get_version(about);
            // Copied, because the strings belong to the dialog, which is about to close.
            out->name = name ? name : "";
            out->version = version ? version : "";
            gtk_dialog_response(GTK_DIALOG(about), GTK_RESPONSE_DELETE_EVENT);
          }
          g_list_free(windows);
          return G_SOURCE_REMOVE;
        },
        &seen);
    GtkWidget* about = find_item(box, {"Help", "About The Zarvio"});
    ASSERT_NE(about, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(about));
    // Longer than the 500 ms timer, so `seen` has been filled before it is checked, even if the
    // activation returned at once.
    h.spin_for(800ms);
    EXPECT_EQ(seen.name, "The Zarvio");
    EXPECT_EQ(seen.version, "0.5.0");
  });
  // A failed ASSERT in the callback leaves only the callback, so the checks here still run once
  // run() returns.
  EXPECT_EQ(ran.failure, platform::RunFailure::None) << ran.message;
  EXPECT_EQ(ran.exit_code, 0) << "the run did not end by itself";
  harness.end_process();
}

} // namespace
} // namespace zv::webkit_test
