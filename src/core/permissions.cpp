/*
 * Decides a page's permission request from its source, its kind and the answers already stored.
 * The page address is reduced to an origin and the kind to answer names, and these pairs are
 * looked up through the caller's callback. Nothing is stored here: on Ask, the caller has to put
 * the question and keep the answer. The wording of that question is built here too.
 */
#include "core/permissions.h"

#include "core/boot.h"
#include "core/host_match.h"
#include "url/url.h"

namespace zv::core {

using platform::PermissionKind;

PermissionPolicy PermissionPolicy::from_config(const ShellConfig& config) {
  PermissionPolicy policy;
  policy.product_domain = config.product_domain;
  // If the origin does not parse, the scheme stays empty; hosted_origin_of then rejects every page
  // and all requests are denied.
  if (auto origin = url::parse(config.hosted_origin))
    policy.hosted_scheme = origin->scheme;
  return policy;
}

std::vector<std::string_view> answer_names(PermissionKind kind) {
  switch (kind) {
  case PermissionKind::Notifications:
    return {ANSWER_NOTIFICATIONS};
  case PermissionKind::Camera:
    return {ANSWER_CAMERA};
  case PermissionKind::Microphone:
    return {ANSWER_MICROPHONE};
  case PermissionKind::CameraAndMicrophone:
    return {ANSWER_CAMERA, ANSWER_MICROPHONE};
  case PermissionKind::ScreenShare:
    return {ANSWER_SCREEN};
  case PermissionKind::DeviceInfo:
  case PermissionKind::Other:
    break;
  }
  return {};
}

std::string hosted_origin_of(const PermissionPolicy& policy, std::string_view page_url) {
  auto parsed = url::parse(page_url);
  // The host test respects label boundaries: "myshop.test" is not in "shop.test", because the byte
  // before the suffix is not a dot.
  if (!parsed || !parsed->host || policy.hosted_scheme.empty() ||
      parsed->scheme != policy.hosted_scheme ||
      !is_in_domain(*parsed->host, policy.product_domain)) {
    return {};
  }
  return parsed->scheme_host_port();
}

PermissionDecision decide_permission(const PermissionPolicy& policy,
                                     const platform::PermissionRequest& request,
                                     const AnswerLookup& stored) {
  if (request.window_label != MAIN_LABEL || !request.main_frame)
    return PermissionDecision::Deny;
  const std::string origin = hosted_origin_of(policy, request.page_url);
  if (origin.empty())
    return PermissionDecision::Deny;
  // Must come before the answer_names lookup, which yields nothing for this kind and would deny
  // it. One granted capture answer is enough.
  if (request.kind == PermissionKind::DeviceInfo) {
    const bool capture_allowed = stored(origin, ANSWER_CAMERA) == StoredAnswer::Granted ||
                                 stored(origin, ANSWER_MICROPHONE) == StoredAnswer::Granted;
    return capture_allowed ? PermissionDecision::Allow : PermissionDecision::Deny;
  }
  const auto names = answer_names(request.kind);
  // Without this check the loop below would run zero times, leave all_granted true and allow the
  // request.
  if (names.empty())
    return PermissionDecision::Deny;
  bool all_granted = true;
  for (const auto name : names) {
    // A refusal wins in either position: camera granted with microphone unanswered gives Ask,
    // camera granted with microphone denied gives Deny.
    const StoredAnswer answer = stored(origin, name);
    if (answer == StoredAnswer::Denied)
      return PermissionDecision::Deny;
    all_granted = all_granted && answer == StoredAnswer::Granted;
  }
  return all_granted ? PermissionDecision::Allow : PermissionDecision::Ask;
}

namespace {

std::string_view wish(PermissionKind kind) {
  switch (kind) {
  case PermissionKind::Notifications:
    return "show notifications";
  case PermissionKind::Camera:
    return "use your camera";
  case PermissionKind::Microphone:
    return "use your microphone";
  case PermissionKind::CameraAndMicrophone:
    return "use your camera and microphone";
  case PermissionKind::ScreenShare:
    return "share your screen";
  case PermissionKind::DeviceInfo:
  case PermissionKind::Other:
    break;
  }
  return "use a feature of your computer";
}

} // namespace

// Text that does not parse, or has no host, is returned unchanged.
std::string site_name(std::string_view origin) {
  auto parsed = url::parse(origin);
  if (!parsed || !parsed->host)
    return std::string(origin);
  if (parsed->scheme != "https")
    return parsed->scheme_host_port();
  std::string name = *parsed->host;
  if (parsed->port)
    name += ":" + std::to_string(*parsed->port);
  return name;
}

platform::Question permission_question(std::string_view app_name, std::string_view origin,
                                       PermissionKind kind) {
  platform::Question question;
  question.title = site_name(origin) + " wants to " + std::string(wish(kind));
  question.message = std::string(app_name) + " remembers your answer for this site.";
  question.accept = "Allow";
  question.refuse = "Don\u2019t Allow";
  return question;
}

} // namespace zv::core
