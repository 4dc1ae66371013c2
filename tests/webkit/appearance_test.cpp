// The desktop's dark-style switch and its wish for less motion, published by
// a fake settings service on a private session bus, reach real web views
// live; without the service (or with a service that answers nonsense) GTK's
// own look stands.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/gtk_appearance.h"
#include "support/scoped_env.h"
#include "webkit/fake_notifications.h"
#include "webkit/fake_settings_portal.h"
#include "webkit/page_view.h"

namespace zv::webkit_test {
namespace {

using platform::gtk::DesktopAppearance;
using namespace std::chrono_literals;

constexpr char APPEARANCE[] = "org.freedesktop.appearance";
constexpr char INTERFACE[] = "org.gnome.desktop.interface";
constexpr char DARK_QUERY[] = "matchMedia('(prefers-color-scheme: dark)').matches";
constexpr char REDUCED_QUERY[] = "matchMedia('(prefers-reduced-motion: reduce)').matches";

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

bool toolkit_flag(const char* property) {
  gboolean value = FALSE;
  g_object_get(gtk_settings_get_default(), property, &value, nullptr);
  return value != FALSE;
}

class Appearance : public ::testing::Test {
protected:
  // Every test shares one private bus, started before anything of the
  // process connects to the session bus.
  static void SetUpTestSuite() { ASSERT_TRUE(start_private_session_bus()); }

  void TearDown() override {
    m_view.reset();
    m_appearance.reset();
    // Gone, the shell gives GTK its own settings back.
    EXPECT_FALSE(toolkit_flag("gtk-application-prefer-dark-theme"));
    EXPECT_TRUE(toolkit_flag("gtk-enable-animations"));
  }

  void start_appearance() {
    m_appearance = std::make_unique<DesktopAppearance>();
    m_appearance->start();
  }

  PageView& open(const std::string& uri, bool plain_page) {
    ViewOptions options;
    options.width = 460;
    options.height = 340;
    m_view = std::make_unique<PageView>(std::move(options));
    if (plain_page) {
      m_view->set_responder([](const platform::SchemeRequest&) {
        return platform::SchemeResponse{
            200, {{"Content-Type", "text/html"}}, "<!doctype html><title>page</title><p>page"};
      });
    }
    EXPECT_TRUE(m_view->load(uri));
    return *m_view;
  }

