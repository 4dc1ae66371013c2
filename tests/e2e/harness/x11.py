"""The shell's windows as the X server shows them, to tools outside the
process. Every window of the shell has its class (WM_CLASS, from the
program's name); the shell's own windows carry their label as their role
(WM_WINDOW_ROLE): the splash, the main window, the popups a page opens.
Sizes and colours are read from the screen, never used to find a window."""

import subprocess
import threading

# The class the shell gives every window of its own.
SHELL_CLASS = "duvidozad-desktop"
# The roles of the shell's windows: the labels it gives them.
SPLASH = "splashscreen"
MAIN = "main"
POPUP_PREFIX = "popup-"
# The sizes the shell opens the splash and, with no remembered geometry, the
# main window at.
SPLASH_SIZE = (460, 340)
MAIN_SIZE = (1280, 840)


def _xprop_text(wid, name):
    """The value of a text property of a window, or "" when it has none (or
    the window has gone)."""
    out = subprocess.run(["xprop", "-id", wid, name], capture_output=True, text=True).stdout
    if "=" not in out:
        return ""
    return out.split("=", 1)[1].strip().strip('"')


def window_role(wid):
    return _xprop_text(wid, "WM_WINDOW_ROLE")


def shell_windows():
    """(id, role) of every mapped top-level window of the shell, the role ""
    for a window without one (a dialog)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                          "^%s$" % SHELL_CLASS], capture_output=True, text=True).stdout
    return [(wid, window_role(wid)) for wid in out.split()]


def window_with_role(role):
    """The mapped window of the shell with this role, or None."""
    return next((wid for wid, r in shell_windows() if r == role), None)


def windows_named(name):
    """The mapped windows whose title is `name`."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                         capture_output=True, text=True).stdout
    return out.split()


def window_info(wid):
    """What xwininfo says of a window, as a mapping of its "Name: value"
    lines (an empty one for a window that has gone)."""
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    fields = {}
    for line in info.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            fields[k.strip()] = v.strip()
    return fields


def window_geometry(wid):
    """(x, y, width, height) of a window on the screen, or None when it has
    gone."""
    fields = window_info(wid)
    if "Width" not in fields:
        return None
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def window_size(wid):
    geometry = window_geometry(wid)
    return geometry[2:] if geometry else None


def window_pid(wid):
    """The process that owns a window, as the window says (_NET_WM_PID)."""
    out = subprocess.run(["xdotool", "getwindowpid", wid], capture_output=True, text=True).stdout
    return int(out) if out.strip().isdigit() else None


def window_colour(wid, x, y):
    """The colour of one pixel of a window, as '#RRGGBB'."""
    out = subprocess.run(["import", "-window", wid, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"],
                         capture_output=True, text=True).stdout
    for token in out.split():
        if token.startswith("#") and len(token) >= 7:
            return token[:7].upper()
    return None


def window_manager_running():
    """Whether a window manager has taken the screen (it names its check
    window on the root window)."""
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                         text=True).stdout
    return "window id #" in out


class PropertyWatch:
    """Every value one text property of a window takes while the watch runs
    (such as _NET_STARTUP_ID, which the toolkit may set and clear again)."""

    def __init__(self, wid, name):
        self.wid = wid
        self.name = name
        self.values = []
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen(["xprop", "-spy", "-id", self.wid, self.name],
                                     stdout=subprocess.PIPE, text=True)
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # xprop prints the property as it stands once it is listening; a
        # change made before that would be missed.
        if not self.ready.wait(10):
            raise RuntimeError("xprop did not start watching")
        return self

    def _read(self):
        for line in self.proc.stdout:
            self.ready.set()
            if "=" in line:
                self.values.append(line.split("=", 1)[1].strip().strip('"'))

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.thread.join(timeout=10)
        self.proc.stdout.close()
