"""A second user of the machine, for what one user's shell must keep from
another's."""

import os
import shutil
import subprocess

from harness.shell import shell_env


class OtherUser:
    """A second user of the machine, known inside the sandbox only: copies of
    /etc/passwd and /etc/group with its entries are bound over the real ones
    in the sandbox's private mounts. Its processes run with its own home."""

    NAME = "zvother"
    UID = 4242

    def __init__(self):
        self.home = "/tmp/zv-other-home"
        self.bound = []

    def __enter__(self):
        for path, line in (("/etc/passwd", "%s:x:%d:%d::%s:/bin/sh\n"),
                           ("/etc/group", "%s:x:%d:\n")):
            copy = "/tmp/zv-other-" + os.path.basename(path)
            with open(path) as f:
                content = f.read()
            fields = (self.NAME, self.UID, self.UID, self.home)[:line.count("%")]
            with open(copy, "w") as f:
                f.write(content + line % fields)
            os.chmod(copy, 0o644)
            subprocess.run(["mount", "--bind", copy, path], check=True)
            self.bound.append(path)
        os.makedirs(self.home, exist_ok=True)
        os.chown(self.home, self.UID, self.UID)
        os.chmod(self.home, 0o700)
        return self

    def env(self, extra=None):
        env = shell_env({"HOME": self.home, "USER": self.NAME, "LOGNAME": self.NAME,
                         "XDG_DATA_HOME": self.home + "/.local/share",
                         "XDG_CONFIG_HOME": self.home + "/.config",
                         "XDG_CACHE_HOME": self.home + "/.cache",
                         "ZV_LAUNCHER_LOG": self.home + "/launcher.log"})
        env.pop("XDG_RUNTIME_DIR", None)
        env.update(extra or {})
        return env

    def run_args(self):
        """Popen arguments that start a process as this user."""
        return {"user": self.UID, "group": self.UID, "extra_groups": []}

    def __exit__(self, *exc):
        for path in reversed(self.bound):
            subprocess.run(["umount", path], check=False)
        shutil.rmtree(self.home, ignore_errors=True)
