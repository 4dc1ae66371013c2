"""Start-up, memory and hand-off of the shell against peers run side by side
in the same sandbox. Prints medians and ratios; asserts nothing.

    bench/shell.sh      (builds what it needs, then runs this in the sandbox)

Start-up is timed from X events by bench/xwatch: exec -> the window is mapped,
-> the first frame in the splash page's background colour, -> the first frame
in which the splash mark's ring has begun to draw (the page's own animation,
one frame after its first paint). The peers are a minimal WebKitGTK program
showing the same splash page from a file, and a GTK-only window (the floor).
The programs take turns, run after run.
"""

import os
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_lib import Display, HttpsHosts, Site, descendants, hosted_page, shell_env  # noqa: E402

SHELL, MINIMAL, GTK_ONLY, NOTHING, XWATCH, SPLASH_FILE = sys.argv[1:7]
RUNS = max(11, int(os.environ.get("BENCH_RUNS", "11")))
INK = "0B0B0C"
SPLASH_TITLE = "The Zarvio."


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
        if name == "pid":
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


def startup():
    shell, peer, floor = [], [], []
    peer_page = "file://" + SPLASH_FILE
    for i in range(RUNS):
        order = [0, 1, 2][i % 3:] + [0, 1, 2][:i % 3]
        for which in order:
            if which == 0:
                events, pid = watch([SHELL], SPLASH_TITLE, ring=True)
                shell.append(events)
            elif which == 1:
                events, pid = watch([MINIMAL, peer_page], "Minimal peer", ring=True)
                peer.append(events)
            else:
                events, pid = watch([GTK_ONLY], "GTK peer")
                floor.append(events)
            stop(pid)
    s_map, s_brand, s_ring = median(shell, "mapped"), median(shell, "branded"), median(shell, "ring")
    p_map, p_paint, p_ring = median(peer, "mapped"), median(peer, "branded"), median(peer, "ring")
    f_map, f_paint = median(floor, "mapped"), median(floor, "branded")
    print("start-up, medians of %d interleaved runs (ms from exec):" % RUNS)
    print("  shell:             mapped %6.0f   branded frame %6.0f   splash page painted (ring) %6.0f"
          % (s_map, s_brand, s_ring))
    print("  minimal WebKitGTK: mapped %6.0f   first painted %6.0f   same page painted (ring)   %6.0f"
          % (p_map, p_paint, p_ring))
    print("  GTK-only window:   mapped %6.0f   first painted %6.0f" % (f_map, f_paint))
    print("  branded frame / peer first painted frame: %.2f (goal <= 0.35); GTK-only first "
          "painted / peer first painted: %.2f" % (s_brand / p_paint, f_paint / p_paint))
    print("  splash mapped / peer mapped: %.2f (goal <= 1.0)" % (s_map / p_map))
    print("  splash page painted (ring) / peer same page painted (ring): %.2f (goal <= 1.0); "
          "/ peer first painted frame: %.2f" % (s_ring / p_ring, s_ring / p_paint))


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

    page = "https://app.zarvio.test/"
    events, ppid = watch([MINIMAL, page, "1280", "840"], "Minimal peer", until="mapped")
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
    site = Site({"/": hosted_page()})
    hosts = HttpsHosts({"app.zarvio.test": site})
    hosts.start()
    with Display(number=77):
        startup()
        memory()
        handoff()
    hosts.stop()


if __name__ == "__main__":
    main()
