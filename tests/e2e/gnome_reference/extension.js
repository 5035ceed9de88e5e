// Test sessions only (installed by the end-to-end tests into their private
// home, never by the build): the shell's own view of its windows for any
// caller, as ground truth to hold the helper to, and a few actions (focus,
// raise, the shell's own window screenshot).
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;

const XML = `
<node>
  <interface name="org.example.ShellReference">
    <method name="Eval">
      <arg type="s" name="code" direction="in"/>
      <arg type="s" name="json" direction="out"/>
    </method>
    <method name="ScreenshotWindow">
      <arg type="s" name="path" direction="in"/>
      <arg type="i" name="milliseconds" direction="out"/>
    </method>
  </interface>
</node>`;

class Reference {
  Eval(code) {
    // eslint-disable-next-line no-eval
    const value = eval(code);
    return JSON.stringify(value === undefined ? null : value);
  }

  // The shell's own screenshot of the focused window, as its screenshot
  // service takes it, into a file; answers how long it took.
  ScreenshotWindowAsync([path], invocation) {
    const start = GLib.get_monotonic_time();
    const screenshot = new Shell.Screenshot();
    const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
    screenshot.screenshot_window(false, false, stream, (o, result) => {
      try {
        screenshot.screenshot_window_finish(result);
        stream.close(null);
        invocation.return_value(new GLib.Variant('(i)',
          [Math.round((GLib.get_monotonic_time() - start) / 1000)]));
      } catch (e) {
        invocation.return_dbus_error('org.example.ShellReference.Failed', e.message);
      }
    });
  }
}

let exported = null;
let owner = 0;

function init() {}

function enable() {
  exported = Gio.DBusExportedObject.wrapJSObject(XML, new Reference());
  exported.export(Gio.DBus.session, '/org/example/ShellReference');
  owner = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.example.ShellReference',
    Gio.BusNameOwnerFlags.NONE, null, null);
}

function disable() {
  if (owner) Gio.bus_unown_name(owner);
  exported?.unexport();
  exported = null;
  owner = 0;
}
