"""Black-box desktop integration: a second launch hands its links to the
running copy, a stale socket is taken over, and the main window's geometry
comes back at the next start."""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

from e2e_lib import (MAIN_SIZE, SPLASH_SIZE, Display, HttpsHosts, Shell, Site, hosted_page,
                     shell_env, visible_windows, wait_for, window_colour, window_geometry,
                     window_of_size)

EXE = sys.argv.pop(1)
HOST = "app.zarvio.test"
IDENTIFIER = "test.zarvio.e2eshell"
SOCKET = "/tmp/" + IDENTIFIER.replace(".", "_").replace("-", "_") + "_si.sock"
STATE_FILE = os.path.join(os.environ.get("XDG_DATA_HOME", ""), IDENTIFIER, ".window-state.json")


def app_site():
    return Site({"/": hosted_page(), "/chat/42": hosted_page("#333366"),
                 "/chat/7": hosted_page("#336633"),
                 "/settings": hosted_page("#663333")})


class Desktop(unittest.TestCase):
    def setUp(self):
        if os.path.exists(STATE_FILE):
            os.unlink(STATE_FILE)
        self.site = app_site()
        self.hosts = HttpsHosts({HOST: self.site})
        self.hosts.start()

    def tearDown(self):
        self.hosts.stop()

    def hand_off(self, *args):
        started = time.monotonic()
        second = subprocess.run([EXE] + list(args), env=shell_env(), capture_output=True,
                                timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertLess(time.monotonic() - started, 10)

    def test_second_launch_hands_over_its_links(self):
        with Shell(EXE) as first:
            main = wait_for(lambda: window_of_size(MAIN_SIZE), 30)
            self.assertIsNotNone(main)
            self.hand_off("duvidozad://chat/42", "/tmp/some file.txt")
            self.assertTrue(wait_for(lambda: "/chat/42" in self.site.requests, 15),
                            self.site.requests)
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == "#333366", 10))
            # Two links: both are routed in order and the last one stays; a
            # scheme spelled in capitals is not a link of the shell.
            self.hand_off("DUVIDOZAD://inbox", "duvidozad://chat/42", "duvidozad://settings")
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == "#663333", 15),
                            self.site.requests)
            self.assertEqual(self.site.requests[-1], "/settings")
            self.assertNotIn("/inbox", self.site.requests)
            self.assertEqual(len(visible_windows()), 1, "the second launch opened a window")
            self.assertIsNone(first.proc.poll(), "the running copy ended")

    def test_a_link_that_starts_the_shell_is_routed(self):
        # The same rule as a hand-off: a scheme in capitals is not the shell's.
        with Shell(EXE, args=["DUVIDOZAD://inbox", "duvidozad://chat/7?from=cold"]) as first:
            self.assertTrue(wait_for(lambda: "/chat/7?from=cold" in self.site.requests, 30),
                            self.site.requests)
            main = wait_for(lambda: window_of_size(MAIN_SIZE), 30)
            self.assertIsNotNone(main)
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == "#336633", 15),
                            self.site.requests)
            self.assertNotIn("/inbox", self.site.requests)
            self.assertIsNone(first.proc.poll(), "the shell ended")

    def test_stale_socket_is_taken_over(self):
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)
        stale.bind(SOCKET)
        stale.close()  # the file stays behind, as after a crash
        with Shell(EXE):
            self.assertIsNotNone(wait_for(lambda: window_of_size(SPLASH_SIZE), 20))
            self.assertTrue(wait_for(lambda: os.path.exists(SOCKET), 5))
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            probe.connect(SOCKET)  # somebody listens again
            probe.close()

    def test_geometry_is_remembered(self):
        if os.path.exists(STATE_FILE):
            os.unlink(STATE_FILE)
        with Shell(EXE) as shell:
            main = wait_for(lambda: window_of_size(MAIN_SIZE), 30)
            self.assertIsNotNone(main)
            subprocess.run(["xdotool", "windowmove", main, "150", "120"], check=True)
            subprocess.run(["xdotool", "windowsize", main, "1200", "760"], check=True)
            self.assertTrue(wait_for(lambda: window_geometry(main)[2:] == (1200, 760), 5))
            time.sleep(0.5)
            moved = window_geometry(main)
        self.assertEqual(shell.proc.returncode, 0)
        with open(STATE_FILE) as f:
            state = json.load(f)
        self.assertEqual(list(state.keys()), ["main"])
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (1200, 760))

        with Shell(EXE):
            splash = wait_for(lambda: window_of_size(SPLASH_SIZE), 20)
            self.assertIsNotNone(splash)
            sx, sy, _, _ = window_geometry(splash)
            self.assertEqual((sx, sy), ((1920 - 460) // 2, (1080 - 340) // 2))
            main = wait_for(lambda: window_of_size((1200, 760)), 30)
            self.assertIsNotNone(main, "main did not come back at its remembered size")
            self.assertEqual(window_geometry(main), moved)

    def test_position_on_a_missing_monitor_is_not_applied(self):
        os.makedirs(os.path.dirname(STATE_FILE), exist_ok=True)
        entry = {"width": 1150, "height": 720, "x": 9000, "y": 9000, "prev_x": 9000,
                 "prev_y": 9000, "maximized": False, "visible": True, "decorated": True,
                 "fullscreen": False}
        with open(STATE_FILE, "w") as f:
            json.dump({"main": entry}, f)
        with Shell(EXE):
            main = wait_for(lambda: window_of_size((1150, 720)), 30)
            self.assertIsNotNone(main, "the remembered size was not applied")
            x, y, _, _ = window_geometry(main)
            self.assertTrue(0 <= x < 1920 and 0 <= y < 1080, (x, y))


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
