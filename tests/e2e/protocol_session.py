#!/usr/bin/python3
"""Replays the sample session of docs/protocol.md against the real helper.

    protocol_session.py HELPER FIXTURE_APP PROTOCOL_MD

Runs inside a headless desktop with the accessibility bus (with-desktop
--a11y). Starts the fixture app with one plain window, then launches the
helper exactly as the document tells a parent to (private directory, launch
configuration, this interpreter's hash as the admitted peer), sends the
document's "> " lines and compares each reply with the document's "< " lines.
In the document, <name> stands for a value that varies: in a line sent it is
the parent's value (<token>) or one an earlier reply showed; in a reply it
matches any JSON value, and the same name must match the same value each time.
Exit status 0 when every reply matches and the helper ends as described.
"""
import hashlib
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PLACEHOLDER = "\x00"


def fail(message):
    print("protocol_session: " + message, file=sys.stderr)
    sys.exit(1)


def session_lines(document):
    """The (direction, text) pairs of the ```session block."""
    text = open(document, encoding="utf-8").read()
    found = re.search(r"^```session\n(.*?)^```$", text, re.S | re.M)
    if not found:
        fail(document + " has no ```session block")
    steps = []
    for line in found.group(1).splitlines():
        if line.startswith("> ") or line.startswith("< "):
            steps.append((line[0], line[2:]))
        elif line.strip():
            fail("a session line must start with '> ' or '< ': " + line)
    return steps


def with_placeholders(text):
    """JSON text in which each bare <name> outside strings becomes a marked
    string, so that the line parses."""
    out = []
    i = 0
    in_string = False
    while i < len(text):
        c = text[i]
        if in_string:
            out.append(c)
            if c == "\\":
                out.append(text[i + 1])
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
            out.append(c)
        elif c == "<":
            end = text.index(">", i)
            out.append(json.dumps(PLACEHOLDER + text[i + 1:end]))
            i = end
        else:
            out.append(c)
        i += 1
    return "".join(out)


def substitute(text, bound):
    def value(m):
        name = m.group(1)
        if name not in bound:
            fail("the line sent uses <%s> before any reply showed it" % name)
        return json.dumps(bound[name])

    parsed = with_placeholders(text)
    return re.sub(r'"\\u0000([^"]*)"', value, parsed)


def match(expected, got, bound, where):
    if isinstance(expected, str) and expected.startswith(PLACEHOLDER):
        name = expected[1:]
        if name == "...":
            return
        if name in bound and bound[name] != got:
            fail("%s: <%s> was %r before, now %r" % (where, name, bound[name], got))
        bound[name] = got
        return
    if isinstance(expected, dict):
        if not isinstance(got, dict) or set(expected) != set(got):
            fail("%s: expected keys %s, got %s" % (where, sorted(expected), json.dumps(got)))
        for key in expected:
            match(expected[key], got[key], bound, where + "." + key)
        return
    if isinstance(expected, list):
        if not isinstance(got, list) or len(expected) != len(got):
            fail("%s: expected %s, got %s" % (where, json.dumps(expected), json.dumps(got)))
        for i, (e, g) in enumerate(zip(expected, got)):
            match(e, g, bound, "%s[%d]" % (where, i))
        return
    if type(expected) is not type(got) or expected != got:
        fail("%s: expected %s, got %s" % (where, json.dumps(expected), json.dumps(got)))


def own_hash():
    with open("/proc/self/exe", "rb") as program:
        return hashlib.sha256(program.read()).hexdigest()[:40]


def start_app(app):
    process = subprocess.Popen([app, "--plain"], stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("ready"):
        process.kill()
        fail("the fixture app did not start")
    waited = subprocess.run(
        ["/usr/bin/python3", os.path.join(HERE, "desktop_wait_a11y.py"), str(process.pid), "1", "30"]
    )
    if waited.returncode != 0:
        process.kill()
        fail("the fixture app's window did not reach the accessibility bus")
    return process


def connect(path, helper, seconds):
    deadline = time.monotonic() + seconds
    while True:
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            client.connect(path)
            return client
        except OSError:
            client.close()
        if helper.poll() is not None or time.monotonic() > deadline:
            fail("the helper did not listen (status %s)" % helper.poll())
        time.sleep(0.01)


def replay(helper_path, steps, app_pid):
    with tempfile.TemporaryDirectory(prefix="quenlor-") as directory:
        os.chmod(directory, 0o700)
        socket_path = os.path.join(directory, "s")
        config_path = os.path.join(directory, "config.json")
        log_path = os.path.join(directory, "log")
        token = secrets.token_hex(32)
        config = {
            "socket": socket_path,
            "token": token,
            "parentPid": os.getpid(),
            "peerCdhashes": [own_hash()],
        }
        descriptor = os.open(config_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w") as file:
            json.dump(config, file)
        helper = subprocess.Popen([helper_path, "--config", config_path, "--log", log_path])
        passed = False
        try:
            client = connect(socket_path, helper, 10)
            client.settimeout(60)
            if os.path.exists(config_path):
                fail("the launch configuration is still there after start-up")
            reader = client.makefile("r", encoding="utf-8", newline="\n")
            bound = {"token": token}
            for number, (direction, text) in enumerate(steps, 1):
                where = "session line %d" % number
                if direction == ">":
                    client.sendall((substitute(text, bound) + "\n").encode())
                    continue
                reply = reader.readline()
                if not reply.endswith("\n"):
                    fail("%s: no reply (expected %s)" % (where, text))
                got = json.loads(reply)
                match(json.loads(with_placeholders(text)), got, bound, where)
            if bound.get("app-pid") != app_pid:
                fail("<app-pid> is %r, the fixture app's pid is %d" % (bound.get("app-pid"), app_pid))
            # The parent lets go: the helper ends with 0 and removes its socket.
            reader.close()
            client.close()
            status = helper.wait(timeout=10)
            if status != 0:
                fail("the helper ended with status %d" % status)
            if os.path.exists(socket_path):
                fail("the socket file is still there")
            passed = True
        finally:
            if helper.poll() is None:
                helper.kill()
                helper.wait()
            if not passed and os.path.exists(log_path):
                sys.stderr.write(open(log_path, encoding="utf-8", errors="replace").read())


def main():
    if len(sys.argv) != 4:
        fail("usage: protocol_session.py HELPER FIXTURE_APP PROTOCOL_MD")
    helper, app, document = sys.argv[1:]
    steps = session_lines(document)
    process = start_app(app)
    try:
        replay(helper, steps, process.pid)
    finally:
        process.terminate()
        process.wait()
    print("protocol_session: %d lines replayed" % len(steps))


if __name__ == "__main__":
    main()
