"""Helpers for the black-box tests of the shell: local HTTPS hosts, an X
server, the shell process and what can be seen of its windows from outside.
Everything runs inside tests/e2e/sandbox; nothing leaves loopback."""

import http.server
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time

SANDBOX = os.environ.get("ZV_SANDBOX", "")
SPLASH_SIZE = (460, 340)
MAIN_SIZE = (1280, 840)


class Site:
    """What one test host answers: a map from path to (status, type, body) or
    (status, type, body, [(header, value)...])."""

    def __init__(self, pages=None):
        self.pages = dict(pages or {})
        self.requests = []
        # (path, Cookie header or None) of every request, in order.
        self.cookies = []

    def answer(self, path, headers=None):
        self.requests.append(path)
        self.cookies.append((path, headers.get("Cookie") if headers else None))
        bare = path.split("?", 1)[0]
        if bare in self.pages:
            page = self.pages[bare]
            return page() if callable(page) else page
        return (404, "text/plain", b"not found")


class HttpsHosts:
    """Serves several test host names on 127.0.0.1:443, one certificate per
    name (chosen by SNI), each signed by the sandbox's test CA."""

    def __init__(self, sites, certificates=None):
        self.sites = sites
        # Host name -> name of the certificate it presents (its own by default).
        self.certificates = certificates or {}
        self.server = None
        self.thread = None

    def start(self):
        contexts = {}
        for host in self.sites:
            cert = self.certificates.get(host, host)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(os.path.join(SANDBOX, cert + ".pem"),
                                os.path.join(SANDBOX, cert + ".key"))
            contexts[host] = ctx
        default = next(iter(contexts.values()))

        def pick(sock, name, _ctx):
            if name in contexts:
                sock.context = contexts[name]

        default.sni_callback = pick
        sites = self.sites

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                host = (self.headers.get("Host") or "").split(":")[0]
                site = sites.get(host)
                extra = []
                if site is None:
                    status, ctype, body = 421, "text/plain", b"unknown host"
                else:
                    status, ctype, body, *rest = site.answer(self.path, self.headers)
                    extra = rest[0] if rest else []
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                for name, value in extra:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
        self.server.socket = default.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


class Display:
    """A virtual X server for the shells started inside."""

    def __init__(self, number=91):
        self.number = number
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["Xvfb", ":%d" % self.number, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % self.number):
            if time.time() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)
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


def rendezvous(identifier, uid=0, runtime=None, home=None):
    """Where a shell of user `uid` listens for hand-offs: its runtime folder
    when it has one, else a folder of its own in the cache folder of its home
    (this process's HOME unless `home` says)."""
    stem = identifier.replace(".", "_").replace("-", "_")
    folder = runtime or os.path.join(home or os.environ["HOME"], ".cache", "%s-%d" % (stem, uid))
    return os.path.join(folder, stem + "_si.sock")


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


