"""Waiting on what can be observed, never for a fixed time: every wait has a
bound, and returns as soon as its event is there."""

import time


def wait_for(predicate, timeout, step=0.05):
    """The first truthy value of `predicate` within `timeout` seconds, else
    None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def holds_for(predicate, seconds, step=0.05):
    """Whether `predicate` stays true for `seconds`, asked all along: for a
    fault that would show as a change (a process that ends, a window that
    opens) where nothing observable follows its absence. False as soon as it
    fails."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(step)
    return bool(predicate())
