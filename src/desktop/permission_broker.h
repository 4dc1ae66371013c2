#pragma once

// Puts permission requests to the user one at a time. Requests the decision
// table answers (from the user's kept answers) are answered at once; the
// others wait in line behind the one question on screen, and requests for
// the same thing share it. A page that floods requests gets no more than one
// question in view, a short line behind it, and refusals beyond that.

#include <cstddef>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/permissions.h"
#include "desktop/permission_file.h"
#include "platform/web_content.h"

namespace zv::desktop {

// Distinct questions waiting behind the one on screen.
inline constexpr std::size_t MAX_WAITING_QUESTIONS = 8;
// Requests sharing one question; later ones are refused.
inline constexpr std::size_t MAX_REQUESTS_PER_QUESTION = 32;

struct PermissionBrokerSeams {
  // Puts the question to the user in the main window; the answer comes once,
  // now or later.
  std::function<void(const platform::Question&, platform::AnswerHandler)> ask;
  // Keeps the answers (the whole set, after every change).
  std::function<void(const PermissionAnswers&)> keep;
};

// Main thread only.
class PermissionBroker {
public:
  PermissionBroker(core::PermissionPolicy policy, std::string app_name, PermissionAnswers kept,
                   PermissionBrokerSeams seams);

  void request(const platform::PermissionRequest& request, platform::PermissionReply reply);

  // The hosted origins whose notification answer is known.
  platform::NotificationOrigins notification_origins() const;
  const PermissionAnswers& answers() const { return m_answers; }

private:
  struct Question {
    std::string origin;
    platform::PermissionKind kind;
    std::vector<platform::PermissionReply> replies;
  };

  core::StoredAnswer stored(std::string_view origin, std::string_view name) const;
  core::PermissionDecision decide(const platform::PermissionRequest& request) const;
  void ask_next();
  void answered(platform::Answer answer);

  core::PermissionPolicy m_policy;
  std::string m_app_name;
  PermissionAnswers m_answers;
  // Questions the user closed without answering: refused until the shell
  // runs again, so a page cannot put them back on screen in a loop.
  std::set<std::string> m_dismissed;
  PermissionBrokerSeams m_seams;
  // The front question is on screen while m_asking.
  std::deque<Question> m_questions;
  bool m_asking = false;
};

} // namespace zv::desktop
