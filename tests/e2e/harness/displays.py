"""The display a test's shells draw on: a virtual X server, or a headless
Wayland compositor. Either one sets this process's environment while it
lasts, so that every shell started meanwhile finds it."""

import os
import shutil
import subprocess
import tempfile

from harness.waiting import wait_for


class Display:
    """A virtual X server for the shells started inside."""

    def __init__(self, number=91):
        self.number = number
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["Xvfb", ":%d" % self.number, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % self.number), 10):
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":%d" % self.number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class WaylandDisplay:
    """A headless Wayland compositor (weston, drawing in memory) in place of
    the X server: a shell started inside finds WAYLAND_DISPLAY and no DISPLAY,
    so its toolkit runs as a native Wayland client. The compositor's folder
    is XDG_RUNTIME_DIR meanwhile, as in a Wayland session."""

    def __init__(self, name="wayland-zv"):
        self.name = name
        self.proc = None
        self.saved = {}

    def __enter__(self):
        self.runtime = tempfile.mkdtemp(prefix="zv-wayland-")
        self.log = open(os.path.join(self.runtime, "weston.log"), "w")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        # --debug lets the screenshot client in; the pixman renderer draws
        # what it captures.
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1920",
             "--height=1080", "--idle-time=0", "--debug", "--socket=" + self.name],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_for(lambda: os.path.exists(os.path.join(self.runtime, self.name)), 15):
            self.__exit__(None, None, None)
            raise RuntimeError("weston did not start")
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            self.saved[key] = os.environ.pop(key, None)
        os.environ.update({"WAYLAND_DISPLAY": self.name, "XDG_RUNTIME_DIR": self.runtime})
        return self

    def screenshot(self, path):
        """Saves the compositor's whole output as a PNG file."""
        before = set(os.listdir(self.runtime))
        subprocess.run(["weston-screenshooter"], cwd=self.runtime, env=dict(os.environ),
                       capture_output=True, timeout=30)
        made = [f for f in set(os.listdir(self.runtime)) - before if f.endswith(".png")]
        if made:
            shutil.move(os.path.join(self.runtime, made[0]), path)
        return bool(made)

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.log.close()
        for key, value in self.saved.items():
            os.environ.pop(key, None)
            if value is not None:
                os.environ[key] = value
        shutil.rmtree(self.runtime, ignore_errors=True)
