/*
 * Drives apply_update on scratch bundles with archives made by GNU tar or Python's tarfile, then
 * looks at the bundle, the copy kept beside it and the staging folders. InstallOptions carries
 * hooks for the trade, the move, the touch, the start check and the privileged step, so a test can
 * fail, record or pause one step while the rest runs for real. The Install fixture lays down an
 * old bundle, and expect_untouched says what a refused update must leave. Tests that drop
 * privileges, kill an installation or need two at once fork a child and judge it by its exit
 * status.
 */
#include "update/install/install.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "helpers.h"
#include "support/scoped_env.h"
#include "update/bundle/bundle_files.h"
#include "update/install/extract.h"
#include "update/trial/kept_copy.h"

namespace zv::update {
namespace {

using namespace zv::update::test;

// Years in the past, so a time restored from the archive cannot be mistaken for one set while the
// test runs.
constexpr std::int64_t STORED_MTIME = 1577934245; // 2020-01-02 03:04:05 UTC

// The launcher of the test bundles: a program that starts, which is all the
// start check asks of it.
constexpr char LAUNCHER[] = "run";

// The folder need not exist, as write_file creates missing parents. The default body exits with 0,
// which passes the start check; other callers can supply a script of their own.
void write_launcher(const fs::path& dir, const std::string& body = "exit 0") {
  write_file(dir / LAUNCHER, "#!/bin/sh\n" + body + "\n");
  ::chmod((dir / LAUNCHER).c_str(), 0755);
}

// A source tree for GNU tar: the launcher, an executable with set-user-id, a
// property list and a hard link to it, a name longer than 100 characters, a
// symbolic link, a read-only directory, a folder and a file that anyone may
// write; every time set to STORED_MTIME.
fs::path make_bundle_source(const fs::path& dir, const std::string& name) {
  fs::path app = dir / name;
  write_launcher(app);
  write_file(app / "Contents/MacOS/x", "#!/bin/sh\necho new\n");
  write_file(app / "Contents/Info.plist", "<plist/>");
  // A classic tar header has room for a name of 100 bytes. These 124 characters force each format
  // to use its own extension for long names.
  write_file(app / "Contents/Resources" / (std::string(120, 'r') + ".txt"), "long name");
  // Written while the folder still accepts files: Locked drops to 0555 below, after which an
  // ordinary user could add nothing to it.
  write_file(app / "Contents/Locked/inside.txt", "locked");
  // The target is relative to Contents, so the link resolves to Contents/MacOS/x wherever the
  // bundle ends up.
  fs::create_symlink("MacOS/x", app / "Contents/current");
  // Both names share one inode, so the mode 0640 set below on Info.plist holds for the copy too.
  fs::create_hard_link(app / "Contents/Info.plist", app / "Contents/Info-copy.plist");
  ::chmod((app / "Contents/MacOS/x").c_str(), 04755);
  ::chmod((app / "Contents/Info.plist").c_str(), 0640);
  ::chmod((app / "Contents/Locked").c_str(), 0555);
  write_file(app / "Contents/Shared/open.txt", "anyone");
  ::chmod((app / "Contents/Shared/open.txt").c_str(), 0666);
  ::chmod((app / "Contents/Shared").c_str(), 0777);
  // This has to be the last step, since adding an entry to a folder changes that folder's time.
  // With -h the link gets the time itself instead of passing it on to its target.
  sh("find '" + app.string() + "' -exec touch -h -d @" + std::to_string(STORED_MTIME) + " {} +");
  return app;
}

std::string tar_gz(const fs::path& dir, const std::string& top, const std::string& format) {
  fs::path out = dir / ("bundle-" + format + ".tar.gz");
  // With -C the entry names start at the bundle folder and not at the scratch path. The
  // installation drops that first component, so the folder's name does not matter.
  int rc = sh("tar --format=" + format + " -czf '" + out.string() + "' -C '" + dir.string() +
              "' '" + top + "'");
  EXPECT_EQ(rc, 0);
  return read_file(out);
}

// Writes hostile archives with Python's tarfile, which writes what GNU tar
// refuses to: one archive per named body, in one run of the interpreter.
std::map<std::string, std::string> python_tars(const fs::path& dir,
                                               const std::map<std::string, std::string>& bodies) {
  // The body of each archive is run with add and tarfile at hand. Files get mode 0644 unless the
  // body says otherwise, so a launcher that should run must ask for 0755. Entries other than
  // regular files get size 0 and no data.
  std::string script =
      "import io, sys, tarfile\n"
      "def archive(name, body):\n"
      "    t = tarfile.open(sys.argv[1] + '/' + name + '.tar.gz', 'w:gz')\n"
      "    def add(path, data=b'x', kind=tarfile.REGTYPE, link='', mode=0o644):\n"
      "        i = tarfile.TarInfo(path); i.type = kind; i.linkname = link; i.mode = mode\n"
      "        i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
      "        t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n"
      "    exec(body, {'add': add, 'tarfile': tarfile})\n"
      "    t.close()\n";
  for (const auto& [name, body] : bodies) {
    // A JSON string serves as a Python string literal here: dump escapes the quotes and line
    // breaks in the body. The name is pasted in as it is and must hold no quote.
    script += "archive('" + name + "', " + nlohmann::json(body).dump() + ")\n";
  }
  write_file(dir / "make.py", script);
  // A failed run is reported but does not stop the helper; an archive that was not written then
  // reads back as an empty string.
  EXPECT_EQ(sh("python3 '" + (dir / "make.py").string() + "' '" + dir.string() + "'"), 0);
  std::map<std::string, std::string> out;
  for (const auto& [name, body] : bodies)
    out[name] = read_file(dir / (name + ".tar.gz"));
  return out;
}

// Counts direct children only, whatever their kind; the contents of subfolders are not added.
std::size_t entries_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
    ++n;
  return n;
}

// Names in the bundle's parent folder that an installation left behind.
std::vector<std::string> staging_leftovers(const fs::path& parent) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(parent)) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 can match only at the start, so this is a prefix test:
    // .shell_updated_appAb12Cd is listed and .shell_settings is not.
    if (name.rfind(".shell_current_app", 0) == 0 || name.rfind(".shell_updated_app", 0) == 0)
      out.push_back(name);
  }
  return out;
}

