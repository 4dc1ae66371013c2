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


def shell_env(extra=None):
    env = dict(os.environ)
    env.update({
        "NO_AT_BRIDGE": "1",
        "ASAN_OPTIONS": "detect_leaks=0",
        "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
        "ZV_LAUNCHER_LOG": os.path.join(SANDBOX, "launcher.log"),
    })
    env.update(extra or {})
    return env


class Shell:
    """The shell under test, started fresh; ended on exit."""

    def __init__(self, exe, args=(), env=None):
        self.exe = exe
        self.args = list(args)
        self.env = shell_env(env)
        self.proc = None
        self.started = None

    def __enter__(self):
        self.started = time.monotonic()
        # The shell's own output goes to a file so that a full pipe can never
        # stall it; a failing test prints it.
        self.output = tempfile.NamedTemporaryFile(prefix="shell-", suffix=".log", delete=False)
        self.proc = subprocess.Popen([self.exe] + self.args, env=self.env,
                                     stdout=self.output, stderr=subprocess.STDOUT)
        return self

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


def visible_windows():
    """(id, width, height) of every mapped top-level window of the shell."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^The Zarvio\\.$"],
                         capture_output=True, text=True).stdout.split()
    found = []
    for wid in out:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip()] = v.strip()
        if fields.get("Map State") != "IsViewable":
            continue
        found.append((wid, int(fields.get("Width", 0)), int(fields.get("Height", 0))))
    return found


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


def launcher_log():
    path = os.path.join(SANDBOX, "launcher.log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


def window_geometry(wid):
    """(x, y, width, height) of a window on the screen."""
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    fields = {}
    for line in info.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            fields[k.strip()] = v.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def hosted_page(colour="#1E5A3C", script=""):
    body = ("<!doctype html><html><head><title>Hosted</title>"
            "<style>html,body{margin:0;height:100%%;background:%s}</style></head>"
            "<body><script>%s</script></body></html>" % (colour.lower(), script))
    return (200, "text/html", body.encode())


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
    """The shells running from `exe`, without the watcher an update leaves
    while the new build starts."""
    return [pid for pid, args in processes(exe) if "--watch-update" not in args]
