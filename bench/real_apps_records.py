"""Expected element records for bench/real-apps, built from the raw answers of
the AT-SPI library (tests/e2e/atspi_walk.py) and from the X server (xwininfo,
xprop), with the mappings the platform design note documents. Nothing here
uses the helper's own code, so a fault on its side shows as a mismatch.
"""
import os
import re
import subprocess
import unicodedata

OBJECT = "\ufffc"
FIELDS = ["role", "subrole", "title", "description", "value", "secure", "enabled", "focused",
          "frame", "actions"]

ROLES = {
    "frame": ("Window", "StandardWindow"), "window": ("Window", "StandardWindow"),
    "dialog": ("Window", "Dialog"), "alert": ("Window", "Dialog"),
    "file chooser": ("Window", "Dialog"),
    "push button": ("Button", None), "button": ("Button", None),
    "toggle button": ("CheckBox", "Toggle"), "check box": ("CheckBox", None),
    "radio button": ("RadioButton", None), "page tab": ("RadioButton", "TabButton"),
    "page tab list": ("TabGroup", None), "password text": ("TextField", "SecureTextField"),
    "label": ("StaticText", None), "static": ("StaticText", None),
    "menu bar": ("MenuBar", None), "menu": ("Menu", None), "menu item": ("MenuItem", None),
    "check menu item": ("MenuItem", None), "radio menu item": ("MenuItem", None),
    "slider": ("Slider", None), "spin button": ("Incrementor", None),
    "scroll bar": ("ScrollBar", None), "scroll pane": ("ScrollArea", None),
    "viewport": ("ScrollArea", None), "table": ("Table", None), "tree table": ("Outline", None),
    "tree": ("Outline", None), "table row": ("Row", None), "tree item": ("Row", None),
    "list item": ("Row", None), "table cell": ("Cell", None), "list": ("List", None),
    "list box": ("List", None), "progress bar": ("ProgressIndicator", None),
    "level bar": ("LevelIndicator", None), "image": ("Image", None), "icon": ("Image", None),
    "animation": ("Image", None), "link": ("Link", None), "heading": ("Heading", None),
    "panel": ("Group", None), "filler": ("Group", None), "section": ("Group", None),
    "grouping": ("Group", None), "form": ("Group", None), "tool bar": ("Toolbar", None),
    "document web": ("WebArea", None), "document frame": ("WebArea", None),
    "application": ("Application", None),
}
CHECKED_ROLES = {"check box", "toggle button", "radio button", "check menu item",
                 "radio menu item"}


def camel(words):
    return "".join(w[:1].upper() + w[1:] for w in re.split(r"[ _-]+", words) if w)


def without_ax(text):
    return text.replace("AX", "")


def map_role(name, states):
    """(role, subrole) with the letters AX already removed, as records carry them."""
    if name in ("text", "entry"):
        return ("TextArea" if states.get("multi_line") else "TextField"), None
    if name == "combo box":
        return ("ComboBox" if states.get("editable") else "PopUpButton"), None
    if name in ROLES:
        return ROLES[name]
    return without_ax("AX" + camel(name)), None


def map_actions(names):
    special = {"click": "Press", "press": "Press", "activate": "Press",
               "increment": "Increment", "decrement": "Decrement"}
    out = []
    for name in names:
        if not camel(name or ""):
            continue
        mapped = special.get(name.lower(), without_ax("AX" + camel(name)))
        if mapped not in out:
            out.append(mapped)
    return out or None


def graphemes(text):
    """User-perceived characters, near enough for clipping: combining marks,
    joiners and variation selectors stay with the character before them."""
    clusters = []
    joined = False
    for ch in text:
        extend = (unicodedata.combining(ch) or ch in "\u200d\ufe0e\ufe0f"
                  or unicodedata.category(ch) == "Me" or 0x1F3FB <= ord(ch) <= 0x1F3FF)
        if clusters and (extend or joined):
            clusters[-1] += ch
        else:
            clusters.append(ch)
        joined = ch == "\u200d"
    return clusters


def clip(text, limit):
    if not text:
        return None
    clusters = graphemes(text)
    if len(clusters) <= limit:
        return text
    return "".join(clusters[:limit]) + "\u2026"


