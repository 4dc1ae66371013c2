"""The shell under test as a process: its environment, its output, where it
listens for hand-offs and what its stand-in launcher was asked to open."""

import os
import signal
import subprocess
import tempfile
import time

from harness.sandbox import SANDBOX

# Where the e2e flavour's stand-in for the desktop's launcher
# (tests/e2e/launcher-recorder) writes each address it is given.
LAUNCHER_LOG = os.path.join(SANDBOX, "launcher.log")


def shell_env(extra=None):
    """This process's environment as a shell under test gets it, with `extra`
    added."""
    env = dict(os.environ)
    env.update({
        "NO_AT_BRIDGE": "1",
        "ASAN_OPTIONS": "detect_leaks=0",
        "ZV_LAUNCHER_LOG": LAUNCHER_LOG,
    })
    env.update(extra or {})
    return env


class Shell:
    """The shell under test, started fresh; ended on exit. `env` is the whole
    environment when `whole_env` is set, else what is added to shell_env()'s;
    `popen` goes to Popen as it is (for instance another user's ids)."""

    def __init__(self, exe, args=(), env=None, whole_env=False, popen=None):
        self.exe = exe
        self.args = list(args)
        self.env = dict(env) if whole_env else shell_env(env)
        self.popen = popen or {}
        self.proc = None
        self.started = None

    def __enter__(self):
        self.started = time.monotonic()
        # The shell's own output goes to a file so that a full pipe can never
        # stall it; a failing test prints it. A shell it restarts into writes
        # there too.
        self.output = tempfile.NamedTemporaryFile(prefix="shell-", suffix=".log", delete=False)
        self.proc = subprocess.Popen([self.exe] + self.args, env=self.env,
                                     stdout=self.output, stderr=subprocess.STDOUT, **self.popen)
        return self

    def log(self):
        """What the shell has written so far."""
        with open(self.output.name, errors="replace") as f:
            return f.read()

    def said(self, text):
        """Whether the shell has written `text`, for wait_for."""
        return text in self.log()

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.output.close()
        if exc and exc[0] is not None:
            with open(self.output.name, errors="replace") as f:
                print("--- shell output ---\n" + f.read()[-4000:])
        os.unlink(self.output.name)

    def elapsed(self):
        return time.monotonic() - self.started


def rendezvous(identifier, uid=0, runtime=None, home=None):
    """Where a shell of user `uid` listens for hand-offs: its runtime folder
    when it has one, else a folder of its own in the cache folder of its home
    (this process's HOME unless `home` says)."""
    stem = identifier.replace(".", "_").replace("-", "_")
    folder = runtime or os.path.join(home or os.environ["HOME"], ".cache", "%s-%d" % (stem, uid))
    return os.path.join(folder, stem + "_si.sock")


def launcher_log():
    """Every address handed to the desktop's launcher so far, in order."""
    if not os.path.exists(LAUNCHER_LOG):
        return []
    with open(LAUNCHER_LOG) as f:
        return [line.rstrip("\n") for line in f]