// A folder the installation may replace: it carries the bundle marker.
void make_installed_bundle(const fs::path& bundle) {
  // write_file creates the bundle folder as well, so this also works where nothing exists yet.
  write_file(bundle / BUNDLE_MARKER, "installed by hand\n");
}

// Options for the test bundles: the launcher is their one program file, and
// the start check runs it for real as the current user (the account change
// root makes has a test of its own).
InstallOptions test_options(const fs::path& bundle) {
  InstallOptions o;
  o.bundle_path = bundle;
  o.program = ProgramFiles{LAUNCHER, {}};
  o.check_start = [](const fs::path& launcher) { return run_start_check(launcher, std::nullopt); };
  // A hook that does nothing, as opposed to a null one: null selects the real touch command.
  o.touch = [](const fs::path&) {};
  return o;
}

// Gives each test an old bundle with two telltale files. Contents/MacOS/x is in the old build and
// in most of the new ones with other contents, while old-only.txt is in the old one alone, so
// leftovers of the old build show up after a replacement.
class Install : public ::testing::Test {
protected:
  // Tests that install more than once also call this by hand. It only writes files and clears
  // nothing, so they must remove the bundle first or files of the last build stay behind.
  void SetUp() override {
    make_installed_bundle(m_bundle);
    write_launcher(m_bundle);
    write_file(m_bundle / "Contents/MacOS/x", "old");
    write_file(m_bundle / "old-only.txt", "old");
  }

  // The hook records each touched path through this, so the options must not outlive the fixture.
  // Tests read m_touched to see whether the time was refreshed and on which folder.
  InstallOptions options() {
    InstallOptions o = test_options(m_bundle);
    o.touch = [this](const fs::path& p) { m_touched.push_back(p); };
    return o;
  }

  fs::path kept() const { return kept_copy_path(m_bundle); }

  // Covers the bundle and the staging folders only. The kept copy and m_touched are left to the
  // tests for which they matter.
  void expect_untouched() {
    EXPECT_EQ(read_file(m_bundle / "Contents/MacOS/x"), "old");
    EXPECT_TRUE(fs::exists(m_bundle / "old-only.txt"));
    EXPECT_EQ(staging_leftovers(m_scratch.path()), std::vector<std::string>{})
        << "a staging folder was left behind";
  }

  ScratchDir m_scratch;
  // Must stay below m_scratch: members are initialised in the order they are declared, and this
  // one is built from the scratch path.
  fs::path m_bundle = m_scratch / "Installed.app";
  std::vector<fs::path> m_touched;
};

