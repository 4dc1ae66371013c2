"""Stories that several test files tell the same way, each as one check."""

import time

from harness.processes import kill_web_processes, shell_pids
from harness.shell import Shell
from harness.waiting import wait_for
from harness.x11 import MAIN, window_with_role


def check_crash_reload(test, exe, site, offline_shown=None):
    """The whole story of a renderer that dies, told by the hosted app's own
    server, so that it holds on any display. The caller serves `site`, whose
    "/" is the hosted app with the REPORT_VISIBILITY script; `offline_shown`,
    when given, is asked whether the offline page is on screen."""

    def loads():
        return site.requests.count("/")

    def shown():
        return site.requests.count("/seen?visible")

    with Shell(exe) as shell:
        # Past the reveal, the app on screen.
        test.assertTrue(wait_for(lambda: shown() == 1, 40), site.requests)
        test.assertEqual(loads(), 1, site.requests)
        test.assertTrue(kill_web_processes(shell.proc.pid), "no web process to kill")
        test.assertTrue(wait_for(lambda: loads() == 2, 20),
                        "the hosted app was not requested again: %s" % site.requests)
        test.assertIsNone(shell.proc.poll(), "the shell went with its renderer")
        # The app runs again in a new web process, and it dies again soon: no
        # reload now, the offline page, whose countdown (15 s) brings the app
        # back.
        test.assertTrue(wait_for(lambda: shown() == 2, 20), site.requests)
        killed_at = time.monotonic()
        test.assertTrue(kill_web_processes(shell.proc.pid), "no web process to kill")
        if offline_shown:
            test.assertTrue(wait_for(offline_shown, 10), "no offline page on screen")
        test.assertTrue(wait_for(lambda: loads() == 3, 30),
                        "the offline page never retried: %s" % site.requests)
        test.assertGreater(time.monotonic() - killed_at, 10,
                           "the app was reloaded at once instead of the offline page")
        test.assertIsNone(shell.proc.poll())


def check_restarted_into_new_build(test, shell, exe, served):
    """The shell ended cleanly to restart after it installed an update, and
    the new build from `exe` took its place: it asked for updates again (the
    `served` count of the update manifest), revealed its main window and
    runs as one new process."""
    test.assertEqual(shell.proc.wait(timeout=20), 0)
    test.assertTrue(wait_for(lambda: served["count"] >= 2, 30))
    test.assertIsNotNone(wait_for(lambda: window_with_role(MAIN), 30))
    test.assertTrue(wait_for(lambda: len(shell_pids(exe)) == 1, 10))
    test.assertNotEqual(shell_pids(exe)[0], shell.proc.pid)
