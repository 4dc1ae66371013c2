"""Start-up, memory and hand-off of the shell against peers run side by side
in the same sandbox. Prints medians and ratios; asserts nothing.

    bench/shell.sh      (builds what it needs, then runs this in the sandbox)

Start-up is timed from X events by bench/xwatch: exec -> the window is mapped,
-> the first frame in the splash page's background colour, -> the first frame
in which the splash mark's ring has begun to draw (the page's own animation,
one frame after its first paint). The peers are a minimal WebKitGTK program
showing the same splash page from a file, and a GTK-only window (the floor).
The programs take turns, run after run.

What the user waits for is the hosted app, so the same runs also time exec ->
the hosted app's first request as the sandbox's server sees it, for the shell
and for the minimal program pointed at the same address; and separate
interleaved runs time exec -> the reveal of the main window while the hosted
app answers only after 2 s and after 4 s, against the earliest reveal the
boot sequence allows: max(3.2 s, the minimal program's page loaded) + 780 ms.
The page reports its load event back to the server, so "loaded" is timed by
the same observer for both programs.

BENCH_RUNS and BENCH_REVEAL_RUNS set the number of runs (at least 11 and 7);
BENCH_ONLY=startup,reveal,memory,handoff picks parts.
"""

import os
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness.displays import Display  # noqa: E402
from harness.hosts import HttpsHosts, Site, hosted_page  # noqa: E402
from harness.processes import descendants  # noqa: E402
from harness.shell import shell_env  # noqa: E402

SHELL, MINIMAL, GTK_ONLY, NOTHING, XWATCH, SPLASH_FILE = sys.argv[1:7]
RUNS = max(11, int(os.environ.get("BENCH_RUNS", "11")))
REVEAL_RUNS = max(7, int(os.environ.get("BENCH_REVEAL_RUNS", "7")))
PARTS = os.environ.get("BENCH_ONLY", "startup,reveal,memory,handoff").split(",")
INK = "0B0B0C"
SPLASH_TITLE = "The Zarvio."
PEER_TITLE = "Minimal peer"
HOSTED_PAGE = "https://app.zarvio.test/"
MIN_SPLASH_MS = 3200
REVEAL_SETTLE_MS = 780
SERVER_DELAYS = (2.0, 4.0)