TEST_F(Install, ReplacesTheBundleWithAGnuTarArchive) {
  // The two formats store the long name differently, so the reader has to handle both kinds of
  // extra header.
  for (const char* format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    ScratchDir src;
    make_bundle_source(src.path(), "Whatever Name.app");
    const std::string archive = tar_gz(src.path(), "Whatever Name.app", format);

    InstallOptions o = options();
    o.touch = nullptr; // the real touch command
    o.version = "0.6.0";
    o.signature = "U0lH";
    Status s = apply_update(archive, o);
    ASSERT_TRUE(s) << s.error().message;

    struct stat st {};
    ASSERT_EQ(::stat((m_bundle / "Contents/MacOS/x").c_str(), &st), 0);
    // The source has 04755. Masking with 07777 keeps the set-user-id bit in the comparison, so the
    // test fails if that bit survives the installation.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtime, STORED_MTIME);
    ASSERT_EQ(::stat((m_bundle / "Contents/Info.plist").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // lstat reports on the link itself; stat would follow it to MacOS/x, and the link check could
    // not pass.
    ASSERT_EQ(::lstat((m_bundle / "Contents/current").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fs::read_symlink(m_bundle / "Contents/current"), "MacOS/x");
    EXPECT_EQ(st.st_mtime, STORED_MTIME);
    ASSERT_EQ(::stat((m_bundle / "Contents/Locked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    // Creating inside.txt changes the time of its folder, so this holds only if folder times are
    // set after the contents are written.
    EXPECT_EQ(st.st_mtime, STORED_MTIME);
    EXPECT_EQ(read_file(m_bundle / "Contents/Resources" / (std::string(120, 'r') + ".txt")),
              "long name");
    EXPECT_EQ(read_file(m_bundle / "Contents/Locked/inside.txt"), "locked");
    // equivalent compares device and inode, so two separate files with the same contents would not
    // pass: the hard link must be restored as a link.
    EXPECT_TRUE(
        fs::equivalent(m_bundle / "Contents/Info.plist", m_bundle / "Contents/Info-copy.plist"));
    // Whatever the archive says, nothing is writable by group or others.
    ASSERT_EQ(::stat((m_bundle / "Contents/Shared").c_str(), &st), 0);
    // 0777 without the write bits for group and others, 0022, is 0755; open.txt goes from 0666 to
    // 0644 in the same way.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((m_bundle / "Contents/Shared/open.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(m_bundle / "old-only.txt"));
    EXPECT_EQ(staging_leftovers(m_scratch.path()), std::vector<std::string>{});
    // The new bundle is a bundle and knows what it was installed from; the
    // old one is kept beside it, whole.
    EXPECT_TRUE(is_bundle(m_bundle));
    auto record = read_release_record(m_bundle);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "0.6.0");
    EXPECT_EQ(record->signature, "U0lH");
    EXPECT_EQ(read_file(kept() / "old-only.txt"), "old");
    EXPECT_EQ(read_file(kept() / "Contents/MacOS/x"), "old");

    // Put an old bundle back for the next format.
    sh("chmod -R u+rwx '" + m_bundle.string() + "'");
    // The chmod has to come before this, because an ordinary user cannot delete inside.txt from a
    // folder with mode 0555.
    fs::remove_all(m_bundle);
    // The kept copy of the first round is not removed, so the second installation also has to
    // replace an existing one.
    SetUp();
  }
}

TEST_F(Install, TheBundleDirectoryGetsTheInstallationTime) {
  ScratchDir src;
  make_bundle_source(src.path(), "N.app");
  InstallOptions o = options();
  o.touch = nullptr;
  ASSERT_TRUE(apply_update(tar_gz(src.path(), "N.app", "gnu"), o));
  struct stat st {};
  ASSERT_EQ(::stat(m_bundle.c_str(), &st), 0);
  // The archive carries a time in 2020 for the top folder. A time within the last 60 seconds shows
  // that it was not left in place.
  EXPECT_GT(st.st_mtime, ::time(nullptr) - 60);
}

TEST_F(Install, HostileOrDamagedArchivesAreRefused) {
  ScratchDir outside;
  ScratchDir src;
  make_bundle_source(src.path(), "N.app");
  const std::string good = tar_gz(src.path(), "N.app", "gnu");
  // The same tree as the good archive but without compression, so only the wrapping is wrong.
  sh("tar -cf '" + (src / "plain.tar").string() + "' -C '" + src.path().string() + "' N.app");
  // The parent case begins with a valid entry, so its refusal may come when part of the tree is
  // already unpacked. In both symlink cases the expected message concerns the later entry whose
  // path runs through the link, not the link itself.
  auto hostile = python_tars(
      src.path(),
      {{"parent", "add('N.app/ok', b'ok')\nadd('N.app/../../escaped', b'x')"},
       {"absolute", "add('" + (outside.path() / "abs").string() + "', b'x')"},
       {"link-out", "add('N.app/', kind=tarfile.DIRTYPE)\n"
                    "add('N.app/link', kind=tarfile.SYMTYPE, link='" +
                        outside.path().string() +
                        "')\n"
                        "add('N.app/link/pwned', b'owned')"},
       {"link-up", "add('N.app/up', kind=tarfile.SYMTYPE, link='..')\nadd('N.app/up/x', b'x')"},
       {"hardlink-out", "add('N.app/h', kind=tarfile.LNKTYPE, link='N.app/../../etc/passwd')"},
       {"fifo", "add('N.app/fifo', kind=tarfile.FIFOTYPE)"},
       {"empty", ""}});
  // Half of a good archive still has a valid gzip header, so it is reported as damaged and not as
  // something other than gzip. The empty body has no header at all and falls in the second group.
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"parent escape", hostile["parent"], "leaves the bundle directory"},
      {"absolute path", hostile["absolute"], "has an absolute path"},
      {"symlink then file through it", hostile["link-out"], "which is not a directory"},
      {"symlink to parent then file", hostile["link-up"], "which is not a directory"},
      {"hard link out", hostile["hardlink-out"], "leaves the bundle directory"},
      {"fifo", hostile["fifo"], "unsupported type"},
      {"no entries", hostile["empty"], "holds no entries"},
      {"truncated gzip", good.substr(0, good.size() / 2), "damaged"},
      {"not gzip", "this is not an archive at all", "not a gzip stream"},
      {"plain tar", read_file(src / "plain.tar"), "not a gzip stream"},
      {"empty body", "", "not a gzip stream"},
  };
  for (const auto& [name, archive, message] : cases) {
    Status s = apply_update(archive, options());
    ASSERT_FALSE(s) << name;
    // Only a fragment is searched for, which pins the reason for the refusal and leaves the
    // wording around it free.
    EXPECT_NE(s.error().message.find(message), std::string::npos)
        << name << ": " << s.error().message;
    // Checked after each case, since the next one reuses the same bundle and the same parent
    // folder.
    expect_untouched();
    EXPECT_EQ(entries_in(outside.path()), 0u) << name << " wrote outside";
    EXPECT_FALSE(fs::exists(m_scratch / "escaped")) << name;
    EXPECT_TRUE(m_touched.empty()) << name;
  }
}

// A signature text whose signature line is well-formed, for the record of a
// failed update; nothing checks the signature itself at this stage.
std::string signature_text() {
  // Four lines in minisign's layout, encoded once more as a whole. The filler has the lengths
  // minisign uses, 74 bytes for the signature line and 64 for the global signature, so the text
  // can be taken apart although it verifies nothing.
  return base64_encode("untrusted comment: test\n" + base64_encode(std::string(74, 's')) +
                       "\ntrusted comment: test\n" + base64_encode(std::string(64, 'g')) + "\n");
}

TEST_F(Install, ATreeThatCannotRunIsRefusedAndOnlyAFailureRemembered) {
  ScratchDir src;
  // Shared by all the trees, so none of them is empty and what differs from case to case is the
  // launcher.
  const std::string ok = "add('N.app/Contents/x', b'x')\n";
  // The plain case differs from a good build only in its mode: add leaves the script at 0644,
  // though it would exit with 0 if it could be started.
  auto archives = python_tars(
      src.path(),
      {{"none", ok},
       {"plain", ok + "add('N.app/run', b'#!/bin/sh\\nexit 0\\n')"},
       {"link", ok + "add('N.app/run', kind=tarfile.SYMTYPE, link='Contents/x')"},
       {"folder", ok + "add('N.app/run', kind=tarfile.DIRTYPE, mode=0o755)"},
       {"exits", ok + "add('N.app/run', b'#!/bin/sh\\nexit 127\\n', mode=0o755)"},
       {"crashes", ok + "add('N.app/run', b'#!/bin/sh\\nkill -SEGV $$\\n', mode=0o755)"},
       {"not a program", ok + "add('N.app/run', b'\\x7fELF not really', mode=0o755)"},
       {"killed from outside",
        ok + "add('N.app/run', b'#!/bin/sh\\nkill -KILL $$\\n', mode=0o755)"},
       {"too slow", ok + "add('N.app/run', b'#!/bin/sh\\nsleep 5\\n', mode=0o755)"}});
  struct Case {
    const char* name;
    const char* message;
    bool remembered; // a failure of the build; otherwise the check could not tell
  };
  // The last column separates two kinds of failure. A missing or unusable launcher, exit status
  // 127, signal 11 and a format error speak against the build. Signal 9 and an expired time limit
  // may be the machine's doing, so they must not be held against it.
  const Case cases[] = {
      {"none", "the update holds no run", true},
      {"plain", "the update's run is not executable", true},
      {"link", "the update's run is not a regular file", true},
      {"folder", "the update's run is not a regular file", true},
      {"exits", "the new build cannot start: its launcher ended with exit status 127", true},
      {"crashes", "the new build cannot start: its launcher ended with signal 11", true},
      {"not a program", "this system cannot execute the new build's launcher: Exec format error",
       true},
      {"killed from outside", "the new build's check was ended from outside by signal 9", false},
      {"too slow", "the new build's check did not end within 300 ms", false},
  };
  const std::string signature = signature_text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop reuses one bundle. A record left by the previous case would make the two cases that
    // remember nothing look as if they did.
    fs::remove(m_bundle / FAILED_RECORD);
    InstallOptions o = options();
    o.version = "0.6.0";
    o.signature = signature;
    // A limit of 300 ms ends the case that sleeps for 5 seconds early, and the same figure appears
    // in its expected message.
    o.check_start = [](const fs::path& launcher) {
      return run_start_check(launcher, std::nullopt, std::chrono::milliseconds(300));
    };
    Status s = apply_update(archives[c.name], o);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.message);
    expect_untouched();
    // No kept copy may exist, as the check comes before the old bundle gives up its place.
    EXPECT_FALSE(fs::exists(kept()));
    // A build that cannot start is remembered, so the check does not offer
    // it again; one whose check could not tell is tried again next time.
    auto failed = read_failed_record(m_bundle);
    ASSERT_EQ(failed.has_value(), c.remembered);
    if (failed) {
      EXPECT_EQ(failed->version, "0.6.0");
      // The record holds what signature_id derives from the signature, so the expected value is
      // derived in the same way.
      EXPECT_EQ(failed->signature_id, signature_id(signature));
    }
  }
}

TEST_F(Install, AnArchiveOfAbsurdSizeIsRefusedAsItUnpacks) {
  ScratchDir src;
  // Each archive breaks one limit only. The big one has a single entry of 10 + 5000 = 5010 bytes
  // against 4096. The other has six empty files against a limit of 5 entries and adds no file
  // data.
  auto archives = python_tars(
      src.path(), {{"big", "add('N.app/run', b'#!/bin/sh\\n' + b'#' * 5000, mode=0o755)"},
                   {"many", "for i in range(6): add('N.app/f%d' % i, b'')"}});
  const std::tuple<const char*, ExtractLimits, const char*> cases[] = {
      {"big", {4096, 100}, "the update archive unpacks to more than 4096 bytes"},
      {"many", {1u << 20, 5}, "the update archive holds more than 5 entries"},
  };
  for (const auto& [name, limits, message] : cases) {
    InstallOptions o = options();
    o.limits = limits;
    Status s = apply_update(archives[name], o);
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error().message, message);
    expect_untouched();
  }
  // The limits that ship leave room for a real bundle many times over.
  EXPECT_GE(ExtractLimits{}.max_bytes, 1ull << 30);
}

