"""Black-box self-update: an installed copy of the shell in a writable
folder, the update service offering a newer signed build."""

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

from e2e_lib import (MAIN_SIZE, SPLASH_SIZE, Display, HttpsHosts, Shell, Site, hosted_page,
                     wait_for, window_of_size)

EXE = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
SECRET_KEY = os.path.join(HERE, "..", "fixtures", "e2e-update.key")
WORK = "/tmp/zv-update"
INSTALL = os.path.join(WORK, "app")
INSTALLED_EXE = os.path.join(INSTALL, "duvidozad-desktop")
MARKER = "NEW-BUILD"
# The launcher and the libraries it loads travel together.
PROGRAM_FILES = ["duvidozad-desktop", "libduvidozad-shell.so", "libduvidozad-splash.so",
                 "libduvidozad-update-helper.so"]


def copy_program(folder):
    for name in PROGRAM_FILES:
        shutil.copy2(os.path.join(os.path.dirname(EXE), name), os.path.join(folder, name))


def make_bundle():
    """A gzip tar of a new build: the same executable plus a marker file, all
    under one top-level folder whose name does not matter."""
    stage = os.path.join(WORK, "stage", "Zarvio")
    os.makedirs(stage, exist_ok=True)
    copy_program(stage)
    with open(os.path.join(stage, MARKER), "w") as f:
        f.write("0.6.0\n")
    archive = os.path.join(WORK, "bundle.tar.gz")
    with tarfile.open(archive, "w:gz") as tar:
        tar.add(stage, arcname="Zarvio")
    subprocess.run(["minisign", "-S", "-s", SECRET_KEY, "-m", archive, "-x", archive + ".sig"],
                   check=True, capture_output=True)
    with open(archive, "rb") as f:
        body = f.read()
    with open(archive + ".sig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    return body, signature


def manifest(signature):
    return json.dumps({"version": "0.6.0", "notes": "e2e", "pub_date": "2026-12-01T10:00:00Z",
                       "url": "https://updates.zarvio.test/bundle.tar.gz",
                       "signature": signature}).encode()


def shell_pids(exe=INSTALLED_EXE):
    out = subprocess.run(["pgrep", "-f", exe], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def staging_leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith((".shell_", "shell_"))]


class Update(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(INSTALL)
        copy_program(INSTALL)
        self.bundle, self.signature = make_bundle()
        self.app = Site({"/": hosted_page()})

    def tearDown(self):
        for pid in shell_pids(WORK + "/"):
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not shell_pids(WORK + "/"), 10)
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

    def offer_once(self, body=None, hold=None):
        """The update service offers the new build once. With `hold` (an
        event) the offer is answered only once the test has set it."""
        served = {"count": 0}

        def latest():
            served["count"] += 1
            if served["count"] > 1:
                return (204, "application/json", b"")
            if hold is not None:
                hold.wait(60)
            return (200, "application/json", manifest(self.signature))
        bundle = body if body is not None else self.bundle
        return Site({"/desktop/latest.json": latest,
                     "/bundle.tar.gz": (200, "application/octet-stream", bundle)}), served

    def test_update_before_reveal_installs_and_restarts(self):
        self.hold_first_load()
        updates, served = self.offer_once()
        self.serve(updates)
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_of_size(SPLASH_SIZE), 20))
            self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(INSTALL, MARKER)), 30),
                            updates.requests)
            self.assertEqual(shell.proc.wait(timeout=20), 0)
            # The old process ended before its reveal; the new one starts over:
            # it asks again, opens a splash of its own and reveals as usual.
            self.assertTrue(wait_for(lambda: served["count"] >= 2, 30))
            pids = shell_pids()
            self.assertEqual(len(pids), 1)
            self.assertNotEqual(pids[0], shell.proc.pid)
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            self.assertEqual(staging_leftovers(WORK), [])

    def test_install_on_a_file_system_of_its_own_updates_and_restarts(self):
        # The install folder lives on a file system of its own, apart from
        # the temporary folder (the sandbox's /tmp is another tmpfs).
        volume = os.path.join(WORK, "volume")
        os.makedirs(volume)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", volume], check=True)
        install = os.path.join(volume, "app")
        os.makedirs(install)
        copy_program(install)
        exe = os.path.join(install, "duvidozad-desktop")
        self.assertNotEqual(os.stat(volume).st_dev, os.stat(os.environ.get("TMPDIR", "/tmp")).st_dev)
        self.hold_first_load()
        updates, served = self.offer_once()
        self.serve(updates)
        with Shell(exe) as shell:
            self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(install, MARKER)), 30),
                            updates.requests)
            self.assertEqual(shell.proc.wait(timeout=20), 0)
            self.assertTrue(wait_for(lambda: served["count"] >= 2, 30))
            pids = shell_pids(exe)
            self.assertEqual(len(pids), 1)
            self.assertNotEqual(pids[0], shell.proc.pid)
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            self.assertEqual(sorted(os.listdir(install)), sorted(PROGRAM_FILES + [MARKER]))
            self.assertEqual(staging_leftovers(volume), [])

    def test_update_after_reveal_installs_without_restart(self):
        # The offer waits until the test has seen the main window, so the
        # update lands after the reveal however fast or slow the machine.
        revealed = threading.Event()
        updates, served = self.offer_once(hold=revealed)
        self.serve(updates)
        self.addCleanup(revealed.set)
        with Shell(INSTALLED_EXE) as shell:
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            revealed.set()
            self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(INSTALL, MARKER)), 30))
            time.sleep(2)
            self.assertIsNone(shell.proc.poll(), "the shell restarted after the reveal")
            self.assertEqual(served["count"], 1)

    def test_bad_signature_changes_nothing(self):
        tampered = bytearray(self.bundle)
        tampered[len(tampered) // 2] ^= 0x01
        updates, served = self.offer_once(body=bytes(tampered))
        self.serve(updates)
        with Shell(INSTALLED_EXE) as shell:
            self.assertTrue(wait_for(lambda: "/bundle.tar.gz" in updates.requests, 30))
            self.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
            time.sleep(1)
            self.assertFalse(os.path.exists(os.path.join(INSTALL, MARKER)))
            self.assertEqual(sorted(os.listdir(INSTALL)), sorted(PROGRAM_FILES))
            self.assertIsNone(shell.proc.poll())
            self.assertEqual(staging_leftovers("/tmp"), [])
            self.assertEqual(staging_leftovers(WORK), [])


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
