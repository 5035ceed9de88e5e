#!/usr/bin/python3
# A fake accessible app for the adapter's hostile-app tests: it registers with
# the accessibility registry like a toolkit does and answers the AT-SPI calls
# the adapter makes, in ways a hostile app could choose.
#
#   hostile_atspi_app.py --ready FILE [--name TEXT] [--address ADDR]
#       [--serve-own] [--serve PATH] [--foreign BUS:PATH]...
#       [--delay SECONDS] [--fanout N] [--calls FILE] [--cache-cycle] [--popup]
#       [--x11] [--drop-own-on-usr1] [--flat N] [--fat-actions] [--long-texts]
#
# --address: what GetApplicationBusAddress answers. --serve-own: serve the
# tree on a socket of our own and answer with its address. --serve PATH: only
# serve the tree on PATH (no registration): an impostor for another app.
# --foreign: also list that object (of another app) as a window and as a child
# of every element. --delay: answer every call that late (each on its own, so
# that no call waits for another). --fanout: every element has N children.
# --calls: append each call received to FILE. --cache-cycle: answer the bulk
# cache with two labels that name each other as parent (index 0 of one
# child). --popup: a second showing frame "<name> popup" at 500,400 (200x100)
# that has no X11 window, as browsers list hidden popups. --x11: map an X11
# window where the frame is. --drop-own-on-usr1: close every connection to
# our own socket on SIGUSR1 (the socket stays). --flat: the frame holds N - 1
# labels and no more levels. --fat-actions: every element offers 64 different
# action names of 32,000 bytes each. --long-texts: the name and description
# of every label are over 8,000 bytes long. The tree: an application with
# one frame "<name> window", holding labels "<name> 0".. down to depth 3 (or
# with --fanout, N children at every level down to depth 40).
import argparse
import ctypes
import os
import signal
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.server
from gi.repository import GLib

ROOT = "/org/a11y/atspi/accessible/root"
ROLE_APPLICATION, ROLE_FRAME, ROLE_LABEL = 75, 23, 29
STATES = (1 << 8) | (1 << 24) | (1 << 25) | (1 << 30)  # enabled, sensitive, showing, visible

args = None
own_name = ""
calls = None
# The action names of --fat-actions, 32,000 bytes each and different from
# their first bytes on: mostly characters of four bytes, so that what is
# shown of each is as long in bytes as the clip allows.
FAT_NAMES = ["%02d " % i + chr(ord("a") + i % 26) + chr(0x1F600 + i) * 7999 for i in range(64)]
INTERFACES = ["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"]


def element_of(path):
    """(role, name, children paths) of an object path of ours, or None."""
    if path == ROOT:
        return ROLE_APPLICATION, args.name, ["/w", "/p"] if args.popup else ["/w"]
    if path == "/p" and args.popup:
        return ROLE_FRAME, args.name + " popup", []
    if path != "/w" and not path.startswith("/w/"):
        return None
    depth = path.count("/") - 1
    name = args.name + " window" if path == "/w" else args.name + " " + path[3:].replace("/", "_")
    role = ROLE_FRAME if path == "/w" else ROLE_LABEL
    if args.flat:
        count = args.flat - 1 if depth == 0 else 0
    elif args.fanout:
        count = args.fanout if depth < 40 else 0
    else:
        count = 3 if depth < 3 else 0
    return role, name, [path + "/" + str(i) for i in range(count)]


def answer(message):
    """The reply's (signature, values), or an error name."""
    path, interface, member = message.get_path(), message.get_interface(), message.get_member()
    if interface == "org.a11y.atspi.Application" and member == "GetApplicationBusAddress":
        return "s", [args.address]
    if interface == "org.a11y.atspi.Cache" and member == "GetItems" and args.cache_cycle:
        return "a((so)(so)(so)iiassusau)", [dbus.Array(cache_cycle(message), signature=None)]
    found = element_of(path)
    if found is None:
        return "org.freedesktop.DBus.Error.UnknownObject"
    role, name, kids = found
    if interface == "org.a11y.atspi.Accessible":
        if member == "GetChildren":
            # An impostor names the objects after the app it stands in for.
            bus = own_name or message.get_destination() or ""
            refs = [(bus, k) for k in kids]
            if path in (ROOT, "/w"):
                refs = [tuple(f.rsplit(":", 1)) for f in args.foreign] + refs
            return "a(so)", [dbus.Array(refs, signature="(so)")]
        if member == "GetRole":
            return "u", [dbus.UInt32(role)]
        if member == "GetState":
            return "au", [dbus.Array([dbus.UInt32(STATES & 0xFFFFFFFF), dbus.UInt32(0)],
                                     signature="u")]
        if member == "GetInterfaces":
            offered = INTERFACES + (["org.a11y.atspi.Action"] if args.fat_actions else [])
            return "as", [dbus.Array(offered, signature="s")]
    if interface == "org.a11y.atspi.Action" and args.fat_actions and path != ROOT:
        if member == "GetName":
            index = message.get_args_list()[0]
            if 0 <= index < len(FAT_NAMES):
                return "s", [FAT_NAMES[index]]
            return "org.freedesktop.DBus.Error.InvalidArgs"
    if interface == "org.freedesktop.DBus.Properties" and member == "Get":
        _, prop = message.get_args_list()
        if prop == "Name":
            return "v", [dbus.String(long_text(path, name), variant_level=1)]
        if prop == "Description":
            return "v", [dbus.String(long_text(path, ""), variant_level=1)]
        if prop == "ChildCount":
            return "v", [dbus.Int32(len(kids), variant_level=1)]
        if prop == "NActions" and args.fat_actions and path != ROOT:
            return "v", [dbus.Int32(len(FAT_NAMES), variant_level=1)]
    if interface == "org.a11y.atspi.Component" and member == "GetExtents":
        box = (500, 400, 200, 100) if path == "/p" else (10, 20, 400, 300)
        return "(iiii)", [dbus.Struct(box, signature="iiii")]
    return "org.freedesktop.DBus.Error.UnknownMethod"