TEST(StartCheck, RootRunsTheNewBuildAsTheCallerOrNobody) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to change account";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // The script compares its own user id with EXPECTED and exits with 3 if they differ, so a wrong
  // account comes back as a failed start check. The folder and the script are opened to 0755
  // because an account other than root has to reach and run them.
  write_file(dir / "whoami", "#!/bin/sh\n[ \"$(id -u)\" = \"$EXPECTED\" ] || exit 3\n");
  ::chmod((dir / "whoami").c_str(), 0755);
  // 65534, the usual id of nobody, is expected when PKEXEC_UID gives no ordinary user: when it is
  // unset, when it is root's own 0 and when it is not a number. Only 1234 is taken as it stands.
  const std::pair<const char*, const char*> rows[] = {
      {nullptr, "65534"}, {"1234", "1234"}, {"0", "65534"}, {"x", "65534"}};
  for (const auto& [caller, expected] : rows) {
    zv::test::ScopedEnv env;
    if (caller)
      env.set("PKEXEC_UID", caller);
    else
      env.unset("PKEXEC_UID");
    // The launcher reads this variable, so the row passes only if the start check hands the
    // environment on to it.
    env.set("EXPECTED", expected);
    auto account = check_account();
    ASSERT_TRUE(account);
    const StartCheck check = run_start_check(dir / "whoami", account);
    EXPECT_TRUE(check) << (caller ? caller : "none") << ": " << check.message;
  }
}

