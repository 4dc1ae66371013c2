/*
 * Drives a PermissionBroker through callbacks that record what it does: the questions it asks, the
 * replies to each request and the answers it hands over to be kept. Questions stay open until the
 * test answers them, so requests can pile up in between. A request is settled at once by a kept
 * answer or a rule, joins the question that already asks the same, or waits in line. Answering the
 * open question replies to those who share it and brings up the next one still needed.
 */
#include "desktop/permission_broker.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace zv::desktop {
namespace {

using platform::Answer;
using platform::PermissionKind;

// A page address and its origin: requests carry the first, while answers are kept under the
// second, without the path.
constexpr char APP[] = "https://app.zarvio.test/chat";
constexpr char ORIGIN[] = "https://app.zarvio.test";

// A broker whose questions wait for the test to answer them, and whose kept
// answers are recorded.
struct Harness {
  std::vector<platform::Question> asked;
  std::deque<platform::AnswerHandler> open;
  std::vector<PermissionAnswers> kept;
  std::vector<std::string> replies;
  // Declared last so that the containers its callbacks write to are built before it and destroyed
  // after it.
  PermissionBroker broker;

  explicit Harness(PermissionAnswers stored = {})
      : broker({"zarvio.test", "https"}, "The Zarvio", std::move(stored),
               {[this](const platform::Question& q, platform::AnswerHandler answered) {
                  asked.push_back(q);
                  open.push_back(std::move(answered));
                },
                [this](const PermissionAnswers& answers) { kept.push_back(answers); }}) {}

