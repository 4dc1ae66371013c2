#include <cmath>

#include "platform/gtk/display_kind.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_prepared_window.h"
#include "util/log.h"

namespace zv::platform::gtk {

namespace {

constexpr std::size_t MAX_UNANSWERED = 256;

Error destroyed_error(const std::string& label) {
  return make_error("window `" + label + "` no longer exists");
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  static_cast<GtkPlatformWindow*>(self)->handle_load_changed(event);
}
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_decide_policy(decision, type);
}
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_script_message(value, reply);
}
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                        gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_load_failed(event, uri, error);
}
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_delete();
}
void on_destroy(GtkWidget*, gpointer self) noexcept {
  static_cast<GtkPlatformWindow*>(self)->handle_destroy();
}
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_configure(event);
}
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept {
  return static_cast<GtkPlatformWindow*>(self)->handle_window_state(event);
}
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                               gpointer self) noexcept {
  static_cast<GtkPlatformWindow*>(self)->handle_web_process_terminated();
}

// A web view that paints without the GPU copies its pixels onto the window,
// transparent ones included, which would punch black holes in the native
// frame beneath until the page's first frame. So it paints into a layer of its
// own that is then laid over what the window drew.
gboolean draw_view_as_layer(GtkWidget* view, cairo_t* cr, gpointer) noexcept {
  cairo_push_group(cr);
  GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  return TRUE;
}

void add_user_script(WebKitUserContentManager* content, const std::string& source) {
  const UserScriptPtr script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

} // namespace

GtkPlatformWindow::GtkPlatformWindow(GtkPlatformApp& app, WindowSpec window_spec)
    : m_app(app), m_window_spec(std::move(window_spec)) {}

GtkPlatformWindow::~GtkPlatformWindow() {
  if (m_content)
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
}

Status GtkPlatformWindow::usable_on_loop(const char* call) const {
  m_app.main_thread_only(call);
  if (m_destroyed)
    return destroyed_error(m_window_spec.label);
  return {};
}

Status GtkPlatformWindow::create() {
  create_web_view();
  const bool prepared = adopt_or_make_toplevel();
  apply_window_spec(prepared);
  put_view_in_window();
  show_content_and_load();
  return {};
}

void GtkPlatformWindow::create_web_view() {
  m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& source : m_app.page_scripts())
    add_user_script(m_content.get(), source);
  for (const auto& source : m_window_spec.init_scripts)
    add_user_script(m_content.get(), source);
  const auto& channel = m_app.options().bridge_channel;
  if (!channel.empty()) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), channel.c_str(), nullptr);
    std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(m_content.get(), signal.c_str(), G_CALLBACK(on_script_message), this);
  }

  // A window a page opened shares the opener's web process and session; the
  // context comes with the related view.
  m_opened_by_page = m_opener_view != nullptr;
  m_view = m_opened_by_page
               ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_opener_view,
                                              "user-content-manager", m_content.get(), nullptr))
               : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app.context(),
                                              "user-content-manager", m_content.get(), nullptr));
  m_opener_view = nullptr;
  apply_web_settings();
  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  connect_page_requests();
}

bool GtkPlatformWindow::adopt_or_make_toplevel() {
  // A window the launcher already put on screen is adopted, not replaced. Its
  // web view starts transparent so that the native frame beneath it shows
  // until the page's first frame, which is opaque, covers it.
  m_window = take_prepared_window(m_window_spec.label);
  const bool prepared = m_window != nullptr;
  if (prepared) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(m_view, &clear);
    if (!m_window_spec.gpu_compositing) {
      g_signal_connect(m_view, "draw", G_CALLBACK(draw_view_as_layer), nullptr);
    }
  } else {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }
  return prepared;
}

