#include "update/helper/update_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle/bundle_files.h"
#include "update/bundle/helper_entry.h"
#include "update/trial/kept_copy.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

// The helper run in-process, as a stand-in for pkexec would start it
// unprivileged: a bundle with its executable, a signed archive of a new build
// in a file of the user's.
class Helper : public ::testing::Test {
protected:
  void SetUp() override { m_key = MinisignKey::generate(m_keys.path()); }

  struct Setup {
    fs::path bundle, archive;
    std::string signature;
    HelperContext context;
  };

  // The new build's launcher starts; root runs its check as nobody, who
  // must be able to reach it.
  Setup prepare(const fs::path& dir, const std::string& name,
                const std::string& comment = RELEASE_COMMENT) {
    Setup s;
    ::chmod(dir.c_str(), 0755);
    s.bundle = dir / name;
    write_file(s.bundle / BUNDLE_MARKER, "");
    write_file(s.bundle / "duvidozad-desktop", "old");
    ::chmod((s.bundle / "duvidozad-desktop").c_str(), 0755);
    write_file(dir / "src/New/duvidozad-desktop", "#!/bin/sh\nexit 0\n");
    ::chmod((dir / "src/New/duvidozad-desktop").c_str(), 0755);
    s.archive = dir / ("it's a $HOME\narchive.tar.gz");
    EXPECT_EQ(sh("tar -czf '" + (dir / "plain.tar.gz").string() + "' -C '" +
                 (dir / "src").string() + "' New"),
              0);
    s.signature = base64_encode(m_key.sign(dir / "plain.tar.gz", false, comment));
    fs::rename(dir / "plain.tar.gz", s.archive);
    s.context.pubkey = m_key.pubkey_text();
    s.context.version = "0.5.0";
    s.context.platform_keys = {"linux-x86_64-app", "linux-x86_64"};
    s.context.source_epoch = 1797000000;
    s.context.executable = s.bundle / "duvidozad-desktop";
    s.context.program = ProgramFiles{"duvidozad-desktop", {}};
    return s;
  }

  static std::vector<std::string> args(const Setup& s, const std::string& version = "0.6.0") {
    return {(s.bundle / "duvidozad-desktop").string(),
            ZV_UPDATE_HELPER_FLAG,
            s.archive.string(),
            s.signature,
            version,
            s.bundle.string()};
  }

  ScratchDir m_keys;
  MinisignKey m_key;
};

TEST_F(Helper, InstallsTheSignedArchiveIntoItsOwnBundleWhateverItsName) {
  for (const auto& name : HOSTILE_NAMES) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    Setup s = prepare(dir.path(), name);
    EXPECT_EQ(run_update_helper(args(s), s.context), HELPER_INSTALLED);
    EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(read_release_record(s.bundle)->version, "0.6.0");
  }
}

TEST_F(Helper, RefusesEveryOtherUse) {
  ScratchDir dir;
  Setup s = prepare(dir.path(), "app");
  auto with = [&](std::size_t index, std::string value) {
    auto a = args(s);
    a[index] = std::move(value);
    return a;
  };
  ScratchDir other_dir;
  Setup other = prepare(other_dir.path(), "app");
  write_file(other_dir / "other.bin", "other bytes");
  const std::string foreign_signature = base64_encode(m_key.sign(other_dir / "other.bin"));
  const std::pair<const char*, std::vector<std::string>> refused[] = {
      {"no arguments", {"duvidozad-desktop", ZV_UPDATE_HELPER_FLAG}},
      {"one too many",
       [&] {
         auto a = args(s);
         a.push_back("extra");
         return a;
       }()},
      {"another flag", with(1, "--install")},
      {"no signature", with(3, "")},
      {"a signature of other bytes", with(3, foreign_signature)},
      {"another bundle", with(5, other.bundle.string())},
      {"the bundle's parent", with(5, dir.path().string())},
      {"a relative bundle path", with(5, "app")},
      {"this build's own version", with(4, "0.5.0")},
      {"an older version", with(4, "0.4.9")},
      {"no version", with(4, "latest")},
      {"a missing archive", with(2, (dir / "missing.tar.gz").string())},
      {"an archive that is a link",
       [&] {
         fs::create_symlink(s.archive, dir / "link.tar.gz");
         return with(2, (dir / "link.tar.gz").string());
       }()},
  };
  for (const auto& [why, a] : refused) {
    EXPECT_EQ(run_update_helper(a, s.context), HELPER_REFUSED) << why;
    EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "old") << why;
  }
  // The signed comment is held to the offered version, this build's
  // platform and its floor, here as in the shell: a replay of any other
  // signed archive under a newer number is refused.
  const std::pair<const char*, const char*> comments[] = {
      {"another version", "timestamp:1797500000\tversion:0.5.5\tplatform:linux-x86_64"},
      {"another platform", "timestamp:1797500000\tversion:0.6.0\tplatform:darwin-aarch64"},
      {"signed before this build",
       "timestamp:1796000000\tfile:archive\tversion:0.6.0\tplatform:linux-x86_64"},
      {"minisign's default comment", "timestamp:1797500000\tfile:archive"},
      {"nothing said", "a comment"},
  };
  for (const auto& [why, comment] : comments) {
    ScratchDir replay_dir;
    Setup replay = prepare(replay_dir.path(), "app", comment);
    EXPECT_EQ(run_update_helper(args(replay), replay.context), HELPER_REFUSED) << why;
    EXPECT_EQ(read_file(replay.bundle / "duvidozad-desktop"), "old") << why;
  }
  // A key other than the compiled-in one.
  HelperContext wrong_key = s.context;
  ScratchDir key_dir;
  wrong_key.pubkey = MinisignKey::generate(key_dir.path()).pubkey_text();
  EXPECT_EQ(run_update_helper(args(s), wrong_key), HELPER_REFUSED);
  EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "old");
  // A build for a package manager replaces nothing, even as root.
  HelperContext packaged = s.context;
  packaged.self_update = false;
  EXPECT_EQ(run_update_helper(args(s), packaged), HELPER_REFUSED);
  EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "old");
}

