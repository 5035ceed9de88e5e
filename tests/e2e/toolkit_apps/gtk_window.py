#!/usr/bin/python3
"""A GTK 3 or GTK 4 window with a header bar and a swatch of known colour.

    gtk_window.py 3|4 APP_ID TITLE COLOUR

The window (420 x 300, drawing its own title bar, as GNOME apps do) holds a
label, a button and a label painted in COLOUR (#rrggbb, text included) of
160 x 48 pixels, so that a screenshot shows where that element is. The
backend is GTK's choice (GDK_BACKEND). Prints "ready" once the window is
mapped.
"""
import sys

import gi

GTK = sys.argv[1]
APP_ID, TITLE, COLOUR = sys.argv[2:5]
gi.require_version("Gtk", "3.0" if GTK == "3" else "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

CSS = f"label.swatch {{ background-color: {COLOUR}; color: {COLOUR}; }}".encode()


def build(app):
    window = Gtk.ApplicationWindow(application=app, title=TITLE)
    header = Gtk.HeaderBar()
    if GTK == "3":
        header.set_show_close_button(True)
        header.set_title(TITLE)
    window.set_titlebar(header)
    window.set_default_size(420, 300)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    swatch = Gtk.Label(label="Colour swatch")
    swatch.get_style_context().add_class("swatch")
    swatch.set_size_request(160, 48)
    swatch.set_halign(Gtk.Align.CENTER)
    css = Gtk.CssProvider()
    css.load_from_data(CSS)
    if GTK == "3":
        from gi.repository import Gdk
        Gtk.StyleContext.add_provider_for_screen(
            Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        box.pack_start(Gtk.Label(label="A GNOME test window"), False, False, 0)
        box.pack_start(Gtk.Button(label="Press me"), False, False, 0)
        box.pack_start(swatch, False, False, 12)
        window.add(box)
        window.show_all()
    else:
        from gi.repository import Gdk
        Gtk.StyleContext.add_provider_for_display(
            Gdk.Display.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        box.append(Gtk.Label(label="A GNOME test window"))
        box.append(Gtk.Button(label="Press me"))
        swatch.set_margin_top(12)
        box.append(swatch)
        window.set_child(box)
        window.present()
    # Some frames later, so that the window is drawn and registered.
    GLib.timeout_add(500, lambda: print("ready", flush=True) and False)


def main():
    app = Gtk.Application(application_id=APP_ID)
    app.connect("activate", build)
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
