#!/usr/bin/env bash
# Start-up (timed from X events), memory and second-launch hand-off of the
# shell (e2e flavour, so it reaches a local hosted app) against a minimal
# WebKitGTK program, a GTK-only window and a do-nothing program linked like
# the shell, in one sandboxed run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
cmake --preset e2e >/dev/null
cmake --build --preset e2e --target duvidozad-desktop
peers=build/bench-peers
mkdir -p "$peers"
flags=$(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
# shellcheck disable=SC2086
g++ -O2 -o "$peers/minimal_webkit" bench/minimal_webkit.cpp $flags
# shellcheck disable=SC2086
g++ -O2 -o "$peers/do_nothing" bench/do_nothing.cpp -Wl,--no-as-needed $flags
# shellcheck disable=SC2046
gcc -O2 -o "$peers/gtk_window" bench/gtk_window.c $(pkg-config --cflags --libs gtk+-3.0)
gcc -O2 -o "$peers/xwatch" bench/xwatch.c $(pkg-config --cflags --libs x11 xdamage xfixes) -lm
exec tests/e2e/sandbox -- python3 bench/shell_bench.py "$PWD/build/e2e/src/duvidozad-desktop" \
  "$PWD/$peers/minimal_webkit" "$PWD/$peers/gtk_window" "$PWD/$peers/do_nothing" \
  "$PWD/$peers/xwatch" "$PWD/shell-ui/splash.html"
