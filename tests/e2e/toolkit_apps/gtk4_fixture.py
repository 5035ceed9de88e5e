#!/usr/bin/python3
"""A GTK 4 app with known contents, for the accessibility end-to-end tests.

    gtk4_fixture.py X Y [--header-bar]

One window (with --header-bar, one that draws its own title bar, as most
GTK 4 apps do: with shadows around it where a compositor runs) moved to X, Y (root coordinates) holding an entry whose text is
hidden (visibility off, role "text" over AT-SPI), a plain entry, a password
entry, labels (one with object replacement characters), an enabled and a
disabled button, and a label in one solid colour (SWATCH_COLOUR, text
included) of a fixed size, so that a screenshot shows where it is. Prints
"ready" once the window is up.
"""
import ctypes
import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

HIDDEN_SECRET = "gtk4-hidden-5Rq9"
PASSWORD_SECRET = "gtk4-password-7Kd2"
SWATCH_COLOUR = "#c03050"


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


def activate(app, x, y, header_bar):
    window = Gtk.ApplicationWindow(application=app, title="GTK4 fixture")
    if header_bar:
        window.set_titlebar(Gtk.HeaderBar())
    window.set_default_size(420, 320)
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
    box.append(Gtk.Label(label="Object\ufffc here"))
    box.append(Gtk.Label(label="\ufffc\ufffc"))
    box.append(Gtk.Button(label="Enabled button"))
    disabled = Gtk.Button(label="Disabled button")
    disabled.set_sensitive(False)
    box.append(disabled)
    css = Gtk.CssProvider()
    css.load_from_data(
        f"label.swatch {{ background-color: {SWATCH_COLOUR}; color: {SWATCH_COLOUR}; }}".encode())
    Gtk.StyleContext.add_provider_for_display(
        Gdk.Display.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    swatch = Gtk.Label(label="Colour swatch")
    swatch.add_css_class("swatch")
    swatch.set_size_request(160, 48)
    swatch.set_halign(Gtk.Align.CENTER)
    swatch.set_margin_top(12)
    swatch.set_margin_bottom(12)
    box.append(swatch)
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
    header_bar = sys.argv[3:] == ["--header-bar"]
    app = Gtk.Application(application_id="org.example.Gtk4Fixture")
    app.connect("activate", lambda a: activate(a, x, y, header_bar))
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
