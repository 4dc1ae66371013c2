// The splash window's hand-over: the launcher maps the window with the splash
// page's first frame drawn natively, the platform layer adopts it and attaches
// the splash web view, and the page's own first frame takes over. Every frame
// of that switch must look the same, up to antialiasing.
//
// The page moves from its second frame on (the ring starts to draw at once),
// so the fixture holds it at its first frame: its animations are paused at
// their start and its timers never fire. The rest is the real page from the
// page store, in the real platform layer.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "build_settings.h"
#include "core/boot.h"
#include "core/config.h"
#include "pages/local_scheme.h"
#include "platform/app_options.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/splash/native_splash.h"
#include "platform/prepared_window.h"
#include "shell_wiring.h"
#include "support/hook_delegate.h"

namespace {

namespace splash = zv::platform::gtk::splash;
using zv::platform::gtk::GObjectPtr;

// Runs before the page's own script: pauses every animation at its start
// (constructed style sheets are not inline styles, so the page's policy lets
// them apply) and drops the page's timers, so the first frame stays put.
constexpr char HOLD_FIRST_FRAME[] = R"JS(
(function () {
  var sheet = new CSSStyleSheet();
  sheet.replaceSync('*, *::before, *::after { animation-play-state: paused !important; }');
  document.adoptedStyleSheets = [sheet];
  window.setTimeout = function () { return 0; };
})();
)JS";

// How two pictures of the window differ. A pixel differs when one of its
// channels is off by more than DIFF_LEVEL. Antialiasing touches only the rim
// of the core (about 66 pixels round); the rule alone is 220 pixels long and
// the background everything else, so a wrong colour or a shape a pixel off
// moves more pixels than that, or the mean.
constexpr int DIFF_LEVEL = 3;
constexpr long MAX_DIFFERING_PIXELS = 150;
constexpr double MAX_MEAN_DIFFERENCE = 0.25;

struct Difference {
  long differing = 0;
  long pixels = 0;
  double mean = 0; // mean absolute difference per channel, in levels
  bool within_antialiasing() const {
    return pixels > 0 && differing <= MAX_DIFFERING_PIXELS && mean <= MAX_MEAN_DIFFERENCE;
  }
};

std::ostream& operator<<(std::ostream& out, const Difference& d) {
  return out << d.differing << " of " << d.pixels << " pixels differ, mean difference " << d.mean;
}

Difference compare(GdkPixbuf* a, GdkPixbuf* b) {
  Difference d;
  if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b))
    return d;
  const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
  const int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
  const guchar* pa = gdk_pixbuf_read_pixels(a);
  const guchar* pb = gdk_pixbuf_read_pixels(b);
  long total = 0;
  for (int y = 0; y < h; ++y) {
    const guchar* ra = pa + y * gdk_pixbuf_get_rowstride(a);
    const guchar* rb = pb + y * gdk_pixbuf_get_rowstride(b);
    for (int x = 0; x < w; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int diff = std::abs(int(ra[x * na + c]) - int(rb[x * nb + c]));
        worst = std::max(worst, diff);
        total += diff;
      }
      if (worst > DIFF_LEVEL)
        ++d.differing;
    }
  }
  d.pixels = long(w) * h;
  d.mean = double(total) / (3.0 * double(d.pixels));
  return d;
}

GObjectPtr<GdkPixbuf> shoot(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk)
    return {};
  gdk_display_sync(gdk_window_get_display(gdk));
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_get_from_window(gdk, 0, 0, splash::WIDTH, splash::HEIGHT));
}

// The native frame painted off screen, with the given colours and the
// wordmark's line taller by `taller` pixels.
GObjectPtr<GdkPixbuf> paint_offscreen(GtkWidget* window, const splash::FrameColours& colours,
                                      double taller = 0) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, splash::WIDTH, splash::HEIGHT);
  cairo_t* cr = cairo_create(surface);
  splash::paint_frame(cr, splash::WIDTH, splash::HEIGHT,
                      splash::wordmark_line_height(gtk_widget_get_pango_context(window)) + taller,
                      colours);
  cairo_destroy(cr);
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_get_from_surface(surface, 0, 0, splash::WIDTH, splash::HEIGHT));
  cairo_surface_destroy(surface);
  return pixbuf;
}

