#!/usr/bin/python3
"""What KWin itself says of its windows, and moves it makes, for the tests.

    kwin_control.py windows
    kwin_control.py minimize PID | unminimize PID | activate PID
    kwin_control.py move PID X Y

Loads a small KWin script through org.kde.kwin.Scripting, runs it and reads
its answer through a D-Bus call back to this process; independent of the
helper's own code. "windows" prints one JSON array: per window its pid,
caption, internalId, frameGeometry and bufferGeometry ({x, y, w, h}),
minimized, active and whether it is an X11 window (has a windowId). The
others act on the pid's first normal window and print "ok". Exit status 1
when KWin did not answer within 5 s.
"""
import json
import os
import sys
import tempfile

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SCRIPT = """
function rect(r) { return {x: r.x, y: r.y, w: r.width, h: r.height}; }
var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
var out = [];
var target = null;
for (var i = 0; i < all.length; i++) {
  var w = all[i];
  if (!w.normalWindow) continue;
  if (w.pid === __PID__ && target === null) target = w;
  out.push({pid: w.pid, caption: w.caption, id: String(w.internalId),
            frame: rect(w.frameGeometry), buffer: rect(w.bufferGeometry),
            minimized: w.minimized, active: w.active, x11: w.windowId !== undefined});
}
var done = "ok";
if (__ACTION__ !== "windows" && target === null) done = "no window";
else if (__ACTION__ === "minimize") target.minimized = true;
else if (__ACTION__ === "unminimize") target.minimized = false;
else if (__ACTION__ === "activate") {
  if (workspace.activeWindow !== undefined) workspace.activeWindow = target;
  else workspace.activeClient = target;
} else if (__ACTION__ === "move") {
  var g = target.frameGeometry;
  target.frameGeometry = {x: __X__, y: __Y__, width: g.width, height: g.height};
}
callDBus(__BUS__, "/kwincontrol", "org.quenlor.test.KWinControl", "Answer",
         __ACTION__ === "windows" ? JSON.stringify(out) : done);
"""


def main():
    action = sys.argv[1]
    pid = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    x = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    y = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    answer = []

    class Receiver(dbus.service.Object):
        @dbus.service.method("org.quenlor.test.KWinControl", in_signature="s", out_signature="")
        def Answer(self, text):
            answer.append(text)
            loop.quit()

    Receiver(bus, "/kwincontrol")
    body = SCRIPT
    for name, value in (("__PID__", pid), ("__ACTION__", action), ("__X__", x), ("__Y__", y),
                        ("__BUS__", bus.get_unique_name())):
        body = body.replace(name, json.dumps(value))
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "control.js")
        with open(path, "w") as f:
            f.write(body)
        plugin = "quenlor-test-%d" % os.getpid()
        number = bus.call_blocking("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                   "loadScript", "ss", (path, plugin))
        try:
            for path in ("/%d" % number, "/Scripting/Script%d" % number):
                try:
                    bus.call_blocking("org.kde.KWin", path, "org.kde.kwin.Script", "run", "", ())
                    break
                except dbus.DBusException:
                    continue
            GLib.timeout_add(5000, loop.quit)
            loop.run()
        finally:
            bus.call_blocking("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                              "unloadScript", "s", (plugin,))
    if not answer:
        print("KWin did not answer", file=sys.stderr)
        return 1
    print(answer[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
