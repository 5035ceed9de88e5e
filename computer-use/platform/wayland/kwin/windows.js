// Lists KWin's windows for quenlor-computer-use and hands the list back to
// the helper that loaded this script, over D-Bus. The helper writes a copy of
// this file with its own bus name in place of @QUENLOR_BUS_NAME@, loads it
// for one run and unloads it again.
//
// Plasma 5 names the list workspace.clientList() and has no output objects;
// Plasma 6 names it workspace.windowList() and adds clientGeometry and output:
// whichever the running KWin offers is read.
(function () {
  var maxWindows = 512;
  var maxText = 4096;
  var all = typeof workspace.windowList === "function" ? workspace.windowList()
                                                        : workspace.clientList();
  var current = workspace.currentDesktop;

  function rect(r) {
    return r ? [r.x, r.y, r.width, r.height] : null;
  }
  function text(value) {
    return typeof value === "string" ? value.slice(0, maxText) : "";
  }
  function onCurrentDesktop(w) {
    if (w.onAllDesktops) return true;
    if (typeof current === "number") return w.desktop === current || w.desktop === -1;
    var desktops = w.desktops || [];
    for (var i = 0; i < desktops.length; i++) {
      if (desktops[i] === current || (desktops[i] && current && desktops[i].id === current.id)) {
        return true;
      }
    }
    return false;
  }

  var out = [];
  for (var i = 0; i < all.length && out.length < maxWindows; i++) {
    var w = all[i];
    if (!w || w.deleted || w.managed === false) continue;
    // Panels, the desktop, menus and notifications are no app windows.
    if (!(w.normalWindow || w.dialog || w.utility)) continue;
    var x11 = typeof w.windowId === "number" && w.windowId > 0;
    out.push({
      id: text(String(w.internalId)),
      pid: typeof w.pid === "number" ? w.pid : 0,
      x11: x11,
      x11Window: x11 ? w.windowId : 0,
      appId: text(w.desktopFileName),
      resourceClass: text(w.resourceClass),
      resourceName: text(w.resourceName),
      caption: text(w.caption),
      frame: rect(w.frameGeometry),
      buffer: rect(w.bufferGeometry),
      client: w.clientGeometry !== undefined ? rect(w.clientGeometry) : null,
      output: w.output ? text(w.output.name) : (typeof w.screen === "number" ? String(w.screen) : ""),
      stacking: typeof w.stackingOrder === "number" ? w.stackingOrder : i,
      minimized: w.minimized === true,
      hidden: w.hidden === true || !onCurrentDesktop(w),
      active: w.active === true
    });
  }
  callDBus("@QUENLOR_BUS_NAME@", "/org/quenlor/KWinWindows", "org.quenlor.KWinWindows", "Windows",
           "@QUENLOR_RUN_TOKEN@", JSON.stringify(out));
})();
