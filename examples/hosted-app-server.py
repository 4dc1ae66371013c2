#!/usr/bin/env python3
"""The demo's hosted application: serves examples/hosted-app/ on loopback.

Every path that names no file gets index.html, so a link the shell routes to
/chat/42 shows the demo page, which reports where it landed. Two endpoints
exist for the demo alone:

  GET  /__demo/info     the command that starts the shell, for the hand-off line
  GET  /__demo/seen     the page reports its path and the desktop marker it saw
  POST /__demo/stop     the server answers, then ends (exit status 0)

Exit status: 0 after /__demo/stop or a signal, 3 when the port is taken, 2 on
bad arguments.
"""

import argparse
import errno
import http.server
import json
import os
import signal
import socket
import sys
import threading
import urllib.parse

PORT_TAKEN = 3


class DemoServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # A port still in TIME_WAIT from the previous run is not "taken".
    allow_reuse_address = True


class DemoServerV6(DemoServer):
    address_family = socket.AF_INET6


def make_handler(root, shell_command, log, stop):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def end_headers(self):
            # The offline part of the demo must not be hidden by a cached page.
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def send_json(self, status, value):
            body = json.dumps(value).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/__demo/info":
                self.send_json(200, {"shell": shell_command})
                return
            if url.path == "/__demo/seen":
                query = urllib.parse.parse_qs(url.query)
                seen = {"path": query.get("path", [""])[0],
                        "marker": query.get("marker", [""])[0]}
                log(seen)
                self.send_json(200, {"ok": True})
                return
            self.route_to_page()
            super().do_GET()

        def do_HEAD(self):
            self.route_to_page()
            super().do_HEAD()

        def route_to_page(self):
            # translate_path keeps every file inside the root; anything that is
            # not a file there is a route of the single-page app.
            path = urllib.parse.urlsplit(self.path).path
            if not os.path.isfile(self.translate_path(path)):
                self.path = "/index.html"

        def do_POST(self):
            if urllib.parse.urlsplit(self.path).path != "/__demo/stop":
                self.send_json(404, {"error": "not found"})
                return
            self.send_json(200, {"stopping": True})
            self.wfile.flush()
            stop()

        def log_message(self, *args):
            pass

    return Handler


def bind(port, handler):
    """Listens on 127.0.0.1 and, where the machine has it, ::1: the web view
    may try either address for the name localhost."""
    servers = []
    try:
        servers.append(DemoServer(("127.0.0.1", port), handler))
        try:
            servers.append(DemoServerV6(("::1", port), handler))
        except OSError as e:
            if e.errno == errno.EADDRINUSE:
                raise
            # No IPv6 loopback here: 127.0.0.1 alone serves localhost.
    except OSError as e:
        for s in servers:
            s.server_close()
        if e.errno == errno.EADDRINUSE:
            print("demo server: port %d on localhost is taken by another program; "
                  "free it or choose another port" % port, file=sys.stderr)
            sys.exit(PORT_TAKEN)
        raise
    return servers


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8917)
    parser.add_argument("--root", default=os.path.join(here, "hosted-app"))
    parser.add_argument("--shell", default="duvidozad-desktop",
                        help="the command that starts the shell, shown on the page")
    parser.add_argument("--log", help="append what the pages report to this file (JSON lines)")
    args = parser.parse_args()

    done = threading.Event()
    lock = threading.Lock()

    def log(seen):
        line = json.dumps(seen)
        with lock:
            print("demo page at %s, desktop marker: %s" % (seen["path"], seen["marker"] or "not set"),
                  file=sys.stderr, flush=True)
            if args.log:
                with open(args.log, "a") as f:
                    f.write(line + "\n")

    handler = make_handler(os.path.abspath(args.root), args.shell, log, done.set)
    servers = bind(args.port, handler)
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: done.set())
    print("demo server: http://localhost:%d/ (pid %d)" % (args.port, os.getpid()),
          file=sys.stderr, flush=True)
    while not done.wait(0.5):
        pass
    for s in servers:
        s.shutdown()
        s.server_close()


if __name__ == "__main__":
    main()