bool corner_is(GdkPixbuf* shot, int r, int g, int b) {
  if (!shot)
    return false;
  const guchar* p = gdk_pixbuf_read_pixels(shot) + 2 * gdk_pixbuf_get_rowstride(shot) +
                    2 * gdk_pixbuf_get_n_channels(shot);
  return std::abs(p[0] - r) <= DIFF_LEVEL && std::abs(p[1] - g) <= DIFF_LEVEL &&
         std::abs(p[2] - b) <= DIFF_LEVEL;
}

bool worse(const Difference& a, const Difference& b) {
  if (a.within_antialiasing() != b.within_antialiasing())
    return !a.within_antialiasing();
  return a.differing > b.differing || a.mean > b.mean;
}

struct Watch {
  GtkWidget* window = nullptr;
  zv::platform::AppPtr app;
  GObjectPtr<GdkPixbuf> native;   // before the web view existed
  GObjectPtr<GdkPixbuf> attached; // web view attached, page not yet painted
  GObjectPtr<GdkPixbuf> page;     // the page's first frame on screen
  Difference worst_during;        // the worst frame seen during the switch
  int frames_during = 0;
  bool loaded = false;
  bool page_shown = false; // the web view's content reached the screen
  enum class Phase { Switching, Proving, Restoring, Done } phase = Phase::Switching;
  int settle_ticks = 0;
  int ticks_loaded = 0;
};

// Every frame the window paints while the page loads and first paints is
// held against the native frame.
void after_paint(GdkFrameClock*, gpointer data) noexcept {
  auto* watch = static_cast<Watch*>(data);
  if (watch->phase != Watch::Phase::Switching)
    return;
  auto shot = shoot(watch->window);
  const Difference d = compare(watch->native.get(), shot.get());
  if (watch->frames_during++ == 0 || worse(d, watch->worst_during))
    watch->worst_during = d;
}

