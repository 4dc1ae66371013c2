"""Black-box checks of how the main window treats web content: the hosted
application's sign-in (a persistent cookie and local storage) outlives a
restart, and frames of other hosts load as in a browser while the main
frame never shows a page of another host."""

import os
import sys
import unittest

from harness.displays import Display
from harness.hosts import HttpsHosts, Site
from harness.sandbox import SANDBOX
from harness.shell import Shell, launcher_log
from harness.waiting import wait_for

EXE = sys.argv.pop(1)
HOST = "app.zarvio.test"
FOREIGN = "frames.elsewhere.test"
IDENTIFIER = "test.zarvio.e2eshell"
DATA_HOME = os.environ.get("XDG_DATA_HOME", os.path.join(SANDBOX, "home/.local/share"))

# Reports what the page saw of its local storage, then stores a value.
STORAGE_PAGE = b"""<!doctype html><html><body><script>
var before = localStorage.getItem('zv');
localStorage.setItem('zv', 'kept');
fetch('/report?storage=' + encodeURIComponent(String(before)));
</script></body></html>"""

FRAME_PAGE = ("""<!doctype html><html><body>
<a id="go" href="https://%(f)s/clicked">out</a>
<iframe id="frame" src="https://%(f)s/embed"></iframe>
<script>
document.getElementById('frame').onload = function () {
  setTimeout(function () {
    fetch('/report?framed').then(function () {
      document.getElementById('go').click();
      setTimeout(function () {
        location.href = 'https://%(f)s/assigned';
        setTimeout(function () { fetch('/report?still-here'); }, 3000);
      }, 1500);
    });
  }, 1500);
};
</script></body></html>""" % {"f": FOREIGN}).encode()

# Shown only if a foreign page were committed in the main window.
FOREIGN_PAGE = ("""<!doctype html><html><body><script>
fetch('https://%s/report?foreign-shown', {mode: 'no-cors'});
</script></body></html>""" % HOST).encode()


def reports(site):
    return [p for p in site.requests if p.startswith("/report?")]


def stored_locally(value):
    """Whether a local storage database in the shell's data folder holds
    `value` yet, in the database or in its write-ahead log."""
    for folder, _dirs, names in os.walk(os.path.join(DATA_HOME, IDENTIFIER)):
        for name in names:
            if "localstorage" not in name.lower():
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            if value.encode() in data or value.encode("utf-16-le") in data:
                return True
    return False


class WebContent(unittest.TestCase):
    def test_sign_in_outlives_a_restart_and_session_cookies_do_not(self):
        cookies = [("Set-Cookie", "sid=s3cr3t; Max-Age=86400; Secure; HttpOnly; Path=/"),
                   ("Set-Cookie", "visit=1; Secure; Path=/")]
        site = Site({"/": (200, "text/html", STORAGE_PAGE, cookies),
                     "/report": (200, "text/plain", b"ok")})
        with HttpsHosts({HOST: site}):
            with Shell(EXE):
                self.assertTrue(wait_for(lambda: len(reports(site)) >= 1, 40), site.requests)
                self.assertEqual(reports(site)[0], "/report?storage=null")
                # Local storage reaches the disk a moment after it is set.
                self.assertTrue(wait_for(lambda: stored_locally("kept"), 10))
            first = len(site.requests)
            with Shell(EXE):
                self.assertTrue(wait_for(lambda: len(reports(site)) >= 2, 40), site.requests)
                self.assertEqual(reports(site)[1], "/report?storage=kept")
            sent = [c for p, c in site.cookies[first:] if p == "/"]
            self.assertTrue(sent, site.requests)
            self.assertIn("sid=s3cr3t", sent[0] or "")
            self.assertNotIn("visit=1", sent[0] or "", "a session cookie outlived the process")
            # The store belongs to this flavour's identifier, so another
            # flavour of the shell (another identifier) never shares it.
            self.assertTrue(os.path.isfile(os.path.join(DATA_HOME, IDENTIFIER, "cookies.sqlite")))
            self.assertFalse(os.path.exists(os.path.join(DATA_HOME, os.path.basename(EXE))))

    def test_frames_load_and_main_frame_navigations_go_to_the_launcher(self):
        site = Site({"/": (200, "text/html", FRAME_PAGE),
                     "/report": (200, "text/plain", b"ok")})
        foreign = Site({"/embed": (200, "text/html", b"<!doctype html><p>embedded</p>"),
                        "/clicked": (200, "text/html", FOREIGN_PAGE),
                        "/assigned": (200, "text/html", FOREIGN_PAGE)})
        with HttpsHosts({HOST: site, FOREIGN: foreign}):
            with Shell(EXE):
                self.assertTrue(wait_for(lambda: "/report?framed" in site.requests, 40),
                                (site.requests, foreign.requests, launcher_log()))
                # The frame loaded from its own server; nothing went out.
                self.assertIn("/embed", foreign.requests)
                self.assertFalse([u for u in launcher_log() if FOREIGN in u], launcher_log())
                # A link and a location change of the main frame go out, and
                # the window keeps the hosted page, which reports once more.
                self.assertTrue(wait_for(lambda: "/report?still-here" in site.requests, 20),
                                (site.requests, launcher_log()))
                log = launcher_log()
                self.assertIn("https://%s/clicked" % FOREIGN, log)
                self.assertIn("https://%s/assigned" % FOREIGN, log)
                self.assertFalse([u for u in log if u.endswith("/embed")], log)
                self.assertNotIn("/report?foreign-shown", site.requests)


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
