// Entry of GNOME Shell 43 and 44, which load extensions as legacy scripts.
// The service is an ES module shared with the entry of later shells; it is
// loaded on enabling, and dropped if the extension was disabled meanwhile.
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

class ComputerUseExtension {
  constructor() {
    this._service = null;
    this._generation = 0;
  }

  enable() {
    const me = ExtensionUtils.getCurrentExtension();
    const generation = ++this._generation;
    import(GLib.filename_to_uri(`${me.path}/service.js`, null)).then(module => {
      if (generation !== this._generation)
        return;
      this._service = module.createService({
        Gio, GLib, Meta, Shell, global, helperPath: me.metadata['quenlor-helper'],
      });
      this._service.start();
    }).catch(e => logError(e, 'computer-use extension'));
  }

  disable() {
    ++this._generation;
    this._service?.stop();
    this._service = null;
  }
}

function init() {
  return new ComputerUseExtension();
}
