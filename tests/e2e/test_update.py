"""Black-box self-update: an installed copy of the shell in a writable
folder, the update service offering a newer signed build, or a build that
cannot start, or an old archive under a new number; starts of an updated
build that are killed or come two at once, and two installations at once."""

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

from harness.checks import check_restarted_into_new_build
from harness.displays import Display
from harness.hosts import HttpsHosts, Site, hosted_page
from harness.processes import parent_of, processes, shell_pids
from harness.sandbox import compiled_library
from harness.shell import Shell
from harness.waiting import wait_for
from harness.x11 import MAIN, SPLASH, shell_windows, window_with_role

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
PLATFORM = "linux-x86_64"
# The launcher and the libraries it loads travel together.
PROGRAM_FILES = ["duvidozad-desktop", "libduvidozad-shell.so", "libduvidozad-splash.so",
                 "libduvidozad-update-helper.so"]
# A shell library that loads and then dies as the shell starts; it also
# stands in for the real one in archives that are never started, which keeps
# them small.
CRASHING_SHELL = "#include <stdlib.h>\nint zv_shell_main(void) { abort(); }\n"
# The environment that has the shell write its details (info lines) too.
DETAILS = {"G_MESSAGES_DEBUG": "duvidozad-desktop"}
# What a check writes when it is offered the archive that failed here.
REFUSED_AS_FAILED = ("no update: the service offers 0.6.0 with the archive that failed to start "
                     "here as 0.6.0")


def copy_program(folder):
    for name in PROGRAM_FILES:
        shutil.copy2(os.path.join(os.path.dirname(EXE), name), os.path.join(folder, name))


def install_by_hand(folder):
    """The shell's folder as the tarball's install script leaves it."""
    os.makedirs(folder, exist_ok=True)
    copy_program(folder)
    with open(os.path.join(folder, BUNDLE_MARKER), "w") as f:
        f.write("installed by hand\n")


def release_comment(version="0.6.0", timestamp=None, platform=PLATFORM):
    """The signed comment tools/release-update writes."""
    return "timestamp:%d\tfile:bundle.tar.gz\tversion:%s\tplatform:%s" % (
        int(time.time()) if timestamp is None else timestamp, version, platform)


def make_bundle(name="bundle", launcher=None, shell_library=None, comment=None,
                version="0.6.0"):
    """A signed gzip tar of a new build: the same program plus a file that
    says it is the new one and which version, all under one top-level folder
    whose name does not matter. `launcher` replaces the launcher with a
    script, `shell_library` the shell library with these bytes; `comment` is
    the signed comment (the release tool's for `version` by default)."""
    stage = os.path.join(WORK, "stage-" + name, "Zarvio")
    os.makedirs(stage)
    copy_program(stage)
    with open(os.path.join(stage, NEW), "w") as f:
        f.write(version + "\n")
    if launcher is not None:
        with open(os.path.join(stage, "duvidozad-desktop"), "w") as f:
            f.write(launcher)
    if shell_library is not None:
        with open(os.path.join(stage, "libduvidozad-shell.so"), "wb") as f:
            f.write(shell_library)
    archive = os.path.join(WORK, name + ".tar.gz")
    with tarfile.open(archive, "w:gz") as tar:
        tar.add(stage, arcname="Zarvio")
    sign = ["minisign", "-S", "-s", SECRET_KEY, "-m", archive, "-x", archive + ".sig", "-t",
            release_comment(version) if comment is None else comment]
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


def staging_leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith((".shell_", "shell_"))]


def is_new_build(folder=INSTALL):
    return os.path.exists(os.path.join(folder, NEW))


def installed_version(folder=INSTALL):
    """The version the bundle was installed as, from its release record."""
    path = os.path.join(folder, RELEASE_RECORD)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return dict(line.split(" ", 1) for line in f.read().splitlines())["version"]


def attempts():
    """The state line of the user's record of the starts of a build on trial."""
    if not os.path.exists(ATTEMPTS):
        return None
    with open(ATTEMPTS) as f:
        return f.read().split("\n", 1)[0]


