// Checks the extension's ES-module form where no shell of version 45 or later
// runs: the shared service module loads and exports what both entries use,
// and the module entry parses, its only failure being the shell's own module
// that exists inside the shell alone.
//
//   gjs -m extension_module_check.js EXTENSION_SOURCE_DIR
import GLib from 'gi://GLib';
import System from 'system';

const dir = ARGV[0];
const uri = name => GLib.filename_to_uri(`${dir}/${name}`, null);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

async function main() {
  const service = await import(uri('service.js'));
  check(typeof service.createService === 'function', 'service.js exports createService');
  check(service.BUS_NAME === 'app.quenlor.ComputerUse', 'the bus name');
  check(service.INTERFACE === 'app.quenlor.ComputerUse.Windows1', 'the interface');
  check(service.LIMITS?.side === 16384, 'frames over 16,384 pixels a side are refused');

  try {
    await import(uri('extension-module.js'));
    check(false, 'extension-module.js needs the shell\'s own module');
  } catch (e) {
    check(!(e instanceof SyntaxError), `extension-module.js parses (${e})`);
    check(String(e).includes('resource:///org/gnome/shell/extensions/extension.js'),
      `extension-module.js stops only at the shell's module (${e})`);
  }
}

const loop = new GLib.MainLoop(null, false);
let status = 1;
main().then(() => {
  for (const f of failures) printerr(`FAILED: ${f}`);
  status = failures.length === 0 ? 0 : 1;
  print(failures.length === 0 ? '1 passed, 0 failed' : `0 passed, 1 failed`);
}).catch(e => printerr(`FAILED: ${e}`)).finally(() => loop.quit());
loop.run();
System.exit(status);
