#include "platform/gtk/gtk_platform.h"
#include "platform/key_routing.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

struct MenuAction {
  std::weak_ptr<GtkPlatformWindow> window;
  MenuRole role;
};

void run_editing_command(WebKitWebView* view, const char* command) {
  if (view)
    webkit_web_view_execute_editing_command(view, command);
}

void on_menu_activate(GtkMenuItem*, gpointer data) noexcept {
  auto* action = static_cast<MenuAction*>(data);
  if (auto window = action->window.lock())
    window->perform(action->role);
}

void free_action(gpointer data, GClosure*) noexcept {
  delete static_cast<MenuAction*>(data);
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_key_press(event);
}

constexpr guint CHORD_MODIFIERS =
    GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

GdkModifierType modifiers_of(const KeyChord& chord) {
  return GdkModifierType((chord.ctrl ? GDK_CONTROL_MASK : 0) | (chord.shift ? GDK_SHIFT_MASK : 0) |
                         (chord.alt ? GDK_MOD1_MASK : 0) | (chord.super ? GDK_SUPER_MASK : 0));
}

KeyChord chord_of(const GdkEventKey* event) {
  const guint mods = event->state & CHORD_MODIFIERS;
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  return KeyChord{name ? name : "", (mods & GDK_CONTROL_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0,
                  (mods & GDK_MOD1_MASK) != 0, (mods & GDK_SUPER_MASK) != 0};
}

// One menu of items; every item's key is only shown here, since the window's
// key handler acts on the keys (see handle_key_press).
GtkWidget* build_items(const std::vector<MenuItem>& items,
                       const std::shared_ptr<GtkPlatformWindow>& window) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = item.separator ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(item.title.c_str());
    if (!item.separator) {
      // The services submenu has no counterpart on this desktop.
      if (item.role == MenuRole::Services)
        gtk_widget_set_sensitive(widget, FALSE);
      auto* action = new MenuAction{window, item.role};
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_menu_activate), action, free_action,
                            GConnectFlags(0));
      // Read without the toolkit's parser, which asks the keyboard's keymap
      // for nothing it needs here (and a seat may have no keyboard).
      if (const auto chord = parse_accelerator(item.accelerator)) {
        const guint key = gdk_keyval_from_name(chord->key.c_str());
        if (key != GDK_KEY_VoidSymbol && key != 0) {
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers_of(*chord));
        }
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

} // namespace

void GtkPlatformWindow::build_menu(GtkWidget* box) {
  const auto& options = m_app.options();
  auto self = shared_from_this();
  if (options.menu_style == MenuStyle::PrimaryMenu) {
    // The desktop's own layout: the window draws its title bar, with the
    // primary menu behind a button at its end, and has no menu bar.
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), m_window_spec.title.c_str());
    GtkWidget* button = gtk_menu_button_new();
    gtk_button_set_image(GTK_BUTTON(button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(button, "Main Menu");
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(button),
                              build_items(options.menu.primary_menu, self));
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button);
    gtk_widget_show_all(header);
    gtk_window_set_titlebar(GTK_WINDOW(m_window), header);
  } else {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& menu : options.menu.menus) {
      GtkWidget* top = gtk_menu_item_new_with_label(menu.title.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), build_items(menu.items, self));
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  }
}

void GtkPlatformWindow::connect_menu_keys() {
  // Connected once the menu bar is in the window: the bar's own handler,
  // which opens it on F10 as in every GTK application, then runs first.
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
}

gboolean GtkPlatformWindow::handle_key_press(GdkEventKey* event) noexcept {
  // The page gets every key a browser tab gets. WebKit takes each key the
  // focused web view is given and answers later: a key the page did not
  // handle comes back here a second time, and the web view then lets it go.
  // So a key of the menu acts either before the page (KeyUse::Shell) or on
  // that second pass, when the page has left it.
  GtkWindow* window = GTK_WINDOW(m_window);
  try {
    const auto route = route_key(m_app.options().menu, chord_of(event));
    if (route && route->use == KeyUse::Shell) {
      perform(route->role);
      return TRUE;
    }
    if (gtk_window_propagate_key_event(window, event))
      return TRUE;
    if (route) {
      perform(route->role);
      return TRUE;
    }
  } catch (...) {
    log::caught("menu", "a key of the window");
    return TRUE;
  }
  // What neither took: the window's mnemonics and key bindings, as its own
  // handler would run them. Its handler does not run after this one, as it
  // would hand the key to the web view once more.
  if (!gtk_window_activate_key(window, event))
    gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

void GtkPlatformWindow::perform(MenuRole role) {
  WebKitWebView* view = m_view;
  GtkWindow* window = m_window ? GTK_WINDOW(m_window) : nullptr;
  if (!window)
    return;
  switch (role) {
  case MenuRole::About:
    m_app.show_about();
    break;
  case MenuRole::Quit:
    m_app.exit(0);
    break;
  case MenuRole::CloseWindow:
    (void)close();
    break;
  case MenuRole::Hide:
  case MenuRole::Minimize:
    gtk_window_iconify(window);
    break;
  case MenuRole::HideOthers:
    for (auto& other : m_app.windows()) {
      if (other.get() != this)
        (void)other->hide();
    }
    break;
  case MenuRole::Zoom:
    (void)toggle_maximize();
    break;
  case MenuRole::ToggleFullScreen:
    if ((m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
      gtk_window_unfullscreen(window);
    } else {
      gtk_window_fullscreen(window);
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

void GtkPlatformApp::show_about() {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), m_options.app_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), m_options.app_version.c_str());
  if (auto main = get_window(m_options.menu_window_label)) {
    auto* window = static_cast<GtkPlatformWindow*>(main.get());
    if (window->web_view()) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
      gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(toplevel));
    }
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

} // namespace zv::platform::gtk
