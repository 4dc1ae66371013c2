"""The demo flavour against the demo app it ships with: the app sees the
desktop marker, a duvidozad:// link lands on its page whether it starts the
shell or is handed over by a second launch, the demo server's stop endpoint
ends it, and scripts/demo refuses a taken port and leaves nothing running when
it is interrupted."""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.displays import Display  # noqa: E402
from harness.shell import Shell, shell_env  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from harness.x11 import MAIN, window_with_role  # noqa: E402

EXE = sys.argv.pop(1)
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SERVER = os.path.join(ROOT, "examples", "hosted-app-server.py")
PORT = 8917
MARKER = "DuvIdozadDesktop/2.0"


def port_answers():
    try:
        urllib.request.urlopen("http://127.0.0.1:%d/__demo/info" % PORT, timeout=1).read()
        return True
    except OSError:
        return False


class DemoServer:
    def __init__(self, log):
        self.log = log
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", str(PORT), "--log",
                                      self.log, "--shell", EXE], stderr=subprocess.PIPE)
        if not wait_for(port_answers, 10):
            raise RuntimeError("the demo server did not come up")
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stderr.close()

    def seen(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]


def processes_running(program):
    """Processes that run `program`, directly or through an interpreter."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if program in argv[:2]:
            found.append((pid, " ".join(argv)))
    return found


class DemoApp(unittest.TestCase):
    def setUp(self):
        self.log = os.path.join(os.environ.get("ZV_SANDBOX", "/tmp"), "demo-seen.jsonl")
        if os.path.exists(self.log):
            os.unlink(self.log)

    def test_marker_and_a_handed_over_link(self):
        with DemoServer(self.log) as server, Shell(EXE) as shell:
            first = {"path": "/", "marker": MARKER}
            self.assertTrue(wait_for(lambda: first in server.seen(), 30), server.seen())
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30),
                                 "the demo app was never revealed")
            second = subprocess.run([EXE, "duvidozad://chat/42?tab=files#top"], env=shell_env(),
                                    capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0)
            routed = {"path": "/chat/42?tab=files", "marker": MARKER}
            self.assertTrue(wait_for(lambda: routed in server.seen(), 15), server.seen())
            self.assertIsNone(shell.proc.poll())

    def test_a_link_that_starts_the_shell_is_routed(self):
        with DemoServer(self.log) as server, Shell(EXE, ["duvidozad://settings/"]):
            routed = {"path": "/settings", "marker": MARKER}
            self.assertTrue(wait_for(lambda: routed in server.seen(), 30), server.seen())

    def test_stop_endpoint_ends_the_server_and_a_taken_port_is_refused(self):
        with DemoServer(self.log) as server:
            taken = subprocess.run([sys.executable, SERVER, "--port", str(PORT)],
                                   capture_output=True, text=True, timeout=20)
            self.assertEqual(taken.returncode, 3)
            self.assertIn("port %d" % PORT, taken.stderr)
            request = urllib.request.Request("http://127.0.0.1:%d/__demo/stop" % PORT,
                                             method="POST")
            self.assertEqual(urllib.request.urlopen(request, timeout=5).status, 200)
            self.assertEqual(server.proc.wait(timeout=10), 0)
        self.assertFalse(port_answers())

    def test_demo_script_refuses_a_taken_port(self):
        blocker = socket.socket()
        # Earlier tests may leave the port in TIME_WAIT; listening is what takes it.
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("127.0.0.1", PORT))
        blocker.listen()
        try:
            run = subprocess.run([os.path.join(ROOT, "scripts", "demo")], capture_output=True,
                                 text=True, timeout=120, env=shell_env())
        finally:
            blocker.close()
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("port %d on localhost is taken" % PORT, run.stderr)

    def test_demo_script_leaves_nothing_behind(self):
        # Ctrl-C in a terminal reaches the whole foreground group, so the shell
        # may end first; a signal to the script alone (a closed terminal, a
        # kill) leaves the ending of the server and the shell to the script.
        endings = [("Ctrl-C", lambda pid: os.killpg(pid, signal.SIGINT)),
                   ("SIGTERM to the script", lambda pid: os.kill(pid, signal.SIGTERM))]
        for name, end in endings:
            with self.subTest(name):
                self.run_demo_and_end_it(end)

    def run_demo_and_end_it(self, end):
        # Its output goes to a file: a full pipe would stall it.
        output = tempfile.TemporaryFile()
        demo = subprocess.Popen([os.path.join(ROOT, "scripts", "demo")], env=shell_env(),
                                stdout=output, stderr=subprocess.STDOUT, start_new_session=True)

        def said():
            output.seek(0)
            return output.read().decode(errors="replace")[-3000:]

        try:
            wait_for(lambda: demo.poll() is not None or port_answers(), 300)
            self.assertTrue(port_answers(), "scripts/demo never served the app\n" + said())
            self.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 40),
                                 "scripts/demo never showed the app\n" + said())
            end(demo.pid)
            demo.wait(timeout=30)
        finally:
            if demo.poll() is None:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
            output.close()
        self.assertFalse(port_answers())
        self.assertTrue(wait_for(lambda: not processes_running(EXE) and
                                 not processes_running(SERVER), 10),
                        processes_running(EXE) + processes_running(SERVER))


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
