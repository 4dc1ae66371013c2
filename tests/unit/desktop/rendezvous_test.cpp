/*
 * Checks which folder is chosen for the rendezvous socket and which folders are turned down. The
 * fixture builds real folders with real modes and owners under a scratch folder and gives the
 * lookup a pretend environment and user database. One table drives most of it: each case starts
 * from a reset tree, arranges its own folders and variables, asks for the path, then compares it
 * and inspects the folder on disk.
 */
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
  // Has to run before each case, because cases leave changed modes, owners, links and variables
  // behind. Both homes come back at 0700, while the runtime folder stays absent until a case makes
  // it.
  void reset() {
    // remove_all deletes a link and not its target, so the target under elsewhere needs a name of
    // its own here. A missing name is no error.
    for (const char* name : {"runtime", "elsewhere", "home", "database-home"})
      fs::remove_all(dir / name);
    make_folder(home, 0700);
    make_folder(database_home, 0700);
    env.clear();
    env["HOME"] = home.string();
  }

  Result<std::string> place() {
    RendezvousPlaces places;
    places.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    places.database_home = [this] { return std::optional(database_home); };
    return user_rendezvous_path("com.duvidozad.zarvio", places);
  }

  // The mode is set by a separate chmod because create_directories is subject to the umask. Only
  // the last folder gets it; parents made on the way keep the default mode.
  static fs::path make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }

  // With user id 1000 and home /h this gives /h/.cache/com_duvidozad_zarvio-1000.
  static std::string fallback_folder(const fs::path& in_home) {
    return (in_home / ".cache" / ("com_duvidozad_zarvio-" + std::to_string(::geteuid()))).string();
  }

  // Declared first because dir, and through it both homes, are initialised from it in order of
  // declaration.
  test::ScratchDir scratch{"zv-rdv"};
  fs::path dir = scratch.path();
  fs::path home = dir / "home";
  fs::path database_home = dir / "database-home";
  std::map<std::string, std::string> env;
};

TEST_F(RendezvousPlace, RuntimeFolderWhenItIsTheUsersOwnElseAFolderOfTheUserInTheHomeFolder) {
  const std::string name = "/com_duvidozad_zarvio_si.sock";
  const bool root = ::geteuid() == 0;
  // Changing the owner takes root, so each case that calls this sets needs_root.
  const auto give_away = [](const fs::path& path) { (void)!::chown(path.c_str(), 65534, 65534); };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // "runtime", "home", "database-home", or "" for no safe place at all.
    std::string where;
    bool needs_root = false;
  };
  // In the too deep case the folder name takes 100 characters and the file name with its slash 29,
  // so 129 before the scratch path is counted, past the 108 bytes Linux has for a socket address.
  const std::vector<Case> cases = {
      {"the user's runtime folder",
       [&] { env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime", 0700); }, "runtime"},
      {"no runtime folder: one of the user's own is made in the home's cache", [] {}, "home"},
      {"a relative runtime folder is ignored", [&] { env["XDG_RUNTIME_DIR"] = "run/user"; },
       "home"},
      {"a runtime folder that does not exist",
       [&] { env["XDG_RUNTIME_DIR"] = (dir / "runtime").string(); }, "home"},
      {"a runtime folder open to others",
       [&] { env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime", 0755); }, "home"},
      {"a runtime folder of another user, as su leaves it",
       [&] {
         env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime", 0700);
         give_away(dir / "runtime");
       },
       "home", true},
      {"a runtime folder too deep for a socket address",
       [&] { env["XDG_RUNTIME_DIR"] = make_folder(dir / "runtime" / std::string(100, 'r'), 0700); },
       "home"},
      {"the user's own folder from an earlier launch",
       [&] { make_folder(fallback_folder(home), 0700); }, "home"},
      {"a home open to read, as Debian makes it", [&] { ::chmod(home.c_str(), 0755); }, "home"},
      {"a cache folder that is a link to one of the user's",
       [&] { fs::create_directory_symlink(make_folder(dir / "elsewhere", 0700), home / ".cache"); },
       "home"},
      {"a home others may write to: the user database's home", [&] { ::chmod(home.c_str(), 0777); },
       "database-home"},
      {"a home of another user, as sudo may leave HOME: the user database's home",
       [&] { give_away(home); }, "database-home", true},
      {"no HOME at all", [&] { env.erase("HOME"); }, "database-home"},
      {"neither home is the user's alone",
       [&] {
         ::chmod(home.c_str(), 0777);
         ::chmod(database_home.c_str(), 0775);
       },
       ""},
      {"a cache folder others may write to", [&] { make_folder(home / ".cache", 01777); }, ""},
      {"the name taken by another user",
       [&] {
         make_folder(fallback_folder(home), 0700);
         give_away(fallback_folder(home));
       },
       "", true},
      {"the name is a folder open to others", [&] { make_folder(fallback_folder(home), 0777); },
       ""},
      {"the name is a link to a folder of the user",
       [&] {
         // Made at 0700 first, so that the link below it is the only reason left to refuse.
         make_folder(home / ".cache", 0700);
         fs::create_directory_symlink(make_folder(dir / "elsewhere", 0700), fallback_folder(home));
       },
       ""},
      {"the name is a file",
       [&] {
         make_folder(home / ".cache", 0700);
         std::ofstream(fallback_folder(home)) << "x";
       },
       ""},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root)
      continue;
    reset();
    c.arrange();
    const auto got = place();
    if (c.where.empty()) {
      // The message is built only when the check fails, so *got is read only when it holds a path.
      EXPECT_FALSE(got.has_value()) << c.what << ": " << *got;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message;
    const std::string expected = (c.where == "runtime"         ? env["XDG_RUNTIME_DIR"]
                                  : c.where == "database-home" ? fallback_folder(database_home)
                                                               : fallback_folder(home)) +
                                 name;
    EXPECT_EQ(*got, expected) << c.what;
    // lstat does not follow links, so a link in place of the folder would fail the directory
    // check. Where a case arranged no folder, this also shows that the lookup made one.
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
