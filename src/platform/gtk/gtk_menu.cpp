#include "platform/gtk/gtk_shell.h"

namespace zv::platform::gtk {

namespace {

struct MenuAction {
  GtkShellApp* app;
  std::weak_ptr<GtkShellWindow> window;
  MenuRole role;
};

void run_editing_command(WebKitWebView* view, const char* command) {
  if (view)
    webkit_web_view_execute_editing_command(view, command);
}

void on_menu_activate(GtkMenuItem*, gpointer data) noexcept {
  auto* action = static_cast<MenuAction*>(data);
  auto window = action->window.lock();
  if (!window)
    return;
  WebKitWebView* view = window->web_view();
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  switch (action->role) {
  case MenuRole::About:
    action->app->show_about();
    break;
  case MenuRole::Quit:
    action->app->exit(0);
    break;
  case MenuRole::CloseWindow:
    (void)window->close();
    break;
  case MenuRole::Hide:
  case MenuRole::Minimize:
    if (toplevel)
      gtk_window_iconify(GTK_WINDOW(toplevel));
    break;
  case MenuRole::HideOthers:
    for (auto& other : action->app->windows()) {
      if (other != window)
        (void)other->hide();
    }
    break;
  case MenuRole::Zoom:
    (void)window->toggle_maximize();
    break;
  case MenuRole::ToggleFullScreen:
    if (toplevel) {
      GdkWindow* gdk = gtk_widget_get_window(toplevel);
      bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) {
        gtk_window_unfullscreen(GTK_WINDOW(toplevel));
      } else {
        gtk_window_fullscreen(GTK_WINDOW(toplevel));
      }
    }
    break;
  case MenuRole::Undo:
    run_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
    break;
  case MenuRole::Redo:
    run_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
    break;
  case MenuRole::Cut:
    run_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
    break;
  case MenuRole::Copy:
    run_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    break;
  case MenuRole::Paste:
    run_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
    break;
  case MenuRole::SelectAll:
    run_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    break;
  case MenuRole::Services:
  case MenuRole::None:
    break;
  }
}

void free_action(gpointer data, GClosure*) noexcept {
  delete static_cast<MenuAction*>(data);
}

} // namespace

void GtkShellWindow::build_menu(GtkWidget* box) {
  GtkWidget* bar = gtk_menu_bar_new();
  const auto accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  GtkAccelGroup* accel = accel_group.get();
  gtk_window_add_accel_group(GTK_WINDOW(m_window), accel);
  for (const auto& menu : m_app.options().menu.menus) {
    GtkWidget* top = gtk_menu_item_new_with_label(menu.title.c_str());
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    for (const auto& item : menu.items) {
      GtkWidget* widget = item.separator ? gtk_separator_menu_item_new()
                                         : gtk_menu_item_new_with_label(item.title.c_str());
      if (!item.separator) {
        // The services submenu has no counterpart on this desktop.
        if (item.role == MenuRole::Services)
          gtk_widget_set_sensitive(widget, FALSE);
        auto* action = new MenuAction{&m_app, weak_from_this(), item.role};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_menu_activate), action, free_action,
                              GConnectFlags(0));
        if (!item.accelerator.empty()) {
          guint key = 0;
          GdkModifierType mods = GdkModifierType(0);
          gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
          // Editing shortcuts belong to the focused web view, which handles
          // them itself; the menu only shows them.
          bool editing = item.role == MenuRole::Undo || item.role == MenuRole::Redo ||
                         item.role == MenuRole::Cut || item.role == MenuRole::Copy ||
                         item.role == MenuRole::Paste || item.role == MenuRole::SelectAll;
          if (key != 0 && !editing) {
            gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
          } else if (key != 0) {
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
          }
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

void GtkShellApp::show_about() {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), m_options.app_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), m_options.app_version.c_str());
  if (auto main = get_window(m_options.menu_window_label)) {
    auto* window = static_cast<GtkShellWindow*>(main.get());
    if (window->web_view()) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
      gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(toplevel));
    }
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

} // namespace zv::platform::gtk