TEST(ExtractPaths, DropTheFirstComponentAndRefuseEscapes) {
  // A path that names just the top folder gives an empty list, which is a success and not an
  // error. Single dots and doubled slashes vanish, so a leading ./ does not count as the first
  // component.
  const std::pair<const char*, std::vector<std::string>> ok[] = {
      {"X.app", {}},
      {"X.app/", {}},
      {"X.app/Contents/MacOS/x", {"Contents", "MacOS", "x"}},
      {"./X.app/Contents", {"Contents"}},
      {"X.app//Contents/./Info.plist", {"Contents", "Info.plist"}},
  };
  for (const auto& [path, comps] : ok) {
    auto r = entry_components(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(*r, comps) << path;
  }
  // X.app/a/../../b goes two levels up from a depth of two and so ends up beside X.app, just as
  // X.app/../a does. The empty path has no first component to drop.
  for (const char* path : {"/X.app/a", "X.app/../a", "X.app/a/../../b", "..", ""}) {
    EXPECT_FALSE(entry_components(path)) << path;
  }
}

// The archive of a minimal new bundle.
std::string small_archive(const fs::path& dir) {
  // No marker is put into this tree. The installed bundle gets one all the same, or it could not
  // be updated again.
  write_launcher(dir / "New.app");
  write_file(dir / "New.app/Contents/MacOS/x", "new");
  return tar_gz(dir, "New.app", "gnu");
}

TEST_F(Install, TradesTheStagedBundleForTheOldOneBesideIt) {
  ScratchDir src;
  InstallOptions o = options();
  std::vector<std::pair<fs::path, fs::path>> exchanges;
  // A move hook returns 0 or an errno value. This one performs the real trade after looking at
  // both folders, so the installation goes on as usual.
  o.exchange = [&](const fs::path& a, const fs::path& b) {
    exchanges.emplace_back(a, b);
    // Both folders exist at the moment of the trade: nothing is missing.
    EXPECT_EQ(read_file(b / "Contents/MacOS/x"), "old");
    EXPECT_EQ(read_file(a / "Contents/MacOS/x"), "new");
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  // Fails the test if it is called at all. The rename that turns the traded-out folder into the
  // kept copy therefore cannot go through this hook.
  o.rename = [](const fs::path&, const fs::path&) {
    ADD_FAILURE() << "no move aside where the folders can be traded";
    return EIO;
  };
  Status s = apply_update(small_archive(src.path()), o);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(exchanges.size(), 1u);
  // The staged folder must sit beside the bundle, because a rename or a trade works only within
  // one file system.
  EXPECT_EQ(exchanges[0].first.parent_path(), m_scratch.path());
  EXPECT_EQ(exchanges[0].first.filename().string().rfind(".shell_updated_app", 0), 0u);
  EXPECT_EQ(exchanges[0].second, m_bundle);
  EXPECT_EQ(read_file(m_bundle / "Contents/MacOS/x"), "new");
  EXPECT_FALSE(fs::exists(m_bundle / "old-only.txt"));
  // After the trade the old build sits under the staging name, so an empty list also shows that it
  // was moved on from there.
  EXPECT_EQ(staging_leftovers(m_scratch.path()), std::vector<std::string>{});
  // The whole list is compared: one touch, and on the final bundle path, not on the staging
  // folder.
  EXPECT_EQ(m_touched, std::vector<fs::path>{m_bundle});
  // The traded-out folder is the kept copy: a rename, not a copy.
  EXPECT_EQ(read_file(kept() / "Contents/MacOS/x"), "old");
}

TEST(InstallElsewhere, ABundleOnAnotherFileSystemThanTheTemporaryFolderUpdates) {
  ScratchDir tmp;
  struct stat shm {
  }, tmp_st{};
  // With equal device numbers both folders are on one file system, and the test would pass without
  // proving anything.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp.path().c_str(), &tmp_st) != 0 ||
      shm.st_dev == tmp_st.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  const ScratchDir shm_dir("zv-update-test", "/dev/shm");
  const fs::path& root = shm_dir.path();
  const fs::path bundle = root / "Installed.app";
  make_installed_bundle(bundle);
  write_file(bundle / "Contents/MacOS/x", "old");
  zv::test::ScopedEnv env;
  // The temporary folder is now on the other file system. An installation that staged there could
  // not rename its result into place, so it has to stage beside the bundle.
  env.set("TMPDIR", tmp.path());
  InstallOptions o = test_options(bundle);
  Status s = apply_update(small_archive(tmp.path() / "src"), o);
  env.restore();
  EXPECT_TRUE(s) << s.error().message;
  EXPECT_EQ(read_file(bundle / "Contents/MacOS/x"), "new");
  EXPECT_EQ(staging_leftovers(root), std::vector<std::string>{});
}

TEST_F(Install, PermissionErrorTakesThePrivilegedPathOnTheInstallingThread) {
  ScratchDir src;
  const std::string archive = small_archive(src.path());

  // Stands in for the password prompt and the helper. It copies its arguments into strings,
  // because the views are promised only for the length of the call and the checks come later.
  struct Installer : PrivilegedInstaller {
    int calls = 0;
    bool succeed = true;
    std::string archive, signature, version;
    fs::path bundle;
    std::thread::id thread;
    Status install(std::string_view a, std::string_view sig, std::string_view v,
                   const fs::path& b) override {
      ++calls;
      archive = a;
      signature = sig;
      version = v;
      bundle = b;
      thread = std::this_thread::get_id();
      if (!succeed)
        return make_error("cancelled");
      // Imitates the helper's work just far enough for the check on x; old-only.txt stays, which
      // is why the successful round does not look at it.
      write_file(b / "Contents/MacOS/x", "new");
      return {};
    }
  };
  for (bool succeed : {true, false}) {
    SCOPED_TRACE(succeed);
    // The successful round leaves its own x in the bundle, so the old one is built afresh before
    // the failing round.
    fs::remove_all(m_bundle);
    SetUp();
    auto installer = std::make_shared<Installer>();
    installer->succeed = succeed;
    InstallOptions o = options();
    o.signature = "SIG";
    o.version = "0.6.0";
    o.privileged = installer;
    // EACCES is what a user without write permission would get. It comes when the new tree is
    // already staged, so the staging folders must be cleared even though the helper takes over.
    o.exchange = [](const fs::path&, const fs::path&) { return EACCES; };
    // The update runs on a worker; the password prompt waits there and
    // never on the thread that draws the windows.
    Status s = make_error("not run");
    std::thread::id worker;
    // The join is part of the same statement, so s and worker, which the thread fills by
    // reference, are settled before the checks read them.
    std::thread([&] {
      worker = std::this_thread::get_id();
      s = apply_update(archive, o);
    }).join();
    EXPECT_EQ(installer->calls, 1);
    EXPECT_EQ(installer->thread, worker);
    EXPECT_EQ(installer->archive, archive);
    EXPECT_EQ(installer->signature, "SIG");
    EXPECT_EQ(installer->version, "0.6.0");
    EXPECT_EQ(installer->bundle, m_bundle);
    EXPECT_EQ(staging_leftovers(m_scratch.path()), std::vector<std::string>{});
    // The helper refreshes the time itself; the user cannot touch its work.
    EXPECT_TRUE(m_touched.empty());
    if (succeed) {
      ASSERT_TRUE(s) << s.error().message;
      EXPECT_EQ(read_file(m_bundle / "Contents/MacOS/x"), "new");
    } else {
      ASSERT_FALSE(s);
      // The helper's own error, "cancelled", is not passed on; the caller is told about the move
      // that failed.
      EXPECT_EQ(s.error().message, "Failed to move the new app into place");
      expect_untouched();
    }
  }
}

TEST(InstallAsUser, AFolderTheUserCannotWriteGoesStraightToThePrivilegedHelper) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  ScratchDir scratch;
  // A root-owned install folder the way a system-wide install has it.
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path bundle = scratch / "app";
  make_installed_bundle(bundle);
  write_file(bundle / "x", "old");
  // This tree has no launcher, and an unpacked tree without one is refused. Success below
  // therefore means that the archive reached the helper without that check.
  write_file(scratch / "src/New/x", "new");
  const std::string archive = tar_gz(scratch / "src", "New", "gnu");

  // Giving up root cannot be undone in this process, so it happens in a child and the test program
  // keeps its rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id has changed, the process no longer has the right to
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(10);
    struct Installer : PrivilegedInstaller {
      int calls = 0;
      Status install(std::string_view, std::string_view, std::string_view,
                     const fs::path&) override {
        ++calls;
        return {};
      }
    };
    auto installer = std::make_shared<Installer>();
    InstallOptions o = test_options(bundle);
    o.privileged = installer;
    // EIO is not a permission error, so a trade that was attempted here is not what sends the
    // update to the helper.
    o.exchange = [](const fs::path&, const fs::path&) { return EIO; };
    // The exit status tells the parent what happened: 10 for no change of account, 11 for a failed
    // update, 12 for any number of helper calls other than one. _exit runs no destructors, so the
    // child does not delete the scratch folder the parent still needs.
    Status s = apply_update(archive, o);
    ::_exit(!s ? 11 : installer->calls == 1 ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(bundle / "x"), "old");
  EXPECT_EQ(staging_leftovers(scratch.path()), std::vector<std::string>{});
}

TEST_F(Install, PrivilegedStepThatCannotRunFails) {
  ScratchDir src;
  InstallOptions o = options();
  PkexecSettings pkexec;
  // Nothing exists at this path, so the privileged step fails when it is started and no prompt can
  // appear.
  pkexec.pkexec = "/nonexistent/pkexec";
  pkexec.helper = m_bundle / "x";
  o.privileged = make_pkexec_installer(pkexec);
  // EPERM must lead to the privileged step just as EACCES does in the test above.
  o.exchange = [](const fs::path&, const fs::path&) { return EPERM; };
  Status s = apply_update(small_archive(src.path()), o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "Failed to move the new app into place");
  expect_untouched();
}

TEST_F(Install, WithoutTheTradeTheOldBundleIsMovedAsideAndKept) {
  ScratchDir src;
  // An older kept copy gives way: there is one copy at most.
  write_file(kept() / "older", "older");
  InstallOptions o = options();
  // EINVAL is what renameat2 returns where the file system does not support the exchange flag. The
  // rename hook is left unset, so the two moves that replace the trade are real.
  o.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  Status s = apply_update(small_archive(src.path()), o);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(read_file(m_bundle / "Contents/MacOS/x"), "new");
  EXPECT_FALSE(fs::exists(m_bundle / "old-only.txt"));
  EXPECT_EQ(staging_leftovers(m_scratch.path()), std::vector<std::string>{});
  EXPECT_EQ(read_file(kept() / "old-only.txt"), "old");
  EXPECT_FALSE(fs::exists(kept() / "older"));
}

TEST_F(Install, AFailedFinalMovePutsTheOldBundleBack) {
  ScratchDir src;
  InstallOptions o = options();
  o.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  int calls = 0;
  std::vector<std::pair<fs::path, fs::path>> moves;
  o.rename = [&](const fs::path& from, const fs::path& to) {
    // Recorded before the outcome is known, so the move that fails is in the list as well.
    moves.emplace_back(from, to);
    // The second move (new bundle into place) fails; the others are real.
    if (++calls == 2)
      return EIO;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  Status s = apply_update(small_archive(src.path()), o);
  ASSERT_FALSE(s);
  // This stops the test before the list is indexed below, where a shorter one would be read out of
  // range.
  ASSERT_EQ(calls, 3);
  // Aside into .shell_current_app<random>/current_app beside the bundle,
  // then the unpacked .shell_updated_app<random> into place, then back.
  auto random_suffix = [this](const fs::path& dir, const std::string& prefix) {
    // Accepts a folder directly in the scratch folder whose name is the prefix and exactly six
    // letters or digits, such as .shell_updated_appAb12Cd. The cast matters because isalnum is
    // undefined for a negative char.
    const std::string name = dir.filename().string();
    return dir.parent_path() == m_scratch.path() && name.rfind(prefix, 0) == 0 &&
           name.size() == prefix.size() + 6 &&
           std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  };
  EXPECT_EQ(moves[0].first, m_bundle);
  EXPECT_EQ(moves[0].second.filename(), "current_app");
  EXPECT_TRUE(random_suffix(moves[0].second.parent_path(), ".shell_current_app"));
  EXPECT_TRUE(random_suffix(moves[1].first, ".shell_updated_app"));
  EXPECT_EQ(moves[1].second, m_bundle);
  // The third move is the first one reversed, so the old bundle returns from where it was set
  // aside and is not rebuilt.
  EXPECT_EQ(moves[2], std::make_pair(moves[0].second, m_bundle));
  expect_untouched();
  EXPECT_TRUE(m_touched.empty());
}

TEST_F(Install, OnlyAFolderWithTheMarkerIsReplaced) {
  // A program found in a shared folder, or in any folder without the marker,
  // never replaces it, whatever the folder is called; an application's own
  // folder of any name is replaced once it carries the marker.
  ScratchDir src;
  const std::string archive = small_archive(src.path());
  // bin and Zarvio appear both with and without the marker, so in those pairs nothing but the
  // marker can decide the outcome.
  const std::pair<const char*, bool> cases[] = {
      {"bin", false}, {"usr/local/bin", false}, {"Zarvio", false}, {"Contents/MacOS", false},
      {"bin", true},  {"Zarvio", true},
  };
  for (const auto& [name, marked] : cases) {
    SCOPED_TRACE(std::string(name) + (marked ? " with the marker" : ""));
    ScratchDir root;
    const fs::path bundle = root.path() / name;
    write_file(bundle / "other-program", "kept");
    if (marked)
      make_installed_bundle(bundle);
    Status s = apply_update(archive, test_options(bundle));
    if (marked) {
      EXPECT_TRUE(s) << s.error().message;
      EXPECT_FALSE(fs::exists(bundle / "other-program"));
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message,
              "refusing to replace " + bundle.string() + ": it has no .self-update-bundle");
    EXPECT_EQ(read_file(bundle / "other-program"), "kept");
    // The refusal must leave nothing in the parent folder either, where an installation would
    // stage.
    EXPECT_EQ(staging_leftovers(bundle.parent_path()), std::vector<std::string>{});
  }
}

// Every file, folder and link below `dir` with its contents, to compare
// whole bundles.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // The map sorts by relative path, so two snapshots compare equal whatever order the file system
  // lists its entries in. Modes and times are not part of it.
  std::map<std::string, std::string> out;
  // The iterator does not descend into linked folders by default, so the snapshot stays within the
  // bundle.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    // Links have to be sorted out first, because is_directory and read_file both follow them and
    // would describe the target.
    if (it->is_symlink()) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

// Writes one build: a program that names its version, data beside it, a
// file only this build has, and the bundle marker.
void write_build(const fs::path& dir, const std::string& version) {
  write_file(dir / "run", "#!/bin/sh\necho " + version + "\n");
  // The marker is part of the snapshots compared later, so its bytes must match those in an
  // installed bundle. A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(write_bundle_marker(dir));
  ::chmod((dir / "run").c_str(), 0755);
  write_file(dir / "lib/data.txt", version + " data");
  // Gives old-only/file or new-only/file, so a mixture of both builds matches neither snapshot.
  write_file(dir / (version + "-only/file"), version);
  fs::create_symlink("lib/data.txt", dir / "data");
}

// Kills the installation at its n-th event: each step it reports and the
// instants just before and just after each move on the file system. An
// installation that completes before the n-th event exits with status 0.
void install_until_killed(std::string_view archive, const fs::path& bundle, int n) {
  int events = 0;
  // SIGKILL cannot be caught, so no cleanup runs in the process and the disk stays exactly as it
  // was at that instant.
  auto event = [&] {
    if (++events == n)
      ::raise(SIGKILL);
  };
  // Each wrapped move counts as two events. Killed at the first, the move has not happened; killed
  // at the second, it has happened but the installation never learned of it. The result refers to
  // the local event, which is fine here because the function ends in _exit and never returns.
  auto moving = [&](int (*move)(const fs::path&, const fs::path&)) {
    return [&event, move](const fs::path& a, const fs::path& b) {
      event();
      int err = move(a, b);
      event();
      return err;
    };
  };
  // A refused update ends the child with status 3, which the caller accepts neither as completed
  // nor as killed.
  InstallOptions o = test_options(bundle);
  o.checkpoint = [&](InstallStep) { event(); };
  o.exchange = moving([](const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  });
  o.rename = moving([](const fs::path& a, const fs::path& b) {
    return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
  });
  ::_exit(apply_update(archive, o) ? 0 : 3);
}

TEST(InstallFaults, AKilledInstallationLeavesTheOldOrTheNewBuildAndIsCleanedUpNextTime) {
  bool completed = false;
  bool saw_old = false, saw_new = false;
  // Each round kills one event later, until n exceeds the number of events and the installation
  // completes. 24 only bounds the loop: if more events are added than that, the check for
  // completion below fails.
  for (int n = 1; n <= 24 && !completed; ++n) {
    SCOPED_TRACE(n);
    ScratchDir scratch;
    const fs::path bundle = scratch / "app";
    write_build(bundle, "old");
    write_build(scratch / "src/New", "new");
    const std::string archive = tar_gz(scratch / "src", "New", "gnu");
    // Both snapshots are taken before the fork, while nothing is touching the trees.
    const auto old_tree = snapshot(bundle);
    const auto new_tree = snapshot(scratch / "src/New");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      install_until_killed(archive, bundle, n);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Any end other than completion or the planned kill, such as a refusal or a crash, fails the
    // test here.
    ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;

    // Exactly one whole build, never neither and never a mix.
    const auto now = snapshot(bundle);
    const bool is_old = now == old_tree, is_new = now == new_tree;
    ASSERT_TRUE(is_old || is_new);
    // Gathered over all rounds. Without both outcomes the kills would have missed one side of the
    // replacement.
    saw_old |= is_old;
    saw_new |= is_new;
    // The next launch runs the build that is there.
    std::string out;
    EXPECT_EQ(sh("'" + (bundle / "run").string() + "'", &out), 0);
    EXPECT_EQ(out, is_old ? "old\n" : "new\n");

    // The next installation clears what the killed one left and succeeds.
    Status again = apply_update(archive, test_options(bundle));
    // In the round that completed, this installs the same build over itself, which must succeed as
    // well.
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(snapshot(bundle), new_tree);
    EXPECT_EQ(staging_leftovers(scratch.path()), std::vector<std::string>{});
  }
  EXPECT_TRUE(completed);
  EXPECT_TRUE(saw_old && saw_new);
}

TEST_F(Install, LeftoverStagingIsRemovedButNothingElse) {
  ScratchDir src;
  ScratchDir outside;
  write_file(outside / "keep.txt", "keep");
  // This folder and the next carry the staging prefixes, as an interrupted installation would
  // leave them. .shell_settings shares only the first part of the name and must stay.
  write_file(m_scratch / ".shell_updated_appAb12Cd/Contents/x", "half");
  write_file(m_scratch / ".shell_current_appEf34Gh/current_app/x", "old copy");
  write_file(m_scratch / ".shell_settings", "not ours");
  // A link under a staging name that leads out of the parent folder. A cleanup that followed it
  // would delete keep.txt.
  fs::create_directory_symlink(outside.path(), m_scratch / ".shell_updated_appLink00");
  ASSERT_TRUE(apply_update(small_archive(src.path()), options()));
  EXPECT_FALSE(fs::exists(m_scratch / ".shell_updated_appAb12Cd"));
  EXPECT_FALSE(fs::exists(m_scratch / ".shell_current_appEf34Gh"));
  EXPECT_TRUE(fs::exists(m_scratch / ".shell_settings"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
}

TEST_F(Install, ABundleLeftMovedAsideIsPutBackBeforeTheLeftoversGo) {
  ScratchDir src;
  // A move aside whose move in never came, where folders cannot be traded.
  fs::create_directory(m_scratch / ".shell_current_appXy12Zw");
  // Nothing is left at the bundle's own path now, as after a kill between the move aside and the
  // move in.
  fs::rename(m_bundle, m_scratch / ".shell_current_appXy12Zw/current_app");
  InstallOptions o = options();
  // With both hooks failing, the new build cannot get into place. The old bundle found afterwards
  // can only have been put back by the recovery, which does not use the rename hook.
  o.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  o.rename = [](const fs::path&, const fs::path&) { return EIO; };
  EXPECT_FALSE(apply_update(small_archive(src.path()), o));
  expect_untouched();
}

TEST_F(Install, OneInstallationAtATimeAndNoneRemovesAnothersStaging) {
  ScratchDir src;
  const std::string archive = small_archive(src.path());
  // Every call offers the same version and signature, so the last one is a repeat of a release
  // that is already installed.
  auto same_release = [&] {
    InstallOptions o = options();
    o.version = "0.6.0";
    o.signature = signature_text();
    return o;
  };
  // The first installation holds still once it has staged, until told on.
  int go[2];
  // The pipe serves as the signal to go on. No byte is ever sent: the child's read returns when
  // the parent closes the writing end. The child must close its own copy of that end first, or the
  // read would never finish.
  ASSERT_EQ(::pipe(go), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::close(go[1]);
    InstallOptions o = same_release();
    o.checkpoint = [&](InstallStep step) {
      if (step == InstallStep::Staged) {
        // The file tells the parent that staging is done; variables cannot, since the child works
        // on its own copy of memory.
        write_file(m_scratch / "staged", "");
        char c;
        (void)::read(go[0], &c, 1);
      }
    };
    ::_exit(apply_update(archive, o) ? 0 : 3);
  }
  ::close(go[0]);
  // Waits at most 500 times 10 ms, about 5 seconds, so a child that never gets that far fails the
  // test and does not hang it.
  for (int i = 0; i < 500 && !fs::exists(m_scratch / "staged"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(m_scratch / "staged"));
  fs::remove(m_scratch / "staged");
  const auto staged = staging_leftovers(m_scratch.path());
  ASSERT_EQ(staged.size(), 2u);

  // A second installation meanwhile refuses at once and touches nothing.
  Status second = apply_update(archive, same_release());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "another update of " + m_bundle.string() + " is under way");
  // The same folders must still be there: clearing leftovers must not take the staging of a
  // running installation for that of a dead one.
  EXPECT_EQ(staging_leftovers(m_scratch.path()), staged);

  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // One whole new build and the old one kept beside it.
  EXPECT_EQ(read_file(m_bundle / "Contents/MacOS/x"), "new");
  EXPECT_EQ(read_file(kept() / "Contents/MacOS/x"), "old");
  EXPECT_EQ(staging_leftovers(m_scratch.path()), std::vector<std::string>{});
  // The second one tried again later finds its archive in place, and leaves
  // the old build as the kept copy.
  EXPECT_TRUE(apply_update(archive, same_release()));
  // Installing the new build over itself would have made it the kept copy, and this would read
  // "new".
  EXPECT_EQ(read_file(kept() / "Contents/MacOS/x"), "old");
}

} // namespace
} // namespace zv::update
