"""Black-box checks of what the hosted application (a remote https page in
the main window) can reach: the desktop marker, the bridge's refusals, a
forged invoke key, and links diverted by the link-click script."""

import json
import sys
import unittest
import urllib.parse

from harness.displays import Display
from harness.hosts import HttpsHosts, Site
from harness.shell import Shell, launcher_log
from harness.waiting import wait_for
from harness.x11 import MAIN, window_with_role

EXE = sys.argv.pop(1)
HOST = "app.zarvio.test"

PROBE = r"""
(async function () {
  var r = {};
  r.markerFirst = window.__zvMarkerAtStart;
  var B = window.__zvBridge;
  r.hasBridge = !!B;
  async function attempt(name, cmd, args) {
    try { r[name] = {ok: await B.invoke(cmd, args)}; } catch (e) { r[name] = {err: String(e)}; }
  }
  await attempt('listen', 'core.event::listen', {event: 'deep-link://new-url', handler: 1});
  await attempt('open_url', 'opener::open_url', {url: 'https://example.org/'});
  await attempt('version', 'core.app::version', {});
  await attempt('unknown', 'no_such_command', {});
  var replied = false;
  try {
    var p = window.webkit.messageHandlers.zvbridge.postMessage(
        JSON.stringify({key: '0123456789abcdef0123456789abcdef', cmd: 'core.app::version', args: {}}));
    p.then(function () { replied = true; }, function () { replied = true; });
  } catch (e) { r.forgedThrew = String(e); }
  var frame = document.createElement('iframe');
  frame.srcdoc = '<p>inner</p>';
  document.body.appendChild(frame);
  await new Promise(function (res) { frame.onload = res; setTimeout(res, 2000); });
  r.frameMarker = String(frame.contentWindow.__DUVIDOZAD_DESKTOP__);
  await new Promise(function (res) { setTimeout(res, 2000); });
  r.forgedReplied = replied;
  // A new-window link is diverted to the opener (and refused); a plain one is
  // left to the navigation rule.
  document.getElementById('blank').click();
  await new Promise(function (res) { setTimeout(res, 500); });
  await fetch('/report?' + encodeURIComponent(JSON.stringify(r)));
  document.getElementById('plain').click();
})();
"""

PAGE = ("<!doctype html><html><head><script>window.__zvMarkerAtStart = "
        "window.__DUVIDOZAD_DESKTOP__;</script></head><body>"
        "<a id='blank' target='_blank' href='https://elsewhere.example/blank'>blank</a>"
        "<a id='plain' href='https://elsewhere.example/plain'>plain</a>"
        "<script>" + PROBE + "</script></body></html>")


class Bridge(unittest.TestCase):
    def test_hosted_page_is_refused_everything(self):
        site = Site({"/": (200, "text/html", PAGE.encode()),
                     "/report": (200, "text/plain", b"ok")})
        with HttpsHosts({HOST: site}), Shell(EXE):
            report = wait_for(
                lambda: next((p for p in site.requests if p.startswith("/report?")), None), 40)
            self.assertIsNotNone(report, site.requests)
            r = json.loads(urllib.parse.unquote(report.split("?", 1)[1]))
            self.assertEqual(r["markerFirst"], "DuvIdozadDesktop/2.0")
            self.assertEqual(r["frameMarker"], "undefined")
            self.assertTrue(r["hasBridge"])
            self.assertEqual(r["listen"], {"err": "Command core.event::listen not allowed by ACL"})
            self.assertEqual(r["open_url"], {"err": "Command opener::open_url not allowed by ACL"})
            self.assertEqual(r["version"], {"err": "Command core.app::version not allowed by ACL"})
            self.assertEqual(r["unknown"], {"err": "Command no_such_command not found"})
            self.assertFalse(r["forgedReplied"], "a forged key got a reply")
            self.assertTrue(wait_for(
                lambda: "https://elsewhere.example/plain" in launcher_log(), 10))
            self.assertNotIn("https://elsewhere.example/blank", launcher_log())
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 20))


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
