"""The shell as a native Wayland client, under a headless compositor: it boots
into the hosted app and reveals it, a second launch hands its link over, and
a renderer that dies comes back.
Under Wayland a window cannot place itself or stay above others; the shell
goes on without either and its toolkit reports no critical errors.

Every case is a method of WaylandRun, which starts one compositor for all of
them; a case from another area that must hold under Wayland too is added as
one more method. Nothing here uses the X tools of the other files: what the
page saw is told by its requests to the test host."""

import os
import re
import subprocess
import sys
import time
import unittest

from harness.checks import check_crash_reload
from harness.displays import WaylandDisplay
from harness.hosts import REPORT_VISIBILITY, HttpsHosts, Site, hosted_page
from harness.shell import Shell, rendezvous, shell_env
from harness.waiting import wait_for

EXE = sys.argv.pop(1)
HOST = "app.zarvio.test"
IDENTIFIER = "test.zarvio.e2eshell"
# Where screenshots go when a person wants to look at the run.
SCREENSHOTS = os.environ.get("ZV_SCREENSHOT_DIR")
CRITICAL = re.compile(r"\b(Gdk|Gtk|GLib|GLib-GObject|GLib-GIO)-(CRITICAL|WARNING)\b")
# Complaints of the toolkit's own about this headless session, not the
# shell's: the compositor's seat has no keyboard, and GTK and WebKit ask it
# for its keymap on their own (creating a web view, dispatching events); and
# a web process in its sandbox takes the desktop's settings from the
# settings portal, which a desktop session runs and this one does not.
TOOLKIT_OWN = re.compile(r"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed"
                         r"|^\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: .*Settings portal not found")



class WaylandRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = cls.enterClassContext(WaylandDisplay())

    def setUp(self):
        # The page tells the host whether it can be seen.
        self.site = Site({"/": hosted_page(script=REPORT_VISIBILITY),
                          "/chat/42": hosted_page("#333366", REPORT_VISIBILITY),
                          "/seen": (204, "text/plain", b"")})
        self.enterContext(HttpsHosts({HOST: self.site}))

    def seen(self, state):
        return "/seen?" + state in self.site.requests

    def assert_no_toolkit_complaints(self, shell):
        complaints = [line for line in shell.log().splitlines()
                      if CRITICAL.search(line) and not TOOLKIT_OWN.search(line)]
        self.assertEqual(complaints, [])

    def screenshot(self, name):
        if SCREENSHOTS:
            time.sleep(1)  # what a person would see, not the frame being drawn
            os.makedirs(SCREENSHOTS, exist_ok=True)
            self.display.screenshot(os.path.join(SCREENSHOTS, name))

    def test_boots_and_reveals_the_app(self):
        with Shell(EXE) as shell:
            self.assertTrue(wait_for(lambda: self.seen("hidden"), 30), self.site.requests)
            self.screenshot("wayland-splash.png")
            self.assertTrue(wait_for(lambda: self.seen("visible"), 30), self.site.requests)
            self.assertGreaterEqual(shell.elapsed(), 3.2)
            self.screenshot("wayland-main.png")
            # The hand-off socket is in the session's runtime folder.
            self.assertTrue(os.path.exists(rendezvous(IDENTIFIER, runtime=self.display.runtime)))
            self.assertIsNone(shell.proc.poll())
            self.assert_no_toolkit_complaints(shell)

    def test_a_second_launch_hands_over_its_link(self):
        with Shell(EXE) as shell:
            self.assertTrue(wait_for(lambda: self.seen("visible"), 30), self.site.requests)
            started = time.monotonic()
            second = subprocess.run([EXE, "duvidozad://chat/42"],
                                    env=shell_env({"XDG_ACTIVATION_TOKEN": "zv-wayland-token"}),
                                    capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertLess(time.monotonic() - started, 10)
            self.assertTrue(wait_for(lambda: "/chat/42" in self.site.requests, 15),
                            self.site.requests)
            self.assertIsNone(shell.proc.poll())
            self.assert_no_toolkit_complaints(shell)

    def test_a_killed_renderer_comes_back(self):
        check_crash_reload(self, EXE, self.site)


if __name__ == "__main__":
    unittest.main(verbosity=2)