// Once the page has loaded, it is turned white to prove that the web view's
// content is what is on screen, then put back; its first frame is then
// photographed.
gboolean step(gpointer data) noexcept {
  auto* watch = static_cast<Watch*>(data);
  auto splash_window = watch->app ? watch->app->get_window(zv::core::SPLASH_LABEL) : nullptr;
  if (!splash_window)
    return G_SOURCE_CONTINUE;
  switch (watch->phase) {
  case Watch::Phase::Switching:
    // The page's first paint follows its load; the switch is watched for a
    // while after it.
    if (watch->loaded && ++watch->ticks_loaded > 25) {
      (void)splash_window->eval("document.body.style.background = '#ffffff'");
      watch->phase = Watch::Phase::Proving;
    }
    break;
  case Watch::Phase::Proving:
    if (corner_is(shoot(watch->window).get(), 255, 255, 255)) {
      watch->page_shown = true;
      (void)splash_window->eval("document.body.style.background = ''");
      watch->phase = Watch::Phase::Restoring;
    }
    break;
  case Watch::Phase::Restoring: {
    // A few samples after the page's own colour is back, so the frame is
    // complete and not half drawn.
    auto shot = shoot(watch->window);
    if (!corner_is(shot.get(), 255, 255, 255) && ++watch->settle_ticks >= 10) {
      watch->page = std::move(shot);
      watch->phase = Watch::Phase::Done;
      watch->app->exit(0);
      return G_SOURCE_REMOVE;
    }
    break;
  }
  case Watch::Phase::Done:
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

TEST(SplashHandOver, PageFirstFrameReplacesNativeFrameUnseen) {
  auto config = zv::core::build_shell_config();
  ASSERT_TRUE(config.has_value());
  auto watch = std::make_shared<Watch>();

  watch->window = splash::open_window();
  ASSERT_TRUE(gtk_widget_get_mapped(watch->window));
  watch->native = shoot(watch->window);
  ASSERT_TRUE(watch->native);
  ASSERT_TRUE(corner_is(watch->native.get(), 0x0B, 0x0B, 0x0C))
      << "the native frame is not on screen";
  zv::platform::set_prepared_window(zv::core::SPLASH_LABEL, watch->window);

  // The splash window exactly as the shell's assembly configures it (its
  // painting included), holding its page at the first frame. The website
  // data stays in memory.
  zv::platform::AppOptions o = zv::wiring::app_options(*config);
  o.website_data_dir.clear();
  o.website_cache_dir.clear();
  ASSERT_EQ(o.configured_windows.size(), 1u);
  ASSERT_EQ(o.configured_windows[0].label, zv::core::SPLASH_LABEL);
  o.configured_windows[0].init_scripts.push_back(HOLD_FIRST_FRAME);
  zv::test::HookDelegate hooks;
  hooks.on_scheme_request = [&config](const zv::platform::SchemeRequest& request) {
    return zv::pages::serve_local(*config, request);
  };
  hooks.on_page_load = [watch](const std::string& label, zv::platform::PageLoadEvent event,
                               const std::string&) {
    if (label == zv::core::SPLASH_LABEL && event == zv::platform::PageLoadEvent::Finished)
      watch->loaded = true;
  };
  // Setup runs once the web view is attached, before the loop: the window is
  // drawn once more here, long before a web process could have painted.
  hooks.on_setup = [watch]() -> zv::Status {
    gtk_widget_queue_draw(watch->window);
    const gint64 until = g_get_monotonic_time() + 30'000;
    while (g_get_monotonic_time() < until) {
      if (!gtk_main_iteration_do(FALSE))
        g_usleep(1000);
    }
    watch->attached = shoot(watch->window);
    g_signal_connect(gtk_widget_get_frame_clock(watch->window), "after-paint",
                     G_CALLBACK(after_paint), watch.get());
    // Below the toolkit's redraws, so the steps never hold a frame back.
    g_timeout_add_full(G_PRIORITY_LOW, 20, step, watch.get(), nullptr);
    return {};
  };

  auto app = zv::platform::build_app(std::move(o));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  watch->app = *app;
  auto ran = zv::test::run_with_deadline(*app, hooks, std::chrono::seconds(60));
  ASSERT_EQ(ran.failure, zv::platform::RunFailure::None) << ran.message;
  ASSERT_EQ(ran.exit_code, 0) << "the page never reached the screen (loaded: " << watch->loaded
                              << ", phase " << int(watch->phase) << ")";

  EXPECT_TRUE(watch->page_shown);
  const Difference attached = compare(watch->native.get(), watch->attached.get());
  EXPECT_TRUE(attached.within_antialiasing())
      << "attaching the web view changed the window: " << attached;
  EXPECT_GT(watch->frames_during, 0);
  EXPECT_TRUE(watch->worst_during.within_antialiasing())
      << "a frame during the switch differed: " << watch->worst_during;

  const Difference page = compare(watch->native.get(), watch->page.get());
  EXPECT_TRUE(page.within_antialiasing())
      << "the page's first frame differs from the native one: " << page;

  // The comparison tells a native frame in a colour only slightly off from
  // the page's, or with its rule a pixel off, from the page's first frame.
  const auto same = paint_offscreen(watch->window, {});
  const Difference offscreen = compare(same.get(), watch->page.get());
  EXPECT_TRUE(offscreen.within_antialiasing()) << offscreen;
  const Difference lower = compare(paint_offscreen(watch->window, {}, 1).get(), watch->page.get());
  EXPECT_FALSE(lower.within_antialiasing()) << lower;
  splash::FrameColours off;
  off.ink = splash::from_hex(0x0E0B0C);
  EXPECT_FALSE(
      compare(paint_offscreen(watch->window, off).get(), watch->page.get()).within_antialiasing());
  off = {};
  off.faint = splash::from_hex(0xFAFAF7, 0.3);
  EXPECT_FALSE(
      compare(paint_offscreen(watch->window, off).get(), watch->page.get()).within_antialiasing());
}

} // namespace

namespace {

// The launcher's splash library creates the window before the configuration
// exists, so it carries its own copy of the window's settings; the shell's
// configuration is the reference.
TEST(SplashHandOver, NativeWindowHasTheConfiguredSplashSettings) {
  auto config = zv::core::build_shell_config();
  ASSERT_TRUE(config.has_value());
  const zv::core::ConfiguredWindow* configured = nullptr;
  for (const auto& w : config->windows) {
    if (w.label == zv::core::SPLASH_LABEL)
      configured = &w;
  }
  ASSERT_NE(configured, nullptr);
  EXPECT_EQ(configured->title, splash::TITLE);
  EXPECT_EQ(configured->width, splash::WIDTH);
  EXPECT_EQ(configured->height, splash::HEIGHT);
  EXPECT_EQ(configured->decorations, splash::DECORATED);
  EXPECT_EQ(configured->resizable, splash::RESIZABLE);
  EXPECT_EQ(configured->always_on_top, splash::ALWAYS_ON_TOP);
  EXPECT_EQ(configured->center, splash::CENTERED);
  EXPECT_EQ(configured->focus, splash::FOCUSED);
  EXPECT_TRUE(configured->visible && configured->create);
  EXPECT_EQ(config->identity.package_name, splash::PROGRAM_NAME);
}

} // namespace