TEST_F(Helper, PutsTheKeptBuildBackOnlyFromThatBuild) {
  // An update installed by the helper leaves the old build kept beside the
  // bundle; the helper of that kept build puts it back on request.
  ScratchDir dir;
  Setup s = prepare(dir.path(), "app");
  ASSERT_EQ(run_update_helper(args(s), s.context), HELPER_INSTALLED);
  const fs::path kept = kept_copy_path(s.bundle);
  ASSERT_EQ(read_file(kept / "duvidozad-desktop"), "old");
  auto trial = trial_of(s.bundle);
  ASSERT_TRUE(trial);
  HelperContext as_kept = s.context;
  as_kept.executable = kept / "duvidozad-desktop";
  const auto roll_back_args = [&](const fs::path& bundle, const std::string& name) {
    return std::vector<std::string>{as_kept.executable.string(), ZV_ROLL_BACK_FLAG, bundle.string(),
                                    name};
  };
  const std::pair<const char*, std::pair<std::vector<std::string>, HelperContext>> refused[] = {
      {"the bundle's own build", {roll_back_args(s.bundle, *trial), s.context}},
      {"another folder", {roll_back_args(dir / "other", *trial), as_kept}},
      {"a relative path", {roll_back_args("app", *trial), as_kept}},
      {"no trial", {roll_back_args(s.bundle, ""), as_kept}},
      {"an extra argument",
       {[&] {
          auto a = roll_back_args(s.bundle, *trial);
          a.push_back("x");
          return a;
        }(),
        as_kept}},
  };
  for (const auto& [why, call] : refused) {
    EXPECT_EQ(run_update_helper(call.first, call.second), HELPER_REFUSED) << why;
    EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "#!/bin/sh\nexit 0\n") << why;
  }
  // Once a start has shown the main window, root puts nothing back, whatever
  // the user's record says; the ticket is root's to read.
  const std::string sealed = read_file(s.bundle / TRIAL_TICKET);
  write_file(s.bundle / TRIAL_TICKET, "revealed\n");
  EXPECT_EQ(run_update_helper(roll_back_args(s.bundle, *trial), as_kept), HELPER_REFUSED);
  EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "#!/bin/sh\nexit 0\n");
  write_file(s.bundle / TRIAL_TICKET, sealed);
  // Another trial's name changes nothing; this trial's puts the old build
  // back and remembers the failed one.
  EXPECT_EQ(run_update_helper(roll_back_args(s.bundle, "other"), as_kept), HELPER_INSTALLED);
  EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(run_update_helper(roll_back_args(s.bundle, *trial), as_kept), HELPER_INSTALLED);
  EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "old");
  ASSERT_TRUE(read_failed_record(s.bundle));
  EXPECT_EQ(read_failed_record(s.bundle)->version, "0.6.0");
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(Helper, AnArchiveChangedAfterTheFirstCheckIsRefused) {
  ScratchDir dir;
  Setup s = prepare(dir.path(), "app");
  // What a process of the same user could do while the password prompt is
  // up: put other contents in the file the shell wrote and checked.
  write_file(dir / "evil/New/duvidozad-desktop", "evil");
  ASSERT_EQ(sh("tar -czf '" + (dir / "evil.tar.gz").string() + "' -C '" + (dir / "evil").string() +
               "' New"),
            0);
  fs::copy_file(dir / "evil.tar.gz", s.archive, fs::copy_options::overwrite_existing);
  EXPECT_EQ(run_update_helper(args(s), s.context), HELPER_REFUSED);
  EXPECT_EQ(read_file(s.bundle / "duvidozad-desktop"), "old");
}

} // namespace
} // namespace zv::update
