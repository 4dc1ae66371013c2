#pragma once

// What a page may ask of the desktop through its web view, as facts the
// backend reports and answers the shell gives: permissions, new windows,
// downloads, notifications and questions put to the user. No toolkit type in
// it; a Cocoa backend fills in the same records from WKUIDelegate and
// WKDownloadDelegate.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zv::platform {

// The kinds of permission a page can request. Every request the toolkit
// knows no better name for is Other.
enum class PermissionKind {
  Notifications,
  Camera,
  Microphone,
  CameraAndMicrophone,
  ScreenShare,
  // Names and identifiers of capture devices (enumerateDevices).
  DeviceInfo,
  Other,
};

struct PermissionRequest {
  std::string window_label;
  // The address of the requesting document; its origin is what counts.
  std::string page_url;
  // Whether the request comes from the window's top-level document.
  bool main_frame = true;
  PermissionKind kind = PermissionKind::Other;
};

// Answers a permission request exactly once, on the main thread.
using PermissionReply = std::function<void(bool allow)>;

// Origins whose notification answer is already known, so that a page that
// reads Notification.permission before it asks sees the answer.
struct NotificationOrigins {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

// A page asks for a new top-level window (window.open, a link with a
// target): the window it comes from, the address, and whether the user's
// own click or key press started it.
struct NewWindowRequest {
  std::string opener_label;
  std::string url;
  bool user_gesture = false;
  // What asked: the page's script (window.open, a form with a target), or a
  // click on a link that asks for a new window, by its target or by the
  // Control or Shift key held as it was clicked.
  enum class Source { Script, Link };
  Source source = Source::Script;
  // For a link: the user's own press clicked it (a mouse button, or a key on
  // the focused link), not a click that the page's script dispatched, which
  // the user's gesture may still be carrying.
  bool user_click = false;
  // How many presses (mouse buttons, keys) the user has made in the opener's
  // web view so far. Requests that carry the same count came from one press.
  std::uint64_t user_presses = 0;
};

// A page starts a download.
struct DownloadRequest {
  std::string window_label;
  std::string url;
  // The file name the server or the page suggests; outside input.
  std::string suggested_name;
  // The address of the window's top-level document, whose site counts.
  std::string page_url;
};

// Answers a download exactly once, now or later, on the main thread: the
// file to save it in, which the shell has made (empty) for it, or none to
// cancel it.
using DownloadReply = std::function<void(std::optional<std::string> path)>;

struct DownloadResult {
  std::string window_label;
  // The file the shell chose for it.
  std::string path;
  enum class Outcome { Finished, Failed, Cancelled } outcome = Outcome::Failed;
};

// A notice shown by the desktop's notification service as this
// application. An action with the id "default" is the click on the notice
// itself.
struct NoticeAction {
  std::string id;
  std::string label;
};

struct DesktopNotice {
  std::string title;
  std::string body;
  std::vector<NoticeAction> actions;
};

// Called on the main thread with the id of the action the user chose.
using NoticeActionHandler = std::function<void(const std::string& action_id)>;

// A question put to the user in a window, with two answers.
struct Question {
  std::string title;   // the dialog's main line
  std::string message; // the line under it
  std::string accept;  // the button that says yes
  std::string refuse;  // the button that says no
};

// Dismissed: the user closed the question without answering, or its window
// went away.
enum class Answer { Accepted, Refused, Dismissed };

using AnswerHandler = std::function<void(Answer)>;

} // namespace zv::platform
