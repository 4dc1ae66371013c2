"""The privileged update helper of the real binary, started by a stand-in
for pkexec that runs it without raising its rights. The helper trusts
nothing it is given: not the archive file, not the signature, not the path."""

import base64
import hashlib
import os
import signal
import shutil
import subprocess
import sys
import tarfile
import time
import unittest

from harness.sandbox import compiled_library

EXE = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
SECRET_KEY = os.path.join(HERE, "..", "fixtures", "e2e-update.key")
WORK = "/tmp/zv-helper"
# A build: the launcher and the libraries it loads, all of which the helper
# requires of a new build before it installs it.
PROGRAM_FILES = ["duvidozad-desktop", "libduvidozad-shell.so", "libduvidozad-splash.so",
                 "libduvidozad-update-helper.so"]
BUNDLE_MARKER = ".self-update-bundle"
# The files an installation gives the bundle, which no archive carries; root's
# installation adds the trial's ticket and root's copy of what it holds.
TRIAL_FILES = [".self-update-trial", ".self-update-trial-seal"]
BUNDLE_FILES = (BUNDLE_MARKER, ".self-update-release", ".self-update-failed", *TRIAL_FILES)
STUB_SHELL = "int zv_shell_main(void) { return 0; }\n"
FLAG = "--apply-update"
ROLL_BACK = "--roll-back"
VERSION = "0.6.0"
PLATFORM = "linux-x86_64"
INSTALLED, FAILED, REFUSED = 0, 1, 2
# Names a bundle folder may have that a shell command line would misread.
HOSTILE_NAMES = ["it's the app", "$HOME app", "new\nline", 'quo"te `x` ; && $(touch pwned)']


def copy_program(folder, marker=None, bundle=True):
    os.makedirs(folder, exist_ok=True)
    for name in PROGRAM_FILES:
        source = os.path.join(os.path.dirname(EXE), name)
        if name == "libduvidozad-shell.so":
            # The helper never runs the shell; a small stand-in that loads as
            # the real one does keeps every archive small.
            source = compiled_library("shell-stub", STUB_SHELL)
        shutil.copy2(source, os.path.join(folder, name))
    if bundle:
        with open(os.path.join(folder, BUNDLE_MARKER), "w") as f:
            f.write("installed\n")
    if marker:
        with open(os.path.join(folder, "VERSION"), "w") as f:
            f.write(marker)


def release_comment(version=VERSION, timestamp=None, platform=PLATFORM):
    """The signed comment tools/release-update writes."""
    return "timestamp:%d\tfile:a.tar.gz\tversion:%s\tplatform:%s" % (
        int(time.time()) if timestamp is None else timestamp, version, platform)


def signed_archive(marker, comment=None, name=None):
    """A signed gzip tar of a build whose VERSION file says `marker`, signed
    with `comment` (the release tool's for VERSION by default)."""
    name = name or marker
    stage = os.path.join(WORK, "stage-" + name)
    if not os.path.isdir(stage):
        copy_program(os.path.join(stage, "Zarvio"), marker, bundle=False)
    archive = os.path.join(WORK, name + ".tar.gz")
    # An archive once made is signed again, not made again.
    if not os.path.exists(archive):
        with tarfile.open(archive, "w:gz") as tar:
            tar.add(os.path.join(stage, "Zarvio"), arcname="Zarvio")
    sign = ["minisign", "-S", "-s", SECRET_KEY, "-m", archive, "-x", archive + ".sig", "-t",
            release_comment() if comment is None else comment]
    subprocess.run(sign, check=True, capture_output=True)
    with open(archive + ".sig", "rb") as f:
        return archive, base64.b64encode(f.read()).decode()


def stand_in(script_body):
    """A stand-in for pkexec: runs its arguments as they came, after
    `script_body` (which may change the archive, the third argument)."""
    path = os.path.join(WORK, "pkexec-%d" % len(os.listdir(WORK)))
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script_body + "\nexec \"$@\"\n")
    os.chmod(path, 0o755)
    return path