void GtkPlatformWindow::apply_window_spec(bool prepared) {
  gtk_window_set_title(GTK_WINDOW(m_window), m_window_spec.title.c_str());
  // The label is the window's role, by which tools outside the process (window
  // rules, the end-to-end tests) tell the windows of one title apart.
  gtk_window_set_role(GTK_WINDOW(m_window), m_window_spec.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window),
                              static_cast<int>(std::lround(m_window_spec.width)),
                              static_cast<int>(std::lround(m_window_spec.height)));
  if (m_window_spec.min_width || m_window_spec.max_width) {
    GdkGeometry hints{};
    int mask = 0;
    if (m_window_spec.min_width) {
      hints.min_width = static_cast<int>(*m_window_spec.min_width);
      hints.min_height = static_cast<int>(m_window_spec.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (m_window_spec.max_width) {
      hints.max_width = static_cast<int>(*m_window_spec.max_width);
      hints.max_height = static_cast<int>(m_window_spec.max_height.value_or(G_MAXINT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(mask));
  }
  gtk_window_set_resizable(GTK_WINDOW(m_window), m_window_spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(m_window), m_window_spec.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(m_window), m_window_spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), m_window_spec.skip_taskbar);
  gtk_window_set_deletable(GTK_WINDOW(m_window), m_window_spec.closable);
  gtk_window_set_accept_focus(GTK_WINDOW(m_window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), m_window_spec.focused);
  m_wayland = display_is_wayland(gtk_widget_get_display(m_window));
  // A Wayland compositor places new windows itself.
  if (m_window_spec.center && !prepared && !m_wayland)
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  const auto& icon = m_app.options().icon_rgba;
  const auto icon_size = static_cast<int>(m_app.options().icon_size);
  if (icon_size > 0 && icon.size() == static_cast<std::size_t>(icon_size) * icon_size * 4) {
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon_size, icon_size,
                                 icon_size * 4, nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf.get());
  }
}

void GtkPlatformWindow::put_view_in_window() {
  if (!m_app.options().menu.menus.empty() &&
      m_window_spec.label == m_app.options().menu_window_label) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    build_menu(box);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), box);
    connect_menu_keys();
  } else {
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  }
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
}

void GtkPlatformWindow::show_content_and_load() {
  // The window's children are shown now so that a hidden window shows its
  // whole content the moment it is revealed. The page starts loading now,
  // hidden or not: what the user waits for at start-up is the hidden main
  // window's page, and a second web process starting beside the splash page's
  // costs that page less than holding the load back would cost the app.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window));
  gtk_widget_show_all(child);
  // A window a page opened gets the page its opener asked for from WebKit.
  if (!m_opened_by_page)
    webkit_web_view_load_uri(m_view, m_window_spec.url.c_str());
  if (m_window_spec.visible) {
    gtk_widget_show(m_window);
    if (m_window_spec.focused)
      gtk_window_present(GTK_WINDOW(m_window));
  }
}

