#!/usr/bin/env bash
# windows-shots.sh LINUX_BUILD WINDOWS_BUILD: the Windows window under Wine on
# a virtual display, as a user meets it: the first start against the demo
# mirror, a search, the pick list, Members on the Air fed by the demo's
# decoding program. Screenshots go to WINDOWS_BUILD/screenshots/.
set -euo pipefail
host=$(realpath "$1") win=$(realpath "$2")
# The real Windows platform plug-in on the virtual display, not the tests'
# offscreen one.
unset WINEQT_QPA_PLATFORM QT_QPA_PLATFORM
WINE=${WINE:-/usr/lib/wine/wine64}
shots=$win/screenshots
mkdir -p "$shots"
work=$(mktemp -d)
display=:${ZELMAR_SHOT_DISPLAY:-71}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; cp "$work/mirror.log" "$shots/mirror.log" 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
# Wine's desktop belongs to the wineserver that made it: one the tests started
# without a display leaves windows nowhere to go, so a fresh one starts here.
/usr/lib/wine/wineserver -k 2>/dev/null || true
sleep 1
openbox >/dev/null 2>&1 &

# The program the mirror starts: trust the mirror's authority in the prefix,
# then the window.
cat >"$work/start.sh" <<INNER
"$WINE" "$win/zelmar-trust-ca.exe" "\$(winepath -w "\$ZELMAR_CA_FILE")" >/dev/null
exec "$WINE" "$win/zelmar-lookup.exe"
INNER
"$host/demo/zelmar-demo-mirror" --folder "$work/demo" --members 2000 -- bash "$work/start.sh" \
    >"$work/mirror.log" 2>&1 &
mirror=$!

window() { xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
shot() { sleep "${2:-2}"; import -window root "$shots/$1.png"; echo "windows shots: $shots/$1.png"; }
main=$(timeout 120 bash -c "until id=\$(xdotool search --onlyvisible --name 'Zelmar' 2>/dev/null | head -1) && [ -n \"\$id\" ]; do sleep 1; done; echo \$id")
# The first start downloads and imports the roster; the download window's
# caption names Zelmar too, so the main window is looked up again after it.
sleep 15
shot 1-first-start 1
main=$(window 'Zelmar Member Lookup')
# The search box is empty after each search (Ctrl+A would open About).
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool windowfocus --sync "$main"
xdotool type --delay 80 "1000"
xdotool key Return
shot 2-search
xdotool type --delay 80 '!SMITH'
xdotool key Return
shot 3-pick-list-closed 1
# The pick list's arrow, as a mouse user opens it.
xdotool mousemove --window "$main" 496 78 click 1
shot 3-pick-list
xdotool key Escape
xdotool windowfocus --sync "$main"
xdotool key ctrl+m
shot 4-members-on-the-air 20
kill $mirror 2>/dev/null || true
wait $mirror 2>/dev/null || true