  void request(PermissionKind kind, const std::string& tag, const std::string& page = APP,
               bool main_frame = true) {
    // The tag names the request in its reply, so the tests can check the order of replies as well
    // as their outcome.
    broker.request({"main", page, main_frame, kind}, [this, tag](bool allow) {
      replies.push_back(tag + (allow ? " allowed" : " refused"));
    });
  }
  void answer(Answer answer) {
    ASSERT_FALSE(open.empty()) << "no question on screen";
    // Taken out of the queue before it is called, because answering can make the broker ask its
    // next question at once, which adds to open again.
    auto answered = std::move(open.front());
    open.pop_front();
    answered(answer);
  }
};

TEST(PermissionBroker, AFloodOfRequestsPutsOneQuestionOnScreenAtATime) {
  Harness h;
  // Five requests for the same thing from one origin share a question, so a single answer gives
  // five replies, in the order they were made.
  for (int i = 0; i < 5; ++i)
    h.request(PermissionKind::Notifications, "n" + std::to_string(i));
  h.request(PermissionKind::Camera, "cam");
  // One question on screen; the same request again shares it, another one
  // waits behind it.
  ASSERT_EQ(h.asked.size(), 1u);
  EXPECT_EQ(h.asked[0].title, "app.zarvio.test wants to show notifications");
  EXPECT_TRUE(h.replies.empty());

  h.answer(Answer::Accepted);
  EXPECT_EQ(h.replies, (std::vector<std::string>{"n0 allowed", "n1 allowed", "n2 allowed",
                                                 "n3 allowed", "n4 allowed"}));
  ASSERT_EQ(h.asked.size(), 2u);
  EXPECT_EQ(h.asked[1].title, "app.zarvio.test wants to use your camera");
  h.answer(Answer::Refused);
  EXPECT_EQ(h.replies.back(), "cam refused");
  EXPECT_TRUE(h.open.empty());

  // Both answers are kept, for this origin, and are not asked again.
  ASSERT_FALSE(h.kept.empty());
  // Compares the last set handed over, which holds both answers: the broker passes on everything
  // it knows, not just the newest answer.
  EXPECT_EQ(h.kept.back(),
            (PermissionAnswers{{ORIGIN, {{"camera", false}, {"notifications", true}}}}));
  h.request(PermissionKind::Notifications, "later");
  h.request(PermissionKind::Camera, "later-cam");
  EXPECT_EQ(h.asked.size(), 2u);
  EXPECT_EQ(h.replies.back(), "later-cam refused");
  EXPECT_EQ(h.replies[h.replies.size() - 2], "later allowed");
}

TEST(PermissionBroker, KeptAnswersDecideWithoutAQuestion) {
  Harness h({{ORIGIN, {{"microphone", true}, {"screen", false}}}});
  h.request(PermissionKind::Microphone, "mic");
  h.request(PermissionKind::ScreenShare, "screen");
  // Device info is allowed with neither a kept answer nor a question. The two after it are refused
  // without one: a request from a subframe, and one from a host outside the product.
  h.request(PermissionKind::DeviceInfo, "devices");
  h.request(PermissionKind::Notifications, "frame", APP, false);
  h.request(PermissionKind::Notifications, "foreign", "https://elsewhere.example/");
  EXPECT_TRUE(h.asked.empty());
  EXPECT_EQ(h.replies, (std::vector<std::string>{"mic allowed", "screen refused", "devices allowed",
                                                 "frame refused", "foreign refused"}));
}

TEST(PermissionBroker, AClosedQuestionRefusesUntilTheNextRunAndIsNotKept) {
  Harness h;
  h.request(PermissionKind::Camera, "first");
  // Closing the question refuses this request and later ones of the same broker, but nothing is
  // handed over to be kept. The second harness, built from this broker's answers, therefore asks
  // again.
  h.answer(Answer::Dismissed);
  h.request(PermissionKind::Camera, "again");
  EXPECT_EQ(h.asked.size(), 1u) << "a dismissed question came back";
  EXPECT_EQ(h.replies, (std::vector<std::string>{"first refused", "again refused"}));
  EXPECT_TRUE(h.kept.empty());
  // The next run asks again.
  Harness next(h.broker.answers());
  next.request(PermissionKind::Camera, "next run");
  EXPECT_EQ(next.asked.size(), 1u);
}

TEST(PermissionBroker, AnAnswerSettlesWhatWaitedForTheSameThings) {
  Harness h;
  h.request(PermissionKind::CameraAndMicrophone, "both");
  h.request(PermissionKind::Camera, "camera");
  h.request(PermissionKind::Microphone, "microphone");
  h.request(PermissionKind::Notifications, "notifications");
  ASSERT_EQ(h.asked.size(), 1u);
  EXPECT_EQ(h.asked[0].title, "app.zarvio.test wants to use your camera and microphone");
  // Accepting the combined question answers camera and microphone separately, which settles the
  // two requests waiting behind it without a question of their own.
  h.answer(Answer::Accepted);
  // Camera and microphone alone are answered by now; notifications is next.
  EXPECT_EQ(h.replies,
            (std::vector<std::string>{"both allowed", "camera allowed", "microphone allowed"}));
  ASSERT_EQ(h.asked.size(), 2u);
  EXPECT_EQ(h.asked[1].title, "app.zarvio.test wants to show notifications");
}

TEST(PermissionBroker, TheLineBehindTheQuestionIsBounded) {
  Harness h;
  h.request(PermissionKind::Notifications, "on screen");
  // Distinct questions from distinct origins of the product.
  for (std::size_t i = 0; i < MAX_WAITING_QUESTIONS + 2; ++i) {
    // The numbered hosts make each request a question of its own, so none can share. With room for
    // eight in line, w0 to w7 wait without a reply, and w8 and w9 are refused.
    h.request(PermissionKind::Camera, "w" + std::to_string(i),
              "https://o" + std::to_string(i) + ".zarvio.test/");
  }
  // The request that opened the question already takes one of its places. Of the limit plus one
  // sent here, all but two fit, which gives the two "same refused" replies.
  for (std::size_t i = 0; i < MAX_REQUESTS_PER_QUESTION + 1; ++i)
    h.request(PermissionKind::Notifications, "same");
  // Beyond the line and beyond the shared requests: refused at once.
  EXPECT_EQ(h.replies,
            (std::vector<std::string>{"w8 refused", "w9 refused", "same refused", "same refused"}));
  EXPECT_EQ(h.asked.size(), 1u);
}

TEST(PermissionBroker, NotificationAnswersReachNewWebProcesses) {
  Harness h({{ORIGIN, {{"notifications", true}}},
             {"https://old.zarvio.test", {{"notifications", false}, {"camera", true}}},
             {"https://elsewhere.example", {{"notifications", true}}}});
  // The third origin is in neither list although its stored answer is a grant, because it lies
  // outside the product's domain. The camera answer of the second has no effect on where it goes.
  const auto origins = h.broker.notification_origins();
  EXPECT_EQ(origins.allowed, std::vector<std::string>{ORIGIN});
  EXPECT_EQ(origins.denied, std::vector<std::string>{"https://old.zarvio.test"});
}

} // namespace
} // namespace zv::desktop
