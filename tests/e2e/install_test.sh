#!/usr/bin/env bash
# Installs a build tree with cmake --install into prefixes chosen now (not
# when the build was configured) and checks what the desktops need of the
# result: the helper at <prefix>/libexec/quenlor/quenlor-computer-use;
# exactly one GNOME Shell extension, named by its uuid, for shell 43 (the form
# this system runs), that admits that prefix's helper and no other; and for
# KWin exactly one desktop file of ours under <prefix>/share/applications
# naming exactly that helper (Exec=, quoted as desktop entries quote a path
# that needs it), with NoDisplay=true and
# org.kde.KWin.ScreenShot2 among its X-KDE-DBUS-Restricted-Interfaces, and
# the KWin script beside them.
#
#   install_test.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "install_test: $*" >&2
  exit 1
}

for prefix in "$work/one" "$work/two/with space"; do
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install into $prefix failed"; }
  helper="$prefix/libexec/quenlor/quenlor-computer-use"
  [ -x "$helper" ] || fail "no helper at $helper"
  extensions=("$prefix"/share/gnome-shell/extensions/*)
  [ ${#extensions[@]} -eq 1 ] && [ -d "${extensions[0]}" ] ||
    fail "not exactly one extension: ${extensions[*]}"
  dir=${extensions[0]}
  /usr/bin/python3 - "$dir" "$helper" <<'PY' || fail "the extension in $dir is wrong"
import json, os, sys
folder, helper = sys.argv[1], sys.argv[2]
meta = json.load(open(os.path.join(folder, "metadata.json")))
assert os.path.basename(folder) == meta["uuid"], meta
assert "43" in meta["shell-version"], meta
assert meta["quenlor-helper"] == helper, (meta["quenlor-helper"], helper)
assert sorted(os.listdir(folder)) == ["extension.js", "metadata.json", "service.js"], os.listdir(folder)
PY
  echo "install_test: $prefix admits $helper"
done

check() {
  local prefix=$1 expected_exec=$2
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install --prefix $prefix failed"; }
  local helper="$prefix/libexec/quenlor/quenlor-computer-use"
  [ -x "$helper" ] || fail "no helper at $helper"
  [ -f "$prefix/share/quenlor/kwin/windows.js" ] || fail "no KWin script under $prefix"
  local desktops=("$prefix"/share/applications/*.desktop)
  [ ${#desktops[@]} -eq 1 ] && [ -f "${desktops[0]}" ] ||
    fail "not exactly one desktop file under $prefix/share/applications: ${desktops[*]}"
  local file=${desktops[0]}
  local execs
  execs=$(grep -c '^Exec=' "$file")
  [ "$execs" -eq 1 ] || fail "$file has $execs Exec= lines"
  [ "$(grep '^Exec=' "$file")" = "Exec=$expected_exec" ] ||
    fail "$file: $(grep '^Exec=' "$file"), expected Exec=$expected_exec"
  grep -qx 'NoDisplay=true' "$file" || fail "$file is not NoDisplay=true"
  grep -q '^X-KDE-DBUS-Restricted-Interfaces=\(.*,\)\?org\.kde\.KWin\.ScreenShot2\(,.*\)\?$' "$file" ||
    fail "$file does not name org.kde.KWin.ScreenShot2"
  # No other file of ours names the same program.
  if grep -rl --include='*.desktop' "quenlor-computer-use" "$prefix" | grep -vqx "$file"; then
    fail "another desktop file under $prefix names the helper"
  fi
}

plain="$work/prefix"
check "$plain" "$plain/libexec/quenlor/quenlor-computer-use"
odd="$work/my apps%"
check "$odd" "\"$work/my apps%%/libexec/quenlor/quenlor-computer-use\""
echo "install_test: the desktop file names the installed helper under each prefix"
echo "2 passed, 0 failed"
