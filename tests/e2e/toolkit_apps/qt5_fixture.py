#!/usr/bin/python3
"""A Qt 5 app with known contents, for the accessibility end-to-end tests.

    qt5_fixture.py TITLE [--second-window]

Its top-level is a plain QWidget (role "filler" over AT-SPI) whose widget
title is empty while its X11 title is TITLE. It holds a label, a disabled
button, a hidden button and a tab widget whose second page is not shown; a
second top-level was shown and closed again. A label in one solid colour
(SWATCH_COLOUR, text included) of a fixed size shows in screenshots where it is.
With --second-window, a second top-level titled "Qt second window" is shown
too (its accessible name is its title).
Run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Prints "ready" once shown.
"""
import sys

from PyQt5.QtCore import Qt, QTimer
from PyQt5.QtWidgets import QApplication, QLabel, QPushButton, QTabWidget, QVBoxLayout, QWidget

SWATCH_COLOUR = "#2050a0"


def main():
    app = QApplication(sys.argv[:1])
    window = QWidget()
    layout = QVBoxLayout(window)
    layout.addWidget(QLabel("Qt label"))
    disabled = QPushButton("Disabled button")
    disabled.setEnabled(False)
    layout.addWidget(disabled)
    hidden = QPushButton("Hidden button")
    hidden.hide()
    layout.addWidget(hidden)
    tabs = QTabWidget()
    tabs.addTab(QLabel("Shown page"), "One")
    tabs.addTab(QLabel("Page not shown"), "Two")
    layout.addWidget(tabs)
    swatch = QLabel("Colour swatch")
    swatch.setStyleSheet(f"background: {SWATCH_COLOUR}; color: {SWATCH_COLOUR};")
    swatch.setFixedSize(160, 48)
    layout.addWidget(swatch, alignment=Qt.AlignHCenter)
    # A second top-level that was shown and closed: no window any more. Closed
    # once it is up: a window manager that has not yet managed a window hidden
    # at once may still map it.
    closed = QWidget()
    closed.setWindowTitle("Closed window")
    closed.show()
    QTimer.singleShot(150, closed.hide)
    if sys.argv[2:] == ["--second-window"]:
        second = QWidget()
        second.setWindowTitle("Qt second window")
        QVBoxLayout(second).addWidget(QLabel("Second window label"))
        second.move(700, 200)
        second.resize(220, 120)
        second.show()
    window.move(300, 200)
    window.resize(320, 260)
    window.show()
    # The X11 title only: the widget's own title (its accessible name) stays empty.
    window.windowHandle().setTitle(sys.argv[1])
    QTimer.singleShot(500, lambda: print("ready", flush=True))
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main())
