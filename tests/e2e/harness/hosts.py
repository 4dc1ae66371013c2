"""The test hosts: names that resolve to 127.0.0.1 inside the sandbox, served
over HTTPS with certificates of the sandbox's test CA, and the pages they
answer."""

import http.server
import os
import ssl
import threading

from harness.sandbox import SANDBOX

# A page script that tells its host whether the page can be seen, as it loads
# and at every change: "/seen?hidden" while the main window waits behind the
# splash, "/seen?visible" from the reveal on.
REPORT_VISIBILITY = ("function seen() { fetch('/seen?' + document.visibilityState); }"
                     "seen(); document.addEventListener('visibilitychange', seen);")


class Site:
    """What one test host answers: a map from path to (status, type, body) or
    (status, type, body, [(header, value)...]), or to a function that returns
    one (called on the server's thread, so it may wait)."""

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
    """Serves several test host names on 127.0.0.1:443 while the context
    lasts, one certificate per name (chosen by SNI), each signed by the
    sandbox's test CA. `certificates` maps a host name to the name of the
    certificate it presents instead of its own."""

    def __init__(self, sites, certificates=None):
        self.sites = sites
        self.certificates = certificates or {}
        self.server = None

    def __enter__(self):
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
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.server = None


def hosted_page(colour="#1E5A3C", script=""):
    """A page of the hosted application that fills the window with `colour`
    and runs `script`."""
    body = ("<!doctype html><html><head><title>Hosted</title>"
            "<style>html,body{margin:0;height:100%%;background:%s}</style></head>"
            "<body><script>%s</script></body></html>" % (colour.lower(), script))
    return (200, "text/html", body.encode())
