#include "platform/gtk/splash/native_splash.h"

#include <algorithm>
#include <cmath>

#include "platform/gtk/display_kind.h"

namespace zv::platform::gtk::splash {

namespace {

// How long the launcher waits for the first frame at most; past it the shell
// loads anyway and the window paints once its loop runs.
constexpr guint FIRST_FRAME_WAIT_MS = 1000;

struct WindowState {
  double wordmark_line_height = 0;
  bool painted = false;
};

void set_source(cairo_t* cr, const Rgba& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) noexcept {
  auto* state = static_cast<WindowState*>(data);
  paint_frame(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
              state->wordmark_line_height);
  state->painted = true;
  // The window's children (the splash web view, once attached) draw on top.
  return FALSE;
}

void free_state(gpointer data) noexcept {
  delete static_cast<WindowState*>(data);
}

} // namespace

FrameGeometry frame_geometry(int width, int height, double wordmark_line_height) {
  const double column =
      MARK_SIZE + GAP + wordmark_line_height + GAP + STATUS_HEIGHT + GAP + RULE_HEIGHT;
  // The page lays out in fractions of a pixel but paints boxes and the mark's
  // picture at whole pixels, rounding half up.
  const double top = std::floor((height - column) / 2.0 + 0.5);
  const double mark_left = std::floor((width - MARK_SIZE) / 2.0 + 0.5);
  FrameGeometry g{};
  g.core_x = mark_left + MARK_SIZE / 2;
  g.core_y = top + MARK_SIZE / 2;
  g.rule_x = std::floor((width - RULE_WIDTH) / 2.0 + 0.5);
  g.rule_y = top + MARK_SIZE + GAP + wordmark_line_height + GAP + STATUS_HEIGHT + GAP;
  return g;
}

double wordmark_line_height(PangoContext* context) {
  // The web view lays text out with the font's own metrics, not the ones
  // hinting rounds to whole pixels, so the metrics are read unhinted.
  PangoContext* unhinted = pango_font_map_create_context(pango_context_get_font_map(context));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(unhinted, options);
  cairo_font_options_destroy(options);
  PangoFontDescription* font = pango_font_description_from_string(WORDMARK_FONT);
  pango_font_description_set_absolute_size(font, WORDMARK_PX * PANGO_SCALE);
  PangoFontMetrics* metrics = pango_context_get_metrics(unhinted, font, nullptr);
  const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
  const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
  const double height = pango_font_metrics_get_height(metrics) / double(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  pango_font_description_free(font);
  g_object_unref(unhinted);
  // A line of normal height is the font's ascent, descent and line gap, each
  // rounded to whole pixels.
  const double gap = std::max(0.0, height - ascent - descent);
  return std::round(ascent) + std::round(descent) + std::round(gap);
}

void paint_frame(cairo_t* cr, int width, int height, double line_height,
                 const FrameColours& colours) {
  const FrameGeometry g = frame_geometry(width, height, line_height);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_source(cr, colours.ink);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  set_source(cr, colours.faint);
  cairo_rectangle(cr, g.rule_x, g.rule_y, RULE_WIDTH, RULE_HEIGHT);
  cairo_fill(cr);
  set_source(cr, colours.bullseye);
  cairo_arc(cr, g.core_x, g.core_y, CORE_RADIUS, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_restore(cr);
}

GtkWidget* open_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, TITLE);
  gtk_window_set_default_size(w, WIDTH, HEIGHT);
  gtk_window_set_resizable(w, RESIZABLE);
  gtk_window_set_decorated(w, DECORATED);
  gtk_window_set_keep_above(w, ALWAYS_ON_TOP);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, FOCUSED);
  // A Wayland compositor places new windows itself.
  if (CENTERED && !display_is_wayland(gtk_widget_get_display(window)))
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);

  // A GdkWindow background in the ink colour, so that the display server
  // never shows the theme's background between mapping the window and its
  // first draw.
  const GdkRGBA ink{INK.r, INK.g, INK.b, INK.a};
  gchar* colour = gdk_rgba_to_string(&ink);
  gchar* window_css = g_strdup_printf("window { background-color: %s; }", colour);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, window_css, -1, nullptr);
  g_free(window_css);
  g_free(colour);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  auto* state = new WindowState();
  state->wordmark_line_height = wordmark_line_height(gtk_widget_get_pango_context(window));
  g_object_set_data_full(G_OBJECT(window), "zv-native-splash", state, free_state);
  // The window paints itself: the frame first, its child over it.
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), state);

  gtk_widget_show(window);
  if (FOCUSED)
    gtk_window_present(w);
  bool waited_out = false;
  const guint timer = g_timeout_add(
      FIRST_FRAME_WAIT_MS,
      [](gpointer flag) noexcept -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &waited_out);
  while (!state->painted && !waited_out)
    g_main_context_iteration(nullptr, TRUE);
  if (!waited_out)
    g_source_remove(timer);
  // The frame must reach the display server before the launcher goes on to
  // load WebKit, during which no event is handled.
  gdk_display_sync(gtk_widget_get_display(window));
  return window;
}

} // namespace zv::platform::gtk::splash
