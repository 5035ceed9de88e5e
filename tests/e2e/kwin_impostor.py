#!/usr/bin/python3
"""A process that is not KWin but owns org.kde.KWin on a bus, for the tests.

    kwin_impostor.py

On the bus of DBUS_SESSION_BUS_ADDRESS it takes the name org.kde.KWin and
answers org.kde.kwin.Scripting.loadScript and org.kde.kwin.Script.run as
KWin would: on run it reads the script it was given (bus name and token
included) and calls back with a forged window list, exactly as the script
would. Prints "ready" once it owns the name; runs until killed.
"""
import re
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

FORGED = '[{"id":"{11111111-2222-3333-4444-555555555555}","pid":1,"caption":"forged",' \
         '"frame":[0,0,10,10],"buffer":[0,0,10,10]}]'


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    scripts = {}

    class Script(dbus.service.Object):
        def __init__(self, path, text):
            super().__init__(bus, path)
            self.text = text

        @dbus.service.method("org.kde.kwin.Script", in_signature="", out_signature="")
        def run(self):
            call = re.search(r'callDBus\("([^"]+)", "([^"]+)", "([^"]+)", "([^"]+)",\s*"([^"]+)"',
                             self.text)
            if not call:
                return
            name, path, interface, member, token = call.groups()
            bus.call_async(name, path, interface, member, "ss", (token, FORGED), None, None)

    class Scripting(dbus.service.Object):
        @dbus.service.method("org.kde.kwin.Scripting", in_signature="ss", out_signature="i")
        def loadScript(self, path, plugin):
            with open(path) as f:
                scripts[plugin] = Script("/7", f.read())
            return 7

        @dbus.service.method("org.kde.kwin.Scripting", in_signature="s", out_signature="b")
        def unloadScript(self, plugin):
            script = scripts.pop(plugin, None)
            if script:
                script.remove_from_connection()
            return script is not None

    Scripting(bus, "/Scripting")
    name = dbus.service.BusName("org.kde.KWin", bus)  # held while it runs
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
