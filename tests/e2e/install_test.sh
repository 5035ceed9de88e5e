#!/usr/bin/env bash
# Installs a build tree with cmake --install into prefixes chosen now and
# checks what KWin needs of the result: the helper at
# <prefix>/libexec/quenlor/quenlor-computer-use, exactly one desktop file of
# ours under <prefix>/share/applications naming exactly that helper (Exec=,
# quoted as the Desktop Entry Specification says where the path needs it),
# with NoDisplay=true and org.kde.KWin.ScreenShot2 among its
# X-KDE-DBUS-Restricted-Interfaces, and the KWin script beside them.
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
