#!/usr/bin/env bash
# Builds the Debian package from a build tree into a temporary directory,
# checks its control fields and contents, unpacks it with dpkg-deb -x and runs
# the unpacked programs: the probe, the client's status against the unpacked
# helper, the Fn key check, and the manual pages.
#
#   package_test.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package_test: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/quenlor-helpers_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "quenlor-helpers_${version}_${arch}.deb" ] ||
  fail "file name $(basename "$deb") is not quenlor-helpers_${version}_${arch}.deb"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "architecture $arch"
# Computed from the binaries: at least the C library and libdbus.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libdbus-1-3 libx11-6; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"

# Exactly these files: the programs, the manual pages, the documentation.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
./usr/bin/quenlor-client
./usr/bin/quenlor-mcp
./usr/libexec/quenlor/quenlor-computer-use
./usr/libexec/quenlor/quenlor-fn-key
./usr/share/applications/com.quenlor.app.computer-use.desktop
./usr/share/doc/quenlor-helpers/changelog.gz
./usr/share/doc/quenlor-helpers/copyright
./usr/share/doc/quenlor-helpers/protocol.md
./usr/share/gnome-shell/extensions/computer-use@quenlor.app/extension.js
./usr/share/gnome-shell/extensions/computer-use@quenlor.app/metadata.json
./usr/share/gnome-shell/extensions/computer-use@quenlor.app/service.js
./usr/share/man/man1/quenlor-client.1.gz
./usr/share/man/man1/quenlor-mcp.1.gz
./usr/share/man/man8/quenlor-computer-use.8.gz
./usr/share/man/man8/quenlor-fn-key.8.gz
./usr/share/quenlor/kwin/windows.js
LIST
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list"

root="$work/root"
dpkg-deb -x "$deb" "$root"
# KWin lets the program this file names use its screenshot interface.
desktop="$root/usr/share/applications/com.quenlor.app.computer-use.desktop"
[ "$(grep '^Exec=' "$desktop")" = "Exec=/usr/libexec/quenlor/quenlor-computer-use" ] ||
  fail "the desktop file's Exec= is $(grep '^Exec=' "$desktop")"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$desktop" ||
  fail "the desktop file does not name org.kde.KWin.ScreenShot2"
helper="$root/usr/libexec/quenlor/quenlor-computer-use"
# The GNOME Shell extension admits the helper where the package puts it.
grep -q '"quenlor-helper": "/usr/libexec/quenlor/quenlor-computer-use"' \
  "$root/usr/share/gnome-shell/extensions/computer-use@quenlor.app/metadata.json" ||
  fail "the extension does not admit /usr/libexec/quenlor/quenlor-computer-use"

probe=$("$helper" --probe) || fail "the probe ended with status $?"
echo "probe: $probe"
/usr/bin/python3 - "$probe" "$version" <<'PY' || fail "the probe's line is wrong"
import json, sys
status = json.loads(sys.argv[1])
assert sorted(status) == ["accessibility", "bundleId", "macos", "screenRecording",
                          "screenshots", "team", "version"], status
assert status["bundleId"] == "com.quenlor.app.computer-use", status
assert status["version"] == sys.argv[2], status
PY

reply=$("$root/usr/bin/quenlor-client" status) ||
  fail "the unpacked client's status ended with status $?"
echo "client status: $reply"
/usr/bin/python3 - "$reply" <<'PY' || fail "the status reply is wrong"
import json, sys
reply = json.loads(sys.argv[1])
assert reply["id"] == 1 and reply["ok"] is True, reply
assert sorted(reply["result"]) == ["accessibility", "macos", "screenRecording", "screenshots"], reply
PY

fn=$("$root/usr/libexec/quenlor/quenlor-fn-key" --check </dev/null) || fail "fn-key --check failed"
[ "$fn" = granted ] || [ "$fn" = denied ] || fail "fn-key --check said '$fn'"

for page in man1/quenlor-client.1 man1/quenlor-mcp.1 man8/quenlor-computer-use.8 man8/quenlor-fn-key.8; do
  zcat "$root/usr/share/man/$page.gz" | grep -q '^\.TH' || fail "$page is no manual page"
done
echo "package_test: $(basename "$deb") unpacked and run"
