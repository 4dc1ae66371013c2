"""Black-box desktop integration: a second launch hands its links and its
activation token to the running copy, each user has a running copy of their
own, a stale socket is taken over, a packaged desktop entry keeps the user's
handler settings as they are, and the main window's geometry comes back at
the next start."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from harness.displays import Display
from harness.hosts import HttpsHosts, Site, hosted_page
from harness.shell import Shell, rendezvous, shell_env
from harness.users import OtherUser
from harness.waiting import wait_for
from harness.x11 import (MAIN, MAIN_SIZE, SPLASH, SPLASH_SIZE, PropertyWatch, shell_windows,
                         window_colour, window_geometry, window_manager_running, window_pid,
                         window_size, window_with_role)

EXE = sys.argv.pop(1)
HOST = "app.zarvio.test"
IDENTIFIER = "test.zarvio.e2eshell"
SOCKET = rendezvous(IDENTIFIER)
STATE_FILE = os.path.join(os.environ.get("XDG_DATA_HOME", ""), IDENTIFIER, ".window-state.json")
PACKAGED_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                              "duvidozad-desktop.desktop")


def app_site():
    return Site({"/": hosted_page(), "/chat/42": hosted_page("#333366"),
                 "/chat/7": hosted_page("#336633"),
                 "/settings": hosted_page("#663333")})


class Desktop(unittest.TestCase):
    def setUp(self):
        if os.path.exists(STATE_FILE):
            os.unlink(STATE_FILE)
        self.site = app_site()
        self.enterContext(HttpsHosts({HOST: self.site}))

    def hand_off(self, *args, env=None):
        started = time.monotonic()
        second = subprocess.run([EXE] + list(args), env=shell_env(env), capture_output=True,
                                timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertLess(time.monotonic() - started, 10)

    def test_second_launch_hands_over_its_links(self):
        with Shell(EXE) as first:
            main = wait_for(lambda: window_with_role(MAIN), 30)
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
            self.assertEqual(len(shell_windows()), 1, "the second launch opened a window")
            self.assertIsNone(first.proc.poll(), "the running copy ended")

    def test_the_launchs_activation_token_reaches_the_window(self):
        # The desktop's launcher gives each launch a token; the running copy
        # hands it to the display server with the main window, which on X11
        # is the window's startup id.
        # (GTK clears the property again at the next present; the window
        # manager acts on its change, which is what the watch sees.)
        with Shell(EXE):
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            with PropertyWatch(main, "_NET_STARTUP_ID") as watch:
                self.hand_off("duvidozad://chat/42", env={"DESKTOP_STARTUP_ID": "zv-e2e-1_TIME4242"})
                self.assertTrue(wait_for(lambda: "zv-e2e-1_TIME4242" in watch.values, 10),
                                watch.values)
                self.assertTrue(wait_for(lambda: "/chat/42" in self.site.requests, 15))
                # A Wayland token comes first when a launch has both; a launch
                # without one presents the window without.
                self.hand_off(env={"XDG_ACTIVATION_TOKEN": "zv-e2e-2",
                                   "DESKTOP_STARTUP_ID": "zv-e2e-3"})
                self.assertTrue(wait_for(lambda: "zv-e2e-2" in watch.values, 10), watch.values)
                self.hand_off("duvidozad://settings")
                self.assertTrue(wait_for(lambda: "/settings" in self.site.requests, 15))
            tokens = [v for v in watch.values if v.startswith("zv-")]
            self.assertEqual(sorted(set(tokens)), ["zv-e2e-1_TIME4242", "zv-e2e-2"])
            self.assertEqual(tokens[-1], "zv-e2e-2")

    def test_the_page_gets_its_keys_and_the_shell_keeps_quit(self):
        # The page reports every key it is given; it keeps F11 for itself.
        report = ("document.addEventListener('keydown', function (e) {"
                  "  if (['Control', 'Shift', 'Alt'].includes(e.key)) return;"
                  "  fetch('/key?' + (e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey ? 'shift+' : '')"
                  "        + e.key.toLowerCase());"
                  "  if (e.key === 'F11') e.preventDefault();"
                  "});")
        self.site.pages["/"] = hosted_page(script=report)
        with Shell(EXE) as shell:
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            subprocess.run(["xdotool", "windowfocus", "--sync", main], check=True)
            # Keys the macOS layout would have taken, and what web apps bind.
            keys = ["ctrl+h", "ctrl+m", "ctrl+k", "ctrl+b", "ctrl+shift+k", "F11"]
            subprocess.run(["xdotool", "key", "--delay", "100"] + keys, check=True)
            expected = ["/key?ctrl+h", "/key?ctrl+m", "/key?ctrl+k", "/key?ctrl+b",
                        "/key?ctrl+shift+k", "/key?f11"]
            self.assertTrue(wait_for(lambda: all(k in self.site.requests for k in expected), 10),
                            self.site.requests)
            # Ctrl+Q is the shell's: it quits, and the page never sees it.
            subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
            self.assertTrue(wait_for(lambda: shell.proc.poll() is not None, 15), "Ctrl+Q did not quit")
            self.assertEqual(shell.proc.returncode, 0)
        self.assertNotIn("/key?ctrl+q", self.site.requests)

    def test_f11_left_by_the_page_makes_the_window_full_screen(self):
        # Only a window manager puts a window in full screen: one runs here
        # for this check alone.
        wm = subprocess.Popen(["metacity", "--sm-disable", "--replace"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(window_manager_running, 10), "metacity did not start")
            with Shell(EXE):
                main = wait_for(lambda: window_with_role(MAIN), 30)
                self.assertIsNotNone(main)
                subprocess.run(["xdotool", "windowactivate", "--sync", main], check=True)
                subprocess.run(["xdotool", "key", "F11"], check=True)
                self.assertTrue(wait_for(lambda: window_size(main) == (1920, 1080), 10),
                                window_size(main))
                subprocess.run(["xdotool", "key", "F11"], check=True)
                self.assertTrue(wait_for(lambda: window_size(main) == MAIN_SIZE, 10),
                                window_size(main))
        finally:
            wm.terminate()
            wm.wait(timeout=10)

    def test_ctrl_w_closes_the_main_window_without_the_page_seeing_it(self):
        report = ("document.addEventListener('keydown', function (e) {"
                  "  if (['Control', 'Shift', 'Alt'].includes(e.key)) return;"
                  "  fetch('/key?' + (e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase());"
                  "});")
        self.site.pages["/"] = hosted_page(script=report)
        with Shell(EXE) as shell:
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            subprocess.run(["xdotool", "windowfocus", "--sync", main], check=True)
            # A key the page does get, so that its reports are known to work.
            subprocess.run(["xdotool", "key", "ctrl+k"], check=True)
            self.assertTrue(wait_for(lambda: "/key?ctrl+k" in self.site.requests, 10),
                            self.site.requests)
            subprocess.run(["xdotool", "key", "ctrl+w"], check=True)
            self.assertTrue(wait_for(lambda: window_with_role(MAIN) is None, 10),
                            "Ctrl+W did not close the main window")
            # The last window gone, the shell ends as it does on Ctrl+Q.
            self.assertTrue(wait_for(lambda: shell.proc.poll() is not None, 15))
            self.assertEqual(shell.proc.returncode, 0)
        self.assertNotIn("/key?ctrl+w", self.site.requests)

    def test_a_packaged_entry_leaves_the_users_handler_settings_alone(self):
        home = os.environ["HOME"]
        handler = os.path.join(os.environ["XDG_DATA_HOME"], "applications",
                               "duvidozad-desktop-duvidozad-handler.desktop")
        mimeapps = os.path.join(home, ".config", "mimeapps.list")
        data_dirs = tempfile.mkdtemp(prefix="zv-data-dirs-")
        try:
            # Without an installed entry the shell makes itself the handler,
            # and has done so by the time the main window shows.
            for path in (handler, mimeapps):
                if os.path.exists(path):
                    os.unlink(path)
            with Shell(EXE, env={"XDG_DATA_DIRS": data_dirs}):
                self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
                self.assertTrue(os.path.exists(handler))
                with open(mimeapps) as f:
                    self.assertIn("x-scheme-handler/duvidozad=", f.read())
            os.unlink(handler)
            os.unlink(mimeapps)
            # The package's entry in a system folder claims the scheme: the
            # shell writes nothing of the user's.
            os.makedirs(os.path.join(data_dirs, "applications"))
            shutil.copy(PACKAGED_ENTRY, os.path.join(data_dirs, "applications"))
            with Shell(EXE, env={"XDG_DATA_DIRS": data_dirs}) as shell:
                self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
                self.assertIsNone(shell.proc.poll())
            self.assertFalse(os.path.exists(handler))
            self.assertFalse(os.path.exists(mimeapps))
        finally:
            shutil.rmtree(data_dirs)

    def test_a_link_that_starts_the_shell_is_routed(self):
        # The same rule as a hand-off: a scheme in capitals is not the shell's.
        with Shell(EXE, args=["DUVIDOZAD://inbox", "duvidozad://chat/7?from=cold"]) as first:
            self.assertTrue(wait_for(lambda: "/chat/7?from=cold" in self.site.requests, 30),
                            self.site.requests)
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            self.assertTrue(wait_for(lambda: window_colour(main, 640, 420) == "#336633", 15),
                            self.site.requests)
            self.assertNotIn("/inbox", self.site.requests)
            self.assertIsNone(first.proc.poll(), "the shell ended")

    def test_stale_socket_is_taken_over(self):
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        os.makedirs(os.path.dirname(SOCKET), mode=0o700, exist_ok=True)
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)
        stale.bind(SOCKET)
        stale.close()  # the file stays behind, as after a crash
        with Shell(EXE):
            self.assertIsNotNone(wait_for(lambda: window_with_role(SPLASH), 20))
            self.assertTrue(wait_for(lambda: os.path.exists(SOCKET), 5))
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            probe.connect(SOCKET)  # somebody listens again
            probe.close()

    def test_geometry_is_remembered(self):
        if os.path.exists(STATE_FILE):
            os.unlink(STATE_FILE)
        # The page reports its width whenever it changes: once it has seen
        # the new one, the shell has had the window's new size.
        self.site.pages["/"] = hosted_page(script=(
            "addEventListener('resize', function () { fetch('/width?' + innerWidth); });"))
        with Shell(EXE) as shell:
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            subprocess.run(["xdotool", "windowmove", main, "150", "120"], check=True)
            subprocess.run(["xdotool", "windowsize", main, "1200", "760"], check=True)
            self.assertTrue(wait_for(lambda: window_size(main) == (1200, 760), 5))
            self.assertTrue(wait_for(lambda: "/width?1200" in self.site.requests, 10),
                            self.site.requests)
            moved = window_geometry(main)
        self.assertEqual(shell.proc.returncode, 0)
        with open(STATE_FILE) as f:
            state = json.load(f)
        self.assertEqual(list(state.keys()), ["main"])
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (1200, 760))

        with Shell(EXE):
            splash = wait_for(lambda: window_with_role(SPLASH), 20)
            self.assertIsNotNone(splash)
            # The splash is centred whatever the main window remembers.
            width, height = SPLASH_SIZE
            self.assertEqual(window_geometry(splash),
                             ((1920 - width) // 2, (1080 - height) // 2, width, height))
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            self.assertTrue(wait_for(lambda: window_geometry(main) == moved, 5),
                            "main did not come back where it was: %s, not %s"
                            % (window_geometry(main), moved))

    def test_position_on_a_missing_monitor_is_not_applied(self):
        os.makedirs(os.path.dirname(STATE_FILE), exist_ok=True)
        entry = {"width": 1150, "height": 720, "x": 9000, "y": 9000, "prev_x": 9000,
                 "prev_y": 9000, "maximized": False, "visible": True, "decorated": True,
                 "fullscreen": False}
        with open(STATE_FILE, "w") as f:
            json.dump({"main": entry}, f)
        with Shell(EXE):
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main)
            self.assertTrue(wait_for(lambda: window_size(main) == (1150, 720), 5),
                            "the remembered size was not applied: %s" % (window_size(main),))
            x, y, _, _ = window_geometry(main)
            self.assertTrue(0 <= x < 1920 and 0 <= y < 1080, (x, y))


class TwoUsers(unittest.TestCase):
    """Two users of one machine: each has a running copy of their own, with
    hand-off, and neither can take the other's socket name."""

    def setUp(self):
        self.site = app_site()
        self.enterContext(HttpsHosts({HOST: self.site}))
        self.user = self.enterContext(OtherUser())

    def as_other(self, args, env, **kwargs):
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=60,
                              **self.user.run_args(), **kwargs)

    @staticmethod
    def colour_of(wid):
        # The two main windows overlap and nothing composites them here: the
        # one looked at comes to the top first, and draws itself again there
        # (every caller asks until the colour is right).
        subprocess.run(["xdotool", "windowraise", wid], check=True)
        return window_colour(wid, 640, 420)

    @staticmethod
    def main_window_of(shell):
        for wid, role in shell_windows():
            if role == MAIN and window_pid(wid) == shell.proc.pid:
                return wid
        return None

    def test_each_user_has_a_running_copy_with_its_own_hand_off(self):
        runtime = "/tmp/zv-other-runtime"
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chown(runtime, OtherUser.UID, OtherUser.UID)
        theirs_env = self.user.env({"XDG_RUNTIME_DIR": runtime})
        try:
            with Shell(EXE) as mine, Shell(EXE, env=theirs_env, whole_env=True,
                                           popen=self.user.run_args()) as theirs:
                my_main = wait_for(lambda: self.main_window_of(mine), 40)
                their_main = wait_for(lambda: self.main_window_of(theirs), 40)
                self.assertIsNotNone(my_main, "my copy did not show its window")
                self.assertIsNotNone(their_main, "the other user's launch handed off to mine")
                # Mine in a folder of my own in my home (no runtime folder
                # here), theirs in their runtime folder.
                self.assertTrue(os.path.exists(rendezvous(IDENTIFIER, 0)))
                self.assertEqual(os.stat(os.path.dirname(rendezvous(IDENTIFIER, 0))).st_mode & 0o777,
                                 0o700)
                self.assertTrue(os.path.exists(rendezvous(IDENTIFIER, runtime=runtime)))

                second = self.as_other([EXE, "duvidozad://chat/7"], theirs_env)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertTrue(wait_for(lambda: self.colour_of(their_main) == "#336633", 15),
                                self.site.requests)
                second = subprocess.run([EXE, "duvidozad://chat/42"], env=shell_env(),
                                        capture_output=True, timeout=30)
                self.assertEqual(second.returncode, 0)
                self.assertTrue(wait_for(lambda: self.colour_of(my_main) == "#333366", 15),
                                self.site.requests)
                self.assertTrue(wait_for(lambda: self.colour_of(their_main) == "#336633", 5),
                                "my link reached the other user's window")
                self.assertEqual([role for _wid, role in shell_windows()], [MAIN, MAIN])
                self.assertIsNone(mine.proc.poll())
                self.assertIsNone(theirs.proc.poll())
        finally:
            shutil.rmtree(runtime, ignore_errors=True)

    def test_another_user_cannot_take_the_name_first(self):
        # Without a runtime folder, the name my copy listens under is in my
        # home, where the other user can make nothing: the folder, and a
        # socket listening in it, cannot be set up for my copy to hand off to.
        squat = os.path.dirname(SOCKET)
        shutil.rmtree(squat, ignore_errors=True)
        squatter = self.as_other(
            ["/usr/bin/python3", "-c",
             "import os, sys\n"
             "try:\n"
             "    os.makedirs(sys.argv[1]); print('made')\n"
             "except OSError as e:\n"
             "    print('refused', e.errno)\n",
             squat], self.user.env())
        self.assertTrue(squatter.stdout.startswith("refused"), squatter.stdout + squatter.stderr)
        self.assertFalse(os.path.exists(squat))
        # So my copy listens there, in a folder of its own, and a second
        # launch of mine hands off to it.
        with Shell(EXE) as mine:
            my_main = wait_for(lambda: self.main_window_of(mine), 40)
            self.assertIsNotNone(my_main)
            self.assertTrue(wait_for(lambda: os.path.exists(SOCKET), 5))
            st = os.stat(squat)
            self.assertEqual((st.st_uid, st.st_mode & 0o777), (0, 0o700))
            second = subprocess.run([EXE, "duvidozad://chat/42"], env=shell_env(),
                                    capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0)
            self.assertTrue(wait_for(lambda: self.colour_of(my_main) == "#333366", 15),
                            self.site.requests)
            self.assertIsNone(mine.proc.poll())


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
