#!/usr/bin/python3
"""An independent AT-SPI walk of one window, for comparison with the helper.

    atspi_walk.py PID [--window I] [--max-nodes N] [--max-depth D]

Walks window I (default 0; the windows are the app's children that have a
frame and are showing) of the app with process id PID through the
system's AT-SPI library (python3-gi), depth first, the first child first, at
most N elements (default 1500), reading children only above depth D (default
40), and only into children a person could see (SHOWING ones, or VISIBLE
ones below a minimised window or in GTK 4). Reads what the helper reads for every element: role, name,
description, states, extents (Component), action names (Action), the current
value (Value) and the text (Text: the character count, then at most the first
8,192 characters; never for password text). In GTK 4, whose entries with
their text hidden have the role "text", a single-line text's displayed line
is read first, and the text not at all when that line shows it hidden
("concealed"). Prints one JSON object:
{"seconds": walk time, "nodes": [...]}. Used only by tests and benchmarks.
"""
import argparse
import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# get_action_name is the only way to the names in this library version.
warnings.filterwarnings("ignore", category=DeprecationWarning)

STATES = {
    "enabled": Atspi.StateType.ENABLED,
    "focused": Atspi.StateType.FOCUSED,
    "active": Atspi.StateType.ACTIVE,
    "iconified": Atspi.StateType.ICONIFIED,
    "checked": Atspi.StateType.CHECKED,
    "selected": Atspi.StateType.SELECTED,
    "multi_line": Atspi.StateType.MULTI_LINE,
    "editable": Atspi.StateType.EDITABLE,
    "sensitive": Atspi.StateType.SENSITIVE,
}
TEXT_LIMIT = 8192


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def has_state(element, state):
    states = attempt(element.get_state_set)
    return states is not None and states.contains(state)


def windows_of(app):
    """The app's children that have a frame and are showing, whatever their role."""
    found = []
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is None:
            continue
        if ("Component" in (attempt(child.get_interfaces, []) or [])
                and has_state(child, Atspi.StateType.SHOWING)):
            found.append(child)
    return found


def child_state(window, gtk4):
    """Children count when SHOWING below a showing window; VISIBLE below a
    minimised one, and for GTK 4, which marks only windows SHOWING."""
    if gtk4:
        return Atspi.StateType.VISIBLE
    if (has_state(window, Atspi.StateType.SHOWING)
            and not has_state(window, Atspi.StateType.ICONIFIED)):
        return Atspi.StateType.SHOWING
    return Atspi.StateType.VISIBLE


def attempt(read, default=None):
    """A read that fails counts as absent, as in the helper."""
    try:
        return read()
    except Exception:  # noqa: BLE001 - any failure of the library
        return default


def shown_hidden(displayed, count):
    """Whether a displayed line of a text of count characters hides it: other
    than count characters, or one character repeated (the invisible one)."""
    if count <= 0:
        return False
    if not displayed:
        return True
    return len(displayed) != count or len(set(displayed)) == 1


def record(element, depth, gtk4):
    role = attempt(element.get_role)
    interfaces = set(attempt(element.get_interfaces, []) or [])
    states = attempt(element.get_state_set)
    node = {
        "depth": depth,
        "role": Atspi.role_get_name(role) if role is not None else None,
        "name": attempt(element.get_name),
        "description": attempt(element.get_description),
        "interfaces": sorted(interfaces),
        "states": None,
        "extents": None,
        "actions": None,
        "number": None,
        "text": None,
    }
    if states is not None:
        node["states"] = {key: states.contains(value) for key, value in STATES.items()}
    if "Component" in interfaces:
        box = attempt(lambda: element.get_extents(Atspi.CoordType.SCREEN))
        if box is not None:
            node["extents"] = [box.x, box.y, box.width, box.height]
    if "Action" in interfaces:
        count = attempt(element.get_n_actions, 0)
        node["actions"] = [attempt(lambda i=i: element.get_action_name(i), "")
                           for i in range(count)]
    if "Value" in interfaces:
        node["number"] = attempt(element.get_current_value)
    if (gtk4 and "Text" in interfaces and role in (Atspi.Role.TEXT, Atspi.Role.ENTRY)
            and not (states is not None and states.contains(Atspi.StateType.MULTI_LINE))):
        count = attempt(element.get_character_count)
        line = attempt(lambda: element.get_string_at_offset(0, Atspi.TextGranularity.LINE))
        node["concealed"] = shown_hidden(line.content if line is not None else None, count or 0)
    if "Text" in interfaces and role != Atspi.Role.PASSWORD_TEXT and not node.get("concealed"):
        count = attempt(element.get_character_count)
        if count is not None and count >= 0:
            node["text"] = attempt(lambda: element.get_text(0, min(count, TEXT_LIMIT)))
    return node


def walk(window, max_nodes, max_depth, shown, gtk4):
    nodes = []
    stack = [(window, 0)]
    while stack and len(nodes) < max_nodes:
        element, depth = stack.pop()
        nodes.append(record(element, depth, gtk4))
        if depth >= max_depth:
            continue
        count = attempt(element.get_child_count, 0)
        children = [attempt(lambda i=i: element.get_child_at_index(i)) for i in range(count)]
        for child in reversed(children):
            if child is not None and has_state(child, shown):
                stack.append((child, depth + 1))
    return nodes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--window", type=int, default=0)
    parser.add_argument("--max-nodes", type=int, default=1500)
    parser.add_argument("--max-depth", type=int, default=40)
    args = parser.parse_args()

    app = app_of(args.pid)
    if app is None:
        print(f"no accessible app with pid {args.pid}", file=sys.stderr)
        return 1
    windows = windows_of(app)
    if args.window >= len(windows):
        print(f"the app has {len(windows)} windows", file=sys.stderr)
        return 1
    toolkit = [attempt(app.get_toolkit_name, "") or "", attempt(app.get_toolkit_version, "") or ""]
    gtk4 = toolkit[0] == "GTK" and toolkit[1].startswith("4.")
    start = time.monotonic()
    window = windows[args.window]
    nodes = walk(window, args.max_nodes, args.max_depth, child_state(window, gtk4), gtk4)
    seconds = time.monotonic() - start
    json.dump({"seconds": seconds, "toolkit": toolkit, "nodes": nodes}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
