/*
 * Checks how a web page's permission request is answered and how the question to the user is
 * worded. A decision takes the policy, the request and a lookup of kept answers, and the tests
 * supply that lookup from a map or a constant, so no storage or dialog is involved. Requests from
 * outside the hosted app's own top-level pages in the main window are refused whatever is stored.
 * The origin that answers are stored under comes from the same policy and is tested separately.
 */
#include "core/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zv::core {
namespace {

using platform::PermissionKind;
using platform::PermissionRequest;
using Decision = PermissionDecision;

// Holds the product domain and the scheme its pages must use. Both have to match, so plain http on
// the right host is refused under this policy.
const PermissionPolicy POLICY{"zarvio.test", "https"};

// One request with the answers kept before it. The first field is printed when the case fails, as
// the cases share a single assertion.
struct DecisionCase {
  const char* why;
  PermissionRequest request;
  // "origin name" -> stored answer; anything else is unanswered.
  std::map<std::string, StoredAnswer> stored;
  Decision expected;
};

TEST(PermissionDecision, OnlyTheHostedAppsOwnTopLevelPagesAreAsked) {
  // The request carries a path and a query while the answers are stored under the bare origin
  // below, so a case with a kept answer passes only if the decision reduces the address first.
  const std::string app = "https://app.zarvio.test/chat/7?x=1";
  const std::string app_origin = "https://app.zarvio.test";
  constexpr auto G = StoredAnswer::Granted;
  constexpr auto D = StoredAnswer::Denied;
  const DecisionCase cases[] = {
      // The asked kinds, unanswered: asked.
      {"notifications", {"main", app, true, PermissionKind::Notifications}, {}, Decision::Ask},
      {"camera", {"main", app, true, PermissionKind::Camera}, {}, Decision::Ask},
      {"microphone", {"main", app, true, PermissionKind::Microphone}, {}, Decision::Ask},
      {"screen", {"main", app, true, PermissionKind::ScreenShare}, {}, Decision::Ask},
      {"bare product domain",
       {"main", "https://zarvio.test/", true, PermissionKind::Camera},
       {},
       Decision::Ask},
      // Kept answers decide without asking, per origin.
      {"granted",
       {"main", app, true, PermissionKind::Notifications},
       {{app_origin + " notifications", G}},
       Decision::Allow},
      {"denied",
       {"main", app, true, PermissionKind::Notifications},
       {{app_origin + " notifications", D}},
       Decision::Deny},
      {"another origin's answer",
       {"main", "https://other.zarvio.test/", true, PermissionKind::Notifications},
       {{app_origin + " notifications", G}},
       Decision::Ask},
      {"another kind's answer",
       {"main", app, true, PermissionKind::Microphone},
       {{app_origin + " camera", G}},
       Decision::Ask},
      // Camera and microphone together: both granted allows, one refusal refuses.
      {"both granted",
       {"main", app, true, PermissionKind::CameraAndMicrophone},
       {{app_origin + " camera", G}, {app_origin + " microphone", G}},
       Decision::Allow},
      {"one granted",
       {"main", app, true, PermissionKind::CameraAndMicrophone},
       {{app_origin + " camera", G}},
       Decision::Ask},
      {"one denied",
       {"main", app, true, PermissionKind::CameraAndMicrophone},
       {{app_origin + " camera", G}, {app_origin + " microphone", D}},
       Decision::Deny},
      // Device names follow capture and are never asked about.
      {"device names, capture unanswered",
       {"main", app, true, PermissionKind::DeviceInfo},
       {},
       Decision::Deny},
      {"device names, microphone granted",
       {"main", app, true, PermissionKind::DeviceInfo},
       {{app_origin + " microphone", G}},
       Decision::Allow},
      // Everything else is refused without asking, kept answers or not.
      {"other kinds", {"main", app, true, PermissionKind::Other}, {}, Decision::Deny},
      {"a frame",
       {"main", app, false, PermissionKind::Notifications},
       {{app_origin + " notifications", G}},
       Decision::Deny},
      {"a popup",
       {"popup-1", app, true, PermissionKind::Notifications},
       {{app_origin + " notifications", G}},
       Decision::Deny},
      {"the splash window",
       {"splashscreen", app, true, PermissionKind::Camera},
       {},
       Decision::Deny},
      {"a sign-in host",
       {"main", "https://login.idp-signin.net/", true, PermissionKind::Camera},
       {},
       Decision::Deny},
      {"a look-alike host",
       {"main", "https://evilzarvio.test/", true, PermissionKind::Camera},
       {},
       Decision::Deny},
      {"plain http",
       {"main", "http://app.zarvio.test/", true, PermissionKind::Camera},
       {},
       Decision::Deny},
      {"the offline page",
       {"main", "duvidozad-shell://localhost/offline.html?to=https://app.zarvio.test/", true,
        PermissionKind::Notifications},
       {},
       Decision::Deny},
      {"no page yet", {"main", "", true, PermissionKind::Notifications}, {}, Decision::Deny},
  };
  for (const auto& c : cases) {
    const auto lookup = [&c](std::string_view origin, std::string_view name) {
      const auto found = c.stored.find(std::string(origin) + " " + std::string(name));
      // None is kept apart from Denied because an unanswered camera request leads to a question
      // and a denied one does not. For device names both end in a refusal.
      return found == c.stored.end() ? StoredAnswer::None : found->second;
    };
    EXPECT_EQ(decide_permission(POLICY, c.request, lookup), c.expected) << c.why;
  }
}

TEST(PermissionDecision, TheHostedSchemeComesFromTheConfiguredOrigin) {
  // The demo serves its app over http on localhost; its pages are asked.
  const PermissionPolicy demo{"localhost", "http"};
  // Answers every lookup with None, so the result depends on the policy and the request alone.
  const auto none = [](std::string_view, std::string_view) { return StoredAnswer::None; };
  // The http scheme that POLICY refuses is accepted here because this policy names it.
  EXPECT_EQ(
      decide_permission(
          demo, {"main", "http://localhost:8917/", true, PermissionKind::Notifications}, none),
      Decision::Ask);
  // The port belongs to the origin and stays, while the path and the query are cut off.
  EXPECT_EQ(hosted_origin_of(demo, "http://localhost:8917/a?b"), "http://localhost:8917");
  // The host comes back in lower case, so differently written addresses of one site share their
  // kept answers.
  EXPECT_EQ(hosted_origin_of(POLICY, "https://APP.zarvio.test:8443/x"),
            "https://app.zarvio.test:8443");
  // An empty result means the address is not a hosted page. The product domain has to end the host
  // name, and appearing inside it is not enough.
  EXPECT_EQ(hosted_origin_of(POLICY, "https://app.zarvio.test.evil.example/"), "");
  // A policy without a scheme matches no page, even on the right domain.
  EXPECT_EQ(hosted_origin_of(PermissionPolicy{"zarvio.test", ""}, "https://app.zarvio.test/"), "");
}

TEST(PermissionQuestion, NamesTheSiteTheWishAndTheApp) {
  const auto q =
      permission_question("The Zarvio", "https://app.zarvio.test", PermissionKind::Notifications);
  // An https origin is shown without its scheme, which leaves only the host in the title.
  EXPECT_EQ(q.title, "app.zarvio.test wants to show notifications");
  EXPECT_EQ(q.message, "The Zarvio remembers your answer for this site.");
  EXPECT_EQ(q.accept, "Allow");
  // The apostrophe is the typographic one, U+2019, and a plain ASCII one would fail this
  // comparison.
  EXPECT_EQ(q.refuse, "Don\u2019t Allow");
  // An explicit port stays in the title, since the same host on another port is a different origin
  // with its own answers.
  EXPECT_EQ(permission_question("The Zarvio", "https://app.zarvio.test:8443",
                                PermissionKind::CameraAndMicrophone)
                .title,
            "app.zarvio.test:8443 wants to use your camera and microphone");
  // A page that is not https shows its scheme, so it never passes for a
  // secure one.
  EXPECT_EQ(
      permission_question("The Zarvio", "http://localhost:8917", PermissionKind::ScreenShare).title,
      "http://localhost:8917 wants to share your screen");
}

} // namespace
} // namespace zv::core
