#!/usr/bin/env bash
# Times the window state through the AT-SPI adapter against GTK apps on a
# private headless desktop, next to an independent Python walk of the same
# window, and prints the figures.
#
#   bench/atspi_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default: build) must hold bench_atspi and atspi-large-window
# (and fixture-app, when the end-to-end tests are built). Starts and stops
# everything it uses.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--inside" ]; then
  build=$(cd "${1:-$root/build}" && pwd)
  exec "$root/tests/e2e/with-desktop" --a11y -- "$0" --inside "$build" "${2:-10}"
fi
build=$2
runs=$3
walker="$root/tests/e2e/atspi_walk.py"
app=0
stop_app() {
  if [ "$app" -gt 0 ]; then
    kill -KILL "$app" 2>/dev/null
    wait "$app" 2>/dev/null
  fi
  app=0
}
trap stop_app EXIT

# Starts an app and waits (bounded) until its window WINDOW is on the bus.
start_app() {
  local window=$1
  shift
  "$@" >/dev/null 2>&1 &
  app=$!
  for _ in $(seq 300); do
    if /usr/bin/python3 "$walker" "$app" --window "$window" --max-nodes 1 >/dev/null 2>&1; then
      sleep 0.5
      return 0
    fi
    sleep 0.1
  done
  echo "atspi_bench: $1 did not come up on the accessibility bus" >&2
  return 1
}

bench() {
  local title=$1 window=$2
  shift 2
  echo "== $title"
  if start_app "$window" "$@"; then
    "$build/bin/bench_atspi" "$app" --window "$window" --runs "$runs" --python "$walker" \
      --per-element
  fi
  stop_app
  echo
}

bench "form window: 320 rows of label, button, check box, entry, spin button" 0 \
  "$build/bin/atspi-large-window"
if [ -x "$build/bin/fixture-app" ]; then
  bench "fixture app, crowded window: a grid of 1,600 labels" 1 \
    "$build/bin/fixture-app" --app-id org.example.AtspiBench
fi
bench "gtk3-widget-factory (an app nobody here wrote)" 0 gtk3-widget-factory