class HostedApp:
    """The hosted app as the bench serves it. Its page is answered after
    `delay` seconds and reports its load event with a request for /loaded;
    the server keeps the instant of every request on the monotonic clock,
    the clock xwatch times from."""

    def __init__(self):
        self.delay = 0.0
        self.lock = threading.Lock()
        self.seen = []  # (monotonic ms, path)
        self.site = Site({"/": self.page, "/loaded": self.loaded})

    def stamp(self, path):
        with self.lock:
            self.seen.append((time.monotonic() * 1000, path))

    def page(self):
        self.stamp("/")
        time.sleep(self.delay)
        return hosted_page(script="addEventListener('load',function(){fetch('/loaded')})")

    def loaded(self):
        self.stamp("/loaded")
        return (204, "text/plain", b"")

    def first(self, path, clock, timeout):
        """ms from clock to the first request for path made since then, or
        None when none came within timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                for at, seen in self.seen:
                    if seen == path and at >= clock:
                        return at - clock
            if time.monotonic() > deadline:
                return None
            time.sleep(0.01)


HOSTED = HostedApp()


def watch(cmd, title, ring=False, until=None, timeout=60, on_pid=None):
    """Runs cmd under xwatch; returns ({event: ms}, pid). The program keeps
    running; on_pid(pid) is called as soon as it is started."""
    args = [XWATCH, "--title", title, "--ink", INK, "--timeout", str(timeout)]
    if ring:
        args.append("--ring")
    if until:
        args += ["--until", until]
    proc = subprocess.Popen(args + ["--"] + cmd, env=shell_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    events, pid = {}, None
    for line in proc.stdout:
        name, value = line.split()
        if name == "clock":
            events["clock"] = float(value)
        elif name == "pid":
            pid = int(value)
            if on_pid:
                on_pid(pid)
        else:
            events[name] = float(value)
    proc.wait()
    return events, pid


def stop(pid):
    if pid is None:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(200):
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split()[2] == "Z":
                    break
        except OSError:  # reaped and gone
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
    time.sleep(0.3)  # its WebKit processes follow it out


def tree_pss(pid):
    """Proportional set size of a process and all its descendants, in KiB."""
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def median(runs, key):
    values = [r[key] for r in runs if key in r]
    if len(values) < len(runs):
        print("  (%s missing in %d of %d runs)" % (key, len(runs) - len(values), len(runs)))
    return statistics.median(values) if values else float("nan")


def note_request(events, path, key, timeout):
    """Puts exec -> the first request for path (ms) into a run's events,
    waiting up to timeout seconds for it; a run without it has no entry."""
    if "clock" in events:
        at = HOSTED.first(path, events["clock"], timeout)
        if at is not None:
            events[key] = at


def ratio(a, b):
    return a / b if b else float("nan")


def startup():
    shell, peer, floor, peer_hosted = [], [], [], []
    peer_page = "file://" + SPLASH_FILE
    HOSTED.delay = 0.0
    for i in range(RUNS):
        order = [0, 1, 2, 3][i % 4:] + [0, 1, 2, 3][:i % 4]
        for which in order:
            if which == 0:
                events, pid = watch([SHELL], SPLASH_TITLE, ring=True)
                note_request(events, "/", "request", 10)
                shell.append(events)
            elif which == 1:
                events, pid = watch([MINIMAL, peer_page], PEER_TITLE, ring=True)
                peer.append(events)
            elif which == 2:
                events, pid = watch([GTK_ONLY], "GTK peer")
                floor.append(events)
            else:
                events, pid = watch([MINIMAL, HOSTED_PAGE, "1280", "840"], PEER_TITLE,
                                    until="mapped")
                note_request(events, "/", "request", 10)
                peer_hosted.append(events)
            stop(pid)
    s_map, s_brand, s_ring = median(shell, "mapped"), median(shell, "branded"), median(shell, "ring")
    p_map, p_paint, p_ring = median(peer, "mapped"), median(peer, "branded"), median(peer, "ring")
    f_map, f_paint = median(floor, "mapped"), median(floor, "branded")
    s_req, p_req = median(shell, "request"), median(peer_hosted, "request")
    print("start-up, medians of %d interleaved runs (ms from exec):" % RUNS)
    print("  shell:             mapped %6.0f   branded frame %6.0f   splash page painted (ring) %6.0f"
          % (s_map, s_brand, s_ring))
    print("  minimal WebKitGTK: mapped %6.0f   first painted %6.0f   same page painted (ring)   %6.0f"
          % (p_map, p_paint, p_ring))
    print("  GTK-only window:   mapped %6.0f   first painted %6.0f" % (f_map, f_paint))
    print("  hosted app's first request seen by the server: shell %6.0f   minimal WebKitGTK on "
          "the same address %6.0f" % (s_req, p_req))
    print("  branded frame / peer first painted frame: %.2f (goal <= 0.35); GTK-only first "
          "painted / peer first painted: %.2f" % (s_brand / p_paint, f_paint / p_paint))
    print("  splash mapped / peer mapped: %.2f (goal <= 1.0)" % (s_map / p_map))
    print("  splash page painted (ring) / peer same page painted (ring): %.2f (goal <= 1.0); "
          "/ peer first painted frame: %.2f" % (s_ring / p_ring, s_ring / p_paint))
    print("  hosted app's first request, shell / minimal WebKitGTK: %.2f (goal <= 1.15)"
          % ratio(s_req, p_req))


def reveal():
    """exec -> the main window shown, with the hosted app answering late."""
    print("reveal, medians of %d interleaved runs (ms from exec):" % REVEAL_RUNS)
    for delay in SERVER_DELAYS:
        HOSTED.delay = delay
        shell, peer = [], []
        for i in range(REVEAL_RUNS):
            for which in ([0, 1] if i % 2 == 0 else [1, 0]):
                if which == 0:
                    events, pid = watch([SHELL], SPLASH_TITLE, until="revealed",
                                        timeout=delay + 20)
                    note_request(events, "/", "request", 0)
                    note_request(events, "/loaded", "loaded", 0)
                    shell.append(events)
                else:
                    events, pid = watch([MINIMAL, HOSTED_PAGE, "1280", "840"], PEER_TITLE,
                                        until="mapped")
                    note_request(events, "/", "request", 10)
                    note_request(events, "/loaded", "loaded", delay + 10)
                    peer.append(events)
                stop(pid)
        s_reveal = median(shell, "revealed")
        s_req, s_loaded = median(shell, "request"), median(shell, "loaded")
        p_req, p_loaded = median(peer, "request"), median(peer, "loaded")
        floor = max(MIN_SPLASH_MS, p_loaded) + REVEAL_SETTLE_MS
        print("  server answers after %.0f s:" % delay)
        print("    shell:             request %6.0f   page loaded %6.0f   main window shown %6.0f"
              % (s_req, s_loaded, s_reveal))
        print("    minimal WebKitGTK: request %6.0f   page loaded %6.0f   floor max(%d, %.0f) + %d "
              "= %.0f" % (p_req, p_loaded, MIN_SPLASH_MS, p_loaded, REVEAL_SETTLE_MS, floor))
        print("    main window shown / floor: %.2f (goal <= 1.10); request, shell / minimal "
              "WebKitGTK: %.2f" % (ratio(s_reveal, floor), ratio(s_req, p_req)))


def memory():
    start = time.monotonic()
    # The shell: peak from exec to 5 s after the reveal (the splash window
    # closing), sampled every 100 ms, and the figure at the end.
    state = {"pid": None, "closed": None}

    def on_pid(pid):
        state["pid"] = pid

    waiter = threading.Thread(target=lambda: state.update(
        closed=watch([SHELL], SPLASH_TITLE, until="closed", on_pid=on_pid)[0].get("closed")))
    waiter.start()
    while state["pid"] is None and time.monotonic() - start < 10:
        time.sleep(0.005)
    pid = state["pid"]
    deadline = time.monotonic() + 60
    peak = 0

    def end_time():
        if state["closed"] is not None:
            return start + state["closed"] / 1000 + 5
        return deadline

    while time.monotonic() < end_time():
        peak = max(peak, tree_pss(pid))
        time.sleep(0.1)
    after = tree_pss(pid)
    waiter.join()
    stop(pid)
    if state["closed"] is None:
        print("memory: the shell never revealed its main window")
        return

    HOSTED.delay = 0.0
    events, ppid = watch([MINIMAL, HOSTED_PAGE, "1280", "840"], PEER_TITLE, until="mapped")
    time.sleep(5)
    settled = tree_pss(ppid)
    stop(ppid)
    print("memory, PSS of the process and its WebKit processes:")
    print("  shell peak from exec to 5 s after the reveal %.1f MiB; 5 s after the reveal %.1f MiB"
          % (peak / 1024, after / 1024))
    print("  minimal WebKitGTK settled (5 s after its page) %.1f MiB" % (settled / 1024))
    print("  peak / peer settled: %.2f (goal <= 1.3); after reveal / peer settled: %.2f "
          "(goal <= 1.05)" % (peak / settled, after / settled))


def handoff():
    running, pid = watch([SHELL], SPLASH_TITLE, until="mapped")
    times, nothing = [], []
    for _ in range(RUNS * 4):
        t = time.monotonic()
        subprocess.run([SHELL, "duvidozad://settings"], env=shell_env(), check=True)
        times.append(time.monotonic() - t)
        t = time.monotonic()
        subprocess.run([NOTHING], check=True)
        nothing.append(time.monotonic() - t)
    stop(pid)
    h, n = statistics.median(times), statistics.median(nothing)
    print("second launch, exec -> exit 0: shell %.1f ms, do-nothing linked like the shell "
          "%.1f ms, ratio %.2f (goal <= 0.1)" % (h * 1000, n * 1000, h / n))


def main():
    with HttpsHosts({"app.zarvio.test": HOSTED.site}), Display(number=77):
        for name, part in (("startup", startup), ("reveal", reveal), ("memory", memory),
                           ("handoff", handoff)):
            if name in PARTS:
                part()


if __name__ == "__main__":
    main()