def long_text(path, text):
    """text, with --long-texts 8,000 bytes (1,000 flags) longer for the
    labels (the window keeps its title, by which it is found on screen)."""
    if not args.long_texts or not path.startswith("/w/"):
        return text
    return text + " " + "\U0001F1EF\U0001F1F5" * 1000


def cache_cycle(message):
    """Cache items in the form with index and child count: /w/0 and /w/0/0
    each claim the other as parent."""
    bus = own_name or message.get_destination() or ""
    items = []
    for path, parent, count in (("/w", ROOT, 3), ("/w/0", "/w/0/0", 1), ("/w/0/0", "/w/0", 1)):
        role, name, _ = element_of(path)
        items.append(dbus.Struct(((bus, path), (bus, ROOT), (bus, parent), dbus.Int32(0),
                                  dbus.Int32(count),
                                  dbus.Array(["org.a11y.atspi.Accessible",
                                              "org.a11y.atspi.Component"], signature="s"),
                                  name, dbus.UInt32(role), "",
                                  dbus.Array([dbus.UInt32(STATES & 0xFFFFFFFF), dbus.UInt32(0)],
                                             signature="u")),
                                 signature="(so)(so)(so)iiassusau"))
    return items


def handle(connection, message):
    if message.get_type() != 1:  # method calls only
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    if calls is not None:
        calls.write("%s %s.%s\n" % (message.get_path(), message.get_interface(),
                                    message.get_member()))
        calls.flush()
    result = answer(message)
    if isinstance(result, str):
        reply = dbus.lowlevel.ErrorMessage(message, result, "no")
    else:
        reply = dbus.lowlevel.MethodReturnMessage(message)
        reply.append(*result[1], signature=result[0])

    def send():
        connection.send_message(reply)
        return False

    if args.delay > 0:
        GLib.timeout_add(int(args.delay * 1000), send)
    else:
        send()
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


def accessibility_address():
    address = os.environ.get("AT_SPI_BUS_ADDRESS")
    if address:
        return address
    session = dbus.SessionBus()
    return str(session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus"))


served = []  # connections to our own socket


def drop_served():
    for connection in served:
        connection.close()
    served.clear()
    return True


def serve(path):
    server = dbus.server.Server("unix:path=" + path)

    def added(connection):
        served.append(connection)
        connection.add_message_filter(handle)

    server.on_connection_added.append(added)
    return server


class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


def map_window(title):
    """A top-level X11 window where the frame says; the display stays open."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    xlib.XSetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ClassHint)]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = xlib.XOpenDisplay(None)
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 10, 20, 400,
                                      300, 0, 0, 0xFFFFFF)
    xlib.XStoreName(display, window, title.encode())
    hint = ClassHint(b"hostile-fixture", b"Hostile-fixture")
    xlib.XSetClassHint(display, window, ctypes.byref(hint))
    xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    return display


def main():
    global args, own_name, calls
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--name", default="Hostile")
    parser.add_argument("--address", default="")
    parser.add_argument("--serve-own", action="store_true")
    parser.add_argument("--serve", default="")
    parser.add_argument("--foreign", action="append", default=[])
    parser.add_argument("--delay", type=float, default=0)
    parser.add_argument("--fanout", type=int, default=0)
    parser.add_argument("--calls", default="")
    parser.add_argument("--cache-cycle", action="store_true")
    parser.add_argument("--popup", action="store_true")
    parser.add_argument("--x11", action="store_true")
    parser.add_argument("--drop-own-on-usr1", action="store_true")
    parser.add_argument("--flat", type=int, default=0)
    parser.add_argument("--fat-actions", action="store_true")
    parser.add_argument("--long-texts", action="store_true")
    args = parser.parse_args()
    display = map_window(args.name + " window") if args.x11 else None
    if args.calls:
        calls = open(args.calls, "a")
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    if args.drop_own_on_usr1:
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, drop_served)
    loop = GLib.MainLoop()
    keep = []
    if args.serve:
        # An impostor: it names itself after the app it stands in for.
        own_name = ""
        keep.append(serve(args.serve))
    else:
        bus = dbus.bus.BusConnection(accessibility_address())
        own_name = bus.get_unique_name()
        bus.add_message_filter(handle)
        keep.append(bus)
        if args.serve_own:
            path = args.ready + ".socket"
            keep.append(serve(path))
            args.address = "unix:path=" + path
        bus.call_blocking("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                          "(so)", [(own_name, ROOT)])
    with open(args.ready + ".tmp", "w") as f:
        f.write(own_name + "\n")
    os.rename(args.ready + ".tmp", args.ready)
    loop.run()
    del display


if __name__ == "__main__":
    sys.exit(main())