  std::unique_ptr<DesktopAppearance> m_appearance;
  std::unique_ptr<PageView> m_view;
};

TEST_F(Appearance, ThePageFollowsTheDesktopsDarkStyleSwitchBothWaysLive) {
  FakeSettingsPortal portal;
  portal.preset(APPEARANCE, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(portal.start());
  start_appearance();
  PageView& page = open(local_origin() + "/page.html", true);

  ASSERT_TRUE(page.wait_for(DARK_QUERY, 5s)) << "the desktop's dark preference never arrived";
  EXPECT_TRUE(m_appearance->dark());
  ASSERT_EQ(page.eval("(window.seen = [], matchMedia('(prefers-color-scheme: dark)')"
                      ".addEventListener('change', function (e) { seen.push(e.matches); }), 1)"),
            1);

  // The switch to light (GNOME's "default"), back to dark, then Plasma's
  // explicit light.
  portal.change(APPEARANCE, "color-scheme", g_variant_new_uint32(0));
  ASSERT_TRUE(page.wait_for("seen.length === 1", 5s));
  EXPECT_FALSE(m_appearance->dark());
  portal.change(APPEARANCE, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(page.wait_for("seen.length === 2", 5s));
  EXPECT_TRUE(m_appearance->dark());
  portal.change(APPEARANCE, "color-scheme", g_variant_new_uint32(2));
  ASSERT_TRUE(page.wait_for("seen.length === 3", 5s));
  EXPECT_EQ(page.eval("seen"), nlohmann::json({false, true, false}));
  EXPECT_FALSE(m_appearance->dark());

  // A change of some other setting, or another service's signal of the same
  // name, changes nothing.
  portal.change(INTERFACE, "color-scheme", g_variant_new_uint32(1));
  page.spin_for(300ms);
  EXPECT_EQ(page.eval(DARK_QUERY), false);
}

TEST_F(Appearance, AnOlderServiceWithoutReadOneIsAskedWithRead) {
  FakeSettingsPortal portal(/*read_one=*/false);
  portal.preset(APPEARANCE, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(portal.start());
  start_appearance();
  ASSERT_TRUE(spin_until([&] { return m_appearance->dark(); }, 5s));
  EXPECT_TRUE(toolkit_flag("gtk-application-prefer-dark-theme"));
}

TEST_F(Appearance, NoServiceOrAValueOfNoKnownKindLeavesGtksOwnLook) {
  // GTK's own look is dark here: the application's wish for the variant.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  struct Case {
    const char* what;
    GVariant* value; // nullptr: no service on the bus
    bool bus = true;
  };
  for (const Case& c : {Case{"no session bus", nullptr, false}, Case{"no service", nullptr},
                        Case{"a string", g_variant_new_string("prefer-dark")},
                        Case{"an unknown number", g_variant_new_uint32(7)},
                        Case{"a signed number", g_variant_new_int32(2)}}) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv env;
    if (!c.bus)
      env.unset("DBUS_SESSION_BUS_ADDRESS");
    std::unique_ptr<FakeSettingsPortal> portal;
    if (c.value) {
      portal = std::make_unique<FakeSettingsPortal>();
      portal->preset(APPEARANCE, "color-scheme", c.value);
      ASSERT_TRUE(portal->start());
    }
    start_appearance();
    if (portal) {
      ASSERT_TRUE(spin_until([&] { return portal->reads() >= 1; }, 5s));
    }
    spin_until([] { return false; }, 300ms);
    EXPECT_TRUE(m_appearance->dark());
    EXPECT_TRUE(toolkit_flag("gtk-application-prefer-dark-theme"));
    m_appearance.reset();
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST_F(Appearance, AServiceThatNeverAnswersHoldsNothingUpAndItsLaterChangesStillCount) {
  FakeSettingsPortal portal;
  portal.preset(APPEARANCE, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(portal.start());
  portal.hang();
  // A short bound on each call, so that the wait ends within the test.
  m_appearance = std::make_unique<DesktopAppearance>(300);
  m_appearance->start();
  ASSERT_TRUE(spin_until([&] { return portal.held() == 2; }, 5s));
  // Both questions are out and unanswered, and GTK's own look stands.
  EXPECT_FALSE(m_appearance->dark());
  spin_until([] { return false; }, 600ms);
  EXPECT_FALSE(m_appearance->dark());
  // The desktop's switch, announced later, is followed all the same.
  portal.change(APPEARANCE, "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(spin_until([&] { return m_appearance->dark(); }, 5s));
}

// Names and timings of the splash page's animations that would otherwise
// pulse and sweep for as long as it shows.
constexpr char SPLASH_MOTIONS[] =
    "Array.from(document.querySelectorAll('.echo, #mark circle'))"
    ".map(function (e) { var s = getComputedStyle(e);"
    "  return [s.animationName, s.animationDuration, s.animationIterationCount]; })";

TEST_F(Appearance, TheDesktopsAnimationsSwitchStopsTheSplashPagesAnimationLive) {
  FakeSettingsPortal portal;
  portal.preset(INTERFACE, "enable-animations", g_variant_new_boolean(FALSE));
  ASSERT_TRUE(portal.start());
  start_appearance();
  ASSERT_TRUE(spin_until([] { return !toolkit_flag("gtk-enable-animations"); }, 5s));
  PageView& page = open(local_origin() + "/splash.html", false);

  ASSERT_EQ(page.eval(REDUCED_QUERY), true);
  EXPECT_EQ(page.eval(SPLASH_MOTIONS), nlohmann::json::parse(R"([
      ["echo", "0.00001s", "1"], ["echo", "0.00001s", "1"],
      ["sweep", "0.00001s", "1"], ["corepulse", "0.00001s", "1"]])"));

  // Switched on again on the desktop, the page may move again.
  portal.change(INTERFACE, "enable-animations", g_variant_new_boolean(TRUE));
  ASSERT_TRUE(page.wait_for(std::string("!") + REDUCED_QUERY, 5s));
  EXPECT_TRUE(toolkit_flag("gtk-enable-animations"));
}

TEST_F(Appearance, GtksOwnAnimationsSettingStillReducesMotionWhateverTheDesktopSays) {
  FakeSettingsPortal portal;
  portal.preset(INTERFACE, "enable-animations", g_variant_new_boolean(TRUE));
  ASSERT_TRUE(portal.start());
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  start_appearance();
  ASSERT_TRUE(spin_until([&] { return portal.reads() >= 1; }, 5s));
  PageView& page = open(local_origin() + "/splash.html", false);
  EXPECT_EQ(page.eval(REDUCED_QUERY), true);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
}

} // namespace
} // namespace zv::webkit_test
