"""Black-box checks of what the hosted app gets as a browser tab would: its
web process runs in a sandbox that keeps the user's files out of its reach,
and where no sandbox can be made the shell says so and shows no page; a
renderer that dies is replaced and the app requested again, one that keeps
dying leaves the window on the offline page, which retries; a sign-in popup
opened from a click talks back to its opener and closes; links that ask for a
new window go to the desktop's launcher."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import quote

from harness.checks import check_crash_reload
from harness.displays import Display
from harness.hosts import REPORT_VISIBILITY, HttpsHosts, Site, hosted_page
from harness.processes import comm_of, parent_of, web_processes
from harness.sandbox import SANDBOX
from harness.shell import Shell, launcher_log
from harness.waiting import holds_for, wait_for
from harness.x11 import (MAIN, POPUP_PREFIX, shell_windows, window_colour, window_size,
                         window_with_role, windows_named)

EXE = sys.argv.pop(1) if __name__ == "__main__" else None
HOST = "app.zarvio.test"
SIGN_IN = "login.idp-signin.net"
OFFLINE_COLOUR = "#FAFAF7"
POPUP_SIZE = (480, 600)


OPENER = """<!doctype html><html><head><title>Hosted</title>
<style>html,body{margin:0;height:100%;background:#1e5a3c}</style></head>
<body><script>
var clicks = 0;
document.body.addEventListener('click', function () {
  clicks += 1;
  var opened = window.open(clicks === 1 ? 'https://login.idp-signin.net/popup'
                                        : 'https://elsewhere.example/ad',
                           'signin', 'width=480,height=600');
  fetch('/report?opened=' + (opened !== null));
});
window.addEventListener('message', function (e) {
  fetch('/report?got=' + encodeURIComponent(e.data) + '&from=' + encodeURIComponent(e.origin));
});
</script></body></html>"""

POPUP = """<!doctype html><html><body style="background:#333366"><script>
fetch('/report?opener=' + !!window.opener);
window.opener.postMessage('signed-in', 'https://app.zarvio.test');
setTimeout(function () { window.close(); }, 1500);
</script></body></html>"""


# Two links that fill the page, one above the other, both asking for a new
# window: a web page of another host and a mail address.
NEW_WINDOW_LINKS = """<!doctype html><html><head><title>Hosted</title><style>
html,body{margin:0;height:100%}
a{display:block;height:50%;background:#1e5a3c}
a+a{background:#333366}
</style></head><body>
<a target="_blank" href="https://elsewhere.example/shared?doc=1">a shared link</a>
<a target="_blank" href="mailto:someone@elsewhere.example">mail</a>
</body></html>"""


IDENTIFIER = "test.zarvio.e2eshell"


def popup_window():
    return next((wid for wid, role in shell_windows() if role.startswith(POPUP_PREFIX)), None)


class Sandboxed(unittest.TestCase):
    def test_the_apps_web_process_runs_in_a_sandbox_without_the_users_files(self):
        home = os.environ["HOME"]
        documents = os.path.join(home, "Documents")
        os.makedirs(documents, exist_ok=True)
        secret = os.path.join(documents, "secret.txt")
        with open(secret, "w") as f:
            f.write("the user's own")
        # What the shell keeps for the user: the sign-in store and the
        # answers it remembers.
        data = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
        os.makedirs(data, exist_ok=True)
        kept = os.path.join(data, "permissions.json")
        with open(kept, "w") as f:
            f.write("{}")
        # The page runs its script: the sandbox does not stop the app.
        site = Site({"/": hosted_page(script="fetch('/report?ran')"),
                     "/report": (200, "text/plain", b"ok")})
        try:
            with HttpsHosts({HOST: site}), Shell(EXE) as shell:
                self.assertTrue(wait_for(lambda: "/report?ran" in site.requests, 40),
                                site.requests)
                renderers = web_processes(shell.proc.pid)
                self.assertTrue(renderers, "no web process")
                cookies = os.path.join(data, "cookies.sqlite")
                self.assertTrue(os.path.exists(cookies))
                own_mounts = os.readlink("/proc/self/ns/mnt")
                for pid in renderers:
                    # Started by bubblewrap, in a mount namespace of its own...
                    self.assertEqual(comm_of(parent_of(pid)), "bwrap", pid)
                    self.assertNotEqual(os.readlink("/proc/%d/ns/mnt" % pid), own_mounts)
                    # ...whose file system has the system's libraries but
                    # neither the user's files nor what the shell keeps
                    # (WebKit may bind a folder of its own from there).
                    root = "/proc/%d/root" % pid
                    self.assertTrue(os.path.exists(root + "/usr/lib"), pid)
                    for hidden in (secret, documents, cookies, kept):
                        self.assertFalse(os.path.exists(root + hidden), hidden)
                self.assertIn("/report?ran", site.requests)
        finally:
            shutil.rmtree(documents, ignore_errors=True)
            os.unlink(kept)

    def test_where_no_sandbox_can_be_made_no_page_runs_and_the_shell_says_so(self):
        # bubblewrap as a system without user namespaces leaves it, bound over
        # the real one in this sandbox's own mounts.
        fake = tempfile.NamedTemporaryFile("w", prefix="bwrap-", dir=SANDBOX, delete=False)
        fake.write("#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n")
        fake.close()
        os.chmod(fake.name, 0o755)
        subprocess.run(["mount", "--bind", fake.name, "/usr/bin/bwrap"], check=True)
        site = Site({"/": hosted_page()})
        try:
            with HttpsHosts({HOST: site}):
                with Shell(EXE) as shell:
                    dialog = wait_for(lambda: windows_named("The Zarvio"), 30)
                    self.assertTrue(dialog, "no dialog told the user: %s" % shell.log())
                    # The splash window went before it: the dialog is all there is.
                    self.assertEqual([wid for wid, _role in shell_windows()], dialog,
                                     "the splash window stayed")
                    self.assertEqual(web_processes(shell.proc.pid), [])
                    subprocess.run(["xdotool", "windowfocus", "--sync", dialog[0]], check=True)
                    subprocess.run(["xdotool", "key", "Return"], check=True)
                    self.assertEqual(shell.proc.wait(timeout=20), 101)
                    log = shell.log()
                    self.assertEqual(log.count("web pages cannot run in their sandbox here (bwrap: "
                                               "setting up uid map: Permission denied)"), 1, log)
                    self.assertIn("error while running The Zarvio: the sandbox for web pages "
                                  "cannot start: bwrap: setting up uid map: Permission denied", log)
                self.assertEqual(site.requests, [], "a page ran without its sandbox")

                # The user who sets WebKit's own switch gets the pages
                # unconfined, and the log says so.
                with Shell(EXE, env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}) as shell:
                    self.assertTrue(wait_for(lambda: "/" in site.requests, 40), shell.log())
                    self.assertIn("web pages run without their sandbox: "
                                  "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set", shell.log())
        finally:
            subprocess.run(["umount", "/usr/bin/bwrap"], check=False)
            os.unlink(fake.name)


class HostedApp(unittest.TestCase):
    def test_a_killed_renderer_comes_back_and_one_that_keeps_dying_shows_the_offline_page(self):
        def offline_shown():
            main = window_with_role(MAIN)
            return main and window_colour(main, 640, 60) == OFFLINE_COLOUR

        site = Site({"/": hosted_page(script=REPORT_VISIBILITY)})
        with HttpsHosts({HOST: site}):
            check_crash_reload(self, EXE, site, offline_shown=offline_shown)

    def test_a_sign_in_popup_talks_to_its_opener_and_closes(self):
        site = Site({"/": (200, "text/html", OPENER.encode()),
                     "/report": (200, "text/plain", b"ok")})
        sign_in = Site({"/popup": (200, "text/html", POPUP.encode()),
                        "/report": (200, "text/plain", b"ok")})
        with HttpsHosts({HOST: site, SIGN_IN: sign_in}), Shell(EXE):
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main, "main window never shown")
            os.system("xdotool mousemove 960 540 click 1")
            popup = wait_for(popup_window, 15)
            self.assertIsNotNone(popup, "no popup: %s" % shell_windows())
            self.assertEqual(window_size(popup), POPUP_SIZE)
            self.assertIn("/report?opened=true", site.requests)
            self.assertTrue(wait_for(lambda: "/report?opener=true" in sign_in.requests, 10),
                            sign_in.requests)
            got = "/report?got=signed-in&from=" + quote("https://" + SIGN_IN, safe="")
            self.assertTrue(wait_for(lambda: got in site.requests, 10), site.requests)
            self.assertTrue(wait_for(lambda: popup_window() is None, 10),
                            "the popup did not close")
            # Another address from the same click goes to the browser; the
            # page's window.open gets no window for it.
            os.system("xdotool mousemove 960 540 click 1")
            self.assertTrue(wait_for(
                lambda: "https://elsewhere.example/ad" in launcher_log(), 10), launcher_log())
            self.assertTrue(wait_for(lambda: "/report?opened=false" in site.requests, 10),
                            site.requests)
            self.assertEqual(shell_windows(), [(main, MAIN)])

    def test_new_window_links_reach_the_launcher_and_the_app_stays(self):
        site = Site({"/": (200, "text/html", NEW_WINDOW_LINKS.encode())})
        with HttpsHosts({HOST: site}), Shell(EXE):
            main = wait_for(lambda: window_with_role(MAIN), 30)
            self.assertIsNotNone(main, "main window never shown")
            # The main window is centred on the 1920 x 1080 screen: the
            # first link is in the upper half of its page, the mail link
            # in the lower.
            os.system("xdotool mousemove 960 300 click 1")
            self.assertTrue(wait_for(
                lambda: "https://elsewhere.example/shared?doc=1" in launcher_log(), 10),
                launcher_log())
            os.system("xdotool mousemove 960 850 click 1")
            self.assertTrue(wait_for(
                lambda: "mailto:someone@elsewhere.example" in launcher_log(), 10),
                launcher_log())
            # The app stays on its page, in its one window, for as long as a
            # wrong load or window would take to show.
            self.assertTrue(holds_for(lambda: site.requests.count("/") == 1 and
                                      shell_windows() == [(main, MAIN)], 1),
                            (site.requests, shell_windows()))
            self.assertEqual(window_colour(main, 640, 200), "#1E5A3C")


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
