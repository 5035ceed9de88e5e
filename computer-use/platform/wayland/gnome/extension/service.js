// The extension's service, shared by both entry forms (the legacy imports of
// shell 43-44 and the ES modules of 45 and later). It takes everything from
// the shell through `deps`, so that it holds no version-specific import.
//
// Only the computer-use helper installed beside this extension may call it:
// every call is checked against the caller's uid and executable, and any
// other caller gets AccessDenied before anything is read or written.

export const BUS_NAME = 'app.quenlor.ComputerUse';
export const OBJECT_PATH = '/app/quenlor/ComputerUse/Windows';
export const INTERFACE = 'app.quenlor.ComputerUse.Windows1';
export const VERSION = 1;

// One window: id, pid, Xwayland, X11 window, title, WM_CLASS class and
// instance, GTK application id, frame, buffer and content rectangles,
// minimised, focused, shown, stacking position (0 at the bottom).
const WINDOW = '(tibusss' + 's(iiii)(iiii)(iiii)bbbu)';

const INTERFACE_XML = `
<node>
  <interface name="${INTERFACE}">
    <method name="List">
      <arg type="a${WINDOW}" name="windows" direction="out"/>
    </method>
    <method name="Capture">
      <arg type="t" name="id" direction="in"/>
      <arg type="h" name="png" direction="in"/>
      <arg type="u" name="width" direction="out"/>
      <arg type="u" name="height" direction="out"/>
    </method>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

export const LIMITS = {
  windows: 512,
  title: 1024,
  name: 256,
  side: 16384,
};

const ERROR = 'app.quenlor.ComputerUse.Error';
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

function cut(text, limit) {
  if (typeof text !== 'string') return '';
  return text.length > limit ? text.slice(0, limit) : text;
}

function int32(value) {
  const n = Math.trunc(Number(value));
  if (!Number.isFinite(n)) return 0;
  return Math.max(-0x80000000, Math.min(0x7fffffff, n));
}

function rect(r) {
  return [int32(r.x), int32(r.y), int32(r.width), int32(r.height)];
}

// X11 windows' descriptions start with their id in hex ("0x1a00003").
function x11Id(description) {
  const match = /^0x([0-9a-fA-F]{1,8})\b/.exec(description ?? '');
  return match ? parseInt(match[1], 16) >>> 0 : 0;
}

export function createService(deps) {
  const {Gio, GLib, Meta, Shell, global, helperPath} = deps;
  const UnixOutputStream = deps.UnixOutputStream ?? Gio.UnixOutputStream;
  const ownUid = new Gio.Credentials().get_unix_user();
  const listed = new Set([
    Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG,
    Meta.WindowType.UTILITY,
  ]);

  let registration = 0;
  let nameId = 0;
  let connection = null;
  let capturing = false;

  // The client area of a window the shell frames; for the others (every
  // Wayland client, and X11 clients that draw their own decorations) the
  // frame rectangle already is the visible window without its shadows. An
  // X11 client's area is larger than its frame rectangle exactly when it
  // draws shadows of its own around it.
  function contentOf(window) {
    const frame = window.get_frame_rect();
    if (window.get_client_type() !== Meta.WindowClientType.X11) return frame;
    const client = window.frame_rect_to_client_rect(frame);
    return client.width <= frame.width && client.height <= frame.height ? client : frame;
  }

  function windowActors() {
    return global.get_window_actors().filter(actor => {
      const window = actor.get_meta_window();
      return window && !window.is_override_redirect() && listed.has(window.get_window_type());
    });
  }

  function list() {
    const workspace = global.workspace_manager.get_active_workspace();
    const actors = windowActors();
    const windows = [];
    // The topmost are kept when there are too many.
    const first = Math.max(0, actors.length - LIMITS.windows);
    for (let i = first; i < actors.length; ++i) {
      const window = actors[i].get_meta_window();
      const xwayland = window.get_client_type() === Meta.WindowClientType.X11;
      windows.push([
        window.get_id(),
        int32(window.get_pid()),
        xwayland,
        xwayland ? x11Id(window.get_description()) : 0,
        cut(window.get_title(), LIMITS.title),
        cut(window.get_wm_class(), LIMITS.name),
        cut(window.get_wm_class_instance(), LIMITS.name),
        cut(window.get_gtk_application_id(), LIMITS.name),
        rect(window.get_frame_rect()),
        rect(window.get_buffer_rect()),
        rect(contentOf(window)),
        Boolean(window.minimized),
        Boolean(window.has_focus()),
        !window.minimized && window.located_on_workspace(workspace),
        i,
      ]);
    }
    return new GLib.Variant(`(a${WINDOW})`, [windows]);
  }

  function fail(invocation, name, message) {
    invocation.return_dbus_error(`${ERROR}.${name}`, message);
  }

  // Writes the PNG of the window's content (its own pixels, whatever covers
  // it) to the caller's descriptor, then answers with its size.
  function capture(invocation, parameters) {
    const [id, handle] = parameters.deep_unpack();
    const fds = invocation.get_message().get_unix_fd_list();
    if (!fds || handle < 0 || handle >= fds.get_length()) {
      fail(invocation, 'NoDescriptor', 'The call carries no descriptor to write to.');
      return;
    }
    if (capturing) {
      fail(invocation, 'Busy', 'Another capture is in progress.');
      return;
    }
    const actor = windowActors().find(a => a.get_meta_window().get_id() === id);
    if (!actor) {
      fail(invocation, 'NoWindow', 'The window is gone.');
      return;
    }
    const window = actor.get_meta_window();
    const buffer = window.get_buffer_rect();
    const content = contentOf(window);
    if (content.width <= 0 || content.height <= 0 || content.width > LIMITS.side ||
        content.height > LIMITS.side) {
      fail(invocation, 'TooLarge', 'The window is empty or too large to capture.');
      return;
    }
    let stream = null;
    try {
      const texture = actor.paint_to_content(null).get_texture();
      // The texture holds the buffer at the monitor's scale.
      const scale = buffer.width > 0 ? texture.get_width() / buffer.width : 1;
      const x = Math.max(0, Math.round((content.x - buffer.x) * scale));
      const y = Math.max(0, Math.round((content.y - buffer.y) * scale));
      const width = Math.min(Math.round(content.width * scale), texture.get_width() - x);
      const height = Math.min(Math.round(content.height * scale), texture.get_height() - y);
      if (width <= 0 || height <= 0 || width > LIMITS.side || height > LIMITS.side)
        throw new Error('the window has no pixels to capture');
      stream = new UnixOutputStream({fd: fds.get(handle), close_fd: true});
      capturing = true;
      Shell.Screenshot.composite_to_stream(texture, x, y, width, height, scale, null, 0, 0, 1,
        stream, (_source, result) => {
          capturing = false;
          try {
            const pixbuf = Shell.Screenshot.composite_to_stream_finish(result);
            stream.close(null);
            invocation.return_value(
              new GLib.Variant('(uu)', [pixbuf.get_width(), pixbuf.get_height()]));
          } catch (e) {
            stream.close(null);
            fail(invocation, 'Failed', `The capture failed: ${e.message}`);
          }
        });
    } catch (e) {
      capturing = false;
      stream?.close(null);
      fail(invocation, 'Failed', `The capture failed: ${e.message}`);
    }
  }

  function properties(invocation, method, parameters) {
    const values = {Version: new GLib.Variant('u', VERSION)};
    const [iface, property] = parameters.deep_unpack();
    if (iface !== INTERFACE) {
      invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownInterface', 'No such interface.');
    } else if (method === 'GetAll') {
      invocation.return_value(new GLib.Variant('(a{sv})', [values]));
    } else if (method === 'Get' && property in values) {
      invocation.return_value(new GLib.Variant('(v)', [values[property]]));
    } else if (method === 'Get') {
      invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownProperty', 'No such property.');
    } else {
      invocation.return_dbus_error('org.freedesktop.DBus.Error.PropertyReadOnly', 'Read only.');
    }
  }

  function dispatch(invocation, iface, method, parameters) {
    if (iface === 'org.freedesktop.DBus.Properties')
      properties(invocation, method, parameters);
    else if (method === 'List')
      invocation.return_value(list());
    else if (method === 'Capture')
      capture(invocation, parameters);
    else
      invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', 'No such method.');
  }

  // The caller must be our uid's process running the helper this extension
  // was installed with. Asked of the bus for every call: a name is never
  // trusted for what an earlier call proved.
  function admit(sender, then) {
    const deny = () => then(false);
    if (!connection || !sender) {
      deny();
      return;
    }
    connection.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
      'GetConnectionCredentials', new GLib.Variant('(s)', [sender]),
      new GLib.VariantType('(a{sv})'), Gio.DBusCallFlags.NONE, 2000, null, (conn, result) => {
        try {
          const [credentials] = conn.call_finish(result).deep_unpack();
          const uid = credentials.UnixUserID?.deep_unpack();
          const pid = credentials.ProcessID?.deep_unpack();
          if (uid !== ownUid || typeof pid !== 'number' || pid <= 0 || !helperPath) {
            deny();
            return;
          }
          then(GLib.file_read_link(`/proc/${pid}/exe`) === helperPath);
        } catch (e) {
          deny();
        }
      });
  }

  function onCall(conn, sender, path, iface, method, parameters, invocation) {
    admit(sender, allowed => {
      if (!allowed) {
        invocation.return_dbus_error(ACCESS_DENIED,
          'Only the Quenlor computer-use helper may call this.');
        return;
      }
      try {
        dispatch(invocation, iface, method, parameters);
      } catch (e) {
        fail(invocation, 'Failed', e.message);
      }
    });
  }

  return {
    start() {
      connection = Gio.DBus.session;
      const info = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).lookup_interface(INTERFACE);
      // No property getter: property calls then reach onCall too, and are
      // checked like the methods.
      registration = connection.register_object(OBJECT_PATH, info, onCall, null, null);
      nameId = Gio.bus_own_name_on_connection(connection, BUS_NAME,
        Gio.BusNameOwnerFlags.NONE, null, null);
    },
    stop() {
      if (nameId) Gio.bus_unown_name(nameId);
      if (registration) connection?.unregister_object(registration);
      nameId = 0;
      registration = 0;
      connection = null;
    },
  };
}
