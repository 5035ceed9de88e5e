#!/usr/bin/python3
"""Waits until an app is registered on the accessibility bus with its windows.

    desktop_wait_a11y.py PID WINDOWS TIMEOUT_SECONDS

Polls the registry (dispatching the library's pending messages between polls
so that the app list is current) until the app with PID lists at least
WINDOWS top-level windows. Exit status 0 once it does, 1 when the time runs
out. Uses only the system's python3-gi, independent of the helper under test.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

WINDOW_ROLES = {
    Atspi.Role.FRAME,
    Atspi.Role.WINDOW,
    Atspi.Role.DIALOG,
    Atspi.Role.ALERT,
    Atspi.Role.FILE_CHOOSER,
}


def windows_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
            count = 0
            for j in range(app.get_child_count()):
                child = app.get_child_at_index(j)
                if child is not None and child.get_role() in WINDOW_ROLES:
                    count += 1
            return count
        except GLib.Error:
            continue
    return -1


def main():
    pid, wanted, timeout = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    Atspi.set_timeout(1000, 2000)
    deadline = time.monotonic() + timeout
    context = GLib.MainContext.default()
    seen = -1
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        seen = windows_of(pid)
        if seen >= wanted:
            return 0
        time.sleep(0.05)
    print(f"pid {pid}: {seen} windows on the accessibility bus, wanted {wanted}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
