#!/usr/bin/python3
"""A GTK 4 app with known contents, for the accessibility end-to-end tests.

    gtk4_fixture.py X Y [--headerbar]

One window moved to X, Y (root coordinates) holding an entry whose text is
hidden (visibility off, role "text" over AT-SPI), a plain entry, a password
entry, labels (one with object replacement characters, one "Marker" painted
pure red), an enabled and a disabled button. With --headerbar the window
draws its own title bar and border (client-side decorations), as most GTK 4
apps do. Prints "ready" once the window is up.
"""
import ctypes
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402

HIDDEN_SECRET = "gtk4-hidden-5Rq9"
PASSWORD_SECRET = "gtk4-password-7Kd2"


def move(window, x, y):
    # GTK 4 cannot place its windows; X11 can.
    xid = GdkX11.X11Surface.get_xid(window.get_surface())
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    xlib.XMoveWindow(display, xid, x, y)
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def activate(app, x, y, headerbar):
    window = Gtk.ApplicationWindow(application=app, title="GTK4 fixture")
    window.set_default_size(420, 320)
    if headerbar:
        window.set_titlebar(Gtk.HeaderBar())
    css = Gtk.CssProvider()
    css.load_from_data(b"label.marker { background: #ff0000; color: #ff0000; }")
    Gtk.StyleContext.add_provider_for_display(window.get_display(), css,
                                              Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    hidden = Gtk.Entry()
    hidden.set_visibility(False)
    hidden.set_text(HIDDEN_SECRET)
    box.append(hidden)
    plain = Gtk.Entry()
    plain.set_text("plain entry text")
    box.append(plain)
    password = Gtk.PasswordEntry()
    password.set_text(PASSWORD_SECRET)
    box.append(password)
    box.append(Gtk.Label(label="First label"))
    marker = Gtk.Label(label="Marker")
    marker.add_css_class("marker")
    marker.set_size_request(120, 40)
    box.append(marker)
    box.append(Gtk.Label(label="Object\ufffc here"))
    box.append(Gtk.Label(label="\ufffc\ufffc"))
    box.append(Gtk.Button(label="Enabled button"))
    disabled = Gtk.Button(label="Disabled button")
    disabled.set_sensitive(False)
    box.append(disabled)
    window.set_child(box)
    window.present()

    def place():
        move(window, x, y)
        GLib.timeout_add(300, announce)
        return False

    def announce():
        print("ready", flush=True)
        return False

    GLib.idle_add(place)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    headerbar = "--headerbar" in sys.argv[3:]
    app = Gtk.Application(application_id="org.example.Gtk4Fixture")
    app.connect("activate", lambda a: activate(a, x, y, headerbar))
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