Status GtkPlatformWindow::show() {
  if (auto usable = usable_on_loop("Window::show"); !usable)
    return usable.error();
  m_app.start_spell_checking();
  gtk_widget_show(m_window);
  return {};
}
Status GtkPlatformWindow::hide() {
  if (auto usable = usable_on_loop("Window::hide"); !usable)
    return usable.error();
  gtk_widget_hide(m_window);
  return {};
}
Status GtkPlatformWindow::set_focus() {
  if (auto usable = usable_on_loop("Window::set_focus"); !usable)
    return usable.error();
  // Without a token, presenting uses the time of the user's last input that
  // GDK knows of, as for any request the application makes on its own.
  gtk_window_present(GTK_WINDOW(m_window));
  return {};
}
Status GtkPlatformWindow::activate(const std::string& activation_token) {
  if (auto usable = usable_on_loop("Window::activate"); !usable)
    return usable.error();
  // The token goes to the display server with the window: on X11 as its
  // startup id (which also carries the time of the click that started the
  // launch, and ends the launch's busy cursor), on Wayland through the
  // activation protocol. The window manager then lets it take the focus
  // that a request of a background application alone would not get.
  gtk_window_set_startup_id(GTK_WINDOW(m_window), activation_token.c_str());
  gtk_window_present(GTK_WINDOW(m_window));
  return {};
}
Status GtkPlatformWindow::close() {
  if (auto usable = usable_on_loop("Window::close"); !usable)
    return usable.error();
  // A close request goes through the same path as the user's: the
  // close-requested listeners run, then the window is destroyed.
  emit_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
  gtk_widget_destroy(m_window);
  return {};
}
Status GtkPlatformWindow::navigate(const std::string& target) {
  if (auto usable = usable_on_loop("Window::navigate"); !usable)
    return usable.error();
  webkit_web_view_load_uri(m_view, target.c_str());
  return {};
}
Status GtkPlatformWindow::reload() {
  if (auto usable = usable_on_loop("Window::reload"); !usable)
    return usable.error();
  const char* current = webkit_web_view_get_uri(m_view);
  const std::string target = current != nullptr && *current != '\0' ? current : m_window_spec.url;
  // A fresh load, not webkit_web_view_reload(): WebKit restores a page it
  // lost with its process from what it had cached, even when told to
  // bypass the cache, and a page may well have died of that.
  webkit_web_view_load_uri(m_view, target.c_str());
  return {};
}
Status GtkPlatformWindow::eval(const std::string& script) {
  if (auto usable = usable_on_loop("Window::eval"); !usable)
    return usable.error();
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<WindowSnapshot> GtkPlatformWindow::snapshot() {
  if (auto usable = usable_on_loop("Window::snapshot"); !usable)
    return usable.error();
  GtkWindow* window = GTK_WINDOW(m_window);
  const int s = gtk_widget_get_scale_factor(m_window);
  const auto physical_size = [s](int w, int h) {
    return PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
  };
  WindowSnapshot out;
  const char* title = gtk_window_get_title(window);
  out.title = title ? title : "";
  const char* uri = webkit_web_view_get_uri(m_view);
  out.url = uri ? uri : "";
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  out.inner_size = physical_size(w, h);
  out.outer_size = out.inner_size;
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  if (gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    out.outer_size = physical_size(frame.width, frame.height);
  }
  if (m_wayland) {
    out.outer_position = out.inner_position = m_wayland_position;
  } else {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    out.outer_position = {x * s, y * s};
    if (gdk)
      gdk_window_get_origin(gdk, &x, &y);
    out.inner_position = {x * s, y * s};
  }
  out.scale_factor = double(s);
  out.maximized = gtk_window_is_maximized(window);
  out.minimized = (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  out.fullscreen = (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  out.decorated = gtk_window_get_decorated(window);
  out.resizable = gtk_window_get_resizable(window);
  out.visible = gtk_widget_get_visible(m_window);
  out.focused = gtk_window_is_active(window);
  out.always_on_top = m_window_spec.always_on_top;
  out.maximizable = m_window_spec.maximizable && m_window_spec.resizable;
  out.minimizable = m_window_spec.minimizable;
  out.closable = gtk_window_get_deletable(window);
  out.enabled = gtk_widget_get_sensitive(m_window);
  return out;
}

Status GtkPlatformWindow::set_outer_position(PhysicalPosition position) {
  if (auto usable = usable_on_loop("Window::set_outer_position"); !usable)
    return usable.error();
  if (m_wayland) {
    m_wayland_position = position;
    return {};
  }
  int s = gtk_widget_get_scale_factor(m_window);
  gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_NONE);
  gtk_window_move(GTK_WINDOW(m_window), position.x / s, position.y / s);
  return {};
}
Status GtkPlatformWindow::set_inner_size(PhysicalSize size) {
  if (auto usable = usable_on_loop("Window::set_inner_size"); !usable)
    return usable.error();
  int s = gtk_widget_get_scale_factor(m_window);
  gtk_window_resize(GTK_WINDOW(m_window), std::max(1, static_cast<int>(size.width) / s),
                    std::max(1, static_cast<int>(size.height) / s));
  return {};
}
Status GtkPlatformWindow::maximize() {
  if (auto usable = usable_on_loop("Window::maximize"); !usable)
    return usable.error();
  gtk_window_maximize(GTK_WINDOW(m_window));
  return {};
}
Status GtkPlatformWindow::unmaximize() {
  if (auto usable = usable_on_loop("Window::unmaximize"); !usable)
    return usable.error();
  gtk_window_unmaximize(GTK_WINDOW(m_window));
  return {};
}
Status GtkPlatformWindow::toggle_maximize() {
  if (auto usable = usable_on_loop("Window::toggle_maximize"); !usable)
    return usable.error();
  if (gtk_window_is_maximized(GTK_WINDOW(m_window))) {
    gtk_window_unmaximize(GTK_WINDOW(m_window));
  } else {
    gtk_window_maximize(GTK_WINDOW(m_window));
  }
  return {};
}
Status GtkPlatformWindow::toggle_devtools() {
  if (auto usable = usable_on_loop("Window::toggle_devtools"); !usable)
    return usable.error();
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    return make_error("developer tools are not enabled in this build");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

void GtkPlatformWindow::on_event(std::function<void(const WindowEvent&)> listener) {
  m_app.main_thread_only("Window::on_event");
  m_listeners.push_back(std::move(listener));
}

void GtkPlatformWindow::emit_event(const WindowEvent& event) {
  // A copy: a listener may add another while the event goes round.
  const auto listeners = m_listeners;
  for (auto& listener : listeners) {
    try {
      listener(event);
    } catch (...) {
      // A listener's failure stays with it; the others still hear the event.
      log::caught("window", "a listener of window `" + m_window_spec.label + "`");
    }
  }
}

gboolean GtkPlatformWindow::handle_load_failed(WebKitLoadEvent event, const char* uri,
                                               GError* error) noexcept {
  m_load_failed = true;
  // A main-frame navigation left to its response is ruled here when no
  // response ever came (the host cannot be reached): a foreign address still
  // goes to the launcher. A load ignored by the rule, or cancelled by the
  // next one, is not ruled twice.
  const bool ruled_or_cancelled =
      error && (error->domain == WEBKIT_POLICY_ERROR ||
                g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
  if (event == WEBKIT_LOAD_STARTED && uri && !ruled_or_cancelled && m_window_spec.on_navigation) {
    (void)allow_navigation(uri);
  }
  // No error page: a page that cannot be reached leaves the view as it was,
  // and the boot sequence's own offline page takes over.
  return TRUE;
}

void GtkPlatformWindow::handle_load_changed(WebKitLoadEvent event) noexcept {
  if (event == WEBKIT_LOAD_STARTED)
    m_load_failed = false;
  if (event == WEBKIT_LOAD_COMMITTED)
    document_committed();
  // The token is handed over again once the document has loaded, in case the
  // first hand-over reached it before its bridge script had run.
  if (event == WEBKIT_LOAD_FINISHED) {
    hand_over_token();
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
    return;
  // A load that failed has not finished: only pages that really arrived are
  // reported as finished.
  if (event == WEBKIT_LOAD_FINISHED && m_load_failed)
    return;
  const char* uri = webkit_web_view_get_uri(m_view);
  try {
    m_app.delegate().page_load(m_window_spec.label,
                               event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started
                                                            : PageLoadEvent::Finished,
                               uri ? uri : "");
  } catch (...) {
    log::caught("boot", "the page-load hook of `" + m_window_spec.label + "`");
  }
}

void GtkPlatformWindow::document_committed() noexcept {
  // Only now does the view's URI name the document that runs in it; until the
  // commit the old document keeps running while the URI already names the
  // provisional one.
  const char* uri = webkit_web_view_get_uri(m_view);
  m_committed_uri = uri ? uri : "";
  m_document_token.clear();
  m_token_script.clear();
  try {
    DocumentToken fresh = m_app.delegate().document_committed(m_window_spec.label);
    m_document_token = std::move(fresh.token);
    m_token_script = std::move(fresh.script);
  } catch (...) {
    // Without a token the new document's bridge calls go unanswered.
    log::caught("bridge", "a new document's token in `" + m_window_spec.label + "`");
    m_document_token.clear();
    m_token_script.clear();
  }
  hand_over_token();
}

void GtkPlatformWindow::hand_over_token() noexcept {
  if (m_document_token.empty() || m_token_script.empty() || !m_view)
    return;
  // Evaluated after the commit, the script reaches the committed document and
  // no other: the one it replaced can never learn the new token.
  webkit_web_view_evaluate_javascript(m_view, m_token_script.c_str(),
                                      static_cast<gssize>(m_token_script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean GtkPlatformWindow::handle_decide_policy(WebKitPolicyDecision* decision,
                                                 WebKitPolicyDecisionType type) noexcept {
  if (!m_window_spec.on_navigation)
    return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return rule_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  // A new window is the shell's to decide once WebKit asks for it (see
  // handle_create), with all it knows of the click or the script behind it.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // WebKit asks here for the loads of frames too, and does not say which
  // frame a load is for. A navigation the user made (a click, a form sent)
  // is ruled here, before anything is requested. One
  // made by script or markup, which is how every frame loads, is let through
  // and ruled at its response, where WebKit does say whether it is the main
  // frame's document.
  if (!made_by_user(action))
    return FALSE;
  if (asks_for_new_window(action)) {
    open_in_new_window(action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (!allow_navigation(uri ? uri : "")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

bool GtkPlatformWindow::made_by_user(WebKitNavigationAction* action) noexcept {
  // Going back, forward or reloading is left to the response as well: a frame
  // does that too, and the main frame's history holds only pages it was
  // allowed to show.
  return webkit_navigation_action_is_user_gesture(action) != FALSE;
}

gboolean GtkPlatformWindow::rule_response(WebKitResponsePolicyDecision* decision) noexcept {
  // Frames load as in a browser; only the main frame's document is ruled.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
    return FALSE;
  WebKitURIRequest* req = webkit_response_policy_decision_get_request(decision);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  if (allow_navigation(uri ? uri : ""))
    return FALSE;
  // Ignored before it commits, nothing of the page is shown: the window keeps
  // the document it had, and the rule has handed the address on.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

bool GtkPlatformWindow::allow_navigation(const std::string& uri) noexcept {
  try {
    return m_window_spec.on_navigation(uri);
  } catch (...) {
    log::caught("navigation", "the navigation rule (the load was refused)");
    return false;
  }
}

gboolean GtkPlatformWindow::handle_script_message(JSCValue* value,
                                                  WebKitScriptMessageReply* reply) noexcept {
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
    return TRUE;
  }
  try {
    BridgeCall call;
    call.window_label = m_window_spec.label;
    call.webview_label = m_window_spec.label;
    call.page_url = m_committed_uri;
    call.document_token = m_document_token;
    std::unique_ptr<char, GFreeDeleter> body(jsc_value_to_string(value));
    call.body = body ? body.get() : "";

    // The reply may come from any thread and at most once. When the bridge
    // drops the call, the reply object is kept so the page sees nothing.
    struct Pending {
      ScriptReplyPtr reply;
      GObjectPtr<JSCContext> context;
      std::weak_ptr<GtkPlatformWindow> window;
      std::atomic<bool> answered{false};
      ~Pending() {
        if (answered)
          return;
        auto w = window.lock();
        if (!w)
          return;
        // The posted work is copyable, so the reference travels bare and is
        // owned again on the main thread.
        w->m_app.post([w, r = reply.release()] {
          w->m_unanswered.emplace_back(r);
          if (w->m_unanswered.size() > MAX_UNANSWERED)
            w->m_unanswered.pop_front();
        });
      }
    };
    auto pending = std::make_shared<Pending>();
    pending->reply = ScriptReplyPtr(webkit_script_message_reply_ref(reply));
    pending->context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(value));
    pending->window = weak_from_this();

    BridgeReply answer = [pending, app = &m_app](bool ok, const std::string& payload) {
      if (pending->answered.exchange(true))
        return;
      auto deliver = [pending, ok, payload] {
        if (ok) {
          // The page side parses the JSON text itself.
          GObjectPtr<JSCValue> result = GObjectPtr<JSCValue>::adopt(
              jsc_value_new_string(pending->context.get(), payload.c_str()));
          webkit_script_message_reply_return_value(pending->reply.get(), result.get());
        } else {
          webkit_script_message_reply_return_error_message(pending->reply.get(), payload.c_str());
        }
      };
      if (app->on_main_thread()) {
        deliver();
      } else {
        app->post(deliver);
      }
    };
    m_app.delegate().bridge_call(call, std::move(answer));
  } catch (...) {
    // Nothing escapes into the toolkit; a failed call goes unanswered.
    log::caught("bridge", "a call from `" + m_window_spec.label + "`");
  }
  return TRUE;
}

void GtkPlatformWindow::handle_web_process_terminated() noexcept {
  try {
    m_app.delegate().web_process_ended(m_window_spec.label);
  } catch (...) {
    log::warning("web", "the end of the " + m_window_spec.label +
                            " window's web process could not be handled");
  }
}

gboolean GtkPlatformWindow::handle_delete() noexcept {
  emit_event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
  return FALSE;
}

void GtkPlatformWindow::handle_destroy() noexcept {
  auto keep = shared_from_this();
  emit_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
  m_destroyed = true;
  m_view = nullptr;
  m_window = nullptr;
  m_app.window_destroyed(m_window_spec.label);
}

gboolean GtkPlatformWindow::handle_configure(GdkEventConfigure*) noexcept {
  int s = gtk_widget_get_scale_factor(m_window);
  int x = 0, y = 0, w = 0, h = 0;
  if (!m_wayland)
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  PhysicalPosition position{x * s, y * s};
  PhysicalSize size{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
  // A Wayland window never learns where it is, so it never reports a move.
  if (!m_wayland && (!m_have_position || !(position == m_last_position))) {
    m_last_position = position;
    emit_event(WindowEvent{WindowEvent::Kind::Moved, position, {}});
  }
  if (!m_have_position || !(size == m_last_size)) {
    m_last_size = size;
    emit_event(WindowEvent{WindowEvent::Kind::Resized, {}, size});
  }
  m_have_position = true;
  return FALSE;
}

gboolean GtkPlatformWindow::handle_window_state(GdkEventWindowState* event) noexcept {
  m_state = event->new_window_state;
  if (event->changed_mask & GDK_WINDOW_STATE_FOCUSED) {
    bool focused = (event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0;
    emit_event(
        WindowEvent{focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused, {}, {}});
  }
  return FALSE;
}

} // namespace zv::platform::gtk
