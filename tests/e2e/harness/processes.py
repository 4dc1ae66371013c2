"""Process trees, read from /proc of the sandbox's own process namespace: the
web processes below a shell, and the processes that run a program."""

import os
import signal
import subprocess


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def comm_of(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def descendants(pid):
    """The process `pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = parent_of(int(entry))
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def web_processes(root):
    """The pids of the web content processes below the process `root`."""
    found = []
    for pid in descendants(root):
        try:
            if comm_of(pid).startswith("WebKitWebProces"):
                found.append(pid)
        except OSError:
            continue
    return found


def kill_web_processes(root):
    """Kills every web content process below `root` as a crash would end it;
    returns their pids."""
    pids = web_processes(root)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


def processes(path):
    """(pid, arguments) of every process whose command line names `path`."""
    out = subprocess.run(["pgrep", "-f", path], capture_output=True, text=True).stdout
    found = []
    for pid in out.split():
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        found.append((int(pid), [a.decode(errors="replace") for a in args]))
    return found


def shell_pids(exe):
    """The processes running from `exe`: the shell, and while an updated
    build starts, the launcher that watches it until its main window shows."""
    return [pid for pid, _args in processes(exe)]
