"""The release round trip: tools/release-update turns an installed tree into
an archive, a signature and latest.json; served by the sandbox's update host,
they are installed by a running shell, which restarts into the new build."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import time
import unittest

from harness.checks import check_restarted_into_new_build
from harness.displays import Display
from harness.hosts import HttpsHosts, Site, hosted_page
from harness.processes import processes
from harness.shell import Shell
from harness.waiting import wait_for
from harness.x11 import SPLASH, window_with_role

EXE = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOL = os.path.join(ROOT, "tools", "release-update")
TEST_KEY = os.path.join(ROOT, "tests", "fixtures", "e2e-update.key")
TEST_PUBKEY = os.path.join(ROOT, "tests", "fixtures", "e2e-update.pub")
WORK = "/tmp/zv-release"
INSTALL = os.path.join(WORK, "app")
INSTALLED_EXE = os.path.join(INSTALL, "duvidozad-desktop")
NEW_TREE = os.path.join(WORK, "new-build")
OUT = os.path.join(WORK, "out")
# A copy of the test key outside the repository, as a release key is kept.
KEY = os.path.join(WORK, "keys", "release.key")
ARCHIVE = "duvidozad-desktop-0.6.0.tar.gz"
URL = "https://updates.zarvio.test/desktop/" + ARCHIVE
MARKER = "NEW-BUILD"
BUNDLE_MARKER = ".self-update-bundle"
RELEASE_RECORD = ".self-update-release"
PROGRAM_FILES = ["duvidozad-desktop", "libduvidozad-shell.so", "libduvidozad-splash.so",
                 "libduvidozad-update-helper.so"]
# How the launcher's file names the version it was built as.
RELEASE_TAG = b"duvidozad-desktop-release:"


def copy_program(folder):
    """The program, as an installed tree and a self-updating install have it."""
    os.makedirs(folder, exist_ok=True)
    for name in PROGRAM_FILES:
        shutil.copy2(os.path.join(os.path.dirname(EXE), name), os.path.join(folder, name))
    with open(os.path.join(folder, BUNDLE_MARKER), "w") as f:
        f.write("installed\n")


def built_as(tree, version):
    """Makes the tree's launcher say it was built as `version`, as a build of
    that version would: the test build is 0.5.0, and only the number changes
    (to one of the same length)."""
    path = os.path.join(tree, "duvidozad-desktop")
    with open(path, "rb") as f:
        data = f.read()
    tag = re.compile(re.escape(RELEASE_TAG) + b"[^\\0]{5}\\0")
    assert tag.search(data) and len(version) == 5
    with open(path, "wb") as f:
        f.write(tag.sub(lambda _: RELEASE_TAG + version.encode() + b"\0", data))


def release(*extra, version="0.6.0", tree=NEW_TREE, url=URL):
    return subprocess.run([sys.executable, TOOL, "--tree", tree, "--version", version,
                           "--key", KEY, "--pubkey", TEST_PUBKEY, "--url", url, "--out", OUT,
                           "--notes", "Round trip", *extra],
                          capture_output=True, text=True, timeout=120)


class ReleaseRoundTrip(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        copy_program(INSTALL)
        copy_program(NEW_TREE)
        built_as(NEW_TREE, "0.6.0")
        with open(os.path.join(NEW_TREE, MARKER), "w") as f:
            f.write("0.6.0\n")
        os.makedirs(os.path.dirname(KEY))
        shutil.copy(TEST_KEY, KEY)
        os.chmod(KEY, 0o600)

    def tearDown(self):
        # The shells and any watcher of an update they left.
        for pid, _args in processes(INSTALLED_EXE):
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not processes(INSTALLED_EXE), 10)

    def test_the_tools_release_is_installed_and_restarts_the_shell(self):
        made = release()
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(OUT, "latest.json"), "rb") as f:
            latest = f.read()
        manifest = json.loads(latest)
        self.assertEqual(set(manifest), {"version", "notes", "pub_date", "platforms"})
        self.assertEqual(manifest["version"], "0.6.0")
        # The archive is listed under this build's platform alone.
        self.assertEqual(list(manifest["platforms"]), ["linux-x86_64"])
        self.assertEqual(manifest["platforms"]["linux-x86_64"]["url"], URL)
        # Its signed comment binds it to the release.
        checked = subprocess.run(["minisign", "-V", "-p", TEST_PUBKEY, "-m",
                                  os.path.join(OUT, ARCHIVE)], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        fields = dict(f.split(":", 1) for f in
                      checked.stdout.split("Trusted comment: ", 1)[1].strip().split("\t"))
        self.assertEqual((fields["version"], fields["platform"], fields["file"]),
                         ("0.6.0", "linux-x86_64", ARCHIVE))
        self.assertLessEqual(abs(int(fields["timestamp"]) - time.time()), 600)
        with tarfile.open(os.path.join(OUT, ARCHIVE)) as tar:
            tops = {name.split("/", 1)[0] for name in tar.getnames()}
        self.assertEqual(len(tops), 1, tops)
        with open(os.path.join(OUT, ARCHIVE), "rb") as f:
            archive = f.read()

        served = {"count": 0}

        def latest_once():
            served["count"] += 1
            if served["count"] > 1:
                return (204, "application/json", b"")
            return (200, "application/json", latest)

        updates = Site({"/desktop/latest.json": latest_once,
                        "/desktop/" + ARCHIVE: (200, "application/octet-stream", archive)})
        def app_page():
            # The hosted application answers only once the update is in
            # place (or after 12 s), so the main window cannot be revealed
            # before the installation ends however slow the machine is; a
            # reveal first would rightly keep the shell from restarting.
            wait_for(lambda: os.path.exists(os.path.join(INSTALL, MARKER)), 12)
            return hosted_page()

        self.enterContext(HttpsHosts({"app.zarvio.test": Site({"/": app_page}),
                                      "updates.zarvio.test": updates}))

        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_with_role(SPLASH), 20))
            self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(INSTALL, MARKER)), 30),
                            updates.requests)
            self.assertIn("/desktop/" + ARCHIVE, updates.requests)
            check_restarted_into_new_build(self, shell, INSTALLED_EXE, served)
        self.assertEqual(sorted(os.listdir(INSTALL)),
                         sorted(PROGRAM_FILES + [MARKER, BUNDLE_MARKER, RELEASE_RECORD]))

    def test_bad_input_is_refused_with_a_message_and_writes_nothing(self):
        os.makedirs(os.path.join(WORK, "empty"))
        with open(os.path.join(WORK, "other.pub"), "w") as f:
            f.write("untrusted comment: minisign public key 1826173BCD046822\n"
                    "RWQiaATNOxcmGGIoYtyNzX9dbbLEbwEKhd/GvuK+GWmE/KeVDeAwPr2X\n")
        cases = [
            (dict(version="0.6"), "not a semantic version"),
            (dict(url="http://updates.zarvio.test/a.tar.gz"), "absolute https URL"),
            (dict(url="https://updates.zarvio.test/desktop/"), "archive's file name"),
            (dict(tree=os.path.join(WORK, "empty")), "has no executable duvidozad-desktop"),
            (dict(tree=os.path.join(WORK, "missing")), "is not a folder"),
        ]
        for kwargs, message in cases:
            made = release(**kwargs)
            self.assertNotEqual(made.returncode, 0, kwargs)
            self.assertIn(message, made.stderr, kwargs)
        made = release("--pub-date", "2024-02-30T00:00:00Z")
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("not a real date", made.stderr)
        # A key pair other than the one the shell trusts is caught before
        # anything is written.
        made = subprocess.run([sys.executable, TOOL, "--tree", NEW_TREE, "--version", "0.6.0",
                               "--key", KEY, "--pubkey", os.path.join(WORK, "other.pub"),
                               "--url", URL, "--out", OUT], capture_output=True, text=True,
                              timeout=120)
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("does not verify", made.stderr)
        # A tree without one of the launcher's libraries could not start.
        os.rename(os.path.join(NEW_TREE, "libduvidozad-shell.so"), os.path.join(WORK, "lib"))
        made = release()
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("has no executable libduvidozad-shell.so", made.stderr)
        os.rename(os.path.join(WORK, "lib"), os.path.join(NEW_TREE, "libduvidozad-shell.so"))
        # A device in the tree has no place in a bundle.
        os.mkfifo(os.path.join(NEW_TREE, "pipe"))
        made = release()
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("pipe is not a file, folder or symbolic link", made.stderr)
        os.unlink(os.path.join(NEW_TREE, "pipe"))
        # A tree built as another version than the release's: the build it
        # installs would take itself for that version and be offered the
        # release again at every launch.
        built_as(NEW_TREE, "0.5.9")
        made = release()
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("the tree was built as version 0.5.9, not 0.6.0", made.stderr)
        self.assertEqual(os.listdir(OUT) if os.path.isdir(OUT) else [], [])


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
