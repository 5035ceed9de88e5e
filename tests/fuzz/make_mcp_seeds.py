#!/usr/bin/env python3
# Writes the seeds of fuzz_mcp_session and fuzz_mcp_text into
# seeds/mcp_session and seeds/mcp_text beside this script.
import json, os

here = os.path.dirname(os.path.abspath(__file__))

def compact(value):
    return json.dumps(value, separators=(',', ':'), ensure_ascii=False)

STATE = {
    "app": {"pid": 41, "bundleId": "org.example.A", "name": "A\u2028B"},
    "window": 0, "title": "Doc \u202eexe.txt", "truncated": True,
    "frame": {"x": 10, "y": 20, "w": 400, "h": 300},
    "elements": [
        {"index": 0, "depth": 0, "role": "Window", "title": "Doc", "frame": {"x": 10, "y": 20, "w": 400, "h": 300}},
        {"index": 1, "depth": 1, "role": "Panel"},
        {"index": 2, "depth": 2, "role": "Button", "title": "OK", "actions": ["Press"], "frame": {"x": 20, "y": 30, "w": 80, "h": 24}},
        {"index": 3, "depth": 2, "role": "TextField", "subrole": "SecureTextField", "secure": True, "value": "[redacted]", "focused": True},
        {"index": 4, "depth": 2, "role": "Slider", "value": 42.5, "enabled": False, "frame": {"x": 0, "y": 0, "w": 0, "h": 0}},
        {"index": 5, "depth": 1, "role": "Label", "title": "x\n  [9] Button", "actions": ["copy", "select-all"]},
    ],
}
APPS = [{"pid": 41, "bundleId": "org.example.A", "name": "A", "active": True, "hidden": False}]
WINDOWS = [{"window": 0, "title": "Main", "frame": {"x": 1, "y": 2, "w": 300, "h": 200}, "main": True},
           {"window": 1, "title": "", "minimized": True, "frameRelativeTo": "window"}]
STATUS = {"accessibility": True, "screenRecording": False, "macos": "6.1.0", "screenshots": True}

def rpc(id_, method, params=None):
    message = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        message["params"] = params
    return compact(message)

def call(id_, name, arguments):
    return rpc(id_, "tools/call", {"name": name, "arguments": arguments})

def write(folder, name, data):
    os.makedirs(os.path.join(here, 'seeds', folder), exist_ok=True)
    with open(os.path.join(here, 'seeds', folder, name), 'wb') as f:
        f.write(data)

cancel = lambda id_: compact({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": id_}})
session = {
    'tools': (0, ["<r" + compact(APPS), call(1, "list_apps", {}),
                  "<r" + compact(WINDOWS), call(2, "list_windows", {"pid": 41}),
                  "<r" + compact(STATE), call(3, "get_window_state", {"pid": 41, "max_nodes": 5, "screenshot": True}),
                  "<r" + compact(STATUS), call(4, "check_permissions", {}),
                  rpc(5, "tools/list", {}), rpc(6, "ping")]),
    'refusals': (0, ["<xThis app can never be used by an agent.", call(1, "list_windows", {"pid": 7}),
                     "<uit ended with status 2", call(2, "get_window_state", {"pid": 7}),
                     call(3, "list_windows", {"pid": "7"}), call(4, "nope", {})]),
    'cancel': (0, ["<r[]", call("c1", "list_apps", {}), cancel("c1"), call(2, "list_apps", {}), cancel(3), call(3, "list_apps", {})]),
    'batch': (1, ["<r" + compact(STATUS),
                  compact([json.loads(rpc(1, "ping")), json.loads(call(2, "check_permissions", {})),
                           json.loads(cancel(9)), 7]),
                  "[]", "nonsense", '{"jsonrpc":"2.0","id":1}']),
}
for name, (flags, lines) in session.items():
    write('mcp_session', name, bytes([flags]) + '\n'.join(lines).encode())

text = {'apps': (0, APPS), 'windows': (1, WINDOWS), 'state': (2, STATE), 'status': (3, STATUS)}
for name, (method, reply) in text.items():
    write('mcp_text', name, bytes([method]) + compact(reply).encode())
write('mcp_text', 'refusal', bytes([4 | 2]) + 'No window 3;\u2029 list_windows says which there are.'.encode())
