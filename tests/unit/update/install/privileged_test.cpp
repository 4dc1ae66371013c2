/*
 * Exercises two ways of replacing an installed bundle with elevated rights: a shell command
 * wrapped in AppleScript, and an archive passed through pkexec to a helper. The AppleScript
 * command is decoded back to plain shell and run without privileges on scratch folders, so the
 * moves and the rollback really happen. For pkexec a recording script takes its place, and the
 * tests read back the files it writes beside itself. A replaceable check decides whether the
 * helper may be started; its default form is tested on its own and once through the installer.
 */
#include "update/install/privileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "helpers.h"
#include "update/bundle/bundle_files.h"
#include "update/bundle/helper_entry.h"
#include "util/process.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

// Reads the AppleScript back the way its compiler would: the one string
// literal of `do shell script`, with its escapes undone.
std::optional<std::string> shell_command_of(const std::string& script) {
  const std::string head = "do shell script \"";
  const std::string tail = "\" with administrator privileges";
  // The length test matters because head ends and tail begins with a quote. With nothing between
  // them, a script with a single shared quote is 47 characters, passes both the prefix and suffix
  // tests, yet is shorter than 17 + 31 = 48. The subtraction below would then wrap around.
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
    // Steps onto the escaped character so that it is consumed together with its backslash. Two
    // backslashes followed by n therefore give one backslash and a plain n, not a newline. A
    // backslash at the very end has nothing to escape and makes the literal invalid.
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
    // An unknown escape is rejected instead of passed through, so a script that relies on one
    // fails the test.
    default:
      return std::nullopt;
    }
  }
  return out;
}

TEST(AppleScript, HasTheExpectedForm) {
  // The arguments are the bundle, its replacement and the place to save the old one. If the first
  // move fails, nothing else runs. If the second fails, the old bundle is moved back and exit 1
  // still reports failure, which also skips the final rm.
  EXPECT_EQ(build_admin_move_applescript("/Applications/The App.app", "/tmp/shell_updated_appAb12",
                                         "/tmp/shell_current_appCd34/current_app"),
            "do shell script \"mv -f -- '/Applications/The App.app' "
            "'/tmp/shell_current_appCd34/current_app' && { mv -f -- '/tmp/shell_updated_appAb12' "
            "'/Applications/The App.app' || { mv -f -- '/tmp/shell_current_appCd34/current_app' "
            "'/Applications/The App.app'; exit 1; }; } && rm -rf -- "
            "'/tmp/shell_current_appCd34/current_app'\" with administrator privileges");
  // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote is
  // added, and a new string is opened.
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
    // The command is a single argument to sh, so its text goes through one round of shell parsing,
    // the same one the quoting is meant for.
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
    // The rollback itself succeeds here, yet the status must still be nonzero, or the caller would
    // take the update as done.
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
  // Without root the chown below would fail, and files made here would not belong to root.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to own files and give them away";
  EXPECT_TRUE(check_root_only("/usr/bin/env")) << check_root_only("/usr/bin/env").error().message;
  ScratchDir dir;
  write_file(dir / "helper", "x");
  ::chmod((dir / "helper").c_str(), 0755);
  write_file(dir / "group-writable", "x");
  ::chmod((dir / "group-writable").c_str(), 0775);
  // Mode 0755 gives write access to the owner alone, so this file can be refused only for who owns
  // it, not for its mode.
  write_file(dir / "users", "x");
  ::chmod((dir / "users").c_str(), 0755);
  ASSERT_EQ(::chown((dir / "users").c_str(), 65534, 65534), 0);
  // The target passed the check above when named directly, so the refusal must come from the link
  // itself.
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
    // An empty message means that only the refusal is checked, since the folder named in the error
    // depends on where the scratch directory lies.
    if (!message.empty()) {
      EXPECT_EQ(s.error().message, message);
    }
  }
}

// Stands in for pkexec: records its arguments and the archive it was given,
// then exits with the status named in the file `status` beside it.
fs::path recording_pkexec(const fs::path& dir) {
  // Arguments are written with a NUL after each, because they may contain newlines or spaces. The
  // third one is the archive, and it is copied while the script runs because the installer deletes
  // it afterwards.
  const fs::path fake = dir / "fake-pkexec";
  write_file(fake, "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args\"\n"
                   "cp \"$3\" \"$d/archive-seen\"\n"
                   "stat -c %a \"$3\" > \"$d/archive-mode\"\n"
                   "exit $(cat \"$d/status\")\n");
  ::chmod(fake.c_str(), 0755);
  // Success is the default; a test overwrites this file to make the next run fail.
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
    // Only root can give a folder to another user, so the foreign leftover and the counts that
    // depend on it exist only in that case.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      write_file(settings.temp_root / "shell_updated_appOther/update.tar.gz", "someone else's");
      ASSERT_EQ(::chown((settings.temp_root / "shell_updated_appOther").c_str(), 65534, 65534), 0);
    }
    std::vector<fs::path> checked;
    // Accepts every path but records it, so the test can run in a scratch folder and still see
    // what was checked and in what order.
    settings.check_trusted = [&](const fs::path& p) -> Status {
      checked.push_back(p);
      return {};
    };
    Status s =
        make_pkexec_installer(settings)->install("ARCHIVE\n$x'", "U0lH", "0.6.0", dir / name);
    ASSERT_TRUE(s) << s.error().message;
    std::string args = read_file(dir / "args");
    std::vector<std::string> got;
    // Splits at each NUL: for a, NUL, b, NUL the first pass takes 0 to 1, the second 2 to 3, and
    // the search from 4 finds nothing. Empty arguments would be kept as well.
    for (std::size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos;
         start = end + 1) {
      got.push_back(args.substr(start, end - start));
    }
    // The script's own path is not part of its arguments, so seven argv entries give six here.
    // Stopping on a wrong count keeps the indexing below in range.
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
    // The leftover from the killed update must be cleared away, while a folder owned by someone
    // else must stay.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings.temp_root), fs::directory_iterator()),
              as_root ? 1 : 0);
    EXPECT_EQ(fs::exists(settings.temp_root / "shell_updated_appOther"), as_root);
    // Comparing the whole list requires both the helper and the library to be checked, once each
    // and in this order.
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

  // With the check now passing, a failure can only come from starting pkexec or from its exit
  // status.
  settings.check_trusted = [](const fs::path&) -> Status { return {}; };
  write_file(dir / "status", "126");
  EXPECT_FALSE(make_pkexec_installer(settings)->install("A", "S", "0.6.0", dir / "app"));
  // Shows that the script did run this time, so the failure came from its status and not from an
  // earlier refusal.
  EXPECT_TRUE(fs::exists(dir / "args"));
  settings.pkexec = (dir / "missing").string();
  EXPECT_FALSE(make_pkexec_installer(settings)->install("A", "S", "0.6.0", dir / "app"));
  // None of the three failures may leave an archive or its folder behind.
  EXPECT_TRUE(fs::is_empty(settings.temp_root));
}

} // namespace
} // namespace zv::update