def snapshot(folder):
    """Every entry below `folder` with a digest of its contents, but the
    bundle's own files, which say how it was installed."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if rel in BUNDLE_FILES:
                continue
            if os.path.isdir(path):
                out[rel] = "dir"
            else:
                with open(path, "rb") as f:
                    out[rel] = hashlib.sha256(f.read()).hexdigest()
    return out


def version_of(bundle):
    path = os.path.join(bundle, "VERSION")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


class Helper(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        self.archive, self.signature = signed_archive("new")
        self.pkexec = stand_in("")

    def tearDown(self):
        subprocess.run(["umount", "-l", os.path.join(WORK, "mounted")], capture_output=True)

    def install(self, name, marker="old"):
        bundle = os.path.join(WORK, name)
        copy_program(bundle, marker)
        return bundle

    def run_helper(self, bundle, archive=None, signature=None, pkexec=None, extra=(),
                   version=VERSION):
        argv = [pkexec or self.pkexec, os.path.join(bundle, "duvidozad-desktop"), FLAG,
                archive or self.archive, self.signature if signature is None else signature,
                version, bundle] + list(extra)
        return subprocess.run(argv, capture_output=True, text=True, timeout=60)

    def test_installs_into_bundles_with_hostile_names_and_the_result_runs(self):
        for name in HOSTILE_NAMES:
            with self.subTest(name=name):
                bundle = self.install(name)
                done = self.run_helper(bundle)
                self.assertEqual(done.returncode, INSTALLED, done.stderr)
                self.assertEqual(version_of(bundle), "new")
                self.assertEqual(sorted(os.listdir(bundle)),
                                 sorted(PROGRAM_FILES + ["VERSION", BUNDLE_MARKER,
                                                         ".self-update-release"] + TRIAL_FILES))
                # The old build is kept beside it, whole.
                self.assertEqual(version_of(os.path.join(WORK, "." + name + ".previous")), "old")
                # The installed launcher runs: its helper mode answers.
                again = self.run_helper(bundle, signature="")
                self.assertEqual(again.returncode, REFUSED, again.stderr)
        leftovers = [n for n in os.listdir(WORK) if n.startswith(".shell_")]
        self.assertEqual(leftovers, [])
        self.assertFalse(os.path.exists(os.path.join(WORK, "pwned")))
        self.assertFalse(os.path.exists("pwned"))

    def test_an_archive_changed_after_the_first_check_is_refused(self):
        other, _ = signed_archive("evil")
        bundle = self.install("app")
        # What a same-user process could do while the password prompt is up.
        racing = stand_in('cp "%s" "$3"' % other)
        shutil.copy(self.archive, os.path.join(WORK, "download.tar.gz"))
        done = self.run_helper(bundle, archive=os.path.join(WORK, "download.tar.gz"),
                               pkexec=racing)
        self.assertEqual(done.returncode, REFUSED, done.stderr)
        self.assertIn("The signature verification failed", done.stderr)
        self.assertEqual(version_of(bundle), "old")

    def test_every_other_use_is_refused(self):
        bundle = self.install("app")
        elsewhere = self.install("elsewhere")
        _, replayed = signed_archive("new", comment=release_comment(timestamp=1600000000),
                                     name="replayed")
        _, other_version = signed_archive("new", comment=release_comment("0.5.5"),
                                          name="other-version")
        _, other_platform = signed_archive("new", comment=release_comment(platform="darwin-aarch64"),
                                           name="other-platform")
        _, default_style = signed_archive("new", comment="timestamp:%d\tfile:a.tar.gz" %
                                          int(time.time()), name="default-style")
        cases = {
            "no signature": dict(signature=""),
            "a bad signature": dict(signature=base64.b64encode(b"junk").decode()),
            "an extra argument": dict(extra=["more"]),
            "a version not newer than its own": dict(version="0.5.0"),
            "an archive signed before this build": dict(
                archive=os.path.join(WORK, "replayed.tar.gz"), signature=replayed),
            "an archive signed as another version": dict(
                archive=os.path.join(WORK, "other-version.tar.gz"), signature=other_version),
            "an archive signed for another platform": dict(
                archive=os.path.join(WORK, "other-platform.tar.gz"), signature=other_platform),
            "an archive with minisign's default comment": dict(
                archive=os.path.join(WORK, "default-style.tar.gz"), signature=default_style),
        }
        for why, kwargs in cases.items():
            with self.subTest(why=why):
                done = self.run_helper(bundle, **kwargs)
                self.assertEqual(done.returncode, REFUSED, done.stderr)
        # Another folder than the helper's own bundle, and a folder without
        # the marker even when the helper lives in it.
        argv = [self.pkexec, os.path.join(bundle, "duvidozad-desktop"), FLAG, self.archive,
                self.signature, VERSION, elsewhere]
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, REFUSED, done.stderr)
        os.unlink(os.path.join(elsewhere, BUNDLE_MARKER))
        argv = [self.pkexec, os.path.join(elsewhere, "duvidozad-desktop"), FLAG, self.archive,
                self.signature, VERSION, elsewhere]
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, REFUSED, done.stderr)
        self.assertEqual(version_of(bundle), "old")
        self.assertEqual(version_of(elsewhere), "old")

    def test_killed_at_any_instant_it_leaves_the_old_or_the_new_build(self):
        bundle = self.install("app")
        old_tree = snapshot(bundle)
        new_tree = snapshot(os.path.join(WORK, "stage-new", "Zarvio"))
        seen = set()
        completed = False
        # Kill the helper later and later until one run gets to the end; the
        # last delays leave room for a slow machine.
        delays = [i * 0.01 for i in range(40)] + [0.5, 1, 2, 4, 8, 16]
        for step, delay in enumerate(delays):
            shutil.rmtree(bundle)
            copy_program(bundle, "old")
            # Each run's archive is signed later than the last: an installed
            # build refuses the very archive it came from.
            now = int(time.time()) + 2 * step
            archive, signature = signed_archive("new", release_comment(timestamp=now), name="new")
            # The next installation is the next release: a build that is
            # 0.6.0 now takes nothing but a later one.
            _, again_signature = signed_archive("new", release_comment("0.6.1", now + 1),
                                                name="again")
            argv = [self.pkexec, os.path.join(bundle, "duvidozad-desktop"), FLAG, archive,
                    signature, VERSION, bundle]
            proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            proc.send_signal(signal.SIGKILL)
            completed = proc.wait(timeout=60) == INSTALLED
            # Exactly one whole build, never neither and never a mix.
            tree = snapshot(bundle)
            self.assertIn(tree, (old_tree, new_tree), "after a kill at step %d" % step)
            seen.add("old" if tree == old_tree else "new")
            # The next launch runs: the launcher there loads its helper.
            ran = self.run_helper(bundle, signature="")
            self.assertEqual(ran.returncode, REFUSED, ran.stderr)
            # The next installation clears what the killed one left.
            again = self.run_helper(bundle, archive=os.path.join(WORK, "again.tar.gz"),
                                    signature=again_signature, version="0.6.1")
            self.assertEqual(again.returncode, INSTALLED, again.stderr)
            self.assertEqual(snapshot(bundle), new_tree)
            self.assertEqual([n for n in os.listdir(WORK) if n.startswith(".shell_")], [])
            if completed:
                break
        self.assertTrue(completed, "no run got to the end")
        self.assertEqual(seen, {"old", "new"})

    def test_a_failing_move_leaves_the_old_bundle(self):
        # A bundle that is a mount point cannot be moved: every swap fails.
        bundle = os.path.join(WORK, "mounted")
        os.makedirs(bundle)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", bundle], check=True)
        copy_program(bundle, "old")
        done = self.run_helper(bundle)
        self.assertEqual(done.returncode, FAILED, done.stderr)
        self.assertEqual(version_of(bundle), "old")
        self.assertEqual(sorted(os.listdir(bundle)),
                         sorted(PROGRAM_FILES + ["VERSION", BUNDLE_MARKER]))
        self.assertEqual([n for n in os.listdir(WORK) if n.startswith(".shell_")], [])


    def test_a_build_that_cannot_start_is_not_installed(self):
        bundle = self.install("app")
        stage = os.path.join(WORK, "stage-broken", "Zarvio")
        copy_program(stage, "broken", bundle=False)
        with open(os.path.join(stage, "libduvidozad-shell.so"), "wb") as f:
            f.write(b"\x7fELF not a library")
        archive, signature = signed_archive("broken")
        done = self.run_helper(bundle, archive=archive, signature=signature)
        self.assertEqual(done.returncode, FAILED, done.stderr)
        self.assertIn("the new build cannot start", done.stderr)
        self.assertEqual(version_of(bundle), "old")
        with open(os.path.join(bundle, ".self-update-failed")) as f:
            self.assertIn("version " + VERSION, f.read())
        self.assertFalse(os.path.exists(os.path.join(WORK, ".app.previous")))

    def test_the_kept_build_puts_itself_back(self):
        bundle = self.install("app")
        done = self.run_helper(bundle)
        self.assertEqual(done.returncode, INSTALLED, done.stderr)
        kept = os.path.join(WORK, ".app.previous")
        with open(os.path.join(bundle, ".self-update-release")) as f:
            trial = dict(line.split(" ", 1) for line in f.read().splitlines())["signature"]
        # Only the kept build's own helper may, and only for its bundle.
        for program, target in ((bundle, bundle), (kept, os.path.join(WORK, "other"))):
            argv = [self.pkexec, os.path.join(program, "duvidozad-desktop"), ROLL_BACK, target,
                    trial]
            refused = subprocess.run(argv, capture_output=True, text=True, timeout=60)
            self.assertEqual(refused.returncode, REFUSED, refused.stderr)
            self.assertEqual(version_of(bundle), "new")
        argv = [self.pkexec, os.path.join(kept, "duvidozad-desktop"), ROLL_BACK, bundle, trial]
        # Once a start has shown the main window the ticket says so, and root
        # puts nothing back.
        ticket = os.path.join(bundle, ".self-update-trial")
        with open(ticket) as f:
            sealed = f.read()
        with open(ticket, "w") as f:
            f.write("revealed\n")
        refused = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        self.assertEqual(refused.returncode, REFUSED, refused.stderr)
        self.assertIn("has shown its main window since it was installed", refused.stderr)
        self.assertEqual(version_of(bundle), "new")
        with open(ticket, "w") as f:
            f.write(sealed)
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, INSTALLED, done.stderr)
        self.assertEqual(version_of(bundle), "old")
        self.assertFalse(os.path.exists(kept))
        self.assertTrue(os.path.exists(os.path.join(bundle, ".self-update-failed")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
