/*
 * Checks how log lines reach a sink, how repeats of one line are held back and summed up, and
 * which lines the standard error writer lets through. The fixture installs a sink that copies
 * lines into a vector, and a clock that moves only when a test advances it, so a burst never
 * depends on how fast the test runs. The last test uses neither: it calls the writer directly and
 * captures standard error.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::chrono::steady_clock::time_point g_now{};
std::chrono::steady_clock::time_point fake_now() {
  return g_now;
}

// Owns copies of the strings, so a line can be checked after the sink call has returned.
struct Recorded {
  zv::log::Level level;
  std::string topic;
  std::string text;
};

class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Set afresh for each test, so an advance made in one does not carry into the next.
    g_now = std::chrono::steady_clock::time_point{} + 100s;
    zv::log::set_clock_for_tests(fake_now);
    zv::log::set_sink("zv-test", [this](const zv::log::Line& line) {
      lines.push_back({line.level, std::string(line.topic), std::string(line.text)});
    });
  }
  void TearDown() override {
    // The test's sink captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    zv::log::set_sink("duvidozad-desktop");
    zv::log::set_clock_for_tests(nullptr);
  }
  std::vector<Recorded> lines;
};

TEST_F(LogTest, LinesReachTheSinkWithTheirLevelTopicAndText) {
  zv::log::warning("update", "the manifest was refused: no platforms");
  zv::log::debug("bridge", "a call without its key was dropped");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, zv::log::Level::Warning);
  EXPECT_EQ(lines[0].topic, "update");
  EXPECT_EQ(lines[0].text, "the manifest was refused: no platforms");
  EXPECT_EQ(lines[1].level, zv::log::Level::Debug);
  EXPECT_EQ(zv::log::domain(), "zv-test");
}

TEST_F(LogTest, ABurstOfOneLineIsHeldBackAndCountedOnceItIsOver) {
  for (int i = 0; i < 1000; ++i)
    zv::log::warning("web", "the page's process ended");
  // Another kind of line is not held back by the burst.
  zv::log::warning("update", "no update");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(zv::log::BURST) + 1);
  EXPECT_EQ(lines.back().text, "no update");

  // After 1.5 s the same line brings two more: first the summary, then itself. The count of 995 is
  // 1000 less the lines let through, so it holds for a BURST of 5.
  g_now += 1500ms;
  zv::log::warning("web", "the page's process ended");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(zv::log::BURST) + 3);
  EXPECT_NE(lines[lines.size() - 2].text.find("995 more times"), std::string::npos)
      << lines[lines.size() - 2].text;
  EXPECT_EQ(lines.back().text, "the page's process ended");
}

TEST_F(LogTest, FlushWritesWhatABurstHeldBack) {
  for (int i = 0; i < zv::log::BURST + 3; ++i)
    zv::log::message("bridge", "a call was dropped");
  zv::log::flush();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(zv::log::BURST) + 1);
  EXPECT_NE(lines.back().text.find("3 more times"), std::string::npos) << lines.back().text;
  // The first flush cleared the count, so a second has nothing to write.
  zv::log::flush();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(zv::log::BURST) + 1);
}

TEST_F(LogTest, ABurstCutShortByTooManyKindsStillSaysWhatItHeldBack) {
  for (int i = 0; i < zv::log::BURST + 2; ++i)
    zv::log::warning("web", "the same line");
  // A shell failing everywhere at once: more kinds of line than the table
  // keeps within a second.
  for (int i = 0; i < 300; ++i)
    zv::log::warning("web", "line " + std::to_string(i));
  // The clock has not moved, so passing time cannot have brought out this summary; 2 is what was
  // sent beyond BURST.
  const auto said = std::count_if(lines.begin(), lines.end(), [](const Recorded& line) {
    return line.text.find("\"the same line\" came 2 more times") != std::string::npos;
  });
  EXPECT_EQ(said, 1);
}

TEST_F(LogTest, ACaughtExceptionIsWrittenWithItsOwnText) {
  try {
    throw std::runtime_error("no such window");
  } catch (...) {
    zv::log::caught("menu", "a menu item");
  }
  // An int carries no what() text, so a fixed phrase takes its place.
  try {
    throw 42;
  } catch (...) {
    zv::log::caught("menu", "a menu item");
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, zv::log::Level::Warning);
  EXPECT_EQ(lines[0].text, "a menu item failed: no such window");
  EXPECT_EQ(lines[1].text, "a menu item failed: an error of unknown kind");
}

TEST(LogStderrTest, DetailsAppearOnlyWhenAskedForByDomain) {
  const char* old = std::getenv("G_MESSAGES_DEBUG");
  // Copied because the setenv calls below may invalidate what getenv returned; old itself is later
  // only tested for null.
  const std::string saved = old ? old : "";
  struct Case {
    const char* env;
    zv::log::Level level;
    bool shown;
  };
  // Warnings show even with the variable unset, while Info and Debug need the domain or "all" in
  // it. The last case rules out a plain substring search: "zv-xy" contains "zv-x" but names
  // another domain.
  const Case cases[] = {
      {nullptr, zv::log::Level::Warning, true}, {nullptr, zv::log::Level::Debug, false},
      {"other", zv::log::Level::Info, false},   {"other,zv-x", zv::log::Level::Info, true},
      {"all", zv::log::Level::Debug, true},     {"zv-xy", zv::log::Level::Debug, false},
  };
  for (const auto& c : cases) {
    if (c.env)
      setenv("G_MESSAGES_DEBUG", c.env, 1);
    else
      unsetenv("G_MESSAGES_DEBUG");
    testing::internal::CaptureStderr();
    zv::log::write_to_stderr("zv-x", {c.level, "topic", "text"});
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!out.empty(), c.shown) << (c.env ? c.env : "(unset)");
    if (c.shown) {
      EXPECT_EQ(out, "zv-x-" + std::string(zv::log::level_name(c.level)) + ": topic: text\n");
    }
  }
  if (old)
    setenv("G_MESSAGES_DEBUG", saved.c_str(), 1);
  else
    unsetenv("G_MESSAGES_DEBUG");
}

} // namespace
