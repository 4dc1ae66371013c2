"""Black-box boot of the shell: splash first, the reveal no sooner than the
minimum splash time, the offline page when the hosted app is down and its
retry once it is back, and foreign links handed to the launcher."""

import sys
import unittest

from harness.displays import Display
from harness.hosts import HttpsHosts, Site
from harness.hosts import hosted_page as coloured_page
from harness.shell import Shell, launcher_log
from harness.waiting import holds_for, wait_for
from harness.x11 import MAIN, MAIN_SIZE, SPLASH, SPLASH_SIZE, window_colour, window_size, \
    window_with_role

EXE = sys.argv.pop(1)
HOST = "app.zarvio.test"
APP_COLOUR = "#1E5A3C"
OFFLINE_COLOUR = "#FAFAF7"


def hosted_page(extra_script=""):
    return coloured_page(APP_COLOUR, extra_script)


class Boot(unittest.TestCase):
    def test_splash_then_reveal_after_minimum_time(self):
        site = Site({"/": hosted_page()})
        with HttpsHosts({HOST: site}), Shell(EXE) as shell:
            splash = wait_for(lambda: window_with_role(SPLASH), 20)
            self.assertIsNotNone(splash, "splash window never appeared")
            self.assertEqual(window_size(splash), SPLASH_SIZE)
            self.assertIsNone(window_with_role(MAIN), "main shown with the splash")
            main = wait_for(lambda: window_with_role(MAIN), 30)
            shown_at = shell.elapsed()
            self.assertIsNotNone(main, "main window never shown")
            self.assertEqual(window_size(main), MAIN_SIZE)
            # The finish call comes no sooner than 3.2 s and the window
            # follows 780 ms later.
            self.assertGreaterEqual(shown_at, 3.9)
            self.assertTrue(wait_for(lambda: window_with_role(SPLASH) is None, 5),
                            "splash window not closed after the reveal")
            self.assertIn("/", site.requests)
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == APP_COLOUR, 10))

    def test_offline_page_then_retry_reaches_the_app(self):
        site = Site({"/": hosted_page()})
        with Shell(EXE) as shell:
            main = wait_for(lambda: window_with_role(MAIN), 40)
            self.assertIsNotNone(main, "main window never shown while the app is down")
            self.assertGreaterEqual(shell.elapsed(), 15)
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 60) == OFFLINE_COLOUR, 10),
                            "main window does not show the offline page")
            with HttpsHosts({HOST: site}):
                # The offline page retries by itself 15 s after it loaded.
                self.assertTrue(wait_for(lambda: "/" in site.requests, 25),
                                "the offline page never retried the hosted app")
                self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == APP_COLOUR, 10))

    def test_certificate_for_another_name_brings_the_offline_page(self):
        site = Site({"/": hosted_page()})
        with HttpsHosts({HOST: site}, certificates={HOST: "updates.zarvio.test"}), \
                Shell(EXE) as shell:
            main = wait_for(lambda: window_with_role(MAIN), 40)
            self.assertIsNotNone(main, "main window never shown")
            self.assertGreaterEqual(shell.elapsed(), 15)
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 60) == OFFLINE_COLOUR, 10))
            self.assertEqual(site.requests, [], "a page was served over a bad certificate")
            self.assertIsNone(shell.proc.poll())

    def test_foreign_link_goes_to_the_launcher(self):
        foreign = "https://elsewhere.example/landing?x=1"
        site = Site({"/": hosted_page("setTimeout(function(){location.href='%s'},300)" % foreign)})
        with HttpsHosts({HOST: site}), Shell(EXE):
            self.assertTrue(wait_for(lambda: foreign in launcher_log(), 30),
                            "launcher never got the foreign address")
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            # The navigation had its answer seconds before the reveal; a page
            # that replaced the app would show by now, or soon after.
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == APP_COLOUR, 10),
                            "the hosted app was never shown")
            self.assertTrue(holds_for(lambda: window_colour(main, 640, 420) == APP_COLOUR, 1),
                            "the foreign page replaced the hosted app")


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
