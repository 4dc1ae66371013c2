#include "util/executable_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "util/process.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Set in a copy of this program that the test starts: where the copy moves
// its own folder to.
constexpr char MOVE_TO[] = "ZV_TEST_MOVE_OWN_FOLDER_TO";

// An update moves the running install aside while the program runs. The
// kernel's name for the running image follows the move; the path of the
// launch, which a restart needs, must not.
TEST(ExecutablePath, StaysThePathOfTheLaunchAfterTheProgramMoved) {
  if (const char* target = std::getenv(MOVE_TO)) {
    const auto launched = executable_path();
    ASSERT_TRUE(launched) << launched.error().message;
    fs::rename(launched->parent_path(), target);
    EXPECT_EQ(fs::read_symlink("/proc/self/exe"), fs::path(target) / launched->filename());
    const auto later = executable_path();
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, *launched);
    return;
  }
  const test::ScratchDir scratch("zv-exe");
  fs::create_directory(scratch / "install");
  const fs::path copy = scratch / "install" / "unit_util";
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
  test::ScopedEnv env;
  env.set(MOVE_TO, (scratch / "moved").string());
  const auto status = run_and_wait({copy.string(), "--gtest_filter=ExecutablePath.*"});
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(fs::exists(scratch / "moved" / "unit_util"));
}

} // namespace
} // namespace zv