def runtime_folder(name):
    """A runtime folder of its own: a shell started with it listens apart
    from one started with another, as in a second session of the user."""
    folder = os.path.join(WORK, "run-" + name)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return {"XDG_RUNTIME_DIR": folder}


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

    def hosts(self, updates):
        return HttpsHosts({"app.zarvio.test": self.app, "updates.zarvio.test": updates})

    def serve(self, updates):
        """Serves the hosted application and `updates` until the test ends."""
        self.enterContext(self.hosts(updates))

    def hold_first_load(self, until=is_new_build):
        """Holds back the first load of the hosted application until the
        update is in place (`until` says when; 12 s at most), so that it
        finishes before the reveal however busy the machine is (the restart
        only happens before it)."""
        loads = {"count": 0}

        def page():
            loads["count"] += 1
            if loads["count"] == 1:
                wait_for(until, 12)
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

    def end_every_shell(self):
        """Ends the shells a restart started, which the test did not."""
        for pid, _args in processes(INSTALLED_EXE):
            os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_for(lambda: not processes(INSTALLED_EXE), 10))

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
            self.assertIsNotNone(wait_for(lambda: window_with_role(SPLASH), 20))
            self.assertTrue(wait_for(is_new_build, 30), updates.requests)
            # The previous build is kept beside the new one while it starts.
            self.assertTrue(wait_for(
                lambda: os.path.isfile(os.path.join(KEPT, "duvidozad-desktop")), 10))
            # The old process ended before its reveal; the new one starts over:
            # it asks again, opens a splash of its own and reveals as usual.
            check_restarted_into_new_build(self, shell, INSTALLED_EXE, served)
            # Once it revealed, the kept copy goes, and the launcher that
            # watched its start with it.
            self.assertTrue(wait_for(lambda: not os.path.exists(KEPT), 10))
            self.assertTrue(wait_for(lambda: len(shell_pids(INSTALLED_EXE)) == 1, 10))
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
        self.hold_first_load(until=lambda: is_new_build(install))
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
            self.assertTrue(wait_for(lambda: shell.said("version 0.6.0 was not installed: "), 30),
                            shell.log())
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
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
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
            revealed.set()
            self.assertTrue(wait_for(lambda: shell.said(
                "version 0.6.0 is installed; it runs from the next start"), 30), shell.log())
            self.assertTrue(is_new_build())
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
                try:
                    with self.hosts(updates):
                        with Shell(INSTALLED_EXE) as shell:
                            self.assertTrue(wait_for(failed_record, 30), updates.requests)
                            # The old build carries on, whole, and reveals as usual.
                            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
                            self.assertIsNone(shell.proc.poll())
                            self.assert_old_build_whole()
                            self.assertEqual(failed_record()["version"], "0.6.0")
                        # The next launch asks again and leaves that version alone.
                        with Shell(INSTALLED_EXE, env=DETAILS) as shell:
                            self.assertTrue(wait_for(lambda: shell.said(REFUSED_AS_FAILED), 30),
                                            shell.log())
                            self.assertEqual(served["count"], 2)
                            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
                            self.assertEqual(updates.requests.count("/bundle.tar.gz"), 1)
                            self.assertIsNone(shell.proc.poll())
                            self.assert_old_build_whole()
                finally:
                    self.tearDown()

    def test_a_build_that_crashes_as_it_restarts_is_rolled_back_and_the_old_one_started(self):
        self.hold_first_load()
        body, signature = make_bundle(shell_library=crashing_shell_library())
        updates, served = self.offer(body, signature, once=False)
        self.serve(updates)
        with Shell(INSTALLED_EXE, env=DETAILS) as shell:
            self.assertTrue(wait_for(is_new_build, 30), updates.requests)
            self.assertEqual(shell.proc.wait(timeout=20), 0)
            # The new build dies as it starts; its launcher puts the old one
            # back and runs it, and it does not install that archive again.
            self.assertTrue(wait_for(failed_record, 30))
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
            self.assertTrue(wait_for(lambda: shell.said(REFUSED_AS_FAILED), 30), shell.log())
            self.assertEqual(served["count"], 2)
            self.assertEqual(updates.requests.count("/bundle.tar.gz"), 1)
            self.assertEqual(len(shell_pids(INSTALLED_EXE)), 1)
            self.assert_old_build_whole()

    def test_a_build_that_crashes_at_a_later_start_is_rolled_back_by_the_next_start(self):
        # Installed after the reveal: nothing watches its first start.
        revealed = threading.Event()
        body, signature = make_bundle(shell_library=crashing_shell_library())
        updates, _served = self.offer(body, signature, hold=revealed)
        self.serve(updates)
        self.addCleanup(revealed.set)
        with Shell(INSTALLED_EXE):
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
            revealed.set()
            self.assertTrue(wait_for(is_new_build, 30))
            self.assertTrue(os.path.isdir(KEPT))
        # The new build dies as it starts: its launcher, which watches the
        # start, puts the old build back and runs it in the same process.
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
            self.assertIsNone(shell.proc.poll())
            self.assertEqual(shell_pids(INSTALLED_EXE), [shell.proc.pid])
            self.assert_old_build_whole()
            self.assertEqual(failed_record()["version"], "0.6.0")
            self.assertIn("failed to start (its shell ended with signal SIGABRT); putting the "
                          "previous build back", shell.log())

    def test_a_killed_first_start_keeps_the_new_build(self):
        self.hold_first_load()
        updates, _served = self.offer(*make_bundle())
        self.serve(updates)
        with Shell(INSTALLED_EXE) as shell:
            self.assertTrue(wait_for(is_new_build, 30), updates.requests)
            self.assertEqual(shell.proc.wait(timeout=20), 0)
            # The new build's first start, its launcher watching its shell,
            # is killed as a logout or a power cut would end it: the
            # launcher first, so that it has no word to say.
            self.assertTrue(wait_for(lambda: len(processes(INSTALLED_EXE)) >= 2, 20))
            pids = shell_pids(INSTALLED_EXE)
            parents = {pid: parent_of(pid) for pid in pids}
            for pid in sorted(pids, key=lambda p: parents[p] in pids):
                os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_for(lambda: not processes(INSTALLED_EXE), 10))
        self.assertTrue(is_new_build())
        self.assertEqual(attempts(), "started 1")
        # The next start is tried as any other, and gets to its main window.
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
            self.assertTrue(wait_for(lambda: not os.path.exists(KEPT), 10))
            self.assertTrue(is_new_build())
            self.assertIsNone(failed_record())
            self.assertEqual(attempts(), "revealed")

    def install_after_reveal(self, body, signature):
        """Installs a build while the installed one runs, after its reveal,
        and ends that one: the new build is on trial, its first start due."""
        revealed = threading.Event()
        updates, _served = self.offer(body, signature, hold=revealed)
        self.serve(updates)
        self.addCleanup(revealed.set)
        with Shell(INSTALLED_EXE):
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
            revealed.set()
            self.assertTrue(wait_for(is_new_build, 30))
            self.assertTrue(os.path.isdir(KEPT))

    def test_two_starts_at_the_same_instant_leave_the_new_build_in_place(self):
        self.install_after_reveal(*make_bundle())
        # Two launches at once that both take the single-instance role (two
        # sessions of the user): one watches the start, the other runs
        # beside it, and neither takes the other's start for a failed one.
        with Shell(INSTALLED_EXE, env=runtime_folder("a")) as first, \
                Shell(INSTALLED_EXE, env=runtime_folder("b")) as second:
            self.assertTrue(wait_for(lambda: not os.path.exists(KEPT), 30),
                            first.log() + second.log())
            # Both starts get to their main window: neither failed.
            self.assertTrue(wait_for(lambda: [r for _w, r in shell_windows()] == [MAIN, MAIN], 30),
                            shell_windows())
            self.assertTrue(is_new_build())
            self.assertIsNone(failed_record())
            self.assertNotIn("putting the previous build back", first.log() + second.log())

    def test_two_installations_at_once_leave_one_whole_build_and_its_kept_copy(self):
        # Both shells boot behind their splash until the test has looked.
        looked = threading.Event()
        self.addCleanup(looked.set)
        self.app = Site({"/": lambda: (looked.wait(60), hosted_page())[1]})
        # The archive goes out only once both shells asked for it.
        asked = threading.Condition()
        downloads = {"count": 0}
        body, signature = make_bundle()

        def download():
            with asked:
                downloads["count"] += 1
                asked.notify_all()
                asked.wait_for(lambda: downloads["count"] >= 2, timeout=30)
            return (200, "application/octet-stream", body)
        updates, _served = self.offer(body, signature, once=False, download=download)
        self.serve(updates)
        old_program = {}
        for name in PROGRAM_FILES:
            with open(os.path.join(INSTALL, name), "rb") as f:
                old_program[name] = f.read()
        outcome = ("version 0.6.0 is installed", "version 0.6.0 was not installed")
        with Shell(INSTALLED_EXE, env=runtime_folder("a")) as first, \
                Shell(INSTALLED_EXE, env=runtime_folder("b")) as second:
            self.assertTrue(wait_for(lambda: all(any(o in s.log() for o in outcome)
                                                 for s in (first, second)), 60),
                            first.log() + second.log())
            # One of them installed; the other found the folder locked, or
            # the archive in place.
            logs = first.log() + second.log()
            self.assertTrue("another update of %s is under way" % INSTALL in logs or
                            "is already in place" in logs, logs)
            self.assertTrue(is_new_build())
            self.assertEqual(sorted(os.listdir(INSTALL)),
                             sorted(PROGRAM_FILES + [NEW, BUNDLE_MARKER, RELEASE_RECORD]))
            self.assertEqual(sorted(os.listdir(KEPT)), sorted(PROGRAM_FILES + [BUNDLE_MARKER]))
            for name, data in old_program.items():
                with open(os.path.join(KEPT, name), "rb") as f:
                    self.assertEqual(f.read(), data, name)
            self.assertEqual(staging_leftovers(WORK), [])
            self.assertIsNone(failed_record())
            looked.set()

    def test_a_replayed_foreign_or_tampered_archive_changes_nothing_and_says_why(self):
        # An update service that replays archives signed for other releases
        # under a newer number, in minisign's own style or with no binding
        # comment, one whose signature does not hold, and one that sends the
        # download or the manifest through plain http. Each refusal's reason
        # is on the shell's standard error.
        small = crashing_shell_library()
        body, signature = make_bundle(shell_library=small)
        tampered = bytearray(body)
        tampered[len(tampered) // 2] ^= 0x01
        to_plain = (302, "text/plain", b"", [("Location", "http://updates.zarvio.test/x")])
        refused = "version 99.0.0 was not installed: "
        cases = {
            "signed long ago": (make_bundle("old", shell_library=small, comment=release_comment(
                "99.0.0", 1600000000)), refused + "the archive was signed at 1600000000, before "
                "the running build's own release"),
            "signed as another version": (make_bundle("other", shell_library=small, comment=(
                release_comment("0.4.0"))), refused + "the archive was signed as version 0.4.0, "
                "not as the offered 99.0.0"),
            "signed for another platform": (make_bundle("foreign", shell_library=small, comment=(
                release_comment("99.0.0", platform="darwin-aarch64"))), refused + "the archive "
                "was signed for darwin-aarch64, not for this build"),
            "minisign's own comment": (make_bundle("default", shell_library=small, comment=(
                "timestamp:%d\tfile:default.tar.gz" % time.time())), refused + "the signed "
                "comment names no version and platform; sign release archives with "
                "tools/release-update"),
            "saying nothing": (make_bundle("silent", shell_library=small,
                                           comment="a build of ours"),
                               refused + "the signed comment names no version and platform"),
            "tampered": ((bytes(tampered), signature),
                         refused + "The signature verification failed"),
            "an archive through plain http": ((body, signature, to_plain), refused + (
                "error sending request for url (https://updates.zarvio.test/bundle.tar.gz)")),
            "a manifest through plain http": ((body, signature, None, to_plain), (
                "the update check failed: error sending request for url "
                "(https://updates.zarvio.test/desktop/latest.json)")),
        }
        for why, (offered, reason) in cases.items():
            with self.subTest(why=why):
                download = offered[2] if len(offered) > 2 else None
                updates, _served = self.offer(offered[0], offered[1], version="99.0.0",
                                              download=download)
                if len(offered) > 3:
                    updates = Site({"/desktop/latest.json": offered[3],
                                    "/bundle.tar.gz": (200, "application/octet-stream", body)})
                with self.hosts(updates), Shell(INSTALLED_EXE) as shell:
                    self.assertTrue(wait_for(lambda: shell.said(reason), 30), shell.log())
                    self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
                    self.assertIsNone(shell.proc.poll())
                    self.assert_old_build_whole()
                    # A refused signature is no failed start: nothing is
                    # remembered against the release.
                    self.assertIsNone(failed_record())
                    self.assertEqual(staging_leftovers("/tmp"), [])
                    if "http" in why:
                        self.assertIn('Protocol "http"', shell.log())
                    if "manifest" in why:
                        self.assertNotIn("/bundle.tar.gz", updates.requests)
                    # Neither the signature nor the key is ever written.
                    self.assertNotIn(offered[1], shell.log())

    def test_an_installed_release_is_the_builds_own_version(self):
        # A rebuild released under a new number, then a release candidate,
        # then the final release, each signed after the one before.
        now = int(time.time())
        releases = {
            "0.5.0+1": make_bundle("plus1", version="0.5.0+1",
                                   comment=release_comment("0.5.0+1", now)),
            "0.6.0-rc.1": make_bundle("rc1", version="0.6.0-rc.1",
                                      comment=release_comment("0.6.0-rc.1", now + 1)),
            "0.6.0": make_bundle("final", version="0.6.0",
                                 comment=release_comment("0.6.0", now + 2)),
        }
        offered = {"version": "0.5.0+1", "count": 0}

        def latest():
            offered["count"] += 1
            signature = releases[offered["version"]][1]
            return (200, "application/json",
                    manifest(signature, offered["version"],
                             "https://updates.zarvio.test/%s.tar.gz" % offered["version"]))
        updates = Site(dict({"/desktop/latest.json": latest},
                            **{"/%s.tar.gz" % v: (200, "application/octet-stream", b)
                               for v, (b, _sig) in releases.items()}))

        def installed_as(version):
            return lambda: installed_version() == version

        def app_page():
            # The first start reveals only once its update is in place, so
            # that it restarts into the new build.
            wait_for(lambda: installed_version() is not None, 12)
            return hosted_page()
        self.app = Site({"/": app_page})
        self.serve(updates)
        downloads = lambda v: updates.requests.count("/%s.tar.gz" % v)  # noqa: E731

        # The rebuild is installed once, and the build it made, which was
        # built as 0.5.0, is 0.5.0+1 and is not offered it again.
        with Shell(INSTALLED_EXE, env=DETAILS) as shell:
            self.assertTrue(wait_for(installed_as("0.5.0+1"), 30), updates.requests)
            # The restarted build asked again, and was not offered it.
            check_restarted_into_new_build(self, shell, INSTALLED_EXE, offered)
            self.assertTrue(wait_for(lambda: shell.said("no update: the service offers 0.5.0+1, "
                                                        "and this build is 0.5.0+1"), 10),
                            shell.log())
            self.assertEqual(downloads("0.5.0+1"), 1)
            self.assertEqual(len(shell_pids(INSTALLED_EXE)), 1)
        self.end_every_shell()
        # A release candidate of the next version is offered to it, and the
        # final release to the candidate.
        offered["version"] = "0.6.0-rc.1"
        with Shell(INSTALLED_EXE):
            self.assertTrue(wait_for(installed_as("0.6.0-rc.1"), 30), updates.requests)
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
        self.end_every_shell()
        offered["version"] = "0.6.0"
        with Shell(INSTALLED_EXE):
            self.assertTrue(wait_for(installed_as("0.6.0"), 30), updates.requests)
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
        self.assertEqual([downloads(v) for v in releases], [1, 1, 1])


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
