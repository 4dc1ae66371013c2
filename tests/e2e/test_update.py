"""Black-box self-update: an installed copy of the shell in a writable
folder, the update service offering a newer signed build, or a build that
cannot start, or an old archive under a new number."""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import threading
import time
import unittest

from e2e_lib import (MAIN_SIZE, SPLASH_SIZE, Display, HttpsHosts, Shell, Site,
                     check_restarted_into_new_build, compiled_library, hosted_page, processes,
                     shell_pids, wait_for, window_of_size)

EXE = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
SECRET_KEY = os.path.join(HERE, "..", "fixtures", "e2e-update.key")
WORK = "/tmp/zv-update"
INSTALL = os.path.join(WORK, "app")
INSTALLED_EXE = os.path.join(INSTALL, "duvidozad-desktop")
# The previous build, kept beside the bundle until the new one has revealed.
KEPT = os.path.join(WORK, ".app.previous")
NEW = "NEW-BUILD"
BUNDLE_MARKER = ".self-update-bundle"
RELEASE_RECORD = ".self-update-release"
FAILED_RECORD = ".self-update-failed"
ATTEMPTS = os.path.join(os.environ.get("XDG_DATA_HOME", ""), "test.zarvio.e2eshell",
                        ".update-trial")
# The launcher and the libraries it loads travel together.
PROGRAM_FILES = ["duvidozad-desktop", "libduvidozad-shell.so", "libduvidozad-splash.so",
                 "libduvidozad-update-helper.so"]
# A shell library that loads and then dies as the shell starts; it also
# stands in for the real one in archives that are never started, which keeps
# them small.
CRASHING_SHELL = "#include <stdlib.h>\nint zv_shell_main(void) { abort(); }\n"


def copy_program(folder):
    for name in PROGRAM_FILES:
        shutil.copy2(os.path.join(os.path.dirname(EXE), name), os.path.join(folder, name))


def install_by_hand(folder):
    """The shell's folder as the tarball's install script leaves it."""
    os.makedirs(folder, exist_ok=True)
    copy_program(folder)
    with open(os.path.join(folder, BUNDLE_MARKER), "w") as f:
        f.write("installed by hand\n")


def make_bundle(name="bundle", launcher=None, shell_library=None, comment=None):
    """A signed gzip tar of a new build: the same program plus a file that
    says it is the new one, all under one top-level folder whose name does not
    matter. `launcher` replaces the launcher with a script, `shell_library`
    the shell library with these bytes; `comment` is the signed comment
    (minisign's own by default)."""
    stage = os.path.join(WORK, "stage-" + name, "Zarvio")
    os.makedirs(stage)
    copy_program(stage)
    with open(os.path.join(stage, NEW), "w") as f:
        f.write("0.6.0\n")
    if launcher is not None:
        with open(os.path.join(stage, "duvidozad-desktop"), "w") as f:
            f.write(launcher)
    if shell_library is not None:
        with open(os.path.join(stage, "libduvidozad-shell.so"), "wb") as f:
            f.write(shell_library)
    archive = os.path.join(WORK, name + ".tar.gz")
    with tarfile.open(archive, "w:gz") as tar:
        tar.add(stage, arcname="Zarvio")
    sign = ["minisign", "-S", "-s", SECRET_KEY, "-m", archive, "-x", archive + ".sig"]
    if comment is not None:
        sign += ["-t", comment]
    subprocess.run(sign, check=True, capture_output=True)
    with open(archive, "rb") as f:
        body = f.read()
    with open(archive + ".sig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    return body, signature


def crashing_shell_library():
    with open(compiled_library("crashing-shell", CRASHING_SHELL), "rb") as f:
        return f.read()


def manifest(signature, version="0.6.0", url="https://updates.zarvio.test/bundle.tar.gz"):
    return json.dumps({"version": version, "notes": "e2e", "pub_date": "2026-12-01T10:00:00Z",
                       "url": url, "signature": signature}).encode()


def watchers():
    return [pid for pid, args in processes(INSTALLED_EXE) if "--watch-update" in args]


def staging_leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith((".shell_", "shell_"))]


