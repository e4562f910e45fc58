#!/usr/bin/env bash
# The program as a user sees it on a desktop: a real X server (run under
# xvfb-run with a 1280x800 screen), a real window manager (openbox) that puts
# frames around the windows, and the real program against the demo mirror.
# What is measured is what the X server holds: each window's frame from
# xwininfo and _NET_FRAME_EXTENTS, never the program's own idea of it.
#
#   desktop_placement.sh LOOKUP MIRROR
#
# 1. The first-start download window opens centred over the main window.
# 2. At a scale factor of 1.5 the main window, put at the screen's far corner
#    by its saved position, and the Check Log window centred over it lie
#    wholly on the screen; the open dialog's name completion is gone with it.
set -uo pipefail
LOOKUP=$1
MIRROR=$2
SCREEN_W=1280
SCREEN_H=800
WORK=$(mktemp -d)
PIDS=()
failures=0

cleanup() {
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
    # What the screen showed, for whoever reads the failure.
    if command -v import >/dev/null; then
        import -window root "desktop-placement-$failures.png" 2>/dev/null
    fi
}

# frame WINDOW: "left top width height" of the window's outer frame.
frame() {
    local info x y w h ext l r t b
    info=$(xwininfo -id "$1") || return 1
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    ext=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r l r t b <<<"${ext:-0,0,0,0}"
    echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}

# window TITLE-REGEX: the id of the visible window so named, waited for.
window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS | grep -q '='; then
            sleep 0.5 # the window manager's last move
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Popups (override-redirect windows larger than a pixel) on screen now.
popups() {
    local id info
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        grep -q 'Map State: IsViewable' <<<"$info" || continue
        grep -q 'Override Redirect State: yes' <<<"$info" || continue
        [ "$(sed -n 's/^ *Width: *//p' <<<"$info")" -gt 1 ] && echo "$id"
    done
}

on_screen() { # NAME left top width height
    local name=$1 l=$2 t=$3 w=$4 h=$5
    if [ "$l" -lt 0 ] || [ "$t" -lt 0 ] || [ $((l + w)) -gt $SCREEN_W ] || [ $((t + h)) -gt $SCREEN_H ]; then
        fail "$name frame $l,$t ${w}x$h is not wholly on the ${SCREEN_W}x$SCREEN_H screen"
    else
        echo "ok: $name frame $l,$t ${w}x$h on the screen"
    fi
}

openbox --sm-disable >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# 1. First start: the download window, paced slow enough to be measured.
"$MIRROR" --folder "$WORK/first" --members 3000 --rate 5000 -- "$LOOKUP" >"$WORK/first.log" 2>&1 &
mirror=$!
PIDS+=($mirror)
if download=$(window '^File Downloader$') && main=$(window '^Zelmar Member Lookup'); then
    # The window manager may still be carrying out the main window's move
    # when the download window maps: measure until both have settled.
    for _ in $(seq 30); do
        read -r ml mt mw mh < <(frame "$main")
        read -r dl dt dw dh < <(frame "$download")
        # Centred over the main window, then moved the least onto the screen.
        want_l=$((ml + (mw - dw) / 2)); want_t=$((mt + (mh - dh) / 2))
        [ $want_l -lt 0 ] && want_l=0; [ $want_t -lt 0 ] && want_t=0
        off=0
        if [ $((dl - want_l)) -gt 1 ] || [ $((want_l - dl)) -gt 1 ] || [ $((dt - want_t)) -gt 1 ] || [ $((want_t - dt)) -gt 1 ]; then
            off=1
        fi
        [ $off = 0 ] && break
        sleep 0.1
    done
    if [ $off = 1 ]; then
        fail "download window frame at $dl,$dt; centred over the main window ($ml,$mt ${mw}x$mh) it is at $want_l,$want_t"
    else
        echo "ok: download window centred over the main window"
    fi
else
    fail "no download window at the first start: $(cat "$WORK/first.log")"
fi
kill $(pgrep -P $mirror) 2>/dev/null
wait $mirror 2>/dev/null

# 2. Scale factor 1.5, the main window saved far beyond the screen's corner.
mkdir -p "$WORK/scaled/data"
printf '[Settings]\r\nTop=5000\r\nLeft=5000\r\n' >"$WORK/scaled/data/quib.cfg"
printf '<CALL:5>K1ABC<BAND:3>20m<EOR>\n' >"$WORK/field.adi"
QT_SCALE_FACTOR=1.5 "$MIRROR" --folder "$WORK/scaled" --members 3000 -- "$LOOKUP" >"$WORK/scaled.log" 2>&1 &
mirror=$!
PIDS+=($mirror)
main=$(window '^Zelmar Member Lookup .*[0-9]') || fail "the main window did not come up: $(cat "$WORK/scaled.log")"
if [ -n "$main" ]; then
    on_screen "main window" $(frame "$main")
    xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+l
    if dialog=$(window '^Check a log against the roster$'); then
        on_screen "open dialog" $(frame "$dialog")
        # Typed whole and accepted at once, as a quick user does.
        xdotool type --delay 2 "$WORK/field.adi"
        xdotool key Return
        if check=$(window '^Check Log'); then
            on_screen "Check Log window" $(frame "$check")
            sleep 1
            left=$(popups)
            [ -z "$left" ] && echo "ok: no popup left on the screen" || fail "popup windows left on the screen: $left"
        else
            fail "no Check Log window"
        fi
    else
        fail "no open dialog after Ctrl+L"
    fi
fi
kill $(pgrep -P $mirror) 2>/dev/null
wait $mirror 2>/dev/null

echo "desktop placement: $failures failed"
[ $failures -eq 0 ]
