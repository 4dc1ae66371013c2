/*
 * Exercises make_updater and process_environment. Most inputs come from two small factories whose
 * defaults are valid, so a test changes one value and leaves the rest alone. Bundle lookup runs
 * against real marker files in a scratch folder, while the failure cases get by with paths alone.
 * The first test depends on its order: the record of a failed update is written midway, after the
 * check that there is none and before the check that it is read back.
 */
#include "update/check/updater.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle/bundle_files.h"

namespace zv::update {
namespace {

namespace fs = std::filesystem;

// The path is captured by value, so the callback stays valid after the argument is gone. The
// number is the source time that comes back as the floor.
UpdaterEnvironment env_with(fs::path exe) {
  return UpdaterEnvironment{"0.5.0", "linux", "x86_64", [exe]() -> Result<fs::path> { return exe; },
                            1700000000};
}

// Passing {} gives an empty list instead of the default one, which is how the case without
// endpoints is made.
core::UpdaterSettings settings(std::vector<std::string_view> endpoints = {
                                   "https://u.test/latest.json"}) {
  core::UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.pubkey = "KEY";
  return s;
}

using test::ScratchDir;
using test::write_file;

TEST(MakeUpdater, TheBundleIsTheFolderThatCarriesTheMarker) {
  ScratchDir dir;
  write_file(dir / "opt/zarvio" / BUNDLE_MARKER, "");
  write_file(dir / "libexec/duvidozad-desktop" / BUNDLE_MARKER, "");
  fs::create_directories(dir / "bin");
  write_file(dir / "Name.app/Contents/MacOS" / BUNDLE_MARKER, "");
  // None of these executables is created: the lookup needs only the path and the marker in the
  // folder above the file name.
  const std::pair<fs::path, fs::path> bundles[] = {
      {dir / "opt/zarvio/duvidozad-desktop", dir / "opt/zarvio"},
      {dir / "libexec/duvidozad-desktop/duvidozad-desktop", dir / "libexec/duvidozad-desktop"},
      // Off macOS, a folder named like a bundle's is just a folder.
      {dir / "Name.app/Contents/MacOS/exe", dir / "Name.app/Contents/MacOS"},
  };
  for (const auto& [exe, bundle] : bundles) {
    auto u = make_updater(settings(), env_with(exe));
    ASSERT_TRUE(u) << exe << ": " << u.error().message;
    EXPECT_EQ(u->bundle_path, bundle) << exe;
    EXPECT_EQ(u->executable_path, exe);
  }
  // Dereferenced without a check, because the loop above has already stopped the test if this path
  // fails.
  auto u = *make_updater(settings(), env_with(dir / "opt/zarvio/duvidozad-desktop"));
  EXPECT_EQ(u.os_token, "linux");
  EXPECT_EQ(u.arch_token, "x86_64");
  EXPECT_EQ(u.bundle_kind, "app");
  // The more specific key comes first: system, architecture and kind, then the same without the
  // kind.
  EXPECT_EQ(u.platform_keys(), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
  EXPECT_EQ(u.current_version.to_string(), "0.5.0");
  EXPECT_EQ(u.pubkey, "KEY");
  EXPECT_EQ(u.endpoints, std::vector<std::string>{"https://u.test/latest.json"});
  // Installed by hand: the floor is the build's own source time.
  EXPECT_EQ(u.floor, 1700000000);
  EXPECT_FALSE(u.failed);
  // An update that failed to start here is known to the next check.
  ASSERT_TRUE(write_failed_record(dir / "opt/zarvio", FailedUpdate{"0.6.0", "SIGLINE"}));
  u = *make_updater(settings(), env_with(dir / "opt/zarvio/duvidozad-desktop"));
  ASSERT_TRUE(u.failed);
  EXPECT_EQ(u.failed->version, "0.6.0");
  EXPECT_EQ(u.failed->signature_id, "SIGLINE");

  // A program in a shared folder has no bundle; nor has one whose marker
  // is a link to a marker elsewhere.
  fs::create_symlink(dir / "opt/zarvio" / BUNDLE_MARKER, dir / "bin" / BUNDLE_MARKER);
  auto none = make_updater(settings(), env_with(dir / "bin/duvidozad-desktop"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, (dir / "bin").string() +
                                      " is not a self-updating install: it has no "
                                      ".self-update-bundle");
}

TEST(MakeUpdater, Failures) {
  // Nothing here makes /opt/z a bundle, yet the message is about endpoints, so that check has to
  // come first.
  auto none = make_updater(settings({}), env_with("/opt/z/exe"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");
  // A bare file name has an empty parent path, so there is no folder to take as the bundle.
  auto u = make_updater(settings(), env_with("exe"));
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().message, "Failed to determine updater package extract path.");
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
  // This is the name of the test program itself, so renaming the test target breaks this line.
  EXPECT_EQ(exe->filename(), "unit_update");
}

} // namespace
} // namespace zv::update
