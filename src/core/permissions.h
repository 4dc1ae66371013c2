#pragma once

// Which permission requests of a page are granted, refused or put to the
// user: only the hosted application's own top-level pages in the main window
// may have notifications, the camera, the microphone and screen sharing, each
// asked once and the answer kept per origin. Every other request is refused
// without asking.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/web_content.h"

namespace zv::core {

// The names answers are kept under, one per thing the user is asked about.
inline constexpr std::string_view ANSWER_NOTIFICATIONS = "notifications";
inline constexpr std::string_view ANSWER_CAMERA = "camera";
inline constexpr std::string_view ANSWER_MICROPHONE = "microphone";
inline constexpr std::string_view ANSWER_SCREEN = "screen";

enum class StoredAnswer { None, Granted, Denied };
enum class PermissionDecision { Allow, Deny, Ask };

// What the decision needs from the configuration.
struct PermissionPolicy {
  std::string product_domain;
  // The hosted origin's scheme: https in a shipped build. A page of the
  // product domain served with another scheme is never asked.
  std::string hosted_scheme;

  static PermissionPolicy from_config(const ShellConfig& config);
};

// The answers a request of this kind needs (two for camera and microphone
// together); none for the kinds the user is never asked about.
std::vector<std::string_view> answer_names(platform::PermissionKind kind);

// The origin ("scheme://host[:port]") of `page_url` when it is a page of the
// hosted application (the hosted scheme and a host in the product domain);
// empty otherwise. Answers are kept under it.
std::string hosted_origin_of(const PermissionPolicy& policy, std::string_view page_url);

// The stored answer of an origin for one name.
using AnswerLookup = std::function<StoredAnswer(std::string_view origin, std::string_view name)>;

// The decision table: only a request from the top-level document of the main
// window, from a hosted origin, of a kind the user is asked about, is asked
// or answered from `stored`; a refusal of any part refuses the whole. Device
// names follow the camera and microphone answers (as a browser shows them
// once capture is allowed) and are never asked about themselves.
PermissionDecision decide_permission(const PermissionPolicy& policy,
                                     const platform::PermissionRequest& request,
                                     const AnswerLookup& stored);

// How a site is named to the user, from its origin or any address of it:
// its host (and port) for https, the whole origin for anything else, so a
// plain-http page never passes for a secure one.
std::string site_name(std::string_view origin);

// The question that names the application and the requesting site.
platform::Question permission_question(std::string_view app_name, std::string_view origin,
                                       platform::PermissionKind kind);

} // namespace zv::core
