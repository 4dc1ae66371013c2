/*
 * Gathers build constants and literals into one configuration record, then checks its updater part
 * before handing it out. If the check fails, the caller gets the error in place of the record.
 * Many text fields are views, so whatever is assigned to them must outlive the record, as string
 * literals do.
 */
#include "core/config.h"

#include "util/ascii.h"

#include "build_settings.h"
#include "core/window_icon.h"
#include "core/window_labels.h"

namespace zv::core {

namespace {

constexpr std::string_view SECURE_ENDPOINT_ERROR =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Properties not set here keep the defaults of ConfiguredWindow.
ConfiguredWindow splash_window() {
  ConfiguredWindow w;
  w.label = SPLASH_LABEL;
  w.page = "splash.html";
  w.title = "The Zarvio.";
  w.width = 460;
  w.height = 340;
  w.center = true;
  w.create = true;
  w.visible = true;
  w.resizable = false;
  w.decorations = false;
  w.always_on_top = true;
  w.focus = true;
  return w;
}

} // namespace

// Stops at the first endpoint that fails. An empty list passes, and `enabled` is not consulted, so
// endpoints are checked even when self-update is off.
Status validate_updater_settings(const UpdaterSettings& settings) {
  if (settings.dangerous_insecure_transport)
    return {};
  for (std::string_view endpoint : settings.endpoints) {
    // The scheme is everything before the first ':'; URL schemes are ASCII
    // case-insensitive, so "HTTPS:" counts as https as the URL parser says.
    auto colon = endpoint.find(':');
    // Without a colon the scheme is empty, which cannot equal "https", so the endpoint is refused.
    const std::string_view scheme = endpoint.substr(0, colon == std::string_view::npos ? 0 : colon);
    if (!ascii_iequals(scheme, "https"))
      return make_error(std::string(SECURE_ENDPOINT_ERROR));
  }
  return {};
}

Result<ShellConfig> build_shell_config() {
  ShellConfig c;
  c.identity.product_name = "The Zarvio";
  c.identity.version = SemVer{build::VERSION_MAJOR, build::VERSION_MINOR, build::VERSION_PATCH};
  c.identity.version_text = build::VERSION;
  c.identity.identifier = build::APP_IDENTIFIER;
  c.identity.package_name = build::PACKAGE_NAME;
  c.identity.package_description = "The Zarvio. - desktop shell";
  c.identity.package_author = build::PACKAGE_AUTHOR;
  c.windows.push_back(splash_window());
  c.csp = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
          "'unsafe-inline'; img-src 'self' data:";
  c.frontend_dist = "../shell-ui";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  // A span over the generated array, not a copy. window_icon_size keeps its default of 32, so the
  // array must hold 32 x 32 x 4 = 4096 bytes.
  c.window_icon_rgba = generated::WINDOW_ICON_RGBA;
  c.deep_link_schemes = {"duvidozad"};
  c.updater.enabled = build::SELF_UPDATE;
  c.updater.endpoints = {build::UPDATE_ENDPOINT};
  c.updater.pubkey = build::UPDATE_PUBKEY;
  c.updater.dangerous_insecure_transport = build::UPDATE_INSECURE_TRANSPORT;
  c.hosted_origin = build::HOSTED_ORIGIN;
  c.product_domain = build::PRODUCT_DOMAIN;
  // Order matters: the navigation rule admits subdomains of the first two and only an exact match
  // of the third.
  c.sign_in_hosts = {build::SIGN_IN_HOST_1, build::SIGN_IN_HOST_2, build::SIGN_IN_HOST_3};
  c.local_scheme = build::LOCAL_SCHEME;
  c.launcher_program = build::LAUNCHER_PROGRAM;
  if (auto valid = validate_updater_settings(c.updater); !valid)
    return valid.error();
  return c;
}

} // namespace zv::core
