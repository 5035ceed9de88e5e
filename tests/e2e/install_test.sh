#!/usr/bin/env bash
# Installs a build tree into two prefixes chosen now (not when the build was
# configured) and checks that each gets the helper and exactly one GNOME
# Shell extension, named by its uuid, for shell 43 (the form this system
# runs), that admits that prefix's helper and no other.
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
echo "1 passed, 0 failed"
