/*
 * Checks what make_updater derives from the settings and an executable path, and which message it
 * returns when either is unusable. Two helpers supply fixed inputs so that the tests vary one
 * thing at a time; the last test looks at the real process environment instead.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

namespace zv::update {
namespace {

// The lambda keeps its own copy of exe, since it is called after this function has returned.
UpdaterEnvironment env_with(std::string exe) {
  return UpdaterEnvironment{"0.5.0", "linux", "x86_64", [exe]() -> Result<std::filesystem::path> {
                              return std::filesystem::path(exe);
                            }};
}

core::UpdaterSettings settings(std::vector<std::string_view> endpoints = {
                                   "https://u.test/latest.json"}) {
  core::UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.pubkey = "KEY";
  return s;
}

TEST(MakeUpdater, DerivesTheBundleFromTheExecutable) {
  // With Contents/MacOS in the directory, the bundle lies two levels above that directory:
  // /x/Contents/MacOS/y gives /x/Contents. Otherwise it is the directory itself.
  const std::pair<const char*, const char*> rows[] = {
      {"/Applications/The Zarvio.app/Contents/MacOS/duvidozad-desktop",
       "/Applications/The Zarvio.app"},
      {"/opt/zarvio/duvidozad-desktop", "/opt/zarvio"},
      {"/x/Contents/MacOS/y/exe", "/x/Contents"}, // "Contents/MacOS" anywhere in the directory
  };
  for (const auto& [exe, bundle] : rows) {
    auto u = make_updater(settings(), env_with(exe));
    ASSERT_TRUE(u) << exe << ": " << u.error().message;
    EXPECT_EQ(u->bundle_path, bundle) << exe;
    EXPECT_EQ(u->executable_path, exe);
  }
  auto u = *make_updater(settings(), env_with("/opt/zarvio/duvidozad-desktop"));
  EXPECT_EQ(u.os_token, "linux");
  EXPECT_EQ(u.arch_token, "x86_64");
  EXPECT_EQ(u.bundle_kind, "app");
  EXPECT_EQ(u.current_version.to_string(), "0.5.0");
  EXPECT_EQ(u.pubkey, "KEY");
  EXPECT_EQ(u.endpoints, std::vector<std::string>{"https://u.test/latest.json"});
}

TEST(MakeUpdater, Failures) {
  auto none = make_updater(settings({}), env_with("/opt/z/exe"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");
  // Neither path leaves a bundle: the first has no directory, and going two levels up from
  // Contents/MacOS leaves nothing.
  for (const char* exe : {"exe", "Contents/MacOS/exe"}) {
    auto u = make_updater(settings(), env_with(exe));
    ASSERT_FALSE(u) << exe;
    EXPECT_EQ(u.error().message, "Failed to determine updater package extract path.") << exe;
  }
  // A failure to find the executable must come through with its own message.
  UpdaterEnvironment broken = env_with("/x");
  broken.executable_path = []() -> Result<std::filesystem::path> { return make_error("io"); };
  EXPECT_EQ(make_updater(settings(), broken).error().message, "io");
}

TEST(MakeUpdater, TheProcessEnvironmentIsThisBuild) {
  auto env = process_environment();
  EXPECT_EQ(env.current_version, "0.5.0");
  EXPECT_EQ(env.os_token, "linux");
  // The token names the machine the compiler built for.
#if defined(__x86_64__)
  EXPECT_EQ(env.arch_token, "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(env.arch_token, "aarch64");
#endif
  auto exe = env.executable_path();
  ASSERT_TRUE(exe);
  // This is the file name of the test program, so renaming that program means changing it here.
  EXPECT_EQ(exe->filename(), "unit_update");
}

} // namespace
} // namespace zv::update
