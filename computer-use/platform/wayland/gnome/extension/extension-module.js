// Entry of GNOME Shell 45 and later, which load extensions as ES modules.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createService} from './service.js';

export default class ComputerUseExtension extends Extension {
  enable() {
    this._service = createService({
      Gio, GLib, Meta, Shell, global, helperPath: this.metadata['quenlor-helper'],
    });
    this._service.start();
  }

  disable() {
    this._service?.stop();
    this._service = null;
  }
}
