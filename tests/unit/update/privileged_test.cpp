#include "update/privileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle_files.h"
#include "update/helper_entry.h"
#include "update/kept_copy.h"
#include "update/update_helper.h"
#include "util/process.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

const std::vector<std::string> HOSTILE_NAMES = {
    "plain.app",           "with space.app", "it's.app",     "$HOME.app",
    "back\\slash.app",     "new\nline.app",  "quote\"d.app", "`touch pwned`.app",
    "semi;colon && x.app", "-dash.app"};

// Reads the AppleScript back the way its compiler would: the one string
// literal of `do shell script`, with its escapes undone.
std::optional<std::string> shell_command_of(const std::string& script) {
  const std::string head = "do shell script \"";
  const std::string tail = "\" with administrator privileges";
  if (script.rfind(head, 0) != 0 || script.size() < head.size() + tail.size() ||
      script.compare(script.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  std::string_view lit(script.data() + head.size(), script.size() - head.size() - tail.size());
  std::string out;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    char c = lit[i];
    if (c == '"')
      return std::nullopt; // an unescaped quote would end the literal
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == lit.size())
      return std::nullopt;
    switch (lit[i]) {
    case '\\':
      out += '\\';
      break;
    case '"':
      out += '"';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    default:
      return std::nullopt;
    }
  }
  return out;
}

TEST(AppleScript, HasTheExpectedForm) {
  EXPECT_EQ(build_admin_move_applescript("/Applications/The App.app", "/tmp/shell_updated_appAb12",
                                         "/tmp/shell_current_appCd34/current_app"),
            "do shell script \"mv -f -- '/Applications/The App.app' "
            "'/tmp/shell_current_appCd34/current_app' && { mv -f -- '/tmp/shell_updated_appAb12' "
            "'/Applications/The App.app' || { mv -f -- '/tmp/shell_current_appCd34/current_app' "
            "'/Applications/The App.app'; exit 1; }; } && rm -rf -- "
            "'/tmp/shell_current_appCd34/current_app'\" with administrator privileges");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
}

TEST(AppleScript, ItsCommandReplacesBundlesWithAnyNameAndKeepsTheOldOneOnFailure) {
  ScratchDir dir;
  for (const auto& name : HOSTILE_NAMES) {
    SCOPED_TRACE(name);
    const fs::path bundle = dir / name, updated = dir / ("updated " + name),
                   saved = dir / ("saved " + name);
    write_file(bundle / "Contents/version", "old");
    write_file(updated / "Contents/version", "new");
    auto command = shell_command_of(build_admin_move_applescript(bundle, updated, saved));
    ASSERT_TRUE(command);
    auto status = run_and_wait({"/bin/sh", "-c", *command});
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read_file(bundle / "Contents/version"), "new");
    EXPECT_FALSE(fs::exists(updated));
    EXPECT_FALSE(fs::exists(saved));

    // A move into place that fails (nothing to move) puts the old one back.
    auto failing = shell_command_of(build_admin_move_applescript(bundle, updated, saved));
    status = run_and_wait({"/bin/sh", "-c", *failing + " 2>/dev/null"});
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_EQ(read_file(bundle / "Contents/version"), "new");
    EXPECT_FALSE(fs::exists(saved));
  }
  // Only the bundles and nothing the names might have run.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            static_cast<long>(HOSTILE_NAMES.size()));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(RootOnly, OnlyAChainThatRootAloneCanChangeIsTrusted) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to own files and give them away";
  EXPECT_TRUE(check_root_only("/usr/bin/env")) << check_root_only("/usr/bin/env").error().message;
  ScratchDir dir;
  write_file(dir / "helper", "x");
  ::chmod((dir / "helper").c_str(), 0755);
  write_file(dir / "group-writable", "x");
  ::chmod((dir / "group-writable").c_str(), 0775);
  write_file(dir / "users", "x");
  ::chmod((dir / "users").c_str(), 0755);
  ASSERT_EQ(::chown((dir / "users").c_str(), 65534, 65534), 0);
  fs::create_symlink("/usr/bin/env", dir / "link");
  const std::pair<fs::path, std::string> rows[] = {
      {dir / "group-writable",
       (dir / "group-writable").string() + " is writable by group or others"},
      {dir / "users", (dir / "users").string() + " is not owned by root"},
      {dir / "link", (dir / "link").string() + " is a symbolic link"},
      // A file root alone may change is still open to anyone who can rename
      // a folder above it.
      {dir / "helper", ""},
      {"relative/helper", "relative/helper is not an absolute path"},
  };
  for (const auto& [path, message] : rows) {
    Status s = check_root_only(path);
    ASSERT_FALSE(s) << path;
    if (!message.empty()) {
      EXPECT_EQ(s.error().message, message);
    }
  }
}