def rounded(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def expected(node, gtk4, origin=None, window_title=None, window_frame=None):
    """The record the helper should give for one raw node of atspi_walk.py."""
    states = node["states"] or {}
    rec = {"depth": node["depth"]}
    raw = node["role"]
    text_iface = "Text" in node["interfaces"]
    hidden = bool(node.get("concealed"))  # a GTK 4 entry that shows its text hidden
    if raw is None:
        rec["role"] = ""
    else:
        role, sub = map_role("password text" if hidden else raw, states)
        rec["role"] = role
        if sub:
            rec["subrole"] = sub
    name = node["name"]
    if isinstance(name, str):
        name = name.replace(OBJECT, "")
    if window_title is not None and not name:
        name = window_title
    rec["title"] = clip(name, 300)
    rec["description"] = clip(node["description"], 300)
    if rec.get("subrole") == "SecureTextField" or rec["role"] == "SecureTextField":
        rec["secure"] = True
        rec["value"] = "[redacted]"
    elif raw in CHECKED_ROLES and node["states"] is not None:
        rec["value"] = 1 if states.get("checked") else 0
    elif raw == "page tab" and node["states"] is not None:
        rec["value"] = 1 if states.get("selected") else 0
    elif "Value" in node["interfaces"] and raw not in CHECKED_ROLES and raw != "page tab":
        number = node["number"]
        if isinstance(number, (int, float)) and number == number and abs(number) != float("inf"):
            rec["value"] = int(number) if float(number).is_integer() else number
    elif text_iface and isinstance(node["text"], str):
        text = node["text"].replace(OBJECT, "")
        rec["value"] = clip(text, 500)
    if node["states"] is not None:
        if not states.get("sensitive" if gtk4 else "enabled"):
            rec["enabled"] = False
        if states.get("focused"):
            rec["focused"] = True
    box = window_frame or node["extents"]
    if box and not window_frame and gtk4:
        box = [box[0] + origin[0], box[1] + origin[1], box[2], box[3]] if origin else None
    if box and box[2] >= 0 and box[3] >= 0:
        rec["frame"] = {"x": rounded(box[0]), "y": rounded(box[1]),
                        "w": rounded(box[2]), "h": rounded(box[3])}
    if node["actions"] is not None:
        rec["actions"] = map_actions(node["actions"])
    return {k: v for k, v in rec.items() if v is not None}


# --- X11, read with the X utilities ---------------------------------------

def _run(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=10,
                              errors="replace", env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""


def x11_windows():
    """Top-level client windows (root's children with WM_CLASS, or the
    clients a window manager lists): id, pid, title, client area, mapped,
    iconic, WM_CLASS and app id."""
    ids = re.findall(r"^\s+(0x[0-9a-f]+) ", _run(["xwininfo", "-root", "-children"]), re.M)
    found = []
    for wid in ids:
        props = _run(["xprop", "-id", wid, "_NET_WM_PID", "WM_CLASS", "_NET_WM_NAME", "WM_NAME",
                      "_GTK_FRAME_EXTENTS", "WM_STATE", "_GTK_APPLICATION_ID"])
        if "WM_CLASS(STRING) =" not in props:
            continue
        info = _run(["xwininfo", "-id", wid])

        def field(label):
            m = re.search(r"^\s*" + re.escape(label) + r":\s*(-?\d+)", info, re.M)
            return int(m.group(1)) if m else 0

        x, y = field("Absolute upper-left X"), field("Absolute upper-left Y")
        w, h = field("Width"), field("Height")
        m = re.search(r"_GTK_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
        if m:
            left, right, top, bottom = map(int, m.groups())
            if left + right < w and top + bottom < h:
                x, y, w, h = x + left, y + top, w - left - right, h - top - bottom
        title = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
        title = title or re.search(r'WM_NAME\([A-Z_]+\) = "(.*)"', props)
        pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
        klass = re.search(r'WM_CLASS\(STRING\) = "(.*)", "(.*)"', props)
        app_id = re.search(r'_GTK_APPLICATION_ID\(UTF8_STRING\) = "(.*)"', props)
        found.append({
            "id": wid, "pid": int(pid.group(1)) if pid else 0,
            "title": title.group(1).replace('\\"', '"') if title else "",
            "frame": [x, y, w, h], "mapped": "IsViewable" in info,
            "iconic": "window state: Iconic" in props,
            "class": klass.groups() if klass else None,
            "app_id": app_id.group(1) if app_id else None,
        })
    return found


def match_window(windows, pids, title, extents):
    """The mapped X11 window of these processes that an accessible window
    means: its frame within 3 px, else the title, else the only one."""
    mine = [w for w in windows if w["pid"] in pids and w["mapped"]]
    if extents:
        near = [w for w in mine if all(abs(a - b) < 3 for a, b in zip(w["frame"], extents))]
        if len(near) == 1:
            return near[0]
    titled = [w for w in mine if title and w["title"] == title]
    if len(titled) == 1:
        return titled[0]
    sized = [w for w in mine if extents and w["frame"][2:] == list(extents[2:])]
    if len(sized) == 1:
        return sized[0]
    return mine[0] if len(mine) == 1 else None


def content_origin(area, extents):
    """Where window-relative extents (GTK 4) start on screen: a client area
    larger than the accessible window by a border on every side (GTK 4 draws
    one without a compositor, at most 16 px) holds it centred."""
    if not extents:
        return area[:2]
    dx, dy = area[2] - extents[2], area[3] - extents[3]
    if 0 < dx <= 32 and 0 < dy <= 32:
        return [area[0] + dx // 2, area[1] + dy // 2]
    return area[:2]


def png_facts(path):
    """Width, height and colour type of a PNG file, and whether its pixels
    vary at all (a blank capture compresses to nearly nothing)."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    width, height, _, colour = struct.unpack(">IIBB", data[16:26])
    idat, at = b"", 8
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + size]
        at += 12 + size
    pixels = zlib.decompress(idat)
    step = len(pixels) // height if height else 1
    rows = {pixels[i * step + 1:(i + 1) * step] for i in range(0, height, max(1, height // 50))}
    return {"w": width, "h": height, "rgb": colour == 2,
            "varied": len(rows) > 1 or len(set(next(iter(rows)))) > 1}


def shot_size(w, h):
    longest = max(w, h)
    scale = 2.0 if longest <= 1 else min(2.0, 1568.0 / longest)
    return max(1, int(w * scale)), max(1, int(h * scale))
