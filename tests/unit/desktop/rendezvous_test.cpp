#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "desktop/rendezvous.h"
#include "support/scratch_dir.h"

namespace zv::desktop {
namespace {

namespace fs = std::filesystem;

TEST(Rendezvous, FileNameReplacesDotsAndDashes) {
  EXPECT_EQ(rendezvous_file_name("com.duvidozad.zarvio"), "com_duvidozad_zarvio_si.sock");
  EXPECT_EQ(rendezvous_file_name("test.zarvio-e2e.x"), "test_zarvio_e2e_x_si.sock");
}

class RendezvousPlace : public ::testing::Test {
protected:
  void SetUp() override {
    shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
  }

  void reset() {
    fs::remove_all(dir / "runtime");
    fs::remove_all(dir / "elsewhere");
    fs::remove_all(shared);
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    env.clear();
  }

  Result<std::string> place() {
    RendezvousPlaces places;
    places.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    places.shared_tmp = shared.string();
    return user_rendezvous_path("com.duvidozad.zarvio", places);
  }

  fs::path make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string fallback_folder() const {
    return (shared / ("com_duvidozad_zarvio-" + std::to_string(::geteuid()))).string();
  }

  test::ScratchDir scratch{"zv-rdv"};
  fs::path dir = scratch.path();
  fs::path shared;
  std::map<std::string, std::string> env;
};

TEST_F(RendezvousPlace, RuntimeFolderWhenItIsTheUsersOwnElseAFolderOfTheUserInTmp) {
  const std::string name = "/com_duvidozad_zarvio_si.sock";
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // "runtime", "fallback", or "" for no safe place at all.
    std::string where;
    bool needs_root = false;
  };
  const std::vector<Case> cases = {
      {"the user's runtime folder",
       [&] { env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime", 0700); }, "runtime"},
      {"no runtime folder: one of the user's own is made in tmp", [] {}, "fallback"},
      {"a relative runtime folder is ignored", [&] { env["XDG_RUNTIME_DIR"] = "run/user"; },
       "fallback"},
      {"a runtime folder that does not exist",
       [&] { env["XDG_RUNTIME_DIR"] = (dir / "runtime").string(); }, "fallback"},
      {"a runtime folder open to others",
       [&] { env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime", 0755); }, "fallback"},
      {"a runtime folder of another user, as su leaves it",
       [&] {
         env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime", 0700);
         (void)!::chown((dir / "runtime").c_str(), 65534, 65534);
       },
       "fallback", true},
      {"a runtime folder too deep for a socket address",
       [&] { env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime" / std::string(100, 'r'), 0700); },
       "fallback"},
      {"the user's own folder in tmp from an earlier launch",
       [&] { make_folder(fallback_folder(), 0700); }, "fallback"},
      {"the name in tmp taken by another user",
       [&] {
         make_folder(fallback_folder(), 0700);
         (void)!::chown(fallback_folder().c_str(), 65534, 65534);
       },
       "", true},
      {"the name in tmp is a folder open to others", [&] { make_folder(fallback_folder(), 0777); },
       ""},
      {"the name in tmp is a link to a folder of the user",
       [&] {
         fs::create_directory_symlink(make_folder(dir / "elsewhere", 0700), fallback_folder());
       },
       ""},
      {"the name in tmp is a file", [&] { std::ofstream(fallback_folder()) << "x"; }, ""},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root)
      continue;
    reset();
    c.arrange();
    const auto got = place();
    if (c.where.empty()) {
      EXPECT_FALSE(got.has_value()) << c.what << ": " << *got;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message;
    const std::string expected =
        (c.where == "runtime" ? env["XDG_RUNTIME_DIR"] : fallback_folder()) + name;
    EXPECT_EQ(*got, expected) << c.what;
    struct stat st {};
    const std::string folder = fs::path(*got).parent_path().string();
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
  }
}

} // namespace
} // namespace zv::desktop