def is_new_build(folder=INSTALL):
    return os.path.exists(os.path.join(folder, NEW))


def failed_record():
    path = os.path.join(INSTALL, FAILED_RECORD)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return dict(line.split(" ", 1) for line in f.read().splitlines())


class Update(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        install_by_hand(INSTALL)
        if os.path.exists(ATTEMPTS):
            os.unlink(ATTEMPTS)
        self.app = Site({"/": hosted_page()})

    def tearDown(self):
        for pid, _args in processes(WORK + "/"):
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not processes(WORK + "/"), 10)
        subprocess.run(["umount", "-l", os.path.join(WORK, "volume")], capture_output=True)

    def serve(self, updates):
        hosts = HttpsHosts({"app.zarvio.test": self.app, "updates.zarvio.test": updates})
        hosts.start()
        self.addCleanup(hosts.stop)

    def hold_first_load(self, seconds=12):
        """Holds back the first load of the hosted application, so that an
        update finishes before the reveal however busy the machine is (the
        restart only happens before it)."""
        loads = {"count": 0}

        def page():
            loads["count"] += 1
            if loads["count"] == 1:
                time.sleep(seconds)
            return hosted_page()
        self.app = Site({"/": page})

    def offer(self, body, signature, once=True, hold=None, version="0.6.0", download=None):
        """The update service offers a build (once, or at every check). With
        `hold` (an event) the first offer is answered only once the test has
        set it."""
        served = {"count": 0}

        def latest():
            served["count"] += 1
            if once and served["count"] > 1:
                return (204, "application/json", b"")
            if hold is not None and served["count"] == 1:
                hold.wait(60)
            return (200, "application/json", manifest(signature, version))
        site = Site({"/desktop/latest.json": latest,
                     "/bundle.tar.gz": download or (200, "application/octet-stream", body)})
        return site, served

    def assert_old_build_whole(self):
        self.assertFalse(is_new_build())
        self.assertEqual(sorted(n for n in os.listdir(INSTALL) if n not in (FAILED_RECORD,)),
                         sorted(PROGRAM_FILES + [BUNDLE_MARKER]))
        self.assertFalse(os.path.exists(KEPT))
        self.assertEqual(staging_leftovers(WORK), [])

    def test_update_before_reveal_installs_restarts_and_drops_the_kept_copy(self):
        self.hold_first_load()
        updates, served = self.offer(*make_bundle())
        self.serve(updates)
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_of_size(SPLASH_SIZE), 20))
            self.assertTrue(wait_for(is_new_build, 30), updates.requests)
            # The previous build is kept beside the new one while it starts.
            self.assertTrue(wait_for(
                lambda: os.path.isfile(os.path.join(KEPT, "duvidozad-desktop")), 10))
            # The old process ended before its reveal; the new one starts over:
            # it asks again, opens a splash of its own and reveals as usual.
            check_restarted_into_new_build(self, shell, INSTALLED_EXE, served)
            # Once it revealed, the kept copy goes and the watcher with it.
            self.assertTrue(wait_for(lambda: not os.path.exists(KEPT), 10))
            self.assertTrue(wait_for(lambda: not watchers(), 10))
            self.assertEqual(staging_leftovers(WORK), [])
            self.assertEqual(sorted(os.listdir(INSTALL)),
                             sorted(PROGRAM_FILES + [NEW, BUNDLE_MARKER, RELEASE_RECORD]))

    def test_install_on_a_file_system_of_its_own_updates_and_restarts(self):
        # The install folder lives on a file system of its own, apart from
        # the temporary folder (the sandbox's /tmp is another tmpfs).
        volume = os.path.join(WORK, "volume")
        os.makedirs(volume)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", volume], check=True)
        install = os.path.join(volume, "app")
        install_by_hand(install)
        exe = os.path.join(install, "duvidozad-desktop")
        self.assertNotEqual(os.stat(volume).st_dev, os.stat(os.environ.get("TMPDIR", "/tmp")).st_dev)
        self.hold_first_load()
        updates, served = self.offer(*make_bundle())
        self.serve(updates)
        with Shell(exe) as shell:
            self.assertTrue(wait_for(lambda: is_new_build(install), 30), updates.requests)
            check_restarted_into_new_build(self, shell, exe, served)
            self.assertEqual(staging_leftovers(volume), [])

    def test_a_file_system_without_room_for_a_second_copy_fails_cleanly(self):
        # Room for the installed program and a little more, not for the
        # unpacked new one beside it.
        volume = os.path.join(WORK, "volume")
        os.makedirs(volume)
        size = sum(os.path.getsize(os.path.join(os.path.dirname(EXE), n)) for n in PROGRAM_FILES)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (size * 3 // 2), "tmpfs",
                        volume], check=True)
        install = os.path.join(volume, "app")
        install_by_hand(install)
        before = sorted(os.listdir(install))
        updates, _served = self.offer(*make_bundle())
        self.serve(updates)
        with Shell(os.path.join(install, "duvidozad-desktop")) as shell:
            self.assertTrue(wait_for(lambda: "/bundle.tar.gz" in updates.requests, 30))
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            time.sleep(1)
            self.assertIsNone(shell.proc.poll())
            self.assertEqual(sorted(os.listdir(install)), before)
            self.assertEqual(sorted(os.listdir(volume)), ["app"])

    def test_update_after_reveal_installs_without_restart(self):
        # The offer waits until the test has seen the main window, so the
        # update lands after the reveal however fast or slow the machine.
        revealed = threading.Event()
        updates, served = self.offer(*make_bundle(), hold=revealed)
        self.serve(updates)
        self.addCleanup(revealed.set)
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            revealed.set()
            self.assertTrue(wait_for(is_new_build, 30))
            time.sleep(2)
            self.assertIsNone(shell.proc.poll(), "the shell restarted after the reveal")
            self.assertEqual(served["count"], 1)

    def test_a_build_that_cannot_start_is_not_installed_and_not_offered_again(self):
        # A launcher that ends at once with 127 (a library missing on this
        # machine), and a shell library that does not load.
        cases = {
            "exits 127": dict(launcher="#!/bin/sh\nexit 127\n",
                              shell_library=crashing_shell_library()),
            "shell library does not load": dict(shell_library=b"\x7fELF not a library"),
        }
        for why, kwargs in cases.items():
            with self.subTest(why=why):
                self.setUp()
                body, signature = make_bundle(**kwargs)
                updates, served = self.offer(body, signature, once=False)
                hosts = HttpsHosts({"app.zarvio.test": self.app, "updates.zarvio.test": updates})
                hosts.start()
                try:
                    with Shell(INSTALLED_EXE) as shell:
                        self.assertTrue(wait_for(lambda: failed_record(), 30), updates.requests)
                        # The old build carries on, whole, and reveals as usual.
                        self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
                        self.assertIsNone(shell.proc.poll())
                        self.assert_old_build_whole()
                        self.assertEqual(failed_record()["version"], "0.6.0")
                    # The next launch asks again and leaves that version alone.
                    with Shell(INSTALLED_EXE) as shell:
                        self.assertTrue(wait_for(lambda: served["count"] >= 2, 30))
                        self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
                        time.sleep(1)
                        self.assertEqual(updates.requests.count("/bundle.tar.gz"), 1)
                        self.assertIsNone(shell.proc.poll())
                        self.assert_old_build_whole()
                finally:
                    hosts.stop()
                    self.tearDown()

    def test_a_build_that_crashes_as_it_restarts_is_rolled_back_and_the_old_one_started(self):
        self.hold_first_load()
        body, signature = make_bundle(shell_library=crashing_shell_library())
        updates, served = self.offer(body, signature, once=False)
        self.serve(updates)
        with Shell(INSTALLED_EXE) as shell:
            self.assertTrue(wait_for(is_new_build, 30), updates.requests)
            self.assertEqual(shell.proc.wait(timeout=20), 0)
            # The new build dies as it starts; the watcher puts the old one
            # back and starts it, and it does not install that version again.
            self.assertTrue(wait_for(failed_record, 30))
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            self.assertTrue(wait_for(lambda: served["count"] >= 2, 30))
            time.sleep(1)
            self.assertEqual(updates.requests.count("/bundle.tar.gz"), 1)
            self.assertEqual(len(shell_pids(INSTALLED_EXE)), 1)
            self.assertEqual(watchers(), [])
            self.assert_old_build_whole()

    def test_a_build_that_crashes_at_a_later_start_is_rolled_back_by_the_next_start(self):
        # Installed after the reveal: nothing watches its first start.
        revealed = threading.Event()
        body, signature = make_bundle(shell_library=crashing_shell_library())
        updates, _served = self.offer(body, signature, hold=revealed)
        self.serve(updates)
        self.addCleanup(revealed.set)
        with Shell(INSTALLED_EXE):
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            revealed.set()
            self.assertTrue(wait_for(is_new_build, 30))
            self.assertTrue(os.path.isdir(KEPT))
        # The new build dies as it starts.
        with Shell(INSTALLED_EXE) as crashing:
            self.assertNotEqual(crashing.proc.wait(timeout=30), 0)
        self.assertTrue(is_new_build())
        # The next start finds that start unfinished, puts the old build back
        # and runs it in the same process.
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            self.assertIsNone(shell.proc.poll())
            self.assertEqual(shell_pids(INSTALLED_EXE), [shell.proc.pid])
            self.assert_old_build_whole()
            self.assertEqual(failed_record()["version"], "0.6.0")

    def test_a_replayed_or_tampered_archive_changes_nothing(self):
        # An update service that replays archives signed for other releases
        # under a newer number, in either signing style or with no binding
        # comment, one whose signature does not hold, and one that sends the
        # download through plain http.
        small = crashing_shell_library()
        body, signature = make_bundle(shell_library=small)
        tampered = bytearray(body)
        tampered[len(tampered) // 2] ^= 0x01
        cases = {
            "signed long ago": make_bundle("old", shell_library=small,
                                           comment="timestamp:1600000000\tfile:old.tar.gz"),
            "signed as another version": make_bundle(
                "other", shell_library=small,
                comment="timestamp:1900000000\tversion:0.4.0\tplatform:linux-x86_64"),
            "signed for another platform": make_bundle(
                "foreign", shell_library=small,
                comment="timestamp:1900000000\tplatform:darwin-aarch64"),
            "saying nothing": make_bundle("silent", shell_library=small, comment="a build of ours"),
            "tampered": (bytes(tampered), signature),
            "through plain http": (body, signature, (
                302, "text/plain", b"", [("Location", "http://updates.zarvio.test/bundle.tar.gz")])),
        }
        for why, offered in cases.items():
            with self.subTest(why=why):
                download = offered[2] if len(offered) > 2 else None
                updates, _served = self.offer(offered[0], offered[1], version="99.0.0",
                                              download=download)
                hosts = HttpsHosts({"app.zarvio.test": self.app, "updates.zarvio.test": updates})
                hosts.start()
                try:
                    with Shell(INSTALLED_EXE) as shell:
                        self.assertTrue(wait_for(lambda: "/bundle.tar.gz" in updates.requests, 30))
                        self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
                        time.sleep(1)
                        self.assertIsNone(shell.proc.poll())
                        self.assert_old_build_whole()
                        # A refused signature is no failed start: nothing
                        # is remembered against the release.
                        self.assertIsNone(failed_record())
                        self.assertEqual(staging_leftovers("/tmp"), [])
                finally:
                    hosts.stop()


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
