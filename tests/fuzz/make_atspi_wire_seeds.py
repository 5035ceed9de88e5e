#!/usr/bin/env python3
# Writes the seeds of fuzz_atspi_wire into the folder given: one byte signature length, signature, body
# (little-endian D-Bus marshalling of the replies the adapter reads).
import struct, sys, os
out = sys.argv[1]

class W:
    def __init__(s): s.b = bytearray()
    def pad(s, n):
        while len(s.b) % n: s.b.append(0)
    def u(s, v): s.pad(4); s.b += struct.pack('<I', v)
    def i(s, v): s.pad(4); s.b += struct.pack('<i', v)
    def d(s, v): s.pad(8); s.b += struct.pack('<d', v)
    def s_(s, t): t = t.encode(); s.u(len(t)); s.b += t + b'\0'
    def g(s, t): t = t.encode(); s.b.append(len(t)); s.b += t + b'\0'
    def array(s, align, items):
        s.pad(4); at = len(s.b); s.b += b'\0\0\0\0'; s.pad(align); start = len(s.b)
        for f in items: f()
        struct.pack_into('<I', s.b, at, len(s.b) - start)
    def ref(s, bus, path): s.pad(8); s.s_(bus); s.s_(path)

def seed(name, sig, fill):
    w = W(); fill(w)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([len(sig)]) + sig.encode() + bytes(w.b))

seed('children', 'a(so)', lambda w: w.array(8, [lambda: w.ref(':1.2', '/a/1'), lambda: w.ref(':1.3', '/org/a11y/atspi/null')]))
seed('role', 'u', lambda w: w.u(23))
seed('text', 's', lambda w: w.s_('Hello, wörld'))
seed('states', 'au', lambda w: w.array(4, [lambda: w.u(1 << 25), lambda: w.u(3)]))
seed('interfaces', 'as', lambda w: w.array(4, [lambda: w.s_('org.a11y.atspi.Component'), lambda: w.s_('org.a11y.atspi.Text')]))
seed('name', 'v', lambda w: (w.g('s'), w.s_('OK button')))
seed('value', 'v', lambda w: (w.g('d'), w.d(42.5)))
seed('count', 'v', lambda w: (w.g('i'), w.i(7)))
seed('extents', '(iiii)', lambda w: (w.pad(8), w.i(10), w.i(-20), w.i(300), w.i(200)))
def item(w):
    w.pad(8); w.ref(':1.2', '/a/1'); w.ref(':1.2', '/root'); w.ref(':1.2', '/root')
    w.i(0); w.i(2)
    w.array(4, [lambda: w.s_('org.a11y.atspi.Accessible'), lambda: w.s_('org.a11y.atspi.Action')])
    w.s_('Save'); w.u(43); w.s_('Saves'); w.array(4, [lambda: w.u(1 << 8), lambda: w.u(0)])
seed('items', 'a((so)(so)(so)iiassusau)', lambda w: w.array(8, [lambda: item(w), lambda: item(w)]))
for i, a in enumerate(['unix:path=/tmp/dbus-x,guid=00ff', 'unix:abstract=/tmp/a%20b;unix:path=/run/bus',
                       'unixexec:path=/bin/sh,argv1=-c', 'tcp:host=localhost,port=1']):
    with open(os.path.join(out, 'address%d' % i), 'w') as f: f.write(a)