def shell_env(extra=None):
    env = dict(os.environ)
    env.update({
        "NO_AT_BRIDGE": "1",
        "ASAN_OPTIONS": "detect_leaks=0",
        "ZV_LAUNCHER_LOG": os.path.join(SANDBOX, "launcher.log"),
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
        # stall it; a failing test prints it.
        self.output = tempfile.NamedTemporaryFile(prefix="shell-", suffix=".log", delete=False)
        self.proc = subprocess.Popen([self.exe] + self.args, env=self.env,
                                     stdout=self.output, stderr=subprocess.STDOUT, **self.popen)
        return self

    def log(self):
        """What the shell has written so far."""
        with open(self.output.name, errors="replace") as f:
            return f.read()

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


def visible_windows():
    """(id, width, height) of every mapped top-level window of the shell."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^The Zarvio\\.$"],
                         capture_output=True, text=True).stdout.split()
    found = []
    for wid in out:
        fields = window_info(wid)
        if fields.get("Map State") != "IsViewable":
            continue
        found.append((wid, int(fields.get("Width", 0)), int(fields.get("Height", 0))))
    return found


def window_pid(wid):
    """The process that owns a window, as the window says (_NET_WM_PID)."""
    out = subprocess.run(["xdotool", "getwindowpid", wid], capture_output=True, text=True).stdout
    return int(out) if out.strip().isdigit() else None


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


def window_of_size(size):
    for wid, w, h in visible_windows():
        if (w, h) == size:
            return wid
    return None


def wait_for(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def window_colour(wid, x, y):
    """The colour of one pixel of a window, as '#RRGGBB'."""
    out = subprocess.run(["import", "-window", wid, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"],
                         capture_output=True, text=True).stdout
    for token in out.split():
        if token.startswith("#") and len(token) >= 7:
            return token[:7].upper()
    return None


def descendants(pid):
    """The process `pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def launcher_log():
    path = os.path.join(SANDBOX, "launcher.log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


def window_geometry(wid):
    """(x, y, width, height) of a window on the screen."""
    fields = window_info(wid)
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def hosted_page(colour="#1E5A3C", script=""):
    body = ("<!doctype html><html><head><title>Hosted</title>"
            "<style>html,body{margin:0;height:100%%;background:%s}</style></head>"
            "<body><script>%s</script></body></html>" % (colour.lower(), script))
    return (200, "text/html", body.encode())


def web_processes(root):
    """The pids of the web content processes below the process `root`."""
    found = []
    for pid in descendants(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(pid)
        except OSError:
            continue
    return found


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def comm_of(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def kill_renderers(shell):
    pids = web_processes(shell.proc.pid)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


def check_crash_reload(test, exe, host="app.zarvio.test", env=None, offline_shown=None):
    """The whole story of a renderer that dies, told by the hosted app's own
    server, so that it holds on any display: `env` names the display (DISPLAY
    or WAYLAND_DISPLAY and GDK_BACKEND); `offline_shown`, when given, is asked
    whether the offline page is on screen."""
    site = Site({"/": hosted_page()})
    hosts = HttpsHosts({host: site})
    hosts.start()
    try:
        with Shell(exe, env=env) as shell:
            test.assertTrue(wait_for(lambda: site.requests.count("/") == 1, 30), site.requests)
            # Past the reveal, the app on screen.
            time.sleep(5)
            test.assertTrue(kill_renderers(shell), "no web process to kill")
            test.assertTrue(wait_for(lambda: site.requests.count("/") == 2, 20),
                            "the hosted app was not requested again: %s" % site.requests)
            test.assertIsNone(shell.proc.poll(), "the shell went with its renderer")
            # It dies again soon: no reload now, the offline page, whose
            # countdown (15 s) brings the app back.
            time.sleep(2)
            killed_at = time.monotonic()
            test.assertTrue(kill_renderers(shell))
            if offline_shown:
                test.assertTrue(wait_for(offline_shown, 10), "no offline page on screen")
            test.assertTrue(wait_for(lambda: site.requests.count("/") == 3, 30),
                            "the offline page never retried: %s" % site.requests)
            test.assertGreater(time.monotonic() - killed_at, 10,
                               "the app was reloaded at once instead of the offline page")
            test.assertIsNone(shell.proc.poll())
    finally:
        hosts.stop()


def compiled_library(name, source):
    """A shared library built from the C `source`, once per sandbox run: small
    stand-ins for the shell's libraries in update archives."""
    folder = os.path.join(SANDBOX or tempfile.gettempdir(), "libraries")
    library = os.path.join(folder, name + ".so")
    if not os.path.exists(library):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".c"), "w") as f:
            f.write(source)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", library, os.path.join(folder, name + ".c")],
                       check=True)
    return library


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


def check_restarted_into_new_build(test, shell, exe, served):
    """The shell ended cleanly to restart after it installed an update, and
    the new build from `exe` took its place: it asked for updates again (the
    `served` count of the update manifest), revealed its main window and
    runs as one new process."""
    test.assertEqual(shell.proc.wait(timeout=20), 0)
    test.assertTrue(wait_for(lambda: served["count"] >= 2, 30))
    test.assertIsNotNone(wait_for(lambda: window_of_size(MAIN_SIZE), 30))
    test.assertTrue(wait_for(lambda: len(shell_pids(exe)) == 1, 10))
    test.assertNotEqual(shell_pids(exe)[0], shell.proc.pid)