// Stands in for pkexec: records its arguments and the archive it was given,
// then exits with the status named in the file `status` beside it.
fs::path recording_pkexec(const fs::path& dir) {
  const fs::path fake = dir / "fake-pkexec";
  write_file(fake, "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args\"\n"
                   "cp \"$3\" \"$d/archive-seen\"\n"
                   "stat -c %a \"$3\" > \"$d/archive-mode\"\n"
                   "exit $(cat \"$d/status\")\n");
  ::chmod(fake.c_str(), 0755);
  write_file(dir / "status", "0");
  return fake;
}

TEST(Pkexec, HandsTheArchiveToTheBundlesOwnHelper) {
  EXPECT_EQ(pkexec_argv("/usr/bin/pkexec", "/o/A b/exe", "/t/a.tar.gz", "U0lH", "0.6.0", "/o/A b"),
            (std::vector<std::string>{"/usr/bin/pkexec", "/o/A b/exe", "--apply-update",
                                      "/t/a.tar.gz", "U0lH", "0.6.0", "/o/A b"}));
  for (const auto& name : HOSTILE_NAMES) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    PkexecSettings settings;
    settings.pkexec = recording_pkexec(dir.path());
    settings.helper = dir / name / "duvidozad-desktop";
    settings.temp_root = dir / "tmp";
    // What a killed update left, and a folder of another user's.
    write_file(settings.temp_root / "shell_updated_appAb12Cd/update.tar.gz", "old download");
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      write_file(settings.temp_root / "shell_updated_appOther/update.tar.gz", "someone else's");
      ASSERT_EQ(::chown((settings.temp_root / "shell_updated_appOther").c_str(), 65534, 65534), 0);
    }
    std::vector<fs::path> checked;
    settings.check_trusted = [&](const fs::path& p) -> Status {
      checked.push_back(p);
      return {};
    };
    Status s =
        make_pkexec_installer(settings)->install("ARCHIVE\n$x'", "U0lH", "0.6.0", dir / name);
    ASSERT_TRUE(s) << s.error().message;
    std::string args = read_file(dir / "args");
    std::vector<std::string> got;
    for (std::size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos;
         start = end + 1) {
      got.push_back(args.substr(start, end - start));
    }
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], settings.helper.string());
    EXPECT_EQ(got[1], ZV_UPDATE_HELPER_FLAG);
    EXPECT_EQ(got[3], "U0lH");
    EXPECT_EQ(got[4], "0.6.0");
    EXPECT_EQ(got[5], (dir / name).string());
    EXPECT_EQ(read_file(dir / "archive-seen"), "ARCHIVE\n$x'");
    EXPECT_EQ(read_file(dir / "archive-mode"), "600\n");
    // The archive is gone once the helper has run.
    EXPECT_FALSE(fs::exists(got[2]));
    EXPECT_EQ(std::distance(fs::directory_iterator(settings.temp_root), fs::directory_iterator()),
              as_root ? 1 : 0);
    EXPECT_EQ(fs::exists(settings.temp_root / "shell_updated_appOther"), as_root);
    EXPECT_EQ(checked,
              (std::vector<fs::path>{settings.helper, dir / name / ZV_UPDATE_HELPER_LIBRARY}));
  }
}

TEST(Pkexec, AnUntrustedHelperADismissedPromptOrAMissingPkexecFail) {
  ScratchDir dir;
  PkexecSettings settings;
  settings.pkexec = recording_pkexec(dir.path());
  settings.helper = dir / "app/duvidozad-desktop";
  settings.temp_root = dir / "tmp";
  fs::create_directories(settings.temp_root);

  // The real check: a scratch folder is never root's alone, so pkexec is
  // never started.
  EXPECT_FALSE(make_pkexec_installer(settings)->install("A", "S", "0.6.0", dir / "app"));
  EXPECT_FALSE(fs::exists(dir / "args"));

  settings.check_trusted = [](const fs::path&) -> Status { return {}; };
  write_file(dir / "status", "126");
  EXPECT_FALSE(make_pkexec_installer(settings)->install("A", "S", "0.6.0", dir / "app"));
  EXPECT_TRUE(fs::exists(dir / "args"));
  settings.pkexec = (dir / "missing").string();
  EXPECT_FALSE(make_pkexec_installer(settings)->install("A", "S", "0.6.0", dir / "app"));
  EXPECT_TRUE(fs::is_empty(settings.temp_root));
}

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
